/*
 * A screen that lists a chosen borrower's loan and deposit accounts in two grids above a
 * collateral grid, narrowed by optional lender and participant lookups and by a status radio
 * group. Choosing or clearing a party closes the lists, reads the server date, opens the loan and
 * deposit lists together with the party keys and then applies a status filter to each open list.
 * The bLoading flag keeps lookup clears made by the code from starting loads of their own. Link
 * cells, the issue buttons and the statement button open further forms through the workspace, each
 * with a newly created parameter list.
 */
#include "accounts/TfrmLoanDeposits.h"

#include "accounts/AccountCalls.h"
#include "common/DateFormat.h"
#include "common/LoginGlobals.h"
#include "data/DataRoutines.h"
#include "data/TdmConnect.h"
#include "parties/PartyEditing.h"
#include "widgets/CaptionPanel.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/Lookup.h"
#include "widgets/NamedColors.h"
#include "widgets/Workspace.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// The account lists differ in the kind they ask for: 1 only loans, 2 only
// deposits (0 would be all).
QString accountsSql(int iLoanDeposit)
{
    // The kind is written into the text while the party keys stay bound parameters: accountsSql(1)
    // feeds qryLoanAccounts and accountsSql(2) feeds qryDepositAccounts.
    return QStringLiteral(
               "-- LoanDeposit filter: 0 = all; 1 = only loans; 2 = only deposits\n"
               "select *\n"
               "From fnViewLoan_Accounts(:idBorrower, :idLender, :idParticipant, %1)\n"
               "order by cBorrowerCode, cLenderCode, cPartCode, cLoanNumber")
        .arg(iLoanDeposit);
}

// Selecting from a one-row source and left joining tblLoans yields a row even when no loan matches
// idLoan; the loan columns are then null.
const QString kGetLoanStatusSql = QStringLiteral(
    "select (select max(idSystemTrace)\n"
    "          from tblLoanSystemTrace\n"
    "         where idLoan = :idLoan) as idSystemTrace_MAX,\n"
    "       -- for an issued account there is only one issue transaction\n"
    "       (select idLoanTrn\n"
    "          From tblLoansTransactions\n"
    "         where idLoan = :idLoan\n"
    "           and iTrnType = 1 --IssueAcc\n"
    "         order by idLoanTrn limit 1) as idLoanTrn_Issue,\n"
    "       l.iStatus,\n"
    "       l.LoanDeposit -- 1=Loan 2=Deposit\n"
    "  from (select 1) one\n"
    "  left join tblLoans l on l.idLoan = :idLoan");

const QString kCollateralSql = QStringLiteral(
    "select *\n"
    "from fnViewCollat_Accounts(:idBorrower, :idLender, :idParticipant)\n"
    "order by cBorrowerCode, cLenderCode, cPartCode, cAccountNumber");

const QString kAmountFormat = QStringLiteral(",0.00;;#");

// A party key of a lookup by the selection test.
int chosenKey(const LookupEdit *box, const char *keyField)
{
    // A lookup with nothing chosen gives 0. prcLoadAccounts loads nothing for a zero borrower,
    // while zero lender and participant keys are passed to the queries as they are. The key is
    // read from the current row of the lookup's list.
    if (!box->isChosen())
        return 0;
    return box->list()->currentRow().asInt(QString::fromLatin1(keyField));
}

}  // namespace

