/*
 * Shows one loan or deposit account: its parties, its details, its contact data and its
 * transactions, together with the current balance and the commands on the account. The constructor
 * only makes the queries; FormShow opens the transaction read first and builds the widgets and
 * reads the account while that read runs. prcLoadTransactions is the central reload: it records
 * the server's day, opens the transactions up to the chosen date, takes the balance from the
 * unfiltered rows, applies the status filter and returns to the row that was current. The
 * related-loan labels open another instance of this screen through the workspace, and the loan
 * selector switches this screen to another loan of the same parties.
 */
#include "loanview/TfrmLoanView.h"

#include "common/DateFormat.h"
#include "common/DisplayFormat.h"
#include "common/LoginGlobals.h"
#include "data/DataRoutines.h"
#include "data/FilterExpression.h"
#include "data/TdmConnect.h"
#include "loanview/LoanViewCommon.h"
#include "statements/TfrmLoanStatementGenerate.h"
#include "widgets/CaptionPanel.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/ExcelExport.h"
#include "widgets/FieldEditors.h"
#include "widgets/Lookup.h"
#include "widgets/NamedColors.h"
#include "widgets/ReadOnlyLook.h"
#include "widgets/Workspace.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qv {

using namespace loanview;

namespace {

// The inner joins drop the account if its status, currency, product or rate-method row is missing.
// The three left joins give an empty loan number when no related account exists, which
// prcSetLinkLabel then shows as "n/a".
const QString kLoanSql = QStringLiteral(
    "select l.*,\n"
    "ls.cDesc as cStatus,\n"
    "c.cCurrCode,\n"
    "p.cProductCode,\n"
    "rbm.cDesc as cRateBase_Method,\n"
    "lCon.cLoanNumber as cLoanNum_ConsolTo,\n"
    "lRefF.cLoanNumber as cLoanNum_RefinFrom,\n"
    "lRefT.cLoanNumber as cLoanNum_RefinTo\n"
    "From tblLoans l\n"
    "inner join tblLoan_LupStatus ls on ls.iStatus = l.iStatus\n"
    "inner join tblSysCurrency c on c.idCurrency = l.idCurrency\n"
    "inner join mtblProduct p on p.idProduct = l.idProduct\n"
    "inner join tblLoan_LupBaseRateMethod rbm on rbm.iRateBase_Method = l.iRateBase_Method\n"
    "left join tblLoans lCon on lCon.idLoan = l.idLoan_ConsolidateTo\n"
    "left join tblLoans lRefF on lRefF.idLoan = l.idLoan_RefinancedFrom\n"
    "left join tblLoans lRefT on lRefT.idLoan = l.idLoan_RefinancedTo\n"
    "where l.idLoan = :idLoan");

const QString kAddressSql = QStringLiteral(
    "select *\n"
    "from tblLoansAddress la\n"
    "where la.idLoan = :idLoan");

// The inner joins on borrower, lender and participant yield no row if any one of them is missing.
// In that case prcLoadLoanParties keeps the ids and labels it had before.
const QString kLoanInfoSql = QStringLiteral(
    "--Get details of loan (Borrower, Lender, Participant)\n"
    "select l.idLoan, l.idBorrower, l.idLender, l.idParticipant,\n"
    "b.cBorrowerCode, b.cBorrowerName,\n"
    "ld.cLenderCode, ld.cLenderName,\n"
    "p.cLenderCode as cPartCode, p.cLenderName as cPartName\n"
    "from tblLoans l\n"
    "inner join mtblBorrower b on b.idBorrower = l.idBorrower\n"
    "inner join mtblLender ld on ld.idLender = l.idLender\n"
    "inner join mtblLender p on p.idLender = l.idParticipant\n"
    "where l.idLoan = :idLoan");

// A null or zero lender or participant matches any value, so for example an idLender of 0 lists
// the borrower's accounts with every lender. Statuses 1 and 5 are left out, so the loaded account
// can be missing from this list; prcShowLoanDetails covers that case.
const QString kLupLoansSql = QStringLiteral(
    "select l.idLoan,\n"
    "l.LoanDeposit,\n"
    "l.cLoanNumber,\n"
    "l.cAccountNumber,\n"
    "l.iStatus,\n"
    "ls.cDesc as cStatus,\n"
    "c.cCurrCode,\n"
    "p.cProductCode\n"
    "From tblLoans l\n"
    "inner join tblLoan_LupStatus ls on ls.iStatus = l.iStatus\n"
    "inner join tblSysCurrency c on c.idCurrency = l.idCurrency\n"
    "inner join mtblProduct p on p.idProduct = l.idProduct\n"
    "where idBorrower = :idBorrower\n"
    "and idLender = (case when coalesce(:idLender, 0) = 0 then idLender else :idLender end)\n"
    "and idParticipant = (case when coalesce(:idParticipant, 0) = 0 then idParticipant else :idParticipant end)\n"
    "and l.iStatus not in (1,5) --not (New, Deleted)\n"
    "order by l.cLoanNumber");

// The server function returns one row per transaction up to :dDateTo. Its field names are the ones
// defined in buildQueries.
const QString kTransactionsSql = QStringLiteral("select * from fnViewLoan_Transactions(:idLoan, :dDateTo)");

// Money formats have two decimals and rate or interest formats four. Within each pair the two
// differ only in their trailing sections, and buildQueries chooses one per field.
const QString kMoneyBlankZero = QStringLiteral(",0.00;;#");
const QString kMoney = QStringLiteral(",0.00");
const QString kRateBlankZero = QStringLiteral(",0.0000;;#");
const QString kInterest = QStringLiteral(",0.0000");

// A figure of the account. Its text is copied from its own menu: a label
// whose text the mouse can select keeps a text document behind it, which
// made laying out and painting the screen's thirty figures a fifth of its
// first paint.
class ValueLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Copy is disabled on an empty label. exec returns null when the menu is dismissed, so only an
    // actual choice of Copy writes the clipboard.
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu menu(this);
        QAction *copy = menu.addAction(QStringLiteral("Copy"));
        copy->setEnabled(!text().isEmpty());
        if (menu.exec(event->globalPos()) == copy)
            QGuiApplication::clipboard()->setText(text());
    }
};

// Every figure on the screen is made here, so all of them get the copy menu and plain-text
// display.
QLabel *valueLabel(QWidget *parent, const char *name)
{
    auto *l = new ValueLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);  // a name that reads like markup shows as typed
    return l;
}

// Each button is added to the bar as it is made, so the left-to-right order of the bar follows the
// order of calls in buildTransactionTab.
QPushButton *commandButton(QWidget *parent, QHBoxLayout *bar, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    bar->addWidget(b);
    return b;
}

// "st", "nd", "rd" or "th" after a day of the month.
QString ordinalSuffix(int day)
{
    // Only 1, 21 and 31, 2 and 22, and 3 and 23 are listed, so 11, 12 and 13 get "th", and so does
    // 0 when no day is set.
    switch (day) {
    case 1:
    case 21:
    case 31:
        return QStringLiteral("st");
    case 2:
    case 22:
        return QStringLiteral("nd");
    case 3:
    case 23:
        return QStringLiteral("rd");
    default:
        return QStringLiteral("th");
    }
}

QString dateText(const Value &v)
{
    // A null date gives empty text instead of converting a null value.
    return v.isNull() ? QString() : dateToText(v.toDateTime().date());
}

}  // namespace

// ---------------------------------------------------------------- building

