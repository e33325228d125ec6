/*
 * Lists mandate contracts filtered by borrower, lender, activity and review date. Each row expands
 * into a detail grid of the contract's submitted traces, and buttons open the add/edit form on a
 * contract or a trace or approve or decline a new trace. The contract query feeds the main grid;
 * expanding a row reopens the trace query for that contract. Two row rules drive the buttons: the
 * contract rule enables Edit and View and turns every trace button off, and the trace rule turns
 * them back on by the current trace's status. FormShow opens the party lists first and then
 * refreshes the contracts.
 */
#include "mandates/TfrmMandateContract.h"

#include "common/DisplayFormat.h"
#include "data/DataRoutines.h"
#include "data/TdmConnect.h"
#include "mandates/MandateCommon.h"
#include "parties/PartyEditing.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/Workspace.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// A zero borrower or lender id, or a false flag, makes its case return the column itself, so that
// filter drops out. Only-to-review keeps every contract whose review date falls on or before three
// months past today, overdue ones included: a date a month ago passes, one four months ahead does
// not.
const QString kContractsSql = QStringLiteral(
    "--Filter Variables go here\n"
    "-------------------------------------------------------\n"
    "select mc.*, b.cBorrowerCode, b.cBorrowerName, l.cLenderCode, c.cCurrCode\n"
    "From tblMandateContract mc\n"
    "inner join mtblBorrower b on b.idBorrower = mc.idBorrower\n"
    "inner join mtblLender l on l.idLender = mc.idLender\n"
    "inner join tblSysCurrency c on c.idCurrency = mc.idCurrency\n"
    "where (mc.idBorrower = case when :idBorrower = 0 then mc.idBorrower else :idBorrower end)\n"
    "and (mc.idLender = case when :idLender = 0 then mc.idLender else :idLender end)\n"
    "and (mc.bActive = case when :bOnlyActive = false then mc.bActive else true end)\n"
    "and (1 = (case when :bOnlyToReview = false then 1\n"
    "else (case when mc.dReviewDate <= tdfnDate(localtimestamp) + interval '3 months' then 1 else 0 end)\n"
    "end))\n"
    // in key order, as the contracts were made, whatever rows were updated since
    "order by mc.idMandateContract");

// Status codes 0 to 3 become words for the grid; any other code gives a null cActionStatus. The
// left joins keep a trace even when either user id finds no user. Traces come oldest submission
// first.
const QString kTracesSql = QStringLiteral(
    "select mt.*,\n"
    "case iActionStatus\n"
    "when 0 then 'New'\n"
    "when 1 then 'Approved'\n"
    "when 2 then 'Declined'\n"
    "when 3 then 'Cancelled (Edited)'\n"
    "end as cActionStatus,\n"
    "u1.cUserLoginName as cUserSubmitted,\n"
    "u2.cUserLoginName as cUserActioned\n"
    "from tblMandate_Trace_Contract mt\n"
    "left join tblSysUsers u1 on u1.idUser = mt.idUserSubmitted\n"
    "left join tblSysUsers u2 on u2.idUser = mt.idUserActioned\n"
    "where mt.idMandateContract = :idMandateContract\n"
    "order by mt.dtSubmitted");

}  // namespace