TfrmLoanDeposits::TfrmLoanDeposits(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmLoanDeposits"));
    setWindowTitle(QStringLiteral("Loan - & Deposit Accounts"));
    // The queries are created with this widget as parent, so they go with it when the closed form
    // is deleted.
    setAttribute(Qt::WA_DeleteOnClose);

    qryLupBorrower = newQuery("qryLupBorrower", QStringLiteral("select idBorrower, cBorrowerCode, cBorrowerName, "
                                                               "cAccountNumber, bOnHold\nFrom mtblBorrower\n"
                                                               "order by cBorrowerCode"));
    qryLupLender = newQuery("qryLupLender", QStringLiteral("select idLender, cLenderCode, cLenderName, "
                                                           "cAccountNumber, bOnHold\nFrom mtblLender\n"
                                                           "order by cLenderCode"));
    qryLupParticipants = newQuery("qryLupParticipants", QStringLiteral("select idLender,\ncLenderCode,\n"
                                                                       "cLenderName,\ncAccountNumber,\nbOnHold,\n"
                                                                       "cLenderType\nFrom mtblLender\n"
                                                                       "order by cLenderCode"));
    qryLoanAccounts = newQuery("qryLoanAccounts", accountsSql(1));
    qryDepositAccounts = newQuery("qryDepositAccounts", accountsSql(2));
    qryCollateralAccounts = newQuery("qryCollateralAccounts", kCollateralSql);
    // The party parameters of all three account lists get an Int type here, before any value is
    // set.
    for (Query *q : {qryLoanAccounts, qryDepositAccounts, qryCollateralAccounts})
        for (const char *p : {"idBorrower", "idLender", "idParticipant"})
            q->param(QString::fromLatin1(p)).setDeclaredType(DataType::Int);
    qryGetLoanStatus = newQuery("qryGetLoanStatus", kGetLoanStatusSql);
    // The type matches the setInt64 call made in prcOpenLoanAccount.
    qryGetLoanStatus->param(u"idLoan").setDeclaredType(DataType::Int64);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    // Filter band
    pnlFilters = new QWidget(this);
    pnlFilters->setObjectName(QStringLiteral("pnlFilters"));
    auto *band = new QHBoxLayout(pnlFilters);
    band->setContentsMargins(0, 0, 0, 0);
    // Each lookup is bound to its list query, with the code field shown and the key field kept.
    // The label and the box are added to the band in call order.
    const auto lookup = [this, band](const char *name, const char *caption, Query *list, const char *code,
                                     const char *key, const QList<ListColumn> &columns) {
        auto *l = new LookupEdit(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setList(list, QString::fromLatin1(code), QString::fromLatin1(key));
        l->setListColumns(columns);
        l->setMinimumWidth(120);
        auto *label = new QLabel(QString::fromLatin1(caption), this);
        label->setBuddy(l);
        band->addWidget(label);
        band->addWidget(l);
        return l;
    };
    lupBorrower = lookup("lupBorrower", "Borrower", qryLupBorrower, "cBorrowerCode", "idBorrower",
                         fncPartyListColumns("Borrower"));
    lupLender = lookup("lupLender", "Lender", qryLupLender, "cLenderCode", "idLender", fncPartyListColumns("Lender"));
    // The participant list reuses the lender columns and adds the cLenderType column, which
    // qryLupParticipants also selects.
    QList<ListColumn> participantColumns = fncPartyListColumns("Lender");
    participantColumns.append({QStringLiteral("cLenderType"), QStringLiteral("Type"), 15});
    lupParticipants = lookup("lupParticipants", "Participant", qryLupParticipants, "cLenderCode", "idLender",
                             participantColumns);
    // These stay disabled until lupBorrowerCloseUp finds a borrower chosen.
    lupLender->setEnabled(false);
    lupParticipants->setEnabled(false);

    grpFilters = new QGroupBox(QStringLiteral("Filters"), this);
    grpFilters->setObjectName(QStringLiteral("grpFilters"));
    auto *radios = new QHBoxLayout(grpFilters);
    const auto radio = [this, radios](const char *name, const char *caption) {
        auto *r = new QRadioButton(QString::fromLatin1(caption), this);
        r->setObjectName(QString::fromLatin1(name));
        radios->addWidget(r);
        // All four radios share one slot, which rebuilds the filter from whichever radio is
        // checked.
        connect(r, &QRadioButton::clicked, this, &TfrmLoanDeposits::rbtnAllAccountsClick);
        return r;
    };
    rbtnOpenAccounts = radio("rbtnOpenAccounts", "Open Accounts");
    rbtnClosedAccounts = radio("rbtnClosedAccounts", "Closed Accounts");
    rbtnAllAccounts = radio("rbtnAllAccounts", "All Accounts");
    rbtnOverdueAccounts = radio("rbtnOverdueAccounts", "Overdue Accounts");
    // Open is the starting filter. btnStatementBatchClick also falls back to OpenAccounts when no
    // other radio is checked.
    rbtnOpenAccounts->setChecked(true);
    band->addWidget(grpFilters);
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnViewAll = new QPushButton(QStringLiteral("View All"), this);
    btnViewAll->setObjectName(QStringLiteral("btnViewAll"));
    band->addWidget(btnRefresh);
    band->addWidget(btnViewAll);
    band->addStretch(1);
    layout->addWidget(pnlFilters);

    // Command bar
    pnlCommands = new QWidget(this);
    pnlCommands->setObjectName(QStringLiteral("pnlCommands"));
    auto *bar = new QHBoxLayout(pnlCommands);
    bar->setContentsMargins(0, 0, 0, 0);
    const auto button = [this, bar](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        bar->addWidget(b);
        return b;
    };
    btnIssueLoan = button("btnIssueLoan", "Issue Loan");
    btnIssueDeposit = button("btnIssueDeposit", "Issue Deposit");
    btnStatementBatch = button("btnStatementBatch", "Statement Batch");
    BitBtn1 = button("BitBtn1", "Start of Day (Auto Run on SRV) - RECALC");
    QPalette red = BitBtn1->palette();
    red.setColor(QPalette::ButtonText, namedColor(clRed));
    BitBtn1->setPalette(red);
    bar->addStretch(1);
    layout->addWidget(pnlCommands);

    // The three panels
    grdLoanAccounts = newAccountGrid("grdLoanAccounts", qryLoanAccounts, true);
    grdDepositAccounts = newAccountGrid("grdDepositAccounts", qryDepositAccounts, false);
    grdCollateralAccounts = new DataGrid(this);
    grdCollateralAccounts->setObjectName(QStringLiteral("grdCollateralAccounts"));
    grdCollateralAccounts->setDataset(qryCollateralAccounts);
    grdCollateralAccounts->addColumn(QStringLiteral("cStatus"), QStringLiteral("Status"), 9);
    grdCollateralAccounts->addColumn(QStringLiteral("cAccountNumber"), QStringLiteral("Account #"), 15).setLink();
    grdCollateralAccounts->addColumn(QStringLiteral("cAccountReference"), QStringLiteral("Account Reference"), 30);
    grdCollateralAccounts->addColumn(QStringLiteral("cCurrCode"), QStringLiteral("CCY"), 5);
    grdCollateralAccounts->addColumn(QStringLiteral("fValue_Full"), QStringLiteral("Full Value"), 16)
        .setDisplayFormat(kAmountFormat);
    grdCollateralAccounts->addColumn(QStringLiteral("fValue_Effective"), QStringLiteral("Effective Value"), 16)
        .setDisplayFormat(kAmountFormat);
    grdCollateralAccounts->addColumn(QStringLiteral("cBorrowerCode"), QStringLiteral("Borrower"), 9);
    grdCollateralAccounts->addColumn(QStringLiteral("cLenderCode"), QStringLiteral("Lender"), 9);
    grdCollateralAccounts->addColumn(QStringLiteral("cPartCode"), QStringLiteral("Participant"), 9);
    grdCollateralAccounts->setReadOnly(true);
    // Rows are coloured only while the list is open and holds rows. Collateral rows skip the
    // maturity test.
    grdCollateralAccounts->setCellColorHandler([this](const Row &row, const QString &, CellColors &colors) {
        if (qryCollateralAccounts->isOpen() && !qryCollateralAccounts->isEmpty())
            prcColorRow(row, colors, false);
    });

    const auto panel = [this, layout](const char *name, const char *caption, NamedColor color, DataGrid *grid) {
        auto *p = new CaptionPanel(QString::fromLatin1(caption), namedColor(color), this);
        p->setObjectName(QString::fromLatin1(name));
        QFont f(QStringLiteral("Tahoma"));
        f.setBold(true);
        p->captionLabel()->setFont(f);
        p->setWidget(grid);
        layout->addWidget(p);
        return p;
    };
    pnlLoanAccounts = panel("pnlLoanAccounts", "Loan Accounts", clMaroon, grdLoanAccounts);
    pnlDepositAccounts = panel("pnlDepositAccounts", "Deposit Accounts", clHighlight, grdDepositAccounts);
    pnlCollateralAccounts = panel("pnlCollateralAccounts", "Collateral Accounts", clGreen, grdCollateralAccounts);
    // Only the collateral panel stretches, because FormResize gives the loan and deposit panels
    // fixed heights.
    layout->setStretchFactor(pnlCollateralAccounts, 1);

    connect(lupBorrower, &QLineEdit::textChanged, this, &TfrmLoanDeposits::lupBorrowerChange);
    connect(lupBorrower, &LookupControl::closeUp, this, &TfrmLoanDeposits::lupBorrowerCloseUp);
    for (LookupEdit *l : {lupLender, lupParticipants}) {
        connect(l, &QLineEdit::textChanged, this, &TfrmLoanDeposits::lupPartyChange);
        connect(l, &LookupControl::closeUp, this, &TfrmLoanDeposits::lupPartyCloseUp);
    }
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmLoanDeposits::btnRefreshClick);
    connect(btnViewAll, &QPushButton::clicked, this, &TfrmLoanDeposits::btnViewAllClick);
    connect(btnIssueLoan, &QPushButton::clicked, this, &TfrmLoanDeposits::btnIssueLoanClick);
    connect(btnIssueDeposit, &QPushButton::clicked, this, &TfrmLoanDeposits::btnIssueDepositClick);
    connect(btnStatementBatch, &QPushButton::clicked, this, &TfrmLoanDeposits::btnStatementBatchClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TfrmLoanDeposits::BitBtn1Click);
    // Each grid passes its kind, 1 for loans and 2 for deposits, so one handler serves both.
    connect(grdLoanAccounts, &DataGrid::linkClicked, this,
            [this](const QString &text, const QString &field) { prcAccountLinkClicked(1, text, field); });
    connect(grdDepositAccounts, &DataGrid::linkClicked, this,
            [this](const QString &text, const QString &field) { prcAccountLinkClicked(2, text, field); });
}