TfrmLoanView::TfrmLoanView(QWidget *owner) : QWidget(owner)
{
    // Only the queries are made here, so FormShow can open them at once. With WA_DeleteOnClose the
    // screen, together with the queries and procedures it owns, is destroyed when it closes.
    setObjectName(QStringLiteral("frmLoanView"));
    setWindowTitle(QStringLiteral("Loan/Deposit View"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);  // opaque: nothing under it is painted first
    buildQueries();
    // the widgets are made when the screen is first shown, while the server
    // reads its transactions (FormShow)
}

// Called once, through prcSetupScreen. It builds, top to bottom: the party band, the account tabs,
// the caption panel, and the transaction tabs, which get stretch 1 so the grid takes any extra
// height.
void TfrmLoanView::buildScreen()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    buildPartyBand(layout);

    pgcLoanInfo = new QTabWidget(this);
    pgcLoanInfo->setObjectName(QStringLiteral("pgcLoanInfo"));
    // the first page of each set is filled after it is added: a page added
    // first is shown at once, which lays it out, empty as yet (its layout is
    // worked out once, while the first read runs)
    QWidget *accountPage = newPage("tsAccountInfo");
    pgcLoanInfo->addTab(accountPage, QStringLiteral("Account Information"));
    buildAccountTab(accountPage);
    pgcLoanInfo->addTab(buildContactTab(), QStringLiteral("Contact && Address Details"));
    tsCommands = buildCommandsTab();
    pgcLoanInfo->addTab(tsCommands, QStringLiteral("Commands"));
    layout->addWidget(pgcLoanInfo);

    pnlCaption = new CaptionPanel(this);
    pnlCaption->setObjectName(QStringLiteral("pnlCaption"));
    pnlCaption->setCaptionTextColor(Qt::white);
    layout->addWidget(pnlCaption);

    pgcTransactions = new QTabWidget(this);
    pgcTransactions->setObjectName(QStringLiteral("pgcTransactions"));
    tsTransactionView = newPage("tsTransactionView");
    // the capture and trace pages are filled in when the screen is first
    // shown, while its transactions are read (prcBuildHiddenPages)
    tsNewEditTransaction = newPage("tsNewEditTransaction");
    tsViewTrace = newPage("tsViewTrace");
    pgcTransactions->addTab(tsTransactionView, QStringLiteral("Transaction View"));
    pgcTransactions->addTab(tsNewEditTransaction, QStringLiteral("New/Edit Transaction"));
    pgcTransactions->addTab(tsViewTrace, QStringLiteral("View Trace"));
    buildTransactionTab(tsTransactionView);
    layout->addWidget(pgcTransactions, 1);
}

// Every query and procedure uses the system connection and is owned by the screen. Parameter types
// are declared before any open. Queries that only display data are read-only, the four small
// lookups keep their plans, and the write-back queries for single transactions and traces are set
// to batch mode.
void TfrmLoanView::buildQueries()
{
    Connection *con = TdmConnect::instance().conSystem();
    const auto query = [this, con](const char *name, const QString &sql) {
        auto *q = new Query(con, sql, this);
        q->setObjectName(QString::fromLatin1(name));
        return q;
    };
    qryLoan = query("qryLoan", kLoanSql);
    qryLoan->param(u"idLoan").setDeclaredType(DataType::Int64);
    qryAddress = query("qryAddress", kAddressSql);
    qryAddress->param(u"idLoan").setDeclaredType(DataType::Int64);
    qryGetLoanInfo = query("qryGetLoanInfo", kLoanInfoSql);
    qryGetLoanInfo->param(u"idLoan").setDeclaredType(DataType::Int64);
    qryLupLoans = query("qryLupLoans", kLupLoansSql);
    // These three are declared as Int, matching the int members idBorrower, idLender and
    // idParticipant that prcLoadLoanParties passes in.
    for (const char *p : {"idBorrower", "idLender", "idParticipant"})
        qryLupLoans->param(QString::fromLatin1(p)).setDeclaredType(DataType::Int);
    qryLoanTransactions = query("qryLoanTransactions", kTransactionsSql);
    // the fields spelled as the program names them (the export's titles)
    for (const char *field :
         {"cTrnType", "cTrnStatus", "dDate", "cOurReference", "cYourReference", "cDescription", "fDebit", "fCredit",
          "fValue", "fRunningBalance", "iInterestDays", "fRateTotal", "fInterest_onTRN", "fAccumulated_Interest",
          "fInclPending_Value", "fInclPending_Balance", "fInclPending_Interest", "fInclPending_AccInterest", "idLoanTrn",
          "idLoan", "iTrnStatus", "iTrnType", "fRateBase", "fRateMargin", "fRatePenalty", "fRateCOF", "fBrokeragePerc",
          "fCommPerc", "iInclPending_Days", "iRowNum", "idLast_SysTrace", "bMustRecalc", "dInterest_DateUpTo",
          "dInclPending_Interest_DateUpTo", "cSystemTraceNumber"})
        qryLoanTransactions->defineField(QString::fromLatin1(field));
    // the formats the grid's columns and the rate inspector show the figures in
    const std::pair<const char *, const QString &> formats[] = {
        {"fDebit", kMoneyBlankZero},          {"fCredit", kMoneyBlankZero},
        {"fValue", kMoneyBlankZero},          {"fInclPending_Value", kMoneyBlankZero},
        {"fRunningBalance", kMoney},          {"fInclPending_Balance", kMoney},
        {"fInterest_onTRN", kRateBlankZero},  {"fInclPending_Interest", kRateBlankZero},
        {"fAccumulated_Interest", kInterest}, {"fInclPending_AccInterest", kInterest},
        {"fRateBase", kRateBlankZero},        {"fRateMargin", kRateBlankZero},
        {"fRatePenalty", kRateBlankZero},     {"fRateTotal", kRateBlankZero},
        {"fRateCOF", kRateBlankZero},         {"fBrokeragePerc", kRateBlankZero},
        {"fCommPerc", fmt::kPercentBlankZero}};
    // The formats are set on the query's fields because the grid columns in buildTransactionTab
    // set no format of their own. The grid and the rate inspector therefore show these formats.
    for (const auto &[field, format] : formats)
        qryLoanTransactions->defineField(QString::fromLatin1(field)).setDisplayFormat(format);
    qryLoanTransactions->param(u"idLoan").setDeclaredType(DataType::Int64);
    qryLoanTransactions->param(u"dDateTo").setDeclaredType(DataType::DateTime);
    for (Query *q : {qryLoan, qryAddress, qryGetLoanInfo, qryLupLoans, qryLoanTransactions})
        q->setReadOnly(true);
    // read on every open, and planned at greater cost than they take to run
    // (a lookup of one account through its code tables): the session keeps
    // their plans
    for (Query *q : {qryLoan, qryAddress, qryGetLoanInfo, qryLupLoans})
        q->setKeepPlan(true);

    qryLoansTrn_New = query("qryLoansTrn_New", QStringLiteral("select *\nfrom tblLoansTransactions\n"
                                                              "where idLoanTrn = :idLoanTrn"));
    qryLoansTrn_New->param(u"idLoanTrn").setDeclaredType(DataType::Int64);
    qryLoansTrn_New->setBatchMode(true);
    qryLupTrnType = query("qryLupTrnType", QStringLiteral("select *\nfrom tblLoan_LupTrnType"));
    qryLupTrnType->setReadOnly(true);
    qrySystemTrace = query("qrySystemTrace", QStringLiteral("select *\nfrom tblLoanSystemTrace\n"
                                                            "where idSystemTrace = :idSystemTrace"));
    qrySystemTrace->param(u"idSystemTrace").setDeclaredType(DataType::Int64);
    qrySystemTrace->setBatchMode(true);
    qryLoanTrace_Trn = query("qryLoanTrace_Trn", QStringLiteral("select *\nfrom tblLoan_Trace_Trn\n"
                                                                "where idSystemTrace = :idSystemTrace"));
    qryLoanTrace_Trn->param(u"idSystemTrace").setDeclaredType(DataType::Int64);
    qryLoanTrace_Trn->setReadOnly(true);
    qryGetCurrentRates = query("qryGetCurrentRates",
                               QStringLiteral("select * from fnViewLoan_GetRatesOnDay(:idLoan, :dDateTo)"));
    qryGetBalanceOnDay = query("qryGetBalanceOnDay",
                               QStringLiteral("select * from fnViewLoan_GetBalanceOnDay(:idLoan, :dDateTo)"));
    for (Query *q : {qryGetCurrentRates, qryGetBalanceOnDay}) {
        q->param(u"idLoan").setDeclaredType(DataType::Int64);
        q->param(u"dDateTo").setDeclaredType(DataType::DateTime);
        q->setReadOnly(true);
    }

    // Selects the one transaction with the text of its status and type. The left join on the trace
    // still lists a transaction without a trace, with an empty trace number.
    qryViewTrace_Info = query("qryViewTrace_Info", QStringLiteral(
                                                       "select\n"
                                                       "lt.*,\n"
                                                       "ts.cDesc as cTrnStatus,\n"
                                                       "tt.cDesc as cTrnType,\n"
                                                       "tr.cSystemTraceNumber\n"
                                                       "From tblLoansTransactions lt\n"
                                                       "inner join tblLoan_LupTrnStatus ts on ts.iTrnStatus = lt.iTrnStatus\n"
                                                       "inner join tblLoan_LupTrnType tt on tt.iTrnType = lt.iTrnType\n"
                                                       "left join tblLoanSystemTrace tr on tr.idSystemTrace = lt.idLast_SysTrace\n"
                                                       "where lt.idLoanTrn = :idLoanTrn"));
    // the trace's own columns first, then the values of that trace, with
    // the shared names a second time as ..._1, as the history shows them
    qryViewTrace_History = query(
        "qryViewTrace_History",
        QStringLiteral("select tr.*, ltt.idLoan_Trace_Trn, ltt.idSystemTrace as idSystemTrace_1,\n"
                       "ltt.idLoan as idLoan_1, ltt.dDate, ltt.cOurReference, ltt.cYourReference, ltt.cDescription,\n"
                       "ltt.fDebit, ltt.fCredit, ltt.fRateBase, ltt.fRateMargin, ltt.fRatePenalty, ltt.fRateTotal,\n"
                       "ltt.fRateCOF, ltt.fBrokeragePerc, ltt.fCommPerc,\n"
                       "ta.cDesc as cTraceAction,\n"
                       "uS.cUserLoginName as cUserSubmitted,\n"
                       "uA.cUserLoginName as cUserActioned\n"
                       "From tblLoanSystemTrace tr\n"
                       "left join tblLoan_Trace_Trn ltt on tr.idSystemTrace = ltt.idSystemTrace\n"
                       "inner join tblLoan_LupTraceAction ta on ta.iTraceAction = coalesce(tr.iTraceAction,1) "
                       "--because 1 is Issued (Still pending)\n"
                       "inner join tblSysUsers uS on uS.idUser = tr.idUserSubmitted\n"
                       "left join tblSysUsers uA on uA.idUser = tr.idUserActioned\n"
                       "where tr.idLoanTrn = :idLoanTrn\n"
                       "order by tr.idSystemTrace"));
    // Both trace queries take the same transaction id, which prcViewTrace and btnRefreshTraceClick
    // set together.
    for (Query *q : {qryViewTrace_Info, qryViewTrace_History}) {
        q->param(u"idLoanTrn").setDeclaredType(DataType::Int64);
        q->setReadOnly(true);
    }

    // The two procedures are named as they are called on the server. spLoanTransaction_Action
    // serves prcActionTransaction.
    spLoanTransaction_Issue = new StoredProc(con, QStringLiteral("spLoanTransaction_Issue"), this);
    spLoanTransaction_Issue->setObjectName(QStringLiteral("spLoanTransaction_Issue"));
    spLoanTransaction_Action = new StoredProc(con, QStringLiteral("spLoanTransaction_Action"), this);
    spLoanTransaction_Action->setObjectName(QStringLiteral("spLoanTransaction_Action"));
}

