#pragma once

#include <QDate>
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace qv {

class DateEdit;
class Query;

// "Loan/Deposit - Print Statement": previews one account's statement for a
// period chosen within the account's life. The caller creates it, sets
// idLoan_Load_Param and dTodaysDate, runs it modally and frees it:
//
//     TfrmLoanStatementGenerate dlg(mainWindow);
//     dlg.idLoan_Load_Param = idLoan;
//     dlg.dTodaysDate = today;
//     dlg.exec();
//
// or in one call prcShowLoanStatementGenerate(mainWindow, idLoan, today).
// The show handler reads the account; "Generate" previews through TdmPrint
// and leaves the dialog open for further periods.
class TfrmLoanStatementGenerate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLoanStatementGenerate(QWidget *owner = nullptr);

    qint64 idLoan_Load_Param = 0;
    QDate dTodaysDate;

    Query *qryLoanDetails() const { return qryLoanDetails_; }

public slots:
    void FormShow();
    void btnGenerateStatementClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Query *qryLoanDetails_;
    QLineEdit *edtLoanNumber;
    QLineEdit *edtAccountNumber;
    QLineEdit *edtStartDate;
    QLineEdit *edtMaturityDate;
    QLineEdit *edtClosedDate;
    DateEdit *dtpStartDate;
    DateEdit *dtpEndDate;
    QPushButton *btnGenerateStatement;
    QPushButton *btnCancel;
    bool shown_ = false;
};

// Creates the dialog owned by owner, shows it modally for the account and
// frees it.
void prcShowLoanStatementGenerate(QWidget *owner, qint64 idLoan, const QDate &dTodaysDate);

}  // namespace qv
