/*
 * Builds and runs the screen on which a loan or deposit account is entered, shown or edited. Four
 * record queries (the account, its address, its opening transaction and its system trace) are
 * opened by keys taken from the screen parameters and bound to edits through field binders. Lookup
 * lists supply parties, product, currency, status, base rate method, transaction type and the
 * accounts it may consolidate to. FormShow reads the parameters, reopens the lookups, filters
 * products by kind, sets the controls for the mode and loads the account, either appending new
 * rows with generated numbers or opening existing ones. The shared bLoading flag keeps the change
 * handlers from writing into the records while controls are being filled; the party, date,
 * interest and rate handlers then write the user's choices into the rows in edit.
 */
#include "accounts/TfrmLoanIssueAcc.h"

#include "accounts/AccountCalls.h"
#include "accounts/TypedDateEdit.h"
#include "common/DateFormat.h"
#include "common/DisplayFormat.h"
#include "common/LoginGlobals.h"
#include "data/DataRoutines.h"
#include "data/TdmConnect.h"
#include "parties/PartyEditing.h"
#include "widgets/CaptionPanel.h"
#include "widgets/FieldEditors.h"
#include "widgets/Lookup.h"
#include "widgets/NamedColors.h"
#include "widgets/ReadOnlyLook.h"
#include "widgets/Workspace.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qv {

namespace {

// Display format shared by the transaction's fDebit and fCredit fields and by the opening value
// edit, so the stored amount and the shown amount read the same way.
const QString kAmountFormat = QStringLiteral(",0.00;;#");

// A rate as the edits show it: the shortest text of the stored number.
QString rateText(const Value &v)
{
    // A null rate shows as an empty edit rather than as zero.
    if (v.isNull())
        return QString();
    // The double goes through Decimal and is normalized so trailing zeros are dropped; a stored
    // 7.5 shows as 7.5, not with a run of zeros after it.
    try {
        return Decimal::fromDouble(v.toDouble(), 10).normalized().toString();
    } catch (const std::exception &) {
        return v.toString();
    }
}

}  // namespace

// Queries and binders are created before any build function runs, because the party lookups,
// lookup combos and bound edits all refer to them. The record queries get a third argument of
// false; the lookup lists take newQuery's default.
TfrmLoanIssueAcc::TfrmLoanIssueAcc(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmLoanIssueAcc"));
    setWindowTitle(QStringLiteral("Issue/Edit New Loan/Deposit Account"));
    // Qt deletes the form once it is closed; closeEvent closes all datasets before that happens.
    setAttribute(Qt::WA_DeleteOnClose);

    // The connection is used here only for the stored procedures; newQuery fetches the same system
    // connection on its own.
    Connection *con = TdmConnect::instance().conSystem();
    qryLoans = newQuery("qryLoans", QStringLiteral("select *\nFrom tblLoans\nwhere idLoan = :idLoan"), false);
    // Each record query has exactly one parameter, because prcOpenRecords sets params().at(0); the
    // type is declared as 64-bit so the key passed with setInt64 is not narrowed.
    qryLoans->param(u"idLoan").setDeclaredType(DataType::Int64);
    qryLoansAddress =
        newQuery("qryLoansAddress", QStringLiteral("select *\nfrom tblLoansAddress\nwhere idLoan = :idLoan"), false);
    qryLoansAddress->param(u"idLoan").setDeclaredType(DataType::Int64);
    qryLoansTrn = newQuery("qryLoansTrn",
                           QStringLiteral("select *\nfrom tblLoansTransactions\nwhere idLoanTrn = :idLoanTrn"), false);
    qryLoansTrn->param(u"idLoanTrn").setDeclaredType(DataType::Int64);
    qrySystemTrace = newQuery(
        "qrySystemTrace", QStringLiteral("select *\nfrom tblLoanSystemTrace\nwhere idSystemTrace = :idSystemTrace"),
        false);
    qrySystemTrace->param(u"idSystemTrace").setDeclaredType(DataType::Int64);

    // Party lists carry code, name, account number and on-hold flag ordered by code; the lookups
    // show the code and key by the id.
    qryLupBorrower = newQuery("qryLupBorrower", QStringLiteral("select idBorrower, cBorrowerCode, cBorrowerName, "
                                                               "cAccountNumber, bOnHold\nFrom mtblBorrower\n"
                                                               "order by cBorrowerCode"));
    qryLupLender = newQuery("qryLupLender", QStringLiteral("select idLender, cLenderCode, cLenderName, "
                                                           "cAccountNumber, bOnHold\nFrom mtblLender\n"
                                                           "order by cLenderCode"));
    // Participants come from the same lender table as lenders, with cLenderType added.
    qryLupParticipants = newQuery("qryLupParticipants", QStringLiteral("select idLender,\ncLenderCode,\n"
                                                                       "cLenderName,\ncAccountNumber,\nbOnHold,\n"
                                                                       "cLenderType\nFrom mtblLender\n"
                                                                       "order by cLenderCode"));
    // LoanDeposit is computed as 1 for 'Loan Accounts' and 2 otherwise, and the where clause
    // leaves only loan and deposit types. FormShow filters on it: with iLoanOrDeposit_Param 2 the
    // filter "LoanDeposit = 2" keeps only deposit products.
    qryLupProduct = newQuery("qryLupProduct",
                             QStringLiteral("select case when s.cType = 'Loan Accounts' then 1 else 2 end LoanDeposit,\n"
                                            "p.*\n"
                                            "From mtblProduct p\n"
                                            "inner join tblSysTrnTypes s on s.idSysTrnTypes = p.iSysTrnType\n"
                                            "where s.cType = 'Loan Accounts'\n"
                                            "or s.cType = 'Deposit Type'\n"
                                            "order by cProductCode"));
    qryLupCurrency = newQuery("qryLupCurrency", QStringLiteral("select * from tblSysCurrency order by cCurrCode"));
    qryLupStatus = newQuery("qryLupStatus", QStringLiteral("select *\nFrom tblLoan_LupStatus"));
    qryLupBaseRateMethod =
        newQuery("qryLupBaseRateMethod", QStringLiteral("select *\nFrom tblLoan_LupBaseRateMethod"));
    qryLupTrnType = newQuery("qryLupTrnType", QStringLiteral("select *\nfrom tblLoan_LupTrnType"));
    // Accounts of one borrower with one lender and of one kind; prcLoadConsolidatesTo sets all
    // three parameters before opening it.
    qryLupConsolidatesTo = newQuery(
        "qryLupConsolidatesTo",
        QStringLiteral("Select *\nFrom fnListLoanAcc_perClient( :idBorrower , :idLender, :LoanDeposit)\n"
                       "order by cLoanNumber"));
    // The three parameters are declared as plain ints, unlike the 64-bit record keys.
    for (const char *p : {"idBorrower", "idLender", "LoanDeposit"})
        qryLupConsolidatesTo->param(QString::fromLatin1(p)).setDeclaredType(DataType::Int);
    // Read only in prcShowBorrower, which opens it for one borrower, copies the contact fields and
    // closes it again.
    qryBorrower = newQuery("qryBorrower", QStringLiteral("select *\nFrom mtblBorrower\nwhere idBorrower = :idBorrower"));
    qryBorrower->param(u"idBorrower").setDeclaredType(DataType::Int);

    // lup_Status resolves iStatus to its cDesc through qryLupStatus, which is why edtLoansStatus
    // binds to lup_Status and shows a description; FormShow opens the lookup lists before the
    // records load.
    qryLoans->defineLookupField(QStringLiteral("lup_Status"), QStringLiteral("iStatus"), qryLupStatus,
                                QStringLiteral("iStatus"), QStringLiteral("cDesc"));
    // lup_TrnType resolves the transaction's iTrnType to its description in the same way, for
    // edtTrnType.
    qryLoansTrn->defineLookupField(QStringLiteral("lup_TrnType"), QStringLiteral("iTrnType"), qryLupTrnType,
                                   QStringLiteral("iTrnType"), QStringLiteral("cDesc"));
    // Both amount fields get the shared amount format, whichever of them the opening value is read
    // from.
    for (const char *f : {"fDebit", "fCredit"})
        qryLoansTrn->defineField(QString::fromLatin1(f)).setDisplayFormat(kAmountFormat);

    spLoanAccount_IssueNew = new StoredProc(con, QStringLiteral("spLoanAccount_IssueNew"), this);
    spLoanAccount_IssueNew->setObjectName(QStringLiteral("spLoanAccount_IssueNew"));
    spLoanAccount_IssueAction = new StoredProc(con, QStringLiteral("spLoanAccount_IssueAction"), this);
    spLoanAccount_IssueAction->setObjectName(QStringLiteral("spLoanAccount_IssueAction"));

    // One binder per record query; the edits made by newEdit register with one of these, and
    // prcShowLookups refreshes all four.
    bndLoans = new FieldBinder(qryLoans, this);
    bndAddress = new FieldBinder(qryLoansAddress, this);
    bndTrn = new FieldBinder(qryLoansTrn, this);
    bndTrace = new FieldBinder(qrySystemTrace, this);

    // The page is a command bar, a caption, then two equal columns: parties and account details on
    // the left, contact and transaction on the right, each with a stretch that keeps the groups at
    // the top.
    auto *layout = new QVBoxLayout(this);
    buildCommands();
    layout->addWidget(pnlCommands);
    pnlCaption = new CaptionPanel(this);
    pnlCaption->setObjectName(QStringLiteral("pnlCaption"));
    layout->addWidget(pnlCaption);
    auto *columns = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    left->addWidget(buildParties());
    left->addWidget(buildInformation());
    left->addStretch(1);
    right->addWidget(buildContact());
    right->addWidget(buildTransaction());
    right->addStretch(1);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    layout->addLayout(columns, 1);
}

