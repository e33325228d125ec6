// The login dialog: its controls and keys, every answer of the Login
// command, the remembered user name, and passwords still held in the old
// scrambled form.
#include "ShellTestSupport.h"

#include "common/LoginGlobals.h"
#include "common/PasswordHash.h"
#include "common/Scrambler.h"
#include "common/Settings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString kNoAuth = QStringLiteral("Could not connect to Cloud Authentication");
const QString kProblem = QStringLiteral("Problem Occured while trying to log you in");
const QString kInvalidUser = QStringLiteral("Invalid user name");
const QString kNotActive = QStringLiteral("Sorry, you don't have access anymore");
const QString kNoInfo =
    QStringLiteral("Oops, Could not extract user information. Please contact Administrator");
const QString kBadPassword = QStringLiteral("The Password you entered is Invalid");

class LoginDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogs = &freshShellState();
        admin =
            addUser(db.session(), {QStringLiteral("admin"), QStringLiteral("admin123"), true, allRights()});
        addUser(db.session(), {QStringLiteral("gone"), QStringLiteral("gone123"), false, {}});
        addUser(db.session(), {QStringLiteral("nopass"), QString(), true, {}, TestUser::Stored::Null});
    }

    // Replaces the login procedure by one with a fixed answer (SQL texts).
    void answerWith(const QString &result, const QString &password, const QString &idUser)
    {
        // The three arguments are pasted into the SQL as literals, so callers pass quoted text
        // such as 'User is Good', or a bare null or number. The signature must stay the same as
        // the real procedure's so that create or replace can replace it. The replacement stays in
        // the database until the fixture's database is dropped.
        db.session().exec(QStringLiteral(R"(
            create or replace procedure sp_LoginAuth(cUserName varchar(100), inout Result varchar(20),
                                                     inout cPassword varchar(255), inout idUser integer)
            language plpgsql as $$
            begin
                Result := %1; cPassword := %2; idUser := %3;
            end $$)")
                              .arg(result, password, idUser));
    }

    TestDatabase db;
    ScriptedDialogs *dialogs = nullptr;
    int admin = 0;
};

}  // namespace

// The loop walks nextInFocusChain and skips widgets without Tab focus, such as labels, so only the
// tab stops are compared. Starting at the user name, the stops must come in the order password,
// Cancel, Login, Remember Me.
TEST_F(LoginDialog, HasItsControlsInTheirTabOrder)
{
    // StartUp runs one start of the program and applies the listed steps to the login dialog in
    // order. Here cancel() closes the dialog, which ends the program.
    StartUp s;
    s.run({[&s](TfrmLogin &d) {
               EXPECT_EQ(d.windowTitle(), QStringLiteral("Login - Quorvane"));
               EXPECT_EQ(d.parent(), &s.frmMain());
               EXPECT_TRUE(d.isModal());
               EXPECT_EQ(d.findChild<QLabel *>(QStringLiteral("lblTitle"))->text(),
                         QStringLiteral("QuorVane"));
               EXPECT_TRUE(d.findChild<QLabel *>(QStringLiteral("lblTitle"))->font().bold());
               EXPECT_EQ(edtPassword(d)->echoMode(), QLineEdit::Password);
               EXPECT_EQ(btnCancel(d)->text(), QStringLiteral("&Cancel"));
               EXPECT_EQ(btnLogin(d)->text(), QStringLiteral("&Login"));
               EXPECT_TRUE(btnLogin(d)->font().bold());
               EXPECT_EQ(cbxRememberMe(d)->text(), QStringLiteral("Remember Me"));
               QWidget *w = edtUserName(d);
               const QList<QWidget *> order{edtPassword(d), btnCancel(d), btnLogin(d), cbxRememberMe(d)};
               for (QWidget *next : order) {
                   w = w->nextInFocusChain();
                   while (w && !(w->focusPolicy() & Qt::TabFocus))
                       w = w->nextInFocusChain();
                   EXPECT_EQ(w, next) << next->objectName().toStdString();
               }
           },
           cancel()});
    EXPECT_TRUE(s.ended);
}

