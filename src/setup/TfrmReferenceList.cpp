/*
 * Builds every reference-list screen from one table of member descriptions. buildMembers fills the
 * table once; fncReferenceMember finds an entry by class name; the constructor then builds the
 * queries, the layout and the dialog in that order, because the grid and the dialog bind to
 * qryMain_ and the lookup field and combo need qryLookup_. FormShow reopens the queries, Add
 * appends a row and opens the record dialog on it, Edit opens the dialog on the current row, and
 * Refresh re-runs the lookup list before the main list. The product hooks fill in flag defaults
 * and server stamps.
 */
#include "setup/TfrmReferenceList.h"

#include "common/Errors.h"
#include "data/DataRoutines.h"
#include "data/Query.h"
#include "setup/SetupCommon.h"
#include "widgets/CaptionPanel.h"
#include "widgets/Lookup.h"
#include "widgets/RecordDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// Turns a UTF-8 literal into a QString.
QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// "select *" / "from <table>" / "order by <column>", as every list reads its table.
QString listSql(const char *from, const char *table, const char *orderBy)
{
    // listSql("from", "tblLupCountry", "cCode") gives "select *\nfrom tblLupCountry\norder by
    // cCode"; the "From" spelling used by some members passes through unchanged.
    return QStringLiteral("select *\n%1 %2\norder by %3").arg(S(from), S(table), S(orderBy));
}

// Key field: width 5, not required, read-only, hidden unless told otherwise. An empty label is
// skipped by defineFields, so the field keeps its own.
TRefField key(const char *name, const char *label = "", bool hidden = true)
{
    return TRefField{S(name), S(label), 5, false, true, hidden};
}

// Editable and visible; required unless required is passed as false.
TRefField text(const char *name, int size, const char *label, bool required = true)
{
    return TRefField{S(name), S(label), size, required, false, false};
}

// Flag field: width 5, not required, not read-only, not hidden.
TRefField flag(const char *name, const char *label)
{
    return TRefField{S(name), S(label), 5, false, false, false};
}

// The code-and-description lists of the borrower lookups.
TReferenceMember codeList(const char *className, const char *caption, const char *table, const char *queryName,
                          const char *keyName, const char *descLabel, const char *dialogCaption)
{
    // Key, code (15) and description (50), sorted by cCode. The grid shows code and description
    // only, and the dialog edits them with width 0 and an empty label, meaning each field's own.
    TReferenceMember m;
    m.className = S(className);
    m.caption = S(caption);
    m.queryName = S(queryName);
    m.sql = listSql("from", table, "cCode");
    m.fields = {key(keyName), text("cCode", 15, "Code"), text("cDesc", 50, descLabel)};
    m.columns = {{S("cCode"), 15, S("Code")}, {S("cDesc"), 50, S(descLabel)}};
    m.dialogCaption = S(dialogCaption);
    m.dialogFields = {{S("cCode")}, {S("cDesc")}};
    return m;
}

