#pragma once

#include <QWidget>

class QCheckBox;
class QCloseEvent;
class QPushButton;

namespace qv {

class DataGrid;
class DateEdit;
class LookupCombo;
class Query;

// "Exchange Rates": the rate history filtered by currency and day, edited in
// the grid after "Edit", and a day's zero rates created by the server.
class TfrmSysCurrencyExchRates : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSysCurrencyExchRates(QWidget *owner);
    ~TfrmSysCurrencyExchRates() override;

    Query *qryCurrencyHist() const { return qryCurrencyHist_; }
    DataGrid *grdCurrency() const { return grdCurrency_; }

public slots:
    void FormShow();
    void btnRefreshClick();
    void btnEditClick();
    void btnGenerateDayClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Raise on failure; the click handlers show the error.
    void prcRefresh();
    void prcEdit();
    void FormClose();

    Query *qryLupCurrency_;
    Query *qryCurrency_;
    Query *qryCurrencyHist_;
    QPushButton *btnEdit_;
    QPushButton *btnGenerateDay_;
    QCheckBox *cbxCurrency_;
    LookupCombo *lupCurrency_;
    QCheckBox *cbxDate_;
    DateEdit *dtpDate_;
    QPushButton *btnRefresh_;
    DataGrid *grdCurrency_;
};

}  // namespace qv