QWidget *TfrmLoanView::newPage(const char *name)
{
    auto *page = new QWidget(this);
    page->setObjectName(QString::fromLatin1(name));
    return page;
}

// Puts each party in one row: a bold caption followed by a value label that takes the spare width.
// The value labels are filled by prcLoadLoanParties.
void TfrmLoanView::buildPartyBand(QVBoxLayout *layout)
{
    auto *band = new QFrame(this);
    band->setObjectName(QStringLiteral("pnlParties"));
    band->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(band);
    const auto party = [&](const char *caption, const char *name) {
        auto *title = new QLabel(QString::fromLatin1(caption), band);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        row->addWidget(title);
        QLabel *value = valueLabel(band, name);
        row->addWidget(value, 1);
        return value;
    };
    lblBorrower = party("Borrower", "lblBorrower");
    lblLender = party("Lender", "lblLender");
    lblParticipant = party("Participant", "lblParticipant");
    layout->addWidget(band);
}

// Lays the page out as three equal columns. The three related-loan labels lose text interaction
// and get the screen as their event filter, so a left click reaches lblLinks_Click through
// eventFilter.
void TfrmLoanView::buildAccountTab(QWidget *page)
{
    auto *columns = new QHBoxLayout(page);
    auto *left = new QFormLayout;
    auto *middle = new QFormLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(middle, 1);
    columns->addLayout(right, 1);

    lblAccountNumber = valueLabel(page, "lblAccountNumber");
    lblCurrency = valueLabel(page, "lblCurrency");
    lblLoanType = valueLabel(page, "lblLoanType");
    lblStatus = valueLabel(page, "lblStatus");
    lblStartDate = valueLabel(page, "lblStartDate");
    lblMaturityDate = valueLabel(page, "lblMaturityDate");
    lblClosedDate = valueLabel(page, "lblClosedDate");
    left->addRow(QStringLiteral("Account #"), lblAccountNumber);
    left->addRow(QStringLiteral("Currency"), lblCurrency);
    left->addRow(QStringLiteral("Loan Type"), lblLoanType);
    left->addRow(QStringLiteral("Status"), lblStatus);
    left->addRow(QStringLiteral("Start Date"), lblStartDate);
    left->addRow(QStringLiteral("Maturity Date"), lblMaturityDate);
    left->addRow(QStringLiteral("Closed Date"), lblClosedDate);

    lblRateBaseMethod = valueLabel(page, "lblRateBaseMethod");
    lblInterestSetting = valueLabel(page, "lblInterestSetting");
    lblConsolidatesTo = valueLabel(page, "lblConsolidatesTo");
    lblRefinancedFrom = valueLabel(page, "lblRefinancedFrom");
    lblRefinancedTo = valueLabel(page, "lblRefinancedTo");
    middle->addRow(QStringLiteral("Rate Base Method"), lblRateBaseMethod);
    middle->addRow(QStringLiteral("Interest Setting"), lblInterestSetting);
    middle->addRow(QStringLiteral("Consolidates To"), lblConsolidatesTo);
    middle->addRow(QStringLiteral("Refinanced From"), lblRefinancedFrom);
    middle->addRow(QStringLiteral("Refinanced To"), lblRefinancedTo);
    for (QLabel *link : {lblConsolidatesTo, lblRefinancedFrom, lblRefinancedTo}) {
        link->setTextInteractionFlags(Qt::NoTextInteraction);
        link->installEventFilter(this);
    }

    auto *balanceRow = new QFormLayout;
    lblBalance = valueLabel(page, "lblBalance");
    QFont big = lblBalance->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    lblBalance->setFont(big);
    balanceRow->addRow(QStringLiteral("Balance"), lblBalance);
    dtpReflectedAsAt = new DateEdit(false, page);
    dtpReflectedAsAt->setObjectName(QStringLiteral("dtpReflectedAsAt"));
    // The date cannot be empty, because prcLoadTransactions and prcShowBalance both read it as a
    // real day.
    dtpReflectedAsAt->setEmptyAllowed(false);
    balanceRow->addRow(QStringLiteral("Reflected as at:"), dtpReflectedAsAt);
    lupLoanNumber = new LookupCombo(page);
    lupLoanNumber->setObjectName(QStringLiteral("lupLoanNumber"));
    // The selector lists qryLupLoans, shows cLoanNumber and keys on idLoan. prcLoadLoanParties
    // opens that list and sets the key shown.
    lupLoanNumber->setList(qryLupLoans, QStringLiteral("cLoanNumber"), QStringLiteral("idLoan"));
    lupLoanNumber->setListColumns({{QStringLiteral("cLoanNumber"), QStringLiteral("Loan #"), 12},
                                   {QStringLiteral("cAccountNumber"), QStringLiteral("Account #"), 16},
                                   {QStringLiteral("cCurrCode"), QStringLiteral("Currency"), 8},
                                   {QStringLiteral("cProductCode"), QStringLiteral("Loan Type"), 12},
                                   {QStringLiteral("cStatus"), QStringLiteral("Status"), 12}});
    balanceRow->addRow(QStringLiteral("Loan/Deposit #"), lupLoanNumber);
    right->addLayout(balanceRow);

    auto *filter = new QGroupBox(QStringLiteral("Filter Transactions"), page);
    filter->setObjectName(QStringLiteral("grpFilterTransactions"));
    auto *boxes = new QHBoxLayout(filter);
    // All three boxes share one handler, which rebuilds the whole filter from the state of all
    // three.
    const auto box = [&](const char *name, const char *caption, bool ticked) {
        auto *b = new QCheckBox(QString::fromLatin1(caption), filter);
        b->setObjectName(QString::fromLatin1(name));
        b->setChecked(ticked);
        boxes->addWidget(b);
        connect(b, &QCheckBox::clicked, this, &TfrmLoanView::cbxFilterApprovedClick);
        return b;
    };
    cbxFilterApproved = box("cbxFilterApproved", "Approved", true);
    cbxFilterPending = box("cbxFilterPending", "Pending", true);
    cbxFilterDeleted = box("cbxFilterDeleted", "Deleted", false);
    right->addWidget(filter);
    right->addStretch(1);

    // the calendar's choice reloads at once; a date typed waits for the next reload
    connect(dtpReflectedAsAt, &DateEdit::calendarClicked, this,
            [this] { QMetaObject::invokeMethod(this, &TfrmLoanView::dtpReflectedAsAtCloseUp, Qt::QueuedConnection); });
    // closeUp reports whether the choice changed; lupLoanNumberCloseUp ignores a close without a
    // change.
    connect(lupLoanNumber, &LookupControl::closeUp, this, &TfrmLoanView::lupLoanNumberCloseUp);
}

