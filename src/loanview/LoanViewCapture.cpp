// The capture of a transaction on the loan view: the "New/Edit Transaction"
// tab, its checks and its submission through spLoanTransaction_Issue.
#include "loanview/TfrmLoanView.h"

#include "common/DateFormat.h"
#include "common/DisplayFormat.h"
#include "common/Decimal.h"
#include "common/LoginGlobals.h"
#include "data/DataErrors.h"
#include "data/DataRoutines.h"
#include "data/TdmConnect.h"
#include "data/TransactionGuard.h"
#include "loanview/LoanViewCommon.h"
#include "widgets/Dialogs.h"
#include "widgets/FieldEditors.h"
#include "widgets/ReadOnlyLook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qv {

using namespace loanview;

namespace {

// The program's limits on what a transaction carries.
const Decimal kMaxAmount = Decimal::parse(std::string_view("100000000000000"));
// Rates are checked against these bounds inclusively in fncValidateTransaction, so -100 and 1000
// themselves pass; an empty rate box is not checked and is sent as 0.
const Decimal kMinRate = Decimal(-100);
const Decimal kMaxRate = Decimal(1000);

// Turns what is typed into capitals.
class CapitalsValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Every keystroke is turned into capitals in place and the result is always Acceptable, so
    // this validator never blocks any text. It only changes what the box holds.
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// A number typed into a box ("1,250.50"); nullopt for an empty box; raises
// ConversionError naming the field for a text that is no number.
std::optional<Decimal> typedNumber(const QLineEdit *edit, const QString &label)
{
    // Every comma is dropped wherever it stands, so "1,250.50" reads as 1250.50 and "1,2" reads as
    // 12. Blanks around the text are trimmed first, so a box holding only spaces counts as empty.
    const QString text = edit->text().trimmed().remove(u',');
    if (text.isEmpty())
        return std::nullopt;
    Decimal d;
    if (!Decimal::tryParse(text.toStdString(), d))
        throw ConversionError(QStringLiteral("'%1' is not a valid number for %2").arg(edit->text(), label));
    return d;
}

// Rates and the rate total are written through this, both when they come from a query and after
// edtRates_Recalc sums them. Current and new rates therefore show in the same form.
QString numberText(const Decimal &d)
{
    return d.normalized().toString();
}

// The transaction's value as its field shows it: 2 decimals with thousands
// separators, and the third and fourth where it has them (it keeps 4).
QString valueText(const Decimal &d)
{
    // For example, 1234.5 shows as "1,234.50" and 1234.5678 as "1,234.5678".
    return formatNumber(d, QStringLiteral(",0.00##"));
}

// Odd kinds (1, 3, 5, 7, 9) come from the new-transaction buttons, and even kinds (2 to 10) come
// from btnEditClick. This choice decides @iAction and the ids sent, and which pending-transaction
// checks apply.
bool isChange(int kind)
{
    return kind % 2 == 0;
}

// The kinds set up alike: 1/2 debit or credit, 3/4 rates, 5/6 close,
// 7/8 capitalise, 9/10 refinance.
int kindGroup(int kind)
{
    // Integer division pairs each new kind with its edit: 1 and 2 give 1, and 9 and 10 give 5.
    // Kind 0, the state after cancel, gives group 0, which every group test skips.
    return (kind + 1) / 2;
}

}  // namespace

