/*
 * Manages the users in tblSysUsers. A locked grid lists them, the General tab mirrors the current
 * user in read-only edits, and the User Rights tab shows one checkbox per right column. rightBoxes
 * is the one table that drives the hidden right fields, the new-user defaults, the grouped
 * checkboxes and the mapping from checkbox index to column. Adds and edits go through a
 * RecordDialog on qryUsers_. Ticking a right puts the row into edit mode, and Save posts it.
 * Passwords go through TdmConnect. Dataset signals call grdUsersRowChanged and prcShowRights to
 * keep both tabs in step with the current row.
 */
#include "setup/TfrmSysUsers.h"

#include "data/Query.h"
#include "data/TdmConnect.h"
#include "setup/SetupCommon.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/ReadOnlyLook.h"
#include "widgets/RecordDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace qv {

namespace {

// The edit only displays values; grdUsersRowChanged and prcShowRights fill it.
QLineEdit *readOnlyEdit(QWidget *owner, const char *name)
{
    auto *edit = new QLineEdit(owner);
    edit->setObjectName(QString::fromLatin1(name));
    prcSetReadOnlyLook(edit, true);
    return edit;
}

}  // namespace

// Each entry gives the database column, the checkbox object name, the group title, the caption and
// an optional note, in that order. Entries of one group must sit next to each other, because
// buildLayout starts a new group box whenever the title changes. An entry's position is also its
// checkbox's index in rights_. The table is built once, on the first call.
const std::vector<TfrmSysUsers::TRightBox> &TfrmSysUsers::rightBoxes()
{
    static const std::vector<TRightBox> boxes{
        {"b_SysGeneralSettings", "cbxSysGeneralSettings", "System", "General Settings", "Users/Currency"},
        {"b_SysSystemSettings", "cbxSysSystemSettings", "System", "System Settings",
         "Caution, this is mapping of system variables"},
        {"b_SetBorrowerLookups", "cbxSetBorrowerLookups", "Setup", "Manage Borrower Lookups", "Market Segments etc"},
        {"b_SetGeneralSettings", "cbxSetGeneralSettings", "Setup", "Manage General Settings", "Exchange Rates"},
        {"b_MasBorrowers", "cbxMasBorrowers", "Master Files", "Borrowers", ""},
        {"b_MasLenders", "cbxMasLenders", "Master Files", "Lenders", ""},
        {"b_MasMandates", "cbxMasMandates", "Master Files", "Mandate Contracts", ""},
        {"b_TrnAccessAccounts", "cbxTrnAccessAccounts", "Transactions (Facility Overview)", "Access Accounts",
         "Only View"},
        {"b_TrnManageAccounts", "cbxTrnManageAccounts", "Transactions (Facility Overview)", "Manage Accounts",
         "Issue/Edit Transactions"},
    };
    return boxes;
}

TfrmSysUsers::TfrmSysUsers(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("TfrmSysUsers"));
    setWindowTitle(QStringLiteral("User Management"));
    setAttribute(Qt::WA_DeleteOnClose);

    // Users are listed by login name, which is the grid's only sort.
    qryUsers_ = new Query(fncConSystem(), QStringLiteral("select *\nFrom tblSysUsers\norder by cUserLoginName"), this);
    qryUsers_->setObjectName(QStringLiteral("qryUsers"));
    qryUsers_->defineField(QStringLiteral("idUser")).setHidden().setReadOnly();
    qryUsers_->defineField(QStringLiteral("cUserLoginName"))
        .setLabel(QStringLiteral("User Login"))
        .setDisplayWidth(25)
        .setRequired();
    qryUsers_->defineField(QStringLiteral("cUserFullName")).setLabel(QStringLiteral("User Full Name")).setDisplayWidth(25);
    qryUsers_->defineField(QStringLiteral("cEmailAddress"))
        .setLabel(QStringLiteral("Email Address"))
        .setDisplayWidth(30)
        .setRequired();
    qryUsers_->defineField(QStringLiteral("bActive")).setLabel(QStringLiteral("Active")).setDisplayWidth(5);
    // The password is hidden, and neither the grid nor the dialog shows it. Only
    // btnOverridePasswClick changes it, through the server.
    qryUsers_->defineField(QStringLiteral("cUserPassword")).setLabel(QStringLiteral("User Password")).setHidden();
    for (const char *hidden : {"dLastLogin", "dPasswLastUpdate", "bPasswExpires"})
        qryUsers_->defineField(QString::fromLatin1(hidden)).setHidden();
    // Every right column is defined hidden, with its checkbox caption as its label, so it never
    // shows up as a column.
    for (const TRightBox &r : rightBoxes())
        qryUsers_->defineField(QString::fromLatin1(r.column)).setLabel(QString::fromLatin1(r.caption)).setHidden();
    // A new user starts active and with every right in rightBoxes set to false.
    qryUsers_->setNewRecordHandler([](Dataset &ds) {
        // qryUsersNewRecord
        ds.field(u"bActive").setBool(true);
        for (const TRightBox &r : rightBoxes())
            ds.field(QString::fromLatin1(r.column)).setBool(false);
    });

    // The widgets that the slots below write to are created here, so this must come before the
    // connects.
    buildLayout();

    // The dialog edits the current row of qryUsers_, using only these four fields.
    dlgUser_ = new RecordDialog(qryUsers_, this);
    dlgUser_->setObjectName(QStringLiteral("dlgUser"));
    dlgUser_->setWindowTitle(QStringLiteral("Add/Edit User"));
    dlgUser_->addField(QStringLiteral("cUserLoginName"), 25, QStringLiteral("User Login"))
        .addField(QStringLiteral("cUserFullName"), 25, QStringLiteral("User Full Name"))
        .addField(QStringLiteral("cEmailAddress"), 30, QStringLiteral("Email Address"))
        .addField(QStringLiteral("bActive"), 5, QStringLiteral("Active"));

    // A row change or a reload refreshes both tabs, while edits to values or state refresh only
    // the rights.
    connect(qryUsers_, &Dataset::currentRowChanged, this, &TfrmSysUsers::grdUsersRowChanged);
    connect(qryUsers_, &Dataset::modelReset, this, &TfrmSysUsers::grdUsersRowChanged);
    connect(qryUsers_, &Dataset::rowChanged, this, &TfrmSysUsers::prcShowRights);
    connect(qryUsers_, &Dataset::valuesChanged, this, &TfrmSysUsers::prcShowRights);
    connect(qryUsers_, &Dataset::stateChanged, this, &TfrmSysUsers::prcShowRights);
}