// The labels go into contactLabels in the same order as the field list in prcShowLoanDetails,
// which pairs label i with field i. The two lists must stay in step.
QWidget *TfrmLoanView::buildContactTab()
{
    QWidget *page = newPage("tsContact");
    auto *form = new QFormLayout(page);
    const struct {
        const char *name, *caption;
    } rows[] = {
        {"lblContactPerson", "Contact Person"}, {"lblContactNumber", "Contact Number"},
        {"lblFaxNumber", "Fax Number"},         {"lblEmail", "Email"},
        {"lblAddress1", "Address 1"},           {"lblAddress2", "Address 2"},
        {"lblAddress3", "Address 3"},           {"lblAddress4", "Address 4"},
    };
    for (const auto &r : rows) {
        QLabel *l = valueLabel(page, r.name);
        form->addRow(QString::fromLatin1(r.caption), l);
        contactLabels << l;
    }
    return page;
}

// This tab is shown only to users with b_TrnManageAccounts, as set by prcSetupScreen.
QWidget *TfrmLoanView::buildCommandsTab()
{
    QWidget *page = newPage("tsCommands");
    auto *row = new QHBoxLayout(page);
    row->addWidget(new QLabel(QStringLiteral("FORCE: Recalculate All Interest Lines, From the Beginning to Today"), page));
    btnRecalcFromStart = new QPushButton(QStringLiteral("Recalc From Start"), page);
    btnRecalcFromStart->setObjectName(QStringLiteral("btnRecalcFromStart"));
    row->addWidget(btnRecalcFromStart);
    row->addStretch(1);
    connect(btnRecalcFromStart, &QPushButton::clicked, this, &TfrmLoanView::btnRecalcFromStartClick);
    return page;
}