Query *TfrmLoanDeposits::newQuery(const char *name, const QString &sql)
{
    auto *q = new Query(TdmConnect::instance().conSystem(), sql, this);
    q->setObjectName(QString::fromLatin1(name));
    q->setReadOnly(true);
    return q;
}

DataGrid *TfrmLoanDeposits::newAccountGrid(const char *name, Query *list, bool loans)
{
    auto *g = new DataGrid(this);
    g->setObjectName(QString::fromLatin1(name));
    g->setDataset(list);
    const QString pending = QStringLiteral("Pending");
    g->addColumn(QStringLiteral("cProductCode"), loans ? QStringLiteral("Loan Type") : QStringLiteral("Deposit Type"),
                 12);
    g->addColumn(QStringLiteral("cStatus"), QStringLiteral("Status"), 9);
    g->addColumn(QStringLiteral("cLoanNumber"), loans ? QStringLiteral("Loan #") : QStringLiteral("Deposit #"), 13)
        .setLink();
    g->addColumn(QStringLiteral("cAccountNumber"), QStringLiteral("Account #"), 15);
    g->addColumn(QStringLiteral("dStartDate"), QStringLiteral("Start Date"), 10);
    g->addColumn(QStringLiteral("dMaturityDate"), QStringLiteral("Maturity Date"), 11);
    g->addColumn(QStringLiteral("dClosedDate"), QStringLiteral("Closed Date"), 11);
    g->addColumn(QStringLiteral("cCurrCode"), QStringLiteral("CCY"), 5);
    g->addColumn(QStringLiteral("fCurrentBalance"), QStringLiteral("Balance"), 13).setDisplayFormat(kAmountFormat);
    g->addColumn(QStringLiteral("iPendingTrns"), QStringLiteral("count"), 5).setGroup(pending);
    g->addColumn(QStringLiteral("fPendingDebits"), QStringLiteral("Debits"), 12)
        .setDisplayFormat(kAmountFormat)
        .setGroup(pending);
    g->addColumn(QStringLiteral("fPendingCredits"), QStringLiteral("Credits"), 12)
        .setDisplayFormat(kAmountFormat)
        .setGroup(pending);
    g->addColumn(QStringLiteral("fBalance_InclPending"), QStringLiteral("Incl Pending Balance"), 16)
        .setDisplayFormat(kAmountFormat)
        .setGroup(pending);
    g->addColumn(QStringLiteral("cLoanNum_ConsolTo"), QStringLiteral("Consolidates"), 12).setLink();
    g->addColumn(QStringLiteral("cLoanNum_RefinFrom"), QStringLiteral("Refinanced Fr"), 12).setLink();
    g->addColumn(QStringLiteral("cLoanNum_RefinTo"), QStringLiteral("Refinanced To"), 12).setLink();
    g->addColumn(QStringLiteral("cBorrowerCode"), QStringLiteral("Borrower"), 9);
    g->addColumn(QStringLiteral("cLenderCode"), QStringLiteral("Lender"), 9);
    g->addColumn(QStringLiteral("cPartCode"), QStringLiteral("Participant"), 9);
    g->setReadOnly(true);
    // The handler captures the grid's own query, so each account grid checks its own list before
    // colouring with the maturity test.
    g->setCellColorHandler([this, list](const Row &row, const QString &, CellColors &colors) {
        if (list->isOpen() && !list->isEmpty())
            prcColorRow(row, colors, true);
    });
    return g;
}

