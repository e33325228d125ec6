// The issue screen's checks, its save and its commands.
#include "accounts/AccountCalls.h"
#include "accounts/TfrmLoanIssueAcc.h"
#include "accounts/TypedDateEdit.h"

#include "common/DateFormat.h"
#include "common/LoginGlobals.h"
#include "data/TdmConnect.h"
#include "parties/PartyEditing.h"
#include "widgets/Dialogs.h"
#include "widgets/FieldEditors.h"
#include "widgets/Lookup.h"
#include "widgets/Workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace qv {

namespace {

bool fail(QWidget *control, const QString &message)
{
    control->setFocus();
    if (auto *e = qobject_cast<QLineEdit *>(control))
        e->selectAll();
    Dialogs::instance().confirmOk(message);
    return false;
}

}  // namespace

bool TfrmLoanIssueAcc::fncValidateAccount()
{
    if (iAction_Param != modeNew && iAction_Param != modeEdit)
        return true;
    if (!lupBorrower->isChosen())
        return fail(lupBorrower, QStringLiteral("You must select a Borrower"));
    if (!lupLender->isChosen())
        return fail(lupLender, QStringLiteral("You must select a Lender"));
    if (lupParticipant->text().isEmpty()) {
        // the lender is then the participant as well
        const int idLender = qryLupLender->field(u"idLender").asInt();
        if (qryLupParticipants->locate(u"idLender", Value(idLender))) {
            lupParticipant->setText(qryLupParticipants->field(u"cLenderCode").asString());
            prcStorePartyKeys();
        }
    }
    if (!lupParticipant->isChosen())
        return fail(lupParticipant, QStringLiteral("You must select a Participant"));
    if (!lupCurrency->isChosen())
        return fail(lupCurrency, QStringLiteral("You must select a Currency"));
    if (!lupProduct->isChosen())
        return fail(lupProduct, QStringLiteral("You must select a Loan Type"));
    if (edtAccountNumber->text().trimmed().isEmpty())
        return fail(edtAccountNumber, QStringLiteral("Please enter an \"Account Number\""));
    if (edtTrnOurReference->text().trimmed().isEmpty())
        return fail(edtTrnOurReference, QStringLiteral("Please enter \"Our Reference\""));
    if (edtTrnYourReference->text().trimmed().isEmpty())
        return fail(edtTrnYourReference, QStringLiteral("Please enter \"Your Reference\""));

    // dates the ledger can hold, as typed
    const bool noMaturity = cbxNoMaturityDate->isChecked();
    const QDate minDate = TLedgerLimits::fncMinDate(), maxDate = TLedgerLimits::fncMaxDate();
    const struct {
        TypedDateEdit *box;
        const char *caption;
        bool check;
    } dates[] = {{dtpStartDate, "Start Date", true}, {dtpMaturityDate, "Maturity Date", !noMaturity}};
    for (const auto &d : dates) {
        if (!d.check)
            continue;
        const QString caption = QString::fromLatin1(d.caption);
        if (!d.box->untakenInput().isEmpty())
            return fail(d.box, QStringLiteral("Please enter a valid \"%1\": %2").arg(caption, d.box->untakenInput()));
        if (d.box == dtpStartDate && d.box->isEmpty())
            return fail(d.box, QStringLiteral("Please enter a \"Start Date\""));
        const QDate date = d.box->value().date();
        if (!d.box->isEmpty() && (date < minDate || date > maxDate))
            return fail(d.box, QStringLiteral("The \"%1\" must lie between %2 and %3")
                                   .arg(caption, dateToText(minDate), dateToText(maxDate)));
    }
    if (!noMaturity) {
        const QDate start = dtpStartDate->value().date();
        const QDate maturity = dtpMaturityDate->isEmpty() ? QDate() : dtpMaturityDate->value().date();
        if (!maturity.isValid() || start > maturity)
            return fail(dtpMaturityDate,
                        QStringLiteral("Please enter a \"Maturity Date\" that is after the Start Date"));
    }
    if (lupInterestSetting->currentIndex() < 0)
        return fail(lupInterestSetting, QStringLiteral("Please enter an \"Interest Setting\""));
    if (lupInterestSetting->currentText() != lupInterestSetting->itemText(lupInterestSetting->currentIndex()))
        return fail(lupInterestSetting, QStringLiteral("Please enter an \"Interest Setting\""));
    if (!edtBaseRateMethod->isChosen())
        return fail(edtBaseRateMethod, QStringLiteral("You must select a \"Base Rate Method\""));
    return fncValidateInputs();
}

