// User management: adding a user with a password that then signs in, the
// password override, and rights saved and read back at the next login.
#include "SetupTestSupport.h"

#include "common/LoginGlobals.h"
#include "common/PasswordHash.h"
#include "data/Query.h"
#include "setup/TfrmSysUsers.h"
#include "widgets/DataGrid.h"
#include "widgets/RecordDialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

// Exact text of the masked input box that asks for a new password. The tests compare it character
// for character, so any change to the screen's wording fails every test that uses it.
const QString kPrompt = QStringLiteral("Please enter a new password for the user");
// Exact text of the box that confirms a password was stored. Its absence is how the tests tell
// that a cancelled or empty prompt saved nothing.
const QString kUpdated = QStringLiteral("This user's password have been updated");

// Each test starts from the SetupTest state plus one clerk. The users list then holds two rows,
// admin and clerk, which the first test counts.
class Users : public SetupTest {
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        // The clerk starts active, with password "clerk-old" and only the borrowers and
        // access-accounts rights. The rights test relies on these: it expects the borrowers box
        // ticked, and b_TrnAccessAccounts still true at login. clerkId keeps the id for direct
        // table checks.
        clerkId = addUser(sql(), TestUser{QStringLiteral("clerk"), QStringLiteral("clerk-old"), true,
                                          {QStringLiteral("b_MasBorrowers"), QStringLiteral("b_TrnAccessAccounts")}});
    }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
    // returning void. Every caller must therefore ASSERT_NE on the result itself before using it.
    TfrmSysUsers *openUsers()
    {
        auto *screen = qobject_cast<TfrmSysUsers *>(openFromNav("btnUsers"));
        EXPECT_NE(screen, nullptr);
        return screen;
    }

    // Selects a user in the list as a user would, with the keyboard.
    static void select(TfrmSysUsers *screen, const QString &login)
    {
        // Walks the screen's query row by row to find the login, then moves the grid's current
        // index to that row. settle() lets the queued events run so the dataset can follow the
        // grid.
        auto *grid = child<DataGrid>(screen, "grdUsers");
        Query *qry = screen->qryUsers();
        for (int i = 0; i < qry->recordCount(); ++i) {
            if (qry->row(i).asString(u"cUserLoginName") == login) {
                grid->view()->setFocus();
                grid->view()->setCurrentIndex(grid->model()->index(i, 0));
                settle();
                // Confirms the grid move really repositioned the query. A fatal failure here or at
                // FAIL returns only from this helper, so the calling test keeps running.
                ASSERT_EQ(qry->recNo(), i);
                return;
            }
        }
        FAIL() << "no user " << login.toStdString();
    }

    // Assumes the modal caught by withModal is the record dialog, since the cast is unchecked.
    static RecordDialog &rec(QDialog &d) { return static_cast<RecordDialog &>(d); }

    // Both helpers read through the database session, not the screen's query, so they see only
    // what was written to the table.
    QString stored(int idUser) { return storedPassword(db.session(), idUser); }
    bool storedIs(int idUser, const QString &password) { return storedPasswordIs(db.session(), idUser, password); }

    // Zero until SetUp stores the id returned by addUser.
    int clerkId = 0;
};

}  // namespace

