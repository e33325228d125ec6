// The decisions on a pending transaction, its trace history ("View Trace")
// and the recalculation from the beginning, on the loan view.
#include "loanview/TfrmLoanView.h"

#include "common/LoginGlobals.h"
#include "data/TdmConnect.h"
#include "loanview/LoanViewCommon.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qv {

using namespace loanview;

namespace {

// Amount and rate format shared by both trace grids: grouped thousands and four decimals, the same
// pattern the transaction grid uses for its rate fields.
const QString kTraceAmount = QStringLiteral(",0.0000;;#");

// Appends the seven rate columns, each nine wide and in the trace format, under one "Rates" header
// group. The titles are shorter than the captions in kRateFields, but the fields come in the same
// order, so a rate added there also has to be added here for the trace grids to show it.
void addRateColumns(DataGrid *grid)
{
    const QString rates = QStringLiteral("Rates");
    const struct {
        const char *field, *title;
    } columns[] = {{"fRateBase", "Base"},   {"fRateMargin", "Margin"},         {"fRatePenalty", "Penalty"},
                   {"fRateTotal", "Total"}, {"fRateCOF", "COF"},               {"fBrokeragePerc", "Brokerage %"},
                   {"fCommPerc", "Comm %"}};
    for (const auto &c : columns)
        grid->addColumn(QString::fromLatin1(c.field), QString::fromLatin1(c.title), 9)
            .setDisplayFormat(kTraceAmount)
            .setGroup(rates);
}

// Decisions act on these types only; the account's issue and the rows the
// ledger books itself are never decided here.
bool actionable(int trnType)
{
    // Only types 2 to 6 inclusive pass. For example, type 1 or type 101 makes prcActionTransaction
    // show "Cant Action this type of Transaction" and call nothing on the server.
    return trnType >= 2 && trnType <= 6;
}

}  // namespace

