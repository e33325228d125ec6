// Connections: open/close, the names the status bar shows, server errors
// with SQLSTATE, transactions, and a link lost while the program runs.
#include "TestDatabase.h"

#include "common/DateFormat.h"
#include "common/Errors.h"
#include "data/Connection.h"
#include "data/DataErrors.h"
#include "data/DataRoutines.h"
#include "data/Query.h"

#include <gtest/gtest.h>

using namespace qv;
using qv::test::TestDatabase;

namespace {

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
    Connection con(DbSettings::load());
    EXPECT_FALSE(con.connected());
    EXPECT_EQ(con.databaseName(), QString());
    con.open();
    EXPECT_TRUE(con.connected());
    EXPECT_EQ(con.databaseName(), db.name());
    EXPECT_EQ(con.serverName(), TestDatabase::serverDir());
    EXPECT_EQ(db.session().scalar(QStringLiteral("select application_name from pg_stat_activity where pid = $1"),
                                  {QString::number(backendPid(con))}),
              QStringLiteral("tdQuorVane"));
    con.close();
    EXPECT_FALSE(con.connected());
    EXPECT_THROW(con.exec("select 1"), DbError);  // closed means closed, not reopened behind the program's back
}

TEST(Connection, FailedOpenRaisesWithTheServersText)
{
    TestDatabase db;
    DbSettings s = DbSettings::load();
    s.name = QStringLiteral("no_such_database_here");
    Connection con(s);
    try {
        con.open();
        FAIL() << "opened";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no_such_database_here"))) << e.message().toStdString();
        EXPECT_FALSE(e.sqlState().isEmpty());
    }
    EXPECT_FALSE(con.connected());
}

TEST(Connection, ServerErrorsCarryTextAndSqlState)
{
    TestDatabase db;
    Connection con(DbSettings::load());
    con.open();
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
    EXPECT_THROW(con.begin(), DbError);
    con.exec("insert into t values (1)");
    con.rollback();
    EXPECT_FALSE(con.inTransaction());
    EXPECT_EQ(db.session().scalar(QStringLiteral("select count(*) from t")), QStringLiteral("0"));

    con.begin();
    con.exec("insert into t values (2)");
    con.commit();
    EXPECT_EQ(db.session().scalar(QStringLiteral("select count(*) from t")), QStringLiteral("1"));

    // a failed statement spoils the transaction: commit reports it
    con.begin();
    con.exec("insert into t values (3)");
    EXPECT_THROW(con.exec("insert into t values (2)"), DbError);
    EXPECT_THROW(con.commit(), DbError);
    EXPECT_FALSE(con.inTransaction());
    EXPECT_EQ(db.session().scalar(QStringLiteral("select count(*) from t")), QStringLiteral("1"));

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
    db.session().exec(QStringLiteral("select pg_terminate_backend($1)"), {QString::number(first)});

    try {
        con.exec("select 1");
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.connectionLost());
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_TRUE(e.message().contains(QStringLiteral("terminat"))) << e.message().toStdString();
    }
    EXPECT_FALSE(con.inTransaction());  // the transaction went with the link
    EXPECT_FALSE(con.connected());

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
    const QDateTime dateOnly = fncGetServerDate(con, true);
    EXPECT_EQ(dateOnly.date(), today);
    EXPECT_EQ(dateOnly.time(), QTime(0, 0));
    const QDateTime full = fncGetServerDate(con, false);
    EXPECT_GE(full, dateOnly);
    EXPECT_LT(full, dateOnly.addDays(2));

    // the date-only text is read with the process format: another one fails
    setShortDateFormat(QStringLiteral("dd/mm/yyyy"), u'/');
    EXPECT_THROW(fncGetServerDate(con, true), ConversionError);
    setShortDateFormat(QStringLiteral("yyyy-mm-dd"), u'-');
}
