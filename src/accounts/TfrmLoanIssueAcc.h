#pragma once

#include "data/Query.h"
#include "data/StoredProc.h"
#include "widgets/FieldEditors.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qv {

class CaptionPanel;
class DateEdit;
class FieldBinder;
class LookupCombo;
class LookupControl;
class LookupEdit;
class TypedDateEdit;

// The issue screen of an account ("Issue/Edit New Loan/Deposit Account"):
// issues a loan or deposit (mode new), edits one whose issue awaits approval
// (mode edit), or shows it read-only for approval, decline or deletion
// (mode view/action). The input is held in the client; one call of
// spLoanAccount_IssueNew writes the account, its address, its issue
// transaction and its trace, and spLoanAccount_IssueAction acts on the
// issue.
class TfrmLoanIssueAcc : public QWidget {
    Q_OBJECT
public:
    enum TMode { modeNew = 0, modeEdit = 1, modeView = 2 };

    explicit TfrmLoanIssueAcc(QWidget *owner = nullptr);

    int iMode() const { return iAction_Param; }
    int iKind() const { return iLoanOrDeposit_Param; }
    qint64 idLoan() const { return idLoan_Load_Param; }
    qint64 idLoanTrace() const { return zzidLoanTrace_Load_Param; }
    qint64 idLoanTrn() const { return zzidLoanTrn_Load_Param; }

public slots:
    void FormShow();
    void btnSaveClick();
    void btnExitClick();
    void btnClearClick();
    void btnEditClick();
    void btnApproveClick();
    void btnDeclineClick();
    void btnDeleteClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildCommands();
    QGroupBox *buildParties();
    QGroupBox *buildInformation();
    QGroupBox *buildContact();
    QGroupBox *buildTransaction();

    void prcGetScreenParams();
    void prcSetControlsByMode();
    void prcLoadAccount();
    void prcOpenRecords(bool editing);
    void prcSelectParamParties();
    bool fncSelectParty(LookupControl *box, int idParty);
    void prcStorePartyKeys();
    void prcShowBorrower();
    void prcShowLender();
    void prcShowParticipant();
    void prcLoadConsolidatesTo();
    void prcShowLookups();
    void prcSetRateFields();
    void prcActionIssue(int iAction, const QString &cComment);
    bool fncValidateAccount();
    bool fncValidateInputs();
    void prcSaveAccount();
    void prcDropHeldChanges();
    void prcCloseDatasets();
    void prcShowDate(DateEdit *box, Dataset *dataset, const QString &field);
    void prcWriteField(Dataset *dataset, const QString &field, const Value &value);

    void lupBorrowerChange(const QString &text);
    void lupLenderChange(const QString &text);
    void lupParticipantChange(const QString &text);
    void lupBorrowerCloseUp(bool modified);
    void lupLenderCloseUp(bool modified);
    void lupParticipantCloseUp(bool modified);
    void lupInterestSettingChange(const QString &text);
    void lupInterestSettingCloseUp();
    void cbxNoMaturityDateClick();
    void dtpStartDateChange();
    void edtBaseRateMethodChange(const QString &text);
    void edtBaseRateMethodCloseUp(bool modified);
    void edtRates_Recalc();

    Query *newQuery(const char *name, const QString &sql, bool readOnly = true);
    QLineEdit *newEdit(const char *name, FieldBinder *binder, const QString &field, int maxLength,
                       bool upperCase = false, const QString &format = {});
    QList<Query *> lookupLists() const;
    QList<Query *> records() const;
    QList<QLineEdit *> rateEdits() const;

    int iLoanOrDeposit_Param = 0;
    int iAction_Param = 0;
    int idBorrower_Param = 0;
    int idLender_Param = 0;
    int idParticipant_Param = 0;
    qint64 idLoan_Load_Param = 0;
    qint64 zzidLoanTrace_Load_Param = 0;
    qint64 zzidLoanTrn_Load_Param = 0;
    QString cOpeningValueField;
    // the opening value the box was filled with (2 decimals shown of up to 4)
    ShownAmount vOpeningValueShown;
    bool bLoading = false;

    Query *qryLoans;
    Query *qryLoansAddress;
    Query *qryLoansTrn;
    Query *qrySystemTrace;
    Query *qryLupBorrower;
    Query *qryLupLender;
    Query *qryLupParticipants;
    Query *qryLupProduct;
    Query *qryLupCurrency;
    Query *qryLupStatus;
    Query *qryLupBaseRateMethod;
    Query *qryLupTrnType;
    Query *qryLupConsolidatesTo;
    Query *qryBorrower;
    StoredProc *spLoanAccount_IssueNew;
    StoredProc *spLoanAccount_IssueAction;

    FieldBinder *bndLoans;
    FieldBinder *bndAddress;
    FieldBinder *bndTrn;
    FieldBinder *bndTrace;

    QWidget *pnlCommands;
    QPushButton *btnSave;
    QPushButton *btnExit;
    QPushButton *btnClear;
    QPushButton *btnEdit;
    QPushButton *btnDelete;
    QPushButton *btnApprove;
    QPushButton *btnDecline;
    CaptionPanel *pnlCaption;

    LookupEdit *lupBorrower;
    LookupEdit *lupLender;
    LookupEdit *lupParticipant;
    QLabel *lblBorrowerName;
    QLabel *lblLenderName;
    QLabel *lblParticipantName;

    QGroupBox *grpLoanInformation;
    QLabel *lblLoanNumber;
    QLabel *lblProduct;
    QLineEdit *edtLoansStatus;
    QLineEdit *edtLoanNumber;
    QLineEdit *edtAccountNumber;
    TypedDateEdit *dtpStartDate;
    TypedDateEdit *dtpMaturityDate;
    QCheckBox *cbxNoMaturityDate;
    LookupCombo *lupProduct;
    LookupCombo *lupCurrency;
    LookupEdit *lupConsolidatesTo;
    QComboBox *lupInterestSetting;
    QSpinBox *sedCapitaliseOnDay;
    QLineEdit *edtRefinancedFrom;
    QLineEdit *edtRefinancedTo;

    QList<QLineEdit *> contactEdits;

    QLineEdit *edtSystemTraceNumber;
    QLineEdit *edtTrnType;
    DateEdit *dtpTrnOpeningDate;
    QLineEdit *edtTrnOurReference;
    QLineEdit *edtTrnYourReference;
    QLineEdit *edtTrnDescription;
    QLabel *lblTrnOpeningValue;
    QLineEdit *edtTrnOpeningValue;
    LookupCombo *edtBaseRateMethod;
    QLineEdit *edtTrnBase;
    QLineEdit *edtTrnMargin;
    QLineEdit *edtTrnPenalty;
    QLineEdit *edtTrnAllIn;
    QLineEdit *edtTrnCOF;
    QLineEdit *edtTrnBrokerage;
    QLineEdit *edtTrnComm;
};

}  // namespace qv
