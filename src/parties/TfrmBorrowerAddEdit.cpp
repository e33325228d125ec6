/*
 * Runs the borrower editor for adding, editing or viewing a single mtblBorrower row, chosen by the
 * iAction and idBorrower parameters. FormShow reads those parameters, opens the lookup lists, sets
 * which controls are read-only and loads the row. FieldBinder and the lookup controls write user
 * changes into qryBorrower. Save validates the row, then posts it inside a transaction with its
 * server stamps, account number and parent link. A new borrower then reloads in edit mode.
 * FilteredLookupEdit lets the sector list be narrowed to the chosen market segment just before it
 * drops down.
 */
#include "parties/TfrmBorrowerAddEdit.h"

#include "common/DateFormat.h"
#include "data/DataRoutines.h"
#include "data/TdmConnect.h"
#include "parties/PartyEditing.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/Lamp.h"
#include "widgets/ReadOnlyLook.h"
#include "widgets/Workspace.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

// ---------------------------------------------------------------- FilteredLookupEdit

void FilteredLookupEdit::dropDown()
{
    // The hook runs only when the list is about to open: when it is not already open and dropping
    // is allowed.
    if (beforeDropDown_ && !isDroppedDown() && canDrop())
        beforeDropDown_();
    LookupEdit::dropDown();
}

void FilteredLookupEdit::typed()
{
    // Typing that opens the list runs the same narrowing hook, but only when the control drops
    // down on typing.
    if (beforeDropDown_ && dropDownOnTyping() && !isDroppedDown() && canDrop()) {
        // narrowing the list shows the stored value again: keep what was typed
        const QString typedText = text();
        beforeDropDown_();
        if (text() != typedText)
            setText(typedText);
    }
    LookupEdit::typed();
}

// ---------------------------------------------------------------- TfrmBorrowerAddEdit

namespace {

// For the parent id, rows where it is the parent list its co-borrowers as 'Co-Borrower', and rows
// where it is a co-borrower list its parent as 'Borrower'. Each is joined to its borrower details
// and sorted by type, then code. An id of 0 presumably matches no row.
const QString kHierarchySql = QStringLiteral(
    "with tblBorrowerLinks (BorrowerID, cType) as (\n"
    "    -- get Parent and Subs\n"
    "    select\n"
    "    case when idBorrower = :idParent then idCoBorrower else idBorrower end,\n"
    "    cast(case when idBorrower = :idParent then 'Co-Borrower' else 'Borrower' end as varchar(15))\n"
    "    From mtblBorrowerHierarchy\n"
    "    where idBorrower = :idParent\n"
    "    or idCoBorrower = :idParent\n"
    ")\n"
    "-- Display Fields\n"
    "select l.*, b.cBorrowerCode, b.cBorrowerName, b.cAccountNumber, b.bOnHold\n"
    "From tblBorrowerLinks l\n"
    "inner join mtblBorrower b on b.idBorrower = l.BorrowerID\n"
    "order by l.cType, cBorrowerCode");

QString lupSql(const char *table)
{
    // For example lupSql("tblLupMarketer") selects every column of that table, ordered by cCode.
    return QStringLiteral("select * from %1 order by cCode").arg(QString::fromLatin1(table));
}

}  // namespace