std::vector<TReferenceMember> buildMembers()
{
    // The order of the pushes is the order fncReferenceMembers returns, and fncReferenceMember
    // returns the first entry with a matching class name.
    std::vector<TReferenceMember> all;

    all.push_back(codeList("TfrmLupMarketSegment", "Market Segment", "tblLupMarketSegment", "qryLupMarketSegment",
                           "idMarketSegment", "Market Segment Description", "Add/Edit Market Segment"));

    {
        TReferenceMember m = codeList("TfrmLupSectorCode", "Sector Code", "tblLupSectorCode", "qryLupSectorCode",
                                      "idSectorCode", "Sector Code Description", "Add/Edit Sector Code");
        // The segment key is required but hidden, and is shown through lup_MarketSegment instead.
        TRefField segment{S("idMarketSegment"), S("Market Segment"), 10, true, false, true};
        m.fields.push_back(segment);
        TRefLookup l;
        l.queryName = S("qryLupMarketSegment");
        l.sql = listSql("from", "tblLupMarketSegment", "cCode");
        l.listFields = {key("idMarketSegment"), text("cCode", 15, "Code"),
                        text("cDesc", 50, "Market Segment Description")};
        // The main query's idMarketSegment is matched against this key, and the row's cCode is
        // what lup_MarketSegment shows.
        l.listKeyField = S("idMarketSegment");
        l.listCodeField = S("cCode");
        l.keyField = S("idMarketSegment");
        l.lookupField = S("lup_MarketSegment");
        l.lookupLabel = S("Market Segment");
        l.lookupWidth = 15;
        l.comboName = S("lupMarketSegment");
        l.dropColumns = {{S("cCode"), S("Code"), 15}, {S("cDesc"), S("Market Segment Description"), 50}};
        m.lookup = l;
        // The grid column shows the looked-up code, width 16, not the hidden key.
        m.columns.push_back({S("lup_MarketSegment"), 16, S("Market Segment")});
        // viaLookup true makes buildDialog put a LookupCombo in place of a plain editor for this
        // field.
        m.dialogFields.push_back({S("idMarketSegment"), 10, S("Market Segment"), true});
        // FormClose leaves this member's main query open.
        m.closesQueryOnClose = false;
        all.push_back(m);
    }

    {
        TReferenceMember m =
            codeList("TfrmLupAdministrator", "Administrator", "tblLupAdministrator", "qryLupAdministrator",
                     "idAdministrator", "Administrator Description", "Add/Edit Administrator");
        m.fields.push_back(flag("bOnHold", "On Hold"));
        m.columns.push_back({S("bOnHold"), 5, S("On Hold")});
        m.dialogFields.push_back({S("bOnHold")});
        all.push_back(m);
    }

    all.push_back(codeList("TfrmLupMarketer", "Marketer", "tblLupMarketer", "qryLupMarketer", "idMarketer",
                           "Marketer Description", "Add/Edit Marketer"));

    {
        // Built by hand because its columns are not cCode/cDesc; each dialog field gets an
        // explicit width.
        TReferenceMember m;
        m.className = S("TfrmLupBorrowerType");
        m.caption = S("Borrower Type");
        m.queryName = S("qryLupBorrowerType");
        m.sql = listSql("from", "tblLupBorrowerType", "cBorrowerType");
        m.fields = {key("idBorrowerType"), text("cBorrowerType", 15, "Borrower Type"),
                    text("cBorrowerTypeDesc", 50, "Borrower Type Description"), flag("bIsBank", "Is Bank"),
                    flag("bIsOffshore", "Is Offshore")};
        m.columns = {{S("cBorrowerType"), 15, S("Borrower Type")},
                     {S("cBorrowerTypeDesc"), 50, S("Borrower Type Description")},
                     {S("bIsBank"), 10, S("Is Bank")},
                     {S("bIsOffshore"), 13, S("Is Offshore")}};
        m.dialogCaption = S("Add/Edit Borrower Type");
        m.dialogFields = {{S("cBorrowerType"), 15}, {S("cBorrowerTypeDesc"), 50}, {S("bIsBank"), 5},
                          {S("bIsOffshore"), 5}};
        all.push_back(m);
    }

    all.push_back(codeList("TfrmLupExcoMember", "Exco Member", "tblLupExcoMember", "qryLupExcoMember",
                           "idExcoMember", "Exco Member Description", "Add/Edit Exco Member"));
    all.push_back(codeList("TfrmLupCountry", "Country", "tblLupCountry", "qryLupCountry", "idCountry",
                           "Country Description", "Add/Edit Country"));

    {
        TReferenceMember m;
        m.className = S("TfrmSysCurrencyCodes");
        m.caption = S("Currency Codes");
        m.queryName = S("qrySysCurrency");
        // Written out in full on one line instead of through listSql; the query reads it the same
        // way.
        m.sql = S("select * from tblSysCurrency order by cCurrCode");
        m.fields = {key("idCurrency"), text("cCurrCode", 15, "Code"),
                    text("cCurrDesc", 50, "Currency Description", false), text("cCurrSymbol", 5, "Symbol", false),
                    flag("bDefault", "Default"), flag("bOnHold", "On Hold")};
        m.columns = {{S("cCurrCode"), 10, S("Code")},
                     {S("cCurrDesc"), 25, S("Currency Description")},
                     {S("cCurrSymbol"), 10, S("Symbol")},
                     {S("bDefault"), 10, S("Default")},
                     {S("bOnHold"), 10, S("On Hold")}};
        m.dialogCaption = S("Add/Edit Currency");
        m.dialogFields = {{S("cCurrCode")}, {S("cCurrDesc")}, {S("cCurrSymbol")}, {S("bDefault")}, {S("bOnHold")}};
        all.push_back(m);
    }

    {
        TReferenceMember m;
        m.className = S("TfrmSysDefaults");
        m.caption = S("System Defaults");
        m.queryName = S("qrySysDefaults");
        m.sql = listSql("From", "tblSysDefaults", "cName");
        // idDefault is visible, labelled "id", and still read-only; it is also listed in the
        // dialog.
        m.fields = {key("idDefault", "id", false), text("cName", 50, "Name"), text("cValue", 100, "String Value"),
                    TRefField{S("iValue"), S("Integer Value"), 15, true, false, false}};
        m.columns = {{S("idDefault"), 4, S("id")},
                     {S("cName"), 35, S("Name")},
                     {S("cValue"), 40, S("String Value")},
                     {S("iValue"), 15, S("Integer Value")}};
        m.dialogCaption = S("Add/Edit System Defaults");
        m.dialogFields = {{S("idDefault")}, {S("cName")}, {S("cValue")}, {S("iValue")}};
        all.push_back(m);
    }

    {
        TReferenceMember m;
        m.className = S("TfrmSysTrnTypes");
        m.caption = S("System Transaction Types");
        m.queryName = S("qrySysTrnTypes");
        m.sql = listSql("From", "tblSysTrnTypes", "cType");
        // The key is visible here, labelled "#".
        m.fields = {key("idSysTrnTypes", "#", false), text("cType", 25, "System Type"),
                    text("cName", 100, "System Type Name")};
        m.columns = {{S("idSysTrnTypes"), 5, S("#")}, {S("cType"), 25, S("System Type")},
                     {S("cName"), 50, S("System Type Name")}};
        m.dialogCaption = S("Add/Edit System Transcation Types");
        // Only cType and cName can be edited; the key is left out of the dialog.
        m.dialogFields = {{S("cType")}, {S("cName")}};
        // A non-empty banner makes buildLayout add a caption panel above the grid.
        m.banner = S("Dont change anything !!! The System use this to map to transaction screens");
        m.closesQueryOnClose = false;
        all.push_back(m);
    }

    {
        TReferenceMember m;
        m.className = S("TfrmProduct");
        m.caption = S("Products");
        m.queryName = S("qryProduct");
        m.sql = listSql("From", "mtblProduct", "cProductCode");
        // iSysTrnType is required and hidden and is shown through lup_SysTrnType. The two date
        // fields are hidden, keep their own labels and are filled only by qryProductBeforePost.
        m.fields = {key("idProduct"),
                    text("cProductCode", 50, "Product Code"),
                    text("cProdDescription", 200, "Product Description"),
                    TRefField{S("iSysTrnType"), S("System Trn Type"), 20, true, false, true},
                    flag("bOnHold", "On Hold"),
                    flag("bDefault", "Default"),
                    TRefField{S("fDefaultLimitPerc"), S("Default Limit %"), 17, false, false, false},
                    flag("bAffectFacility", "Affect Facility"),
                    TRefField{S("dtLastUpdated"), {}, 18, false, false, true},
                    TRefField{S("dDateCreated"), {}, 10, false, false, true}};
        TRefLookup l;
        l.queryName = S("qryLupSysTrnType");
        l.sql = listSql("From", "tblSysTrnTypes", "cType");
        l.listFields = {text("cType", 25, "System Trn Type"), text("cName", 50, "System Trn Name"),
                        key("idSysTrnTypes")};
        l.listKeyField = S("idSysTrnTypes");
        l.listCodeField = S("cType");
        // The product's iSysTrnType is matched against idSysTrnTypes, and the combo and lookup
        // field show the matching cType.
        l.keyField = S("iSysTrnType");
        l.lookupField = S("lup_SysTrnType");
        l.lookupLabel = S("System Trn Type");
        l.lookupWidth = 25;
        l.comboName = S("lupSysTrnType");
        l.dropColumns = {{S("cType"), S("System Trn Type"), 25}, {S("cName"), S("System Trn Name"), 50}};
        m.lookup = l;
        m.columns = {{S("cProductCode"), 15, S("Product Code")},
                     {S("cProdDescription"), 50, S("Product Description")},
                     {S("lup_SysTrnType"), 20, S("System Trn Type")},
                     {S("bOnHold"), 10, S("On Hold")},
                     {S("bDefault"), 10, S("Default")},
                     {S("fDefaultLimitPerc"), 17, S("Default Limit %")},
                     {S("bAffectFacility"), 15, S("Affect Facility")}};
        m.dialogCaption = S("Add/Edit Product");
        m.dialogFields = {{S("cProductCode"), 15},
                          {S("cProdDescription"), 50},
                          {S("iSysTrnType"), 20, S("System Trn Type"), true},
                          {S("bOnHold")},
                          {S("bDefault")},
                          {S("fDefaultLimitPerc"), 17},
                          {S("bAffectFacility")}};
        m.banner = S("Be carefull when changing System Transaction Type!!! The System use this to map to "
                     "transaction screens; Current Data might become Inacurate");
        m.closesQueryOnClose = false;
        // Hooks are installed on qryMain_ by buildQueries only when set, so every other member
        // runs without them.
        m.newRecord = qryProductNewRecord;
        m.beforePost = qryProductBeforePost;
        all.push_back(m);
    }
    return all;
}

