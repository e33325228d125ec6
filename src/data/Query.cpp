/*
 * An SQL statement with named parameters, bound and run on a connection. SqlText turns the
 * statement into text with numbered placeholders, and params_ is kept in the same order, so entry
 * i feeds $i+1. Each run checks that every parameter was given a value, turns each one into server
 * text and calls Connection::exec. open() and requery() hand the result and the parsed text to the
 * Dataset. openBeside() overlaps a read on the connection's side link with the caller's own work,
 * and falls back to opening afterwards.
 */
#include "data/Query.h"

#include "data/DataErrors.h"

#include <cstdlib>

namespace qv {

Query::Query(Connection *connection, QObject *parent) : Dataset(connection, parent) {}

Query::Query(Connection *connection, const QString &sql, QObject *parent) : Dataset(connection, parent)
{
    setSql(sql);
}

void Query::setSql(const QString &sql)
{
    // Rebuilt in placeholder order; a name still used keeps its Param (value included), matched
    // without regard to case, while names no longer in the text are dropped.
    SqlText parsed = SqlText::parse(sql);
    ParamList params;
    for (const QString &name : parsed.parameterNames) {
        const int old = params_.indexOf(name);
        params.add(old >= 0 ? params_.at(old) : Param(name, DataType::Unknown));
    }
    // Members change only after parsing and the new list are complete, so an exception leaves the
    // previous statement in place.
    sql_ = sql;
    parsed_ = std::move(parsed);
    params_ = std::move(params);
}

std::vector<SqlParam> Query::boundValues() const
{
    if (!connection())
        throw DatasetError(QStringLiteral("Query '%1' has no connection").arg(objectName()));
    std::vector<SqlParam> values;
    values.reserve(static_cast<std::size_t>(params_.count()));
    for (const Param &p : params_) {
        if (!p.isAssigned())
            throw DatasetError(QStringLiteral("No value given for parameter '%1'").arg(p.name()));
        SqlParam sp;
        sp.type = oidForDataType(p.dataType());
        // A NULL parameter leaves the text unset and sends only the type.
        if (!p.isNull())
            sp.text = p.value().convertedTo(p.dataType()).toServerText();
        values.push_back(std::move(sp));
    }
    return values;
}

ResultPtr Query::run()
{
    const std::vector<SqlParam> values = boundValues();
    return connection()->exec(parsed_.text, values, plan());
}

void Query::openTogether(Query &other)
{
    // The side link belongs to this connection, so queries on different connections simply open
    // one after the other.
    if (other.connection() != connection()) {
        open();
        other.open();
        return;
    }
    // `other` goes out on the side link, and opening this query on the connection is the work done
    // meanwhile.
    other.openBeside([this] { open(); });
}

void Query::openBeside(const std::function<void()> &work)
{
    Connection *con = connection();
    if (isOpen() || !con || !con->connected() || con->inTransaction()) {
        work();
        open();
        return;
    }
    // Bound before anything is sent, so a missing value raises while nothing is pending.
    const std::vector<SqlParam> mine = boundValues();
    Connection *side = nullptr;
    try {
        side = &con->sideLink();
        // A pending read means an enclosing openBeside() still owns the link.
        if (side->awaiting())
            side = nullptr;  // a read further out has it: this one waits its turn
        else
            side->send(parsed_.text, mine, plan());
    } catch (const DbError &e) {
        qWarning("no side link for query '%s', reading it after the rest: %s", qPrintable(objectName()),
                 qPrintable(e.message()));
        side = nullptr;
    }
    if (!side) {
        work();
        open();
        return;
    }
    try {
        work();
    } catch (...) {
        // The pending side result is collected even though it is discarded, so the side link is
        // free for its next use.
        try {
            side->collect();
        } catch (const DbError &e) {
            // the work's own error is the one raised
            qWarning("side read of query '%s' failed too: %s", qPrintable(objectName()), qPrintable(e.message()));
        }
        throw;
    }
    ResultPtr result;
    try {
        result = side->collect();
    } catch (const DbError &e) {
        // Only a lost connection falls back to reading again with open(); any other server error
        // propagates.
        if (!e.connectionLost())
            throw;
        // the side link broke: read it again on the connection itself
    }
    if (result)
        attachResult(std::move(result), &parsed_);
    else
        open();
}

void Query::open()
{
    if (isOpen())
        return;
    attachResult(run(), &parsed_);
}

void Query::requery()
{
    checkOpen("re-run");
    leaveRow();
    attachResult(run(), &parsed_);
}

int Query::execSql()
{
    const ResultPtr r = run();
    // PQcmdTuples gives an empty string for commands with no row count, which atoi turns into 0.
    return std::atoi(PQcmdTuples(r.get()));
}

}  // namespace qv