// This order is the one used each time the form closes or filters every account list.
QList<Query *> TfrmLoanDeposits::accountLists() const
{
    return {qryLoanAccounts, qryDepositAccounts, qryCollateralAccounts};
}

// ---------------------------------------------------------------- show and load

void TfrmLoanDeposits::FormShow()
{
    // Work inside the command stops at the first error, which is shown in the error box.
    // FormResize still runs afterwards.
    prcRunAccountCommand([&] {
        setShortDateFormat(QStringLiteral("yyyy-mm-dd"), QLatin1Char('-'));
        // The command bar appears only when b_TrnManageAccounts is set.
        pnlCommands->setVisible(b_TrnManageAccounts);
        prcGetScreenParams();
        for (Query *q : {qryLupBorrower, qryLupLender, qryLupParticipants}) {
            q->close();
            q->open();
        }
        // The account lists stay closed until a borrower is chosen. prcSelectParamBorrower then
        // chooses one, and starts a load, if the workspace passed a borrower id.
        qryGetLoanStatus->close();
        for (Query *q : accountLists())
            q->close();
        prcSelectParamBorrower();
    });
    FormResize();
}

void TfrmLoanDeposits::prcGetScreenParams()
{
    const TWorkspace *ws = nullptr;
    int list = -1;
    // Without a parameter list, idBorrower_Param keeps the value it had.
    if (!fncScreenParamList(this, ws, list))
        return;
    int id = 0;
    prcReadParameter(*ws, list, QStringLiteral("idBorrower_Param"), id);
    idBorrower_Param = id;
}

