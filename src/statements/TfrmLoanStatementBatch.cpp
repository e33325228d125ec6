/*
 * A form for choosing a borrower, and optionally a lender and a participant, that lists their loan
 * accounts under a status filter, lets rows be ticked, and writes one PDF statement per ticked row
 * into a folder. The lookup lists open when the form is shown. The account list is loaded when a
 * borrower is chosen or by View All, and the status filter is applied to the open dataset.
 * prcRunBatch feeds ticked rows to TStatementPipeline, using the row position as the tag, and
 * writes each result into cGenerateStatus. bQuiet_ silences the text-change handlers during
 * programmatic clears, and bGenerating_ and bCancelRequested_ coordinate a run with Cancel and
 * closing, through processEvents.
 */
#include "statements/TfrmLoanStatementBatch.h"

#include "common/DateFormat.h"
#include "data/DataErrors.h"
#include "data/DataRoutines.h"
#include "data/Query.h"
#include "data/TdmConnect.h"
#include "statements/StatementPipeline.h"
#include "statements/TdmPrint.h"
#include "widgets/CaptionPanel.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/FieldEditors.h"
#include "widgets/Lookup.h"
#include "widgets/Workspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qv {

namespace {

const QString kQryLupBorrower = QStringLiteral(
    "select idBorrower, cBorrowerCode, cBorrowerName, cAccountNumber, bOnHold\n"
    "From mtblBorrower\n"
    "order by cBorrowerCode");
const QString kQryLupLender = QStringLiteral(
    "select idLender, cLenderCode, cLenderName, cAccountNumber, bOnHold\n"
    "From mtblLender\n"
    "order by cLenderCode");
// Reads the same table as the lender list, plus cLenderType for the participant lookup's extra
// column.
const QString kQryLupParticipants = QStringLiteral(
    "select idLender,\n"
    "cLenderCode,\n"
    "cLenderName,\n"
    "cAccountNumber,\n"
    "bOnHold,\n"
    "cLenderType\n"
    "From mtblLender\n"
    "order by cLenderCode");

const QString kNoFolder = QStringLiteral("The Directory you specified, does not exists. Cannot Export Statements");
const QString kNoneTicked = QStringLiteral("No Accounts selected to Generate Statements");
const QString kDone = QStringLiteral("Done");
const QString kCancelled = QStringLiteral("Cancelled");

// Sets the object name and returns the same pointer, so creation and naming fit in one expression.
template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Shared by the lender and participant lookups; the participant copy gets a Type column appended.
QList<ListColumn> lenderColumns()
{
    return {{QStringLiteral("cLenderCode"), QStringLiteral("Lender Code"), 15},
            {QStringLiteral("cLenderName"), QStringLiteral("Lender Name"), 40},
            {QStringLiteral("cAccountNumber"), QStringLiteral("Account Number"), 16},
            {QStringLiteral("bOnHold"), QStringLiteral("On Hold"), 8}};
}

}  // namespace

