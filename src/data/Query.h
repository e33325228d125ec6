#pragma once

#include "data/Dataset.h"
#include "data/Param.h"
#include "data/SqlText.h"

#include <functional>

namespace qv {

// An SQL statement with ":name" parameters. Opening runs it and reads the
// whole result into the dataset; execSql() runs a statement without a
// result. Values only ever travel as parameters. Every parameter must have
// been given a value (NULL included) before the statement runs.
class Query : public Dataset {
    Q_OBJECT
public:
    explicit Query(Connection *connection, QObject *parent = nullptr);
    Query(Connection *connection, const QString &sql, QObject *parent = nullptr);

    // Replaces the statement; parameters of the same name keep their values.
    void setSql(const QString &sql);
    const QString &sql() const { return sql_; }

    ParamList &params() { return params_; }
    const ParamList &params() const { return params_; }
    // Raises UnknownNameError naming an unknown parameter.
    Param &param(QStringView name) { return params_.byName(name); }

    void open() override;
    // Opens this query and `other` (of the same connection) together: `other`
    // runs on the connection's side link while this one runs on the
    // connection itself, so the server reads both at once. Inside a
    // transaction (whose rows only this connection sees), or when the side
    // link cannot be had, they run one after the other. An open query is
    // left as it is.
    void openTogether(Query &other);
    // Opens this query on the connection's side link while `work` runs, so
    // the server reads it while the caller goes on with the connection (its
    // own reads included) and the screen. Where openTogether() cannot read
    // on the side (a transaction, no side link, the side link busy with
    // another such read), `work` runs first and the query opens after it.
    // When `work` raises, the query stays closed and the error goes on; a
    // failed read raises once `work` is done.
    void openBeside(const std::function<void()> &work);
    // Runs the statement again with its current parameters; the cursor goes
    // to the first row.
    void requery();
    // Runs a statement without a result; answers the rows it affected.
    int execSql();

    // The statement is prepared on the server once per session and run from
    // there after (Connection::Plan::Kept): for the reads a screen makes
    // every time it opens. Off by default.
    void setKeepPlan(bool on) { keepPlan_ = on; }
    bool keepPlan() const { return keepPlan_; }

private:
    ResultPtr run();
    Connection::Plan plan() const { return keepPlan_ ? Connection::Plan::Kept : Connection::Plan::Fresh; }
    std::vector<SqlParam> boundValues() const;

    QString sql_;
    SqlText parsed_;
    ParamList params_;
    bool keepPlan_ = false;
};

}  // namespace qv