// Builds the transaction grid over qryLoanTransactions, with a "Pending Inclusive" header group,
// and the command bar below it. Every button is connected to its handler here.
void TfrmLoanView::buildTransactionTab(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    grdLoanTransactions = new DataGrid(page);
    grdLoanTransactions->setObjectName(QStringLiteral("grdLoanTransactions"));
    grdLoanTransactions->setDataset(qryLoanTransactions);
    grdLoanTransactions->setReadOnly(true);
    const QString pending = QStringLiteral("Pending Inclusive");
    grdLoanTransactions->addColumn(QStringLiteral("cSystemTraceNumber"), QStringLiteral("System Trace #"), 14).setLink();
    grdLoanTransactions->addColumn(QStringLiteral("cTrnType"), QStringLiteral("Trn Type"), 16);
    grdLoanTransactions->addColumn(QStringLiteral("cTrnStatus"), QStringLiteral("Status"), 12);
    grdLoanTransactions->addColumn(QStringLiteral("dDate"), QStringLiteral("Date"), 10);
    grdLoanTransactions->addColumn(QStringLiteral("cOurReference"), QStringLiteral("Our Reference"), 14);
    grdLoanTransactions->addColumn(QStringLiteral("cYourReference"), QStringLiteral("Your Reference"), 14);
    grdLoanTransactions->addColumn(QStringLiteral("cDescription"), QStringLiteral("Description"), 22);
    grdLoanTransactions->addColumn(QStringLiteral("fDebit"), QStringLiteral("Debit"), 14);
    grdLoanTransactions->addColumn(QStringLiteral("fCredit"), QStringLiteral("Credit"), 14);
    grdLoanTransactions->addColumn(QStringLiteral("fValue"), QStringLiteral("Value"), 14);
    grdLoanTransactions->addColumn(QStringLiteral("fRunningBalance"), QStringLiteral("Running Balance"), 15);
    grdLoanTransactions->addColumn(QStringLiteral("iInterestDays"), QStringLiteral("Days"), 5);
    grdLoanTransactions->addColumn(QStringLiteral("dInterest_DateUpTo"), QStringLiteral("Date Up To"), 10);
    // The inspector on the rate column lists all seven rates from kRateFields. The entry at
    // kRateTotalIndex (3, fRateTotal) is renamed "*Rate (All In)".
    QList<GridColumn::InspectorItem> rates;
    for (const RateField &r : kRateFields)
        rates.append({QString::fromLatin1(r.caption), QString::fromLatin1(r.field)});
    rates[kRateTotalIndex].caption = QStringLiteral("*Rate (All In)");
    grdLoanTransactions->addColumn(QStringLiteral("fRateTotal"), QStringLiteral("Rate"), 9).setInspector(rates);
    grdLoanTransactions->addColumn(QStringLiteral("fInterest_onTRN"), QStringLiteral("Interest on Balance"), 13);
    grdLoanTransactions->addColumn(QStringLiteral("fAccumulated_Interest"), QStringLiteral("Accumulated Interest"),
                                   13);
    grdLoanTransactions->addColumn(QStringLiteral("fInclPending_Value"), QStringLiteral("Value"), 14)
        .setGroup(pending);
    grdLoanTransactions->addColumn(QStringLiteral("fInclPending_Balance"), QStringLiteral("Balance"), 15)
        .setGroup(pending);
    grdLoanTransactions->addColumn(QStringLiteral("iInclPending_Days"), QStringLiteral("Days"), 5).setGroup(pending);
    grdLoanTransactions->addColumn(QStringLiteral("dInclPending_Interest_DateUpTo"), QStringLiteral("Date Up To"), 10)
        .setGroup(pending);
    grdLoanTransactions->addColumn(QStringLiteral("fInclPending_Interest"), QStringLiteral("Interest on Balance"), 13)
        .setGroup(pending);
    grdLoanTransactions->addColumn(QStringLiteral("fInclPending_AccInterest"), QStringLiteral("Accumulated Interest"), 13)
        .setGroup(pending);
    // The order of the tests decides the colour. Status comes first (pending or pending-changed
    // red, deleted grey), then a date after the server's day (blue), then the type, and last
    // approved rows in plain text. For example, a pending row dated tomorrow is red, not blue, and
    // an approved type-6 row dated today is teal.
    grdLoanTransactions->setCellColorHandler([this](const Row &row, const QString &, CellColors &colors) {
        if (!qryLoanTransactions->isOpen() || qryLoanTransactions->isEmpty())
            return;
        colors.background = namedColor(clWindow);
        // the columns the colours read, found once for all the cells
        if (colTrnStatus_ < 0) {
            colTrnType_ = qryLoanTransactions->requireField(u"iTrnType");
            colDate_ = qryLoanTransactions->requireField(u"dDate");
            colTrnStatus_ = qryLoanTransactions->requireField(u"iTrnStatus");
        }
        // A null status or type reads as 0, which matches none of the status or type branches.
        const int status = row.isNull(colTrnStatus_) ? 0 : row.asInt(colTrnStatus_);
        const int type = row.isNull(colTrnType_) ? 0 : row.asInt(colTrnType_);
        const QDate date = row.isNull(colDate_) ? QDate() : row.value(colDate_).toDateTime().date();
        if (status == Pending || status == PendingChanged)
            colors.font = namedColor(clRed);
        else if (status == Deleted)
            colors.font = namedColor(clGrayText);
        else if (date.isValid() && dTodaysDate.isValid() && date > dTodaysDate)
            colors.font = namedColor(clBlue);
        else if (type == 101 || type == 102 || type == 103)
            colors.font = namedColor(clGreen);
        else if (type == 6)
            colors.font = namedColor(clTeal);
        else if (type == 5 || type == 104)
            colors.font = namedColor(clMaroon);
        else if (type == 3 || type == 4)
            colors.font = namedColor(clPurple);
        else if (status == Approved)
            colors.font = namedColor(clWindowText);
    });
    connect(grdLoanTransactions, &DataGrid::linkClicked, this, &TfrmLoanView::grdLoanTransactionsURLOpen);
    layout->addWidget(grdLoanTransactions, 1);

    // prcSetupScreen hides this bar for users without account-management rights.
    pnlCommands = new QWidget(page);
    pnlCommands->setObjectName(QStringLiteral("pnlCommands"));
    auto *bar = new QHBoxLayout(pnlCommands);
    bar->setContentsMargins(0, 2, 0, 2);
    btnEdit = commandButton(pnlCommands, bar, "btnEdit", QStringLiteral("Edit"));
    btnDelete = commandButton(pnlCommands, bar, "btnDelete", QStringLiteral("Delete"));
    btnApprove = commandButton(pnlCommands, bar, "btnApprove", QStringLiteral("Approve"));
    btnDecline = commandButton(pnlCommands, bar, "btnDecline", QStringLiteral("Decline"));
    btnDebit = commandButton(pnlCommands, bar, "btnDebit", QStringLiteral("Debit"));
    btnCredit = commandButton(pnlCommands, bar, "btnCredit", QStringLiteral("Credit"));
    btnCloseAcc = commandButton(pnlCommands, bar, "btnCloseAcc", QStringLiteral("Close Acc"));
    btnRefinanceAcc = commandButton(pnlCommands, bar, "btnRefinanceAcc", QStringLiteral("Refinance Acc"));
    btnCapInterest = commandButton(pnlCommands, bar, "btnCapInterest", QStringLiteral("Capitalise Interest"));
    btnChangeRates = commandButton(pnlCommands, bar, "btnChangeRates", QStringLiteral("Change Rates"));
    btnStatement = commandButton(pnlCommands, bar, "btnStatement", QStringLiteral("Statement"));
    btnExportToExcel = commandButton(pnlCommands, bar, "btnExportToExcel", QStringLiteral("Excel"));
    bar->addStretch(1);
    // Placed after the stretch, so Refresh sits at the right edge, apart from the account
    // commands.
    btnRefresh = commandButton(pnlCommands, bar, "btnRefresh", QStringLiteral("Refresh"));
    layout->addWidget(pnlCommands);

    connect(btnEdit, &QPushButton::clicked, this, &TfrmLoanView::btnEditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmLoanView::btnDeleteClick);
    connect(btnApprove, &QPushButton::clicked, this, &TfrmLoanView::btnApproveClick);
    connect(btnDecline, &QPushButton::clicked, this, &TfrmLoanView::btnDeclineClick);
    connect(btnDebit, &QPushButton::clicked, this, &TfrmLoanView::btnDebitClick);
    connect(btnCredit, &QPushButton::clicked, this, &TfrmLoanView::btnCreditClick);
    connect(btnCloseAcc, &QPushButton::clicked, this, &TfrmLoanView::btnCloseAccClick);
    connect(btnRefinanceAcc, &QPushButton::clicked, this, &TfrmLoanView::btnRefinanceAccClick);
    connect(btnCapInterest, &QPushButton::clicked, this, &TfrmLoanView::btnCapInterestClick);
    connect(btnChangeRates, &QPushButton::clicked, this, &TfrmLoanView::btnChangeRatesClick);
    connect(btnStatement, &QPushButton::clicked, this, &TfrmLoanView::btnStatementClick);
    connect(btnExportToExcel, &QPushButton::clicked, this, &TfrmLoanView::btnExportToExcelClick);
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmLoanView::btnRefreshClick);
}

// ---------------------------------------------------------------- the account view

