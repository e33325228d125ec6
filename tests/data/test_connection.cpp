// Connections: open/close, the names the status bar shows, server errors
// with SQLSTATE, transactions, and a link lost while the program runs.
#include "TestDatabase.h"

#include "common/DateFormat.h"
#include "common/Errors.h"
#include "data/CallWaiter.h"
#include "data/Connection.h"
#include "data/DataErrors.h"
#include "data/DataRoutines.h"
#include "data/Query.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qv;
using qv::test::TestDatabase;

namespace {

// The server's process id identifies the session, so a different id after a reconnect shows that a
// new session began.
int backendPid(Connection &con)
{
    Query q(&con, QStringLiteral("select pg_backend_pid() as pid"));
    q.open();
    return q.field(u"pid").asInt();
}

}  // namespace

TEST(Connection, OpensFromTheSettingsAndNamesWhereItIs)
{
    TestDatabase db;
    // Constructing a Connection does not connect; databaseName() stays empty until open().
    Connection con(DbSettings::load());
    EXPECT_FALSE(con.connected());
    EXPECT_EQ(con.databaseName(), QString());
    con.open();
    EXPECT_TRUE(con.connected());
    EXPECT_EQ(con.databaseName(), db.name());
    EXPECT_EQ(con.serverName(), TestDatabase::serverDir());
    // Looks up the application name the server holds for con's session. The query runs from the
    // test's own session, keyed by con's backend pid.
    EXPECT_EQ(db.session().scalar(QStringLiteral("select application_name from pg_stat_activity where pid = $1"),
                                  {QString::number(backendPid(con))}),
              QStringLiteral("tdQuorVane"));
    con.close();
    EXPECT_FALSE(con.connected());
    // After close(), a call throws instead of quietly opening a new session.
    EXPECT_THROW(con.exec("select 1"), DbError);  // closed means closed, not reopened behind the program's back
}

TEST(Connection, FailedOpenRaisesWithTheServersText)
{
    TestDatabase db;
    DbSettings s = DbSettings::load();
    // Only the database name is wrong, so the server rejects the login and its message names the
    // database.
    s.name = QStringLiteral("no_such_database_here");
    Connection con(s);
    try {
        con.open();
        FAIL() << "opened";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no_such_database_here"))) << e.message().toStdString();
        // Even a failed connect carries a SQLSTATE.
        EXPECT_FALSE(e.sqlState().isEmpty());
    }
    EXPECT_FALSE(con.connected());
}

TEST(Connection, ServerErrorsCarryTextAndSqlState)
{
    TestDatabase db;
    Connection con(DbSettings::load());
    con.open();
    // Each statement fails on the server with the given SQLSTATE, and its message contains the
    // given text.
    const struct {
        const char *sql;
        const char *state;
        const char *text;
    } cases[] = {
        {"select 1/0", "22012", "division by zero"},
        {"select * from no_such_table", "42P01", "no_such_table"},
        {"select 'abc'::int", "22P02", "abc"},
        {"selec 1", "42601", "syntax error"},
    };
    for (const auto &c : cases) {
        try {
            con.exec(c.sql);
            ADD_FAILURE() << c.sql;
        } catch (const DbError &e) {
            EXPECT_EQ(e.sqlState(), QString::fromLatin1(c.state)) << c.sql;
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.text))) << e.message().toStdString();
            // Statement errors leave the link up, so connectionLost() stays false.
            EXPECT_FALSE(e.connectionLost());
        }
    }
    EXPECT_TRUE(con.connected());  // errors do not end the connection
}

TEST(Connection, TransactionsCommitRollBackAndNeverNest)
{
    TestDatabase db;
    db.session().exec(QStringLiteral("create table t (id int primary key)"));
    Connection con(DbSettings::load());
    con.open();

    con.begin();
    EXPECT_TRUE(con.inTransaction());
    // A second begin() while a transaction is open throws, because transactions do not nest.
    EXPECT_THROW(con.begin(), DbError);
    con.exec("insert into t values (1)");
    con.rollback();
    EXPECT_FALSE(con.inTransaction());
    // The count is read through the test's separate session, so it shows only committed rows.
    EXPECT_EQ(db.session().scalar(QStringLiteral("select count(*) from t")), QStringLiteral("0"));

    con.begin();
    con.exec("insert into t values (2)");
    con.commit();
    EXPECT_EQ(db.session().scalar(QStringLiteral("select count(*) from t")), QStringLiteral("1"));

    // a failed statement spoils the transaction: commit reports it
    con.begin();
    con.exec("insert into t values (3)");
    // The duplicate key 2 fails and aborts the transaction. commit() then throws and ends it, and
    // row 3 is discarded as well.
    EXPECT_THROW(con.exec("insert into t values (2)"), DbError);
    EXPECT_THROW(con.commit(), DbError);
    EXPECT_FALSE(con.inTransaction());
    EXPECT_EQ(db.session().scalar(QStringLiteral("select count(*) from t")), QStringLiteral("1"));

    // With no transaction open, commit() throws but rollback() does not.
    EXPECT_THROW(con.commit(), DbError);
    EXPECT_NO_THROW(con.rollback());
}

