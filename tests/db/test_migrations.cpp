// The migration command: creates a database, upgrades one, is safe to run
// again, and stops at a failing migration leaving the earlier ones applied.
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using qv::test::PgSession;
using qv::test::TestDatabase;

namespace {

// Result of one script run: the exit code and the output with stdout and stderr merged, so a
// failed assertion can print everything the script said.
struct RunResult {
    int exitCode;
    QString output;
};

// Runs scripts/dbsetup against one database, passing the connection only through the environment,
// with the test server's directory as the host. An empty migrationsDir leaves
// QUORVANE_MIGRATIONS_DIR out, so any value inherited from the test's own environment stands.
// programUser fills QUORVANE_DB_USER and defaults to the program's usual login.
RunResult runDbSetup(const QString &database, const QString &migrationsDir = {},
                     const QString &programUser = QStringLiteral("quorvane"))
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANE_DB_HOST"), TestDatabase::serverDir());
    env.insert(QStringLiteral("QUORVANE_DB_NAME"), database);
    env.insert(QStringLiteral("QUORVANE_DB_USER"), programUser);
    if (!migrationsDir.isEmpty())
        env.insert(QStringLiteral("QUORVANE_MIGRATIONS_DIR"), migrationsDir);
    p.setProcessEnvironment(env);
    // Merging the channels lets one readAll() return both normal output and error messages, in the
    // order the script wrote them.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qv::test::sourceDir() + QStringLiteral("/scripts/dbsetup"), {});
    // Waits at most two minutes for the script; a full run applies every migration.
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// Counts the files whose names start with a digit and end in .sql, the same pattern copyMigrations
// copies. The tests expect one row in qv_schema_migrations for each such file.
int migrationFileCount()
{
    return static_cast<int>(QDir(qv::test::sourceDir() + QStringLiteral("/db/migrations"))
                                .entryList({QStringLiteral("[0-9]*.sql")}, QDir::Files)
                                .size());
}

// A copy of the project's migrations plus extra ones, in a folder of its own.
void copyMigrations(const QString &to)
{
    // ASSERT_TRUE inside a void helper only returns from this helper, so the calling test goes on
    // even after a failed copy.
    const QDir from(qv::test::sourceDir() + QStringLiteral("/db/migrations"));
    for (const QString &f : from.entryList({QStringLiteral("[0-9]*.sql")}, QDir::Files))
        ASSERT_TRUE(QFile::copy(from.filePath(f), to + u'/' + f));
}

// Opening WriteOnly creates the file or truncates an existing one. The file is closed when f
// leaves scope, so the text is on disk before the script runs.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

}  // namespace

// A fresh TestDatabase must already have every project migration applied, one row per numbered
// file.
TEST(Migrations, TemplateHoldsEveryMigration)
{
    TestDatabase db;
    EXPECT_EQ(db.session().scalar(QStringLiteral("select count(*) from qv_schema_migrations")).toInt(),
              migrationFileCount());
}

// Each version is joined to its applied_at, so a migration applied a second time changes the
// string through its new timestamp, even though the row count stays the same.
TEST(Migrations, RunningAgainChangesNothing)
{
    TestDatabase db;
    const QString before = db.session().scalar(QStringLiteral(
        "select string_agg(version || applied_at::text, ',' order by version) from qv_schema_migrations"));
    const RunResult r = runDbSetup(db.name());
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_EQ(db.session().scalar(QStringLiteral(
                  "select string_agg(version || applied_at::text, ',' order by version) "
                  "from qv_schema_migrations")),
              before);
}