// The label is applied only when non-empty; width and the required, read-only and hidden flags are
// always set.
void defineFields(Query *query, const std::vector<TRefField> &fields)
{
    for (const TRefField &f : fields) {
        FieldDef &def = query->defineField(f.name);
        if (!f.label.isEmpty())
            def.setLabel(f.label);
        def.setDisplayWidth(f.width).setRequired(f.required).setReadOnly(f.readOnly).setHidden(f.hidden);
    }
}

}  // namespace

const std::vector<TReferenceMember> &fncReferenceMembers()
{
    // A function-local static, built on the first call and kept for the life of the program, so
    // the member_ reference held by each screen stays valid.
    static const std::vector<TReferenceMember> members = buildMembers();
    return members;
}

const TReferenceMember &fncReferenceMember(const QString &className)
{
    for (const TReferenceMember &m : fncReferenceMembers())
        if (m.className == className)
            return m;
    // An unknown class name throws, so the constructor fails before any widget is built.
    throw Error(QStringLiteral("No reference list %1").arg(className));
}

void qryProductNewRecord(Dataset &DataSet)
{
    // New rows start with the three flags false, not null.
    DataSet.field(u"bOnHold").setBool(false);
    DataSet.field(u"bDefault").setBool(false);
    DataSet.field(u"bAffectFacility").setBool(false);
}

