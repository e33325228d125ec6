// The start-up sequence, driven offscreen against the test server: every
// exit with its box, the version gate, the user check, the login globals,
// the status bar and the login history.
#include "ShellTestSupport.h"

#include "common/AppVersion.h"
#include "common/LoginGlobals.h"
#include "common/Settings.h"
#include "data/Connection.h"
#include "data/DataErrors.h"
#include "data/TdmConnect.h"
#include "shell/TNavigationPane.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSysInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// The exact texts of the three error boxes the start-up can end with; tests compare the recorded
// boxes against them.
const QString kNoAuth = QStringLiteral("Could not connect to Cloud Authentication");
const QString kNoSystem = QStringLiteral("Could not connect to the Cloud System");
const QString kUserCheckFailed =
    QStringLiteral("User Login Procedure Failed, please contact your IT Administrator");

// A TCP port that accepts connections and never answers.
class SilentServer {
public:
    // Binds port 0 on loopback so the kernel chooses a free port, and listens without ever
    // accepting. Clients complete the handshake into the backlog but never receive a byte.
    // getsockname then reads back the chosen port.
    SilentServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        // sin_port is in network byte order, so it is converted before being stored.
        port_ = ntohs(a.sin_port);
    }
    // Closing the listening socket frees the port once the test is done.
    ~SilentServer() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A TCP port with nobody listening.
int closedPort()
{
    // Binds a loopback socket to an ephemeral port, reads which port it got, then closes it
    // without listening. The returned port has no listener, so a connection to it is expected to
    // be refused straight away rather than time out.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Each test starts from a fresh shell state and a test database holding one admin user with all
// rights.
class StartUpSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        // freshShellState is called again inside loops to reset the recorder between cases, so
        // dialogs is a reassignable pointer.
        dialogs = &freshShellState();
        admin =
            addUser(db.session(), {QStringLiteral("admin"), QStringLiteral("admin123"), true, allRights()});
    }

    // Rows in the login history table; a start that fails must leave this at 0.
    int historyRows()
    {
        return db.session().scalar(QStringLiteral("select count(*) from tblSysLoginHist")).toInt();
    }

    TestDatabase db;
    ScriptedDialogs *dialogs = nullptr;
    // Id of the admin created in SetUp, compared later with iCurrentUserID and with the user the
    // server session acts for.
    int admin = 0;
};

}  // namespace

// --- the authentication connection

TEST_F(StartUpSequence, AnAuthenticationServerThatRefusesEndsWithItsBox)
{
    // Only the authentication settings point at the closed port, while the working-connection
    // settings stay as loaded, so the failure can only come from the first connection.
    DbSettings auth = DbSettings::load();
    auth.host = QStringLiteral("127.0.0.1");
    auth.port = closedPort();
    StartUp s(auth, DbSettings::load());
    s.run();
    EXPECT_EQ(dialogs->texts(), QStringList{kNoAuth});
    EXPECT_EQ(dialogs->shown().at(0).kind, BoxKind::Error);
    EXPECT_TRUE(s.ended);
    EXPECT_FALSE(s.dialogShown);
    EXPECT_FALSE(s.frmMain().isConfigured());
}

TEST_F(StartUpSequence, AnAuthenticationServerThatNeverAnswersEndsAfterTheConnectTimeout)
{
    // The silent server accepts the connection but never answers, so only the connect timeout can
    // end the attempt. Settings go through environment variables because a StartUp built without
    // arguments loads them itself.
    SilentServer silent;
    EnvGuard env;
    env.set("QUORVANE_DB_HOST", QStringLiteral("127.0.0.1"));
    env.set("QUORVANE_DB_PORT", QString::number(silent.port()));
    env.set("QUORVANE_DB_CONNECT_TIMEOUT", QStringLiteral("2"));
    StartUp s;  // both modules take the settings in force
    QElapsedTimer clock;
    clock.start();
    s.run();
    const qint64 ms = clock.elapsed();
    EXPECT_EQ(dialogs->texts(), QStringList{kNoAuth});
    EXPECT_TRUE(s.ended);
    EXPECT_FALSE(s.dialogShown);
    // With a 2-second timeout the run must take at least 1.5 s, while the 15 s ceiling catches a
    // timeout that is not applied.
    EXPECT_GE(ms, 1500);
    EXPECT_LT(ms, 15000);
}

