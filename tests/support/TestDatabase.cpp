/*
 * Gives each test its own PostgreSQL database, copied from a template on a test server, and a
 * small libpq wrapper for the tests' own SQL. The server's socket folder and the template name are
 * read from the first two lines of a state file. TestDatabase's constructor connects to the
 * server's "postgres" database to create the copy, then points the program's environment settings
 * at it. The destructor closes the lazily opened PgSession before dropping the copy with force.
 */
#include "TestDatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include <unistd.h>

namespace qv::test {

namespace {

std::string quoteIdent(const QString &name)
{
    // Database names cannot be passed as $n parameters in CREATE or DROP DATABASE, so they are
    // quoted into the SQL text; the quotes keep a name such as t_4321_0 as written.
    return "\"" + name.toStdString() + "\"";
}

}  // namespace

PgSession::PgSession(const DbSettings &settings)
{
    // params stays alive until the end of the constructor, so the pointers taken from its
    // QByteArrays remain valid during the connect call.
    const auto params = settings.connectionParameters();
    std::vector<const char *> keys, values;
    for (const auto &[k, v] : params) {
        keys.push_back(k.constData());
        values.push_back(v.constData());
    }
    // libpq reads both arrays up to the first null key, so both need a terminating nullptr.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // With expand_dbname 0, a database name is never read as a connection string.
    conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
    if (PQstatus(conn_) != CONNECTION_OK)
        throw std::runtime_error(std::string("test connection failed: ") + PQerrorMessage(conn_));
    // Notices such as "database does not exist, skipping" from DROP ... IF EXISTS are swallowed
    // instead of being printed.
    PQsetNoticeProcessor(conn_, [](void *, const char *) {}, nullptr);
}

PgSession::~PgSession()
{
    PQfinish(conn_);
}

std::vector<QStringList> PgSession::rows(const QString &sql, const QStringList &params)
{
    // storage owns the UTF-8 bytes until PQexecParams returns; values only points into it.
    std::vector<QByteArray> storage;
    std::vector<const char *> values;
    for (const QString &p : params) {
        storage.push_back(p.toUtf8());
    }
    for (std::size_t i = 0; i < storage.size(); ++i)
        values.push_back(params[static_cast<int>(i)].isNull() ? nullptr : storage[i].constData());
    // Null type, length and format arrays make every parameter text with its type inferred by the
    // server; the last 0 asks for text results.
    PGresult *res = PQexecParams(conn_, sql.toUtf8().constData(), static_cast<int>(values.size()),
                                 nullptr, values.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(res);
    // COMMAND_OK is accepted too, so statements that return no rows, such as DDL or an UPDATE,
    // pass.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const std::string err = PQresultErrorMessage(res);
        PQclear(res);
        throw std::runtime_error("SQL failed: " + err + "in: " + sql.toStdString());
    }
    std::vector<QStringList> out;
    for (int r = 0; r < PQntuples(res); ++r) {
        QStringList row;
        for (int c = 0; c < PQnfields(res); ++c)
            row << (PQgetisnull(res, r, c) ? QStringLiteral("<null>")
                                           : QString::fromUtf8(PQgetvalue(res, r, c)));
        out.push_back(row);
    }
    PQclear(res);
    return out;
}

QString PgSession::scalar(const QString &sql, const QStringList &params)
{
    const auto r = rows(sql, params);
    // Zero rows, or a row without columns, throws instead of returning an empty value.
    if (r.empty() || r.front().isEmpty())
        throw std::runtime_error("no value from: " + sql.toStdString());
    return r.front().front();
}

void PgSession::exec(const QString &sql, const QStringList &params)
{
    rows(sql, params);
}

QString PgSession::tryExec(const QString &sql)
{
    // Plain PQexec without parameters accepts several statements in one string, which script()
    // relies on for whole SQL files.
    PGresult *res = PQexec(conn_, sql.toUtf8().constData());
    const auto status = PQresultStatus(res);
    QString err;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        err = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
    PQclear(res);
    return err;
}

void PgSession::script(const QString &relativePath)
{
    // The path is resolved against sourceDir(), so scripts load no matter which directory the test
    // runs from.
    QFile f(sourceDir() + u'/' + relativePath);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + relativePath.toStdString());
    const QString err = tryExec(QString::fromUtf8(f.readAll()));
    if (!err.isEmpty())
        throw std::runtime_error(relativePath.toStdString() + ": " + err.toStdString());
}