TfrmLoanStatementBatch::TfrmLoanStatementBatch(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmLoanStatementBatch"));
    setWindowTitle(QStringLiteral("Statement Batch"));
    setAttribute(Qt::WA_DeleteOnClose);

    // Every query of the form runs on the system connection.
    Connection *con = TdmConnect::instance().conSystem();
    const auto readOnly = [this, con](const QString &sql, const char *name) {
        auto *q = named(new Query(con, sql, this), name);
        q->setReadOnly(true);
        return q;
    };
    qryLupBorrower = readOnly(kQryLupBorrower, "qryLupBorrower");
    qryLupLender = readOnly(kQryLupLender, "qryLupLender");
    qryLupParticipants = readOnly(kQryLupParticipants, "qryLupParticipants");
    // Its idBorrower, idLender and idParticipant parameters are bound in prcOpenAccounts.
    qryLoanAccounts = fncNewLoanAccountsQuery(con, this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(
        new CaptionPanel(QStringLiteral("Generate Loan/Deposit Account Statement"), namedColor(clHighlight), this));
    buildTopPanel(layout);
    buildGeneratePanel(layout);
    buildGrid(layout);
}

void TfrmLoanStatementBatch::buildTopPanel(QVBoxLayout *layout)
{
    pnlTop = named(new QWidget(this), "pnlTop");
    auto *top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);

    auto *selectors = new QGridLayout;
    // Each call adds a caption in column 0 and the lookup in column 1 of the given grid row.
    const auto selector = [&](const char *name, const QString &caption, Query *list, const QString &code,
                              const QString &key, const QList<ListColumn> &cols, int row) {
        auto *box = named(new LookupCombo(pnlTop), name);
        box->setList(list, code, key);
        box->setListColumns(cols);
        selectors->addWidget(new QLabel(caption, pnlTop), row, 0);
        selectors->addWidget(box, row, 1);
        return box;
    };
    lupBorrower = selector("lupBorrower", QStringLiteral("Borrower"), qryLupBorrower, QStringLiteral("cBorrowerCode"),
                           QStringLiteral("idBorrower"),
                           {{QStringLiteral("cBorrowerCode"), QStringLiteral("Borrower Code"), 15},
                            {QStringLiteral("cBorrowerName"), QStringLiteral("Borrower Name"), 40},
                            {QStringLiteral("cAccountNumber"), QStringLiteral("Account Number"), 16},
                            {QStringLiteral("bOnHold"), QStringLiteral("On Hold"), 8}},
                           0);
    lupLender = selector("lupLender", QStringLiteral("Lender"), qryLupLender, QStringLiteral("cLenderCode"),
                         QStringLiteral("idLender"), lenderColumns(), 1);
    QList<ListColumn> partColumns = lenderColumns();
    partColumns.append({QStringLiteral("cLenderType"), QStringLiteral("Type"), 12});
    lupParticipants = selector("lupParticipants", QStringLiteral("Participant"), qryLupParticipants,
                               QStringLiteral("cLenderCode"), QStringLiteral("idLender"), partColumns, 2);
    // The lender and participant lookups stay disabled until prcApplyBorrowerChoice sees a
    // borrower chosen.
    lupLender->setEnabled(false);
    lupParticipants->setEnabled(false);
    top->addLayout(selectors);

    auto *filters = named(new QGroupBox(QStringLiteral("Filters"), pnlTop), "grpFilters");
    auto *fl = new QVBoxLayout(filters);
    rbtnOpenAccounts = named(new QRadioButton(QStringLiteral("Open Accounts"), filters), "rbtnOpenAccounts");
    rbtnClosedAccounts = named(new QRadioButton(QStringLiteral("Closed Accounts"), filters), "rbtnClosedAccounts");
    rbtnAllAccounts = named(new QRadioButton(QStringLiteral("All Accounts"), filters), "rbtnAllAccounts");
    rbtnOverdueAccounts = named(new QRadioButton(QStringLiteral("Overdue Accounts"), filters), "rbtnOverdueAccounts");
    rbtnOpenAccounts->setChecked(true);
    for (QRadioButton *b : {rbtnOpenAccounts, rbtnClosedAccounts, rbtnAllAccounts, rbtnOverdueAccounts}) {
        fl->addWidget(b);
        // All four buttons share one handler, which re-reads whichever button is checked.
        connect(b, &QRadioButton::clicked, this, &TfrmLoanStatementBatch::rbtnAllAccountsClick);
    }
    top->addWidget(filters);

    auto *buttons = new QVBoxLayout;
    btnRefresh = named(new QPushButton(QStringLiteral("Refresh"), pnlTop), "btnRefresh");
    btnViewAll = named(new QPushButton(QStringLiteral("View All"), pnlTop), "btnViewAll");
    buttons->addWidget(btnRefresh);
    buttons->addWidget(btnViewAll);
    buttons->addStretch(1);
    top->addLayout(buttons);
    top->addStretch(1);
    layout->addWidget(pnlTop);

    // closeUp passes whether the choice changed; the textChanged handlers below act only when a
    // box is emptied.
    connect(lupBorrower, &LookupControl::closeUp, this, &TfrmLoanStatementBatch::lupBorrowerCloseUp);
    connect(lupLender, &LookupControl::closeUp, this, &TfrmLoanStatementBatch::lupLenderCloseUp);
    connect(lupParticipants, &LookupControl::closeUp, this, &TfrmLoanStatementBatch::lupParticipantsCloseUp);
    connect(lupBorrower, &QLineEdit::textChanged, this, &TfrmLoanStatementBatch::lupBorrowerChange);
    connect(lupLender, &QLineEdit::textChanged, this, &TfrmLoanStatementBatch::lupLenderChange);
    connect(lupParticipants, &QLineEdit::textChanged, this, &TfrmLoanStatementBatch::lupParticipantsChange);
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmLoanStatementBatch::btnRefreshClick);
    connect(btnViewAll, &QPushButton::clicked, this, &TfrmLoanStatementBatch::btnViewAllClick);
}

