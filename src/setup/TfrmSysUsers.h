#pragma once

#include <QWidget>

#include <vector>

class QCheckBox;
class QCloseEvent;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace qv {

class Dataset;
class DataGrid;
class Query;
class RecordDialog;

// "User Management": the users with their details, their nine rights and
// their password, which is stored as an Argon2id hash.
class TfrmSysUsers : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSysUsers(QWidget *owner);
    ~TfrmSysUsers() override;

    Query *qryUsers() const { return qryUsers_; }
    RecordDialog *recordDialog() const { return dlgUser_; }

    // The rights in the order of the rights tab: column, box name, group,
    // caption, note.
    struct TRightBox {
        const char *column;
        const char *name;
        const char *group;
        const char *caption;
        const char *note;
    };
    static const std::vector<TRightBox> &rightBoxes();

public slots:
    void FormShow();
    void btnAddClick();
    void btnEditClick();
    void btnOverridePasswClick();
    void btnSaveRightsClick();
    void grdUsersRowChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormClose();
    void buildLayout();
    void prcShowRights();
    void prcRightClicked(int index, bool checked);
    bool fncHasRows() const;

    Query *qryUsers_;
    DataGrid *grdUsers_ = nullptr;
    RecordDialog *dlgUser_ = nullptr;
    QTabWidget *pgcUser_ = nullptr;
    QLineEdit *edtUserLogin_ = nullptr;
    QLineEdit *edtUserFullName_ = nullptr;
    QLineEdit *edtEmailAddress_ = nullptr;
    QCheckBox *cbxActive_ = nullptr;
    QLineEdit *edtRightsUserLogin_ = nullptr;
    QLineEdit *edtRightsUserFullName_ = nullptr;
    std::vector<QCheckBox *> rights_;
    QPushButton *btnSaveRights_ = nullptr;
    QPushButton *btnAdd_ = nullptr;
    QPushButton *btnEdit_ = nullptr;
    QPushButton *btnResetPassw_ = nullptr;
    QPushButton *btnOverridePassw_ = nullptr;
    bool showingRights_ = false;
};

}  // namespace qv
