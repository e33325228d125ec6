/*
 * Adds to the parties fixture a print module with the built-in letterhead, and a hook that records
 * each print preview and then dismisses it; TearDown frees dmPrint before the base fixture tears
 * down.
 */
#include "StatementsTestSupport.h"

#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>

namespace qv::test {

void StatementsTest::SetUp()
{
    PartiesTest::SetUp();
    dmPrint = std::make_unique<TdmPrint>();
    dmPrint->setLetterhead(TLetterhead::builtIn());
    // The PDF tests need this temporary folder, so SetUp stops here without it.
    ASSERT_TRUE(out.isValid());
}

void StatementsTest::TearDown()
{
    dmPrint.reset();
    PartiesTest::TearDown();
}

qint64 StatementsTest::loanId(const QString &cLoanNumber)
{
    return scalar(QStringLiteral("select idLoan from tblLoans where cLoanNumber = $1"), {cLoanNumber}).toLongLong();
}

void StatementsTest::closePreviews()
{
    QObject::connect(dmPrint.get(), &TdmPrint::previewOpened, dmPrint.get(), [this](QPrintPreviewDialog *dialog) {
        ++previews;
        previewMaximised = dialog->windowState().testFlag(Qt::WindowMaximized);
        // the preview lays its pages out once it runs
        QTimer::singleShot(0, dialog, [this, dialog] {
            if (auto *w = dialog->findChild<QPrintPreviewWidget *>()) {
                previewFitsWidth = w->zoomMode() == QPrintPreviewWidget::FitToWidth;
                previewPages = w->pageCount();
            }
            dialog->reject();
        });
    });
}

}  // namespace qv::test