void TfrmLoanStatementBatch::buildGeneratePanel(QVBoxLayout *layout)
{
    pnlGenerate = named(new QWidget(this), "pnlGenerate");
    auto *grid = new QGridLayout(pnlGenerate);
    grid->setContentsMargins(0, 0, 0, 0);

    dtpStartDate = named(new DateEdit(false, pnlGenerate), "dtpStartDate");
    dtpStartDate->setEmptyAllowed(false);
    // Disabled because From Opening Date starts ticked; the end date starts enabled because To
    // Closing Date starts unticked.
    dtpStartDate->setEnabled(false);
    cbxFromOpeningDate = named(new QCheckBox(QStringLiteral("From Opening Date"), pnlGenerate), "cbxFromOpeningDate");
    cbxFromOpeningDate->setChecked(true);
    dtpEndDate = named(new DateEdit(false, pnlGenerate), "dtpEndDate");
    dtpEndDate->setEmptyAllowed(false);
    cbxToClosingDate = named(new QCheckBox(QStringLiteral("To Closing Date"), pnlGenerate), "cbxToClosingDate");
    edtPath = named(new QLineEdit(pnlGenerate), "edtPath");
    // Wide enough for about 40 characters.
    edtPath->setMinimumWidth(charactersToPixels(edtPath, 40));
    btnSelectFolder = named(new QPushButton(QStringLiteral("..."), pnlGenerate), "btnSelectFolder");
    btnSelectFolder->setToolTip(QStringLiteral("Choose the folder"));

    grid->addWidget(new QLabel(QStringLiteral("Statement Start Date"), pnlGenerate), 0, 0);
    grid->addWidget(dtpStartDate, 0, 1);
    grid->addWidget(cbxFromOpeningDate, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Statement End Date"), pnlGenerate), 1, 0);
    grid->addWidget(dtpEndDate, 1, 1);
    grid->addWidget(cbxToClosingDate, 1, 2);
    auto *path = new QHBoxLayout;
    path->addWidget(edtPath, 1);
    path->addWidget(btnSelectFolder);
    grid->addWidget(new QLabel(QStringLiteral("Path to Generate PDF's"), pnlGenerate), 2, 0);
    grid->addLayout(path, 2, 1, 1, 2);

    auto *commands = named(new QGroupBox(QStringLiteral("Grid Commands"), pnlGenerate), "grpGridCommands");
    auto *cl = new QHBoxLayout(commands);
    btnSelectAll = named(new QPushButton(QStringLiteral("Select All"), commands), "btnSelectAll");
    btnSelectNone = named(new QPushButton(QStringLiteral("Select None"), commands), "btnSelectNone");
    btnSelectInvert = named(new QPushButton(QStringLiteral("Invert Selection"), commands), "btnSelectInvert");
    cl->addWidget(btnSelectAll);
    cl->addWidget(btnSelectNone);
    cl->addWidget(btnSelectInvert);
    grid->addWidget(commands, 0, 3, 2, 1);

    btnGenerateStatement = named(new QPushButton(QStringLiteral("Generate"), pnlGenerate), "btnGenerateStatement");
    btnCancelGenerate = named(new QPushButton(QStringLiteral("Cancel"), pnlGenerate), "btnCancelGenerate");
    btnCancelGenerate->setEnabled(false);
    auto *run = new QHBoxLayout;
    run->addWidget(btnGenerateStatement);
    run->addWidget(btnCancelGenerate);
    run->addStretch(1);
    grid->addLayout(run, 2, 3);
    // the progress keeps its place while hidden, so nothing moves when it shows
    lblProgress = named(new QLabel(pnlGenerate), "lblProgress");
    pbProgress = named(new QProgressBar(pnlGenerate), "pbProgress");
    for (QWidget *w : std::initializer_list<QWidget *>{lblProgress, pbProgress}) {
        QSizePolicy keep = w->sizePolicy();
        // With this set, the hidden label and bar still reserve their layout space.
        keep.setRetainSizeWhenHidden(true);
        w->setSizePolicy(keep);
        w->setMinimumWidth(charactersToPixels(w, 28));
        w->hide();
    }
    grid->addWidget(lblProgress, 0, 4);
    grid->addWidget(pbProgress, 1, 4);
    // The empty column 5 takes any extra width, so the panel's columns keep their sizes.
    grid->setColumnStretch(5, 1);
    layout->addWidget(pnlGenerate);

    connect(cbxFromOpeningDate, &QCheckBox::clicked, this, &TfrmLoanStatementBatch::cbxFromOpeningDateClick);
    connect(cbxToClosingDate, &QCheckBox::clicked, this, &TfrmLoanStatementBatch::cbxToClosingDateClick);
    connect(btnSelectFolder, &QPushButton::clicked, this, &TfrmLoanStatementBatch::btnSelectFolderClick);
    connect(btnSelectAll, &QPushButton::clicked, this, &TfrmLoanStatementBatch::btnSelectAllClick);
    connect(btnSelectNone, &QPushButton::clicked, this, &TfrmLoanStatementBatch::btnSelectNoneClick);
    connect(btnSelectInvert, &QPushButton::clicked, this, &TfrmLoanStatementBatch::btnSelectInvertClick);
    connect(btnGenerateStatement, &QPushButton::clicked, this, &TfrmLoanStatementBatch::btnGenerateStatementClick);
    connect(btnCancelGenerate, &QPushButton::clicked, this, &TfrmLoanStatementBatch::btnCancelGenerateClick);
}

void TfrmLoanStatementBatch::buildGrid(QVBoxLayout *layout)
{
    grdLoanAccounts = named(new DataGrid(this), "grdLoanAccounts");
    grdLoanAccounts->setDataset(qryLoanAccounts);
    DataGrid *g = grdLoanAccounts;
    const QString amount = QStringLiteral(",0.00;;#");
    // Column 0, the tick, is the only column the user may edit; the loop below starts at 1 for
    // that reason.
    g->addColumn(QStringLiteral("bMustGenerate"), QStringLiteral("Generate"), 8).setCheckBox().setToggleOnClick();
    // Filled by prcSetRowStatus with Done, Cancelled or the pipeline's error text.
    g->addColumn(QStringLiteral("cGenerateStatus"), QStringLiteral("Status"), 30).setReadOnly();
    g->addColumn(QStringLiteral("cProductCode"), QStringLiteral("Loan Type"), 10);
    g->addColumn(QStringLiteral("cStatus"), QStringLiteral("Status"), 10);
    g->addColumn(QStringLiteral("cLoanNumber"), QStringLiteral("Loan #"), 12).setLink();
    g->addColumn(QStringLiteral("cAccountNumber"), QStringLiteral("Account #"), 12);
    g->addColumn(QStringLiteral("dStartDate"), QStringLiteral("Start Date"), 10);
    g->addColumn(QStringLiteral("dMaturityDate"), QStringLiteral("Maturity Date"), 10);
    g->addColumn(QStringLiteral("dClosedDate"), QStringLiteral("Closed Date"), 10);
    g->addColumn(QStringLiteral("cCurrCode"), QStringLiteral("CCY"), 5);
    g->addColumn(QStringLiteral("fCurrentBalance"), QStringLiteral("Balance"), 14).setDisplayFormat(amount);
    const QString pending = QStringLiteral("Pending");
    g->addColumn(QStringLiteral("iPendingTrns"), QStringLiteral("count"), 6).setGroup(pending);
    g->addColumn(QStringLiteral("fPendingDebits"), QStringLiteral("Debits"), 14)
        .setDisplayFormat(amount)
        .setGroup(pending);
    g->addColumn(QStringLiteral("fPendingCredits"), QStringLiteral("Credits"), 14)
        .setDisplayFormat(amount)
        .setGroup(pending);
    g->addColumn(QStringLiteral("fBalance_InclPending"), QStringLiteral("Incl Pending Balance"), 14)
        .setDisplayFormat(amount)
        .setGroup(pending);
    g->addColumn(QStringLiteral("cLoanNum_ConsolTo"), QStringLiteral("Consolidates"), 12).setLink();
    g->addColumn(QStringLiteral("cLoanNum_RefinFrom"), QStringLiteral("Refinanced Fr"), 12).setLink();
    g->addColumn(QStringLiteral("cLoanNum_RefinTo"), QStringLiteral("Refinanced To"), 12).setLink();
    g->addColumn(QStringLiteral("cBorrowerCode"), QStringLiteral("Borrower"), 12);
    g->addColumn(QStringLiteral("cLenderCode"), QStringLiteral("Lender"), 12);
    g->addColumn(QStringLiteral("cPartCode"), QStringLiteral("Participant"), 12);
    for (int i = 1; i < g->columnCount(); ++i)
        g->columnAt(i).setReadOnly();
    // The grid itself is editable so the tick column works, but rows can be neither inserted nor
    // deleted.
    g->setReadOnly(false);
    g->setAllowInsert(false);
    g->setAllowDelete(false);
    g->setCellColorHandler([this](const Row &row, const QString &, CellColors &colors) {
        // No colouring is done while the list is closed or empty.
        if (!fncListHasRows())
            return;
        colors.background = namedColor(clWindow);
        // The iStatus cases are tested first, so a row with status 1 whose maturity date has
        // passed is green, not red. Red applies only to other statuses whose maturity date is on
        // or before the server's date in dTodaysDate.
        const int status = row.asInt(u"iStatus");
        if (status == 5)
            colors.font = namedColor(clGrayText);
        else if (status == 1)
            colors.font = namedColor(clGreen);
        else if (status == 3 || status == 4)
            colors.font = namedColor(clPurple);
        else if (!row.isNull(u"dMaturityDate") && row.asDate(u"dMaturityDate") <= dTodaysDate)
            colors.font = namedColor(clRed);
        else
            colors.font = namedColor(clWindowText);
    });
    layout->addWidget(grdLoanAccounts, 1);
}

// ------------------------------------------------------------------ loading

void TfrmLoanStatementBatch::FormShow()
{
    setShortDateFormat(QStringLiteral("yyyy-mm-dd"), u'-');
    // The saved parameters are read now but applied only after the lookup lists are open, because
    // showKey searches those lists.
    prcGetScreenParams();
    try {
        for (Query *q : {qryLupBorrower, qryLupLender, qryLupParticipants}) {
            q->close();
            q->open();
        }
        // The server's date is read before the date editors are given their starting value.
        prcReadTodaysDate();
        dtpStartDate->setDateValue(dTodaysDate);
        dtpEndDate->setDateValue(dTodaysDate);
        prcApplyScreenParams();
    } catch (const Error &e) {
        Dialogs::instance().error(e.message());
    }
}

void TfrmLoanStatementBatch::prcGetScreenParams()
{
    const TWorkspace *ws = TWorkspace::instance();
    if (!ws)
        return;
    const int list = ws->fncFormParamList(fncFormTag(this));
    // -1 means no saved parameter list for this form; the fields keep their current values.
    if (list == -1)
        return;
    prcReadParameter(*ws, list, QStringLiteral("idBorrower_Param"), idBorrower_Param);
    prcReadParameter(*ws, list, QStringLiteral("idLender_Param"), idLender_Param);
    prcReadParameter(*ws, list, QStringLiteral("idParticipant_Param"), idParticipant_Param);
    prcReadParameter(*ws, list, QStringLiteral("sFilter_Param"), sFilter_Param);
}

void TfrmLoanStatementBatch::prcApplyScreenParams()
{
    // Quiet, so setting the lookups programmatically does not clear the dependent boxes or reload
    // the list.
    bQuiet_ = true;
    bool borrowerFound = false;
    if (idBorrower_Param != 0)
        borrowerFound = lupBorrower->showKey(Value(idBorrower_Param));
    // Lender and participant are restored whenever a borrower id was saved, whether or not showKey
    // found it.
    if (idBorrower_Param != 0) {
        if (idLender_Param != 0)
            lupLender->showKey(Value(idLender_Param));
        if (idParticipant_Param != 0)
            lupParticipants->showKey(Value(idParticipant_Param));
    }
    TStatusFilter filter;
    if (fncStatusFilterFromParam(sFilter_Param, filter)) {
        QRadioButton *buttons[] = {rbtnOpenAccounts, rbtnClosedAccounts, rbtnAllAccounts, rbtnOverdueAccounts};
        // The enum's value indexes the array, so the button order here must follow TStatusFilter's
        // values.
        buttons[static_cast<int>(filter)]->setChecked(true);
    }
    bQuiet_ = false;
    // The account list loads only when the saved borrower was found.
    if (borrowerFound) {
        prcApplyBorrowerChoice();
        prcLoadAccounts();
    }
}

void TfrmLoanStatementBatch::prcReadTodaysDate()
{
    dTodaysDate = fncGetServerDate(*TdmConnect::instance().conSystem(), true).date();
}

int TfrmLoanStatementBatch::fncChosenKey(const LookupControl *box, const char *keyField) const
{
    // 0 when nothing is chosen, the same value View All passes for every id.
    if (!box->isChosen())
        return 0;
    // The key comes from the lookup list's current row, so it relies on the lookup leaving that
    // row on the chosen entry.
    return box->list()->currentRow().asInt(QString::fromLatin1(keyField));
}

void TfrmLoanStatementBatch::prcLoadAccounts()
{
    // Closed first, so with no borrower chosen the grid ends up empty rather than showing the old
    // accounts.
    qryLoanAccounts->close();
    prcReadTodaysDate();
    const int idBorrower = fncChosenKey(lupBorrower, "idBorrower");
    if (idBorrower == 0)
        return;
    // The participant lookup's key is also its idLender field.
    prcOpenAccounts(idBorrower, fncChosenKey(lupLender, "idLender"), fncChosenKey(lupParticipants, "idLender"));
    // The status filter is reapplied to every freshly opened list.
    prcApplyStatusFilter();
}

void TfrmLoanStatementBatch::prcOpenAccounts(int idBorrower, int idLender, int idParticipant)
{
    qryLoanAccounts->close();
    qryLoanAccounts->param(u"idBorrower").setInt(idBorrower);
    qryLoanAccounts->param(u"idLender").setInt(idLender);
    qryLoanAccounts->param(u"idParticipant").setInt(idParticipant);
    qryLoanAccounts->open();
}

TStatusFilter TfrmLoanStatementBatch::fncSelectedFilter() const
{
    if (rbtnClosedAccounts->isChecked())
        return TStatusFilter::ClosedAccounts;
    if (rbtnAllAccounts->isChecked())
        return TStatusFilter::AllAccounts;
    if (rbtnOverdueAccounts->isChecked())
        return TStatusFilter::OverdueAccounts;
    return TStatusFilter::OpenAccounts;
}

void TfrmLoanStatementBatch::prcApplyStatusFilter()
{
    if (!qryLoanAccounts->isOpen())
        return;
    // Filtering is switched off before the text changes; an empty filter text leaves the list
    // unfiltered.
    qryLoanAccounts->setFiltered(false);
    const QString text = fncStatusFilterText(fncSelectedFilter(), dTodaysDate);
    qryLoanAccounts->setFilter(text);
    qryLoanAccounts->setFiltered(!text.isEmpty());
}

bool TfrmLoanStatementBatch::fncListHasRows() const
{
    // Guards the grid colouring, the tick buttons and Generate.
    return qryLoanAccounts->isOpen() && !qryLoanAccounts->isEmpty();
}

// ------------------------------------------------------------------ selectors

void TfrmLoanStatementBatch::prcApplyBorrowerChoice()
{
    const bool chosen = lupBorrower->isChosen();
    lupLender->setEnabled(chosen);
    lupParticipants->setEnabled(chosen);
}

void TfrmLoanStatementBatch::lupBorrowerCloseUp(bool modified)
{
    try {
        prcApplyBorrowerChoice();
        // An unchanged close-up only refreshes which boxes are enabled.
        if (!modified)
            return;
        // Quiet while clearing, so lupLenderChange does not reload for each cleared box; one load
        // follows.
        bQuiet_ = true;
        lupLender->clear();
        lupParticipants->clear();
        bQuiet_ = false;
        prcLoadAccounts();
    } catch (const Error &e) {
        // Reset here because the exception may come between setting and clearing the flag.
        bQuiet_ = false;
        Dialogs::instance().error(e.message());
    }
}

void TfrmLoanStatementBatch::lupLenderCloseUp(bool modified)
{
    if (!modified)
        return;
    try {
        prcLoadAccounts();
    } catch (const Error &e) {
        Dialogs::instance().error(e.message());
    }
}

void TfrmLoanStatementBatch::lupParticipantsCloseUp(bool modified)
{
    // A participant close-up is handled exactly like a lender one.
    lupLenderCloseUp(modified);
}

void TfrmLoanStatementBatch::lupBorrowerChange(const QString &text)
{
    // Only the user emptying the box matters: the dependent boxes are cleared and disabled, and
    // the list closes since no borrower remains.
    if (!text.isEmpty() || bQuiet_)
        return;
    bQuiet_ = true;
    lupLender->clear();
    lupParticipants->clear();
    lupLender->setEnabled(false);
    lupParticipants->setEnabled(false);
    bQuiet_ = false;
    qryLoanAccounts->close();
}

void TfrmLoanStatementBatch::lupLenderChange(const QString &text)
{
    // Emptying the lender or participant reloads the list with whatever is still chosen.
    if (!text.isEmpty() || bQuiet_)
        return;
    try {
        prcLoadAccounts();
    } catch (const Error &e) {
        Dialogs::instance().error(e.message());
    }
}

void TfrmLoanStatementBatch::lupParticipantsChange(const QString &text)
{
    lupLenderChange(text);
}

// ------------------------------------------------------------------ buttons

void TfrmLoanStatementBatch::rbtnAllAccountsClick()
{
    try {
        // Refilters the open list without re-reading it from the database.
        prcApplyStatusFilter();
    } catch (const Error &e) {
        Dialogs::instance().error(e.message());
    }
}

void TfrmLoanStatementBatch::btnRefreshClick()
{
    try {
        // Each lookup list is requeried keeping its position.
        for (Query *q : {qryLupBorrower, qryLupLender, qryLupParticipants})
            prcRequeryKeepPosition(*q);
        // The list is reloaded only when one is showing, and by borrower: a View All list with no
        // borrower chosen therefore closes here.
        if (qryLoanAccounts->isOpen())
            prcLoadAccounts();
        // The date is read again even when prcLoadAccounts has already read it.
        prcReadTodaysDate();
    } catch (const Error &e) {
        Dialogs::instance().error(e.message());
    }
}

void TfrmLoanStatementBatch::btnViewAllClick()
{
    try {
        // Zero for every id, whatever the lookups hold.
        prcOpenAccounts(0, 0, 0);
        // Read before the filter is applied, because the filter text is built from dTodaysDate.
        prcReadTodaysDate();
        // the radio buttons hold for the new list as well
        prcApplyStatusFilter();
    } catch (const Error &e) {
        Dialogs::instance().error(e.message());
    }
}

void TfrmLoanStatementBatch::cbxFromOpeningDateClick()
{
    // The editor is usable only when the date is not taken from the account.
    dtpStartDate->setEnabled(!cbxFromOpeningDate->isChecked());
}

void TfrmLoanStatementBatch::cbxToClosingDateClick()
{
    dtpEndDate->setEnabled(!cbxToClosingDate->isChecked());
}

void TfrmLoanStatementBatch::btnSelectFolderClick()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Path to Generate PDF's"), QString());
    // An empty answer means the dialog was cancelled, and the path is left unchanged.
    if (!folder.isEmpty())
        edtPath->setText(QDir::toNativeSeparators(folder));
}