void qryProductBeforePost(Dataset &DataSet)
{
    Connection &con = *DataSet.connection();
    // dDateCreated is set only on the insert post, so later edits keep the creation day.
    if (DataSet.state() == DatasetState::Insert) {
        // stored as text of 10 characters, always year-month-day
        const QDate today = fncGetServerDate(con, true).date();
        DataSet.field(u"dDateCreated").setString(today.toString(Qt::ISODate));
    }
    // Every post, insert or edit, re-stamps dtLastUpdated with the server's date and time.
    DataSet.field(u"dtLastUpdated").setDateTime(fncGetServerDate(con, false));
}

TfrmReferenceList::TfrmReferenceList(QWidget *owner, const QString &className)
    : QWidget(owner), member_(fncReferenceMember(className))
{
    setObjectName(className);
    setWindowTitle(member_.caption);
    // The widget is deleted after it closes; closeEvent runs FormClose first.
    setAttribute(Qt::WA_DeleteOnClose);
    // The order is required: the layout's grid and the dialog both use qryMain_, and the dialog's
    // combo uses qryLookup_.
    buildQueries();
    buildLayout();
    buildDialog();
}

TfrmReferenceList::~TfrmReferenceList() = default;

void TfrmReferenceList::buildQueries()
{
    Connection *con = fncConSystem();
    // The lookup query is created first because defineLookupField takes it as an argument.
    if (member_.lookup) {
        const TRefLookup &l = *member_.lookup;
        qryLookup_ = new Query(con, l.sql, this);
        qryLookup_->setObjectName(l.queryName);
        // The lookup list is only read, never edited through this screen.
        qryLookup_->setReadOnly(true);
        defineFields(qryLookup_, l.listFields);
    }
    qryMain_ = new Query(con, member_.sql, this);
    qryMain_->setObjectName(member_.queryName);
    defineFields(qryMain_, member_.fields);
    if (member_.lookup) {
        const TRefLookup &l = *member_.lookup;
        // Adds a calculated field that reads listCodeField from the lookup row whose listKeyField
        // equals keyField.
        qryMain_->defineLookupField(l.lookupField, l.keyField, qryLookup_, l.listKeyField, l.listCodeField)
            .setLabel(l.lookupLabel)
            .setDisplayWidth(l.lookupWidth);
    }
    if (member_.newRecord)
        qryMain_->setNewRecordHandler(member_.newRecord);
    if (member_.beforePost)
        qryMain_->setBeforePostHandler(member_.beforePost);
}