void TfrmLoanView::FormShow()
{
    // The short date format is set before any date is shown or parsed. prcShowBalance writes dates
    // into its filter text in this format.
    setShortDateFormat(QStringLiteral("yyyy-mm-dd"), u'-');
    prcGetScreenParams();
    try {
        // the transactions are read as at the server's day, the picker's
        // first date
        const QDate today = fncServerDate();
        // the transactions, by far the longest read, are read beside the
        // making of the screen, the account's own details and the laying out
        // (the server's day just read is theirs too: no second round trip)
        prcLoadTransactions(
            true, today,
            [this, today] {
                // Runs during the transaction read. It builds the screen with the picker on the
                // server's day, fills the parties and details, then polishes and lays out the
                // screen before its first paint. The read is also passed the day directly as asAt,
                // because the picker does not exist until this runs.
                prcSetupScreen(today);
                prcLoadLoanParties();
                prcShowLoanDetails();
                ensurePolished();
                if (layout())
                    layout()->activate();
            },
            today);
    } catch (const std::exception &e) {
        prcShowError(e);
    }
    // An invalid date leaves the picker at its own default. After a successful read this call
    // returns at once.
    prcSetupScreen({});  // made already, unless the read failed before it
}

// Makes the screen, once: its widgets, the rights' commands, the first pages,
// the picker on the day given (if any), and the capture and trace pages.
void TfrmLoanView::prcSetupScreen(const QDate &asAt)
{
    // The flag makes the call from the end of FormShow a no-op once the screen has been built
    // inside the read.
    if (screenBuilt_)
        return;
    screenBuilt_ = true;
    buildScreen();
    // Without account-management rights, both the command bar and the Commands tab stay hidden.
    const bool manage = b_TrnManageAccounts;
    pnlCommands->setVisible(manage);
    pgcLoanInfo->setTabVisible(pgcLoanInfo->indexOf(tsCommands), manage);
    prcInitPages();
    if (asAt.isValid())
        dtpReflectedAsAt->setDateValue(asAt);
    // The parts are shown explicitly only when the screen is already visible. A hidden screen
    // shows them itself when it is shown.
    prcBuildHiddenPages();
    // on a screen already shown, its parts show now, not when the event loop
    // next runs
    if (isVisible())
        for (QWidget *part : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!part->isWindow() && !part->testAttribute(Qt::WA_WState_ExplicitShowHide))
                part->show();
}

// Copies idLoan_Load_Param from this form's workspace parameter list, which prcOpenLoanView fills
// for a screen it opens. Without a workspace, or with list -1, the value is left unchanged.
void TfrmLoanView::prcGetScreenParams()
{
    TWorkspace *ws = TWorkspace::instance();
    if (!ws)
        return;
    const int list = ws->fncFormParamList(fncFormTag(this));
    if (list == -1)
        return;
    prcReadParameter(*ws, list, QStringLiteral("idLoan_Load_Param"), idLoan_Load_Param);
}

void TfrmLoanView::prcInitPages()
{
    // Opens on the first page of each tab set, with the capture and trace tabs hidden until an
    // edit or a trace opens them.
    pgcLoanInfo->setCurrentIndex(0);
    pgcTransactions->setCurrentIndex(0);
    pgcTransactions->setTabVisible(pgcTransactions->indexOf(tsNewEditTransaction), false);
    pgcTransactions->setTabVisible(pgcTransactions->indexOf(tsViewTrace), false);
}

// The capture and trace pages start hidden; they are made once, in the
// time the first read of the transactions leaves free.
void TfrmLoanView::prcBuildHiddenPages()
{
    if (hiddenPagesBuilt_)
        return;
    hiddenPagesBuilt_ = true;
    buildCaptureTab(tsNewEditTransaction);
    buildTraceTab(tsViewTrace);
}

QDate TfrmLoanView::fncServerDate() const
{
    // Only the date part of the server's date-time is used, so the day follows the server, not
    // this machine.
    return fncGetServerDate(*TdmConnect::instance().conSystem(), true).date();
}

// The picker has been set to the server's day already (FormShow).
void TfrmLoanView::prcLoadLoanParties()
{
    // With no loan id nothing is read, and the party labels and the selector stay as they are.
    if (idLoan_Load_Param == 0)
        return;
    qryGetLoanInfo->close();
    qryGetLoanInfo->param(u"idLoan").setInt64(idLoan_Load_Param);
    qryGetLoanInfo->open();
    if (!qryGetLoanInfo->isEmpty()) {
        const Row r = qryGetLoanInfo->currentRow();
        // These ids feed the selector's query below. If the info row is missing they keep their
        // earlier values.
        idBorrower = r.asInt(u"idBorrower");
        idLender = r.asInt(u"idLender");
        idParticipant = r.asInt(u"idParticipant");
        const auto party = [&r](const char16_t *code, const char16_t *name) {
            // For example, code "ABC" and name "North Branch" give "(ABC) - North Branch".
            return QStringLiteral("(") + r.asString(code) + QStringLiteral(") - ") + r.asString(name);
        };
        lblBorrower->setText(party(u"cBorrowerCode", u"cBorrowerName"));
        lblLender->setText(party(u"cLenderCode", u"cLenderName"));
        lblParticipant->setText(party(u"cPartCode", u"cPartName"));
    }
    qryGetLoanInfo->close();

    qryLupLoans->close();
    qryLupLoans->param(u"idBorrower").setInt(idBorrower);
    qryLupLoans->param(u"idLender").setInt(idLender);
    qryLupLoans->param(u"idParticipant").setInt(idParticipant);
    qryLupLoans->open();
    // Locating moves the selector's list to the loaded loan. If the loan is not found, for example
    // because its status is New, the selector is cleared and prcShowLoanDetails takes the number
    // and caption from qryLoan instead.
    if (qryLupLoans->locate(u"idLoan", Value(idLoan_Load_Param))) {
        cLoanNumber = qryLupLoans->field(u"cLoanNumber").asString();
        lupLoanNumber->showKey(Value(idLoan_Load_Param));
        prcSetCaption(qryLupLoans->field(u"LoanDeposit").asInt());
    } else {
        lupLoanNumber->clear();
    }
}

// LoanDeposit 1 gives a maroon loan caption and 2 a deposit caption in the highlight colour. Any
// other value leaves the caption as it was.
void TfrmLoanView::prcSetCaption(int loanDeposit)
{
    const QString quoted = QLatin1Char('"') + cLoanNumber + QLatin1Char('"');
    if (loanDeposit == 1) {
        pnlCaption->setCaption(QStringLiteral("Loan Account ") + quoted + QStringLiteral(" Transactions"));
        pnlCaption->setCaptionColor(namedColor(clMaroon));
    } else if (loanDeposit == 2) {
        pnlCaption->setCaption(QStringLiteral("Deposit Account ") + quoted + QStringLiteral(" Transactions"));
        pnlCaption->setCaptionColor(namedColor(clHighlight));
    }
}