// ------------------------------------------------------------------ ticks

void TfrmLoanStatementBatch::prcPostTick()
{
    // Commits a tick still being edited in the grid, so that counting and looping see it.
    if (qryLoanAccounts->isEditing())
        qryLoanAccounts->post();
}

void TfrmLoanStatementBatch::prcSetTicks(Tick tick)
{
    if (!fncListHasRows())
        return;
    try {
        prcPostTick();
    } catch (const Error &e) {
        Dialogs::instance().error(e.message());
        return;
    }
    // Keeps the current row and stops the grid following each move; both are restored on success
    // and on error.
    const Bookmark place = qryLoanAccounts->bookmark();
    qryLoanAccounts->disableControls();
    try {
        const Field f = qryLoanAccounts->field(u"bMustGenerate");
        for (int pos = 0; pos < qryLoanAccounts->recordCount(); ++pos) {
            qryLoanAccounts->moveTo(pos);
            qryLoanAccounts->edit();
            // All sets true, None sets false, and Invert flips each row's current value.
            f.setBool(tick == Tick::All ? true : tick == Tick::None ? false : !f.asBool());
            qryLoanAccounts->post();
        }
    } catch (const Error &e) {
        qryLoanAccounts->enableControls();
        qryLoanAccounts->gotoBookmark(place);
        Dialogs::instance().error(e.message());
        return;
    }
    qryLoanAccounts->enableControls();
    qryLoanAccounts->gotoBookmark(place);
}