TfrmBorrowerAddEdit::TfrmBorrowerAddEdit(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("frmBorrowerAddEdit"));
    setWindowTitle(QStringLiteral("Borrower Add/Edit"));
    setAttribute(Qt::WA_DeleteOnClose);

    // The key parameter is declared as Int before the first open, which later sets it with setInt.
    qryBorrower = newQuery("qryBorrower", QStringLiteral("select *\nFrom mtblBorrower\nwhere idBorrower = :idBorrower"));
    qryBorrower->param(u"idBorrower").setDeclaredType(DataType::Int);
    qryCheckBorrower = newQuery("qryCheckBorrower", QStringLiteral("select idBorrower, cBorrowerCode\n"
                                                                   "From mtblBorrower\norder by cBorrowerCode"));
    qryLupBorrowerParent =
        newQuery("qryLupBorrowerParent", QStringLiteral("select idBorrower, cBorrowerCode, cBorrowerName, "
                                                        "cAccountNumber, bOnHold\nFrom mtblBorrower\n"
                                                        "order by cBorrowerCode"));
    qryHierarchy = newQuery("qryHierarchy", kHierarchySql);
    qryHierarchy->param(u"idParent").setDeclaredType(DataType::Int);
    qryLupMarketSegment = newQuery("qryLupMarketSegment", lupSql("tblLupMarketSegment"));
    qryLupSectorCode = newQuery("qryLupSectorCode", lupSql("tblLupSectorCode"));
    qryLupAdministrator = newQuery("qryLupAdministrator", lupSql("tblLupAdministrator"));
    qryLupMarketer = newQuery("qryLupMarketer", lupSql("tblLupMarketer"));
    qryLupExcoMember = newQuery("qryLupExcoMember", lupSql("tblLupExcoMember"));
    qryLupCountryDomicile = newQuery("qryLupCountryDomicile", lupSql("tblLupCountry"));
    // Both country lookups read the same table through separate queries, so each keeps its own
    // current row.
    qryLupCountryGeographical = newQuery("qryLupCountryGeographical", lupSql("tblLupCountry"));
    qryLupBorrowerType =
        newQuery("qryLupBorrowerType", QStringLiteral("select * from tblLupBorrowerType order by cBorrowerType"));
    qryLupCurrency = newQuery("qryLupCurrency", QStringLiteral("select * from tblSysCurrency order by cCurrCode"));
    // Every list is read-only. qryBorrower is left out because prcLoadBorrower sets its read-only
    // state for each action.
    for (Query *q : lists())
        q->setReadOnly(true);
    qryHierarchy->setReadOnly(true);

    prcLabelPartyFields(qryBorrower, {{QStringLiteral("cBorrowerCode"), QStringLiteral("Borrower Code")},
                                      {QStringLiteral("cBorrowerName"), QStringLiteral("Borrower Name")},
                                      {QStringLiteral("cAccountNumber"), QStringLiteral("Account Number")}});
    // The binder must exist before any newEdit call below, because newEdit binds each edit through
    // it.
    binder = new FieldBinder(qryBorrower, this);

    const PartyEditorFrame frame = fncBuildPartyEditorFrame(this);
    btnSave = frame.btnSave;
    btnCancel = frame.btnCancel;
    btnRefresh = frame.btnRefresh;
    QVBoxLayout *left = frame.left;
    QVBoxLayout *right = frame.right;

    // Borrower Information
    auto *grpInfo = new QGroupBox(QStringLiteral("Borrower Information"), this);
    grpInfo->setObjectName(QStringLiteral("grpBorrowerInformation"));
    auto *info = new QFormLayout(grpInfo);
    // The code row is built with its lamp, which prcCheckCode turns on when the typed code is
    // free.
    edtBorrowerCode = newEdit("edtBorrowerCode", QStringLiteral("cBorrowerCode"), 15);
    edtBorrowerCode->setValidator(new UpperCaseValidator(edtBorrowerCode));
    info->addRow(QStringLiteral("Borrower Code"), fncCodeRowWithLamp(edtBorrowerCode, lmpCodeCheck, this));
    edtBorrowerName = newEdit("edtBorrowerName", QStringLiteral("cBorrowerName"), 100);
    edtBorrowerName->setValidator(new UpperCaseValidator(edtBorrowerName));
    info->addRow(QStringLiteral("Borrower Name"), edtBorrowerName);
    edtAccountNumber = newEdit("edtAccountNumber", QStringLiteral("cAccountNumber"), 50);
    edtAccountNumber->setValidator(new UpperCaseValidator(edtAccountNumber));
    info->addRow(QStringLiteral("Account Number"), edtAccountNumber);
    // LookupCombo shows cBorrowerType and stores the chosen idBorrowerType into the borrower row.
    lupBorrowerType = newLookup<LookupCombo>(
        "lupBorrowerType", qryLupBorrowerType, QStringLiteral("cBorrowerType"), QStringLiteral("idBorrowerType"),
        QStringLiteral("idBorrowerType"),
        {{QStringLiteral("cBorrowerType"), QStringLiteral("Borrower Type"), 15},
         {QStringLiteral("cBorrowerTypeDesc"), QStringLiteral("Borrower Type Description"), 50}});
    info->addRow(QStringLiteral("Borrower Type"), lupBorrowerType);
    lblDateCreated = new QLabel(this);
    lblDateCreated->setObjectName(QStringLiteral("lblDateCreated"));
    info->addRow(QStringLiteral("Date Created"), lblDateCreated);
    lupCurrency = newLookup<LookupCombo>("lupCurrency", qryLupCurrency, QStringLiteral("cCurrCode"),
                                         QStringLiteral("idCurrency"), QStringLiteral("idCurrency"),
                                         {{QStringLiteral("cCurrCode"), QStringLiteral("Currrency Code"), 10}});
    info->addRow(QStringLiteral("Currency"), lupCurrency);
    cbxOnHold = new QCheckBox(QStringLiteral("Tick to make In-Active"), this);
    cbxOnHold->setObjectName(QStringLiteral("cbxOnHold"));
    binder->bindCheck(cbxOnHold, QStringLiteral("bOnHold"));
    info->addRow(QStringLiteral("On Hold"), cbxOnHold);
    left->addWidget(grpInfo);

    // Contact & Address Details
    left->addWidget(fncBuildContactGroup(
        this, [this](const char *name, const QString &field, int size) { return newEdit(name, field, size); },
        contactEdits));
    left->addStretch(1);

    // Characteristics
    auto *grpChar = new QGroupBox(QStringLiteral("Characteristics"), this);
    grpChar->setObjectName(QStringLiteral("grpCharacteristics"));
    auto *chars = new QFormLayout(grpChar);
    const auto cols = [](const char *desc) {
        return QList<ListColumn>{{QStringLiteral("cCode"), QStringLiteral("Code"), 15},
                                 {QStringLiteral("cDesc"), QString::fromLatin1(desc), 50}};
    };
    // Each characteristic lookup shows cCode, keys on the list's id and stores that id in the
    // borrower column of the same or related name.
    lupMarketSegment = newLookup<LookupEdit>("lupMarketSegment", qryLupMarketSegment, QStringLiteral("cCode"),
                                             QStringLiteral("idMarketSegment"), QStringLiteral("idMarketSegment"),
                                             cols("Market Segment Description"));
    chars->addRow(QStringLiteral("Market Segment"), lupMarketSegment);
    // The sector lookup is a FilteredLookupEdit, so its list can be narrowed by the hook set
    // further down.
    lupSectorCode = newLookup<FilteredLookupEdit>("lupSectorCode", qryLupSectorCode, QStringLiteral("cCode"),
                                                  QStringLiteral("idSectorCode"), QStringLiteral("idSectorCode"),
                                                  cols("Sector Code Description"));
    chars->addRow(QStringLiteral("Sector Code"), lupSectorCode);
    lupAdministrator = newLookup<LookupEdit>("lupAdministrator", qryLupAdministrator, QStringLiteral("cCode"),
                                             QStringLiteral("idAdministrator"), QStringLiteral("idAdministrator"),
                                             cols("Administrator Description"));
    chars->addRow(QStringLiteral("Administrator"), lupAdministrator);
    lupMarketer = newLookup<LookupEdit>("lupMarketer", qryLupMarketer, QStringLiteral("cCode"),
                                        QStringLiteral("idMarketer"), QStringLiteral("idMarketer"),
                                        cols("Marketer Description"));
    chars->addRow(QStringLiteral("Marketer"), lupMarketer);
    lupExcoMember = newLookup<LookupEdit>("lupExcoMember", qryLupExcoMember, QStringLiteral("cCode"),
                                          QStringLiteral("idExcoMember"), QStringLiteral("idExcoMember"),
                                          cols("Exco Member Description"));
    chars->addRow(QStringLiteral("Exco Member"), lupExcoMember);
    lupCountryDomicile = newLookup<LookupEdit>("lupCountryDomicile", qryLupCountryDomicile, QStringLiteral("cCode"),
                                               QStringLiteral("idCountry"), QStringLiteral("idCountryDomicile"),
                                               cols("Country Description"));
    chars->addRow(QStringLiteral("Domocile Country"), lupCountryDomicile);
    lupCountryGeographical = newLookup<LookupEdit>(
        "lupCountryGeographical", qryLupCountryGeographical, QStringLiteral("cCode"), QStringLiteral("idCountry"),
        QStringLiteral("idCountryGeographical"), cols("Country Description"));
    chars->addRow(QStringLiteral("Geographical Country"), lupCountryGeographical);
    right->addWidget(grpChar);

    // Borrower/Co-Borrower
    auto *grpParent = new QGroupBox(QStringLiteral("Borrower/Co-Borrower"), this);
    grpParent->setObjectName(QStringLiteral("grpCoBorrower"));
    auto *parentBox = new QFormLayout(grpParent);
    lblCoBorrowerOf = new QLabel(this);
    lblCoBorrowerOf->setObjectName(QStringLiteral("lblCoBorrowerOf"));
    parentBox->addRow(QStringLiteral("This Borrower is a Co-Borrower of:"), lblCoBorrowerOf);
    lupBorrowerParent = newLookup<LookupEdit>(
        "lupBorrowerParent", qryLupBorrowerParent, QStringLiteral("cBorrowerCode"), QStringLiteral("idBorrower"),
        QStringLiteral("idBorrowerParent"),
        {{QStringLiteral("cBorrowerCode"), QStringLiteral("Borrower Code"), 15},
         {QStringLiteral("cBorrowerName"), QStringLiteral("Borrower Name"), 50},
         {QStringLiteral("cAccountNumber"), QStringLiteral("Account Number"), 16},
         {QStringLiteral("bOnHold"), QStringLiteral("On Hold"), 9}});
    parentBox->addRow(QStringLiteral("Change Borrower"), lupBorrowerParent);
    grdHierarchy = new DataGrid(this);
    grdHierarchy->setObjectName(QStringLiteral("grdHierarchy"));
    grdHierarchy->setDataset(qryHierarchy);
    grdHierarchy->addColumn(QStringLiteral("cType"), QStringLiteral("Type"), 15);
    grdHierarchy->addColumn(QStringLiteral("cBorrowerCode"), QStringLiteral("Borrower Code"), 15);
    grdHierarchy->addColumn(QStringLiteral("cBorrowerName"), QStringLiteral("Borrower Name"), 25);
    grdHierarchy->addColumn(QStringLiteral("cAccountNumber"), QStringLiteral("Account #"), 15);
    grdHierarchy->addColumn(QStringLiteral("bOnHold"), QStringLiteral("On Hold"), 8).setCheckBox();
    grdHierarchy->setReadOnly(true);
    parentBox->addRow(new QLabel(QStringLiteral("Selected Borrower Current Hierarchy"), this));
    parentBox->addRow(grdHierarchy);
    right->addWidget(grpParent, 1);

    connect(btnSave, &QPushButton::clicked, this, &TfrmBorrowerAddEdit::btnSaveClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmBorrowerAddEdit::btnCancelClick);
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmBorrowerAddEdit::btnRefreshClick);
    // Each change to the code, typed or loaded, rechecks whether the code is free.
    connect(edtBorrowerCode, &QLineEdit::textChanged, this, [this] { prcCheckCode(); });
    connect(lupMarketSegment, &LookupControl::closeUp, this, &TfrmBorrowerAddEdit::lupMarketSegmentCloseUp);
    connect(lupSectorCode, &LookupControl::closeUp, this, &TfrmBorrowerAddEdit::lupSectorCodeCloseUp);
    lupSectorCode->setBeforeDropDown([this] {
        // The segment id comes from the segment list's current row, or 0 when it has none. With
        // segment 4 the filter is "idMarketSegment = 4".
        const int idSegment = qryLupMarketSegment->isOpen() && qryLupMarketSegment->recNo() >= 0
                                  ? qryLupMarketSegment->field(u"idMarketSegment").asInt()
                                  : 0;
        qryLupSectorCode->setFilter(QStringLiteral("idMarketSegment = %1").arg(idSegment));
        qryLupSectorCode->setFiltered(true);
    });
    // The hierarchy is reread only when the parent choice actually changed.
    connect(lupBorrowerParent, &LookupControl::closeUp, this, [this](bool modified) {
        if (modified)
            prcShowHierarchy();
    });
}