TEST_F(StartUpSequence, EndingTheApplicationStopsTheEventLoop)
{
    // as the program runs it: the start-up queued by the first show, inside
    // the event loop, and the default way of ending
    DbSettings auth = DbSettings::load();
    auth.host = QStringLiteral("127.0.0.1");
    auth.port = closedPort();
    // Builds the modules and the window by hand instead of using StartUp, so the start-up runs as
    // show() queues it.
    TdmConnect dmConnect(DbSettings::load(), nullptr);
    TdmLogin dmLogin(auth, nullptr);
    TfrmMain frm(dmConnect, dmLogin);
    frm.show();
    // show() only queues the start-up; it runs once the event loop turns.
    EXPECT_FALSE(frm.startUpRan());  // nothing runs before the event loop
    // If nothing ends the application within 30 s, the guard exits the loop with 99, so the exec
    // check fails instead of hanging the suite.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    // exec returns 0 only when the application's own ending stopped the loop.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(frm.startUpRan());
    EXPECT_TRUE(frm.applicationEnded());
    EXPECT_EQ(dialogs->texts(), QStringList{kNoAuth});
}

// --- the login dialog closed without success

TEST_F(StartUpSequence, CancellingTheLoginEndsWithoutABox)
{
    StartUp s;
    // Cancelling is expected to end the start-up quietly, with no box, no working connection, no
    // current user and no history row.
    s.run({cancel()});
    EXPECT_TRUE(s.dialogShown);
    EXPECT_TRUE(dialogs->texts().isEmpty());
    EXPECT_TRUE(s.ended);
    EXPECT_FALSE(s.dmConnect().conSystem()->connected());
    EXPECT_EQ(iCurrentUserID, 0);
    EXPECT_EQ(historyRows(), 0);
}

TEST_F(StartUpSequence, ClosingTheLoginWindowEndsWithoutABox)
{
    StartUp s;
    // A scripted step is any callable that receives the login dialog; closing its window must end
    // the start-up just as cancelling does.
    s.run({[](TfrmLogin &d) { d.close(); }});
    EXPECT_TRUE(dialogs->texts().isEmpty());
    EXPECT_TRUE(s.ended);
    EXPECT_FALSE(s.frmMain().isConfigured());
}

// --- the working connection

TEST_F(StartUpSequence, AWorkingConnectionThatFailsEndsWithItsBox)
{
    DbSettings system = DbSettings::load();
    // Points the working connection at a missing database while authentication stays valid, so
    // login succeeds and the second connection fails.
    system.name = QStringLiteral("no_such_database");
    StartUp s(DbSettings::load(), system);
    s.run({login(QStringLiteral("admin"), QStringLiteral("admin123"))});
    EXPECT_EQ(dialogs->texts(), QStringList{kNoSystem});
    EXPECT_EQ(dialogs->shown().at(0).kind, BoxKind::Error);
    EXPECT_TRUE(s.ended);
    // After that failure the authentication link is closed as well, and nothing is recorded.
    EXPECT_FALSE(s.dmLogin().conLoginAuth()->connected());
    EXPECT_FALSE(s.frmMain().isConfigured());
    EXPECT_EQ(historyRows(), 0);
}

// --- success