// Fills the View Trace page with a button bar, a short grid over qryViewTrace_Info and a history
// grid over qryViewTrace_History. Both grids bind to queries made in buildQueries, so the
// constructor must already have run. prcBuildHiddenPages calls this once, and the page stays
// hidden until prcViewTrace shows it.
void TfrmLoanView::buildTraceTab(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);

    auto *bar = new QHBoxLayout;
    btnRefreshTrace = new QPushButton(QStringLiteral("Refresh"), page);
    btnRefreshTrace->setObjectName(QStringLiteral("btnRefreshTrace"));
    btnTraceClose = new QPushButton(QStringLiteral("Close"), page);
    btnTraceClose->setObjectName(QStringLiteral("btnTraceClose"));
    bar->addWidget(btnRefreshTrace);
    bar->addWidget(btnTraceClose);
    bar->addStretch(1);
    layout->addLayout(bar);

    auto *info = new QGroupBox(QStringLiteral("Current Transaction Info"), page);
    auto *infoLayout = new QVBoxLayout(info);
    grdViewTrace_Info = new DataGrid(info);
    grdViewTrace_Info->setObjectName(QStringLiteral("grdViewTrace_Info"));
    grdViewTrace_Info->setDataset(qryViewTrace_Info);
    grdViewTrace_Info->setReadOnly(true);
    grdViewTrace_Info->addColumn(QStringLiteral("cSystemTraceNumber"), QStringLiteral("Trace #"), 14);
    grdViewTrace_Info->addColumn(QStringLiteral("cTrnType"), QStringLiteral("Trn Type"), 16);
    grdViewTrace_Info->addColumn(QStringLiteral("cTrnStatus"), QStringLiteral("Status"), 12);
    grdViewTrace_Info->addColumn(QStringLiteral("dDate"), QStringLiteral("Date"), 10);
    grdViewTrace_Info->addColumn(QStringLiteral("cOurReference"), QStringLiteral("Our Reference"), 14);
    grdViewTrace_Info->addColumn(QStringLiteral("cYourReference"), QStringLiteral("Your Reference"), 14);
    grdViewTrace_Info->addColumn(QStringLiteral("cDescription"), QStringLiteral("Description"), 22);
    grdViewTrace_Info->addColumn(QStringLiteral("fDebit"), QStringLiteral("Debit"), 14).setDisplayFormat(kTraceAmount);
    grdViewTrace_Info->addColumn(QStringLiteral("fCredit"), QStringLiteral("Credit"), 14).setDisplayFormat(kTraceAmount);
    grdViewTrace_Info->addColumn(QStringLiteral("fValue"), QStringLiteral("Value"), 14).setDisplayFormat(kTraceAmount);
    addRateColumns(grdViewTrace_Info);
    // The info query selects a single transaction by idLoanTrn, so its grid is capped at four row
    // heights; the history box gets the page's stretch instead.
    grdViewTrace_Info->setMaximumHeight(grdViewTrace_Info->rowHeight() * 4);
    infoLayout->addWidget(grdViewTrace_Info);
    layout->addWidget(info);

    auto *history = new QGroupBox(QStringLiteral("Transaction Traces"), page);
    auto *historyLayout = new QVBoxLayout(history);
    grdViewTrace_History = new DataGrid(history);
    grdViewTrace_History->setObjectName(QStringLiteral("grdViewTrace_History"));
    grdViewTrace_History->setDataset(qryViewTrace_History);
    grdViewTrace_History->setReadOnly(true);
    grdViewTrace_History->addColumn(QStringLiteral("cSystemTraceNumber"), QStringLiteral("Trace #"), 14);
    grdViewTrace_History->addColumn(QStringLiteral("cUserSubmitted"), QStringLiteral("User Submitted"), 12);
    grdViewTrace_History->addColumn(QStringLiteral("dtSubmitted"), QStringLiteral("Submitted"), 18);
    grdViewTrace_History->addColumn(QStringLiteral("cUserActioned"), QStringLiteral("User Actioned"), 12);
    grdViewTrace_History->addColumn(QStringLiteral("dtActioned"), QStringLiteral("Actioned"), 18);
    grdViewTrace_History->addColumn(QStringLiteral("cTraceAction"), QStringLiteral("Action"), 16);
    grdViewTrace_History->addColumn(QStringLiteral("cComment"), QStringLiteral("Comment"), 20);
    grdViewTrace_History->addColumn(QStringLiteral("dDate"), QStringLiteral("Date"), 10);
    grdViewTrace_History->addColumn(QStringLiteral("cOurReference"), QStringLiteral("Our Reference"), 14);
    grdViewTrace_History->addColumn(QStringLiteral("cYourReference"), QStringLiteral("Your Reference"), 14);
    grdViewTrace_History->addColumn(QStringLiteral("cDescription"), QStringLiteral("Description"), 22);
    grdViewTrace_History->addColumn(QStringLiteral("fDebit"), QStringLiteral("Debit"), 14).setDisplayFormat(kTraceAmount);
    grdViewTrace_History->addColumn(QStringLiteral("fCredit"), QStringLiteral("Credit"), 14).setDisplayFormat(kTraceAmount);
    addRateColumns(grdViewTrace_History);
    historyLayout->addWidget(grdViewTrace_History);
    layout->addWidget(history, 1);

    // Refresh re-reads the stored transaction id and Close hides the page again. Neither button
    // depends on the grid's current row.
    connect(btnRefreshTrace, &QPushButton::clicked, this, &TfrmLoanView::btnRefreshTraceClick);
    connect(btnTraceClose, &QPushButton::clicked, this, &TfrmLoanView::btnTraceCloseClick);
}

// ---------------------------------------------------------------- decisions

void TfrmLoanView::btnApproveClick()
{
    // Approval sends action code 0 with an empty comment and asks the user nothing. Decline sends
    // 1 and delete sends 2, and both require a comment.
    prcActionTransaction(0, QString());
}

void TfrmLoanView::btnDeclineClick()
{
    // Asks for a decline comment. An empty reply stops here, so a decline never reaches the server
    // without a comment.
    const QString reason =
        Dialogs::instance().inputBox(QStringLiteral("Decline Reason"), QStringLiteral("Please enter a Comment"), QString());
    if (!reason.isEmpty())
        prcActionTransaction(1, reason);
}

void TfrmLoanView::btnDeleteClick()
{
    Dialogs &dlg = Dialogs::instance();
    // A delete needs both a Yes and a non-empty comment. If either is missing, the transaction is
    // left untouched.
    if (!dlg.confirmYes(QStringLiteral("Are you sure you want to DELETE this transaction?")))
        return;
    const QString reason =
        dlg.inputBox(QStringLiteral("Delete Reason"), QStringLiteral("Please enter a Comment"), QString());
    if (!reason.isEmpty())
        prcActionTransaction(2, reason);
}

