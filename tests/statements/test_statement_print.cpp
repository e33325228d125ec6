// The statement module over the demo book: the PDF operation (written,
// replaced, no lines, unwritable targets, no half-written file), the
// preview, and the single-statement dialog.
#include "StatementsTestSupport.h"

#include "data/Query.h"
#include "statements/TfrmLoanStatementGenerate.h"
#include "widgets/FieldEditors.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

// The exact error text that the PDF operation returns, and the preview shows in its error dialog,
// when the loan and period give no statement data.
const QString kNoData = QStringLiteral("Could Not Load Statement Data");

QStringList filesIn(const QString &folder)
{
    // Lists folders and hidden entries as well as files, sorted by name, so that an exact
    // comparison also catches a leftover temporary file or a created folder beside the statement.
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST_F(StatementsTest, ThePdfOperationWritesTheStatementAndReplacesAnOldFile)
{
    // A file already sits at the target, so the test proves that the operation replaces it rather
    // than failing or writing beside it.
    const QString file = out.filePath(QStringLiteral("LN000003.pdf"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older statement");
    old.close();

    const qint64 id = loanId(QStringLiteral("LN000003"));
    // An empty result means success; any other text is the reason the PDF was not written.
    EXPECT_EQ(dmPrint->fncPrint_LoanStatement_PDF(id, QDate(2025, 12, 18), QDate(2026, 12, 11), file), QString());
    // Both statement queries must be closed again once the PDF has been written.
    EXPECT_FALSE(dmPrint->qryLoanStatement_Header()->isOpen());
    EXPECT_FALSE(dmPrint->qryLoanStatement_Lines()->isOpen());
    // Only the final file may remain, so nothing written along the way is left in the folder.
    EXPECT_EQ(filesIn(out.path()), QStringList{QStringLiteral("LN000003.pdf")});

    const PdfText pdf = readPdf(file);
    ASSERT_GE(pdf.pages, 1);
    // the words of a line, read left to right from the first one
    const auto line = [&pdf](const char *first, int words) {
        QStringList t;
        // The line is read from the first word on page 1; if that word is not found, the lambda
        // returns an empty text and the comparison fails.
        if (const PdfWord *w = pdf.near(1, QString::fromLatin1(first), 0))
            for (const PdfWord &x : pdf.lineFrom(*w, words))
                t << x.text;
        return t.join(u' ');
    };
    EXPECT_EQ(line("Loan", 3), QStringLiteral("Loan Number: LN000003"));
    EXPECT_EQ(line("BALANCE", 3), QStringLiteral("BALANCE BROUGHT FORWARD"));
    EXPECT_EQ(line("Dates:", 4), QStringLiteral("Dates: 2025-12-18 to 2026-12-11"));
    // the borrower's name and code from the database, in capitals
    const QString name =
        scalar(QStringLiteral("select upper(cBorrowerName) from mtblBorrower where cBorrowerCode = 'KHMINING'"));
    // The name's first word anchors the line, and 10 words leave room for a name of several words
    // followed by the code and "STATEMENT".
    const QString firstWord = name.section(u' ', 0, 0);
    // simplified() collapses runs of spaces in the stored name, because the words read from the
    // PDF are joined with single spaces.
    EXPECT_EQ(line(qPrintable(firstWord), 10), name.simplified() + QStringLiteral(" (KHMINING) STATEMENT"));
    const PdfWord *page = pdf.near(pdf.pages, QStringLiteral("Page"), 200);
    ASSERT_NE(page, nullptr);
    QStringList pageOf;
    for (const PdfWord &w : pdf.lineFrom(*page, 4))
        pageOf << w.text;
    // On the last page, the page number and the page count are the same number, for example "Page
    // 2 of 2".
    EXPECT_EQ(pageOf.join(u' '), QStringLiteral("Page %1 of %1").arg(pdf.pages));
}

TEST_F(StatementsTest, APeriodWithoutLinesWritesNothing)
{
    const QString file = out.filePath(QStringLiteral("LN000003.pdf"));
    const qint64 id = loanId(QStringLiteral("LN000003"));
    // after the book's last day, and an account whose issue is not approved
    EXPECT_EQ(dmPrint->fncPrint_LoanStatement_PDF(id, QDate(2030, 1, 1), QDate(2030, 1, 31), file), kNoData);
    EXPECT_EQ(dmPrint->fncPrint_LoanStatement_PDF(loanId(QStringLiteral("LN000009")), QDate(2026, 12, 1),
                                                  QDate(2026, 12, 31), file),
              kNoData);
    // An id that matches no loan gives the same message as an empty period.
    EXPECT_EQ(dmPrint->fncPrint_LoanStatement_PDF(987654321, QDate(2026, 1, 1), QDate(2026, 12, 31), file), kNoData);
    // None of the three calls created any file, not even an empty one.
    EXPECT_TRUE(filesIn(out.path()).isEmpty());
}

TEST_F(StatementsTest, AnUnwritableTargetIsReportedAndLeavesNoPartialFile)
{
    const qint64 id = loanId(QStringLiteral("LN000003"));
    // a folder standing where the file should be; a folder that is not there
    ASSERT_TRUE(QDir(out.path()).mkdir(QStringLiteral("LN000003.pdf")));
    const struct {
        QString file;
        const char *what;
    } cases[] = {
        {out.filePath(QStringLiteral("LN000003.pdf")), "folder in the way"},
        {out.filePath(QStringLiteral("missing/LN000003.pdf")), "missing folder"},
    };
    for (const auto &c : cases) {
        const QString result = dmPrint->fncPrint_LoanStatement_PDF(id, QDate(2026, 1, 1), QDate(2026, 12, 11), c.file);
        EXPECT_TRUE(result.startsWith(QStringLiteral("PDF not Generated: "))) << c.what << ": " << result.toStdString();
        // The prefix must be followed by a reason, not stand alone.
        EXPECT_GT(result.size(), QStringLiteral("PDF not Generated: ").size()) << c.what;
    }
    // The folder that blocked the target is the only entry left, and no "missing" folder has been
    // created.
    EXPECT_EQ(filesIn(out.path()), QStringList{QStringLiteral("LN000003.pdf")});
    EXPECT_TRUE(QFileInfo(out.filePath(QStringLiteral("LN000003.pdf"))).isDir());
}

TEST_F(StatementsTest, ThePreviewOpensMaximisedAtPageWidthAndClosesTheData)
{
    closePreviews();
    const qint64 id = loanId(QStringLiteral("DP000001"));
    EXPECT_TRUE(dmPrint->fncPrint_LoanStatement(id, QDate(2025, 12, 16), QDate(2026, 12, 11)));
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(previewMaximised);
    EXPECT_TRUE(previewFitsWidth);
    EXPECT_EQ(previewPages, 1);
    EXPECT_FALSE(dmPrint->qryLoanStatement_Lines()->isOpen());
    EXPECT_TRUE(dialogs->texts().isEmpty());

    // A period after the book ends gives false, opens no second preview and shows the no-data
    // error once.
    EXPECT_FALSE(dmPrint->fncPrint_LoanStatement(id, QDate(2030, 1, 1), QDate(2030, 1, 2)));
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(errorTexts(*dialogs), QStringList{kNoData});
}

TEST_F(StatementsTest, TheSingleDialogKeepsThePeriodInsideTheAccountsLife)
{
    closePreviews();
    TfrmLoanStatementGenerate dlg(&frm());
    // Its start date, 2026-03-16, and its closing date bound both date pickers.
    dlg.idLoan_Load_Param = loanId(QStringLiteral("DP000004"));  // closed on 2026-09-16
    dlg.dTodaysDate = QDate(2026, 12, 11);
    dlg.show();
    settle();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Loan/Deposit - Print Statement"));
    EXPECT_EQ(child<QLineEdit>(&dlg, "edtLoanNumber")->text(), QStringLiteral("DP000004"));
    EXPECT_EQ(child<QLineEdit>(&dlg, "edtStartDate")->text(), QStringLiteral("2026-03-16"));
    EXPECT_EQ(child<QLineEdit>(&dlg, "edtClosedDate")->text(), QStringLiteral("2026-09-16"));
    auto *start = child<DateEdit>(&dlg, "dtpStartDate");
    auto *end = child<DateEdit>(&dlg, "dtpEndDate");
    EXPECT_EQ(start->value().date(), QDate(2026, 3, 16));
    EXPECT_EQ(start->minimumDate(), QDate(2026, 3, 16));
    EXPECT_EQ(start->maximumDate(), QDate(2026, 9, 16));
    EXPECT_EQ(end->value().date(), QDate(2026, 9, 16));  // today lies after the closing
    EXPECT_EQ(end->minimumDate(), QDate(2026, 3, 16));
    EXPECT_EQ(end->maximumDate(), QDate(2026, 9, 16));
    // A date after the maximum is clamped back to the closing date, 2026-09-16.
    end->setDateValue(QDate(2026, 12, 1));
    EXPECT_EQ(end->value().date(), QDate(2026, 9, 16));
    // The dialog closes its details query once the fields are filled.
    EXPECT_FALSE(dlg.qryLoanDetails()->isOpen());

    // Generate previews and leaves the dialog open for another period
    QTest::mouseClick(child<QPushButton>(&dlg, "btnGenerateStatement"), Qt::LeftButton);
    settle();
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(dlg.isVisible());
    QTest::mouseClick(child<QPushButton>(&dlg, "btnCancel"), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());

    // an open account runs to today
    TfrmLoanStatementGenerate open(&frm());
    open.idLoan_Load_Param = loanId(QStringLiteral("LN000003"));
    open.dTodaysDate = QDate(2026, 12, 11);
    open.show();
    settle();
    EXPECT_EQ(child<DateEdit>(&open, "dtpEndDate")->value().date(), QDate(2026, 12, 11));
    // An open account has no closing date, so the end picker's maximum lies far in the future.
    EXPECT_GT(child<DateEdit>(&open, "dtpEndDate")->maximumDate(), QDate(2100, 1, 1));
    EXPECT_TRUE(dialogs->texts().isEmpty());
}

TEST_F(StatementsTest, TheSingleDialogWithoutAnAccountSaysSoAndCloses)
{
    TfrmLoanStatementGenerate dlg(&frm());
    dlg.show();
    settle();
    // With no loan id set, showing the dialog reports this error and hides the dialog.
    EXPECT_EQ(errorTexts(*dialogs), QStringList{QStringLiteral("Loan ID Parameter not passed to From")});
    EXPECT_FALSE(dlg.isVisible());
}
