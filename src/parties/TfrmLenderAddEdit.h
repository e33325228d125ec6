/*
 * Declares the lender editor screen: a widget with save, cancel and refresh slots, private steps
 * for reading its screen parameters, setting up, loading, validating, saving a new or an edited
 * lender and checking the code, plus the queries and controls those steps share. The mode and the
 * lender id sit in two fields that start at zero and are read back through iAction() and
 * idLender().
 */
#pragma once

#include "data/Query.h"
#include "widgets/Lookup.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qv {

class FieldBinder;
class Lamp;

// The lender editor ("Lender Add/Edit"): adds a lender (mode 0), edits one
// (1) or shows one read-only (2).
class TfrmLenderAddEdit : public QWidget {
    Q_OBJECT
public:
    explicit TfrmLenderAddEdit(QWidget *owner = nullptr);

    int iAction() const { return iAction_Param; }
    int idLender() const { return idLender_Load_Param; }

public slots:
    void FormShow();
    void btnSaveClick();
    void btnCancelClick();
    void btnRefreshClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void prcGetScreenParams();
    void prcSetupScreen();
    void prcLoadLender();
    bool fncValidateLender();
    void prcSaveNew();
    void prcSaveEdit();
    void prcCheckCode();
    void prcCloseQueries();
    QLineEdit *newEdit(const char *name, const QString &field, int maxLength, const QString &format = {});

    // Starts at 0, the add mode.
    int iAction_Param = 0;
    // Id of the lender to load; 0 until set.
    int idLender_Load_Param = 0;

    Query *qryLender;
    Query *qryCheckLender;
    Query *qryLupCurrency;
    FieldBinder *binder;

    QPushButton *btnSave;
    QPushButton *btnCancel;
    QPushButton *btnRefresh;
    QLineEdit *edtLenderCode;
    Lamp *lmpCodeCheck;
    QLineEdit *edtLenderName;
    QComboBox *cbxLenderType;
    QLabel *lblDateCreated;
    LookupCombo *lupCurrency;
    QCheckBox *cbxOnHold;
    QLineEdit *edtAccountNumber;
    // Contact line edits, kept as a list rather than one member each.
    QList<QLineEdit *> contactEdits;
    QCheckBox *cbxUnlimited;
    QLineEdit *edtLimit;
    QLineEdit *edtUtilized;
    QLineEdit *edtPending;
    QLineEdit *edtPartLimit;
    QLineEdit *edtPartUtilized;
    QLineEdit *edtPartPending;
    QPlainTextEdit *memComment;
};

}  // namespace qv