// Reads the type, the id and the last trace id from the current row of qryLoanTransactions, then
// sets every parameter of spLoanTransaction_Action afresh and runs it through
// fncCallInTransaction. A refusal from the server is shown as information, and the grid is then
// reloaded so the new status shows. An exception is shown as an error and skips the reload.
void TfrmLoanView::prcActionTransaction(int iAction, const QString &comment)
{
    // With no open query or no current row there is nothing to act on, and the method returns
    // without a message.
    if (!transactionsHaveRows())
        return;
    const int type = qryLoanTransactions->field(u"iTrnType").asInt();
    if (!actionable(type)) {
        Dialogs::instance().info(QStringLiteral("Cant Action this type of Transaction"));
        return;
    }
    const qint64 idLoanTrn = qryLoanTransactions->field(u"idLoanTrn").asInt64();
    // The row's last system trace is passed to the procedure as @idSystemTrace.
    const qint64 idSystemTrace = qryLoanTransactions->field(u"idLast_SysTrace").asInt64();
    Connection &con = *TdmConnect::instance().conSystem();
    QString refusal;
    try {
        StoredProc &sp = *spLoanTransaction_Action;
        // The procedure object is shared between decisions. Closing it and clearing and refreshing
        // its parameters before each call keeps values from an earlier decision out of this one.
        sp.close();
        sp.clearParams();
        sp.refreshParams();
        sp.param(u"@iAction").setInt(iAction);
        sp.param(u"@idLoan").setInt64(idLoan_Load_Param);
        sp.param(u"@idLoanTrn").setInt64(idLoanTrn);
        sp.param(u"@idSystemTrace").setInt64(idSystemTrace);
        sp.param(u"@idUser").setInt(iCurrentUserID);
        sp.param(u"@cComment").setString(comment);
        sp.param(u"@iTrnType").setInt(type);
        // The output is preset to empty, which fncCallInTransaction reads back as "done" unless
        // the procedure writes a message.
        sp.param(u"@Out_ErrorMessage").setString(QString());
        refusal = fncCallInTransaction(con, sp);
    } catch (const std::exception &e) {
        // Returns before the reload, so the grid keeps the rows it showed before the failed call.
        Dialogs::instance().error(withServerText(QStringLiteral("Procedure could not execute:"), errorText(e)));
        return;
    }
    // The reload still follows a refusal, because fncCallInTransaction commits whatever the
    // procedure did before it answered.
    if (!refusal.isEmpty())
        Dialogs::instance().info(withServerText(QStringLiteral("Could not action transaction:"), refusal));
    try {
        // prcLoadTransactions remembers the current idLoanTrn before it closes the query and
        // locates it again afterwards, so the decided row stays current where it is still read.
        prcLoadTransactions();
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

// ---------------------------------------------------------------- trace history

void TfrmLoanView::prcViewTrace(qint64 idLoanTrn)
{
    // The id is stored so that Refresh re-reads this same transaction, even after the grid's
    // cursor has moved to another row.
    idTraceLoanTrn_ = idLoanTrn;
    // The tab is made visible before it is made current. btnTraceCloseClick hides it again.
    pgcTransactions->setTabVisible(pgcTransactions->indexOf(tsViewTrace), true);
    pgcTransactions->setCurrentWidget(tsViewTrace);
    // Both queries are keyed by the same transaction. There is no catch here:
    // grdLoanTransactionsURLOpen, the caller, reports any failure.
    for (Query *q : {qryViewTrace_Info, qryViewTrace_History}) {
        q->close();
        q->param(u"idLoanTrn").setInt64(idLoanTrn);
        q->open();
    }
}

void TfrmLoanView::btnRefreshTraceClick()
{
    // Refresh uses the id stored by prcViewTrace, not the grid's current row.
    try {
        for (Query *q : {qryViewTrace_Info, qryViewTrace_History}) {
            q->close();
            q->param(u"idLoanTrn").setInt64(idTraceLoanTrn_);
            q->open();
        }
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

void TfrmLoanView::btnTraceCloseClick()
{
    // Closing the queries releases their rows. The transaction view is made current before the
    // trace tab is hidden, so the tab widget does not choose another page on its own when its
    // current tab disappears.
    qryViewTrace_Info->close();
    qryViewTrace_History->close();
    pgcTransactions->setCurrentWidget(tsTransactionView);
    pgcTransactions->setTabVisible(pgcTransactions->indexOf(tsViewTrace), false);
}

// ---------------------------------------------------------------- recalculation

void TfrmLoanView::btnRecalcFromStartClick()
{
    try {
        // Recalculates the loaded loan only. The grid is not re-read here, so its figures stay as
        // they were last read until the next Refresh or reload.
        const QString refusal = TdmConnect::instance().prcRecalcLoan_Interest_FromBegining(idLoan_Load_Param);
        // a refusal is a failure and is said, not passed over as success
        if (!refusal.isEmpty())
            Dialogs::instance().info(withServerText(QStringLiteral("Could not recalculate the interest:"), refusal));
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

}  // namespace qv
