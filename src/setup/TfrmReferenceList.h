#pragma once

#include "data/Dataset.h"
#include "widgets/DataGrid.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QCloseEvent;
class QPushButton;

namespace qv {

class CaptionPanel;
class LookupCombo;
class Query;
class RecordDialog;

// The reference lists: one table each, shown read-only in a grid, a row
// added or edited at a time in a record dialog, never deleted. Every list
// is one member of the table below; the screen is built from its member.

struct TRefField {
    QString name;
    QString label;
    int width = 0;  // characters
    bool required = false;
    bool readOnly = false;
    bool hidden = false;
};

struct TRefColumn {
    QString field;
    int width = 0;
    QString title;
};

struct TRefDialogField {
    TRefDialogField(const QString &f, int w = 0, const QString &l = {}, bool lookup = false)
        : field(f), width(w), label(l), viaLookup(lookup)
    {
    }
    QString field;
    int width = 0;   // 0: the field's own
    QString label;   // empty: the field's own
    bool viaLookup = false;  // chosen in the member's lookup combo
};

// A second list the member reads a key's code from: the lookup query, the
// lookup field of the main query and the combo of the record dialog.
struct TRefLookup {
    QString queryName;
    QString sql;
    std::vector<TRefField> listFields;
    QString listKeyField;   // key column of the list
    QString listCodeField;  // what the lookup field and the combo show
    QString keyField;       // column of the main query holding the key
    QString lookupField;    // "lup_..."
    QString lookupLabel;
    int lookupWidth = 0;
    QString comboName;
    QList<ListColumn> dropColumns;
};

struct TReferenceMember {
    QString className;
    QString caption;
    QString queryName;
    QString sql;
    std::vector<TRefField> fields;
    std::optional<TRefLookup> lookup;
    std::vector<TRefColumn> columns;
    QString dialogCaption;
    std::vector<TRefDialogField> dialogFields;
    QString banner;  // empty: none
    bool closesQueryOnClose = true;
    Dataset::Hook newRecord;
    Dataset::Hook beforePost;

    QString gridName() const { return QStringLiteral("grd") + queryName.mid(3); }
};

const std::vector<TReferenceMember> &fncReferenceMembers();
// Raises qv::Error for a class that is not a member.
const TReferenceMember &fncReferenceMember(const QString &className);

// Stamps of a product: new rows start neither on hold, default nor
// affecting the facility; a post stamps the server's date and time into
// dtLastUpdated, and a new row's first post its day into dDateCreated.
void qryProductNewRecord(Dataset &DataSet);
void qryProductBeforePost(Dataset &DataSet);

class TfrmReferenceList : public QWidget {
    Q_OBJECT
public:
    TfrmReferenceList(QWidget *owner, const QString &className);
    ~TfrmReferenceList() override;

    const TReferenceMember &member() const { return member_; }
    Query *mainQuery() const { return qryMain_; }
    Query *lookupQuery() const { return qryLookup_; }
    DataGrid *grid() const { return grd_; }
    RecordDialog *recordDialog() const { return dlg_; }

public slots:
    void FormShow();
    void btnAddClick();
    void btnEditClick();
    void btnRefreshClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormClose();
    void buildQueries();
    void buildLayout();
    void buildDialog();

    const TReferenceMember &member_;
    Query *qryMain_ = nullptr;
    Query *qryLookup_ = nullptr;
    LookupCombo *lupCombo_ = nullptr;
    DataGrid *grd_ = nullptr;
    RecordDialog *dlg_ = nullptr;
    QPushButton *btnAdd_ = nullptr;
    QPushButton *btnEdit_ = nullptr;
    QPushButton *btnRefresh_ = nullptr;
    CaptionPanel *pnlBanner_ = nullptr;
};

// The members, each registered under its own class name.
class TfrmLupMarketSegment : public TfrmReferenceList {
    Q_OBJECT
public:
    explicit TfrmLupMarketSegment(QWidget *owner) : TfrmReferenceList(owner, QStringLiteral("TfrmLupMarketSegment")) {}
};

class TfrmLupSectorCode : public TfrmReferenceList {
    Q_OBJECT
public:
    explicit TfrmLupSectorCode(QWidget *owner) : TfrmReferenceList(owner, QStringLiteral("TfrmLupSectorCode")) {}
};

class TfrmLupAdministrator : public TfrmReferenceList {
    Q_OBJECT
public:
    explicit TfrmLupAdministrator(QWidget *owner) : TfrmReferenceList(owner, QStringLiteral("TfrmLupAdministrator")) {}
};

class TfrmLupMarketer : public TfrmReferenceList {
    Q_OBJECT
public:
    explicit TfrmLupMarketer(QWidget *owner) : TfrmReferenceList(owner, QStringLiteral("TfrmLupMarketer")) {}
};

class TfrmLupBorrowerType : public TfrmReferenceList {
    Q_OBJECT
public:
    explicit TfrmLupBorrowerType(QWidget *owner) : TfrmReferenceList(owner, QStringLiteral("TfrmLupBorrowerType")) {}
};

class TfrmLupExcoMember : public TfrmReferenceList {
    Q_OBJECT
public:
    explicit TfrmLupExcoMember(QWidget *owner) : TfrmReferenceList(owner, QStringLiteral("TfrmLupExcoMember")) {}
};

class TfrmLupCountry : public TfrmReferenceList {
    Q_OBJECT
public:
    explicit TfrmLupCountry(QWidget *owner) : TfrmReferenceList(owner, QStringLiteral("TfrmLupCountry")) {}
};

class TfrmSysCurrencyCodes : public TfrmReferenceList {
    Q_OBJECT
public:
    explicit TfrmSysCurrencyCodes(QWidget *owner) : TfrmReferenceList(owner, QStringLiteral("TfrmSysCurrencyCodes")) {}
};

class TfrmSysDefaults : public TfrmReferenceList {
    Q_OBJECT
public:
    explicit TfrmSysDefaults(QWidget *owner) : TfrmReferenceList(owner, QStringLiteral("TfrmSysDefaults")) {}
};

class TfrmSysTrnTypes : public TfrmReferenceList {
    Q_OBJECT
public:
    explicit TfrmSysTrnTypes(QWidget *owner) : TfrmReferenceList(owner, QStringLiteral("TfrmSysTrnTypes")) {}
};

class TfrmProduct : public TfrmReferenceList {
    Q_OBJECT
public:
    explicit TfrmProduct(QWidget *owner) : TfrmReferenceList(owner, QStringLiteral("TfrmProduct")) {}
};

}  // namespace qv