// Values the ledger refuses, named before anything is sent: the day of
// capitalisation, the amounts and rates as typed, texts longer than their
// column. The amounts and rates read are put into the issue transaction.
bool TfrmLoanIssueAcc::fncValidateInputs()
{
    if (lupInterestSetting->currentIndex() == 1 &&
        (sedCapitaliseOnDay->value() < 1 || sedCapitaliseOnDay->value() > 31))
        return fail(sedCapitaliseOnDay,
                    QStringLiteral("Please enter the day (1 to 31) on which \"Capitalise Monthly\" capitalises"));

    QString message;
    Decimal opening;
    if (const std::optional<Decimal> stored = vOpeningValueShown.unchanged(edtTrnOpeningValue))
        opening = *stored;  // left as shown: the stored value, all its decimals
    else if (!fncReadTypedNumber(edtTrnOpeningValue->text(), lblTrnOpeningValue->text(), Decimal(0),
                                 TLedgerLimits::fncMaxAmount(), opening, message))
        return fail(edtTrnOpeningValue, message);

    const struct {
        QLineEdit *edit;
        const char *caption;
        const char *field;
    } rates[] = {{edtTrnBase, "Base Rate", "fRateBase"},
                 {edtTrnMargin, "Margin Rate", "fRateMargin"},
                 {edtTrnPenalty, "Penalty Rate", "fRatePenalty"},
                 {edtTrnAllIn, "All In Rate", "fRateTotal"},
                 {edtTrnCOF, "COF Rate", "fRateCOF"},
                 {edtTrnBrokerage, "Brokerage Rate", "fBrokeragePerc"},
                 {edtTrnComm, "Commision %", "fCommPerc"}};
    std::vector<std::pair<QString, Value>> values;
    for (const auto &r : rates) {
        Decimal rate;
        if (!fncReadTypedNumber(r.edit->text(), QString::fromLatin1(r.caption), TLedgerLimits::fncMinRate(),
                                TLedgerLimits::fncMaxRate(), rate, message))
            return fail(r.edit, message);
        values.emplace_back(QString::fromLatin1(r.field),
                            r.edit->text().trimmed().isEmpty() ? Value() : Value(rate.toDouble()));
    }

    const struct {
        QLineEdit *edit;
        const char *caption;
        Dataset *dataset;
        const char *field;
    } texts[] = {{edtAccountNumber, "Account #", qryLoans, "cAccountNumber"},
                 {edtTrnOurReference, "Our Reference", qryLoansTrn, "cOurReference"},
                 {edtTrnYourReference, "Your Reference", qryLoansTrn, "cYourReference"},
                 {edtTrnDescription, "Description", qryLoansTrn, "cDescription"},
                 {contactEdits.value(0), "Contact Person", qryLoansAddress, "cContactPerson"},
                 {contactEdits.value(1), "Contact Number", qryLoansAddress, "cContactNumber"},
                 {contactEdits.value(2), "Fax Number", qryLoansAddress, "cFaxNumber"},
                 {contactEdits.value(3), "Email", qryLoansAddress, "cEmail"},
                 {contactEdits.value(4), "Address 1", qryLoansAddress, "cAddress1"},
                 {contactEdits.value(5), "Address 2", qryLoansAddress, "cAddress2"},
                 {contactEdits.value(6), "Address 3", qryLoansAddress, "cAddress3"},
                 {contactEdits.value(7), "Address 4", qryLoansAddress, "cAddress4"}};
    for (const auto &t : texts) {
        const int f = t.dataset->fieldIndex(QString::fromLatin1(t.field));
        if (!t.edit || f < 0 || t.dataset->isEmpty())
            continue;
        const int size = t.dataset->fieldDef(f).size;
        const int length = static_cast<int>(t.dataset->currentRow().asString(f).size());
        if (size > 0 && length > size)
            return fail(t.edit, QStringLiteral("\"%1\" takes at most %2 characters; it holds %3")
                                    .arg(QString::fromLatin1(t.caption))
                                    .arg(size)
                                    .arg(length));
    }

    // what was read is what is sent
    if (!qryLoansTrn->isEditing())
        qryLoansTrn->edit();
    qryLoansTrn->field(cOpeningValueField).setDecimal(opening);
    for (const auto &[field, value] : values)
        qryLoansTrn->field(field).setValue(value);
    return true;
}