// Every button sits on pnlCommands, so FormShow can enable or disable them all at once through the
// panel.
void TfrmLoanIssueAcc::buildCommands()
{
    pnlCommands = new QWidget(this);
    pnlCommands->setObjectName(QStringLiteral("pnlCommands"));
    auto *bar = new QHBoxLayout(pnlCommands);
    bar->setContentsMargins(0, 0, 0, 0);
    // Creates one named button, adds it to the bar and wires its click to the given member slot.
    const auto button = [this, bar](const char *name, const char *caption, void (TfrmLoanIssueAcc::*slot)()) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        bar->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    btnSave = button("btnSave", "Save", &TfrmLoanIssueAcc::btnSaveClick);
    btnExit = button("btnExit", "Exit", &TfrmLoanIssueAcc::btnExitClick);
    btnClear = button("btnClear", "Clear Data", &TfrmLoanIssueAcc::btnClearClick);
    btnEdit = button("btnEdit", "Edit", &TfrmLoanIssueAcc::btnEditClick);
    btnDelete = button("btnDelete", "Delete", &TfrmLoanIssueAcc::btnDeleteClick);
    btnApprove = button("btnApprove", "Approve", &TfrmLoanIssueAcc::btnApproveClick);
    btnDecline = button("btnDecline", "Decline", &TfrmLoanIssueAcc::btnDeclineClick);
    bar->addStretch(1);
}

// Each party row is a lookup keyed by the list's id and showing its code, writing the key into a
// qryLoans field, with a label beside it that partyLabel later fills with code and name.
QGroupBox *TfrmLoanIssueAcc::buildParties()
{
    auto *grp = new QGroupBox(QStringLiteral("Parties"), this);
    grp->setObjectName(QStringLiteral("grpParties"));
    auto *form = new QFormLayout(grp);
    const auto party = [this, form](const char *name, const char *caption, Query *list, const char *code,
                                    const char *key, const char *field, const QList<ListColumn> &cols,
                                    QLabel *&label, const char *labelName) {
        auto *l = new LookupEdit(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setList(list, QString::fromLatin1(code), QString::fromLatin1(key));
        l->setListColumns(cols);
        l->setDataField(qryLoans, QString::fromLatin1(field));
        label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(labelName));
        auto *row = new QHBoxLayout;
        row->addWidget(l);
        row->addWidget(label, 1);
        form->addRow(QString::fromLatin1(caption), row);
        return l;
    };
    lupBorrower = party("lupBorrower", "Borrower", qryLupBorrower, "cBorrowerCode", "idBorrower", "idBorrower",
                        fncPartyListColumns("Borrower"), lblBorrowerName, "lblBorrowerName");
    lupLender = party("lupLender", "Lender", qryLupLender, "cLenderCode", "idLender", "idLender",
                      fncPartyListColumns("Lender"), lblLenderName, "lblLenderName");
    // The participant is keyed by the lender table's idLender but stored in the account's
    // idParticipant field.
    lupParticipant = party("lupParticipant", "Participant", qryLupParticipants, "cLenderCode", "idLender",
                           "idParticipant", fncPartyListColumns("Lender"), lblParticipantName, "lblParticipantName");

    // The change handlers act only when the text becomes empty; a party actually picked from the
    // list is handled by the close-up handlers below.
    connect(lupBorrower, &QLineEdit::textChanged, this, &TfrmLoanIssueAcc::lupBorrowerChange);
    connect(lupLender, &QLineEdit::textChanged, this, &TfrmLoanIssueAcc::lupLenderChange);
    connect(lupParticipant, &QLineEdit::textChanged, this, &TfrmLoanIssueAcc::lupParticipantChange);
    connect(lupBorrower, &LookupControl::closeUp, this, &TfrmLoanIssueAcc::lupBorrowerCloseUp);
    connect(lupLender, &LookupControl::closeUp, this, &TfrmLoanIssueAcc::lupLenderCloseUp);
    connect(lupParticipant, &LookupControl::closeUp, this, &TfrmLoanIssueAcc::lupParticipantCloseUp);
    return grp;
}