// An empty number shows "n/a" in plain text with the arrow cursor. lblLinks_Click ignores a label
// reading "n/a", so the two must use the same text.
void TfrmLoanView::prcSetLinkLabel(QLabel *label, const QString &loanNumber)
{
    const bool link = !loanNumber.isEmpty();
    label->setText(link ? loanNumber : QStringLiteral("n/a"));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, namedColor(link ? clBlue : clWindowText));
    label->setPalette(p);
    QFont f = label->font();
    f.setUnderline(link);
    label->setFont(f);
    label->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TfrmLoanView::prcShowLoanDetails()
{
    // qryLoan stays open after this because prcRefreshLoanStatus requeries it and
    // prcSetButtons_ByStatus and lblLinks_Click read it. An empty result leaves the detail labels
    // as they were.
    qryLoan->close();
    qryLoan->param(u"idLoan").setInt64(idLoan_Load_Param);
    qryLoan->open();
    qryAddress->close();
    qryAddress->param(u"idLoan").setInt64(idLoan_Load_Param);
    qryAddress->open();
    if (!qryLoan->isEmpty()) {
        const Row r = qryLoan->currentRow();
        lblAccountNumber->setText(r.asString(u"cAccountNumber"));
        lblCurrency->setText(r.asString(u"cCurrCode"));
        lblLoanType->setText(r.asString(u"cProductCode"));
        lblStatus->setText(r.asString(u"cStatus"));
        lblStartDate->setText(dateText(r.value(u"dStartDate")));
        lblMaturityDate->setText(dateText(r.value(u"dMaturityDate")));
        lblClosedDate->setText(dateText(r.value(u"dClosedDate")));
        lblRateBaseMethod->setText(r.asString(u"cRateBase_Method"));
        if (!r.isNull(u"bCapitaliseAuto") && r.asBool(u"bCapitaliseAuto")) {
            // For example, an iCapitaliseOnDay of 21 gives "Capitalise Monthly 21st". A null day
            // gives "0th".
            const int day = r.isNull(u"iCapitaliseOnDay") ? 0 : r.asInt(u"iCapitaliseOnDay");
            lblInterestSetting->setText(QStringLiteral("Capitalise Monthly ") + QString::number(day) + ordinalSuffix(day));
        } else {
            lblInterestSetting->setText(QStringLiteral("Accrue"));
        }
        prcSetLinkLabel(lblConsolidatesTo, r.asString(u"cLoanNum_ConsolTo"));
        prcSetLinkLabel(lblRefinancedFrom, r.asString(u"cLoanNum_RefinFrom"));
        prcSetLinkLabel(lblRefinancedTo, r.asString(u"cLoanNum_RefinTo"));
        // Null dates are kept as invalid QDates and a null method as 0.
        dStartDate_ = r.isNull(u"dStartDate") ? QDate() : r.value(u"dStartDate").toDateTime().date();
        dMaturityDate_ = r.isNull(u"dMaturityDate") ? QDate() : r.value(u"dMaturityDate").toDateTime().date();
        iRateBase_Method_ = r.isNull(u"iRateBase_Method") ? 0 : r.asInt(u"iRateBase_Method");
        // an account the selector leaves out (a new one) still names itself
        if (cLoanNumber.isEmpty()) {
            cLoanNumber = r.asString(u"cLoanNumber");
            prcSetCaption(r.asInt(u"LoanDeposit"));
        }
    }
    const QStringList fields{QStringLiteral("cContactPerson"), QStringLiteral("cContactNumber"),
                             QStringLiteral("cFaxNumber"),     QStringLiteral("cEmail"),
                             QStringLiteral("cAddress1"),      QStringLiteral("cAddress2"),
                             QStringLiteral("cAddress3"),      QStringLiteral("cAddress4")};
    // An empty address result blanks all eight labels.
    for (int i = 0; i < contactLabels.size(); ++i)
        contactLabels[i]->setText(qryAddress->isEmpty() ? QString() : qryAddress->field(fields[i]).asString());
}

// Only the status, the refinanced-to link and the closed date are refreshed; the other labels keep
// what prcShowLoanDetails set.
void TfrmLoanView::prcRefreshLoanStatus()
{
    qryLoan->requery();
    if (!qryLoan->isEmpty()) {
        const Row r = qryLoan->currentRow();
        lblStatus->setText(r.asString(u"cStatus"));
        prcSetLinkLabel(lblRefinancedTo, r.asString(u"cLoanNum_RefinTo"));
        lblClosedDate->setText(dateText(r.value(u"dClosedDate")));
    }
    prcSetButtons_ByStatus();
}

void TfrmLoanView::prcSetButtons_ByStatus()
{
    // The check needs exactly one open loan row; otherwise the buttons keep whatever state they
    // had.
    if (!qryLoan->isOpen() || qryLoan->recordCount() != 1)
        return;
    // Status 2 enables all ten account commands and any other status disables them. Statement,
    // Excel and Refresh are not in this list and stay usable.
    const bool open = qryLoan->field(u"iStatus").asInt() == 2;
    for (QPushButton *b : {btnEdit, btnDelete, btnApprove, btnDecline, btnDebit, btnCredit, btnCloseAcc,
                           btnRefinanceAcc, btnCapInterest, btnChangeRates})
        b->setEnabled(open);
}

bool TfrmLoanView::transactionsHaveRows() const
{
    // A recNo of 0 or more means the query has a current row.
    return qryLoanTransactions->isOpen() && !qryLoanTransactions->isEmpty() && qryLoanTransactions->recNo() >= 0;
}

void TfrmLoanView::prcLoadTransactions(bool loanJustRead, const std::function<void()> &meanwhile)
{
    // Asks the server for its date on every call and passes no asAt, so the day read is taken from
    // the picker.
    prcLoadTransactions(loanJustRead, fncServerDate(), meanwhile);
}

void TfrmLoanView::prcLoadTransactions(bool loanJustRead, const QDate &serverToday,
                                       const std::function<void()> &meanwhile, const QDate &asAt)
{
    // The current row is taken before the close, which loses the cursor.
    Value remembered;
    if (transactionsHaveRows())
        remembered = qryLoanTransactions->field(u"idLoanTrn").value();
    // This is the server day the colour handler compares rows against and that the statement
    // command passes on.
    dTodaysDate = serverToday;
    qryLoanTransactions->close();
    // all rows are read unfiltered: the balance looks at every one of them
    qryLoanTransactions->setFiltered(false);
    qryLoanTransactions->param(u"idLoan").setInt64(idLoan_Load_Param);
    // An explicit asAt is used when the picker does not exist yet, which is the case in FormShow.
    // The day is sent as midnight UTC.
    const QDate day = asAt.isValid() ? asAt : dtpReflectedAsAt->value().date();
    qryLoanTransactions->param(u"dDateTo").setDateTime(QDateTime(day, QTime(0, 0), Qt::UTC));
    // Resetting this makes the colour handler look the columns up again in the rows read now.
    colTrnStatus_ = -1;  // found again in the rows read now
    if (meanwhile)
        qryLoanTransactions->openBeside(meanwhile);
    else
        qryLoanTransactions->open();
    // prcShowBalance switches filtering off itself, so the status filter can only be applied after
    // it.
    prcShowBalance();
    prcFilterTransactions();
    if (!remembered.isNull())
        qryLoanTransactions->locate(u"idLoanTrn", remembered);
    // Callers that read qryLoan with this reload (FormShow and the selector) only need the buttons
    // set. Any other reload requeries the loan status first.
    if (loanJustRead)
        prcSetButtons_ByStatus();
    else
        prcRefreshLoanStatus();
}