// The press of Return or keypad Enter alone does nothing. The release moves focus to the password
// and selects it, so typing replaces the old text. A release in the password box logs in and
// closes the dialog.
TEST_F(LoginDialog, EnterInTheUserNameGoesToThePasswordAndEnterThereLogsIn)
{
    StartUp s;
    s.run({[](TfrmLogin &d) {
        typeText(edtUserName(d), QStringLiteral("admin"));
        typeText(edtPassword(d), QStringLiteral("admin123"));
        edtUserName(d)->setFocus();
        // the key's release moves on, not its press
        QTest::keyPress(edtUserName(d), Qt::Key_Return);
        EXPECT_EQ(d.focusWidget(), edtUserName(d));
        QTest::keyRelease(edtUserName(d), Qt::Key_Return);
        EXPECT_EQ(d.focusWidget(), edtPassword(d));
        EXPECT_EQ(edtPassword(d)->selectedText(), QStringLiteral("admin123"));
        EXPECT_TRUE(d.isVisible());
        QTest::keyPress(edtPassword(d), Qt::Key_Enter);
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(TfrmLogin::bLoginSuccess);
        QTest::keyRelease(edtPassword(d), Qt::Key_Enter);
        EXPECT_FALSE(d.isVisible());
    }});
    // A good login shows no box, configures the main form and sets iCurrentUserID to the user's
    // key.
    EXPECT_TRUE(dialogs->texts().isEmpty());
    EXPECT_TRUE(s.frmMain().isConfigured());
    EXPECT_EQ(iCurrentUserID, admin);
}