TfrmSysUsers::~TfrmSysUsers() = default;

void TfrmSysUsers::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *body = new QHBoxLayout;

    grdUsers_ = new DataGrid(this);
    grdUsers_->setObjectName(QStringLiteral("grdUsers"));
    grdUsers_->addColumn(QStringLiteral("cUserLoginName"), QStringLiteral("User Login"), 25);
    grdUsers_->addColumn(QStringLiteral("bActive"), QStringLiteral("Active"), 5).setCheckBox();
    grdUsers_->addColumn(QStringLiteral("cEmailAddress"), QStringLiteral("Email Address"), 30);
    grdUsers_->setReadOnly(true);
    grdUsers_->setAllowInsert(false);
    grdUsers_->setAllowDelete(false);
    grdUsers_->setDataset(qryUsers_);
    // Clicks select whole rows, because the grid is only for choosing a user.
    grdUsers_->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    body->addWidget(grdUsers_, 1);

    pgcUser_ = new QTabWidget(this);
    pgcUser_->setObjectName(QStringLiteral("pgcUser"));

    // General
    auto *tabGeneral = new QWidget;
    tabGeneral->setObjectName(QStringLiteral("tabGeneral"));
    auto *generalLayout = new QVBoxLayout(tabGeneral);
    // The title holds a literal backslash.
    auto *grpUserInfo = new QGroupBox(QStringLiteral("Login\\User Information"), tabGeneral);
    grpUserInfo->setObjectName(QStringLiteral("grpUserInfo"));
    auto *info = new QFormLayout(grpUserInfo);
    edtUserLogin_ = readOnlyEdit(grpUserInfo, "edtUserLogin");
    edtUserFullName_ = readOnlyEdit(grpUserInfo, "edtUserFullName");
    edtEmailAddress_ = readOnlyEdit(grpUserInfo, "edtEmailAddress");
    cbxActive_ = new QCheckBox(QStringLiteral("Active"), grpUserInfo);
    cbxActive_->setObjectName(QStringLiteral("cbxActive"));
    // The box is disabled because it only mirrors bActive.
    cbxActive_->setEnabled(false);
    info->addRow(QStringLiteral("User Login"), edtUserLogin_);
    info->addRow(QStringLiteral("User Full Name"), edtUserFullName_);
    info->addRow(QStringLiteral("Email Address"), edtEmailAddress_);
    info->addRow(QString(), cbxActive_);
    generalLayout->addWidget(grpUserInfo);
    generalLayout->addStretch();
    pgcUser_->addTab(tabGeneral, QStringLiteral("General"));

    // User Rights
    auto *tabRights = new QWidget;
    tabRights->setObjectName(QStringLiteral("tabUserRights"));
    auto *rightsLayout = new QVBoxLayout(tabRights);
    auto *who = new QHBoxLayout;
    auto *lblForUser = new QLabel(QStringLiteral("For Selected User:"), tabRights);
    lblForUser->setObjectName(QStringLiteral("lblForSelectedUser"));
    who->addWidget(lblForUser);
    edtRightsUserLogin_ = readOnlyEdit(tabRights, "edtRightsUserLogin");
    edtRightsUserFullName_ = readOnlyEdit(tabRights, "edtRightsUserFullName");
    who->addWidget(edtRightsUserLogin_);
    who->addWidget(edtRightsUserFullName_, 1);
    rightsLayout->addLayout(who);

    QGroupBox *group = nullptr;
    QGridLayout *groupGrid = nullptr;
    QString groupTitle;
    // A box is opened each time the group title changes. The table above gives four boxes: System
    // (2), Setup (2), Master Files (3) and Transactions (2).
    for (std::size_t i = 0; i < rightBoxes().size(); ++i) {
        const TRightBox &r = rightBoxes()[i];
        if (!group || groupTitle != QString::fromLatin1(r.group)) {
            groupTitle = QString::fromLatin1(r.group);
            group = new QGroupBox(groupTitle, tabRights);
            groupGrid = new QGridLayout(group);
            rightsLayout->addWidget(group);
        }
        auto *box = new QCheckBox(QString::fromLatin1(r.caption), group);
        box->setObjectName(QString::fromLatin1(r.name));
        // The checkbox and its note share the next free row of the group's grid.
        const int row = groupGrid->rowCount();
        groupGrid->addWidget(box, row, 0);
        // An empty note adds no label.
        if (*r.note) {
            auto *note = new QLabel(QString::fromLatin1(r.note), group);
            // The label name drops the first three characters of the checkbox name, so
            // "cbxSysGeneralSettings" gives "lblNote_SysGeneralSettings".
            note->setObjectName(QStringLiteral("lblNote_") + QString::fromLatin1(r.name).mid(3));
            groupGrid->addWidget(note, row, 1);
        }
        // rights_[i] pairs with rightBoxes()[i], which prcShowRights and prcRightClicked rely on.
        rights_.push_back(box);
        const int index = static_cast<int>(i);
        // clicked fires for user clicks, so the index passed is the box's place in rightBoxes.
        connect(box, &QCheckBox::clicked, this, [this, index](bool checked) { prcRightClicked(index, checked); });
    }
    rightsLayout->addStretch();
    auto *saveBar = new QHBoxLayout;
    saveBar->addStretch();
    btnSaveRights_ = fncAddBarButton(tabRights, saveBar, "btnSaveRights", QStringLiteral("Save"));
    rightsLayout->addLayout(saveBar);
    pgcUser_->addTab(tabRights, QStringLiteral("User Rights"));
    body->addWidget(pgcUser_);
    layout->addLayout(body, 1);

    auto *bar = new QHBoxLayout;
    btnAdd_ = fncAddBarButton(this, bar, "btnAdd", QStringLiteral("Add"));
    btnEdit_ = fncAddBarButton(this, bar, "btnEdit", QStringLiteral("Edit"));
    btnResetPassw_ = fncAddBarButton(this, bar, "btnResetPassw", QStringLiteral("Reset Password"));
    btnResetPassw_->setEnabled(false);
    btnOverridePassw_ = fncAddBarButton(this, bar, "btnOverridePassw", QStringLiteral("Override Password"));
    bar->addStretch();
    layout->addLayout(bar);

    connect(btnAdd_, &QPushButton::clicked, this, &TfrmSysUsers::btnAddClick);
    connect(btnEdit_, &QPushButton::clicked, this, &TfrmSysUsers::btnEditClick);
    connect(btnOverridePassw_, &QPushButton::clicked, this, &TfrmSysUsers::btnOverridePasswClick);
    connect(btnSaveRights_, &QPushButton::clicked, this, &TfrmSysUsers::btnSaveRightsClick);
}