TEST_F(Users, AnAddedUserGetsAPasswordAtOnceAndSignsInWithIt)
{
    TfrmSysUsers *screen = openUsers();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("User Management"));
    EXPECT_EQ(child<QTabWidget>(screen, "pgcUser")->currentIndex(), 0);
    Query *qry = screen->qryUsers();
    // The two rows are admin and the clerk from SetUp, and the screen opens on admin.
    EXPECT_EQ(qry->recordCount(), 2);
    EXPECT_EQ(child<QLineEdit>(screen, "edtUserLogin")->text(), QStringLiteral("admin"));

    // The answer is queued before Add is clicked because the password prompt appears inside the
    // same flow, after OK. Exactly two boxes are then expected: the masked prompt and the
    // confirmation.
    dialogs->answerInput(QStringLiteral("Thandi#2026"));
    const bool came = withModal([&] { child<QPushButton>(screen, "btnAdd")->click(); }, [&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Add/Edit User"));
        auto *active = qobject_cast<QCheckBox *>(rec(d).editor(QStringLiteral("bActive")));
        ASSERT_NE(active, nullptr);
        EXPECT_TRUE(active->isChecked());
        typeInto(rec(d).editor(QStringLiteral("cUserLoginName")), QStringLiteral("thandi"));
        typeInto(rec(d).editor(QStringLiteral("cUserFullName")), QStringLiteral("Thandi Mokoena"));
        typeInto(rec(d).editor(QStringLiteral("cEmailAddress")), QStringLiteral("thandi@example.com"));
        press(d, "btnOK");
    });
    ASSERT_TRUE(came);
    ASSERT_EQ(dialogs->shown().size(), 2u);
    EXPECT_TRUE(dialogs->shown()[0].isInput);
    EXPECT_TRUE(dialogs->shown()[0].masked);
    EXPECT_EQ(dialogs->shown()[0].caption, QStringLiteral("Override Password"));
    EXPECT_EQ(dialogs->shown()[0].text, kPrompt);
    EXPECT_EQ(dialogs->shown()[1].text, kUpdated);

    // The new id is read straight from the table, and then the query must already be positioned on
    // that record.
    const int id = scalar(QStringLiteral("select idUser from tblSysUsers where cUserLoginName = 'thandi'")).toInt();
    ASSERT_GT(id, 0);
    EXPECT_EQ(qry->field(u"idUser").asInt(), id);
    EXPECT_EQ(child<QLineEdit>(screen, "edtUserLogin")->text(), QStringLiteral("thandi"));
    EXPECT_EQ(child<QLineEdit>(screen, "edtUserFullName")->text(), QStringLiteral("Thandi Mokoena"));
    const QString hash = stored(id);
    // The stored value must begin with this prefix, so a plain-text or differently tuned hash
    // fails. storedIs then checks that the typed password matches it.
    EXPECT_TRUE(hash.startsWith(QLatin1String("$2a$12$"))) << hash.toStdString();
    EXPECT_TRUE(storedIs(id, QStringLiteral("Thandi#2026")));
    // Each boolean is turned into text and joined in column order. "true" followed by nine "false"
    // means the new user is active and holds none of the nine rights.
    EXPECT_EQ(scalar(QStringLiteral("select bActive::text || b_SysSystemSettings || b_SysGeneralSettings"
                                    " || b_SetBorrowerLookups || b_SetGeneralSettings || b_MasBorrowers || b_MasLenders"
                                    " || b_MasMandates || b_TrnAccessAccounts || b_TrnManageAccounts"
                                    " from tblSysUsers where idUser = %1").arg(id)),
              QStringLiteral("truefalsefalsefalsefalsefalsefalsefalsefalsefalse"));

    // A wrong password is refused first; only the right one signs in and sets iCurrentUserID to
    // the new id.
    EXPECT_FALSE(signIn(QStringLiteral("thandi"), QStringLiteral("wrong")));
    ASSERT_TRUE(signIn(QStringLiteral("thandi"), QStringLiteral("Thandi#2026")));
    EXPECT_EQ(iCurrentUserID, id);
}

TEST_F(Users, AddCancelledAsksNoPasswordAndAPromptCancelledLeavesNone)
{
    TfrmSysUsers *screen = openUsers();
    ASSERT_NE(screen, nullptr);
    // the dialog cancelled: no user, no prompt
    withModal([&] { child<QPushButton>(screen, "btnAdd")->click(); }, [&](QDialog &d) {
        typeInto(rec(d).editor(QStringLiteral("cUserLoginName")), QStringLiteral("ghost"));
        // Yes is queued for the discard question that Cancel raises after a field was typed. That
        // question must be the only box, and the user count must stay at 2.
        dialogs->answer(BoxAnswer::Yes);
        press(d, "btnCancel");
    });
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Discard the changes to this record?")});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tblSysUsers")), QStringLiteral("2"));

    // the user saved, the prompt cancelled or left empty: no password, and no way in
    const struct {
        const char *login;
        std::optional<QString> answer;
    } cases[] = {{"nopass1", std::nullopt}, {"nopass2", QString()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.login);
        dialogs->clear();
        dialogs->answerInput(c.answer);
        withModal([&] { child<QPushButton>(screen, "btnAdd")->click(); }, [&](QDialog &d) {
            typeInto(rec(d).editor(QStringLiteral("cUserLoginName")), QString::fromLatin1(c.login));
            typeInto(rec(d).editor(QStringLiteral("cEmailAddress")), QStringLiteral("x@example.com"));
            press(d, "btnOK");
        });
        // Only the prompt appears; the missing confirmation shows that nothing was stored.
        EXPECT_EQ(dialogs->texts(), QStringList{kPrompt});
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from tblSysUserCredential c join tblSysUsers u"
                                        " on u.idUser = c.idUser where u.cUserLoginName = '%1'")
                             .arg(QLatin1String(c.login))),
                  QStringLiteral("0"));
    }
    // A user without a credential cannot sign in, whether with an empty password or any other.
    EXPECT_FALSE(signIn(QStringLiteral("nopass1"), QString()));
    EXPECT_FALSE(signIn(QStringLiteral("nopass1"), QStringLiteral("anything")));
}