QGroupBox *TfrmLoanIssueAcc::buildInformation()
{
    grpLoanInformation = new QGroupBox(QStringLiteral("Loan Information"), this);
    grpLoanInformation->setObjectName(QStringLiteral("grpLoanInformation"));
    auto *form = new QFormLayout(grpLoanInformation);
    // Status, number and the other display-only edits get their read-only look in
    // prcSetControlsByMode, not here.
    edtLoansStatus = newEdit("edtLoansStatus", bndLoans, QStringLiteral("lup_Status"), 50);
    form->addRow(QStringLiteral("Status"), edtLoansStatus);
    // The trailing true gives the edit an upper-case validator; 30 is its maximum length.
    edtLoanNumber = newEdit("edtLoanNumber", bndLoans, QStringLiteral("cLoanNumber"), 30, true);
    lblLoanNumber = new QLabel(QStringLiteral("Loan #"), this);
    lblLoanNumber->setObjectName(QStringLiteral("lblLoanNumber"));
    form->addRow(lblLoanNumber, edtLoanNumber);
    edtAccountNumber = newEdit("edtAccountNumber", bndLoans, QStringLiteral("cAccountNumber"), 30, true);
    form->addRow(QStringLiteral("Account #"), edtAccountNumber);

    // The dates are not bound through a binder: prcShowLookups fills them from the records and the
    // change handlers write them back.
    dtpStartDate = new TypedDateEdit(this);
    dtpStartDate->setObjectName(QStringLiteral("dtpStartDate"));
    form->addRow(QStringLiteral("Start Date"), dtpStartDate);
    dtpMaturityDate = new TypedDateEdit(this);
    dtpMaturityDate->setObjectName(QStringLiteral("dtpMaturityDate"));
    cbxNoMaturityDate = new QCheckBox(QStringLiteral("No Maturity Date"), this);
    cbxNoMaturityDate->setObjectName(QStringLiteral("cbxNoMaturityDate"));
    auto *maturity = new QHBoxLayout;
    maturity->addWidget(dtpMaturityDate);
    maturity->addWidget(cbxNoMaturityDate);
    form->addRow(QStringLiteral("Maturity Date"), maturity);

    // Product and currency combos show a code, key by the id and write it into qryLoans; the
    // product list is filtered by kind in FormShow.
    lupProduct = new LookupCombo(this);
    lupProduct->setObjectName(QStringLiteral("lupProduct"));
    lupProduct->setList(qryLupProduct, QStringLiteral("cProductCode"), QStringLiteral("idProduct"));
    lupProduct->setListColumns({{QStringLiteral("cProductCode"), QStringLiteral("Product Code"), 15},
                                {QStringLiteral("cProdDescription"), QStringLiteral("Product Description"), 40}});
    lupProduct->setDataField(qryLoans, QStringLiteral("idProduct"));
    lblProduct = new QLabel(QStringLiteral("Loan Type"), this);
    lblProduct->setObjectName(QStringLiteral("lblProduct"));
    form->addRow(lblProduct, lupProduct);

    lupCurrency = new LookupCombo(this);
    lupCurrency->setObjectName(QStringLiteral("lupCurrency"));
    lupCurrency->setList(qryLupCurrency, QStringLiteral("cCurrCode"), QStringLiteral("idCurrency"));
    lupCurrency->setListColumns({{QStringLiteral("cCurrCode"), QStringLiteral("Currrency Code"), 10}});
    lupCurrency->setDataField(qryLoans, QStringLiteral("idCurrency"));
    form->addRow(QStringLiteral("Currency"), lupCurrency);

    // Starts disabled; prcLoadConsolidatesTo refills its list whenever the borrower or the lender
    // changes.
    lupConsolidatesTo = new LookupEdit(this);
    lupConsolidatesTo->setObjectName(QStringLiteral("lupConsolidatesTo"));
    lupConsolidatesTo->setList(qryLupConsolidatesTo, QStringLiteral("cLoanNumber"), QStringLiteral("idLoan"));
    lupConsolidatesTo->setListColumns({{QStringLiteral("cLoanNumber"), QStringLiteral("Loan/Deposit Number"), 15},
                                       {QStringLiteral("cAccountNumber"), QStringLiteral("Account Number"), 15},
                                       {QStringLiteral("dMaturityDate"), QStringLiteral("Maturity Date"), 11},
                                       {QStringLiteral("cStatus"), QStringLiteral("Status"), 10},
                                       {QStringLiteral("cCurrCode"), QStringLiteral("Currrency Code"), 6},
                                       {QStringLiteral("cProductCode"), QStringLiteral("Loan Type"), 12}});
    lupConsolidatesTo->setDataField(qryLoans, QStringLiteral("idLoan_ConsolidateTo"));
    lupConsolidatesTo->setEnabled(false);
    form->addRow(QStringLiteral("Consolidates To"), lupConsolidatesTo);

    // Index 0 is Accrue and index 1 Capitalise Monthly; the text is editable but NoInsert keeps
    // typed text from adding items, and an emptied text is turned into index -1 by
    // lupInterestSettingChange.
    lupInterestSetting = new QComboBox(this);
    lupInterestSetting->setObjectName(QStringLiteral("lupInterestSetting"));
    lupInterestSetting->setEditable(true);
    lupInterestSetting->setInsertPolicy(QComboBox::NoInsert);
    lupInterestSetting->addItems({QStringLiteral("Accrue"), QStringLiteral("Capitalise Monthly")});
    // Enabled only while Capitalise Monthly is chosen, by lupInterestSettingChange and
    // lupInterestSettingCloseUp.
    sedCapitaliseOnDay = new QSpinBox(this);
    sedCapitaliseOnDay->setObjectName(QStringLiteral("sedCapitaliseOnDay"));
    // 0 stands for no day (an empty box)
    sedCapitaliseOnDay->setRange(0, 31);
    // At the minimum of 0 the box shows a blank instead of a number.
    sedCapitaliseOnDay->setSpecialValueText(QStringLiteral(" "));
    sedCapitaliseOnDay->setEnabled(false);
    auto *interest = new QHBoxLayout;
    interest->addWidget(lupInterestSetting, 1);
    interest->addWidget(new QLabel(QStringLiteral("on Day"), this));
    interest->addWidget(sedCapitaliseOnDay);
    form->addRow(QStringLiteral("Interest Setting"), interest);

    // Both refinancing keys are shown only; they are disabled and also get the read-only look.
    edtRefinancedFrom = newEdit("edtRefinancedFrom", bndLoans, QStringLiteral("idLoan_RefinancedFrom"), 20);
    edtRefinancedFrom->setEnabled(false);
    form->addRow(QStringLiteral("Refinanced From"), edtRefinancedFrom);
    edtRefinancedTo = newEdit("edtRefinancedTo", bndLoans, QStringLiteral("idLoan_RefinancedTo"), 20);
    edtRefinancedTo->setEnabled(false);
    form->addRow(QStringLiteral("Refinanced To"), edtRefinancedTo);

    connect(cbxNoMaturityDate, &QCheckBox::clicked, this, &TfrmLoanIssueAcc::cbxNoMaturityDateClick);
    connect(dtpStartDate, &QDateTimeEdit::dateTimeChanged, this, &TfrmLoanIssueAcc::dtpStartDateChange);
    // Without the bLoading test, filling the date during a load would put the account into edit;
    // prcWriteField also skips a record opened read-only.
    connect(dtpMaturityDate, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!bLoading)
            prcWriteField(qryLoans, QStringLiteral("dMaturityDate"), Value(dtpMaturityDate->value()));
    });
    // Emptying the text runs the change handler; choosing an item runs the close-up, which writes
    // iCapitaliseOnDay.
    connect(lupInterestSetting, &QComboBox::editTextChanged, this, &TfrmLoanIssueAcc::lupInterestSettingChange);
    connect(lupInterestSetting, &QComboBox::activated, this, &TfrmLoanIssueAcc::lupInterestSettingCloseUp);
    // Day 0, the blank value, is stored as null rather than as zero.
    connect(sedCapitaliseOnDay, &QSpinBox::valueChanged, this, [this](int day) {
        if (!bLoading)
            prcWriteField(qryLoans, QStringLiteral("iCapitaliseOnDay"), day == 0 ? Value() : Value(day));
    });
    return grpLoanInformation;
}