// This is false both before FormShow opens the query and when the table has no users.
bool TfrmSysUsers::fncHasRows() const
{
    return qryUsers_->isOpen() && !qryUsers_->isEmpty();
}

// The panels are refilled after the reopen even if it failed, and the General tab is brought
// forward.
void TfrmSysUsers::FormShow()
{
    prcRunCommand([this] {
        qryUsers_->close();
        qryUsers_->open();
    });
    grdUsersRowChanged();
    pgcUser_->setCurrentIndex(0);
}

void TfrmSysUsers::grdUsersRowChanged()
{
    // With no current row every field is blanked, so a previous user's values never stay on
    // screen.
    const bool rows = fncHasRows() && qryUsers_->recNo() >= 0;
    const auto text = [this, rows](const char16_t *field) {
        return rows ? qryUsers_->field(QStringView(field)).asString() : QString();
    };
    edtUserLogin_->setText(text(u"cUserLoginName"));
    edtUserFullName_->setText(text(u"cUserFullName"));
    edtEmailAddress_->setText(text(u"cEmailAddress"));
    cbxActive_->setChecked(rows && qryUsers_->field(u"bActive").asBool());
    prcShowRights();
}

void TfrmSysUsers::prcShowRights()
{
    // showingRights_ stays true while the boxes are being set, so prcRightClicked ignores any
    // clicks that arrive in the meantime. With no current row, every box is cleared and disabled.
    const bool rows = fncHasRows() && qryUsers_->recNo() >= 0;
    showingRights_ = true;
    edtRightsUserLogin_->setText(rows ? qryUsers_->field(u"cUserLoginName").asString() : QString());
    edtRightsUserFullName_->setText(rows ? qryUsers_->field(u"cUserFullName").asString() : QString());
    for (std::size_t i = 0; i < rights_.size(); ++i) {
        rights_[i]->setChecked(rows && qryUsers_->field(QString::fromLatin1(rightBoxes()[i].column)).asBool());
        rights_[i]->setEnabled(rows);
    }
    showingRights_ = false;
}