TfrmMandateContract::TfrmMandateContract(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmMandateContract"));
    setWindowTitle(QStringLiteral("Mandate Contract"));
    // The form is destroyed when it closes; closeEvent closes its queries first.
    setAttribute(Qt::WA_DeleteOnClose);

    Connection *con = TdmConnect::instance().conSystem();
    qryMandateContracts = new Query(con, kContractsSql, this);
    qryMandateContracts->setObjectName(QStringLiteral("qryMandateContracts"));
    qryMandateContracts->setReadOnly(true);
    qryMandateContracts->param(u"idBorrower").setDeclaredType(DataType::Int);
    qryMandateContracts->param(u"idLender").setDeclaredType(DataType::Int);
    qryMandateContracts->param(u"bOnlyActive").setDeclaredType(DataType::Bool);
    qryMandateContracts->param(u"bOnlyToReview").setDeclaredType(DataType::Bool);
    qryMandate_Trace_Contract = new Query(con, kTracesSql, this);
    qryMandate_Trace_Contract->setObjectName(QStringLiteral("qryMandate_Trace_Contract"));
    qryMandate_Trace_Contract->setReadOnly(true);
    // Int64, matching the asInt64 value prcOpenTraces binds from the contract row.
    qryMandate_Trace_Contract->param(u"idMandateContract").setDeclaredType(DataType::Int64);
    qryLupBorrower = fncNewLupBorrower(con, this);
    qryLupLender = fncNewLupLender(con, this);

    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    // Makes a named button owned by the form and appends it to the given row; it serves both the
    // command bar and the filter row.
    const auto button = [this](QHBoxLayout *row, const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        row->addWidget(b);
        return b;
    };
    btnAdd = button(bar, "btnAdd", "Add");
    btnEdit = button(bar, "btnEdit", "Edit");
    btnView = button(bar, "btnView", "View");
    btnCopyToNew = button(bar, "btnCopyToNew", "Copy to New");
    btnPrintMC = button(bar, "btnPrintMC", "Print MC");
    bar->addSpacing(16);
    btnApproveTrace = button(bar, "btnApproveTrace", "Approve Trace");
    btnEditTrace = button(bar, "btnEditTrace", "Edit Trace");
    btnViewTrace = button(bar, "btnViewTrace", "View Trace");
    btnDeclineTrace = button(bar, "btnDeclineTrace", "Decline Trace");
    btnPrintTrace = button(bar, "btnPrintTrace", "Print Trace");
    bar->addStretch(1);
    layout->addLayout(bar);
    // these three have no behaviour in this program
    for (QPushButton *b : {btnCopyToNew, btnPrintMC, btnPrintTrace})
        b->setEnabled(false);

    auto *filters = new QHBoxLayout;
    rbViewAll = new QRadioButton(QStringLiteral("View All"), this);
    rbViewAll->setObjectName(QStringLiteral("rbViewAll"));
    // View All starts checked, so the first refresh binds both party ids as 0 and reads contracts
    // for every party.
    rbViewAll->setChecked(true);
    rbBorrower = new QRadioButton(QStringLiteral("Borrower"), this);
    rbBorrower->setObjectName(QStringLiteral("rbBorrower"));
    lupBorrower = new LookupCombo(this);
    lupBorrower->setObjectName(QStringLiteral("lupBorrower"));
    prcSetupPartyLookup(lupBorrower, qryLupBorrower, true);
    rbLender = new QRadioButton(QStringLiteral("Lender"), this);
    rbLender->setObjectName(QStringLiteral("rbLender"));
    lupLender = new LookupCombo(this);
    lupLender->setObjectName(QStringLiteral("lupLender"));
    prcSetupPartyLookup(lupLender, qryLupLender, false);
    cbxOnlyActive = new QCheckBox(QStringLiteral("Only Active"), this);
    cbxOnlyActive->setObjectName(QStringLiteral("cbxOnlyActive"));
    cbxOnlyToReview = new QCheckBox(QStringLiteral("Only To Review"), this);
    cbxOnlyToReview->setObjectName(QStringLiteral("cbxOnlyToReview"));
    filters->addWidget(rbViewAll);
    filters->addSpacing(12);
    filters->addWidget(rbBorrower);
    filters->addWidget(lupBorrower);
    filters->addSpacing(12);
    filters->addWidget(rbLender);
    filters->addWidget(lupLender);
    filters->addSpacing(12);
    filters->addWidget(cbxOnlyActive);
    filters->addWidget(cbxOnlyToReview);
    btnRefresh = button(filters, "btnRefresh", "Refresh");
    filters->addStretch(1);
    layout->addLayout(filters);

    grdMandateContracts = new DataGrid(this);
    grdMandateContracts->setObjectName(QStringLiteral("grdMandateContracts"));
    // The key column carries the expand button; expanding emits rowExpanded, which reads that
    // contract's traces.
    grdMandateContracts->addColumn(QStringLiteral("idMandateContract"), QStringLiteral("Traces"), 5)
        .setExpandButton(QStringLiteral("trace"));
    // A click on this link reaches the linkClicked handler below, which opens the contract for
    // viewing.
    grdMandateContracts->addColumn(QStringLiteral("cContractNumber"), QStringLiteral("MC Contract #"), 15).setLink();
    grdMandateContracts->addColumn(QStringLiteral("cBorrowerCode"), QStringLiteral("Borrower"), 15);
    grdMandateContracts->addColumn(QStringLiteral("cBorrowerName"), QStringLiteral("Borrower Name"), 30);
    grdMandateContracts->addColumn(QStringLiteral("cLenderCode"), QStringLiteral("Lender"), 15);
    grdMandateContracts->addColumn(QStringLiteral("cInhouseMandateNo"), QStringLiteral("Inhouse Mandate #"), 17);
    grdMandateContracts->addColumn(QStringLiteral("cLenderMandateNo"), QStringLiteral("Lender Mandate #"), 17);
    grdMandateContracts->addColumn(QStringLiteral("bActive"), QStringLiteral("Active"), 6).setCheckBox();
    grdMandateContracts->addColumn(QStringLiteral("dReviewDate"), QStringLiteral("Review Date"), 10);
    grdMandateContracts->addColumn(QStringLiteral("dEffectiveDate"), QStringLiteral("Effective Date"), 11);
    grdMandateContracts->addColumn(QStringLiteral("cCurrCode"), QStringLiteral("Currency"), 10);
    // The three amounts share a width and the amount format; they are added with no title, and
    // their titles are then set by field name.
    for (const char *f : {"fLimit", "fUtilized", "fPending"})
        grdMandateContracts->addColumn(QString::fromLatin1(f), {}, 15).setDisplayFormat(fmt::kAmount);
    grdMandateContracts->column(QStringLiteral("fLimit"))->setTitle(QStringLiteral("Limit"));
    grdMandateContracts->column(QStringLiteral("fUtilized"))->setTitle(QStringLiteral("Utilized"));
    grdMandateContracts->column(QStringLiteral("fPending"))->setTitle(QStringLiteral("Pending"));
    grdMandateContracts->addColumn(QStringLiteral("cStatus"), QStringLiteral("Status"), 15);
    grdMandateContracts->setDataset(qryMandateContracts);
    grdMandateContracts->setReadOnly(true);
    layout->addWidget(grdMandateContracts, 1);

    // Built without a parent and attached to the contract grid as its detail by setDetailGrid
    // below.
    grdMandate_Trace_Contract = new DataGrid;
    grdMandate_Trace_Contract->setObjectName(QStringLiteral("grdMandate_Trace_Contract"));
    DataGrid *t = grdMandate_Trace_Contract;
    t->addColumn(QStringLiteral("cSystemTraceNumber"), QStringLiteral("System Trace #"), 15).setLink();
    t->addColumn(QStringLiteral("cActionStatus"), QStringLiteral("Status"), 15);
    t->addColumn(QStringLiteral("cInhouseMandateNo"), QStringLiteral("Inhouse Mandate #"), 17);
    t->addColumn(QStringLiteral("cLenderMandateNo"), QStringLiteral("Lender Mandate #"), 17);
    t->addColumn(QStringLiteral("bActive"), QStringLiteral("Active"), 6).setCheckBox();
    t->addColumn(QStringLiteral("dReviewDate"), QStringLiteral("Review Date"), 10);
    t->addColumn(QStringLiteral("dEffectiveDate"), QStringLiteral("Effective Date"), 11);
    t->addColumn(QStringLiteral("fLimit"), QStringLiteral("Limit"), 15).setDisplayFormat(fmt::kAmount);
    t->addColumn(QStringLiteral("cUserSubmitted"), QStringLiteral("User"), 13).setGroup(QStringLiteral("Submitted"));
    t->addColumn(QStringLiteral("dtSubmitted"), QStringLiteral("Timestamp"), 21).setGroup(QStringLiteral("Submitted"));
    t->addColumn(QStringLiteral("cUserActioned"), QStringLiteral("User"), 13).setGroup(QStringLiteral("Actioned"));
    t->addColumn(QStringLiteral("dtActioned"), QStringLiteral("Timestamp"), 21).setGroup(QStringLiteral("Actioned"));
    t->addColumn(QStringLiteral("cNote"), QStringLiteral("Note"), 33);
    t->setDataset(qryMandate_Trace_Contract);
    t->setReadOnly(true);
    // Colours each trace row's font by its status; statuses the helper doesn't know keep the
    // default font.
    t->setCellColorHandler([](const Row &row, const QString &, CellColors &colors) {
        const QColor c = fncTraceStatusColor(row.asInt(u"iActionStatus"));
        if (c.isValid())
            colors.font = c;
    });
    grdMandateContracts->setDetailGrid(t);

    connect(btnAdd, &QPushButton::clicked, this, &TfrmMandateContract::btnAddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmMandateContract::btnEditClick);
    connect(btnView, &QPushButton::clicked, this, &TfrmMandateContract::btnViewClick);
    connect(btnEditTrace, &QPushButton::clicked, this, &TfrmMandateContract::btnEditTraceClick);
    connect(btnViewTrace, &QPushButton::clicked, this, &TfrmMandateContract::btnViewTraceClick);
    connect(btnApproveTrace, &QPushButton::clicked, this, &TfrmMandateContract::btnApproveTraceClick);
    connect(btnDeclineTrace, &QPushButton::clicked, this, &TfrmMandateContract::btnDeclineTraceClick);
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmMandateContract::btnRefreshClick);
    // Moving to another contract disables the trace buttons, because the traces shown may belong
    // to the row just left.
    connect(qryMandateContracts, &Dataset::currentRowChanged, this, [this] { prcContractRowRule(); });
    connect(qryMandate_Trace_Contract, &Dataset::currentRowChanged, this, [this] { prcTraceRowRule(); });
    // When the traces close, the rule finds no rows and disables every trace button.
    connect(qryMandate_Trace_Contract, &Dataset::closed, this, [this] { prcTraceRowRule(); });
    connect(grdMandateContracts, &DataGrid::rowExpanded, this, [this] { prcOpenTraces(); });
    // Collapsing closes the trace query itself, so the trace buttons cannot act on the collapsed
    // contract's traces.
    connect(grdMandateContracts, &DataGrid::rowCollapsed, this, [this] {
        qryMandate_Trace_Contract->close();
        prcTraceRowRule();
    });
    // a link counts only when it is the current row's own text
    connect(grdMandateContracts, &DataGrid::linkClicked, this, [this](const QString &text, const QString &) {
        if (fncContractsHaveRows() && text == qryMandateContracts->field(u"cContractNumber").asString())
            btnViewClick();
    });
    connect(t, &DataGrid::linkClicked, this, [this](const QString &text, const QString &) {
        if (fncTracesHaveRows() && text == qryMandate_Trace_Contract->field(u"cSystemTraceNumber").asString())
            btnViewTraceClick();
    });
    // Runs once at construction, while the contract query is still closed, so Edit and View start
    // disabled.
    prcContractRowRule();
}

