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
    SqlText parsed = SqlText::parse(sql);
    ParamList params;
    for (const QString &name : parsed.parameterNames) {
        const int old = params_.indexOf(name);
        params.add(old >= 0 ? params_.at(old) : Param(name, DataType::Unknown));
    }
    sql_ = sql;
    parsed_ = std::move(parsed);
    params_ = std::move(params);
}

ResultPtr Query::run()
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
        if (!p.isNull())
            sp.text = p.value().convertedTo(p.dataType()).toServerText();
        values.push_back(std::move(sp));
    }
    return connection()->exec(parsed_.text, values);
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
    if (isEditing())
        post();
    attachResult(run(), &parsed_);
}

int Query::execSql()
{
    const ResultPtr r = run();
    return std::atoi(PQcmdTuples(r.get()));
}

}  // namespace qv
