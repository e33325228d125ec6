#pragma once

#include "data/Query.h"

#include <QPushButton>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace qv {

class DataGrid;

// The read-only register of a party table with Add, Edit, View and Refresh;
// Edit and View open the party's editor with "iAction" and the key.
class TPartyRegister : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString caption;         // "Borrowers"
        QString table;           // "mtblBorrower"
        QString keyField;        // "idBorrower"
        QString codeField;       // "cBorrowerCode"
        QString nameField;       // "cBorrowerName"
        QString codeTitle;       // "Borrower Code"
        QString nameTitle;       // "Borrower Name"
        QString queryName;       // "qryBorrower"
        QString gridName;        // "grdBorrower"
        QString editorClass;     // "TfrmBorrowerAddEdit"
        QString keyParam;        // "idBorrower"
        QString letter;          // "B": tab captions "Add B", "Edit B CODE"
        QString partyWord;       // "Borrower" in the messages
    };

    TPartyRegister(QWidget *owner, const Config &config);

    Query *list() const { return qryList_; }
    DataGrid *grid() const { return grdList_; }

public slots:
    void FormShow();
    void btnAddClick();
    void btnEditClick();
    void btnViewClick();
    void btnRefreshClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void prcOpenEditor(int iAction, const QString &captionWord, const QString &noRowsMessage);

    Config cfg_;
    Query *qryList_;
    DataGrid *grdList_;
    QPushButton *btnAdd_;
    QPushButton *btnEdit_;
    QPushButton *btnView_;
    QPushButton *btnRefresh_;
    QLineEdit *edtSearch_;
};

}  // namespace qv