// Reopens both party lists so they show the current parties, then runs the same refresh as the
// button. If a list fails, the error is shown and the contracts are not read.
void TfrmMandateContract::FormShow()
{
    try {
        for (Query *q : {qryLupBorrower, qryLupLender}) {
            q->close();
            q->open();
        }
    } catch (const std::exception &e) {
        prcShowPartyError(e);
        return;
    }
    btnRefreshClick();
    btnAdd->setFocus();
}

// The row test every action uses: the query is open, not empty, and has a current record (recNo
// not negative).
bool TfrmMandateContract::fncContractsHaveRows() const
{
    return qryMandateContracts->isOpen() && !qryMandateContracts->isEmpty() && qryMandateContracts->recNo() >= 0;
}

bool TfrmMandateContract::fncTracesHaveRows() const
{
    return qryMandate_Trace_Contract->isOpen() && !qryMandate_Trace_Contract->isEmpty() &&
           qryMandate_Trace_Contract->recNo() >= 0;
}

// Any move in the contracts turns off all trace buttons; only prcTraceRowRule turns them back on.
void TfrmMandateContract::prcContractRowRule()
{
    const bool rows = fncContractsHaveRows();
    btnEdit->setEnabled(rows);
    btnView->setEnabled(rows);
    for (QPushButton *b : {btnEditTrace, btnViewTrace, btnApproveTrace, btnDeclineTrace})
        b->setEnabled(false);
}