void TfrmLoanStatementBatch::btnSelectAllClick()
{
    prcSetTicks(Tick::All);
}

void TfrmLoanStatementBatch::btnSelectNoneClick()
{
    prcSetTicks(Tick::None);
}

void TfrmLoanStatementBatch::btnSelectInvertClick()
{
    prcSetTicks(Tick::Invert);
}

// ------------------------------------------------------------------ generate

void TfrmLoanStatementBatch::btnGenerateStatementClick()
{
    // Ignored while a run is in progress, since the run loop processes events.
    if (bGenerating_ || !fncListHasRows())
        return;
    try {
        prcPostTick();
    } catch (const Error &e) {
        Dialogs::instance().error(e.message());
        return;
    }
    const QString folder = edtPath->text();
    // isDir is false for a path that does not exist as well as for a file.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        Dialogs::instance().warning(kNoFolder);
        return;
    }
    const int tickColumn = qryLoanAccounts->requireField(u"bMustGenerate");
    int count = 0;
    // The number of ticked rows becomes the progress range in prcRunBatch.
    for (int pos = 0; pos < qryLoanAccounts->recordCount(); ++pos)
        if (qryLoanAccounts->row(pos).asBool(tickColumn))
            ++count;
    if (count == 0) {
        Dialogs::instance().warning(kNoneTicked);
        return;
    }
    prcRunBatch(count);
}

