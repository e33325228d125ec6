/*
 * Calls a server procedure with CALL. One $n placeholder is sent for each parameter except
 * "@RETURN_VALUE", in list order, and the first row of the answer is copied back into the
 * parameters whose names match its columns. The list is either declared by the program through
 * addParam() or rebuilt by refreshParams() from the server's catalog, which must find exactly one
 * procedure of that name. clearParams() and every call leave "@RETURN_VALUE" first with the value
 * 0.
 */
#include "data/StoredProc.h"

#include "data/DataErrors.h"

#include <QRegularExpression>

#include <cstdlib>

namespace qv {

namespace {

// Kept as the list's first entry; never sent, and set to 0 again after each call.
const QString kReturnValue = QStringLiteral("@RETURN_VALUE");

QByteArray quoteIdent(const QString &name)
{
    QByteArray q = name.toUtf8();
    // Inner double quotes are doubled, so the quoted name stays one identifier.
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

}  // namespace

StoredProc::StoredProc(Connection *connection, const QString &procName, QObject *parent)
    : QObject(parent), connection_(connection), procName_(procName)
{
    // The list starts out holding "@RETURN_VALUE", so lookups of it never fail.
    clearParams();
}

void StoredProc::setProcName(const QString &name)
{
    procName_ = name;
}

void StoredProc::clearParams()
{
    params_.clear();
    Param &rv = params_.add(Param(kReturnValue, DataType::Int, ParamDirection::ReturnValue));
    rv.setInt(0);
}

Param &StoredProc::addParam(const QString &name, DataType type, ParamDirection direction, int size)
{
    // Server argument names get the "@" form too, matching how callers write them; lookup would
    // ignore the "@" in any case.
    return params_.add(Param(name.startsWith(u'@') ? name : u'@' + name, type, direction, size));
}

QByteArray StoredProc::callName() const
{
    // A name of one or two plain dotted parts goes out unquoted; otherwise each part is quoted and
    // keeps its case, e.g. "sch.My Proc" becomes "sch"."My Proc". The split is on every dot.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)?$"));
    if (plain.match(procName_).hasMatch())
        return procName_.toUtf8();
    QByteArray out;
    for (const QString &part : procName_.split(u'.'))
        out += (out.isEmpty() ? "" : ".") + quoteIdent(part);
    return out;
}

void StoredProc::refreshParams()
{
    if (procName_.isEmpty())
        throw DatasetError(QStringLiteral("The stored procedure has no name"));
    const qsizetype dot = procName_.indexOf(u'.');
    const QString schema = dot < 0 ? QString() : procName_.left(dot).toLower();
    // Lowered to match the catalog, where names written unquoted are stored in lower case.
    const QString name = (dot < 0 ? procName_ : procName_.mid(dot + 1)).toLower();
    // Only procedures (prokind 'p') are matched. An empty schema means a visibility check against
    // the search path; otherwise the schema must match exactly.
    const ResultPtr procs = connection_->exec(
        "select p.oid from pg_proc p join pg_namespace n on n.oid = p.pronamespace"
        " where p.prokind = 'p' and p.proname = $1"
        " and (case when $2 = '' then pg_function_is_visible(p.oid) else n.nspname = $2 end)",
        {{0, name.toUtf8()}, {0, schema.toUtf8()}});
    if (PQntuples(procs.get()) == 0)
        throw UnknownNameError(QStringLiteral("Stored procedure '%1' not found").arg(procName_), procName_);
    if (PQntuples(procs.get()) > 1)
        throw DatasetError(QStringLiteral("Stored procedure '%1' exists more than once").arg(procName_));
    // proallargtypes also lists output arguments when present, and proargtypes only inputs
    // otherwise; names and modes are joined by position, and a missing mode reads as 'i'.
    const ResultPtr args = connection_->exec(
        "select coalesce(n.name, ''), coalesce(m.mode::text, 'i'), a.type"
        " from pg_proc p"
        " cross join lateral unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) with ordinality a(type, ord)"
        " left join lateral unnest(p.proargnames) with ordinality n(name, ord) on n.ord = a.ord"
        " left join lateral unnest(p.proargmodes) with ordinality m(mode, ord) on m.ord = a.ord"
        " where p.oid = $1::oid order by a.ord",
        {{0, QByteArray(PQgetvalue(procs.get(), 0, 0))}});
    clearParams();
    for (int r = 0; r < PQntuples(args.get()); ++r) {
        QString argName = QString::fromUtf8(PQgetvalue(args.get(), r, 0));
        if (argName.isEmpty())
            argName = QStringLiteral("$%1").arg(r + 1);
        const char mode = PQgetvalue(args.get(), r, 1)[0];
        const unsigned oid = static_cast<unsigned>(std::strtoul(PQgetvalue(args.get(), r, 2), nullptr, 10));
        // 'o' maps to output and 'b' to input-output; any other mode, 'v' included, maps to input.
        const ParamDirection dir = mode == 'o'   ? ParamDirection::Output
                                   : mode == 'b' ? ParamDirection::InputOutput
                                                 : ParamDirection::Input;
        Param &p = addParam(argName, dataTypeFromOid(oid), dir);
        // Keeping the server's type lets execProc() send the argument with exactly that type.
        p.setServerType(oid);
    }
}

void StoredProc::execProc()
{
    if (procName_.isEmpty())
        throw DatasetError(QStringLiteral("The stored procedure has no name"));
    std::vector<SqlParam> values;
    QByteArray placeholders;
    for (int i = 0; i < params_.count(); ++i) {
        const Param &p = params_.at(i);
        if (p.direction() == ParamDirection::ReturnValue)
            continue;
        SqlParam sp;
        sp.type = p.serverType() ? p.serverType() : oidForDataType(p.dataType());
        // Output arguments still get a placeholder, with no text, as do inputs left NULL or unset.
        if (p.direction() != ParamDirection::Output && !p.isNull())
            sp.text = p.value().convertedTo(p.dataType()).toServerText();
        values.push_back(std::move(sp));
        // Numbering follows values.size(), so skipping "@RETURN_VALUE" leaves no gap:
        // [@RETURN_VALUE, @a, @b] yields "$1, $2".
        placeholders += (placeholders.isEmpty() ? "$" : ", $") + QByteArray::number(values.size());
    }
    const ResultPtr res = connection_->exec("call " + callName() + "(" + placeholders + ")", values);
    params_.byName(kReturnValue).setInt(0);
    const PGresult *r = res.get();
    // A call with no outputs returns no rows; the parameters are then left as they were set.
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) < 1)
        return;
    for (int c = 0; c < PQnfields(r); ++c) {
        const QString column = QString::fromUtf8(PQfname(r, c));
        // Columns are matched ignoring case and "@", so a column "result" fills "@Result"; columns
        // with no parameter are skipped.
        const int i = params_.indexOf(column);
        if (i < 0)
            continue;
        Param &p = params_.at(i);
        if (PQgetisnull(r, 0, c)) {
            p.setNull();
            continue;
        }
        // The value is parsed with the column's server type, then converted to the parameter's
        // type, or left as the server type when the parameter has none.
        const DataType type = p.dataType() != DataType::Unknown ? p.dataType() : dataTypeFromOid(PQftype(r, c));
        const DataType serverType = dataTypeFromOid(PQftype(r, c));
        p.setValue(Value::fromServerText(serverType, PQgetvalue(r, 0, c), PQgetlength(r, 0, c)).convertedTo(type));
    }
}

}  // namespace qv