void TfrmLoanDeposits::prcSelectParamBorrower()
{
    if (idBorrower_Param == 0)
        return;
    // locate moves qryLupBorrower onto the passed borrower; if the id is not in the list, nothing
    // is selected.
    if (!qryLupBorrower->locate(u"idBorrower", Value(idBorrower_Param)))
        return;
    lupBorrower->setText(qryLupBorrower->field(u"cBorrowerCode").asString());
    // Passing true makes this pick follow the same path as a user's pick: enable the parties,
    // clear them and load.
    lupBorrowerCloseUp(true);
}

int TfrmLoanDeposits::fncBorrowerKey() const
{
    return chosenKey(lupBorrower, "idBorrower");
}

int TfrmLoanDeposits::fncLenderKey() const
{
    return chosenKey(lupLender, "idLender");
}

int TfrmLoanDeposits::fncParticipantKey() const
{
    return chosenKey(lupParticipants, "idLender");
}

void TfrmLoanDeposits::prcReadTodaysDate()
{
    // The server's date, not the local clock, drives the overdue filter and the red maturity
    // colouring.
    dTodaysDate = fncGetServerDate(*TdmConnect::instance().conSystem(), true).date();
}

void TfrmLoanDeposits::prcLoadAccounts()
{
    // Closing every list first means that with no borrower all lists stay closed, and
    // prcApplyStatusFilter then returns at once.
    for (Query *q : accountLists())
        q->close();
    prcReadTodaysDate();
    const int idBorrower = fncBorrowerKey();
    if (idBorrower != 0) {
        for (Query *q : {qryLoanAccounts, qryDepositAccounts}) {
            q->param(u"idBorrower").setInt(idBorrower);
            q->param(u"idLender").setInt(fncLenderKey());
            q->param(u"idParticipant").setInt(fncParticipantKey());
        }
        qryLoanAccounts->openTogether(*qryDepositAccounts);
    }
    prcApplyStatusFilter();
}

void TfrmLoanDeposits::prcApplyStatusFilter()
{
    const QList<Query *> lists = accountLists();
    // When no list is open there is nothing to filter.
    if (std::none_of(lists.begin(), lists.end(), [](Query *q) { return q->isOpen(); }))
        return;
    QString accounts, collateral;
    if (rbtnOpenAccounts->isChecked()) {
        // "All" matches none of these branches, so both texts stay empty and filtering is switched
        // off.
        accounts = collateral = QStringLiteral("(iStatus = 1 or iStatus = 2)");
    } else if (rbtnClosedAccounts->isChecked()) {
        accounts = collateral = QStringLiteral("(iStatus = 3 or iStatus = 4 or iStatus = 5)");
    } else if (rbtnOverdueAccounts->isChecked()) {
        // Overdue means status 2 with a maturity date on or before the server date. The collateral
        // list uses iStatus = 0 instead.
        accounts = QStringLiteral("(iStatus = 2) and (dMaturityDate <= '%1')").arg(dateToText(dTodaysDate));
        collateral = QStringLiteral("(iStatus = 0)");
    }
    for (Query *q : lists) {
        if (!q->isOpen())
            continue;
        const QString &text = q == qryCollateralAccounts ? collateral : accounts;
        // A filter already in force is left alone. For example, clicking Open twice does not
        // filter the list again.
        if (q->filter() == text && q->filtered() == !text.isEmpty())
            continue;  // in force already
        // Filtering is switched off before the text changes and switched back on only for a
        // non-empty text.
        q->setFiltered(false);
        q->setFilter(text);
        if (!text.isEmpty())
            q->setFiltered(true);
    }
}

// ---------------------------------------------------------------- party lookups

void TfrmLoanDeposits::lupBorrowerChange(const QString &text)
{
    // Only clearing the borrower acts here; typing is handled when the list closes up.
    if (!text.isEmpty())
        return;
    // Clearing the party lookups fires lupPartyChange with empty text, and the flag stops those
    // loads. Restoring the old value, rather than setting false, keeps a surrounding load's true
    // in place.
    const bool wasLoading = bLoading;
    bLoading = true;
    lupLender->setEnabled(false);
    lupParticipants->setEnabled(false);
    lupLender->clear();
    lupParticipants->clear();
    for (Query *q : accountLists())
        q->close();
    bLoading = wasLoading;
}