TEST_F(StartUpSequence, ASuccessfulStartFillsTheGlobalsAndConfiguresTheWindow)
{
    StartUp s;
    // Before run, the five status panels hold only their labels.
    EXPECT_EQ(s.frmMain().statusPanelText(0), QStringLiteral("Version:"));
    EXPECT_EQ(s.frmMain().statusPanelText(1), QStringLiteral("Server:"));
    EXPECT_EQ(s.frmMain().statusPanelText(2), QStringLiteral("Database:"));
    EXPECT_EQ(s.frmMain().statusPanelText(3), QStringLiteral("User:"));
    EXPECT_EQ(s.frmMain().statusPanelText(4), QStringLiteral("Date:"));

    s.run({login(QStringLiteral("admin"), QStringLiteral("admin123"))});
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    EXPECT_FALSE(s.ended);
    EXPECT_TRUE(s.frmMain().isConfigured());
    EXPECT_EQ(iCurrentUserID, admin);
    EXPECT_EQ(cCurrentUserLoginName, QStringLiteral("admin"));
    EXPECT_TRUE(b_SysSystemSettings && b_SysGeneralSettings && b_SetBorrowerLookups && b_SetGeneralSettings &&
                b_MasBorrowers && b_MasLenders && b_MasMandates && b_TrnAccessAccounts &&
                b_TrnManageAccounts);
    EXPECT_EQ(cAppVersion, fncGetFileVersion());
    EXPECT_EQ(cMinAppVersion, QStringLiteral("1.0"));
    // Once the working connection is up, the authentication link is closed.
    EXPECT_FALSE(s.dmLogin().conLoginAuth()->connected());
    EXPECT_TRUE(s.dmConnect().conSystem()->connected());
    EXPECT_TRUE(TfrmLogin::cLoginPassword.isEmpty());  // the typed password does not linger

    // Today's date is read from the server's local time in the same YYYY-MM-DD form the panel
    // shows, so a clock or zone difference on the client cannot break the comparison.
    const QString today = db.session().scalar(QStringLiteral("select to_char(localtimestamp, 'YYYY-MM-DD')"));
    EXPECT_EQ(s.frmMain().statusPanelText(0), QStringLiteral("Version: ") + fncGetFileVersion());
    EXPECT_EQ(s.frmMain().statusPanelText(1), QStringLiteral("Server: ") + db.settings().host);
    EXPECT_EQ(s.frmMain().statusPanelText(2), QStringLiteral("Database: ") + db.name());
    EXPECT_EQ(s.frmMain().statusPanelText(3), QStringLiteral("User: admin"));
    EXPECT_EQ(s.frmMain().statusPanelText(4), QStringLiteral("Date: ") + today);
    // After a full-rights login the navigation pane opens on the transactions page.
    EXPECT_EQ(s.frmMain().navigationPane()->activePage()->objectName(), QStringLiteral("pnlTransactions"));
}

TEST_F(StartUpSequence, AfterTheServerDropsTheLinkTheNewOneActsForTheSameUser)
{
    StartUp s;
    s.run({login(QStringLiteral("admin"), QStringLiteral("admin123"))});
    ASSERT_TRUE(s.frmMain().isConfigured()) << dialogs->texts().join(u'|').toStdString();
    Connection *con = s.dmConnect().conSystem();
    // the user the working session acts for (0: none), and the session
    const auto session = [con] {
        const ResultPtr r = con->exec("select coalesce(fnSessionUser(), 0), pg_backend_pid()");
        // PQgetvalue yields text, so the id goes through atoi while the pid stays a string for use
        // as the next query's parameter.
        return std::pair{std::atoi(PQgetvalue(r.get(), 0, 0)), QString::fromLatin1(PQgetvalue(r.get(), 0, 1))};
    };
    const auto dropLink = [&](const QString &pid) {
        // Ends the working connection's backend from the test's own session, waiting up to 5000 ms
        // for it to go.
        db.session().exec(QStringLiteral("select pg_terminate_backend($1::int, 5000)"), {pid});
        // the call that finds the link gone fails and says so; the next one makes it again
        try {
            con->exec("select 1");
            ADD_FAILURE() << "the lost link went unnoticed";
        } catch (const DbError &e) {
            EXPECT_TRUE(e.connectionLost());
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("The connection to the database was lost (")))
                << e.message().toStdString();
        }
    };
    const auto [user, pid] = session();
    EXPECT_EQ(user, admin);

    dropLink(pid);
    const auto [userNow, pidNow] = session();
    // A new pid proves a fresh backend, and the same admin id proves the new session was bound to
    // the user again.
    EXPECT_NE(pidNow, pid);
    EXPECT_EQ(userNow, admin);

    // a user made inactive meanwhile is not bound again
    db.session().exec(QStringLiteral("update tblSysUsers set bActive = false where idUser = $1::int"),
                      {QString::number(admin)});
    // With the user deactivated before the reconnect, the new session is expected to act for no
    // one, so it reads 0.
    dropLink(pidNow);
    EXPECT_EQ(session().first, 0);
}