void TfrmLoanIssueAcc::btnSaveClick()
{
    prcRunAccountCommand([&] {
        if (!fncValidateAccount())
            return;
        if (iAction_Param != modeNew && iAction_Param != modeEdit)
            return;
        prcSaveAccount();
    });
}

void TfrmLoanIssueAcc::prcSaveAccount()
{
    Connection &con = *TdmConnect::instance().conSystem();
    StoredProc &sp = *spLoanAccount_IssueNew;
    QString cError;
    qint64 idLoanOut = 0, idTraceOut = 0, idTrnOut = 0;
    try {
        prcPrepareProc(sp);
        const bool loan = iLoanOrDeposit_Param == 1;
        const Row loans = qryLoans->currentRow();
        const Row trn = qryLoansTrn->currentRow();
        const Row address = qryLoansAddress->currentRow();
        sp.param(u"@iAction").setInt(iAction_Param);
        sp.param(u"@idLoan").setInt64(iAction_Param == modeNew ? 0 : idLoan_Load_Param);
        sp.param(u"@idSystemTrace").setInt64(iAction_Param == modeNew ? 0 : zzidLoanTrace_Load_Param);
        sp.param(u"@LoanDeposit").setInt(iLoanOrDeposit_Param);
        sp.param(u"@idUser").setInt(iCurrentUserID);
        sp.param(u"@idBorrower").setInt(qryLupBorrower->field(u"idBorrower").asInt());
        sp.param(u"@idLender").setInt(qryLupLender->field(u"idLender").asInt());
        sp.param(u"@idParticipant").setInt(qryLupParticipants->field(u"idLender").asInt());
        sp.param(u"@cAccountNumber").setValue(loans.value(u"cAccountNumber"));
        sp.param(u"@idLoan_ConsolidateTo").setInt64(loans.asInt64(u"idLoan_ConsolidateTo"));
        sp.param(u"@idLoan_RefinancedFrom").setNull();
        sp.param(u"@dStartDate").setValue(loans.value(u"dStartDate"));
        // "No Maturity Date" goes into the call only: the record keeps the
        // picker's date, so a save that fails and the box then unticked
        // still send the date the picker shows
        sp.param(u"@dMaturityDate")
            .setValue(cbxNoMaturityDate->isChecked() ? Value(TLedgerLimits::fncMaxDate())
                                                     : loans.value(u"dMaturityDate"));
        sp.param(u"@idProduct").setInt(loans.asInt(u"idProduct"));
        sp.param(u"@idCurrency").setInt(loans.asInt(u"idCurrency"));
        sp.param(u"@iRateBase_Method").setInt(loans.asInt(u"iRateBase_Method"));
        sp.param(u"@bCapitaliseAuto").setBool(lupInterestSetting->currentIndex() == 1);
        sp.param(u"@iCapitaliseOnDay").setInt(loans.asInt(u"iCapitaliseOnDay"));
        for (const char *f : {"cOurReference", "cYourReference", "cDescription", "fRateBase", "fRateMargin",
                              "fRatePenalty", "fRateTotal", "fRateCOF", "fBrokeragePerc", "fCommPerc"})
            sp.param(QStringLiteral("@") + QString::fromLatin1(f)).setValue(trn.value(QString::fromLatin1(f)));
        sp.param(u"@iTrnType").setInt(trn.asInt(u"iTrnType"));
        sp.param(u"@fDebit").setDecimal(loan ? trn.asDecimal(u"fDebit") : Decimal(0));
        sp.param(u"@fCredit").setDecimal(loan ? Decimal(0) : trn.asDecimal(u"fCredit"));
        for (const char *f : {"cAddress1", "cAddress2", "cAddress3", "cAddress4", "cContactPerson", "cContactNumber",
                              "cFaxNumber", "cEmail"})
            sp.param(QStringLiteral("@") + QString::fromLatin1(f)).setValue(address.value(QString::fromLatin1(f)));
        for (const char *f : {"@Out_idLoan", "@Out_idLoanTrn", "@Out_idLoanAddress", "@Out_idSystemTrace"})
            sp.param(QString::fromLatin1(f)).setInt64(0);
        sp.param(u"@Out_ErrorMessage").setString(QString());
        prcExecInTransaction(con, sp, [&] {
            cError = sp.param(u"@Out_ErrorMessage").asString();
            idLoanOut = sp.param(u"@Out_idLoan").asInt64();
            idTraceOut = sp.param(u"@Out_idSystemTrace").asInt64();
            idTrnOut = sp.param(u"@Out_idLoanTrn").asInt64();
        });
    } catch (const std::exception &e) {
        Dialogs::instance().error(fncLeadText(QStringLiteral("Procedure could not execute:"), fncPartyErrorText(e)));
        return;
    }
    if (!cError.isEmpty()) {
        // nothing was written: the input stays for correction
        Dialogs::instance().info(fncLeadText(QStringLiteral("Could not save transaction:"), cError));
        return;
    }
    idLoan_Load_Param = idLoanOut;
    zzidLoanTrace_Load_Param = idTraceOut;
    zzidLoanTrn_Load_Param = idTrnOut;
    prcDropHeldChanges();
    iAction_Param = modeView;
    prcLoadAccount();
    prcSetControlsByMode();
}