// Walks back from the last row in the query's order to the first row that matches the counted
// expression, and shows that row's running balance. If no row matches, the balance is 0. For
// example, with an approved row on the 1st (100), an approved row on the 5th (150) and a pending
// row on the 6th, an as-at date of the 10th shows 150. The date is compared as text in the
// yyyy-mm-dd format set in FormShow.
void TfrmLoanView::prcShowBalance()
{
    lblBalance->clear();
    if (!qryLoanTransactions->isOpen())
        return;
    Query &q = *qryLoanTransactions;
    if (q.filtered())
        q.setFiltered(false);
    // the running balance of the last row up to the day that counts among the
    // approved figures: an approved row, or one whose change waits for a
    // decision (it counts its approved values until then)
    const QString asAt = dateToText(dtpReflectedAsAt->value().date());
    const FilterExpression counted = FilterExpression::parse(
        QStringLiteral("(iTrnStatus = 2 or iTrnStatus = 3) and (dDate <= '") + asAt + QStringLiteral("')"),
        [&q](QStringView name) { return q.fieldIndex(name); }, [&q](int c) { return q.fieldDef(c).type; });
    // An empty query starts the walk at -1, so the loop never runs and the balance is 0.
    int pos = q.recordCount() - 1;
    const FilterExpression::Reader read = [&q, &pos](int c) { return q.value(pos, c); };
    while (pos >= 0 && !counted.matches(read))
        --pos;
    const Decimal balance = pos < 0 ? Decimal(0) : q.row(pos).asDecimal(u"fRunningBalance");
    lblBalance->setText(formatNumber(balance, kMoney));
}

// Rebuilds the filter from the three boxes. With all three ticked, or none, the expression is
// empty and every row is shown. For example, Approved and Pending ticked give "(iTrnStatus = 2) or
// (iTrnStatus = 1 or iTrnStatus = 3)".
void TfrmLoanView::prcFilterTransactions()
{
    if (!qryLoanTransactions->isOpen())
        return;
    const bool approved = cbxFilterApproved->isChecked();
    const bool pending = cbxFilterPending->isChecked();
    const bool deleted = cbxFilterDeleted->isChecked();
    QStringList parts;
    if (!(approved && pending && deleted)) {
        if (approved)
            parts << QStringLiteral("(iTrnStatus = 2)");
        if (pending)
            parts << QStringLiteral("(iTrnStatus = 1 or iTrnStatus = 3)");
        if (deleted)
            parts << QStringLiteral("(iTrnStatus = 4)");
    }
    const QString expression = parts.join(QStringLiteral(" or "));
    if (expression.isEmpty()) {
        qryLoanTransactions->setFiltered(false);
        qryLoanTransactions->setFilter(QString());
        return;
    }
    // a filter already on takes the new expression in one pass over the rows
    qryLoanTransactions->setFilter(expression);
    qryLoanTransactions->setFiltered(true);
}

void TfrmLoanView::dtpReflectedAsAtCloseUp()
{
    try {
        // Reloads for the date now in the picker.
        prcLoadTransactions();
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

// When the choice has changed, switches the screen to the chosen loan: id, number and caption
// first, then the transactions with the details read beside them. The parties are not read again,
// because the list only holds loans of the same parties. An open capture or trace page belonged to
// the previous loan and is closed.
void TfrmLoanView::lupLoanNumberCloseUp(bool modified)
{
    if (!modified || !qryLupLoans->isOpen() || qryLupLoans->isEmpty())
        return;
    try {
        idLoan_Load_Param = qryLupLoans->field(u"idLoan").asInt64();
        cLoanNumber = qryLupLoans->field(u"cLoanNumber").asString();
        prcSetCaption(qryLupLoans->field(u"LoanDeposit").asInt());
        prcLoadTransactions(true, [this] { prcShowLoanDetails(); });
        if (pgcTransactions->isTabVisible(pgcTransactions->indexOf(tsNewEditTransaction)))
            btnDrCrCancelClick();
        if (pgcTransactions->isTabVisible(pgcTransactions->indexOf(tsViewTrace)))
            btnTraceCloseClick();
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

void TfrmLoanView::cbxFilterApprovedClick()
{
    try {
        // Shared by all three filter boxes. It only refilters the rows already read, without
        // reading them again.
        prcFilterTransactions();
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

bool TfrmLoanView::eventFilter(QObject *watched, QEvent *event)
{
    // A left-button release on one of the three link labels is consumed; every other event goes on
    // to the default handling.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (auto *label = qobject_cast<QLabel *>(watched);
            label && (label == lblConsolidatesTo || label == lblRefinancedFrom || label == lblRefinancedTo)) {
            lblLinks_Click(label);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The label's text must still equal the loan row's related number and the related id must be
// non-null; otherwise the key stays 0 and nothing opens.
void TfrmLoanView::lblLinks_Click(QLabel *link)
{
    if (!qryLoan->isOpen() || qryLoan->recordCount() != 1 || link->text() == QLatin1String("n/a"))
        return;
    const Row r = qryLoan->currentRow();
    qint64 key = 0;
    const auto take = [&](const char16_t *number, const char16_t *id) {
        if (link->text() == r.asString(number) && !r.isNull(id))
            key = r.asInt64(id);
    };
    if (link == lblConsolidatesTo)
        take(u"cLoanNum_ConsolTo", u"idLoan_ConsolidateTo");
    else if (link == lblRefinancedFrom)
        take(u"cLoanNum_RefinFrom", u"idLoan_RefinancedFrom");
    else if (link == lblRefinancedTo)
        take(u"cLoanNum_RefinTo", u"idLoan_RefinancedTo");
    if (key != 0)
        prcOpenLoanView(key, link->text());
}

// Opens another instance of this screen with idLoan_Load_Param in its parameter list, which that
// instance reads in prcGetScreenParams.
void TfrmLoanView::prcOpenLoanView(qint64 idLoan, const QString &caption)
{
    TWorkspace *ws = TWorkspace::instance();
    if (!ws)
        return;
    try {
        const int list = ws->fncCreateParamList();
        ws->fncCreateParameter(list, QStringLiteral("idLoan_Load_Param"), kParamLargeInt, idLoan);
        ws->fncCreateForm_(QStringLiteral("TfrmLoanView"), false, caption, list);
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

void TfrmLoanView::grdLoanTransactionsURLOpen(const QString &text, const QString &field)
{
    // Proceeds only for the trace-number column, and only when the clicked text equals the current
    // row's trace number.
    if (!transactionsHaveRows() || field.compare(QLatin1String("cSystemTraceNumber"), Qt::CaseInsensitive) != 0 ||
        text != qryLoanTransactions->field(u"cSystemTraceNumber").asString())
        return;
    try {
        prcViewTrace(qryLoanTransactions->field(u"idLoanTrn").asInt64());
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

void TfrmLoanView::btnRefreshClick()
{
    try {
        prcLoadTransactions();
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

void TfrmLoanView::btnStatementClick()
{
    try {
        // The statement is given the server day from the last reload, not the picker's date.
        prcShowLoanStatementGenerate(window(), idLoan_Load_Param, dTodaysDate);
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

void TfrmLoanView::btnExportToExcelClick()
{
    try {
        // The export is named with the loaded loan's number.
        prcExportToExcel(*qryLoanTransactions, cLoanNumber);
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

// Every handler reports through this method, which prefers the message of the program's Error type
// over what().
void TfrmLoanView::prcShowError(const std::exception &e)
{
    Dialogs::instance().error(errorText(e));
}

void TfrmLoanView::closeEvent(QCloseEvent *event)
{
    // Every query the screen made is closed before the close is accepted, after which
    // WA_DeleteOnClose destroys the screen.
    for (Query *q : {qryLoan, qryAddress, qryGetLoanInfo, qryLupLoans, qryLoanTransactions, qryLoansTrn_New,
                     qryLupTrnType, qrySystemTrace, qryLoanTrace_Trn, qryGetCurrentRates, qryGetBalanceOnDay,
                     qryViewTrace_Info, qryViewTrace_History})
        q->close();
    event->accept();
}

}  // namespace qv