void TfrmLoanStatementBatch::prcShowProgress(int k, int count)
{
    lblProgress->setText(QStringLiteral("Progress: %1 of %2 Exported").arg(k).arg(count));
    pbProgress->setValue(k);
}

void TfrmLoanStatementBatch::prcSetRunning(bool running)
{
    bGenerating_ = running;
    // The cancel flag is cleared both at start and at end, so an earlier Cancel never carries into
    // the next run.
    bCancelRequested_ = false;
    pnlTop->setEnabled(!running);
    // The grid is disabled too, so ticks cannot change under the running loop.
    for (QWidget *w : std::initializer_list<QWidget *>{dtpStartDate, cbxFromOpeningDate, dtpEndDate, cbxToClosingDate,
                                                       edtPath, btnSelectFolder, btnSelectAll, btnSelectNone,
                                                       btnSelectInvert, btnGenerateStatement, grdLoanAccounts})
        w->setEnabled(!running);
    // On stopping, the date editors follow their checkboxes instead of all being enabled.
    if (!running) {
        dtpStartDate->setEnabled(!cbxFromOpeningDate->isChecked());
        dtpEndDate->setEnabled(!cbxToClosingDate->isChecked());
    }
    btnCancelGenerate->setEnabled(running);
}

void TfrmLoanStatementBatch::prcSetRowStatus(int pos, const QString &status)
{
    qryLoanAccounts->moveTo(pos);
    qryLoanAccounts->edit();
    // The status text is cut to 100 characters.
    qryLoanAccounts->field(u"cGenerateStatus").setString(status.left(100));
    qryLoanAccounts->post();
}