// Builds the widgets that every other method here reads, so it must run before any capture starts.
// Each widget has a parent widget or layout, so Qt owns and deletes them.
void TfrmLoanView::buildCaptureTab(QWidget *page)
{
    auto *columns = new QHBoxLayout(page);

    auto *details = new QGroupBox(QStringLiteral("Trasaction Details"), page);
    details->setObjectName(QStringLiteral("grpTransactionDetails"));
    auto *form = new QFormLayout(details);
    // A maxLength of 0 leaves the box at Qt's default limit; the value box uses this and is
    // bounded by its validator instead.
    const auto edit = [&](const char *name, int maxLength) {
        auto *e = new QLineEdit(details);
        e->setObjectName(QString::fromLatin1(name));
        if (maxLength > 0)
            e->setMaxLength(maxLength);
        return e;
    };
    edtSystemTraceNumber = edit("edtSystemTraceNumber", 50);
    edtTrnType = edit("edtTrnType", 50);
    // Both boxes are filled by code only: the trace number in prcNewTransaction or
    // prcEditTransaction, and the type through the lookup in prcShowBuffer.
    prcSetReadOnlyLook(edtSystemTraceNumber, true);
    prcSetReadOnlyLook(edtTrnType, true);
    form->addRow(QStringLiteral("System Trace #"), edtSystemTraceNumber);
    form->addRow(QStringLiteral("Transaction Type"), edtTrnType);
    dtpTrnDate = new DateEdit(false, details);
    dtpTrnDate->setObjectName(QStringLiteral("dtpTrnDate"));
    // The transaction date can never be cleared, so fncValidateTransaction and
    // prcSubmitTransaction always read a date from it.
    dtpTrnDate->setEmptyAllowed(false);
    form->addRow(QStringLiteral("Transaction Date"), dtpTrnDate);
    edtOurReference = edit("edtOurReference", 30);
    edtYourReference = edit("edtYourReference", 30);
    edtDescription = edit("edtDescription", 100);
    // Each validator takes its box as parent and is deleted with it.
    for (QLineEdit *e : {edtOurReference, edtYourReference, edtDescription})
        e->setValidator(new CapitalsValidator(e));
    form->addRow(QStringLiteral("Our Reference"), edtOurReference);
    form->addRow(QStringLiteral("Your Reference"), edtYourReference);
    form->addRow(QStringLiteral("Description"), edtDescription);
    auto *valueRow = new QHBoxLayout;
    edtValue = edit("edtValue", 0);
    edtValue->setValidator(new NumberValidator(15, 4, edtValue));
    edtValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cbxDrCr = new QComboBox(details);
    cbxDrCr->setObjectName(QStringLiteral("cbxDrCr"));
    cbxDrCr->addItems({QStringLiteral("Debit"), QStringLiteral("Credit")});
    valueRow->addWidget(edtValue, 1);
    valueRow->addWidget(cbxDrCr);
    form->addRow(QStringLiteral("Transaction Value"), valueRow);
    columns->addWidget(details, 2);

    // Builds one row per entry of kRateFields. Current and new groups are both built here, so
    // index i names the same rate in both arrays, which prcCopyCurrentRatesToNew relies on. Boxes
    // are named from the prefix plus the rate's field name.
    const auto rateGroup = [&](const char *name, const QString &title, std::array<QLineEdit *, kRates> &edits,
                               const char *prefix) {
        auto *group = new QGroupBox(title, page);
        group->setObjectName(QString::fromLatin1(name));
        auto *rates = new QFormLayout(group);
        for (int i = 0; i < kRates; ++i) {
            auto *e = new QLineEdit(group);
            e->setObjectName(QString::fromLatin1(prefix) + QString::fromLatin1(kRateFields[i].field));
            e->setValidator(new NumberValidator(4, 4, e));
            e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            rates->addRow(QString::fromLatin1(kRateFields[i].caption), e);
            edits[static_cast<std::size_t>(i)] = e;
        }
        columns->addWidget(group, 1);
        return group;
    };
    grpCurrentRates = rateGroup("grpCurrentRates", QStringLiteral("Current Rates"), edtCurrentRates, "edtCurrent_");
    // Current rates come only from qryGetCurrentRates, so the user never types into them.
    for (QLineEdit *e : edtCurrentRates)
        prcSetReadOnlyLook(e, true);
    grpNewRates = rateGroup("grpNewRates", QStringLiteral("New Rates"), edtNewRates, "edtNew_");

    auto *right = new QVBoxLayout;
    grpNewLoanInfo = new QGroupBox(QStringLiteral("New Loan Info (for Refinance)"), page);
    grpNewLoanInfo->setObjectName(QStringLiteral("grpNewLoanInfo"));
    auto *loanInfo = new QFormLayout(grpNewLoanInfo);
    dtpMaturityDate = new DateEdit(false, grpNewLoanInfo);
    dtpMaturityDate->setObjectName(QStringLiteral("dtpMaturityDate"));
    dtpMaturityDate->setEmptyAllowed(false);
    loanInfo->addRow(QStringLiteral("Maturity Date"), dtpMaturityDate);
    cbxNoMaturityDate = new QCheckBox(QStringLiteral("No Maturity Date"), grpNewLoanInfo);
    cbxNoMaturityDate->setObjectName(QStringLiteral("cbxNoMaturityDate"));
    loanInfo->addRow(QString(), cbxNoMaturityDate);
    right->addWidget(grpNewLoanInfo);
    auto *buttons = new QHBoxLayout;
    btnDrCrSave = new QPushButton(QStringLiteral("Save"), page);
    btnDrCrSave->setObjectName(QStringLiteral("btnDrCrSave"));
    btnDrCrCancel = new QPushButton(QStringLiteral("Cancel"), page);
    btnDrCrCancel->setObjectName(QStringLiteral("btnDrCrCancel"));
    // Neither button becomes an auto-default button that Enter could press.
    for (QPushButton *b : {btnDrCrSave, btnDrCrCancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    right->addLayout(buttons);
    right->addStretch(1);
    columns->addLayout(right, 1);

    connect(btnDrCrSave, &QPushButton::clicked, this, &TfrmLoanView::btnDrCrSaveClick);
    connect(btnDrCrCancel, &QPushButton::clicked, this, &TfrmLoanView::btnDrCrCancelClick);
    // A new transaction date reloads the current rates and, for close and refinance, the balance
    // (see dtpTrnDateChange).
    connect(dtpTrnDate, &QDateTimeEdit::dateChanged, this, &TfrmLoanView::dtpTrnDateChange);
    connect(cbxNoMaturityDate, &QCheckBox::clicked, this, &TfrmLoanView::cbxNoMaturityDateClick);
    // Only the first three new rates feed the total. Editing them recomputes the box at
    // kRateTotalIndex.
    for (int i : {0, 1, 2})
        connect(edtNewRates[static_cast<std::size_t>(i)], &QLineEdit::textEdited, this, &TfrmLoanView::edtRates_Recalc);
}

// ---------------------------------------------------------------- commands

void TfrmLoanView::btnDebitClick()
{
    // Kind 1 is a new debit or credit. The side passed here is preselected only for kind 1; the
    // other buttons pass Debit, and prcNewTransaction ignores it for them.
    iDrCr_Button_Action = 1;
    prcNewTransaction(DrCr::Debit);
}

void TfrmLoanView::btnCreditClick()
{
    iDrCr_Button_Action = 1;
    prcNewTransaction(DrCr::Credit);
}

void TfrmLoanView::btnChangeRatesClick()
{
    iDrCr_Button_Action = 3;
    prcNewTransaction(DrCr::Debit);
}

void TfrmLoanView::btnCloseAccClick()
{
    iDrCr_Button_Action = 5;
    prcNewTransaction(DrCr::Debit);
}

void TfrmLoanView::btnCapInterestClick()
{
    iDrCr_Button_Action = 7;
    prcNewTransaction(DrCr::Debit);
}

void TfrmLoanView::btnRefinanceAccClick()
{
    iDrCr_Button_Action = 9;
    prcNewTransaction(DrCr::Debit);
}

void TfrmLoanView::btnEditClick()
{
    if (!transactionsHaveRows())
        return;
    // Server transaction types map to edit kinds as the inverse of typeOfKind in
    // prcNewTransaction: 2→2, 5→4, 3→6, 6→8, 4→10. Any other type, for example 1, is refused with
    // a message.
    const int type = qryLoanTransactions->field(u"iTrnType").asInt();
    int kind = 0;
    switch (type) {
    case 2:
        kind = 2;
        break;
    case 5:
        kind = 4;
        break;
    case 3:
        kind = 6;
        break;
    case 6:
        kind = 8;
        break;
    case 4:
        kind = 10;
        break;
    default:
        Dialogs::instance().info(QStringLiteral("Cant Edit this type of Transaction"));
        return;
    }
    iDrCr_Button_Action = kind;
    // The capture is opened on the row's key, and its latest trace supplies the trace number and
    // the action read for the change check.
    prcEditTransaction(qryLoanTransactions->field(u"idLast_SysTrace").asInt64(),
                       qryLoanTransactions->field(u"idLoanTrn").asInt64());
}

// ---------------------------------------------------------------- the panel

void TfrmLoanView::prcSetupPanel()
{
    // Group 1 lets the user pick debit or credit and type the value. Groups 3 and 5 show the side
    // but disable it, because prcApplyBalanceRule sets both the side and the value. New rates show
    // for rate changes and refinances, and only refinance shows maturity. The description is
    // read-only there because btnDrCrSaveClick writes it.
    const int group = kindGroup(iDrCr_Button_Action);
    const bool drCrVisible = group == 1 || group == 3 || group == 5;
    cbxDrCr->setVisible(drCrVisible);
    cbxDrCr->setEnabled(group == 1);
    const bool rates = group == 2 || group == 5;
    grpNewRates->setVisible(rates);
    prcSetReadOnlyLook(edtValue, group != 1);
    grpNewLoanInfo->setVisible(group == 5);
    prcSetReadOnlyLook(edtDescription, group == 5);
    if (rates) {
        // For methods 1–3 the total is the only read-only rate, since edtRates_Recalc computes it.
        // Method 4 makes every rate typed. Other methods leave the look from the last capture
        // unchanged.
        if (iRateBase_Method_ >= 1 && iRateBase_Method_ <= 3) {
            for (int i = 0; i < kRates; ++i)
                prcSetReadOnlyLook(edtNewRates[static_cast<std::size_t>(i)], i == kRateTotalIndex);
        } else if (iRateBase_Method_ == 4) {
            for (QLineEdit *e : edtNewRates)
                prcSetReadOnlyLook(e, false);
        }
    }
}

void TfrmLoanView::prcOpenCurrentRates(const QDate &day)
{
    // The query is closed before its parameters change, so the reopen uses the new loan and day.
    // The day goes in as midnight UTC, which Value keeps free of any time-zone shift.
    qryGetCurrentRates->close();
    qryGetCurrentRates->param(u"idLoan").setInt64(idLoan_Load_Param);
    qryGetCurrentRates->param(u"dDateTo").setDateTime(QDateTime(day, QTime(0, 0), Qt::UTC));
    qryGetCurrentRates->open();
    for (int i = 0; i < kRates; ++i) {
        const QString field = QString::fromLatin1(kRateFields[i].field);
        QString text;
        // An empty result or a NULL rate leaves the box empty, so that rate's old text is cleared.
        if (!qryGetCurrentRates->isEmpty() && !qryGetCurrentRates->field(field).isNull())
            text = numberText(Decimal::fromDouble(qryGetCurrentRates->field(field).asDouble(), 4));
        edtCurrentRates[static_cast<std::size_t>(i)]->setText(text);
    }
}

// Copies text box by box, so the new rates start as the rates in force on the transaction date.
void TfrmLoanView::prcCopyCurrentRatesToNew()
{
    for (int i = 0; i < kRates; ++i)
        edtNewRates[static_cast<std::size_t>(i)]->setText(edtCurrentRates[static_cast<std::size_t>(i)]->text());
}

// A positive balance is offered as a debit of that amount. Zero or a negative balance is offered
// as a credit of its negation, for example -250 gives "250.00" Credit, and 0 gives "0.00" Credit.
// No row counts as 0. The query stays open, because fncValidateTransaction reads the pending
// counts from it and dtpTrnDateChange tests isOpen.
void TfrmLoanView::prcApplyBalanceRule(const QDate &day)
{
    qryGetBalanceOnDay->close();
    qryGetBalanceOnDay->param(u"idLoan").setInt64(idLoan_Load_Param);
    qryGetBalanceOnDay->param(u"dDateTo").setDateTime(QDateTime(day, QTime(0, 0), Qt::UTC));
    qryGetBalanceOnDay->open();
    const Decimal balance =
        qryGetBalanceOnDay->isEmpty() ? Decimal(0) : qryGetBalanceOnDay->field(u"fCurrentBalance").asDecimal();
    if (balance > Decimal(0)) {
        edtValue->setText(valueText(balance));
        cbxDrCr->setCurrentIndex(0);
    } else {
        edtValue->setText(valueText(Decimal(0) - balance));
        cbxDrCr->setCurrentIndex(1);
    }
}

void TfrmLoanView::prcShowBuffer()
{
    // Fills the boxes from the row buffer of qryLoansTrn_New. It does not touch the value box or
    // the debit/credit choice, which each caller sets afterwards.
    const Row r = qryLoansTrn_New->currentRow();
    edtTrnType->setText(r.isNull(u"lup_TrnType") ? QString() : r.asString(u"lup_TrnType"));
    // Blocks signals so that loading the date does not run dtpTrnDateChange, which would reload
    // rates and the balance in the middle of setup.
    const QSignalBlocker block(dtpTrnDate);
    dtpTrnDate->setDateValue(r.isNull(u"dDate") ? QDate() : r.value(u"dDate").toDateTime().date());
    edtOurReference->setText(r.asString(u"cOurReference"));
    edtYourReference->setText(r.asString(u"cYourReference"));
    edtDescription->setText(r.asString(u"cDescription"));
    for (int i = 0; i < kRates; ++i) {
        const QString field = QString::fromLatin1(kRateFields[i].field);
        edtNewRates[static_cast<std::size_t>(i)]->setText(
            r.isNull(field) ? QString() : numberText(Decimal::fromDouble(r.asDouble(field), 4)));
    }
}

// An approved row with a change waiting for a decision (status 3) keeps its
// approved values; the change is in the row's latest trace. The buffer takes
// the change, so that the capture shows what waits and a save without edits
// submits it again rather than the approved values.
void TfrmLoanView::prcTakePendingChange()
{
    // Only a row in status PendingChanged takes values from its trace. Every other row keeps the
    // buffer exactly as it was loaded.
    if (qryLoansTrn_New->field(u"iTrnStatus").asInt() != PendingChanged)
        return;
    qryLoanTrace_Trn->close();
    qryLoanTrace_Trn->param(u"idSystemTrace").setInt64(qryLoansTrn_New->field(u"idLast_SysTrace").asInt64());
    qryLoanTrace_Trn->open();
    if (!qryLoanTrace_Trn->isEmpty()) {
        // every value the trace holds, its keys aside
        const QStringList keys{QStringLiteral("idLoan_Trace_Trn"), QStringLiteral("idSystemTrace"),
                               QStringLiteral("idLoan")};
        const Row pending = qryLoanTrace_Trn->currentRow();
        // Copies each trace field that the row also has, skipping the three keys
        // case-insensitively so that the row keeps its own identity. The pending row is taken as a
        // snapshot before any copy.
        for (const QString &name : qryLoanTrace_Trn->fieldNames()) {
            if (!keys.contains(name, Qt::CaseInsensitive) && qryLoansTrn_New->fieldIndex(name) >= 0)
                qryLoansTrn_New->field(name).setValue(pending.value(name));
        }
    }
    qryLoanTrace_Trn->close();
}

// Shared start of new and edit captures: it shows the tab, limits the date to the loan's start,
// and sets up the panel for the current kind. Closing the balance query stops dtpTrnDateChange
// from applying the balance rule until a kind that needs it opens the query again.
void TfrmLoanView::prcOpenCapture(qint64 idLoanTrn)
{
    pgcTransactions->setTabVisible(pgcTransactions->indexOf(tsNewEditTransaction), true);
    pgcTransactions->setCurrentWidget(tsNewEditTransaction);
    if (dStartDate_.isValid())
        dtpTrnDate->setMinimumDate(dStartDate_);
    prcSetupPanel();
    qryGetBalanceOnDay->close();
    qryLupTrnType->close();
    // The lookup source is opened before the transaction query, so lup_TrnType can resolve the
    // type description when the row loads.
    qryLupTrnType->open();
    qryLoansTrn_New->close();
    // The lookup is defined only once; later captures find the field already present and reuse it.
    if (qryLoansTrn_New->fieldIndex(u"lup_TrnType") < 0)
        qryLoansTrn_New->defineLookupField(QStringLiteral("lup_TrnType"), QStringLiteral("iTrnType"), qryLupTrnType,
                                           QStringLiteral("iTrnType"), QStringLiteral("cDesc"));
    // A new transaction passes 0 and then appends. An edit passes the row's key and finds the row
    // missing when the query comes back empty.
    qryLoansTrn_New->param(u"idLoanTrn").setInt64(idLoanTrn);
    qryLoansTrn_New->open();
    edtOurReference->setFocus();  // the first box the user fills
}

void TfrmLoanView::prcNewTransaction(DrCr preselected)
{
    try {
        prcOpenCapture(0);
        if (iDrCr_Button_Action == 1)
            cbxDrCr->setCurrentIndex(preselected == DrCr::Debit ? 0 : 1);
        qryLoansTrn_New->append();
        // Server transaction type for each kind, indexed 0..10. New and edit kinds of a group
        // share a type, for example kinds 3 and 4 both give 5.
        static const int typeOfKind[] = {0, 2, 2, 5, 5, 3, 3, 6, 6, 4, 4};
        qryLoansTrn_New->field(u"iTrnType").setInt(typeOfKind[iDrCr_Button_Action]);
        // The date comes from the server's clock, not the workstation's, and is stored as midnight
        // UTC like every date sent here.
        const QDate today = fncServerDate();
        qryLoansTrn_New->field(u"dDate").setDateTime(QDateTime(today, QTime(0, 0), Qt::UTC));
        prcOpenCurrentRates(today);

        // Opening with id 0 and appending gives a trace row to hold the new trace number, which is
        // also shown in its box.
        qrySystemTrace->close();
        qrySystemTrace->param(u"idSystemTrace").setInt64(0);
        qrySystemTrace->open();
        qrySystemTrace->append();
        qrySystemTrace->field(u"cSystemTraceNumber")
            .setString(TdmConnect::instance().fncNewLoanTraceNumber(false));
        edtSystemTraceNumber->setText(qrySystemTrace->field(u"cSystemTraceNumber").asString());
        // Runs after iTrnType and dDate are set, so the type and today's date appear; the value
        // box is then cleared for each kind to fill in.
        prcShowBuffer();
        edtValue->clear();
        // A new transaction has no trace action to check, and prcSubmitTransaction sends NULL for
        // it.
        iTraceActionRead_ = 0;

        switch (iDrCr_Button_Action) {
        case 3:
            edtValue->setText(valueText(Decimal(0)));
            prcCopyCurrentRatesToNew();
            break;
        case 5:
            prcApplyBalanceRule(today);
            break;
        case 7:
            edtValue->setText(valueText(Decimal(0)));
            break;
        case 9:
            prcApplyBalanceRule(today);
            prcCopyCurrentRatesToNew();
            // A maturity in the year kNoMaturityYear is read as no maturity, so the box is ticked
            // and the date field is set to today.
            if (dMaturityDate_.isValid() && dMaturityDate_.year() != kNoMaturityYear) {
                cbxNoMaturityDate->setChecked(false);
                dtpMaturityDate->setDateValue(dMaturityDate_);
            } else {
                cbxNoMaturityDate->setChecked(true);
                dtpMaturityDate->setDateValue(today);
            }
            // setChecked does not emit clicked, so the date field's enabled state is brought in
            // line by hand.
            cbxNoMaturityDateClick();
            break;
        default:
            break;
        }
    } catch (const std::exception &e) {
        // On any failure the capture tab stays open with whatever was loaded so far.
        prcShowError(e);
    }
}

void TfrmLoanView::prcEditTransaction(qint64 idSystemTrace, qint64 idLoanTrn)
{
    try {
        prcOpenCapture(idLoanTrn);
        if (qryLoansTrn_New->isEmpty()) {
            // The row is gone from the server, so the capture closes and returns to the list.
            btnDrCrCancelClick();
            return;
        }
        qryLoansTrn_New->edit();
        // Runs before the date is read, so a pending change's date chooses the rates and balance
        // shown.
        prcTakePendingChange();
        const QDate day = qryLoansTrn_New->field(u"dDate").value().toDateTime().date();
        prcOpenCurrentRates(day);

        qrySystemTrace->close();
        qrySystemTrace->param(u"idSystemTrace").setInt64(idSystemTrace);
        qrySystemTrace->open();
        // the trace's action now: a change is refused if it moved on meanwhile
        iTraceActionRead_ = qrySystemTrace->isEmpty() || qrySystemTrace->field(u"iTraceAction").isNull()
                                ? 1
                                : qrySystemTrace->field(u"iTraceAction").asInt();
        edtSystemTraceNumber->setText(
            (qrySystemTrace->isEmpty() ? QString() : qrySystemTrace->field(u"cSystemTraceNumber").asString()) +
            QStringLiteral("/*"));
        prcShowBuffer();

        switch (iDrCr_Button_Action) {
        case 2: {
            // A NULL or zero debit means the row is a credit. For example, fDebit 0 and fCredit
            // 500 show as Credit "500.00".
            const Decimal debit = qryLoansTrn_New->field(u"fDebit").isNull() ? Decimal(0)
                                                                             : qryLoansTrn_New->field(u"fDebit").asDecimal();
            if (!debit.isZero()) {
                cbxDrCr->setCurrentIndex(0);
                edtValue->setText(valueText(debit));
            } else {
                cbxDrCr->setCurrentIndex(1);
                edtValue->setText(valueText(qryLoansTrn_New->field(u"fCredit").asDecimal()));
            }
            break;
        }
        // Rate changes and capitalisations carry no amount, so the value shows zero.
        case 4:
        case 8:
            edtValue->setText(valueText(Decimal(0)));
            break;
        case 6:
            prcApplyBalanceRule(day);
            break;
        case 10: {
            prcApplyBalanceRule(day);
            const QString description = qryLoansTrn_New->field(u"cDescription").asString();
            // An empty description falls back to the loan's maturity. A description matching the
            // indefinite text ticks the box. Any other text is read as the 10 characters after the
            // 21-character prefix "Refinance Maturity = " written by btnDrCrSaveClick. A date that
            // cannot be read falls back to the loan's maturity.
            if (description.isEmpty()) {
                cbxNoMaturityDate->setChecked(false);
                dtpMaturityDate->setDateValue(dMaturityDate_);
            } else if (description.compare(QLatin1String("REFINANCE MATURITY = INDEFINITE"), Qt::CaseInsensitive) == 0) {
                cbxNoMaturityDate->setChecked(true);
                dtpMaturityDate->setDateValue(fncServerDate());
            } else {
                cbxNoMaturityDate->setChecked(false);
                QDate maturity;
                try {
                    maturity = textToDate(QStringView(description).mid(21, 10));
                } catch (const ConversionError &) {
                    maturity = dMaturityDate_;
                }
                dtpMaturityDate->setDateValue(maturity);
            }
            cbxNoMaturityDateClick();
            break;
        }
        default:
            break;
        }
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

void TfrmLoanView::edtRates_Recalc()
{
    const int group = kindGroup(iDrCr_Button_Action);
    // Recalculates only while a rate-bearing capture is being edited and the rate method derives
    // the total (methods 1–3); method 4 leaves the total as typed.
    if (!qryLoansTrn_New->isEditing() || (group != 2 && group != 5))
        return;
    if (iRateBase_Method_ < 1 || iRateBase_Method_ > 3)
        return;
    try {
        Decimal total(0);
        // An empty rate counts as zero. For example, 2.5, 1.25 and an empty box give "3.75".
        for (int i : {0, 1, 2}) {
            const auto rate = typedNumber(edtNewRates[static_cast<std::size_t>(i)], QString::fromLatin1(kRateFields[i].caption));
            if (rate)
                total = total + *rate;
        }
        edtNewRates[kRateTotalIndex]->setText(numberText(total));
    } catch (const ConversionError &) {
        // a rate typed only in part ("-"): the total follows once it reads as a number
    }
}

void TfrmLoanView::dtpTrnDateChange()
{
    // Kind 0 means no capture is open, so date changes during setup or after cancel do nothing.
    if (iDrCr_Button_Action == 0)
        return;
    try {
        const QDate day = dtpTrnDate->value().date();
        if (qryGetCurrentRates->isOpen()) {
            prcOpenCurrentRates(day);
            // Only a new row has its new rates replaced by the rates for the new date; an edit
            // keeps the rates stored or typed.
            const bool isNew = qryLoansTrn_New->isOpen() && qryLoansTrn_New->state() == DatasetState::Insert;
            if (grpNewRates->isVisible() && isNew)
                prcCopyCurrentRatesToNew();
        }
        const int group = kindGroup(iDrCr_Button_Action);
        // Close and refinance re-offer the balance for the chosen day, but only once the balance
        // query has been opened for this capture.
        if (qryGetBalanceOnDay->isOpen() && qryLoansTrn_New->isEditing() && (group == 3 || group == 5))
            prcApplyBalanceRule(day);
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

void TfrmLoanView::cbxNoMaturityDateClick()
{
    // Ticked means no maturity, so the date cannot be edited.
    dtpMaturityDate->setEnabled(!cbxNoMaturityDate->isChecked());
}

// ---------------------------------------------------------------- checks and save

bool TfrmLoanView::fncValidateTransaction()
{
    Dialogs &dlg = Dialogs::instance();
    // Puts focus on the offending box, selects its text, shows the message and returns false, so
    // each check is a single return. The first failing check is the only one reported.
    const auto refuse = [&dlg](QWidget *focus, const QString &message) {
        focus->setFocus();
        if (auto *line = qobject_cast<QLineEdit *>(focus))
            line->selectAll();
        dlg.confirmOk(message);
        return false;
    };
    const int kind = iDrCr_Button_Action;
    const int group = kindGroup(kind);
    const QDate day = dtpTrnDate->value().date();
    // Only a fully empty reference is refused; spaces alone pass.
    if (edtOurReference->text().isEmpty())
        return refuse(edtOurReference, QStringLiteral("Please enter \"Our Reference\""));
    if (edtYourReference->text().isEmpty())
        return refuse(edtYourReference, QStringLiteral("Please enter \"Your Reference\""));
    if (dStartDate_.isValid() && day < dStartDate_)
        return refuse(dtpTrnDate,
                      QStringLiteral("Not allowed to add a \"Tansaction Date\" before the \"Start Date\" of the Loan"));

    // the program's limits on amounts and rates
    std::optional<Decimal> value;
    try {
        value = typedNumber(edtValue, QStringLiteral("Transaction Value"));
    } catch (const ConversionError &e) {
        return refuse(edtValue, e.message());
    }
    // Debits and credits need a positive amount. Other kinds may leave the box empty, which
    // prcSubmitTransaction sends as zero.
    if (group == 1 && (!value || *value <= Decimal(0)))
        return refuse(edtValue, QStringLiteral("Please enter a \"Transaction Value\" greater than zero"));
    // Bounds are inclusive, so exactly 100000000000000 passes and 100000000000000.01 is refused.
    if (value && (*value > kMaxAmount || *value < Decimal(0) - kMaxAmount))
        return refuse(edtValue, QStringLiteral("\"Transaction Value\" may not be more than 100,000,000,000,000.00"));
    if (group == 2 || group == 5) {
        for (int i = 0; i < kRates; ++i) {
            QLineEdit *edit = edtNewRates[static_cast<std::size_t>(i)];
            const QString caption = QString::fromLatin1(kRateFields[i].caption);
            std::optional<Decimal> rate;
            try {
                rate = typedNumber(edit, caption);
            } catch (const ConversionError &e) {
                return refuse(edit, e.message());
            }
            if (rate && (*rate < kMinRate || *rate > kMaxRate))
                return refuse(edit, QStringLiteral("\"%1\" must lie between -100 and 1,000 %").arg(caption));
        }
    }

    if (group == 3 || group == 5) {
        // The balance is re-read for the chosen date. This also rewrites the offered value and
        // side, and it refreshes the counts read below.
        prcApplyBalanceRule(day);
        const int pending = qryGetBalanceOnDay->field(u"iPendingTrn").asInt();
        const int pendingClose = qryGetBalanceOnDay->field(u"iPendingTrn_CloseAcc").asInt();
        const QString pendingText =
            QStringLiteral("Not allowed to Close when there is still Pending Transactions on this account");
        const QString afterText =
            QStringLiteral("Not allowed to close when there is Transactions after the Selected Closing Date");
        // A new close or refinance is refused with any pending transaction. An edit is allowed
        // when every pending transaction is a closing one: pending 2 with 2 closes passes, pending
        // 2 with 1 close is refused. Edits also use a count of later transactions that leaves
        // closing ones out.
        if (!isChange(kind)) {
            if (pending > 0)
                return refuse(edtValue, pendingText);
            if (qryGetBalanceOnDay->field(u"iAfterBalanceDateTrn").asInt() > 0)
                return refuse(dtpTrnDate, afterText);
        } else {
            if (pending > 0 && pending != pendingClose)
                return refuse(edtValue, pendingText);
            if (qryGetBalanceOnDay->field(u"iAfterBalanceDateTrn_ExclCloseAcc").asInt() > 0)
                return refuse(dtpTrnDate, afterText);
        }
    }
    // The maturity may equal the transaction date, since only a later transaction date is refused.
    if (group == 5 && !cbxNoMaturityDate->isChecked() && day > dtpMaturityDate->value().date())
        return refuse(dtpMaturityDate, QStringLiteral("Please enter a \"Maturity Date\" that is after the Refinanced "
                                                      "Start Date ie. \"Transaction Date\""));
    return true;
}

void TfrmLoanView::btnDrCrSaveClick()
{
    // Kind 0 after cancel, or any value outside 1..10, makes Save do nothing.
    if (iDrCr_Button_Action < 1 || iDrCr_Button_Action > 10)
        return;
    if (!fncValidateTransaction())
        return;
    if (kindGroup(iDrCr_Button_Action) == 5) {
        // The refinance description is built here from the maturity choice, overwriting the
        // read-only box. prcEditTransaction reads the date back from after this prefix.
        edtDescription->setText(cbxNoMaturityDate->isChecked()
                                    ? QStringLiteral("Refinance Maturity = Indefinite")
                                    : QStringLiteral("Refinance Maturity = ") + dateToText(dtpMaturityDate->value().date()));
    }
    prcSubmitTransaction();
}

void TfrmLoanView::prcSubmitTransaction()
{
    const int kind = iDrCr_Button_Action;
    const int group = kindGroup(kind);
    Connection &con = *TdmConnect::instance().conSystem();
    QString refusal;
    try {
        // An empty value box is sent as zero.
        const Decimal value = typedNumber(edtValue, QStringLiteral("Transaction Value")).value_or(Decimal(0));
        const bool debit = cbxDrCr->currentIndex() == 0;
        const bool amounts = group == 1 || group == 3 || group == 5;
        const bool rates = group == 2 || group == 5;
        StoredProc &sp = *spLoanTransaction_Issue;
        sp.close();
        sp.clearParams();
        // Parameters are cleared and re-read from the server on each call, so every value below is
        // set fresh.
        sp.refreshParams();
        sp.param(u"@iAction").setInt(isChange(kind) ? 1 : 0);
        sp.param(u"@idLoan").setInt64(idLoan_Load_Param);
        // A new transaction sends 0 for both ids; an edit sends the row's key and its latest
        // trace.
        sp.param(u"@idLoanTrn").setInt64(isChange(kind) ? qryLoansTrn_New->field(u"idLoanTrn").asInt64() : 0);
        sp.param(u"@idSystemTrace").setInt64(isChange(kind) ? qryLoansTrn_New->field(u"idLast_SysTrace").asInt64() : 0);
        // The read trace action is sent only when the procedure declares the parameter. An edit
        // sends the action read when the capture opened, and a new transaction sends NULL.
        if (sp.params().indexOf(u"@iTraceActionRead") >= 0) {
            if (isChange(kind))
                sp.param(u"@iTraceActionRead").setInt(iTraceActionRead_);
            else
                sp.param(u"@iTraceActionRead").setNull();
        }
        sp.param(u"@idUser").setInt(iCurrentUserID);
        sp.param(u"@dDate").setDateTime(QDateTime(dtpTrnDate->value().date(), QTime(0, 0), Qt::UTC));
        sp.param(u"@cOurReference").setString(edtOurReference->text());
        sp.param(u"@cYourReference").setString(edtYourReference->text());
        sp.param(u"@cDescription").setString(edtDescription->text());
        sp.param(u"@iTrnType").setInt(qryLoansTrn_New->field(u"iTrnType").asInt());
        // At most one side carries the amount. Rate changes and capitalisations send zero on both
        // sides.
        sp.param(u"@fDebit").setDecimal(amounts && debit ? value : Decimal(0));
        sp.param(u"@fCredit").setDecimal(amounts && !debit ? value : Decimal(0));
        for (int i = 0; i < kRates; ++i) {
            const QString caption = QString::fromLatin1(kRateFields[i].caption);
            // Each rate goes to a parameter named "@" plus its field name. Kinds without rates,
            // and empty boxes, send 0.
            const Decimal rate = rates ? typedNumber(edtNewRates[static_cast<std::size_t>(i)], caption).value_or(Decimal(0))
                                       : Decimal(0);
            sp.param(QStringLiteral("@") + QString::fromLatin1(kRateFields[i].field)).setDecimal(rate);
        }
        sp.param(u"@Out_idLoanTrn").setInt64(0);
        sp.param(u"@Out_idSystemTrace").setInt64(0);
        sp.param(u"@Out_ErrorMessage").setString(QString());
        // Returns the procedure's refusal text; an empty text is taken as success.
        refusal = fncCallInTransaction(con, sp);
    } catch (const std::exception &e) {
        // A failed call keeps the capture open with its boxes intact so the user can retry or
        // cancel.
        Dialogs::instance().error(withServerText(QStringLiteral("Procedure could not execute:"), errorText(e)));
        return;
    }
    // The buffers are discarded because the procedure did the write. The capture closes and the
    // list reloads even when the server refused, after its reason is shown.
    qryLoansTrn_New->cancelUpdates();
    qrySystemTrace->cancelUpdates();
    if (!refusal.isEmpty())
        Dialogs::instance().info(withServerText(QStringLiteral("Could not save transaction:"), refusal));
    btnDrCrCancelClick();
    try {
        prcLoadTransactions();
    } catch (const std::exception &e) {
        prcShowError(e);
    }
}

void TfrmLoanView::prcCloseCaptureQueries()
{
    // Open queries first drop any unposted insert or edit and any cached updates, so nothing from
    // the capture survives the close.
    for (Query *q : {qryLupTrnType, qryLoansTrn_New, qryGetCurrentRates, qrySystemTrace, qryGetBalanceOnDay}) {
        if (q->isOpen()) {
            q->cancel();
            q->cancelUpdates();
        }
        q->close();
    }
}

void TfrmLoanView::btnDrCrCancelClick()
{
    // The kind is reset first, so dtpTrnDateChange and btnDrCrSaveClick ignore anything that
    // happens while the tab closes.
    iDrCr_Button_Action = 0;
    prcCloseCaptureQueries();
    pgcTransactions->setCurrentWidget(tsTransactionView);
    pgcTransactions->setTabVisible(pgcTransactions->indexOf(tsNewEditTransaction), false);
}

}  // namespace qv