void TfrmLoanDeposits::lupBorrowerCloseUp(bool modified)
{
    const bool chosen = lupBorrower->isChosen();
    lupLender->setEnabled(chosen);
    lupParticipants->setEnabled(chosen);
    // Closing the list without a change only updates which party lookups are enabled.
    if (!modified)
        return;
    // one load for the borrower, not one per emptied party
    bLoading = true;
    lupLender->clear();
    lupParticipants->clear();
    // The flag is lowered before the load, so later party edits reload again.
    bLoading = false;
    prcRunAccountCommand([this] { prcLoadAccounts(); });
}

void TfrmLoanDeposits::lupPartyChange(const QString &text)
{
    // Emptying a party lookup reloads the lists without that party, unless the emptying comes from
    // code that has set bLoading.
    if (!text.isEmpty() || bLoading)
        return;
    prcRunAccountCommand([this] { prcLoadAccounts(); });
}

void TfrmLoanDeposits::lupPartyCloseUp(bool modified)
{
    if (!modified || bLoading)
        return;
    prcRunAccountCommand([&] {
        prcLoadAccounts();
    });
}

void TfrmLoanDeposits::rbtnAllAccountsClick()
{
    prcRunAccountCommand([&] {
        prcApplyStatusFilter();
    });
}

// ---------------------------------------------------------------- commands

void TfrmLoanDeposits::btnRefreshClick()
{
    prcRunAccountCommand([&] {
        for (Query *q : {qryLupBorrower, qryLupLender, qryLupParticipants, qryLoanAccounts, qryDepositAccounts,
                         qryCollateralAccounts}) {
            if (!q->isOpen())
                continue;
            // A list with a current record is requeried while keeping its position; otherwise it
            // gets a plain requery.
            if (q->recNo() >= 0)
                prcRequeryKeepPosition(*q);
            else
                q->requery();
        }
        // The date is read again and both account grids are repainted, because the red maturity
        // colour depends on it.
        prcReadTodaysDate();
        grdLoanAccounts->update();
        grdDepositAccounts->update();
    });
}

void TfrmLoanDeposits::btnViewAllClick()
{
    prcRunAccountCommand([&] {
        // Zero keys ask for the accounts of every party; the lookups keep their text.
        for (Query *q : {qryLoanAccounts, qryDepositAccounts}) {
            q->close();
            q->param(u"idBorrower").setInt(0);
            q->param(u"idLender").setInt(0);
            q->param(u"idParticipant").setInt(0);
        }
        qryLoanAccounts->openTogether(*qryDepositAccounts);
        prcReadTodaysDate();
    });
}

void TfrmLoanDeposits::btnIssueLoanClick()
{
    prcIssueAccount(1);
}

void TfrmLoanDeposits::btnIssueDepositClick()
{
    prcIssueAccount(2);
}

void TfrmLoanDeposits::prcIssueAccount(int iKind)
{
    // Without a workspace, no form can be opened, so the command does nothing.
    TWorkspace *ws = TWorkspace::instance();
    if (!ws)
        return;
    prcRunAccountCommand([&] {
        const int idBorrower = fncBorrowerKey();
        const int idLender = fncLenderKey();
        const int idParticipant = fncParticipantKey();
        const QString cKind = iKind == 1 ? QStringLiteral("Issue Loan") : QStringLiteral("Issue Deposit");
        const int list = ws->fncCreateParamList();
        ws->fncCreateParameter(list, QStringLiteral("iLoanOrDeposit_Param"), kParamInteger, iKind);
        // With no borrower chosen, the issue form gets only the kind, and the bare kind becomes
        // its caption.
        if (idBorrower == 0) {
            ws->fncCreateForm_(QStringLiteral("TfrmLoanIssueAcc"), false, cKind, list);
            return;
        }
        ws->fncCreateParameter(list, QStringLiteral("iAction_Param"), kParamInteger, 0);
        ws->fncCreateParameter(list, QStringLiteral("idBorrower_Param"), kParamInteger, idBorrower);
        ws->fncCreateParameter(list, QStringLiteral("idLender_Param"), kParamInteger, idLender);
        ws->fncCreateParameter(list, QStringLiteral("idParticipant_Param"), kParamInteger, idParticipant);
        // The caption takes the borrower code from the current row of qryLupBorrower.
        ws->fncCreateForm_(QStringLiteral("TfrmLoanIssueAcc"), false,
                           cKind + QStringLiteral(" ") + qryLupBorrower->field(u"cBorrowerCode").asString(), list);
    });
}