TEST_F(Users, TheUserDialogRefusesMissingAndDuplicateLoginsKeepingWhatWasTyped)
{
    TfrmSysUsers *screen = openUsers();
    ASSERT_NE(screen, nullptr);
    Query *qry = screen->qryUsers();
    withModal([&] { child<QPushButton>(screen, "btnAdd")->click(); }, [&](QDialog &d) {
        // "CLERK" differs from the existing "clerk" only in case. The first OK is refused for the
        // missing email before the login is checked, and the dialog stays open in Insert.
        typeInto(rec(d).editor(QStringLiteral("cUserLoginName")), QStringLiteral("CLERK"));
        press(d, "btnOK");
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Field 'Email Address' must have a value")});
        EXPECT_EQ(qry->state(), DatasetState::Insert);

        dialogs->clear();
        typeInto(rec(d).editor(QStringLiteral("cEmailAddress")), QStringLiteral("c2@example.com"));
        press(d, "btnOK");  // the login is taken, whatever its case
        EXPECT_TRUE(d.isVisible());
        // The duplicate login raises exactly one error box, and its text quotes the login as
        // typed.
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Error);
        EXPECT_EQ(dialogs->shown()[0].text, QStringLiteral("User Login 'CLERK' is already used"));
        EXPECT_EQ(qry->state(), DatasetState::Insert);
        // A refused OK keeps every edited value, so the user corrects only what was wrong.
        EXPECT_EQ(qobject_cast<QLineEdit *>(rec(d).editor(QStringLiteral("cUserLoginName")))->text(),
                  QStringLiteral("CLERK"));
        EXPECT_EQ(qobject_cast<QLineEdit *>(rec(d).editor(QStringLiteral("cEmailAddress")))->text(),
                  QStringLiteral("c2@example.com"));

        dialogs->clear();
        // The answer is queued before the rename because the password prompt only comes after an
        // OK that succeeds.
        dialogs->answerInput(QStringLiteral("Pw-12345"));
        typeInto(rec(d).editor(QStringLiteral("cUserLoginName")), QStringLiteral("clerk2"));
        press(d, "btnOK");
    });
    EXPECT_EQ(dialogs->texts(), (QStringList{kPrompt, kUpdated}));
    // The email typed before the duplicate refusal is the one that gets saved.
    EXPECT_EQ(scalar(QStringLiteral("select cEmailAddress from tblSysUsers where cUserLoginName = 'clerk2'")),
              QStringLiteral("c2@example.com"));
}

TEST_F(Users, OverridePasswordReplacesTheSelectedUsersPassword)
{
    TfrmSysUsers *screen = openUsers();
    ASSERT_NE(screen, nullptr);
    // The clerk is selected first so that the override acts on the clerk rather than on admin, the
    // first row.
    select(screen, QStringLiteral("clerk"));
    const QString before = stored(clerkId);

    // cancelled or empty: nothing changes, nothing is said
    for (const std::optional<QString> &answer : {std::optional<QString>(), std::optional<QString>(QString())}) {
        dialogs->clear();
        dialogs->answerInput(answer);
        child<QPushButton>(screen, "btnOverridePassw")->click();
        EXPECT_EQ(dialogs->texts(), QStringList{kPrompt});
        EXPECT_EQ(stored(clerkId), before);
    }

    dialogs->clear();
    dialogs->answerInput(QStringLiteral("Clerk-new-1"));
    child<QPushButton>(screen, "btnOverridePassw")->click();
    EXPECT_EQ(dialogs->texts(), (QStringList{kPrompt, kUpdated}));
    // The confirmation is an information box, not an error.
    EXPECT_EQ(dialogs->shown()[1].kind, BoxKind::Information);
    EXPECT_TRUE(stored(clerkId).startsWith(QLatin1String("$2a$12$")));
    EXPECT_TRUE(storedIs(clerkId, QStringLiteral("Clerk-new-1")));
    EXPECT_FALSE(storedIs(clerkId, QStringLiteral("clerk-old")));
    // After the override the screen leaves the reset button disabled.
    EXPECT_FALSE(child<QPushButton>(screen, "btnResetPassw")->isEnabled());
    // only the selected user's password changed
    EXPECT_TRUE(storedIs(scalar(QStringLiteral("select idUser from tblSysUsers where cUserLoginName = 'admin'")).toInt(),
                         kAdminPassword));

    // The old password stops working at sign-in and the new one works.
    EXPECT_FALSE(signIn(QStringLiteral("clerk"), QStringLiteral("clerk-old")));
    EXPECT_TRUE(signIn(QStringLiteral("clerk"), QStringLiteral("Clerk-new-1")));
}