TEST_F(StartUpSequence, AUserNameInAnotherCaseSignsInAndShowsTheStoredForm)
{
    // The stored login name has mixed case; the name typed below differs from it in the case of
    // every letter.
    db.session().exec(
        QStringLiteral("update tblSysUsers set cUserLoginName = 'NomKhumalo' where idUser = $1"),
        {QString::number(admin)});
    StartUp s;
    s.run({login(QStringLiteral("nOMkHUMALO"), QStringLiteral("admin123"))});
    ASSERT_TRUE(s.frmMain().isConfigured()) << dialogs->texts().join(u'|').toStdString();
    // The globals and the status bar carry the name as stored, not as typed.
    EXPECT_EQ(cCurrentUserLoginName, QStringLiteral("NomKhumalo"));
    EXPECT_EQ(s.frmMain().statusPanelText(3), QStringLiteral("User: NomKhumalo"));
}

TEST_F(StartUpSequence, TheRightsComeFromTheUsersRowAndANullReadsAsFalse)
{
    // Dropping NOT NULL on one right column lets the test store a null there, which must read as
    // false.
    db.session().exec(QStringLiteral("alter table tblSysUsers alter column b_MasLenders drop not null"));
    // The clerk is given three rights by name; every other right is expected false after login.
    const int clerk =
        addUser(db.session(), {QStringLiteral("clerk"),
                               QStringLiteral("clerk123"),
                               true,
                               {QStringLiteral("b_MasBorrowers"), QStringLiteral("b_MasLenders"),
                                QStringLiteral("b_TrnAccessAccounts")}});
    db.session().exec(QStringLiteral("update tblSysUsers set b_MasLenders = null where idUser = $1"),
                      {QString::number(clerk)});
    StartUp s;
    s.run({login(QStringLiteral("clerk"), QStringLiteral("clerk123"))});
    ASSERT_TRUE(s.frmMain().isConfigured());
    EXPECT_EQ(iCurrentUserID, clerk);
    EXPECT_TRUE(b_MasBorrowers);
    EXPECT_FALSE(b_MasLenders);
    EXPECT_TRUE(b_TrnAccessAccounts);
    EXPECT_FALSE(b_SysSystemSettings || b_SysGeneralSettings || b_SetBorrowerLookups ||
                 b_SetGeneralSettings || b_MasMandates || b_TrnManageAccounts);
    const TfrmMain &m = s.frmMain();
    // A widget counts as shown only if it exists and is not hidden, so a missing widget reads as
    // not shown.
    const auto shown = [&m](const char *name) {
        const QWidget *w = m.findChild<QWidget *>(QString::fromLatin1(name));
        return w && !w->isHidden();
    };
    EXPECT_TRUE(shown("btnBorrowers"));
    EXPECT_FALSE(shown("btnLenders"));
    EXPECT_TRUE(shown("btnLoanDepositAccounts"));
    // The panels follow the same rights: master files stays visible for this user, system is
    // hidden.
    EXPECT_TRUE(shown("pnlMasterFiles"));
    EXPECT_FALSE(shown("pnlSystem"));
}

// --- the user check over the working connection

