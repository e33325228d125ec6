#pragma once

#include "common/Settings.h"

#include <QString>
#include <QStringList>

#include <libpq-fe.h>

#include <memory>
#include <ostream>
#include <vector>

// Lets GoogleTest print texts in its failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace qv::test {

// A raw libpq connection for a test's own checks and fixtures, independent of
// the program's data layer. Every call fails the test on a database error.
class PgSession {
public:
    explicit PgSession(const DbSettings &settings);
    ~PgSession();
    PgSession(const PgSession &) = delete;
    PgSession &operator=(const PgSession &) = delete;

    // Runs SQL (with $1.. parameters as text, an empty optional for NULL) and
    // returns every row as texts; NULL reads as "<null>".
    std::vector<QStringList> rows(const QString &sql, const QStringList &params = {});
    QString scalar(const QString &sql, const QStringList &params = {});
    void exec(const QString &sql, const QStringList &params = {});
    // Like exec, but returns the error text instead of failing (empty on success).
    QString tryExec(const QString &sql);
    // Runs a file of SQL statements (relative to the source folder).
    void script(const QString &relativePath);

    PGconn *raw() const { return conn_; }

private:
    PGconn *conn_ = nullptr;
};

// A database of its own for one test, copied from the migrated template of
// the test server. Points the program's settings (environment) at it, and
// drops it again at the end.
class TestDatabase {
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    const DbSettings &settings() const { return settings_; }
    const QString &name() const { return settings_.name; }
    PgSession &session();

    // The folder of the test server's socket.
    static QString serverDir();
    // The migrated template the run's databases are copied from.
    static QString templateName();
    // Settings for another database of the same server.
    static DbSettings serverSettings(const QString &database);

private:
    DbSettings settings_;
    std::unique_ptr<PgSession> session_;
};

// The repository's root folder (for db/ and scripts/).
QString sourceDir();

}  // namespace qv::test