void TfrmReferenceList::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QHBoxLayout;
    btnAdd_ = fncAddBarButton(this, bar, "btnAdd", QStringLiteral("Add"));
    btnEdit_ = fncAddBarButton(this, bar, "btnEdit", QStringLiteral("Edit"));
    btnRefresh_ = fncAddBarButton(this, bar, "btnRefresh", QStringLiteral("Refresh"));
    bar->addStretch();
    layout->addLayout(bar);
    connect(btnAdd_, &QPushButton::clicked, this, &TfrmReferenceList::btnAddClick);
    connect(btnEdit_, &QPushButton::clicked, this, &TfrmReferenceList::btnEditClick);
    connect(btnRefresh_, &QPushButton::clicked, this, &TfrmReferenceList::btnRefreshClick);

    // The banner panel exists only for members with a non-empty banner; otherwise pnlBanner_ stays
    // null.
    if (!member_.banner.isEmpty()) {
        pnlBanner_ = new CaptionPanel(this);
        pnlBanner_->setObjectName(QStringLiteral("pnlBanner"));
        pnlBanner_->setCaption(member_.banner);
        layout->addWidget(pnlBanner_);
    }

    grd_ = new DataGrid(this);
    // gridName drops the first three characters of the query name: qryLupCountry gives
    // grdLupCountry.
    grd_->setObjectName(member_.gridName());
    for (const TRefColumn &c : member_.columns)
        grd_->addColumn(c.field, c.title, c.width);
    // The grid allows no editing, insert or delete; rows change only through the record dialog,
    // and none can be deleted.
    grd_->setReadOnly(true);
    grd_->setAllowInsert(false);
    grd_->setAllowDelete(false);
    grd_->setDataset(qryMain_);
    layout->addWidget(grd_, 1);
}

void TfrmReferenceList::buildDialog()
{
    // The dialog edits whatever row is current in qryMain_.
    dlg_ = new RecordDialog(qryMain_, this);
    dlg_->setObjectName(QStringLiteral("dlgRecord"));
    dlg_->setWindowTitle(member_.dialogCaption);
    for (const TRefDialogField &f : member_.dialogFields) {
        // viaLookup is honoured only when the member has a lookup; otherwise the field falls back
        // to a plain editor.
        if (f.viaLookup && member_.lookup) {
            const TRefLookup &l = *member_.lookup;
            lupCombo_ = new LookupCombo;
            lupCombo_->setObjectName(l.comboName);
            lupCombo_->setList(qryLookup_, l.listCodeField, l.listKeyField);
            lupCombo_->setListColumns(l.dropColumns);
            lupCombo_->setDropDownOnTyping(true);
            lupCombo_->setButtonVisible(true);
            dlg_->addLookup(f.field, lupCombo_, f.width, f.label);
        } else {
            dlg_->addField(f.field, f.width, f.label);
        }
    }
}

void TfrmReferenceList::FormShow()
{
    // Close then open forces a fresh read even if the queries were already open; the lookup list
    // is opened before the main query, in the same order as buildQueries.
    prcRunCommand([this] {
        if (qryLookup_) {
            qryLookup_->close();
            qryLookup_->open();
        }
        qryMain_->close();
        qryMain_->open();
    });
}

void TfrmReferenceList::btnAddClick()
{
    // Does nothing while the main query is closed, for example after FormShow failed to open it.
    if (!qryMain_->isOpen())
        return;
    bool inserted = false;
    // If append throws, prcRunCommand shows the error, inserted stays false and the dialog is not
    // opened.
    prcRunCommand([this, &inserted] {
        qryMain_->append();
        inserted = true;
    });
    if (inserted)
        dlg_->exec();
}

void TfrmReferenceList::btnEditClick()
{
    // Editing needs an open query with at least one row to act on.
    if (!qryMain_->isOpen() || qryMain_->isEmpty())
        return;
    dlg_->exec();
}

void TfrmReferenceList::btnRefreshClick()
{
    prcRunCommand([this] {
        // The lookup list is re-run first, so refreshLookups recomputes the main rows' looked-up
        // codes from the fresh list; the two steps are skipped when there is no lookup.
        if (qryLookup_)
            prcRerun(*qryLookup_);
        prcRerun(*qryMain_);
        if (qryLookup_)
            qryMain_->refreshLookups();
    });
}

void TfrmReferenceList::FormClose()
{
    // Closes the main query unless the member sets closesQueryOnClose to false, as sector code,
    // transaction types and products do.
    if (member_.closesQueryOnClose)
        qryMain_->close();
}

void TfrmReferenceList::closeEvent(QCloseEvent *event)
{
    // The query is closed before the base class handles the event and the widget is deleted.
    FormClose();
    QWidget::closeEvent(event);
}

}  // namespace qv