TEST_F(StartUpSequence, TheUserCheckStopsWhatTheLoginProcedureLetThrough)
{
    // A second active user, returned below as the wrong user's row.
    const int other = addUser(db.session(), {QStringLiteral("other"), QStringLiteral("admin123"), true, {}});
    // A login procedure that answers "User is Good" with whatever the test
    // sets in tstLoginAnswer; the password itself is checked by the server
    // for the name typed.
    auto &s = db.session();
    s.exec(QStringLiteral("create table tstLoginAnswer (idUser integer, cPassword varchar(255))"));
    // Replaces the login procedure so it always answers "User is Good" and hands back whatever
    // single row tstLoginAnswer holds. security definer runs the body with its owner's rights.
    s.exec(QStringLiteral(R"(
        create or replace procedure sp_LoginAuth(cUserName varchar(100), inout Result varchar(20),
                                                 inout cPassword varchar(255), inout idUser integer)
        language plpgsql security definer as $$
        begin
            Result := 'User is Good';
            select a.idUser, a.cPassword into idUser, cPassword from tstLoginAnswer a;
        end $$)"));
    const auto answer = [&s](int id) {
        s.exec(QStringLiteral("delete from tstLoginAnswer"));
        // Only the id varies between cases; the password column gets the same fixed placeholder
        // each time.
        s.exec(QStringLiteral("insert into tstLoginAnswer values ($1, '$2a$04$')"), {QString::number(id)});
    };
    // what happens to a token once the server has handed it out
    s.exec(QStringLiteral("create table tstTokenFate (cFate text)"));
    // After each token insert this looks at tstTokenFate's value. It either deactivates the
    // token's user or moves the token's expiry one second into the past. An AFTER row trigger's
    // return value is ignored, hence null.
    s.exec(QStringLiteral(R"(
        create function tstTokenFate() returns trigger language plpgsql as $$
        begin
            if (select cFate from tstTokenFate) = 'deactivate' then
                update tblSysUsers set bActive = false where idUser = new.idUser;
            elsif (select cFate from tstTokenFate) = 'expire' then
                update tblSysLoginTokens set dtExpires = localtimestamp - interval '1 second'
                 where cTokenHash = new.cTokenHash;
            end if;
            return null;
        end $$)"));
    s.exec(QStringLiteral(R"(
        create trigger tstTokenFate after insert on tblSysLoginTokens for each row execute function tstTokenFate())"));
    // fate(QString()) stores a null that matches neither branch, so tokens are left alone.
    const auto fate = [&s](const QString &what) {
        s.exec(QStringLiteral("delete from tstTokenFate"));
        s.exec(QStringLiteral("insert into tstTokenFate values ($1)"), {what});
    };

    // Four ways the login procedure lets through a sign-in that the user check over the working
    // connection must still reject.
    const struct {
        const char *what;
        std::function<void()> arrange;
    } cases[] = {
        {"no such row", [&] { answer(987654); }},
        {"another user's row", [&] { answer(other); }},
        {"a user deactivated since the password was checked", [&] { answer(admin); fate(QStringLiteral("deactivate")); }},
        {"a sign-in that expired before the working connection came",
         [&] { answer(admin); fate(QStringLiteral("expire")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case resets the recorder, reactivates admin and clears the token fate, since an
        // earlier case may have deactivated it.
        dialogs = &freshShellState();
        s.exec(QStringLiteral("update tblSysUsers set bActive = true where idUser = $1"), {QString::number(admin)});
        fate(QString());
        c.arrange();
        StartUp st;
        st.run({login(QStringLiteral("admin"), QStringLiteral("admin123"))});
        // Every case must end with exactly one error box carrying the user-check text, no
        // configured window, no working connection and no history row.
        EXPECT_EQ(dialogs->texts(), QStringList{kUserCheckFailed});
        EXPECT_EQ(errorTexts(*dialogs), QStringList{kUserCheckFailed});
        EXPECT_TRUE(st.ended);
        EXPECT_FALSE(st.frmMain().isConfigured());
        EXPECT_FALSE(st.dmConnect().conSystem()->connected());
        EXPECT_EQ(historyRows(), 0);
    }
}

// --- the version gate

TEST_F(StartUpSequence, TheVersionGateComparesMajorAndMinorEachOnItsOwn)
{
    // Each own version and minimum in a case must pass on both parts at once. "1.10" against "1.9"
    // passes because 10 ≥ 9 as numbers. "2.0" against "1.5" and "3.0" against "2.9" fail on the
    // minor part despite the higher major. An empty minimum, or "1" with no minor, passes "1.0".
    const struct {
        const char *own;
        const char *minimum;
        bool passes;
    } cases[] = {
        {"1.10", "1.9", true}, {"2.0", "1.5", false}, {"1.0", "", true},     {"1.0", "1", true},
        {"1.4", "1.5", false}, {"1.5", "1.5", true},  {"3.0", "2.9", false}, {"0.9", "1.0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.own) + " against " + c.minimum);
        dialogs = &freshShellState();
        db.session().exec(QStringLiteral("update tblSysAppVersion set cMinAppVersion = $1"),
                          {QString::fromLatin1(c.minimum)});
        StartUp s;
        const QString own = QString::fromLatin1(c.own);
        // Replaces the source of the window's own file version, so each case can pose as a given
        // build.
        s.frmMain().setFileVersionSource([own] { return own; });
        // A passing gate goes on to the login dialog, which the script cancels; a failing gate
        // never shows it, so no steps are given.
        s.run(c.passes ? std::vector<LoginStep>{cancel()} : std::vector<LoginStep>{});
        EXPECT_EQ(cAppVersion, own);
        EXPECT_EQ(cMinAppVersion, QString::fromLatin1(c.minimum));
        EXPECT_TRUE(s.ended);
        EXPECT_EQ(s.dialogShown, c.passes);
        EXPECT_TRUE(dialogs->texts().isEmpty());
        // A failing gate shows the update screen instead of the login dialog.
        EXPECT_EQ(s.updateScreenShown, !c.passes);
        if (!c.passes) {
            // the demo database names no update folder
            EXPECT_EQ(s.updateScreenStatus, QStringLiteral("The Remote Update Path Could not be Accessed"));
        }
    }
}

TEST_F(StartUpSequence, WithoutTheVersionProcedureTheGateLetsAnyBuildPass)
{
    // Without sp_AppVersion the minimum stays empty, so even build 0.1 passes and signs in.
    db.session().exec(QStringLiteral("drop procedure sp_AppVersion"));
    StartUp s;
    s.frmMain().setFileVersionSource([] { return QStringLiteral("0.1"); });
    s.run({login(QStringLiteral("admin"), QStringLiteral("admin123"))});
    EXPECT_TRUE(cMinAppVersion.isEmpty());
    EXPECT_TRUE(s.frmMain().isConfigured());
    EXPECT_TRUE(dialogs->texts().isEmpty());
}

TEST_F(StartUpSequence, AVersionThatIsNotANumberEndsWithItsError)
{
    // The minor part "x" is not a number. The start-up must end with one error box naming it,
    // before any login dialog, with the authentication link closed.
    db.session().exec(QStringLiteral("update tblSysAppVersion set cMinAppVersion = '1.x'"));
    StartUp s;
    s.run();
    EXPECT_FALSE(s.dialogShown);
    EXPECT_TRUE(s.ended);
    ASSERT_EQ(errorTexts(*dialogs).size(), 1);
    EXPECT_TRUE(errorTexts(*dialogs).at(0).contains(QStringLiteral("'x' is not a valid version number")))
        << errorTexts(*dialogs).at(0).toStdString();
    EXPECT_FALSE(s.dmLogin().conLoginAuth()->connected());
}

TEST_F(StartUpSequence, TheLeftoverOfAnUpdateIsDeleted)
{
    // Places a file where an update leaves the renamed old program; a start that reaches the login
    // dialog, even one that is then cancelled, is expected to delete it.
    const QString leftover = fncAppFolder() + QStringLiteral("QuorVane_Renamed");
    {
        QFile f(leftover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old program");
    }
    StartUp s;
    s.run({cancel()});
    EXPECT_FALSE(QFile::exists(leftover));
}

// --- the remembered user name

TEST_F(StartUpSequence, RememberMeKeepsTheUserNameForTheNextStartAndUntickedForgetsIt)
{
    {
        // First start: an empty name and an unticked box. Ticking Remember me and signing in
        // stores the name under UserLogin/User.
        StartUp first;
        first.run({[](TfrmLogin &d) {
                       EXPECT_TRUE(edtUserName(d)->text().isEmpty());
                       EXPECT_FALSE(cbxRememberMe(d)->isChecked());
                   },
                   setRemember(true), login(QStringLiteral("admin"), QStringLiteral("admin123"))});
        ASSERT_TRUE(first.frmMain().isConfigured());
    }
    EXPECT_EQ(openAppSettings()->value(QStringLiteral("UserLogin/User")).toString(), QStringLiteral("admin"));
    {
        // Clears the globals the first sign-in filled, so the second start begins as a new process
        // would.
        prcResetLoginGlobals();
        StartUp second;
        second.run({[](TfrmLogin &d) {
                        EXPECT_EQ(edtUserName(d)->text(), QStringLiteral("admin"));
                        EXPECT_TRUE(cbxRememberMe(d)->isChecked());
                        // With a remembered name, focus goes straight to the password field.
                        EXPECT_EQ(d.focusWidget(), edtPassword(d));
                    },
                    setRemember(false), cancel()});
        EXPECT_TRUE(second.ended);
    }
    // Unticking and then cancelling still clears the stored name, so the third start shows an
    // empty, unticked form.
    EXPECT_EQ(openAppSettings()->value(QStringLiteral("UserLogin/User")).toString(), QString());
    {
        StartUp third;
        third.run({[](TfrmLogin &d) {
                       EXPECT_TRUE(edtUserName(d)->text().isEmpty());
                       EXPECT_FALSE(cbxRememberMe(d)->isChecked());
                   },
                   cancel()});
    }
}

// --- the login history

TEST_F(StartUpSequence, TheLoginIsRecordedWithTheSevenEnvironmentValues)
{
    EnvGuard env;
    // The seven variables the history row records, set to known values. The USERNAME value holds a
    // quote and SQL comment markers, and must be stored exactly as given.
    const char *names[] = {"CLIENTNAME", "COMPUTERNAME", "HOMEPATH",   "LOGONSERVER",
                           "USERDOMAIN", "USERNAME",     "USERPROFILE"};
    const QStringList values{QStringLiteral("thin-07"),      QStringLiteral("WS-0042"),
                             QStringLiteral("\\Users\\nk"),  QStringLiteral("\\\\DC01"),
                             QStringLiteral("TANDREL"),      QStringLiteral("nkhumalo'; drop table x;--"),
                             QStringLiteral("C:\\Users\\nk")};
    for (int i = 0; i < 7; ++i)
        env.set(names[i], values[i]);
    StartUp s;
    s.run({login(QStringLiteral("admin"), QStringLiteral("admin123"))});
    ASSERT_TRUE(s.frmMain().isConfigured());
    const auto rows = db.session().rows(QStringLiteral(
        "select idUser, CLIENTNAME, COMPUTERNAME, HOMEPATH, LOGONSERVER, USERDOMAIN, USERNAME, USERPROFILE, "
        "abs(extract(epoch from (localtimestamp - dtStamp))) < 60 from tblSysLoginHist"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at(0), QString::number(admin));
    // mid(1, 7) takes the seven environment columns that follow idUser.
    EXPECT_EQ(rows[0].mid(1, 7), values);
    EXPECT_EQ(rows[0].at(8), QStringLiteral("t"));
}

TEST_F(StartUpSequence, MissingWindowsVariablesAreRecordedFromTheirPosixTwins)
{
    EnvGuard env;
    // With all seven Windows variables unset, USERNAME is recorded from USER, HOMEPATH and
    // USERPROFILE from HOME, and COMPUTERNAME from the host name. CLIENTNAME, LOGONSERVER and
    // USERDOMAIN stay empty.
    for (const char *n :
         {"CLIENTNAME", "COMPUTERNAME", "HOMEPATH", "LOGONSERVER", "USERDOMAIN", "USERNAME", "USERPROFILE"})
        env.unset(n);
    env.set("USER", QStringLiteral("pieter"));
    env.set("HOME", QStringLiteral("/home/pieter"));
    StartUp s;
    s.run({login(QStringLiteral("admin"), QStringLiteral("admin123"))});
    ASSERT_TRUE(s.frmMain().isConfigured());
    const auto rows = db.session().rows(QStringLiteral(
        "select CLIENTNAME, COMPUTERNAME, HOMEPATH, LOGONSERVER, USERDOMAIN, USERNAME, USERPROFILE "
        "from tblSysLoginHist"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0],
              (QStringList{QString(), QSysInfo::machineHostName(), QStringLiteral("/home/pieter"), QString(),
                           QString(), QStringLiteral("pieter"), QStringLiteral("/home/pieter")}));
    // Index 5 is USERNAME in the seven-value order.
    EXPECT_EQ(s.dmConnect().loginEnvironmentValues().at(5), QStringLiteral("pieter"));
}

TEST_F(StartUpSequence, ALoginThatCannotBeRecordedStillSignsIn)
{
    // Renaming the history table makes the login record fail. The sign-in must still complete with
    // no box and the user shown.
    db.session().exec(QStringLiteral("alter table tblSysLoginHist rename to tblSysLoginHist_gone"));
    StartUp s;
    s.run({login(QStringLiteral("admin"), QStringLiteral("admin123"))});
    EXPECT_TRUE(s.frmMain().isConfigured());
    EXPECT_TRUE(dialogs->texts().isEmpty());
    EXPECT_FALSE(s.ended);
    EXPECT_EQ(s.frmMain().statusPanelText(3), QStringLiteral("User: admin"));
}
