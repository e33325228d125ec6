#pragma once

#include <QWidget>

class QCloseEvent;
class QPushButton;

namespace qv {

class CaptionPanel;
class DataGrid;
class DateEdit;
class Query;

// "Currency Conversion": for a day, the last rate of every currency and the
// division factors between every pair, both as the database computes them.
class TfrmSysCurrencyConvFactors : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSysCurrencyConvFactors(QWidget *owner);
    ~TfrmSysCurrencyConvFactors() override;

public slots:
    void FormShow();
    void btnRefreshClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormClose();

    Query *qryLastExchRate_;
    Query *qryLastRateConversion_;
    DateEdit *dtpDate_;
    QPushButton *btnRefresh_;
    CaptionPanel *pnlLastExchRate_;
    DataGrid *grdLastExchRate_;
    DataGrid *grdLastRateConversion_;
};

}  // namespace qv
