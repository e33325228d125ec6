/*
 * Produces one loan statement at a time from two read-only queries, either as a modal print
 * preview or as a PDF file. The PDF path is split into fncLoadStatementData, which uses the
 * queries on the owning thread, and the static fncWriteStatementPdf, which draws from data already
 * read, so another thread can run the second half. The queries are created lazily by build() on
 * first use. gCurrent records the most recently constructed module for instance().
 */
#include "statements/TdmPrint.h"

#include "common/Errors.h"
#include "data/Query.h"
#include "data/TdmConnect.h"
#include "widgets/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

namespace qv {

namespace {

// Set by each constructor and cleared only by the destructor of the module it still points at.
TdmPrint *gCurrent = nullptr;

const QString kNoData = QStringLiteral("Could Not Load Statement Data");

const QString kQryHeader = QStringLiteral(
    "select * \n"
    "From frepLoanStatement_Header(:idLoan, :dStatementFromDate, :dStatementToDate)");

const QString kQryLines = QStringLiteral(
    "select * \n"
    "From frepLoanStatement_Lines(:idLoan, :dStatementFromDate, :dStatementToDate)\n"
    "order by iRowNum");

QDateTime dayStart(const QDate &d)
{
    // Each date is bound as midnight UTC of that day.
    return QDateTime(d, QTime(0, 0), Qt::UTC);
}

}  // namespace

TdmPrint::TdmPrint(QObject *parent) : TdmPrint(nullptr, parent) {}

TdmPrint::TdmPrint(Connection *connection, QObject *parent)
    : QObject(parent), connection_(connection), letterhead_(TLetterhead::fromSettings())
{
    setObjectName(QStringLiteral("dmPrint"));
    // A module built later replaces an earlier one as the instance.
    gCurrent = this;
}

TdmPrint::~TdmPrint()
{
    if (gCurrent == this)
        gCurrent = nullptr;
}

TdmPrint &TdmPrint::instance()
{
    if (!gCurrent)
        throw Error(QStringLiteral("The statement module has not been created"));
    return *gCurrent;
}

void TdmPrint::build()
{
    // Idempotent: qryHeader_ marks that both queries exist.
    if (qryHeader_)
        return;
    // A connection that was passed in and has since been destroyed reads as null through the
    // QPointer, so the system connection is used instead.
    Connection *con = connection_ ? connection_.data() : TdmConnect::instance().conSystem();
    qryHeader_ = new Query(con, kQryHeader, this);
    qryHeader_->setObjectName(QStringLiteral("qryLoanStatement_Header"));
    qryHeader_->setReadOnly(true);
    qryLines_ = new Query(con, kQryLines, this);
    qryLines_->setObjectName(QStringLiteral("qryLoanStatement_Lines"));
    qryLines_->setReadOnly(true);
}

Query *TdmPrint::qryLoanStatement_Header()
{
    build();
    return qryHeader_;
}

Query *TdmPrint::qryLoanStatement_Lines()
{
    build();
    return qryLines_;
}

void TdmPrint::prcCloseStatementData()
{
    // Before the first build there is nothing to close.
    if (!qryHeader_)
        return;
    qryHeader_->close();
    qryLines_->close();
}

void TdmPrint::prcOpenStatementData(qint64 idLoan, const QDate &dFromDate, const QDate &dToDate)
{
    build();
    // The previous account's queries are closed before new parameters are bound.
    prcCloseStatementData();
    QElapsedTimer clock;
    clock.start();
    // the time counts also when the reading fails
    const auto count = qScopeGuard([&] { readNs_ += clock.nsecsElapsed(); });
    // The header opens before the lines; if it throws, the lines query stays closed from the close
    // above.
    for (Query *q : {qryHeader_, qryLines_}) {
        q->param(u"idLoan").setInt64(idLoan);
        q->param(u"dStatementFromDate").setDateTime(dayStart(dFromDate));
        q->param(u"dStatementToDate").setDateTime(dayStart(dToDate));
        q->open();
    }
}

bool TdmPrint::fncHasLines()
{
    // a statement is never produced with a header and no lines
    return qryLines_ && qryLines_->isOpen() && !qryLines_->isEmpty() && qryHeader_->isOpen() &&
           !qryHeader_->isEmpty();
}

StatementData TdmPrint::fncStatementData()
{
    // The header is positioned on its first row; the lines are read whole by
    // fncReadStatementLines.
    qryHeader_->first();
    return StatementData{fncReadStatementHeader(*qryHeader_), fncReadStatementLines(*qryLines_)};
}

bool TdmPrint::fncPrint_LoanStatement(qint64 idLoan, const QDate &dFromDate, const QDate &dToDate)
{
    try {
        prcOpenStatementData(idLoan, dFromDate, dToDate);
    } catch (const std::exception &e) {
        // A read error is only logged. fncHasLines() is then false, because the failing query
        // stays closed, so the user sees the same box as for a period with no lines.
        qWarning("statement data could not be read: %s", e.what());
    }
    if (!fncHasLines()) {
        Dialogs::instance().error(kNoData);
        return false;
    }
    const StatementData data = fncStatementData();
    // The document refers to data; both outlive the modal exec() below.
    const TStatementDocument document(data, letterhead_);

    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0),
                                      QPageLayout::Millimeter));
    printer.setDocName(QStringLiteral("Statement %1").arg(data.header.cLoanNumber));
    QPrintPreviewDialog preview(&printer, QApplication::activeWindow());
    preview.setObjectName(QStringLiteral("dlgStatementPreview"));
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
            [&document](QPrinter *p) { document.print(p); });
    if (auto *widget = preview.findChild<QPrintPreviewWidget *>())
        widget->fitToWidth();
    // the toolbar's own action, once shown, so that its button agrees
    QTimer::singleShot(0, &preview, [&preview] {
        if (auto *fitWidth = preview.findChild<QAction *>(QStringLiteral("fitWidthAction")))
            fitWidth->trigger();
    });
    // maximised; the whole screen where no window manager maximises
    if (const QScreen *screen = preview.screen())
        preview.setGeometry(screen->availableGeometry());
    preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
    emit previewOpened(&preview);
    preview.exec();
    // Only the shown path closes the queries here; the false return above leaves them as opened.
    prcCloseStatementData();
    return true;
}