// Closing the "enter your password" box with Enter delivers the key's
// release to the password box; without a press there it must not log in
// again (which would bring the box back, over and over).
TEST_F(LoginDialog, TheReleaseOfTheEnterThatClosedABoxDoesNotLogInAgain)
{
    // A whole key stroke with an empty password shows the box once. The stray releases that follow
    // must not raise it a second time, whether they arrive in the password box or in the user name
    // box.
    StartUp s;
    s.run({[this](TfrmLogin &d) {
        typeText(edtUserName(d), QStringLiteral("admin"));
        edtPassword(d)->setFocus();
        QTest::keyPress(edtPassword(d), Qt::Key_Return);
        QTest::keyRelease(edtPassword(d), Qt::Key_Return);
        EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Please enter your Password")});
        // the box took the press; its release arrives here
        QTest::keyRelease(edtPassword(d), Qt::Key_Return);
        QTest::keyRelease(edtUserName(d), Qt::Key_Return);
        EXPECT_EQ(dialogs->texts().size(), 1);
        EXPECT_EQ(d.focusWidget(), edtPassword(d));
        // a whole key stroke still logs in
        typeText(edtPassword(d), QStringLiteral("admin123"));
        QTest::keyPress(edtPassword(d), Qt::Key_Return);
        QTest::keyRelease(edtPassword(d), Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
    }});
    EXPECT_EQ(iCurrentUserID, admin);
}

// Enter on a focused button presses it, as Space does: after a refusal the
// focus rests on "Login", and Enter tries again.
TEST_F(LoginDialog, EnterOnAFocusedButtonPressesIt)
{
    StartUp s;
    s.run({[this](TfrmLogin &d) {
        typeText(edtUserName(d), QStringLiteral("admin"));
        btnLogin(d)->setFocus();
        // keyClick sends both the press and the release to the focused button.
        QTest::keyClick(btnLogin(d), Qt::Key_Return);
        EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Please enter your Password")});
        EXPECT_TRUE(d.isVisible());
        typeText(edtPassword(d), QStringLiteral("admin123"));
        btnLogin(d)->setFocus();
        // Keypad Enter carries KeypadModifier, as a real keypad key does, and it must press the
        // button as Return does.
        QTest::keyClick(btnLogin(d), Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_FALSE(d.isVisible());
    }});
    EXPECT_EQ(iCurrentUserID, admin);

    // A second start of the program checks that Return on a focused Cancel closes the dialog and
    // ends the program.
    StartUp cancelled;
    cancelled.run({[](TfrmLogin &d) {
        btnCancel(d)->setFocus();
        QTest::keyClick(btnCancel(d), Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
    }});
    EXPECT_TRUE(cancelled.ended);
}

// Each empty field shows an Information box, not an error box, and moves the focus to that field.
TEST_F(LoginDialog, EmptyFieldsAskForThemAndKeepTheDialog)
{
    StartUp s;
    s.run({login(QString(), QStringLiteral("admin123")),
           [this](TfrmLogin &d) {
               EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Please enter your User Name")});
               EXPECT_EQ(dialogs->shown().back().kind, BoxKind::Information);
               EXPECT_EQ(d.focusWidget(), edtUserName(d));
               // The recorder is cleared so that the second step's box is compared alone.
               dialogs->clear();
           },
           login(QStringLiteral("admin"), QString()),
           [this](TfrmLogin &d) {
               EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Please enter your Password")});
               EXPECT_EQ(dialogs->shown().back().kind, BoxKind::Information);
               EXPECT_EQ(d.focusWidget(), edtPassword(d));
           }});
    // dialogLeftOpen shows the dialog was still open when the steps ran out. ended is true because
    // the driver then cancelled it.
    EXPECT_TRUE(s.dialogLeftOpen);
    EXPECT_TRUE(s.ended);
}

// Each refusal of the Login command: its error box, and the dialog stays.
TEST_F(LoginDialog, EachRefusalShowsItsBoxAndTheDialogStays)
{
    // An empty box means no box at all is expected. arrange runs before the start and replaces
    // sp_LoginAuth. Nothing restores the procedure, so every row without arrange must stay ahead
    // of the first row that replaces it. Otherwise that row would meet a stubbed procedure.
    const struct {
        const char *what;
        const char *user;
        const char *password;
        QString box;  // empty: no box at all
        std::function<void()> arrange;
    } cases[] = {
        {"unknown user", "nobody", "x", kInvalidUser, {}},
        {"user name holding SQL", "admin' or '1'='1", "admin123", kInvalidUser, {}},
        {"inactive user", "gone", "gone123", kNotActive, {}},
        {"user without a stored password", "nopass", "x", kNoInfo, {}},
        {"wrong password", "admin", "admin124", kBadPassword, {}},
        {"password differing only in case", "admin", "ADMIN123", kBadPassword, {}},
        {"empty result", "admin", "admin123", kInvalidUser,
         [this] { answerWith(QStringLiteral("''"), QStringLiteral("'x'"), QStringLiteral("1")); }},
        {"good with user key 0", "admin", "admin123", kNoInfo,
         [this] {
             // The right hash and 'User is Good' still give kNoInfo when idUser is 0. A key of 0
             // counts as no user information.
             answerWith(QStringLiteral("'User is Good'"),
                        QStringLiteral("'%1'").arg(cachedHash(QStringLiteral("admin123"))),
                        QStringLiteral("0"));
         }},
        {"unknown result text", "admin", "admin123", QString(),
         [this] {
             // A result text the dialog does not know, including one differing only in case, shows
             // no box and still does not log in.
             answerWith(QStringLiteral("'User is Maybe'"), QStringLiteral("'x'"), QStringLiteral("1"));
         }},
        {"result in another case", "admin", "admin123", QString(),
         [this] {
             answerWith(QStringLiteral("'user is good'"), QStringLiteral("'x'"), QStringLiteral("1"));
         }},
        {"a NULL output", "admin", "admin123", kProblem,
         [this] {
             answerWith(QStringLiteral("'User is Good'"), QStringLiteral("null"), QStringLiteral("1"));
         }},
        {"a NULL result", "admin", "admin123", kProblem,
         [this] { answerWith(QStringLiteral("null"), QStringLiteral("'x'"), QStringLiteral("1")); }},
        {"a procedure that fails", "admin", "admin123", kProblem,
         [this] {
             db.session().exec(QStringLiteral(R"(
                 create or replace procedure sp_LoginAuth(cUserName varchar(100), inout Result varchar(20),
                                                          inout cPassword varchar(255), inout idUser integer)
                 language plpgsql as $$ begin raise exception 'broken'; end $$)"));
         }},
    };
    // Each row gets a fresh recorder and its own StartUp, so the boxes of one row never reach the
    // next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs = &freshShellState();
        if (c.arrange)
            c.arrange();
        StartUp s;
        s.run({login(QString::fromUtf8(c.user), QString::fromUtf8(c.password))});
        if (c.box.isEmpty()) {
            EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
        } else {
            EXPECT_EQ(dialogs->texts(), QStringList{c.box});
            // errorTexts keeps only error-kind boxes. Matching both lists proves that the single
            // box was an error box.
            EXPECT_EQ(errorTexts(*dialogs), QStringList{c.box});
        }
        EXPECT_TRUE(s.dialogLeftOpen);  // it stayed until the driver cancelled it
        EXPECT_TRUE(s.ended);
        EXPECT_FALSE(s.frmMain().isConfigured());
        EXPECT_FALSE(TfrmLogin::bLoginSuccess);
        EXPECT_EQ(iCurrentUserID, 0);
    }
}

// Five wrong passwords give five kBadPassword boxes, and the sixth, correct try still logs in, so
// failures are not counted against the user.
TEST_F(LoginDialog, TriesAreNotLimited)
{
    StartUp s;
    std::vector<LoginStep> steps;
    for (int i = 0; i < 5; ++i)
        steps.push_back(login(QStringLiteral("admin"), QStringLiteral("wrong%1").arg(i)));
    steps.push_back(login(QStringLiteral("admin"), QStringLiteral("admin123")));
    s.run(steps);
    EXPECT_EQ(dialogs->texts(), QStringList(5, kBadPassword));
    EXPECT_TRUE(s.frmMain().isConfigured());
}

// Remember Me is ticked first, so that the name is still written when the program closes itself.
TEST_F(LoginDialog, ALostConnectionEndsTheProgram)
{
    StartUp s;
    // pg_terminate_backend ends every other backend of the current database, which includes the
    // dialog's connection. The pid check spares the test's own session.
    s.run({setRemember(true), [this](TfrmLogin &d) {
               // the server drops the dialog's connection
               db.session().exec(
                   QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                  "where datname = current_database() and pid <> pg_backend_pid()"));
               // The login step is called directly inside this step, so the connection is already
               // dead when the login runs.
               login(QStringLiteral("admin"), QStringLiteral("admin123"))(d);
               EXPECT_FALSE(d.isVisible());
           }});
    EXPECT_EQ(dialogs->texts(), QStringList{kNoAuth});
    EXPECT_EQ(errorTexts(*dialogs), QStringList{kNoAuth});
    // The dialog closed itself after kNoAuth rather than waiting to be cancelled, and the system
    // connection is left closed.
    EXPECT_FALSE(s.dialogLeftOpen);
    EXPECT_TRUE(s.ended);
    EXPECT_FALSE(s.frmMain().isConfigured());
    EXPECT_FALSE(s.dmConnect().conSystem()->connected());
    // closing by any means writes the remembered name
    EXPECT_EQ(openAppSettings()->value(QStringLiteral("UserLogin/User")).toString(), QStringLiteral("admin"));
}

TEST_F(LoginDialog, QuotesAndSqlInAPasswordAreJustCharacters)
{
    // The password holds a single quote, a double quote, a semicolon, SQL comment dashes, a
    // percent sign, a backslash, a space and a non-ASCII letter. It must all be matched as plain
    // text.
    const QString password = QStringLiteral("a'b\"c;--%\\ \u00e9");
    addUser(db.session(), {QStringLiteral("o'brien"), password, true, {}});
    StartUp s;
    // The name is typed in upper case. It still matches, and cCurrentUserLoginName gets the stored
    // spelling o'brien.
    s.run({login(QStringLiteral("O'BRIEN"), password)});
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    EXPECT_TRUE(s.frmMain().isConfigured());
    EXPECT_EQ(cCurrentUserLoginName, QStringLiteral("o'brien"));
}

// --- passwords still in the old scrambled form

TEST_F(LoginDialog, AnOldPasswordFormIsAcceptedOnceAndReplacedByTheServersHash)
{
    // The same steps run for both old stored forms, each with a user named after its form.
    const struct {
        const char *form;
        TestUser::Stored stored;
    } forms[] = {{"legacy", TestUser::Stored::Legacy}, {"argon2id", TestUser::Stored::Argon2id}};
    for (const auto &f : forms) {
        SCOPED_TRACE(f.form);
        const QString name = QString::fromLatin1(f.form);
        const int id = addUser(db.session(), {name, QStringLiteral("Old-Pass9"), true, {}, f.stored});
        const QString old = storedPassword(db.session(), id);
        // This checks the setup: fncIsPasswordHash is false for the legacy form and true for the
        // argon2id form.
        ASSERT_EQ(fncIsPasswordHash(old), f.stored == TestUser::Stored::Argon2id);
        // NULL is read as '-' so that the value can be compared as text. Replacing the password
        // must leave dPasswLastUpdate as it was.
        const QString lastUpdate = db.session().scalar(
            QStringLiteral("select coalesce(dPasswLastUpdate::text, '-') from tblSysUsers where idUser = $1"),
            {QString::number(id)});
        {
            // a wrong or case-differing password leaves it as it is
            dialogs = &freshShellState();
            StartUp s;
            // The password differs only in case, so it is refused with kBadPassword and the stored
            // value is unchanged.
            s.run({login(name, QStringLiteral("old-pass9"))});
            EXPECT_EQ(dialogs->texts(), QStringList{kBadPassword});
            EXPECT_EQ(storedPassword(db.session(), id), old);
        }
        {
            dialogs = &freshShellState();
            StartUp s;
            s.run({login(name, QStringLiteral("Old-Pass9"))});
            EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
            EXPECT_TRUE(s.frmMain().isConfigured());
            EXPECT_EQ(iCurrentUserID, id);
        }
        // After the good login, the stored value starts with the $2a$12$ prefix and still verifies
        // the same password.
        const QString now = storedPassword(db.session(), id);
        EXPECT_TRUE(now.startsWith(QLatin1String("$2a$12$"))) << now.toStdString();
        EXPECT_TRUE(storedPasswordIs(db.session(), id, QStringLiteral("Old-Pass9")));
        EXPECT_EQ(
            db.session().scalar(
                QStringLiteral("select coalesce(dPasswLastUpdate::text, '-') from tblSysUsers where idUser = $1"),
                {QString::number(id)}),
            lastUpdate);

        // and it keeps working in the server's form
        dialogs = &freshShellState();
        // A third start logs in with the replaced form and leaves the stored value exactly as it
        // is, so it is not hashed again.
        StartUp again;
        again.run({login(name, QStringLiteral("Old-Pass9"))});
        EXPECT_TRUE(again.frmMain().isConfigured());
        EXPECT_EQ(storedPassword(db.session(), id), now);
    }
}

// A password stored as plain text is refused with kNoInfo, as a missing one is, even when the
// typed text equals it.
TEST_F(LoginDialog, APasswordStoredAsItStandsIsNeverAccepted)
{
    addUser(db.session(),
            {QStringLiteral("plain"), QStringLiteral("plain123"), true, {}, TestUser::Stored::Plain});
    StartUp s;
    s.run({login(QStringLiteral("plain"), QStringLiteral("plain123"))});
    // a value in no form the server can check counts as no password
    EXPECT_EQ(dialogs->texts(), QStringList{kNoInfo});
    EXPECT_FALSE(s.frmMain().isConfigured());
}

// This calls the data module directly, without the dialog. fncLoginCheckPassword returns an empty
// string on refusal.
TEST_F(LoginDialog, TheServerReplacesAnOldFormOnlyOnItsProof)
{
    auto &s = db.session();
    const int legacy =
        addUser(s, {QStringLiteral("legacy"), QStringLiteral("pw"), true, {}, TestUser::Stored::Legacy});
    const QString scrambled = fncScrambleText(QStringLiteral("pw"));
    TdmLogin dm;
    // The login connection must be open before either procedure is called.
    dm.conLoginAuth()->open();
    // For a legacy user the procedure hands out the fixed setting $legacy$. It gives nothing taken
    // from the scrambled value.
    const QString setting = dm.fncLoginAuth(QStringLiteral("legacy")).cPassword;
    EXPECT_EQ(setting, QStringLiteral("$legacy$"));
    const struct {
        const char *why;
        QString password, proof;
    } refused[] = {
        {"another password's proof", QStringLiteral("pw"), fncScrambleText(QStringLiteral("px"))},
        {"no proof", QStringLiteral("pw"), QString()},
        {"a malformed hash as proof", QStringLiteral("pw"), QStringLiteral("$argon2id$not-a-hash")},
        {"the setting as proof", QStringLiteral("pw"), setting},
    };
    // Each refused proof must also leave the stored scrambled text untouched.
    for (const auto &r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_TRUE(dm.fncLoginCheckPassword(QStringLiteral("legacy"), r.password, r.proof).isEmpty());
        EXPECT_EQ(storedPassword(s, legacy), scrambled);
    }
    // Only a proof built by fncPasswordProof from the handed-out setting and the right password is
    // accepted. Acceptance replaces the stored value with a hash of pw.
    EXPECT_FALSE(dm.fncLoginCheckPassword(QStringLiteral("legacy"), QStringLiteral("pw"),
                                          fncPasswordProof(setting, QStringLiteral("pw")))
                     .isEmpty());
    EXPECT_TRUE(storedPasswordIs(s, legacy, QStringLiteral("pw")));
    // the old proof is worth nothing now
    EXPECT_TRUE(dm.fncLoginCheckPassword(QStringLiteral("legacy"), QStringLiteral("x"), scrambled).isEmpty());
}

// Names match without regard to case but are not trimmed. So "admin " and the empty name are User
// is Bad, and "%" is not taken as a wildcard.
TEST_F(LoginDialog, TheLoginProcedureAnswersByNameWithoutRegardToCase)
{
    TdmLogin dm;
    dm.conLoginAuth()->open();
    const struct {
        const char *name;
        const char *result;
        bool hasUser;
    } cases[] = {
        {"admin", "User is Good", true},  {"ADMIN", "User is Good", true}, {"Admin", "User is Good", true},
        {"admin ", "User is Bad", false}, {"", "User is Bad", false},      {"gone", "User Not Active", false},
        {"nopass", "User is Good", true}, {"%", "User is Bad", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TLoginAuthResult r = dm.fncLoginAuth(QString::fromLatin1(c.name));
        EXPECT_EQ(r.cResult, QString::fromLatin1(c.result));
        EXPECT_EQ(r.idUser != 0, c.hasUser);
    }
    const TLoginAuthResult r = dm.fncLoginAuth(QStringLiteral("ADMIN"));
    EXPECT_EQ(r.idUser, admin);
    // the stored hash's setting, never the hash
    const QString stored = storedPassword(db.session(), admin);
    // cPassword is a proper prefix of the stored hash, so only the setting leaves the server.
    EXPECT_TRUE(stored.startsWith(r.cPassword));
    EXPECT_LT(r.cPassword.size(), stored.size());
    EXPECT_TRUE(dm.fncLoginAuth(QStringLiteral("nopass")).cPassword.isEmpty());
    EXPECT_EQ(dm.sp_LoginAuth()->params().count(), 5);  // the declared list stays
}