void TfrmLoanDeposits::btnStatementBatchClick()
{
    TWorkspace *ws = TWorkspace::instance();
    if (!ws)
        return;
    prcRunAccountCommand([&] {
        // The filter name follows the checked radio and falls back to OpenAccounts.
        QString cFilter = QStringLiteral("OpenAccounts");
        if (rbtnClosedAccounts->isChecked())
            cFilter = QStringLiteral("ClosedAccounts");
        else if (rbtnAllAccounts->isChecked())
            cFilter = QStringLiteral("AllAccounts");
        else if (rbtnOverdueAccounts->isChecked())
            cFilter = QStringLiteral("OverdueAccounts");
        const int list = ws->fncCreateParamList();
        ws->fncCreateParameter(list, QStringLiteral("idBorrower_Param"), kParamInteger, fncBorrowerKey());
        ws->fncCreateParameter(list, QStringLiteral("idLender_Param"), kParamInteger, fncLenderKey());
        ws->fncCreateParameter(list, QStringLiteral("idParticipant_Param"), kParamInteger, fncParticipantKey());
        ws->fncCreateParameter(list, QStringLiteral("sFilter_Param"), kParamString, cFilter);
        ws->fncCreateForm_(QStringLiteral("TfrmLoanStatementBatch"), false, QString(), list);
    });
}

void TfrmLoanDeposits::BitBtn1Click()
{
    prcRunAccountCommand([&] {
        TdmConnect &dm = TdmConnect::instance();
        // a run refused (another one under way) is said, not passed over as done
        const QString refusal = dm.prcRecalcLoan_Interest_AllOpen();
        if (!refusal.isEmpty()) {
            Dialogs::instance().info(refusal);
            return;
        }
        // Collateral totals are recalculated only after the interest run has been accepted.
        dm.prcRecalcCollat_Totals_AllOpen();
    });
}

// ---------------------------------------------------------------- links

void TfrmLoanDeposits::prcAccountLinkClicked(int iKind, const QString &text, const QString &field)
{
    Query *list = iKind == 1 ? qryLoanAccounts : qryDepositAccounts;
    // Links on a closed list, an empty list or a list with no current record are ignored.
    if (!list->isOpen() || list->isEmpty() || list->recNo() < 0)
        return;
    prcRunAccountCommand([&] {
        const Row row = list->currentRow();
        // A click whose text differs from the current row's value in that field does nothing.
        if (row.asString(field) != text)
            return;
        // Field names are compared without regard to case.
        const auto is = [&field](const char *name) {
            return field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        };
        if (is("cLoanNumber"))
            prcOpenLoanAccount(iKind);
        else if (is("cLoanNum_ConsolTo"))
            prcOpenLinkedLoan(row.asInt64(u"idLoan_ConsolidateTo"), text);
        else if (is("cLoanNum_RefinFrom"))
            prcOpenLinkedLoan(row.asInt64(u"idLoan_RefinancedFrom"), text);
        else if (is("cLoanNum_RefinTo"))
            prcOpenLinkedLoan(row.asInt64(u"idLoan_RefinancedTo"), text);
    });
}

void TfrmLoanDeposits::prcOpenLinkedLoan(qint64 idLoan, const QString &cCaption)
{
    TWorkspace *ws = TWorkspace::instance();
    // A zero id, meaning no linked loan, opens nothing.
    if (idLoan == 0 || !ws)
        return;
    const int list = ws->fncCreateParamList();
    ws->fncCreateParameter(list, QStringLiteral("idLoan_Load_Param"), kParamLargeInt, idLoan);
    ws->fncCreateForm_(QStringLiteral("TfrmLoanView"), false, cCaption, list);
}