QGroupBox *TfrmLoanIssueAcc::buildContact()
{
    // The factory binds each contact edit to the address record; contactEdits is the list that
    // prcSetControlsByMode later switches between editable and read-only.
    return fncBuildContactGroup(
        this,
        [this](const char *name, const QString &field, int size) { return newEdit(name, bndAddress, field, size); },
        contactEdits);
}

QGroupBox *TfrmLoanIssueAcc::buildTransaction()
{
    auto *grp = new QGroupBox(QStringLiteral("Trasaction Details"), this);
    grp->setObjectName(QStringLiteral("grpTransactionDetails"));
    auto *form = new QFormLayout(grp);
    edtSystemTraceNumber =
        newEdit("edtSystemTraceNumber", bndTrace, QStringLiteral("cSystemTraceNumber"), 50);
    form->addRow(QStringLiteral("System Trace #"), edtSystemTraceNumber);
    edtTrnType = newEdit("edtTrnType", bndTrn, QStringLiteral("lup_TrnType"), 50);
    form->addRow(QStringLiteral("Transaction Type"), edtTrnType);
    // Shows the transaction date only; it is always read-only and follows the start date in
    // dtpStartDateChange.
    dtpTrnOpeningDate = new DateEdit(false, this);
    dtpTrnOpeningDate->setObjectName(QStringLiteral("dtpTrnOpeningDate"));
    form->addRow(QStringLiteral("Opening Date"), dtpTrnOpeningDate);
    edtTrnOurReference = newEdit("edtTrnOurReference", bndTrn, QStringLiteral("cOurReference"), 30, true);
    form->addRow(QStringLiteral("Our Reference"), edtTrnOurReference);
    edtTrnYourReference = newEdit("edtTrnYourReference", bndTrn, QStringLiteral("cYourReference"), 30, true);
    form->addRow(QStringLiteral("Your Reference"), edtTrnYourReference);
    edtTrnDescription = newEdit("edtTrnDescription", bndTrn, QStringLiteral("cDescription"), 100, true);
    form->addRow(QStringLiteral("Description"), edtTrnDescription);

    // The amounts and rates are read from their text when saved, so that a
    // text that is no number is refused rather than dropped.
    const auto number = [this, form](const char *name, const char *caption, QLabel **label = nullptr) {
        // Amount and rate edits are plain, unbound line edits; prcShowLookups fills them and
        // edtRates_Recalc reads them.
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(30);
        e->setAlignment(Qt::AlignRight);
        auto *l = new QLabel(QString::fromLatin1(caption), this);
        // Only the opening value passes a label pointer, which is why the fixed label name fits;
        // prcSetControlsByMode switches that label between Dt and Cr.
        if (label) {
            *label = l;
            l->setObjectName(QStringLiteral("lblTrnOpeningValue"));
        }
        form->addRow(l, e);
        return e;
    };
    edtTrnOpeningValue = number("edtTrnOpeningValue", "Opening Value (Dt)", &lblTrnOpeningValue);

    // Shows the method's description, keys by iRateBase_Method and writes it into the account;
    // prcSetRateFields uses that field to decide which rates can be typed.
    edtBaseRateMethod = new LookupCombo(this);
    edtBaseRateMethod->setObjectName(QStringLiteral("edtBaseRateMethod"));
    edtBaseRateMethod->setList(qryLupBaseRateMethod, QStringLiteral("cDesc"), QStringLiteral("iRateBase_Method"));
    edtBaseRateMethod->setListColumns({{QStringLiteral("cDesc"), QStringLiteral("Base Rate Method"), 25}});
    edtBaseRateMethod->setDataField(qryLoans, QStringLiteral("iRateBase_Method"));
    form->addRow(QStringLiteral("Base Rate Method"), edtBaseRateMethod);
    edtTrnBase = number("edtTrnBase", "Base Rate");
    edtTrnMargin = number("edtTrnMargin", "Margin Rate");
    edtTrnPenalty = number("edtTrnPenalty", "Penalty Rate");
    edtTrnAllIn = number("edtTrnAllIn", "All In Rate");
    edtTrnCOF = number("edtTrnCOF", "COF Rate");
    edtTrnBrokerage = number("edtTrnBrokerage", "Brokerage Rate");
    edtTrnComm = number("edtTrnComm", "Commision %");

    connect(edtBaseRateMethod, &QLineEdit::textChanged, this, &TfrmLoanIssueAcc::edtBaseRateMethodChange);
    connect(edtBaseRateMethod, &LookupControl::closeUp, this, &TfrmLoanIssueAcc::edtBaseRateMethodCloseUp);
    // Only base, margin and penalty feed the all-in rate. textEdited fires on typing but not on
    // setText, so prcShowLookups filling these edits does not recalculate.
    for (QLineEdit *e : {edtTrnBase, edtTrnMargin, edtTrnPenalty})
        connect(e, &QLineEdit::textEdited, this, &TfrmLoanIssueAcc::edtRates_Recalc);
    return grp;
}

// Every query runs on the system connection and is owned by the form, so it goes away with it.
Query *TfrmLoanIssueAcc::newQuery(const char *name, const QString &sql, bool readOnly)
{
    auto *q = new Query(TdmConnect::instance().conSystem(), sql, this);
    q->setObjectName(QString::fromLatin1(name));
    q->setReadOnly(readOnly);
    return q;
}

// The edit registers with the binder on the given field, with an optional display format.
QLineEdit *TfrmLoanIssueAcc::newEdit(const char *name, FieldBinder *binder, const QString &field, int maxLength,
                                     bool upperCase, const QString &format)
{
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(maxLength);
    if (upperCase)
        e->setValidator(new UpperCaseValidator(e));
    binder->bindText(e, field, format);
    return e;
}

// The eight plain lists reopened on every show and closed on close; the consolidates-to list and
// qryBorrower are left out because they take parameters and are opened on demand.
QList<Query *> TfrmLoanIssueAcc::lookupLists() const
{
    return {qryLupBorrower, qryLupLender,  qryLupParticipants, qryLupStatus,
            qryLupProduct,  qryLupCurrency, qryLupTrnType,      qryLupBaseRateMethod};
}

// The four record queries in the order prcLoadAccount appends to them and prcCloseDatasets cancels
// them.
QList<Query *> TfrmLoanIssueAcc::records() const
{
    return {qryLoans, qryLoansAddress, qryLoansTrn, qrySystemTrace};
}

// The order must match the field names in prcShowLookups: base to fRateBase, margin to
// fRateMargin, and so on down to commission to fCommPerc.
QList<QLineEdit *> TfrmLoanIssueAcc::rateEdits() const
{
    return {edtTrnBase, edtTrnMargin, edtTrnPenalty, edtTrnAllIn, edtTrnCOF, edtTrnBrokerage, edtTrnComm};
}

// ---------------------------------------------------------------- show and load

