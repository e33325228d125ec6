#pragma once

#include "data/Query.h"
#include "widgets/Lookup.h"

#include <QWidget>

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace qv {

class DataGrid;

// The register of mandate contracts ("Mandate Contract"): the contracts with
// their traces nested under the expanded row, filtered by borrower, lender,
// active flag and review date; opens the editor in its five modes and
// approves or declines a trace that is still new.
class TfrmMandateContract : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMandateContract(QWidget *owner = nullptr);

public slots:
    void FormShow();
    void btnRefreshClick();
    void btnAddClick();
    void btnEditClick();
    void btnViewClick();
    void btnEditTraceClick();
    void btnViewTraceClick();
    void btnApproveTraceClick();
    void btnDeclineTraceClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool fncContractsHaveRows() const;
    bool fncTracesHaveRows() const;
    void prcContractRowRule();
    void prcTraceRowRule();
    void prcOpenTraces();
    void prcOpenContractEditor(int iAction, const QString &captionWord, const QString &noRowsWord);
    void prcOpenTraceEditor(int iAction, const QString &captionWord, const QString &noRowsWord);
    void prcDecideTrace(bool approve);
    void prcCloseQueries();

    Query *qryMandateContracts;
    Query *qryMandate_Trace_Contract;
    Query *qryLupBorrower;
    Query *qryLupLender;

    QPushButton *btnAdd;
    QPushButton *btnEdit;
    QPushButton *btnView;
    QPushButton *btnCopyToNew;
    QPushButton *btnPrintMC;
    QPushButton *btnApproveTrace;
    QPushButton *btnEditTrace;
    QPushButton *btnViewTrace;
    QPushButton *btnDeclineTrace;
    QPushButton *btnPrintTrace;
    QRadioButton *rbViewAll;
    QRadioButton *rbBorrower;
    QRadioButton *rbLender;
    LookupCombo *lupBorrower;
    LookupCombo *lupLender;
    QCheckBox *cbxOnlyActive;
    QCheckBox *cbxOnlyToReview;
    QPushButton *btnRefresh;
    DataGrid *grdMandateContracts;
    DataGrid *grdMandate_Trace_Contract;
};

}  // namespace qv