TEST(Connection, LostLinkRaisesAndTheNextCallReconnects)
{
    TestDatabase db;
    Connection con(DbSettings::load());
    con.open();
    const int first = backendPid(con);
    con.begin();
    // Kills con's session from the test's own session while con has a transaction open.
    db.session().exec(QStringLiteral("select pg_terminate_backend($1)"), {QString::number(first)});

    try {
        con.exec("select 1");
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.connectionLost());
        EXPECT_FALSE(e.message().isEmpty());
        // The server's termination text is passed on in the error message.
        EXPECT_TRUE(e.message().contains(QStringLiteral("terminat"))) << e.message().toStdString();
    }
    EXPECT_FALSE(con.inTransaction());  // the transaction went with the link
    EXPECT_FALSE(con.connected());

    // Unlike after close(), the first call after a lost link reconnects on its own.
    const int second = backendPid(con);  // the next call connects again
    EXPECT_NE(second, first);
    EXPECT_TRUE(con.connected());
}

TEST(ServerDate, DateOnlyAndFull)
{
    TestDatabase db;
    Connection con(DbSettings::load());
    con.open();
    const QDate today = QDate::fromString(db.session().scalar(QStringLiteral("select current_date::text")),
                                          Qt::ISODate);
    // Passing true gives the server's current date at midnight.
    const QDateTime dateOnly = fncGetServerDate(con, true);
    EXPECT_EQ(dateOnly.date(), today);
    EXPECT_EQ(dateOnly.time(), QTime(0, 0));
    const QDateTime full = fncGetServerDate(con, false);
    EXPECT_GE(full, dateOnly);
    // The full timestamp lies between that midnight and two days later.
    EXPECT_LT(full, dateOnly.addDays(2));

    // the date-only text is read with the process format: another one fails
    setShortDateFormat(QStringLiteral("dd/mm/yyyy"), u'/');
    EXPECT_THROW(fncGetServerDate(con, true), ConversionError);
    setShortDateFormat(QStringLiteral("yyyy-mm-dd"), u'-');
}

namespace {

// A waiter that records what the connection told it, and asks to cancel
// after a number of looks.
class RecordingWaiter : public CallWaiter {
public:
    // A negative cancelAfter never cancels. With 3, the first two looks return true and the third
    // returns false.
    explicit RecordingWaiter(int cancelAfter = -1) : cancelAfter_(cancelAfter) {}
    void begin(const QString &what) override { shown << what; }
    bool proceed() override
    {
        ++looks;
        return cancelAfter_ < 0 || looks < cancelAfter_;
    }
    void end() override { ++ended; }

    QStringList shown;
    int looks = 0;
    int ended = 0;

private:
    int cancelAfter_;
};

// Returns "(no error)" when the call succeeds, so a missing error shows up as a mismatch rather
// than passing silently.
QString sqlStateOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const DbError &e) {
        return e.sqlState();
    }
    return QStringLiteral("(no error)");
}

}  // namespace

TEST(Connection, ALockHeldLongerThanTheLockTimeoutEndsTheWaitWith55P03)
{
    TestDatabase db;
    db.session().exec(QStringLiteral("create table t (id int primary key, v int)"));
    db.session().exec(QStringLiteral("insert into t values (1, 0)"));
    Connection con(DbSettings::load());
    // Set before open(), the lock timeout applies to the new session, as the check of
    // current_setting below confirms.
    con.setLockTimeoutSeconds(1);
    con.open();
    // The test's own session has no lock timeout, so its statements wait as long as it takes.
    EXPECT_EQ(db.session().scalar(QStringLiteral("select setting from pg_settings where name = 'lock_timeout'")),
              QStringLiteral("0"))
        << "the test's own session waits as long as it takes";
    Query setting(&con, QStringLiteral("select current_setting('lock_timeout') as t"));
    setting.open();
    EXPECT_EQ(setting.field(u"t").asString(), QStringLiteral("1s"));

    qv::test::PgSession other(db.settings());
    other.exec(QStringLiteral("begin"));
    other.exec(QStringLiteral("update t set v = 1 where id = 1"));
    // The other session holds the row lock. con's update gives up after one second with 55P03
    // instead of waiting.
    EXPECT_EQ(sqlStateOf([&] { con.exec("update t set v = 2 where id = 1"); }), QStringLiteral("55P03"));
    other.exec(QStringLiteral("commit"));
    // The timeout ends only the statement. Once the lock is released, the same update succeeds on
    // the same connection.
    EXPECT_TRUE(con.connected());
    con.exec("update t set v = 2 where id = 1");
    EXPECT_EQ(db.session().scalar(QStringLiteral("select v from t")), QStringLiteral("2"));
}