void TfrmLoanIssueAcc::FormShow()
{
    prcRunAccountCommand([&] {
        // The short date format is set before any date is shown on this screen.
        setShortDateFormat(QStringLiteral("yyyy-mm-dd"), QLatin1Char('-'));
        // Without the b_TrnManageAccounts right the whole bar is disabled, Exit included, since
        // disabled parents disable their children.
        pnlCommands->setEnabled(b_TrnManageAccounts);
        prcGetScreenParams();
        for (Query *q : lookupLists()) {
            q->close();
            q->open();
        }
        // Parameterised queries are closed so they reopen with the keys of this load.
        qryBorrower->close();
        qryLupConsolidatesTo->close();
        // The product filter is cleared first; only kinds 1 and 2 narrow it, any other kind lists
        // both loan and deposit products.
        qryLupProduct->setFiltered(false);
        if (iLoanOrDeposit_Param == 1 || iLoanOrDeposit_Param == 2) {
            qryLupProduct->setFilter(QStringLiteral("LoanDeposit = %1").arg(iLoanOrDeposit_Param));
            qryLupProduct->setFiltered(true);
        }
        // The first call must precede the load, because it sets cOpeningValueField, which
        // prcShowLookups reads to fill the opening value.
        prcSetControlsByMode();
        prcLoadAccount();
        // The mode is applied again over whatever the load's handlers enabled or disabled.
        prcSetControlsByMode();
    });
}

void TfrmLoanIssueAcc::prcGetScreenParams()
{
    const TWorkspace *ws = nullptr;
    int list = -1;
    // When no parameter list is found for the screen, all parameters keep their current values.
    if (!fncScreenParamList(this, ws, list))
        return;
    prcReadParameter(*ws, list, QStringLiteral("iLoanOrDeposit_Param"), iLoanOrDeposit_Param);
    prcReadParameter(*ws, list, QStringLiteral("iAction_Param"), iAction_Param);
    prcReadParameter(*ws, list, QStringLiteral("idBorrower_Param"), idBorrower_Param);
    prcReadParameter(*ws, list, QStringLiteral("idLender_Param"), idLender_Param);
    prcReadParameter(*ws, list, QStringLiteral("idParticipant_Param"), idParticipant_Param);
    prcReadParameter(*ws, list, QStringLiteral("idLoan_Load_Param"), idLoan_Load_Param);
    // Trace and transaction keys land in the zz-prefixed members; those and idLoan_Load_Param are
    // what prcOpenRecords opens the records with.
    prcReadParameter(*ws, list, QStringLiteral("idLoanTrace_Load_Param"), zzidLoanTrace_Load_Param);
    prcReadParameter(*ws, list, QStringLiteral("idLoanTrn_Load_Param"), zzidLoanTrn_Load_Param);
}

void TfrmLoanIssueAcc::prcSetControlsByMode()
{
    // These edits are always read-only, whatever the mode.
    for (QLineEdit *e : {edtLoansStatus, edtLoanNumber, edtRefinancedFrom, edtRefinancedTo, edtSystemTraceNumber,
                         edtTrnType})
        prcSetReadOnlyLook(e, true);
    // Editing means new or edit mode. Approve, Decline and Delete need a loaded trace key and no
    // editing: showing an account with zzidLoanTrace_Load_Param 57 enables them, while new mode
    // disables them.
    const bool editing = iAction_Param == modeNew || iAction_Param == modeEdit;
    btnSave->setEnabled(editing);
    btnClear->setEnabled(editing);
    btnEdit->setEnabled(!editing);
    const bool actions = zzidLoanTrace_Load_Param != 0 && !editing;
    btnApprove->setEnabled(actions);
    btnDecline->setEnabled(actions);
    btnDelete->setEnabled(actions);
    for (QWidget *w : {static_cast<QWidget *>(lupBorrower), static_cast<QWidget *>(lupLender),
                       static_cast<QWidget *>(lupParticipant), static_cast<QWidget *>(cbxNoMaturityDate),
                       static_cast<QWidget *>(lupInterestSetting)})
        w->setEnabled(editing);

    // what a shown account offers nothing to change in
    QList<QLineEdit *> inputs = contactEdits;
    // LookupCombo passes as a QLineEdit here, so product, currency and base rate method are
    // switched like the text edits.
    inputs << edtAccountNumber << edtTrnOurReference << edtTrnYourReference << edtTrnDescription
           << edtTrnOpeningValue << rateEdits() << lupProduct << lupCurrency << edtBaseRateMethod;
    for (QLineEdit *e : inputs)
        prcSetReadOnlyLook(e, !editing);
    for (QWidget *box : {static_cast<QWidget *>(dtpStartDate), static_cast<QWidget *>(dtpMaturityDate),
                         static_cast<QWidget *>(sedCapitaliseOnDay)})
        prcSetReadOnlyLook(box, !editing);
    // The opening date is read-only even while editing, since it follows the start date.
    prcSetReadOnlyLook(dtpTrnOpeningDate, true);

    // For any other kind the labels keep their built loan texts and cOpeningValueField is left
    // unchanged; when it is empty, prcShowLookups shows no opening value.
    if (iLoanOrDeposit_Param != 1 && iLoanOrDeposit_Param != 2)
        return;
    const bool loan = iLoanOrDeposit_Param == 1;
    lblLoanNumber->setText(loan ? QStringLiteral("Loan #") : QStringLiteral("Deposit #"));
    lblProduct->setText(loan ? QStringLiteral("Loan Type") : QStringLiteral("Deposit Type"));
    grpLoanInformation->setTitle(loan ? QStringLiteral("Loan Information") : QStringLiteral("Deposit Information"));
    lblTrnOpeningValue->setText(loan ? QStringLiteral("Opening Value (Dt)") : QStringLiteral("Opening Value (Cr)"));
    pnlCaption->setCaption(loan ? QStringLiteral("Loan Account") : QStringLiteral("Deposit Account"));
    pnlCaption->setCaptionColor(namedColor(loan ? clMaroon : clHighlight));
    // A loan's opening value is its debit and a deposit's is its credit.
    cOpeningValueField = loan ? QStringLiteral("fDebit") : QStringLiteral("fCredit");
}

void TfrmLoanIssueAcc::prcOpenRecords(bool editing)
{
    // The account and its address are keyed by the loan id, the transaction by its own id and the
    // trace by the trace id.
    const std::pair<Query *, qint64> keyed[] = {{qryLoans, idLoan_Load_Param},
                                                {qryLoansAddress, idLoan_Load_Param},
                                                {qryLoansTrn, zzidLoanTrn_Load_Param},
                                                {qrySystemTrace, zzidLoanTrace_Load_Param}};
    for (const auto &[q, key] : keyed) {
        // Batch mode holds changes in the query until they are applied; prcLoadAccount and
        // prcCloseDatasets discard them with cancelUpdates.
        q->setBatchMode(true);
        // A shown record is opened read-only, which also makes prcWriteField leave it alone.
        q->setReadOnly(!editing);
        q->params().at(0).setInt64(key);
        q->open();
    }
}

