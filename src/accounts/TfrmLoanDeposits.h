#pragma once

#include "data/Query.h"

#include <QDate>
#include <QWidget>

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace qv {

class CaptionPanel;
class DataGrid;
class LookupEdit;
struct CellColors;

// The register of loan and deposit accounts ("Loan - & Deposit Accounts"):
// a borrower's accounts, narrowed to a lender and a participant, in a loan
// grid and a deposit grid coloured by status and maturity and filtered by
// status. Opens an account (the issue screen for a New one, the loan view
// otherwise), starts the issue of a loan or deposit, the statement batch,
// and the start-of-day recalculation.
class TfrmLoanDeposits : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLoanDeposits(QWidget *owner = nullptr);

    int idBorrower() const { return idBorrower_Param; }
    const QDate &todaysDate() const { return dTodaysDate; }

public slots:
    void FormShow();
    void btnRefreshClick();
    void btnViewAllClick();
    void btnIssueLoanClick();
    void btnIssueDepositClick();
    void btnStatementBatchClick();
    void BitBtn1Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void prcGetScreenParams();
    void prcSelectParamBorrower();
    void prcLoadAccounts();
    void prcApplyStatusFilter();
    void prcReadTodaysDate();
    void prcIssueAccount(int iKind);
    void prcOpenLoanAccount(int iKind);
    void prcOpenLinkedLoan(qint64 idLoan, const QString &cCaption);
    void prcAccountLinkClicked(int iKind, const QString &text, const QString &field);
    void lupBorrowerChange(const QString &text);
    void lupBorrowerCloseUp(bool modified);
    void lupPartyChange(const QString &text);
    void lupPartyCloseUp(bool modified);
    void rbtnAllAccountsClick();
    void prcColorRow(const Row &row, CellColors &colors, bool withMaturity) const;
    void FormResize();

    // The key of a party lookup by the selection test; 0 when not selected.
    int fncBorrowerKey() const;
    int fncLenderKey() const;
    int fncParticipantKey() const;
    QList<Query *> accountLists() const;

    Query *newQuery(const char *name, const QString &sql);
    DataGrid *newAccountGrid(const char *name, Query *list, bool loans);

    qint64 idBorrower_Param = 0;
    QDate dTodaysDate;
    bool bLoading = false;

    Query *qryLupBorrower;
    Query *qryLupLender;
    Query *qryLupParticipants;
    Query *qryLoanAccounts;
    Query *qryDepositAccounts;
    Query *qryGetLoanStatus;
    Query *qryCollateralAccounts;

    QWidget *pnlFilters;
    LookupEdit *lupBorrower;
    LookupEdit *lupLender;
    LookupEdit *lupParticipants;
    QGroupBox *grpFilters;
    QRadioButton *rbtnOpenAccounts;
    QRadioButton *rbtnClosedAccounts;
    QRadioButton *rbtnAllAccounts;
    QRadioButton *rbtnOverdueAccounts;
    QPushButton *btnRefresh;
    QPushButton *btnViewAll;
    QWidget *pnlCommands;
    QPushButton *btnIssueLoan;
    QPushButton *btnIssueDeposit;
    QPushButton *btnStatementBatch;
    QPushButton *BitBtn1;
    CaptionPanel *pnlLoanAccounts;
    CaptionPanel *pnlDepositAccounts;
    CaptionPanel *pnlCollateralAccounts;
    DataGrid *grdLoanAccounts;
    DataGrid *grdDepositAccounts;
    DataGrid *grdCollateralAccounts;
};

}  // namespace qv