void TfrmLoanDeposits::prcOpenLoanAccount(int iKind)
{
    Query *list = iKind == 1 ? qryLoanAccounts : qryDepositAccounts;
    TWorkspace *ws = TWorkspace::instance();
    if (!list->isOpen() || list->isEmpty() || list->recNo() < 0 || !ws)
        return;
    const Row row = list->currentRow();
    const qint64 idLoan = row.asInt64(u"idLoan");
    const QString cLoanNumber = row.asString(u"cLoanNumber");
    const int iRowStatus = row.asInt(u"iStatus");

    // The status is read again from the database, because the grid row may be out of date.
    qryGetLoanStatus->close();
    qryGetLoanStatus->param(u"idLoan").setInt64(idLoan);
    qryGetLoanStatus->open();
    const Row status = qryGetLoanStatus->currentRow();
    const qint64 idSystemTrace_MAX = status.asInt64(u"idSystemTrace_MAX");
    const qint64 idLoanTrn_Issue = status.asInt64(u"idLoanTrn_Issue");
    const int iStatus = status.asInt(u"iStatus");
    const int iLoanDeposit = status.asInt(u"LoanDeposit");
    qryGetLoanStatus->close();

    Dialogs &dlg = Dialogs::instance();
    // A row shown in status 1 opens the issue form with action 2, but only if the database still
    // reports status 1; otherwise the user is asked to reload. When LoanDeposit is neither 1 nor
    // 2, the caption stays empty.
    if (iRowStatus == 1) {
        if (iStatus != 1) {
            dlg.info(iKind == 1 ? QStringLiteral("The Loan Status have changed, please reload the grid")
                                : QStringLiteral("The Deposit Status have changed, please reload the grid"));
            return;
        }
        const int params = ws->fncCreateParamList();
        ws->fncCreateParameter(params, QStringLiteral("iLoanOrDeposit_Param"), kParamInteger, iLoanDeposit);
        ws->fncCreateParameter(params, QStringLiteral("iAction_Param"), kParamInteger, 2);
        ws->fncCreateParameter(params, QStringLiteral("idLoan_Load_Param"), kParamLargeInt, idLoan);
        ws->fncCreateParameter(params, QStringLiteral("idLoanTrace_Load_Param"), kParamLargeInt, idSystemTrace_MAX);
        ws->fncCreateParameter(params, QStringLiteral("idLoanTrn_Load_Param"), kParamLargeInt, idLoanTrn_Issue);
        QString cCaption;
        if (iLoanDeposit == 1)
            cCaption = QStringLiteral("Action Loan ") + cLoanNumber;
        else if (iLoanDeposit == 2)
            cCaption = QStringLiteral("Action Deposit ") + cLoanNumber;
        ws->fncCreateForm_(QStringLiteral("TfrmLoanIssueAcc"), false, cCaption, params);
        return;
    }
    // A loan now in status 5 cannot be viewed, whatever status the grid row shows.
    if (iStatus == 5) {
        dlg.info(iKind == 1 ? QStringLiteral("This Loan is \"Deleted\", cant view it")
                            : QStringLiteral("This Deposit is \"Deleted\", cant view it"));
        return;
    }
    // A different status only triggers a warning; the view still opens.
    if (iStatus != iRowStatus)
        dlg.info(iKind == 1 ? QStringLiteral("Please note the loan status have changed, please reload the grid")
                            : QStringLiteral("Please note the deposit status have changed, please reload the grid"));
    const int params = ws->fncCreateParamList();
    ws->fncCreateParameter(params, QStringLiteral("idLoan_Load_Param"), kParamLargeInt, idLoan);
    ws->fncCreateForm_(QStringLiteral("TfrmLoanView"), false, cLoanNumber, params);
}

// ---------------------------------------------------------------- look

void TfrmLoanDeposits::prcColorRow(const Row &row, CellColors &colors, bool withMaturity) const
{
    // The first matching test sets the colour: status 5 gives gray, 1 green, 3 or 4 purple, then a
    // due maturity gives red. For example, a status-2 loan that matured yesterday is red in an
    // account grid but plain in the collateral grid, where withMaturity is false.
    colors.background = namedColor(clWindow);
    const int iStatus = row.asInt(u"iStatus");
    if (iStatus == 5) {
        colors.font = namedColor(clGrayText);
    } else if (iStatus == 1) {
        colors.font = namedColor(clGreen);
    } else if (iStatus == 3 || iStatus == 4) {
        colors.font = namedColor(clPurple);
    } else if (withMaturity && !row.isNull(u"dMaturityDate") && row.asDate(u"dMaturityDate") <= dTodaysDate) {
        colors.font = namedColor(clRed);
    } else {
        colors.font = namedColor(clWindowText);
    }
}

void TfrmLoanDeposits::FormResize()
{
    const int commands = pnlCommands->sizeHint().height();
    // For example, a height of 600 with a 40-pixel filter band and a 30-pixel command bar gives
    // 176 pixels each to the loan and deposit panels; the stretching collateral panel takes the
    // rest.
    const int h = (height() - pnlFilters->sizeHint().height() - commands) / 3;
    // A window too small for a positive height leaves the panel heights as they were.
    if (h <= 0)
        return;
    pnlLoanAccounts->setFixedHeight(h);
    pnlDepositAccounts->setFixedHeight(h);
}

void TfrmLoanDeposits::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TfrmLoanDeposits::closeEvent(QCloseEvent *event)
{
    // Every query, including the status query, is closed before the close is accepted; deletion
    // then follows from WA_DeleteOnClose.
    for (Query *q : {qryLupBorrower, qryLupLender, qryLupParticipants, qryLoanAccounts, qryDepositAccounts,
                     qryGetLoanStatus, qryCollateralAccounts})
        q->close();
    event->accept();
}

}  // namespace qv