TEST(Connection, ATextHoldingANulIsRefusedBeforeAnythingIsSent)
{
    TestDatabase db;
    db.session().exec(QStringLiteral("create table t (c varchar(30))"));
    Connection con(DbSettings::load());
    con.open();
    const QByteArray withNul("AB\0CD", 5);
    // Type 0 leaves the parameter's type to the server. A value holding a NUL byte is refused with
    // 22021 before it is sent.
    EXPECT_EQ(sqlStateOf([&] { con.exec("insert into t values ($1)", {{0, withNul}}); }), QStringLiteral("22021"));
    // through a query's parameter, from a text typed with a NUL in it
    Query q(&con, QStringLiteral("insert into t values (:c)"));
    q.param(u"c").setString(QStringLiteral("AB") + QChar(0) + QStringLiteral("CD"));
    EXPECT_EQ(sqlStateOf([&] { q.execSql(); }), QStringLiteral("22021"));
    // Neither path stored a row, and the connection stays usable.
    EXPECT_EQ(db.session().scalar(QStringLiteral("select count(*) from t")), QStringLiteral("0"));
    EXPECT_TRUE(con.connected());
    con.exec("insert into t values ($1)", {{0, QByteArray("ABCD")}});
    EXPECT_EQ(db.session().scalar(QStringLiteral("select c from t")), QStringLiteral("ABCD"));
}

TEST(Connection, AWaiterIsShownPastTheDelayOrAtOnceForALongCallAndCanCancel)
{
    TestDatabase db;
    Connection con(DbSettings::load());
    con.open();
    RecordingWaiter quiet;
    con.setCallWaiter(&quiet);
    // The 10-second delay is longer than the 0.2-second sleep, so begin() is never called.
    con.setBusyDelayMs(10000);
    con.exec("select pg_sleep(0.2)");
    EXPECT_EQ(quiet.shown, QStringList()) << "a call shorter than the delay shows nothing";

    con.setBusyDelayMs(100);
    con.exec("select pg_sleep(0.4)");
    // Past the 100 ms delay, the waiter shows the default text, is looked at at least once, and is
    // ended exactly once.
    EXPECT_EQ(quiet.shown, QStringList({QStringLiteral("Waiting for the database…")}));
    EXPECT_GT(quiet.looks, 0);
    EXPECT_EQ(quiet.ended, 1);

    // This waiter asks to cancel on its third look. The long delay shows that an active LongCall
    // brings the waiter up at once.
    RecordingWaiter cancelling(3);
    con.setCallWaiter(&cancelling);
    con.setBusyDelayMs(10000);
    db.session().exec(QStringLiteral("create table t (v int)"));
    {
        const LongCall busy(con, QStringLiteral("Counting sheep…"));
        // The cancelled statement ends with 57014, and its insert leaves no row behind.
        EXPECT_EQ(sqlStateOf([&] { con.exec("insert into t select 1 from pg_sleep(30)"); }),
                  QStringLiteral("57014"));
    }
    EXPECT_EQ(cancelling.shown, QStringList({QStringLiteral("Counting sheep…")}));
    EXPECT_EQ(cancelling.ended, 1);
    EXPECT_TRUE(con.connected());
    // After a cancel, the connection is neither closed nor left busy.
    EXPECT_FALSE(con.busy());
    EXPECT_EQ(db.session().scalar(QStringLiteral("select count(*) from t")), QStringLiteral("0"));
    // the LongCall's text went with it
    con.setCallWaiter(&quiet);
    con.setBusyDelayMs(50);
    con.exec("select pg_sleep(0.2)");
    EXPECT_EQ(quiet.shown.last(), QStringLiteral("Waiting for the database…"));
}

