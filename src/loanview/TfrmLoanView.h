#pragma once

#include "data/Query.h"
#include "data/StoredProc.h"

#include <QDate>
#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace qv {

class CaptionPanel;
class DataGrid;
class DateEdit;
class LookupCombo;

// The loan or deposit account view ("Loan/Deposit View"): the account, its
// parties and contact, its balance as at a date and its transactions; the
// capture of a transaction ("New/Edit Transaction"), the decisions on
// pending ones, their trace history ("View Trace") and the recalculation
// from the beginning ("Commands"). Opened with "idLoan_Load_Param".
//
// Capture kinds (iDrCr_Button_Action): 0 none; odd a new transaction, even
// a change of one: 1/2 debit or credit, 3/4 rate change, 5/6 close, 7/8
// capitalise interest, 9/10 refinance.
class TfrmLoanView : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLoanView(QWidget *owner = nullptr);

    qint64 idLoan() const { return idLoan_Load_Param; }
    const QString &loanNumber() const { return cLoanNumber; }
    int captureKind() const { return iDrCr_Button_Action; }
    QDate todaysDate() const { return dTodaysDate; }

public slots:
    void FormShow();
    // account view
    void dtpReflectedAsAtCloseUp();
    void lupLoanNumberCloseUp(bool modified);
    void cbxFilterApprovedClick();
    void lblLinks_Click(QLabel *link);
    void grdLoanTransactionsURLOpen(const QString &text, const QString &field);
    void btnRefreshClick();
    void btnStatementClick();
    void btnExportToExcelClick();
    // capture
    void btnDebitClick();
    void btnCreditClick();
    void btnChangeRatesClick();
    void btnCloseAccClick();
    void btnCapInterestClick();
    void btnRefinanceAccClick();
    void btnEditClick();
    void btnDrCrSaveClick();
    void btnDrCrCancelClick();
    void dtpTrnDateChange();
    void cbxNoMaturityDateClick();
    void edtRates_Recalc();
    // decisions, trace and recalculation
    void btnApproveClick();
    void btnDeclineClick();
    void btnDeleteClick();
    void btnRefreshTraceClick();
    void btnTraceCloseClick();
    void btnRecalcFromStartClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class DrCr { Debit, Credit };
    // the seven rates in the order of their captions
    static constexpr int kRates = 7;

    // building the screen
    QWidget *newPage(const char *name);  // an empty page of a tab set, named
    void buildPartyBand(QVBoxLayout *layout);
    void buildAccountTab(QWidget *page);
    QWidget *buildContactTab();
    QWidget *buildCommandsTab();
    void buildTransactionTab(QWidget *page);
    void buildCaptureTab(QWidget *page);
    void buildTraceTab(QWidget *page);
    void prcBuildHiddenPages();
    void buildQueries();
    void buildScreen();
    void prcSetupScreen(const QDate &asAt);

    // the account view
    void prcGetScreenParams();
    void prcInitPages();
    void prcLoadLoanParties();
    void prcShowLoanDetails();
    void prcRefreshLoanStatus();
    void prcSetButtons_ByStatus();
    // Reads the transactions again. loanJustRead: qryLoan was read for this
    // load, so its status stands without a second read. `meanwhile`, when
    // given, runs while the server reads them (see Query::openBeside). asAt:
    // the day they are read as at, when not the picker's.
    void prcLoadTransactions(bool loanJustRead = false, const std::function<void()> &meanwhile = {});
    void prcLoadTransactions(bool loanJustRead, const QDate &serverToday, const std::function<void()> &meanwhile,
                             const QDate &asAt = {});
    void prcShowBalance();
    void prcFilterTransactions();
    void prcSetCaption(int loanDeposit);
    void prcSetLinkLabel(QLabel *label, const QString &loanNumber);
    void prcOpenLoanView(qint64 idLoan, const QString &caption);

    // the capture
    // Shows the capture tab set up for the kind, with the buffer opened on
    // the transaction (0: an empty buffer).
    void prcOpenCapture(qint64 idLoanTrn);
    void prcNewTransaction(DrCr preselected);
    void prcEditTransaction(qint64 idSystemTrace, qint64 idLoanTrn);
    void prcSetupPanel();
    void prcOpenCurrentRates(const QDate &day);
    void prcApplyBalanceRule(const QDate &day);
    void prcShowBuffer();
    void prcTakePendingChange();
    void prcCopyCurrentRatesToNew();
    bool fncValidateTransaction();
    void prcSubmitTransaction();
    void prcCloseCaptureQueries();

    // decisions and trace
    void prcActionTransaction(int iAction, const QString &comment);
    void prcViewTrace(qint64 idLoanTrn);

    void prcShowError(const std::exception &e);
    bool transactionsHaveRows() const;
    QDate fncServerDate() const;

    // screen state
    qint64 idLoan_Load_Param = 0;
    QString cLoanNumber;
    int idBorrower = 0;
    int idLender = 0;
    int idParticipant = 0;
    int iDrCr_Button_Action = 0;
    QDate dTodaysDate;
    qint64 idTraceLoanTrn_ = 0;        // the transaction the trace tab shows
    int iTraceActionRead_ = 0;         // the action of the edited row's trace when the edit opened
    QDate dStartDate_;                 // the account's start and maturity
    QDate dMaturityDate_;
    int iRateBase_Method_ = 0;
    int colTrnStatus_ = -1;            // columns of qryLoanTransactions the row colours read (-1: not yet found)
    int colTrnType_ = -1;
    int colDate_ = -1;

    // datasets
    Query *qryLoan;
    Query *qryAddress;
    Query *qryGetLoanInfo;
    Query *qryLupLoans;
    Query *qryLoanTransactions;
    Query *qryLoansTrn_New;
    Query *qryLupTrnType;
    Query *qrySystemTrace;
    Query *qryLoanTrace_Trn;
    Query *qryGetCurrentRates;
    Query *qryGetBalanceOnDay;
    Query *qryViewTrace_Info;
    Query *qryViewTrace_History;
    StoredProc *spLoanTransaction_Issue;
    StoredProc *spLoanTransaction_Action;

    // party band and the upper pages
    QLabel *lblBorrower;
    QLabel *lblLender;
    QLabel *lblParticipant;
    QTabWidget *pgcLoanInfo;
    QWidget *tsCommands;
    QLabel *lblAccountNumber;
    QLabel *lblCurrency;
    QLabel *lblLoanType;
    QLabel *lblStatus;
    QLabel *lblStartDate;
    QLabel *lblMaturityDate;
    QLabel *lblClosedDate;
    QLabel *lblRateBaseMethod;
    QLabel *lblInterestSetting;
    QLabel *lblConsolidatesTo;
    QLabel *lblRefinancedFrom;
    QLabel *lblRefinancedTo;
    QLabel *lblBalance;
    DateEdit *dtpReflectedAsAt;
    LookupCombo *lupLoanNumber;
    QCheckBox *cbxFilterApproved;
    QCheckBox *cbxFilterPending;
    QCheckBox *cbxFilterDeleted;
    QList<QLabel *> contactLabels;
    QPushButton *btnRecalcFromStart;

    // caption and the lower pages
    CaptionPanel *pnlCaption;
    QTabWidget *pgcTransactions;
    QWidget *tsTransactionView;
    QWidget *tsNewEditTransaction;
    QWidget *tsViewTrace;
    bool screenBuilt_ = false;
    bool hiddenPagesBuilt_ = false;
    DataGrid *grdLoanTransactions;
    QWidget *pnlCommands;
    QPushButton *btnEdit;
    QPushButton *btnDelete;
    QPushButton *btnApprove;
    QPushButton *btnDecline;
    QPushButton *btnDebit;
    QPushButton *btnCredit;
    QPushButton *btnCloseAcc;
    QPushButton *btnRefinanceAcc;
    QPushButton *btnCapInterest;
    QPushButton *btnChangeRates;
    QPushButton *btnStatement;
    QPushButton *btnExportToExcel;
    QPushButton *btnRefresh;

    // the capture tab
    QLineEdit *edtSystemTraceNumber;
    QLineEdit *edtTrnType;
    DateEdit *dtpTrnDate;
    QLineEdit *edtOurReference;
    QLineEdit *edtYourReference;
    QLineEdit *edtDescription;
    QLineEdit *edtValue;
    QComboBox *cbxDrCr;
    QGroupBox *grpCurrentRates;
    QGroupBox *grpNewRates;
    QGroupBox *grpNewLoanInfo;
    std::array<QLineEdit *, kRates> edtCurrentRates{};
    std::array<QLineEdit *, kRates> edtNewRates{};
    DateEdit *dtpMaturityDate;
    QCheckBox *cbxNoMaturityDate;
    QPushButton *btnDrCrSave;
    QPushButton *btnDrCrCancel;

    // the trace tab
    DataGrid *grdViewTrace_Info;
    DataGrid *grdViewTrace_History;
    QPushButton *btnRefreshTrace;
    QPushButton *btnTraceClose;
};

}  // namespace qv