void TfrmLoanIssueAcc::prcLoadAccount()
{
    // bLoading keeps the change handlers from writing while controls are filled; the catch resets
    // it and rethrows, so a failed load does not leave the screen deaf to input.
    bLoading = true;
    try {
        // Any unsaved edit and cached update is discarded before the records close.
        for (Query *q : records()) {
            if (q->isOpen()) {
                q->cancel();
                q->cancelUpdates();
            }
            q->close();
        }
        TdmConnect &dm = TdmConnect::instance();
        if (iAction_Param == modeNew) {
            // New rows are opened with all three keys set to 0 rather than the load keys; the keys
            // are then restored so a later load or the button states still have them.
            const qint64 keep[] = {idLoan_Load_Param, zzidLoanTrn_Load_Param, zzidLoanTrace_Load_Param};
            idLoan_Load_Param = zzidLoanTrn_Load_Param = zzidLoanTrace_Load_Param = 0;
            prcOpenRecords(true);
            idLoan_Load_Param = keep[0];
            zzidLoanTrn_Load_Param = keep[1];
            zzidLoanTrace_Load_Param = keep[2];
            // One new row in each of the four records.
            for (Query *q : records())
                q->append();
            // Kind 2 gets a new deposit number and any other kind a loan number.
            const QString cNumber = iLoanOrDeposit_Param == 2 ? dm.fncNewDepositAccountNumber(false)
                                                              : dm.fncNewLoanAccountNumber(false);
            const QString cTrace = dm.fncNewLoanTraceNumber(false);
            // The start date and the transaction date come from the server's date, not the local
            // clock.
            const QDate today = fncGetServerDate(*dm.conSystem(), true).date();
            // Defaults for a new account: its kind, the new number, start today and status 1; the
            // transaction gets type 1 and today's date, and the trace gets its new number.
            qryLoans->field(u"LoanDeposit").setInt(iLoanOrDeposit_Param);
            qryLoans->field(u"cLoanNumber").setString(cNumber);
            qryLoans->field(u"dStartDate").setDate(today);
            qryLoans->field(u"iStatus").setInt(1);
            qryLoansTrn->field(u"iTrnType").setInt(1);
            qryLoansTrn->field(u"dDate").setDate(today);
            qrySystemTrace->field(u"cSystemTraceNumber").setString(cTrace);
            // bLoading is cleared here because the party close-ups return while it is set;
            // selecting the parameter parties then shows names, copies the borrower's contact
            // fields and loads the consolidates-to list.
            bLoading = false;
            // the parties the screen was opened with, chosen on the new record
            prcSelectParamParties();
            prcShowBorrower();
            // Set again so resetting the checkbox and the interest setting stays quiet.
            bLoading = true;
            cbxNoMaturityDate->setChecked(false);
            lupInterestSetting->setCurrentIndex(-1);
            lupInterestSetting->setEditText(QString());
            bLoading = false;
            // With an empty base rate method the close-up sets iRateBase_Method to 0 when it is
            // not already 0, then sets the rate edits. An empty interest text gives index -1, and
            // the close-up then stores iCapitaliseOnDay as null and leaves the day box at a blank
            // 0, disabled.
            edtBaseRateMethodCloseUp(true);
            lupInterestSettingChange(QString());
            lupInterestSettingCloseUp();
        } else {
            const bool editing = iAction_Param == modeEdit;
            prcOpenRecords(editing);
            // Only account, transaction and trace go into edit; the address record is opened
            // writable but not put into edit here.
            if (editing) {
                qryLoans->edit();
                qryLoansTrn->edit();
                qrySystemTrace->edit();
                if (!qrySystemTrace->isEmpty())
                    qrySystemTrace->field(u"cSystemTraceNumber")
                        .setString(qrySystemTrace->field(u"cSystemTraceNumber").asString() + QStringLiteral("/*"));
            }
            const bool hasRow = !qryLoans->isEmpty();
            // No maturity date is shown as checked when the stored maturity equals the ledger's
            // maximum date.
            cbxNoMaturityDate->setChecked(hasRow &&
                                          qryLoans->field(u"dMaturityDate").asDate() == TLedgerLimits::fncMaxDate());
            // Index 1 (Capitalise Monthly) when bCapitaliseAuto is set, else Accrue; with no row
            // it is Accrue.
            lupInterestSetting->setCurrentIndex(hasRow && qryLoans->field(u"bCapitaliseAuto").asBool() ? 1 : 0);
            // Cleared before the handlers below so the rate fields, day box, party names, contact
            // fields and consolidates-to list follow the loaded account.
            bLoading = false;
            prcSetRateFields();
            lupInterestSettingChange(lupInterestSetting->currentText());
            lupBorrowerCloseUp(true);
            lupLenderCloseUp(true);
            lupParticipantCloseUp(true);
        }
        bLoading = false;
        // In both branches the maturity date edit follows the checkbox, then every control is
        // filled from the records.
        cbxNoMaturityDateClick();
        prcShowLookups();
    } catch (...) {
        bLoading = false;
        throw;
    }
}

// Puts the list on the party and shows its code; true when found.
bool TfrmLoanIssueAcc::fncSelectParty(LookupControl *box, int idParty)
{
    // Returns false when locate fails or when the row it lands on has another key. On success the
    // box shows the party's code; that text change reaches the change handler, which ignores
    // non-empty text.
    Dataset *list = box->list();
    if (!list->locate(box->keyField(), Value(idParty)))
        return false;
    if (list->currentRow().asInt(box->keyField()) != idParty)
        return false;
    box->setText(list->currentRow().asString(box->codeField()));
    return true;
}

// Each nonzero parameter party is selected and its close-up is run even when the selection failed,
// so the labels and address reflect the outcome.
void TfrmLoanIssueAcc::prcSelectParamParties()
{
    if (idBorrower_Param != 0) {
        fncSelectParty(lupBorrower, idBorrower_Param);
        lupBorrowerCloseUp(true);
    }
    if (idLender_Param != 0) {
        fncSelectParty(lupLender, idLender_Param);
        lupLenderCloseUp(true);
    }
    if (idParticipant_Param != 0) {
        fncSelectParty(lupParticipant, idParticipant_Param);
        lupParticipantCloseUp(true);
    }
    // With a lender but no participant parameter, the lender is chosen as participant too.
    if (idLender_Param != 0 && idParticipant_Param == 0) {
        // the lender is also the participant
        fncSelectParty(lupParticipant, idLender_Param);
        lupParticipantCloseUp(true);
    }
    prcStorePartyKeys();
}

// The chosen parties' keys into the account being entered.
void TfrmLoanIssueAcc::prcStorePartyKeys()
{
    // Keys are written only into an account in edit, such as a new one.
    if (!qryLoans->isOpen() || !qryLoans->isEditing())
        return;
    for (LookupControl *box : {static_cast<LookupControl *>(lupBorrower), static_cast<LookupControl *>(lupLender),
                               static_cast<LookupControl *>(lupParticipant)}) {
        const Value key = box->chosenKey();
        // A party with no chosen key leaves its field as it is, and an equal key is not written
        // again.
        if (!key.isNull() && !(qryLoans->currentRow().value(box->dataField()) == key))
            qryLoans->field(box->dataField()).setValue(key);
    }
}

// Shows the values the plain controls hold for the records.
void TfrmLoanIssueAcc::prcShowLookups()
{
    // bLoading is saved and restored rather than cleared, so this runs both inside a load and
    // after one.
    const bool wasLoading = bLoading;
    bLoading = true;
    for (FieldBinder *b : {bndLoans, bndAddress, bndTrn, bndTrace})
        b->refresh();
    prcShowDate(dtpStartDate, qryLoans, QStringLiteral("dStartDate"));
    prcShowDate(dtpMaturityDate, qryLoans, QStringLiteral("dMaturityDate"));
    prcShowDate(dtpTrnOpeningDate, qryLoansTrn, QStringLiteral("dDate"));
    const bool loans = qryLoans->isOpen() && !qryLoans->isEmpty();
    // With no account row the day box goes to 0, its blank value.
    sedCapitaliseOnDay->setValue(loans ? qryLoans->field(u"iCapitaliseOnDay").asInt() : 0);
    const bool trn = qryLoansTrn->isOpen() && !qryLoansTrn->isEmpty();
    // The opening value is read from the field chosen for the kind; a missing row, an empty field
    // name or a null value leaves the edit empty.
    const Value opening = trn && !cOpeningValueField.isEmpty() ? qryLoansTrn->currentRow().value(cOpeningValueField)
                                                                : Value();
    vOpeningValueShown.show(edtTrnOpeningValue, opening.isNull() ? std::nullopt : std::optional(opening.toDecimal()),
                            kAmountFormat);
    const char *rates[] = {"fRateBase", "fRateMargin", "fRatePenalty", "fRateTotal",
                           "fRateCOF",  "fBrokeragePerc", "fCommPerc"};
    const QList<QLineEdit *> edits = rateEdits();
    // Each rate edit shows the field at its own index, empty when there is no transaction row.
    for (int i = 0; i < edits.size(); ++i)
        edits[i]->setText(trn ? rateText(qryLoansTrn->currentRow().value(QString::fromLatin1(rates[i]))) : QString());
    bLoading = wasLoading;
}