TEST(Connection, ACallFromInsideTheWaiterIsRefusedAsBusy)
{
    TestDatabase db;
    Connection con(DbSettings::load());
    con.open();
    struct Reentering : CallWaiter {
        Connection *con = nullptr;
        QString state;
        void begin(const QString &) override {}
        bool proceed() override
        {
            // Only the first look tries a call. The nested call is refused with 55006 rather than
            // being run on the busy connection.
            if (state.isEmpty())
                state = sqlStateOf([&] { con->exec("select 1"); });
            return true;
        }
        void end() override {}
    } waiter;
    waiter.con = &con;
    con.setCallWaiter(&waiter);
    // The LongCall shows the waiter at once, so proceed() runs while the sleep is still going.
    const LongCall busy(con, QStringLiteral("x"));
    con.exec("select pg_sleep(0.2)");
    EXPECT_EQ(waiter.state, QStringLiteral("55006"));
}

// A kept statement is prepared once per session and run from there: other
// values reuse it, other parameter types or texts prepare their own; a table
// whose columns changed meanwhile is read afresh (inside a transaction the
// error stands, and the next run after it prepares again); a new session,
// after the link was lost, prepares anew.
TEST(Connection, KeptStatementsArePreparedOncePerSessionAndFollowTheirTables)
{
    TestDatabase db;
    db.session().exec(QStringLiteral("create table tKept (id int, cName text)"));
    db.session().exec(QStringLiteral("insert into tKept values (1, 'one'), (2, 'two')"));
    Connection con(DbSettings::load());
    con.open();
    // Runs the statement as a kept plan with one parameter, then joins cells with spaces and rows
    // with '|'. The default type 23 is the PostgreSQL oid of int4.
    const auto read = [&con](const QByteArray &sql, const QByteArray &value, unsigned type = 23) {
        const ResultPtr r = con.exec(sql, {SqlParam{type, value}}, Connection::Plan::Kept);
        QStringList out;
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            QStringList cells;
            for (int c = 0; c < PQnfields(r.get()); ++c)
                cells << QString::fromUtf8(PQgetvalue(r.get(), row, c));
            out << cells.join(u' ');
        }
        return out.join(u'|');
    };
    // Counts the statements prepared in con's own session, since pg_prepared_statements lists only
    // the current session's statements. The count query itself is not kept.
    const auto prepared = [&con] {
        const ResultPtr r = con.exec("select count(*) from pg_prepared_statements");
        return QString::fromLatin1(PQgetvalue(r.get(), 0, 0)).toInt();
    };
    const QByteArray byId = "select * from tKept where id = $1";

    EXPECT_EQ(read(byId, "1"), QStringLiteral("1 one"));
    EXPECT_EQ(read(byId, "2"), QStringLiteral("2 two"));
    // Two different values share one prepared statement.
    EXPECT_EQ(prepared(), 1);
    EXPECT_EQ(read(byId, "2", 20), QStringLiteral("2 two"));  // bigint: a statement of its own
    EXPECT_EQ(read("select cName from tKept where id = $1", "1"), QStringLiteral("one"));
    // Three statements: byId with int4, byId with bigint, and the other text.
    EXPECT_EQ(prepared(), 3);

    db.session().exec(QStringLiteral("alter table tKept add column fExtra numeric default 7"));
    // The added column appears, so the kept statement was prepared again for the changed table.
    EXPECT_EQ(read(byId, "1"), QStringLiteral("1 one 7"));

    db.session().exec(QStringLiteral("alter table tKept drop column fExtra"));
    con.begin();
    try {
        read(byId, "1");
        FAIL() << "a stale statement ran inside the transaction";
    } catch (const DbError &e) {
        // Inside a transaction, the stale-statement error reaches the caller instead of being
        // retried.
        EXPECT_EQ(e.sqlState(), QStringLiteral("0A000")) << e.message().toStdString();
    }
    con.rollback();
    // After the rollback, the next run prepares afresh and sees the original columns again.
    EXPECT_EQ(read(byId, "1"), QStringLiteral("1 one"));

    db.session().exec(QStringLiteral("select pg_terminate_backend($1)"), {QString::number(backendPid(con))});
    // The first call after the kill fails, and the link is lost.
    EXPECT_THROW(con.exec("select 1"), DbError);
    EXPECT_EQ(read(byId, "2"), QStringLiteral("2 two"));
    // The new session holds only byId, prepared again by the read just before.
    EXPECT_EQ(prepared(), 1);
}