// The click is applied to the current row as an unsaved edit. The boxes are then rebuilt from the
// fields, so if the edit fails the box falls back to the stored value.
void TfrmSysUsers::prcRightClicked(int index, bool checked)
{
    if (showingRights_)
        return;
    if (fncHasRows()) {
        prcRunCommand([this, index, checked] {
            if (!qryUsers_->isEditing())
                qryUsers_->edit();
            qryUsers_->field(QString::fromLatin1(rightBoxes()[static_cast<std::size_t>(index)].column))
                .setBool(checked);
        });
    }
    prcShowRights();
}

void TfrmSysUsers::btnAddClick()
{
    if (!qryUsers_->isOpen())
        return;
    // 0 means there was no current user before the add.
    const int idBefore = fncHasRows() ? qryUsers_->field(u"idUser").asInt() : 0;
    bool inserted = false;
    // inserted stays false if append does not complete, and then the dialog is never opened.
    prcRunCommand([this, &inserted] {
        qryUsers_->append();
        inserted = true;
    });
    if (!inserted)
        return;
    dlgUser_->exec();
    // a new user was saved and is current: it gets its password at once
    const int idNow = fncHasRows() && !qryUsers_->isEditing() ? qryUsers_->field(u"idUser").asInt() : 0;
    // Example: idBefore is 7 and the saved new row is current with id 12, so the password prompt
    // follows. If the row is still editing, or the id is still 7, no prompt is shown.
    if (idNow != 0 && idNow != idBefore)
        btnOverridePasswClick();
    grdUsersRowChanged();
}

// The dialog edits the current row. The panels are refilled afterwards to show what it saved.
void TfrmSysUsers::btnEditClick()
{
    if (!fncHasRows())
        return;
    dlgUser_->exec();
    grdUsersRowChanged();
}

void TfrmSysUsers::btnOverridePasswClick()
{
    if (!fncHasRows())
        return;
    const QString cPassword = fncInputPassword(QStringLiteral("Override Password"),
                                               QStringLiteral("Please enter a new password for the user"), QString());
    // A cancelled or blank entry leaves the password unchanged.
    if (cPassword.isEmpty())
        return;
    // The server stores the password's hash; it lets only a user with the
    // users right set another user's password.
    prcRunCommand([this, &cPassword] {
        // Pending edits, such as a new user or ticked rights, are posted first so the password is
        // set on a saved row.
        if (qryUsers_->isEditing())
            qryUsers_->post();
        const QString refusal =
            TdmConnect::instance().fncSetUserPassword(qryUsers_->field(u"idUser").asInt(), cPassword);
        // A non-empty result is the server's refusal, and it is shown instead of the success
        // message.
        if (!refusal.isEmpty()) {
            Dialogs::instance().info(refusal);
            return;
        }
        Dialogs::instance().info(QStringLiteral("This user's password have been updated"));
    });
}

// Nothing happens unless the row is in edit mode. The post also saves any other pending field
// change on that row.
void TfrmSysUsers::btnSaveRightsClick()
{
    if (!fncHasRows() || !qryUsers_->isEditing())
        return;
    prcRunCommand([this] { qryUsers_->post(); });
}

void TfrmSysUsers::FormClose()
{
    // rights ticked but not yet saved are saved, not dropped with the screen
    if (qryUsers_->isOpen() && qryUsers_->isEditing())
        prcRunCommand([this] { qryUsers_->post(); });
    // The query is closed even if the post failed.
    qryUsers_->close();
}

// FormClose runs before the base handler, so unsaved rights are posted before WA_DeleteOnClose
// deletes the form.
void TfrmSysUsers::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

}  // namespace qv