TEST(Migrations, CreatesAMissingDatabase)
{
    // The process id in the name keeps concurrent test runs from using the same database.
    const QString name = QStringLiteral("t_fresh_%1").arg(QCoreApplication::applicationPid());
    PgSession admin(TestDatabase::serverSettings(QStringLiteral("postgres")));
    // Drops anything left by an earlier run that stopped halfway, so that dbsetup really has to
    // create the database.
    admin.exec(QStringLiteral("drop database if exists ") + name);
    const RunResult r = runDbSetup(name);
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    {
        // This session sits in its own block so it is closed before the database is dropped below.
        PgSession s(TestDatabase::serverSettings(name));
        EXPECT_EQ(s.scalar(QStringLiteral("select count(*) from qv_schema_migrations")).toInt(),
                  migrationFileCount());
    }
    // with (force) ends any sessions still connected, so the drop does not fail because a
    // connection is still open.
    admin.exec(QStringLiteral("drop database ") + name + QStringLiteral(" with (force)"));
}

// The probe migrations are numbered 9001 to 9003 so they sort after every project migration. 9002
// creates a table and then divides by zero, so a missing qv_probe_bad shows that a migration's
// statements are undone together. A missing qv_probe_after shows that the run stopped at the
// failure.
TEST(Migrations, AFailingMigrationStopsAndLeavesTheEarlierOnes)
{
    TestDatabase db;
    QTemporaryDir dir;
    copyMigrations(dir.path());
    writeFile(dir.filePath(QStringLiteral("9001_good.sql")),
              "create table qv_probe_good (id integer);\n");
    writeFile(dir.filePath(QStringLiteral("9002_bad.sql")),
              "create table qv_probe_bad (id integer);\nselect 1 / 0;\n");
    writeFile(dir.filePath(QStringLiteral("9003_after.sql")),
              "create table qv_probe_after (id integer);\n");

    const RunResult failed = runDbSetup(db.name(), dir.path());
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_TRUE(failed.output.contains(QStringLiteral("division by zero"))) << failed.output.toStdString();

    auto &s = db.session();
    // to_regclass gives null for a table that does not exist, and the boolean comes back as the
    // text "t" when the table is there.
    const auto exists = [&s](const char *table) {
        return s.scalar(QStringLiteral("select to_regclass($1) is not null"), {QString::fromLatin1(table)}) ==
               QStringLiteral("t");
    };
    EXPECT_TRUE(exists("qv_probe_good"));
    EXPECT_FALSE(exists("qv_probe_bad"));
    EXPECT_FALSE(exists("qv_probe_after"));
    // Only 9001 may be recorded. A row for 9002 would make the mended run skip it.
    EXPECT_EQ(s.scalar(QStringLiteral("select max(version) from qv_schema_migrations")),
              QStringLiteral("9001"));

    // Once mended, the run picks up where it stopped.
    writeFile(dir.filePath(QStringLiteral("9002_bad.sql")), "create table qv_probe_bad (id integer);\n");
    const RunResult mended = runDbSetup(db.name(), dir.path());
    ASSERT_EQ(mended.exitCode, 0) << mended.output.toStdString();
    EXPECT_TRUE(exists("qv_probe_bad"));
    EXPECT_TRUE(exists("qv_probe_after"));
}

// 9001 sleeps for half a second, so the second process starts while the first one is still inside
// it. A single row for version 9001 shows the migration was recorded once, and both processes must
// still exit with 0.
TEST(Migrations, TwoRunnersAtOnceApplyEachMigrationOnce)
{
    TestDatabase db;
    QTemporaryDir dir;
    copyMigrations(dir.path());
    writeFile(dir.filePath(QStringLiteral("9001_slow.sql")),
              "select pg_sleep(0.5);\ncreate table qv_probe_once (id integer);\n");
    QProcess a, b;
    // The environment is built here rather than through runDbSetup because both processes must be
    // started before either one is waited on.
    for (QProcess *p : {&a, &b}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANE_DB_HOST"), TestDatabase::serverDir());
        env.insert(QStringLiteral("QUORVANE_DB_NAME"), db.name());
        env.insert(QStringLiteral("QUORVANE_DB_USER"), QStringLiteral("quorvane"));
        env.insert(QStringLiteral("QUORVANE_MIGRATIONS_DIR"), dir.path());
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(qv::test::sourceDir() + QStringLiteral("/scripts/dbsetup"), {});
    }
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAll().toStdString();
    EXPECT_EQ(b.exitCode(), 0) << b.readAll().toStdString();
    EXPECT_EQ(db.session().scalar(QStringLiteral("select count(*) from qv_schema_migrations where version = '9001'")),
              QStringLiteral("1"));
}