void TfrmLoanStatementBatch::prcRunBatch(int count)
{
    // Saved because prcSetRowStatus moves the current row for every result.
    const Bookmark place = qryLoanAccounts->bookmark();
    pbProgress->setRange(0, count);
    prcShowProgress(0, count);
    lblProgress->show();
    pbProgress->show();
    prcSetRunning(true);
    // Painted at once, so the progress shows before the first statement is read.
    repaint();

    // The settings are captured once; the controls are disabled for the run anyway.
    const bool fromOpening = cbxFromOpeningDate->isChecked();
    const bool toClosing = cbxToClosingDate->isChecked();
    const QDate chosenStart = dtpStartDate->value().date();
    const QDate chosenEnd = dtpEndDate->value().date();
    const QString folder = edtPath->text();
    // Detects the form being deleted while processEvents runs, since it deletes itself on close.
    QPointer<TfrmLoanStatementBatch> alive(this);
    QString failure;
    int k = 0;
    // results arrive a few statements late: they are drawn while the next are read
    const auto land = [&](const std::vector<TStatementPipeline::Result> &results) {
        for (const auto &r : results) {
            // The tag is the row position; an empty text means written and shows as Done.
            prcSetRowStatus(r.tag, r.text.isEmpty() ? kDone : r.text);
            prcShowProgress(++k, count);
        }
    };
    try {
        // instance() raises Error when no module exists, which the outer catch reports. Leaving
        // this block destroys the pipeline, which waits for its workers.
        TStatementPipeline pipeline(TdmPrint::instance());
        try {
            const int tickColumn = qryLoanAccounts->requireField(u"bMustGenerate");
            for (int pos = 0; pos < qryLoanAccounts->recordCount(); ++pos) {
                const Row r = qryLoanAccounts->row(pos);
                if (!r.asBool(tickColumn))
                    continue;
                // Once Cancel is seen, the first remaining ticked row lands everything in flight,
                // and every remaining ticked row is marked Cancelled. Example: five ticked, Cancel
                // after three were added, so those three land and two read Cancelled. k counts
                // only landed results.
                if (bCancelRequested_) {
                    land(pipeline.finish());
                    prcSetRowStatus(pos, kCancelled);
                    continue;
                }
                const QDate from = fncStatementPeriodStart(fromOpening, r.asDate(u"dStartDate"), chosenStart);
                // A missing closed date is passed as an invalid QDate.
                const QDate closed = r.isNull(u"dClosedDate") ? QDate() : r.asDate(u"dClosedDate");
                const QDate to = fncStatementPeriodEnd(toClosing, closed, dTodaysDate, chosenEnd);
                // Results returned here belong to earlier accounts, except an account with no
                // lines, whose result comes back at once.
                land(pipeline.add(pos, r.asInt64(u"idLoan"), from, to,
                                  fncStatementFileName(folder, r.asString(u"cLoanNumber"))));
                // let the progress repaint and a Cancel click arrive
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                // If the form is gone, nothing more may touch its members; the pipeline's
                // destructor still waits for the workers.
                if (!alive)
                    return;
            }
            land(pipeline.finish());
        } catch (const Error &) {
            // the statement in flight keeps its result
            land(pipeline.finish());
            throw;
        }
    } catch (const Error &e) {
        // The message is shown only after the controls are enabled again.
        failure = e.message();
    }
    if (!alive)
        return;
    // The current row returns to where it was before the run.
    qryLoanAccounts->gotoBookmark(place);
    prcSetRunning(false);
    QApplication::beep();
    if (!failure.isEmpty())
        Dialogs::instance().error(failure);
}

void TfrmLoanStatementBatch::btnCancelGenerateClick()
{
    // The loop reads the flag before each ticked account, so the account being read still
    // finishes.
    if (bGenerating_)
        bCancelRequested_ = true;
}

void TfrmLoanStatementBatch::closeEvent(QCloseEvent *event)
{
    // a running batch stops after its current account and keeps its list
    // until it has finished
    bCancelRequested_ = true;
    event->accept();
    // While a run is in progress the queries stay open, because prcRunBatch still reads them; its
    // alive checks stop it once the form is gone.
    if (bGenerating_)
        return;
    qryLoanAccounts->close();
    for (Query *q : {qryLupBorrower, qryLupLender, qryLupParticipants})
        q->close();
}

}  // namespace qv
