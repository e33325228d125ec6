/*
 * Declares the borrower editor widget and a lookup edit that runs a caller-supplied hook before
 * its list opens. The editor keeps its mode and the id of the borrower it loads in two int fields.
 * It holds the borrower row query, a check query, a hierarchy query and one query per lookup list,
 * and binds its edits through one shared field binder. Public slots drive showing, saving,
 * cancelling and refreshing, and the private prc and fnc steps divide that work between them.
 */
#pragma once

#include "data/Query.h"
#include "widgets/Lookup.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class DataGrid;
class FieldBinder;
class Lamp;

// A lookup edit whose list is narrowed, while its dialog is open, by a hook
// run just before the dialog opens.
class FilteredLookupEdit : public LookupEdit {
    Q_OBJECT
public:
    using LookupEdit::LookupEdit;
    // Stores the hook by move and replaces any earlier one, so only one hook is held at a time.
    void setBeforeDropDown(std::function<void()> hook) { beforeDropDown_ = std::move(hook); }
    void dropDown() override;

protected:
    void typed() override;

private:
    // A default-constructed std::function is empty, so no hook exists until setBeforeDropDown is
    // called.
    std::function<void()> beforeDropDown_;
};

// The borrower editor ("Borrower Add/Edit"): adds a borrower (mode 0), edits
// one (1) or shows one read-only (2); places it under a parent borrower and
// shows the parent's group.
class TfrmBorrowerAddEdit : public QWidget {
    Q_OBJECT
public:
    explicit TfrmBorrowerAddEdit(QWidget *owner = nullptr);

    // Returns the stored mode field, which starts at 0, so a new editor reports add mode until the
    // value is changed.
    int iAction() const { return iAction_Param; }
    // Returns the stored borrower id, which also starts at 0 before any id is set.
    int idBorrower() const { return idBorrower_Load_Param; }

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
    void prcLoadBorrower();
    void prcShowHierarchy();
    bool fncValidateBorrower();
    void prcSaveNew();
    void prcSaveEdit();
    void prcShowCoBorrowerOf();
    void prcShowLookups();
    void prcCheckCode();
    void lupMarketSegmentCloseUp(bool modified);
    void lupSectorCodeCloseUp(bool modified);
    void prcCloseQueries();
    QList<Query *> lists() const;

    Query *newQuery(const char *name, const QString &sql);
    QLineEdit *newEdit(const char *name, const QString &field, int maxLength);
    template <typename L>
    L *newLookup(const char *name, Query *list, const QString &codeField, const QString &keyField,
                 const QString &dataField, const QList<ListColumn> &columns);

    // Both defaults are 0, so a fresh editor starts in add mode with no borrower id.
    int iAction_Param = 0;
    int idBorrower_Load_Param = 0;

    Query *qryBorrower;
    Query *qryCheckBorrower;
    Query *qryLupBorrowerParent;
    Query *qryHierarchy;
    Query *qryLupMarketSegment;
    Query *qryLupSectorCode;
    Query *qryLupAdministrator;
    Query *qryLupMarketer;
    Query *qryLupExcoMember;
    Query *qryLupCountryDomicile;
    Query *qryLupCountryGeographical;
    Query *qryLupBorrowerType;
    Query *qryLupCurrency;

    FieldBinder *binder;

    QPushButton *btnSave;
    QPushButton *btnCancel;
    QPushButton *btnRefresh;
    QLineEdit *edtBorrowerCode;
    Lamp *lmpCodeCheck;
    QLineEdit *edtBorrowerName;
    QLineEdit *edtAccountNumber;
    LookupCombo *lupBorrowerType;
    QLabel *lblDateCreated;
    LookupCombo *lupCurrency;
    QCheckBox *cbxOnHold;
    // Kept as a list so a mode can be applied to every contact edit in one loop, rather than one
    // named field at a time.
    QList<QLineEdit *> contactEdits;
    LookupEdit *lupMarketSegment;
    // Sector code is the only lookup declared as FilteredLookupEdit, so it is the only list here
    // that can be narrowed by a before-drop-down hook.
    FilteredLookupEdit *lupSectorCode;
    LookupEdit *lupAdministrator;
    LookupEdit *lupMarketer;
    LookupEdit *lupExcoMember;
    LookupEdit *lupCountryDomicile;
    LookupEdit *lupCountryGeographical;
    QLabel *lblCoBorrowerOf;
    LookupEdit *lupBorrowerParent;
    DataGrid *grdHierarchy;
};

}  // namespace qv