// Builds a database at the schema version before migration 0015 and stores a user the way that
// version did. A full run must then move the password hash out of tblSysUsers into a table the
// application role cannot read.
TEST(Migrations, ADatabaseFromBeforeTheServersLoginKeepsItsPasswordsOutOfReach)
{
    QTemporaryDir dir;
    const QDir from(qv::test::sourceDir() + QStringLiteral("/db/migrations"));
    for (const QString &f : from.entryList({QStringLiteral("[0-9]*.sql")}, QDir::Files)) {
        // This is a plain string comparison. "0014_x.sql" sorts before "0015", but "0015_y.sql"
        // sorts after it because it is longer with the same prefix. So only migrations numbered
        // below 0015 are copied, as long as the names are zero-padded to four digits.
        if (f < QStringLiteral("0015")) {
            ASSERT_TRUE(QFile::copy(from.filePath(f), dir.filePath(f)));
        }
    }
    // a fresh database at the version before, with a user as it stored them
    const QString name = QStringLiteral("t_before_%1").arg(QCoreApplication::applicationPid());
    PgSession admin(TestDatabase::serverSettings(QStringLiteral("postgres")));
    admin.exec(QStringLiteral("drop database if exists ") + name);
    // dbsetup creates the database and applies only the copied migrations.
    ASSERT_EQ(runDbSetup(name, dir.path()).exitCode, 0);
    const QString argon = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$QMLceFIWwlrFuky16qKgTw$abcdefghijk");
    {
        PgSession s(TestDatabase::serverSettings(name));
        // The hash goes into cUserPassword, the column this older schema used for it.
        s.exec(QStringLiteral("insert into tblSysUsers (cUserLoginName, cEmailAddress, cUserPassword) "
                              "values ('old', 'old@example.com', $1)"),
               {argon});
    }
    // the same command, with every migration
    const RunResult r = runDbSetup(name);
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    {
        PgSession s(TestDatabase::serverSettings(name));
        // After the full run the old column is emptied and the same hash text sits in
        // tblSysUserCredential.
        EXPECT_EQ(s.scalar(QStringLiteral("select coalesce(cUserPassword, '<null>') from tblSysUsers")),
                  QStringLiteral("<null>"));
        EXPECT_EQ(s.scalar(QStringLiteral("select cHash from tblSysUserCredential")), argon);
        // Both facts are checked in one string. The application role has no select right on the
        // credential table, and that table is owned by the role that ran the migrations.
        EXPECT_EQ(s.scalar(QStringLiteral("select has_table_privilege('quorvane_app', 'tblSysUserCredential', "
                                          "'select')::text || ' ' || (select relowner::regrole::text from pg_class "
                                          "where oid = 'tblsysusercredential'::regclass)")),
                  QStringLiteral("false quorvane"));
        // the login answers the setting, not the hash
        EXPECT_EQ(s.rows(QStringLiteral("call sp_LoginAuth('OLD', '', '', 0)")).front()[1],
                  QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$QMLceFIWwlrFuky16qKgTw"));
    }
    // the program's login named in the environment does not change who migrates
    const RunResult again = runDbSetup(name, {}, QStringLiteral("quorvane_app"));
    // A program login of quorvane_app must not make the migrations run as that role; the run still
    // has to succeed.
    EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
    admin.exec(QStringLiteral("drop database ") + name + QStringLiteral(" with (force)"));
}