void TfrmLoanIssueAcc::prcShowDate(DateEdit *box, Dataset *dataset, const QString &field)
{
    const bool row = dataset->isOpen() && !dataset->isEmpty();
    // An empty date-time is shown when the dataset has no row.
    box->setValue(row ? dataset->currentRow().asDateTime(field) : QDateTime());
}

// Sets a field of a record being entered; a shown record is left alone.
void TfrmLoanIssueAcc::prcWriteField(Dataset *dataset, const QString &field, const Value &value)
{
    // Closed, empty or read-only datasets are skipped; a record opened for showing is read-only,
    // so only new or edited accounts take the value.
    if (!dataset->isOpen() || dataset->isEmpty() || dataset->isReadOnly())
        return;
    prcRunAccountCommand([&] {
        // Puts the row into edit first when it is not already.
        if (!dataset->isEditing())
            dataset->edit();
        dataset->field(field).setValue(value);
    });
}

// ---------------------------------------------------------------- parties

void TfrmLoanIssueAcc::lupBorrowerChange(const QString &text)
{
    // Typing text waits for the close-up; only an emptied box clears the name and runs the
    // close-up as if changed, so the address and consolidates-to list follow.
    if (!text.isEmpty())
        return;
    lblBorrowerName->clear();
    lupBorrowerCloseUp(true);
}

void TfrmLoanIssueAcc::lupLenderChange(const QString &text)
{
    if (!text.isEmpty())
        return;
    lblLenderName->clear();
    lupLenderCloseUp(true);
}

void TfrmLoanIssueAcc::lupParticipantChange(const QString &text)
{
    if (!text.isEmpty())
        return;
    lblParticipantName->clear();
    lupParticipantCloseUp(true);
}

void TfrmLoanIssueAcc::lupBorrowerCloseUp(bool modified)
{
    // Ignored when the choice did not change or while loading.
    if (!modified || bLoading)
        return;
    prcRunAccountCommand([&] {
        prcShowBorrower();
        // The consolidates-to list depends on both borrower and lender, so either change reloads
        // it.
        prcLoadConsolidatesTo();
    });
}

void TfrmLoanIssueAcc::lupLenderCloseUp(bool modified)
{
    if (!modified || bLoading)
        return;
    prcRunAccountCommand([&] {
        prcShowLender();
        prcLoadConsolidatesTo();
    });
}

void TfrmLoanIssueAcc::lupParticipantCloseUp(bool modified)
{
    if (!modified || bLoading)
        return;
    // The participant only updates its label; it does not take part in the consolidates-to list.
    prcShowParticipant();
}

namespace {

QString partyLabel(const LookupControl *box, const char *codeField, const char *nameField)
{
    // Empty when nothing is chosen. Otherwise code and name come from the list's current row, e.g.
    // code B01 and name North Mill give "(B01) - North Mill".
    if (!box->isChosen())
        return QString();
    const Row row = box->list()->currentRow();
    return QStringLiteral("(") + row.asString(QString::fromLatin1(codeField)) + QStringLiteral(") - ") +
           row.asString(QString::fromLatin1(nameField));
}

// Copied field for field from the borrower into the account's address, so each name must exist in
// both tables.
const char *const kContactFields[] = {"cAddress1",      "cAddress2",      "cAddress3",  "cAddress4",
                                      "cContactPerson", "cContactNumber", "cFaxNumber", "cEmail"};

}  // namespace

void TfrmLoanIssueAcc::prcShowBorrower()
{
    // The label is set first because the branch below tests whether it is empty.
    lblBorrowerName->setText(partyLabel(lupBorrower, "cBorrowerCode", "cBorrowerName"));
    if (!qryLoansAddress->isOpen())
        return;
    const bool editing = qryLoansAddress->isEditing();
    if (!lblBorrowerName->text().isEmpty()) {
        qryBorrower->close();
        // The borrower id comes from the lookup list's current row, the row partyLabel just read.
        qryBorrower->param(u"idBorrower").setInt(qryLupBorrower->field(u"idBorrower").asInt());
        qryBorrower->open();
        // Contact fields are copied only when exactly one borrower row is found and the address
        // record is in edit.
        if (qryBorrower->recordCount() == 1 && editing) {
            for (const char *f : kContactFields) {
                const QString field = QString::fromLatin1(f);
                qryLoansAddress->field(field).setValue(qryBorrower->currentRow().value(field));
            }
        }
        qryBorrower->close();
    } else if (editing) {
        for (const char *f : kContactFields)
            qryLoansAddress->field(QString::fromLatin1(f)).setNull();
    }
}

void TfrmLoanIssueAcc::prcShowLender()
{
    lblLenderName->setText(partyLabel(lupLender, "cLenderCode", "cLenderName"));
}

void TfrmLoanIssueAcc::prcShowParticipant()
{
    lblParticipantName->setText(partyLabel(lupParticipant, "cLenderCode", "cLenderName"));
}

void TfrmLoanIssueAcc::prcLoadConsolidatesTo()
{
    Query *list = qryLupConsolidatesTo;
    // Both a borrower and a lender must be chosen, as their labels show, before the list is
    // narrowed to their accounts.
    if (!lblBorrowerName->text().isEmpty() && !lblLenderName->text().isEmpty()) {
        const int idBorrower = qryLupBorrower->field(u"idBorrower").asInt();
        const int idLender = qryLupLender->field(u"idLender").asInt();
        // The same borrower and lender as the open list means no reload; only the box is cleared
        // and disabled.
        if (list->isOpen() && list->param(u"idBorrower").asInt() == idBorrower &&
            list->param(u"idLender").asInt() == idLender) {
            lupConsolidatesTo->clear();
            lupConsolidatesTo->setEnabled(false);
            return;
        }
        lupConsolidatesTo->clear();
        list->close();
        list->param(u"idBorrower").setInt(idBorrower);
        list->param(u"idLender").setInt(idLender);
        list->param(u"LoanDeposit").setInt(iLoanOrDeposit_Param);
        list->open();
        // The list's title shows both codes, e.g. "Accounts for (B01) - [L07]".
        lupConsolidatesTo->setDialogTitle(QStringLiteral("Accounts for (") +
                                          qryLupBorrower->field(u"cBorrowerCode").asString() + QStringLiteral(") - [") +
                                          qryLupLender->field(u"cLenderCode").asString() + QStringLiteral("]"));
        // A target account that is not in the new list is reset to 0 on an account being entered
        // or edited; a target of 42 absent from the list becomes 0, and a target of 0 is left
        // alone.
        if ((iAction_Param == modeNew || iAction_Param == modeEdit) && qryLoans->isOpen() && qryLoans->isEditing()) {
            const qint64 idTarget = qryLoans->field(u"idLoan_ConsolidateTo").asInt64();
            if (idTarget != 0) {
                bool found = false;
                for (int pos = 0; pos < list->recordCount() && !found; ++pos)
                    found = list->row(pos).asInt64(u"idLoan") == idTarget;
                if (!found)
                    qryLoans->field(u"idLoan_ConsolidateTo").setInt64(0);
            }
        }
        lupConsolidatesTo->clear();
        lupConsolidatesTo->setEnabled(false);
        return;
    }
    // Without both parties the list is reopened with 0 for both, and the title asks for a borrower
    // and lender.
    lupConsolidatesTo->clear();
    list->close();
    list->param(u"idBorrower").setInt(0);
    list->param(u"idLender").setInt(0);
    list->param(u"LoanDeposit").setInt(iLoanOrDeposit_Param);
    list->open();
    lupConsolidatesTo->setDialogTitle(QStringLiteral("Please select a Borrower & Lender to list Accounts"));
}

