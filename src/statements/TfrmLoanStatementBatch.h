#pragma once

#include "statements/StatementBatch.h"

#include <QDate>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace qv {

class DataGrid;
class DateEdit;
class LookupCombo;
class LookupControl;
class Query;

// "Statement Batch": the accounts of a borrower (narrowed by lender and
// participant and by status), ticked by the user, each written as a PDF
// statement into a chosen folder with its result in the list. Opened by the
// workspace with "idBorrower_Param", "idLender_Param", "idParticipant_Param"
// (Integer, 0 for none) and "sFilter_Param" (String: "OpenAccounts",
// "ClosedAccounts", "AllAccounts" or "OverdueAccounts").
//
// While a batch runs the screen stays responsive: the progress repaints after
// each account, and "Cancel" stops it after the current account; ticked rows
// not reached read "Cancelled".
class TfrmLoanStatementBatch : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLoanStatementBatch(QWidget *owner = nullptr);

    int idBorrower_Param = 0;
    int idLender_Param = 0;
    int idParticipant_Param = 0;
    QString sFilter_Param;

    bool isGenerating() const { return bGenerating_; }

public slots:
    void FormShow();
    void lupBorrowerCloseUp(bool modified);
    void lupLenderCloseUp(bool modified);
    void lupParticipantsCloseUp(bool modified);
    void lupBorrowerChange(const QString &text);
    void lupLenderChange(const QString &text);
    void lupParticipantsChange(const QString &text);
    void rbtnAllAccountsClick();
    void btnRefreshClick();
    void btnViewAllClick();
    void cbxFromOpeningDateClick();
    void cbxToClosingDateClick();
    void btnSelectFolderClick();
    void btnSelectAllClick();
    void btnSelectNoneClick();
    void btnSelectInvertClick();
    void btnGenerateStatementClick();
    void btnCancelGenerateClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildTopPanel(QVBoxLayout *layout);
    void buildGeneratePanel(QVBoxLayout *layout);
    void buildGrid(QVBoxLayout *layout);

    void prcGetScreenParams();
    void prcApplyScreenParams();
    void prcLoadAccounts();
    void prcOpenAccounts(int idBorrower, int idLender, int idParticipant);
    void prcApplyStatusFilter();
    void prcReadTodaysDate();
    void prcApplyBorrowerChoice();
    TStatusFilter fncSelectedFilter() const;
    int fncChosenKey(const LookupControl *box, const char *keyField) const;
    bool fncListHasRows() const;
    void prcPostTick();
    enum class Tick { All, None, Invert };
    void prcSetTicks(Tick tick);
    void prcSetRowStatus(int pos, const QString &status);
    void prcRunBatch(int count);
    void prcSetRunning(bool running);
    void prcShowProgress(int k, int count);

    Query *qryLupBorrower;
    Query *qryLupLender;
    Query *qryLupParticipants;
    Query *qryLoanAccounts;

    LookupCombo *lupBorrower;
    LookupCombo *lupLender;
    LookupCombo *lupParticipants;
    QRadioButton *rbtnOpenAccounts;
    QRadioButton *rbtnClosedAccounts;
    QRadioButton *rbtnAllAccounts;
    QRadioButton *rbtnOverdueAccounts;
    QPushButton *btnRefresh;
    QPushButton *btnViewAll;
    DateEdit *dtpStartDate;
    QCheckBox *cbxFromOpeningDate;
    DateEdit *dtpEndDate;
    QCheckBox *cbxToClosingDate;
    QLineEdit *edtPath;
    QPushButton *btnSelectFolder;
    QPushButton *btnSelectAll;
    QPushButton *btnSelectNone;
    QPushButton *btnSelectInvert;
    QPushButton *btnGenerateStatement;
    QPushButton *btnCancelGenerate;
    QLabel *lblProgress;
    QProgressBar *pbProgress;
    DataGrid *grdLoanAccounts;
    QWidget *pnlTop;
    QWidget *pnlGenerate;

    QDate dTodaysDate;
    bool bQuiet_ = false;  // selectors changed by the program, not the user
    bool bGenerating_ = false;
    bool bCancelRequested_ = false;
};

}  // namespace qv