Query *TfrmBorrowerAddEdit::newQuery(const char *name, const QString &sql)
{
    // Every query runs on the system connection and is owned by this form, so it is deleted with
    // it.
    auto *q = new Query(TdmConnect::instance().conSystem(), sql, this);
    q->setObjectName(QString::fromLatin1(name));
    return q;
}

QLineEdit *TfrmBorrowerAddEdit::newEdit(const char *name, const QString &field, int maxLength)
{
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    // The maximum length limits typing to the column size given by the caller, for example 15 for
    // the borrower code.
    e->setMaxLength(maxLength);
    binder->bindText(e, field);
    return e;
}

template <typename L>
L *TfrmBorrowerAddEdit::newLookup(const char *name, Query *list, const QString &codeField, const QString &keyField,
                                  const QString &dataField, const QList<ListColumn> &columns)
{
    auto *l = new L(this);
    l->setObjectName(QString::fromLatin1(name));
    // The list supplies the code shown and the key looked up; setDataField makes the control store
    // that key in the given qryBorrower column.
    l->setList(list, codeField, keyField);
    l->setListColumns(columns);
    l->setDataField(qryBorrower, dataField);
    return l;
}

QList<Query *> TfrmBorrowerAddEdit::lists() const
{
    // The lists hold eleven queries. qryBorrower and qryHierarchy are left out because they are
    // opened with parameters elsewhere.
    return {qryLupMarketSegment, qryLupSectorCode,   qryLupAdministrator,       qryLupMarketer,
            qryLupExcoMember,    qryLupCountryDomicile, qryLupCountryGeographical, qryLupBorrowerType,
            qryLupCurrency,      qryLupBorrowerParent,  qryCheckBorrower};
}