TEST_F(Users, RightsAreSavedAndReadBackAtTheNextLogin)
{
    TfrmSysUsers *screen = openUsers();
    ASSERT_NE(screen, nullptr);
    Query *qry = screen->qryUsers();
    select(screen, QStringLiteral("clerk"));
    // The rights tab follows the selected row and shows the clerk's login and the clerk's rights
    // from SetUp.
    EXPECT_EQ(child<QLineEdit>(screen, "edtRightsUserLogin")->text(), QStringLiteral("clerk"));
    EXPECT_TRUE(child<QCheckBox>(screen, "cbxMasBorrowers")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(screen, "cbxMasLenders")->isChecked());

    // Save with nothing ticked does nothing
    child<QPushButton>(screen, "btnSaveRights")->click();
    EXPECT_EQ(qry->state(), DatasetState::Browse);

    // Each click flips one box: lenders on, general settings on, borrowers off. Ticking alone puts
    // the query in Edit but writes nothing until Save.
    child<QCheckBox>(screen, "cbxMasLenders")->click();
    child<QCheckBox>(screen, "cbxSetGeneralSettings")->click();
    child<QCheckBox>(screen, "cbxMasBorrowers")->click();
    EXPECT_EQ(qry->state(), DatasetState::Edit);
    const QString rights = QStringLiteral("select b_MasBorrowers::text || b_MasLenders || b_SetGeneralSettings"
                                          " || b_SysGeneralSettings from tblSysUsers where idUser = %1");
    // The columns are borrowers, lenders, set-general and sys-general; before Save they still read
    // true, false, false, false.
    EXPECT_EQ(scalar(rights.arg(clerkId)), QStringLiteral("truefalsefalsefalse"));
    child<QPushButton>(screen, "btnSaveRights")->click();
    EXPECT_EQ(qry->state(), DatasetState::Browse);
    EXPECT_EQ(scalar(rights.arg(clerkId)), QStringLiteral("falsetruetruefalse"));

    // a right ticked and then another user selected: posted by the move
    child<QCheckBox>(screen, "cbxSysGeneralSettings")->click();
    // Moving to admin posts the clerk's pending edit without asking anything, and the last column
    // becomes true.
    select(screen, QStringLiteral("admin"));
    EXPECT_EQ(scalar(rights.arg(clerkId)), QStringLiteral("falsetruetruetrue"));
    EXPECT_TRUE(child<QCheckBox>(screen, "cbxMasBorrowers")->isChecked());  // the admin's own
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'\n').toStdString();

    // The clerk's password was not touched in this test. Signing in loads the saved rights into
    // the b_ globals, and the access-accounts right from SetUp survives the edits.
    ASSERT_TRUE(signIn(QStringLiteral("clerk"), QStringLiteral("clerk-old")));
    EXPECT_FALSE(b_MasBorrowers);
    EXPECT_TRUE(b_MasLenders);
    EXPECT_TRUE(b_SetGeneralSettings);
    EXPECT_TRUE(b_SysGeneralSettings);
    EXPECT_TRUE(b_TrnAccessAccounts);
    EXPECT_FALSE(b_SysSystemSettings);
    // The navigation buttons follow the loaded rights: lenders is shown and borrowers is hidden.
    EXPECT_FALSE(child<QPushButton>(&frm(), "btnLenders")->isHidden());
    EXPECT_TRUE(child<QPushButton>(&frm(), "btnBorrowers")->isHidden());
    // the new rights open their screens
    EXPECT_NE(openFromNav("btnSysCurrencyExchRates"), nullptr);
    EXPECT_NE(qobject_cast<TfrmSysUsers *>(openFromNav("btnUsers")), nullptr);
}