void TfrmMandateContract::prcTraceRowRule()
{
    const bool rows = fncTracesHaveRows();
    // Status 0 is New. Only new traces may be edited, approved or declined; View Trace needs just
    // a row.
    const bool isNew = rows && qryMandate_Trace_Contract->field(u"iActionStatus").asInt() == 0;
    btnViewTrace->setEnabled(rows);
    for (QPushButton *b : {btnEditTrace, btnApproveTrace, btnDeclineTrace})
        b->setEnabled(isNew);
}

// Reads the traces of the contract under the cursor. On failure the error is shown, and the trace
// rule still runs and sets the buttons from whatever the query holds.
void TfrmMandateContract::prcOpenTraces()
{
    try {
        qryMandate_Trace_Contract->close();
        qryMandate_Trace_Contract->param(u"idMandateContract")
            .setInt64(qryMandateContracts->field(u"idMandateContract").asInt64());
        qryMandate_Trace_Contract->open();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
    prcTraceRowRule();
}

void TfrmMandateContract::btnRefreshClick()
{
    // A party filter needs a chosen party; otherwise nothing is reread and the current list stays
    // on screen.
    if (rbBorrower->isChecked() && !lupBorrower->isChosen()) {
        Dialogs::instance().confirmOk(QStringLiteral("You must select a Borrower"));
        return;
    }
    if (rbLender->isChecked() && !lupLender->isChosen()) {
        Dialogs::instance().confirmOk(QStringLiteral("You must select a Lender"));
        return;
    }
    try {
        // The open row is collapsed and the traces are closed before the contracts are reread.
        grdMandateContracts->collapseRow();
        qryMandate_Trace_Contract->close();
        qryMandateContracts->close();
        // Zero is the SQL's "any" value. For example, with Borrower checked and borrower 12
        // chosen, the query binds idBorrower 12 and idLender 0, so every lender is kept.
        int idBorrower = 0;
        int idLender = 0;
        if (rbBorrower->isChecked())
            idBorrower = qryLupBorrower->field(u"idBorrower").asInt();
        if (rbLender->isChecked())
            idLender = qryLupLender->field(u"idLender").asInt();
        qryMandateContracts->param(u"idBorrower").setInt(idBorrower);
        qryMandateContracts->param(u"idLender").setInt(idLender);
        qryMandateContracts->param(u"bOnlyActive").setBool(cbxOnlyActive->isChecked());
        qryMandateContracts->param(u"bOnlyToReview").setBool(cbxOnlyToReview->isChecked());
        qryMandateContracts->open();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
    // Runs even after a failure, so Edit and View follow whatever state the query was left in.
    prcContractRowRule();
}

void TfrmMandateContract::btnAddClick()
{
    if (TWorkspace *ws = TWorkspace::instance()) {
        try {
            // Passes -1 where the edit paths below pass a parameter list holding the action and
            // the ids.
            ws->fncCreateForm_(QStringLiteral("TfrmMandateContractAddEdit"), false, QStringLiteral("New MC"), -1);
        } catch (const std::exception &e) {
            prcShowPartyError(e);
        }
    }
}

// Opens the add/edit form on the current contract with the given action code and a trace id of 0,
// captioned with the word and the contract number. With no current contract it explains and
// presses Refresh.
void TfrmMandateContract::prcOpenContractEditor(int iAction, const QString &captionWord, const QString &noRowsWord)
{
    if (!fncContractsHaveRows()) {
        Dialogs::instance().info(
            QStringLiteral("There is no records to %1. Please Refresh then select a Mandate Contract").arg(noRowsWord));
        btnRefresh->click();
        return;
    }
    TWorkspace *ws = TWorkspace::instance();
    if (!ws)
        return;
    try {
        const int list = ws->fncCreateParamList();
        ws->fncCreateParameter(list, QStringLiteral("iAction"), kParamInteger, iAction);
        ws->fncCreateParameter(list, QStringLiteral("idMandateContract"), kParamLargeInt,
                               qryMandateContracts->field(u"idMandateContract").asInt64());
        // Zero stands where the trace path passes the chosen trace's id.
        ws->fncCreateParameter(list, QStringLiteral("idMandateTraceContract"), kParamLargeInt, qint64(0));
        ws->fncCreateForm_(QStringLiteral("TfrmMandateContractAddEdit"), false,
                           captionWord + QStringLiteral(" ") + qryMandateContracts->field(u"cContractNumber").asString(),
                           list);
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

// Opens the add/edit form on the current trace, captioned with the word and the trace's system
// trace number. With no trace row it only explains and refreshes nothing, because traces appear by
// expanding a contract.
void TfrmMandateContract::prcOpenTraceEditor(int iAction, const QString &captionWord, const QString &noRowsWord)
{
    if (!fncTracesHaveRows()) {
        Dialogs::instance().info(
            QStringLiteral("There is no Records to %1. Please Expand and select a Trace").arg(noRowsWord));
        return;
    }
    TWorkspace *ws = TWorkspace::instance();
    if (!ws)
        return;
    try {
        Query *t = qryMandate_Trace_Contract;
        const int list = ws->fncCreateParamList();
        ws->fncCreateParameter(list, QStringLiteral("iAction"), kParamInteger, iAction);
        // The contract id comes from the trace row itself, not from the contract query's cursor.
        ws->fncCreateParameter(list, QStringLiteral("idMandateContract"), kParamLargeInt,
                               t->field(u"idMandateContract").asInt64());
        ws->fncCreateParameter(list, QStringLiteral("idMandateTraceContract"), kParamLargeInt,
                               t->field(u"idMandateTraceContract").asInt64());
        ws->fncCreateForm_(QStringLiteral("TfrmMandateContractAddEdit"), false,
                           captionWord + QStringLiteral(" ") + t->field(u"cSystemTraceNumber").asString(), list);
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmMandateContract::btnEditClick()
{
    // Action codes given to the form: 1 edits a contract and 3 views it; the trace paths use 2 and
    // 4.
    prcOpenContractEditor(1, QStringLiteral("Edit"), QStringLiteral("Edit"));
}

void TfrmMandateContract::btnViewClick()
{
    prcOpenContractEditor(3, QStringLiteral("View"), QStringLiteral("View"));
}

void TfrmMandateContract::btnEditTraceClick()
{
    prcOpenTraceEditor(2, QStringLiteral("Edit"), QStringLiteral("Edit"));
}

void TfrmMandateContract::btnViewTraceClick()
{
    prcOpenTraceEditor(4, QStringLiteral("View"), QStringLiteral("View"));
}

void TfrmMandateContract::btnApproveTraceClick()
{
    prcDecideTrace(true);
}

void TfrmMandateContract::btnDeclineTraceClick()
{
    prcDecideTrace(false);
}

// Approves or declines the current trace through the connection module. The status is checked here
// as well as by the button rule. A non-empty string returned by the call is shown as the server's
// refusal, and both lists are reread either way.
void TfrmMandateContract::prcDecideTrace(bool approve)
{
    if (!fncTracesHaveRows()) {
        Dialogs::instance().info(QStringLiteral("There is no Records to %1. Please Expand and select a Trace")
                                     .arg(approve ? QStringLiteral("Approve") : QStringLiteral("Decline")));
        return;
    }
    Query *t = qryMandate_Trace_Contract;
    if (t->field(u"iActionStatus").asInt() != 0) {
        Dialogs::instance().info(QStringLiteral("This Trace is already actioned, you cannot action it again."));
        return;
    }
    // Both ids are kept before the rereads, which may move the cursors.
    const qint64 idContract = t->field(u"idMandateContract").asInt64();
    const qint64 idTrace = t->field(u"idMandateTraceContract").asInt64();
    try {
        TdmConnect &dm = TdmConnect::instance();
        const QString refusal = approve ? dm.fncMandateContTrace_Approve(idContract, idTrace)
                                        : dm.fncMandateContTrace_Decline(idContract, idTrace);
        if (!refusal.isEmpty())
            Dialogs::instance().info(refusal);
        // both lists again, the traces first; the contract stays expanded
        // on its row so that the decision shows where it was taken
        prcRequeryKeepPosition(*t);
        prcRequeryKeepPosition(*qryMandateContracts);
        // If the contract is no longer in the filtered list, locate fails and nothing is expanded.
        // Otherwise the row is expanded and the decided trace is found again in the trace list.
        if (qryMandateContracts->locate(u"idMandateContract", Value(idContract))) {
            grdMandateContracts->expandRow(qryMandateContracts->recNo());
            t->locate(u"idMandateTraceContract", Value(idTrace));
        }
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

// Collapses the open contract row, then closes the traces before the contracts they belong to, and
// the party lists last.
void TfrmMandateContract::prcCloseQueries()
{
    grdMandateContracts->collapseRow();
    for (Query *q : {qryMandate_Trace_Contract, qryMandateContracts, qryLupBorrower, qryLupLender})
        q->close();
}

void TfrmMandateContract::closeEvent(QCloseEvent *event)
{
    // The queries close before the event is accepted and the form is deleted.
    prcCloseQueries();
    event->accept();
}

}  // namespace qv