std::optional<StatementData> TdmPrint::fncLoadStatementData(qint64 idLoan, const QDate &dFromDate,
                                                           const QDate &dToDate)
{
    prcOpenStatementData(idLoan, dFromDate, dToDate);
    // On this early return the queries stay open.
    if (!fncHasLines())
        return std::nullopt;
    StatementData data = fncStatementData();
    // The data has been copied out, so the queries can be closed before returning it.
    prcCloseStatementData();
    return data;
}

QString TdmPrint::fncWriteStatementPdf(const StatementData &data, const TLetterhead &letterhead,
                                       const QString &sPDFFileName)
{
    try {
        const QString reason = TStatementDocument(data, letterhead).writePdf(sPDFFileName);
        // An empty reason from writePdf means the file was written.
        return reason.isEmpty() ? QString() : QStringLiteral("PDF not Generated: ") + reason;
    } catch (const std::exception &e) {
        return QStringLiteral("PDF not Generated: ") + QString::fromUtf8(e.what());
    }
}

QString TdmPrint::fncPrint_LoanStatement_PDF(qint64 idLoan, const QDate &dFromDate, const QDate &dToDate,
                                             const QString &sPDFFileName)
{
    const std::optional<StatementData> data = fncLoadStatementData(idLoan, dFromDate, dToDate);
    if (!data)
        return kNoData;
    // The module's own letterhead is used, the same one a pipeline copies at construction.
    return fncWriteStatementPdf(*data, letterhead_, sPDFFileName);
}

}  // namespace qv