QString TestDatabase::serverDir()
{
    // The environment variable overrides the path compiled into the tests.
    const QString stateFile =
        qEnvironmentVariable("QV_TEST_DB_STATE", QStringLiteral(QV_TEST_DB_STATE_DEFAULT));
    QFile f(stateFile);
    if (stateFile.isEmpty() || !f.open(QIODevice::ReadOnly))
        throw std::runtime_error("no test server: run the tests through ctest");
    // The first line of the state file holds the socket folder; an empty file yields an empty
    // name.
    return QString::fromUtf8(f.readAll()).split(u'\n').value(0).trimmed();
}

QString TestDatabase::templateName()
{
    QFile f(qEnvironmentVariable("QV_TEST_DB_STATE", QStringLiteral(QV_TEST_DB_STATE_DEFAULT)));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("no test server: run the tests through ctest");
    const QString name = QString::fromUtf8(f.readAll()).split(u'\n').value(1).trimmed();
    // The second line names the template; when it is missing or blank, "qv_template" is used.
    return name.isEmpty() ? QStringLiteral("qv_template") : name;
}

DbSettings TestDatabase::serverSettings(const QString &database)
{
    DbSettings s;
    // A host given as a folder makes libpq connect through the Unix socket in that folder.
    s.host = serverDir();
    s.name = database;
    s.user = QStringLiteral("quorvane");
    s.privateServer = false;
    return s;
}

TestDatabase::TestDatabase()
{
    static std::atomic<int> counter{0};
    // The process id plus an atomic counter keeps names unique across parallel test processes and
    // across fixtures in one process, for example t_4321_0, then t_4321_1.
    const QString name = QStringLiteral("t_%1_%2").arg(::getpid()).arg(counter++);
    {
        PgSession admin(serverSettings(QStringLiteral("postgres")));
        // Removes a copy left by an earlier run that had the same process id; its failure is
        // ignored.
        admin.tryExec(QString::fromStdString("drop database if exists " + quoteIdent(name)));
        // The admin connection lives only inside this block, so it is closed before the test
        // starts.
        admin.exec(QString::fromStdString("create database " + quoteIdent(name) + " template " +
                                          quoteIdent(templateName())));
    }
    settings_ = serverSettings(name);
    // The program's own code reads its settings from here.
    qputenv("QUORVANE_DB_HOST", settings_.host.toUtf8());
    qputenv("QUORVANE_DB_PORT", QByteArray::number(settings_.port));
    qputenv("QUORVANE_DB_NAME", name.toUtf8());
    qputenv("QUORVANE_DB_USER", settings_.user.toUtf8());
    // Cleared so that a password set in the caller's environment is not used for the test server.
    qunsetenv("QUORVANE_DB_PASSWORD");
}

TestDatabase::~TestDatabase()
{
    // Closes the test's own connection first; "with (force)" then ends any remaining connections,
    // such as the program's, so the drop can go ahead.
    session_.reset();
    try {
        PgSession admin(serverSettings(QStringLiteral("postgres")));
        admin.tryExec(QString::fromStdString("drop database if exists " + quoteIdent(settings_.name) +
                                             " with (force)"));
    } catch (const std::exception &) {
        // the server going away ends the run anyway
    }
}

PgSession &TestDatabase::session()
{
    // Connects on first use only, so tests that never query the database open no connection.
    if (!session_)
        session_ = std::make_unique<PgSession>(settings_);
    return *session_;
}

QString sourceDir()
{
    return qEnvironmentVariable("QV_SOURCE_DIR", QStringLiteral(QV_SOURCE_DIR_DEFAULT));
}

}  // namespace qv::test
