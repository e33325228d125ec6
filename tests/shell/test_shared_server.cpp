// The program against a server as a firm shares it: TCP on 127.0.0.1, TLS
// verified against the firm's CA (sslmode verify-full), scram-sha-256
// passwords, the application role as the program's login.
#include "ShellTestSupport.h"

#include "common/LoginGlobals.h"
#include "data/Query.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString kScript = sourceDir() + QStringLiteral("/tests/shell/shared_server.sh");

QString runScript(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(kScript, args);
    p.waitForFinished(240000);
    EXPECT_EQ(p.exitCode(), 0) << args.join(u' ').toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

TEST(SharedServer, TheProgramSignsInOverVerifiedTlsWithItsRoleAndAWrongPasswordStopsIt)
{
    const QString dir = QStringLiteral("/tmp/qvshared.%1").arg(QCoreApplication::applicationPid());
    const int port = runScript({QStringLiteral("start"), dir, QStringLiteral("owner-Pw1"), QStringLiteral("app-Pw1")})
                         .toInt();
    ASSERT_GT(port, 0);
    struct Stop {
        QString dir;
        ~Stop() { runScript({QStringLiteral("stop"), dir}); }
    } stop{dir};

    DbSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.name = QStringLiteral("quorvane");
    settings.user = QStringLiteral("quorvane_app");
    settings.sslMode = QStringLiteral("verify-full");
    settings.sslRootCert = dir + QStringLiteral("/ca.crt");

    // a wrong database password, and a CA that is not the server's: the
    // start-up's message, and the end
    const struct {
        const char *what;
        QString password, rootCert;
    } refused[] = {
        {"wrong password", QStringLiteral("app-Pw2"), settings.sslRootCert},
        {"another CA", QStringLiteral("app-Pw1"), dir + QStringLiteral("/server.crt")},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        ScriptedDialogs &dialogs = freshShellState();
        DbSettings bad = settings;
        bad.password = r.password;
        bad.sslRootCert = r.rootCert;
        StartUp st(bad, bad);
        st.run();
        EXPECT_TRUE(st.ended);
        EXPECT_FALSE(st.dialogShown);
        EXPECT_EQ(errorTexts(dialogs), QStringList{QStringLiteral("Could not connect to Cloud Authentication")});
    }

    // the right one: the demo's administrator signs in (the Argon2id hash
    // of the demo book replaced by the server's at this login) and works
    ScriptedDialogs &dialogs = freshShellState();
    settings.password = QStringLiteral("app-Pw1");
    StartUp st(settings, settings);
    st.run({login(QStringLiteral("admin"), QStringLiteral("admin123"))});
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    ASSERT_TRUE(st.frmMain().isConfigured());
    Connection *con = st.dmConnect().conSystem();
    Query q(con, QStringLiteral("select s.ssl::text as ssl, current_user::text as who "
                                "from pg_stat_ssl s where s.pid = pg_backend_pid()"));
    q.open();
    EXPECT_EQ(q.field(u"ssl").asString(), QStringLiteral("true"));
    EXPECT_EQ(q.field(u"who").asString(), QStringLiteral("quorvane_app"));
    q.close();
    EXPECT_FALSE(st.dmConnect().fncNewLoanTraceNumber(false).isEmpty());
    EXPECT_EQ(st.frmMain().statusPanelText(3), QStringLiteral("User: admin"));
}