// ---------------------------------------------------------------- terms and rates

void TfrmLoanIssueAcc::lupInterestSettingChange(const QString &text)
{
    // Ignored while loading; the close-up and the day box state are then set by the load itself.
    if (bLoading)
        return;
    // An emptied text becomes no selection, and the close-up stores the matching null day.
    if (text.isEmpty()) {
        lupInterestSetting->setCurrentIndex(-1);
        lupInterestSettingCloseUp();
    }
    // The day box is usable only for Capitalise Monthly.
    sedCapitaliseOnDay->setEnabled(lupInterestSetting->currentIndex() == 1);
}

void TfrmLoanIssueAcc::lupInterestSettingCloseUp()
{
    // Only an account in edit takes the setting.
    if (bLoading || !qryLoans->isOpen() || !qryLoans->isEditing())
        return;
    const bool monthly = lupInterestSetting->currentIndex() == 1;
    // Monthly starts capitalising on day 1; any other choice stores null.
    qryLoans->field(u"iCapitaliseOnDay").setValue(monthly ? Value(1) : Value());
    const bool wasLoading = bLoading;
    bLoading = true;
    // The box is set under bLoading so its own handler does not write the same day again.
    sedCapitaliseOnDay->setValue(monthly ? 1 : 0);
    bLoading = wasLoading;
    sedCapitaliseOnDay->setEnabled(monthly);
}

void TfrmLoanIssueAcc::cbxNoMaturityDateClick()
{
    // When checked, the maturity date cannot be edited.
    dtpMaturityDate->setEnabled(!cbxNoMaturityDate->isChecked());
}

void TfrmLoanIssueAcc::dtpStartDateChange()
{
    if (bLoading)
        return;
    // The start date is written through prcWriteField, so a read-only account ignores it.
    const Value start(dtpStartDate->value());
    prcWriteField(qryLoans, QStringLiteral("dStartDate"), start);
    // When both account and transaction are in edit, the transaction date follows the start date,
    // and the opening date display is updated under bLoading.
    if (qryLoans->isOpen() && qryLoans->isEditing() && qryLoansTrn->isOpen() && qryLoansTrn->isEditing()) {
        qryLoansTrn->field(u"dDate").setValue(start);
        const bool wasLoading = bLoading;
        bLoading = true;
        dtpTrnOpeningDate->setValue(dtpStartDate->value());
        bLoading = wasLoading;
    }
}

void TfrmLoanIssueAcc::edtBaseRateMethodChange(const QString &text)
{
    // Only an emptied method on an account in edit is handled; a chosen method arrives through the
    // close-up.
    if (!text.isEmpty() || bLoading || !qryLoans->isOpen() || !qryLoans->isEditing())
        return;
    // The stored method is cleared so the rate edits follow an empty method.
    if (!qryLoans->field(u"iRateBase_Method").isNull())
        qryLoans->field(u"iRateBase_Method").setNull();
    edtBaseRateMethodCloseUp(true);
}

void TfrmLoanIssueAcc::edtBaseRateMethodCloseUp(bool modified)
{
    if (!modified || !qryLoans->isOpen() || !qryLoans->isEditing())
        return;
    // An empty text with a nonzero method sets the method to 0 before the rate edits are set.
    if (edtBaseRateMethod->text().isEmpty() && qryLoans->field(u"iRateBase_Method").asInt() != 0)
        qryLoans->field(u"iRateBase_Method").setInt(0);
    prcSetRateFields();
}

// Which rates can be typed under the account's base rate method.
void TfrmLoanIssueAcc::prcSetRateFields()
{
    // With no account row the method counts as 0.
    const int method = qryLoans->isOpen() && !qryLoans->isEmpty() ? qryLoans->field(u"iRateBase_Method").asInt() : 0;
    // A method outside 0 to 4 leaves the edits as they are.
    if (method < 0 || method > 4)
        return;
    // Method 0 disables every rate; methods 1 to 3 enable all but all-in; method 4 enables all
    // seven. For example method 2 leaves all-in disabled.
    for (QLineEdit *e : {edtTrnBase, edtTrnMargin, edtTrnPenalty, edtTrnCOF, edtTrnBrokerage, edtTrnComm})
        e->setEnabled(method != 0);
    edtTrnAllIn->setEnabled(method == 4);
}

void TfrmLoanIssueAcc::edtRates_Recalc()
{
    // Only a transaction in edit is recalculated.
    if (!qryLoansTrn->isOpen() || !qryLoansTrn->isEditing())
        return;
    // a rate typed only in part leaves the all-in rate as it is; the save
    // names a rate that is still no number
    Decimal total;
    for (QLineEdit *e : {edtTrnBase, edtTrnMargin, edtTrnPenalty}) {
        Decimal part;
        QString ignored;
        // Each of the three must read as a number within plus or minus the ledger's maximum
        // amount; the first that fails stops the sum without touching the all-in rate.
        if (!fncReadTypedNumber(e->text(), QString(), Decimal(-TLedgerLimits::fncMaxAmount()),
                                TLedgerLimits::fncMaxAmount(), part, ignored))
            return;
        total += part;
    }
    // Base 7.25, margin 2.5 and penalty 0 store 9.75 as fRateTotal and show "9.75" in the all-in
    // edit.
    qryLoansTrn->field(u"fRateTotal").setDouble(total.toDouble());
    edtTrnAllIn->setText(total.normalized().toString());
}

// ---------------------------------------------------------------- close

void TfrmLoanIssueAcc::prcCloseDatasets()
{
    // Unsaved edits and cached updates are discarded, not applied, before each record closes.
    for (Query *q : records()) {
        if (q->isOpen()) {
            q->cancel();
            q->cancelUpdates();
        }
        q->close();
    }
    // The lookup lists and both parameterised queries close too, so the next FormShow reopens them
    // all.
    for (Query *q : lookupLists())
        q->close();
    qryBorrower->close();
    qryLupConsolidatesTo->close();
}

void TfrmLoanIssueAcc::closeEvent(QCloseEvent *event)
{
    // Datasets close before the close is accepted and the form deleted.
    prcCloseDatasets();
    event->accept();
}

}  // namespace qv