void TfrmLoanIssueAcc::prcDropHeldChanges()
{
    for (Query *q : records()) {
        if (!q->isOpen())
            continue;
        q->cancel();
        q->cancelUpdates();
    }
}

// ---------------------------------------------------------------- actions

void TfrmLoanIssueAcc::btnApproveClick()
{
    prcActionIssue(0, QString());
}

void TfrmLoanIssueAcc::btnDeclineClick()
{
    prcActionIssue(1, QString());
}

void TfrmLoanIssueAcc::btnDeleteClick()
{
    prcActionIssue(2, QStringLiteral("Reason Delete"));
}

void TfrmLoanIssueAcc::prcActionIssue(int iAction, const QString &cComment)
{
    TIssueAction action;
    action.iAction = iAction;
    action.idLoan = idLoan_Load_Param;
    action.idSystemTrace = zzidLoanTrace_Load_Param;
    action.idUser = iCurrentUserID;
    action.cComment = cComment;
    action.iTrnType = qryLoansTrn->isOpen() && !qryLoansTrn->isEmpty() ? qryLoansTrn->field(u"iTrnType").asInt() : 1;
    QString cError;
    try {
        cError = fncRunIssueAction(*TdmConnect::instance().conSystem(), *spLoanAccount_IssueAction, action);
    } catch (const std::exception &e) {
        Dialogs::instance().error(fncLeadText(QStringLiteral("Procedure could not execute:"), fncPartyErrorText(e)));
        return;
    }
    prcRunAccountCommand([&] {
        const qint64 idLoan = idLoan_Load_Param;
        const QString cLoanNumber =
            qryLoans->isOpen() && !qryLoans->isEmpty() ? qryLoans->field(u"cLoanNumber").asString() : QString();
        for (Query *q : records())
            q->close();
        iAction_Param = modeView;
        if (!cError.isEmpty())
            Dialogs::instance().info(fncLeadText(QStringLiteral("Could not action transaction:"), cError));
        TWorkspace *ws = TWorkspace::instance();
        if (iAction == 0 && cError.isEmpty() && ws) {
            ws->prcCloseForm_FromTagNo(fncFormTag(this));
            const int list = ws->fncCreateParamList();
            ws->fncCreateParameter(list, QStringLiteral("idLoan_Load_Param"), kParamLargeInt, idLoan);
            ws->fncCreateForm_(QStringLiteral("TfrmLoanView"), false, cLoanNumber, list);
            return;
        }
        prcLoadAccount();
        prcSetControlsByMode();
    });
}

// ---------------------------------------------------------------- modes

void TfrmLoanIssueAcc::btnEditClick()
{
    prcRunAccountCommand([&] {
        iAction_Param = modeEdit;
        prcLoadAccount();
        prcSetControlsByMode();
    });
}

void TfrmLoanIssueAcc::btnClearClick()
{
    prcRunAccountCommand([&] {
        iAction_Param = idLoan_Load_Param != 0 ? modeView : modeNew;
        prcLoadAccount();
        prcSetControlsByMode();
    });
}

void TfrmLoanIssueAcc::btnExitClick()
{
    if (TWorkspace *ws = TWorkspace::instance(); ws && fncFormTag(this) >= 0)
        ws->prcCloseForm_FromTagNo(fncFormTag(this));
    else
        close();
}

}  // namespace qv