void TfrmBorrowerAddEdit::FormShow()
{
    try {
        // The server date is later turned into text for the created date, so the short format is
        // set before any row is loaded.
        setShortDateFormat(QStringLiteral("yyyy-mm-dd"), QLatin1Char('-'));
        prcGetScreenParams();
        // Closing everything first makes a repeated show start from fresh data.
        prcCloseQueries();
        // The lists are opened before the row is loaded, so prcShowLookups can show their values
        // and prcCheckCode can search qryCheckBorrower.
        for (Query *q : lists())
            q->open();
        prcSetupScreen();
        prcLoadBorrower();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmBorrowerAddEdit::prcGetScreenParams()
{
    const TWorkspace *ws = TWorkspace::instance();
    if (!ws)
        return;
    // -1 means the form was created without a parameter list, as Add does. In that case both
    // parameters keep their current values.
    const int list = ws->fncFormParamList(fncFormTag(this));
    if (list == -1)
        return;
    prcReadParameter(*ws, list, QStringLiteral("iAction"), iAction_Param);
    prcReadParameter(*ws, list, QStringLiteral("idBorrower"), idBorrower_Load_Param);
}

void TfrmBorrowerAddEdit::prcSetupScreen()
{
    // iAction_Param is 0 when adding, 1 when editing and 2 when viewing.
    const bool adding = iAction_Param == 0;
    const bool viewing = iAction_Param == 2;
    // The account number is always read-only; it is set by the data module, not typed.
    prcSetReadOnlyLook(edtAccountNumber, true);
    btnSave->setEnabled(!viewing);
    btnCancel->setEnabled(btnSave->isEnabled());

    lmpCodeCheck->setVisible(adding);
    // When adding, the sector lookup stays disabled until lupMarketSegmentCloseUp sees a segment
    // chosen.
    lupSectorCode->setEnabled(!adding);
    // The code, name and borrower type can only be set while adding; afterwards they are shown
    // read-only.
    for (QLineEdit *e : {static_cast<QLineEdit *>(edtBorrowerCode), edtBorrowerName,
                         static_cast<QLineEdit *>(lupBorrowerType)})
        prcSetReadOnlyLook(e, !adding);

    for (LookupControl *l : {static_cast<LookupControl *>(lupMarketSegment), static_cast<LookupControl *>(lupSectorCode),
                             static_cast<LookupControl *>(lupAdministrator), static_cast<LookupControl *>(lupMarketer),
                             static_cast<LookupControl *>(lupExcoMember), static_cast<LookupControl *>(lupCountryDomicile),
                             static_cast<LookupControl *>(lupCountryGeographical),
                             static_cast<LookupControl *>(lupBorrowerParent)})
        prcSetReadOnlyLook(l, viewing);
    // a borrower shown read-only offers nothing to change
    prcSetReadOnlyLook(lupCurrency, viewing);
    for (QLineEdit *e : contactEdits)
        prcSetReadOnlyLook(e, viewing);
    cbxOnHold->setEnabled(!viewing);
}

void TfrmBorrowerAddEdit::prcLoadBorrower()
{
    TdmConnect &dm = TdmConnect::instance();
    Connection &con = *dm.conSystem();
    qryBorrower->close();
    // Only viewing opens the row read-only, so FieldBinder::write refuses every change.
    qryBorrower->setReadOnly(iAction_Param == 2);
    if (iAction_Param == 0) {
        // The key -1 is only used to open the query before appending a new row.
        qryBorrower->param(u"idBorrower").setInt(-1);
        qryBorrower->open();
        qryBorrower->append();
        // The account number set here is provisional. prcSaveNew replaces it when the row is
        // stored.
        qryBorrower->field(u"cAccountNumber").setString(dm.fncNewBorrowerAccountNumber(false));
        // The "*" before the server date, like "*None" below, marks a value not yet read from a
        // stored row.
        lblDateCreated->setText(QStringLiteral("*") + dateToText(fncGetServerDate(con, true).date()));
        prcShowLookups();
        lblCoBorrowerOf->setText(QStringLiteral("*None"));
        // The lamp is reset and then recomputed, because the code edit may hold text from an
        // earlier add.
        lmpCodeCheck->setOn(false);
        prcCheckCode();
        prcShowHierarchy();
        return;
    }
    qryBorrower->param(u"idBorrower").setInt(idBorrower_Load_Param);
    qryBorrower->open();
    // An empty result, when the key matches no borrower, leaves the created-date label blank.
    lblDateCreated->setText(qryBorrower->isEmpty() ? QString() : qryBorrower->field(u"dDateCreated").asString());
    prcShowLookups();
    prcShowCoBorrowerOf();
    prcShowHierarchy();
}

void TfrmBorrowerAddEdit::prcShowLookups()
{
    // The plain editors are refreshed first, then each lookup bound to qryBorrower is shown from
    // the same row.
    binder->refresh();
    const bool row = qryBorrower->isOpen() && qryBorrower->recNo() >= 0;
    for (LookupControl *l : findChildren<LookupControl *>()) {
        if (l->dataDataset() != qryBorrower)
            continue;
        // With no current row each lookup gets NULL and shows nothing.
        l->showKey(row ? qryBorrower->currentRow().value(l->dataField()) : Value());
    }
}

void TfrmBorrowerAddEdit::prcShowCoBorrowerOf()
{
    if (lupBorrowerParent->text().isEmpty()) {
        lblCoBorrowerOf->setText(QStringLiteral("*None"));
        return;
    }
    QString name;
    // The name comes from the parent list's current row, so it matches the code only when that
    // list is positioned on the chosen parent.
    if (qryLupBorrowerParent->isOpen() && qryLupBorrowerParent->recNo() >= 0)
        name = qryLupBorrowerParent->field(u"cBorrowerName").asString();
    // For example a parent with code "ABC" shows as "ABC - " followed by its name.
    lblCoBorrowerOf->setText(lupBorrowerParent->text() + QStringLiteral(" - ") + name);
}

void TfrmBorrowerAddEdit::prcShowHierarchy()
{
    int idParent = 0;
    // 0 is used when no parent is chosen or the list is empty.
    if (qryLupBorrowerParent->isOpen() && !qryLupBorrowerParent->isEmpty() && lupBorrowerParent->isChosen())
        idParent = qryLupBorrowerParent->field(u"idBorrower").asInt();
    // The parameter is set on a closed query, and opening it reruns the hierarchy select.
    qryHierarchy->close();
    qryHierarchy->param(u"idParent").setInt(idParent);
    qryHierarchy->open();
}

void TfrmBorrowerAddEdit::prcCheckCode()
{
    // The check only runs when adding; in edit or view mode the lamp is hidden and the code
    // read-only.
    if (iAction_Param != 0)
        return;
    const QString code = edtBorrowerCode->text();
    // Codes under 3 characters are never free. "AB" leaves the lamp off, and "abc" is taken when
    // "ABC" exists, because the comparison ignores case.
    bool free = code.size() >= 3;
    if (free && qryCheckBorrower->isOpen()) {
        const int f = qryCheckBorrower->fieldIndex(u"cBorrowerCode");
        // The loop walks the rows already loaded in qryCheckBorrower and stops at the first match;
        // it does not run a query of its own.
        for (int pos = 0; pos < qryCheckBorrower->recordCount() && free; ++pos)
            if (qryCheckBorrower->row(pos).asString(f).compare(code, Qt::CaseInsensitive) == 0)
                free = false;
    }
    lmpCodeCheck->setOn(free);
}

void TfrmBorrowerAddEdit::lupMarketSegmentCloseUp(bool modified)
{
    // The sector can only be picked once a segment is chosen.
    lupSectorCode->setEnabled(lupMarketSegment->isChosen());
    if (!modified)
        return;
    // A new segment may not contain the old sector, so both the control and the row's idSectorCode
    // are cleared.
    lupSectorCode->clearValue();
    try {
        if (qryBorrower->isOpen() && qryBorrower->recNo() >= 0 && !qryBorrower->field(u"idSectorCode").isNull()) {
            // Clearing the field needs edit mode, so a browsing row is put into edit first.
            if (!qryBorrower->isEditing())
                qryBorrower->edit();
            qryBorrower->field(u"idSectorCode").setNull();
        }
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmBorrowerAddEdit::lupSectorCodeCloseUp(bool)
{
    // the list shows every sector again, and stays on the one picked
    const bool onRow = qryLupSectorCode->recNo() >= 0;
    // The picked id is read while the filter is still on, because clearing the filter may move the
    // current row.
    const Value picked = onRow ? qryLupSectorCode->currentRow().value(u"idSectorCode") : Value();
    qryLupSectorCode->setFiltered(false);
    qryLupSectorCode->setFilter(QString());
    if (!picked.isNull())
        qryLupSectorCode->locate(u"idSectorCode", picked);
}

bool TfrmBorrowerAddEdit::fncValidateBorrower()
{
    // Viewing saves nothing, so there is nothing to check.
    if (iAction_Param == 2)
        return true;
    // The failing control gets focus, and its text is selected when it is a line edit. The message
    // is shown, and false stops the save.
    const auto fail = [](QWidget *control, const QString &message, bool select) {
        control->setFocus();
        if (select)
            if (auto *e = qobject_cast<QLineEdit *>(control))
                e->selectAll();
        Dialogs::instance().confirmOk(message);
        return false;
    };
    // The code, name and type can only change while adding, so only an add checks them.
    if (iAction_Param == 0) {
        if (edtBorrowerCode->text().size() < 3)
            return fail(edtBorrowerCode, QStringLiteral("Borrower Code must be at least 3 characters long."), true);
        if (edtBorrowerName->text().size() < 3)
            return fail(edtBorrowerName, QStringLiteral("Borrower Name must be at least 3 characters long."), true);
        if (!lupBorrowerType->isChosen())
            return fail(lupBorrowerType, QStringLiteral("You must select a Borrower Type"), false);
    }
    if (!lupMarketSegment->isChosen())
        return fail(lupMarketSegment, QStringLiteral("You must select a Market Segment"), false);
    if (!lupSectorCode->isChosen())
        return fail(lupSectorCode, QStringLiteral("You must select a Sector Code"), false);
    if (!lupAdministrator->isChosen())
        return fail(lupAdministrator, QStringLiteral("You must select an Administrator"), false);
    if (!lupMarketer->isChosen())
        return fail(lupMarketer, QStringLiteral("You must enter a Marketer"), false);
    const struct {
        LookupControl *box;
        const char *message;
    } optional[] = {
        {lupExcoMember, "Make sure you have selected the Exco Member Correctly"},
        {lupCountryDomicile, "Make sure you have selected the Domocile Country Correctly"},
        {lupCountryGeographical, "Make sure you have selected the Geographical Country Correctly"},
        {lupBorrowerParent, "Make sure you have selected the Parent Borrower Correctly"},
        {lupCurrency, "Make sure you have selected the Currency Correctly"},
    };
    // Optional lookups may be left empty, but text that matches no list entry fails. For example
    // "XY" typed into Exco Member with no such code stops the save.
    for (const auto &o : optional)
        if (!o.box->text().isEmpty() && !o.box->isChosen())
            return fail(o.box, QString::fromLatin1(o.message), false);
    return true;
}

void TfrmBorrowerAddEdit::btnSaveClick()
{
    if (!fncValidateBorrower())
        return;
    // Action 2 (view) saves nothing; the validation above has already returned true for it.
    if (iAction_Param == 0)
        prcSaveNew();
    else if (iAction_Param == 1)
        prcSaveEdit();
}

void TfrmBorrowerAddEdit::prcSaveNew()
{
    // Only a row still being inserted is saved. A second click after a successful save finds the
    // form in edit mode.
    if (!qryBorrower->isOpen() || qryBorrower->state() != DatasetState::Insert)
        return;
    TdmConnect &dm = TdmConnect::instance();
    Connection &con = *dm.conSystem();
    int idNew = 0;
    try {
        // prcInTransaction commits when the lambda returns. It rolls back and rethrows if any step
        // throws, so a half-saved borrower is not kept.
        prcInTransaction(con, [&] {
            qryBorrower->field(u"dDateCreated").setString(dateToText(fncGetServerDate(con, true).date()));
            qryBorrower->field(u"dtStamp_LastUpdated").setDateTime(fncGetServerDate(con, false));
            qryBorrower->post();
            // The new key is read after the first post, because the second post and
            // fncAddEditBorrowerParent need it.
            idNew = qryBorrower->field(u"idBorrower").asInt();
            qryBorrower->edit();
            // The final account number is the committed number, then "/", then the borrower type
            // text.
            qryBorrower->field(u"cAccountNumber")
                .setString(dm.fncNewBorrowerAccountNumber(true) + QStringLiteral("/") + lupBorrowerType->text());
            qryBorrower->post();
            dm.fncAddEditBorrowerParent(idNew);
        });
    } catch (const std::exception &e) {
        try {
            // The lookups are shown again from the unsaved row before the error. A failure here is
            // ignored so that the original error is the one reported.
            prcShowLookups();
        } catch (const std::exception &) {
        }
        prcShowPartyError(e);
        return;
    }
    // On success the form turns into an edit of the new borrower: the key and action change first,
    // then setup and reload use them.
    idBorrower_Load_Param = idNew;
    iAction_Param = 1;
    try {
        prcSetupScreen();
        prcLoadBorrower();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmBorrowerAddEdit::prcSaveEdit()
{
    if (!qryBorrower->isOpen() || qryBorrower->state() != DatasetState::Edit)
        return;  // nothing changed
    TdmConnect &dm = TdmConnect::instance();
    Connection &con = *dm.conSystem();
    try {
        prcInTransaction(con, [&] {
            qryBorrower->field(u"dtStamp_LastUpdated").setDateTime(fncGetServerDate(con, false));
            qryBorrower->post();
            // The parent link is saved in the same transaction as the row, using the row's own
            // key.
            dm.fncAddEditBorrowerParent(qryBorrower->field(u"idBorrower").asInt());
        });
    } catch (const std::exception &e) {
        prcShowPartyError(e);
        return;
    }
    try {
        // The parent may have changed, so the co-borrower label and the hierarchy grid are reread
        // after the commit.
        prcShowCoBorrowerOf();
        prcShowHierarchy();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmBorrowerAddEdit::btnCancelClick()
{
    if (iAction_Param == 2)
        return;
    try {
        // Cancel discards pending changes and reloads the row from the database; when adding, a
        // fresh row is appended again.
        if (qryBorrower->isOpen())
            qryBorrower->cancel();
        qryHierarchy->close();
        prcSetupScreen();
        prcLoadBorrower();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmBorrowerAddEdit::btnRefreshClick()
{
    try {
        // A list on a row is requeried at the same position, an open list without a row is simply
        // requeried, and a closed one is opened.
        for (Query *q : lists()) {
            if (!q->isOpen())
                q->open();
            else if (q->recNo() >= 0)
                prcRequeryKeepPosition(*q);
            else
                q->requery();
        }
        // qryBorrower is not requeried, so unsaved changes to the borrower survive a refresh.
        prcShowHierarchy();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

void TfrmBorrowerAddEdit::prcCloseQueries()
{
    qryBorrower->close();
    qryHierarchy->close();
    for (Query *q : lists())
        q->close();
}

void TfrmBorrowerAddEdit::closeEvent(QCloseEvent *event)
{
    // The queries are closed before WA_DeleteOnClose deletes the form.
    prcCloseQueries();
    event->accept();
}

}  // namespace qv
