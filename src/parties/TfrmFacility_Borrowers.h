#pragma once

#include "data/Query.h"

#include <QWidget>

class QPushButton;

namespace qv {

class DataGrid;

// The borrowers as the way in to their accounts ("Facility - Borrowers"):
// each row's "All Accounts" link opens the account register for that
// borrower.
class TfrmFacility_Borrowers : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFacility_Borrowers(QWidget *owner = nullptr);

public slots:
    void FormShow();
    void btnRefreshClick();
    void grdBorrowerLinkClicked(const QString &text, const QString &field);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void prcOpenBorrowerAccounts();

    Query *qryBorrower;
    DataGrid *grdBorrower;
    QPushButton *btnRefresh;
};

}  // namespace qv
