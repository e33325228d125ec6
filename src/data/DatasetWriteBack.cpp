/*
 * Writes the dataset's held row changes back to one PostgreSQL table through libpq. plan builds,
 * once, the map from dataset columns to table columns, which of them can be written, and the key
 * that finds a row. writeInsert, writeUpdate and writeDelete build parameterised statements from
 * that plan. applyUpdates runs deletes, then updates, then inserts, inside a transaction it opens
 * unless one is already open, and only then takes in the values the server returned. When the
 * writes run in a transaction the program opened, protectForTransaction keeps a snapshot, and
 * onTransactionFinished puts it back on rollback. cancelUpdates drops held changes without
 * touching the server.
 */
#include "data/DatasetInternal.h"

#include "data/DataErrors.h"
#include "data/ErrorText.h"
#include "data/TransactionGuard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace qv {

using namespace dataset_detail;

// ---------------------------------------------------------------- writing back

const Dataset::WritePlan &Dataset::plan()
{
    // The plan is built on the first call and reused after that.
    if (plan_)
        return *plan_;
    if (!connection_)
        throw DatasetError(QStringLiteral("'%1' has no connection to write to").arg(objectName()));
    Oid table = InvalidOid;
    // A named update table is resolved by to_regclass, and a null answer means it does not exist.
    // Otherwise the table is the source table of the first stored column that has one.
    if (!updateTable_.isEmpty()) {
        const ResultPtr r = connection_->exec("select to_regclass($1)::oid", {{0, updateTable_.toUtf8()}});
        if (PQgetisnull(r.get(), 0, 0))
            throw DatasetError(QStringLiteral("Table '%1' not found").arg(updateTable_));
        table = static_cast<Oid>(std::strtoul(PQgetvalue(r.get(), 0, 0), nullptr, 10));
    } else {
        for (int c = 0; c < storedCount_ && table == InvalidOid; ++c)
            table = PQftable(result_.get(), c);
        if (table == InvalidOid)
            throw DatasetError(
                QStringLiteral("The rows of '%1' come from no table and cannot be written back").arg(objectName()));
    }
    // the table's columns, one row each, read by these positions
    enum CatalogColumn { AttNum, AttName, Identity, Generated, InPrimaryKey, TableName };
    // The query returns one row per live column of the table: its number, name, identity and
    // generated flags as text, whether it is in the primary key, and the table's name as the
    // server writes it.
    const ResultPtr cat = connection_->exec(
        "select a.attnum, a.attname, a.attidentity::text, a.attgenerated::text,"
        " coalesce(a.attnum = any(i.indkey::int2[]), false), c.oid::regclass::text"
        " from pg_class c"
        " join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped"
        " left join pg_index i on i.indrelid = c.oid and i.indisprimary"
        " where c.oid = $1::oid order by a.attnum",
        {{0, QByteArray::number(table)}});
    const int n = PQntuples(cat.get());
    if (n == 0)
        throw DatasetError(QStringLiteral("Table %1 not found").arg(table));
    auto p = std::make_unique<WritePlan>();
    p->table = QByteArray(PQgetvalue(cat.get(), 0, TableName));
    // If any result column came from this table, columns are matched by source table and column
    // number. If none did, they are matched by name, ignoring case.
    bool fromTable = false;
    for (int c = 0; c < storedCount_; ++c)
        fromTable = fromTable || PQftable(result_.get(), c) == table;
    std::vector<bool> taken(static_cast<std::size_t>(n), false);
    std::vector<int> columnOfAttr(static_cast<std::size_t>(n), -1);
    for (int c = 0; c < storedCount_; ++c) {
        int attr = -1;
        for (int a = 0; a < n && attr < 0; ++a) {
            if (fromTable) {
                if (PQftable(result_.get(), c) == table &&
                    PQftablecol(result_.get(), c) == std::atoi(PQgetvalue(cat.get(), a, AttNum)))
                    attr = a;
            } else if (QString::fromUtf8(PQgetvalue(cat.get(), a, AttName))
                           .compare(at(fields_, c)->name, Qt::CaseInsensitive) == 0) {
                attr = a;
            }
        }
        // A table column already claimed by an earlier dataset column is skipped, so each table
        // column is written from the first dataset column that matches it.
        if (attr < 0 || at(taken, attr))
            continue;
        at(taken, attr) = true;
        at(columnOfAttr, attr) = c;
        const QByteArray identity = PQgetvalue(cat.get(), attr, Identity);
        const QByteArray generated = PQgetvalue(cat.get(), attr, Generated);
        p->columns.push_back(c);
        p->names.push_back(quoteIdent(QString::fromUtf8(PQgetvalue(cat.get(), attr, AttName))));
        // An identity column marked "a" cannot be written. Both "a" and "d" set the identity flag,
        // which lets an insert leave the column to the table while it is null.
        p->writable.push_back(generated.isEmpty() && identity != "a");
        p->identity.push_back(!identity.isEmpty());
    }
    if (p->columns.empty())
        throw DatasetError(QStringLiteral("No column of '%1' belongs to table %2")
                               .arg(objectName(), QString::fromUtf8(p->table)));
    if (!keyFields_.isEmpty()) {
        for (const QString &f : keyFields_) {
            const int c = requireField(f);
            const auto it = std::find(p->columns.begin(), p->columns.end(), c);
            // Named key fields must be among the matched columns, or building the plan fails.
            if (it == p->columns.end())
                throw DatasetError(QStringLiteral("Key field '%1' is not a column of table %2")
                                       .arg(f, QString::fromUtf8(p->table)));
            p->keyColumns.push_back(c);
            p->keyNames.push_back(at(p->names, it - p->columns.begin()));
        }
    } else {
        for (int a = 0; a < n; ++a) {
            if (PQgetvalue(cat.get(), a, InPrimaryKey)[0] != 't')
                continue;
            const int c = at(columnOfAttr, a);
            // If any primary key column is absent from the dataset, there is no key, and
            // keyProblem says why. The plan is still built, so inserts work while updates and
            // deletes throw in serverKey.
            if (c < 0) {
                p->keyProblem = QStringLiteral("The key column '%1' of table %2 is not in '%3'")
                                    .arg(QString::fromUtf8(PQgetvalue(cat.get(), a, AttName)),
                                         QString::fromUtf8(p->table), objectName());
                p->keyColumns.clear();
                p->keyNames.clear();
                break;
            }
            p->keyColumns.push_back(c);
            p->keyNames.push_back(quoteIdent(QString::fromUtf8(PQgetvalue(cat.get(), a, AttName))));
        }
        if (p->keyColumns.empty() && p->keyProblem.isEmpty())
            p->keyProblem = QStringLiteral("Table %1 has no primary key; name the key fields of '%2'")
                                .arg(QString::fromUtf8(p->table), objectName());
    }
    // RETURNING lists every matched column in plan order. mergeReturned relies on this: result
    // column i is plan column i.
    for (std::size_t i = 0; i < p->names.size(); ++i)
        p->returning += (i ? ", " : "") + p->names[i];
    plan_ = std::move(p);
    return *plan_;
}

Dataset::RowDataPtr Dataset::mergeReturned(const WritePlan &p, const RowData &row, const PGresult *res) const
{
    // The result starts from the posted values, and each plan column is replaced by what the
    // server returned, so defaults, identity values and changes made on the server are taken in.
    // No column is marked assigned afterwards.
    auto out = std::make_shared<RowData>();
    out->values = row.values;
    out->assigned.assign(row.values.size(), false);
    for (std::size_t i = 0; i < p.columns.size(); ++i) {
        const int c = p.columns[i];
        const int rc = static_cast<int>(i);
        at(out->values, c) =
            PQgetisnull(res, 0, rc) ? Value()
                                    : Value::fromServerText(at(types_, c), PQgetvalue(res, 0, rc),
                                                            PQgetlength(res, 0, rc));
    }
    return out;
}

ResultPtr Dataset::execWrite(const QByteArray &sql, const std::vector<SqlParam> &params, const RowData *row)
{
    try {
        return connection_->exec(sql, params);
    } catch (const DbError &e) {
        const auto column = [this](const QString &name) { return fieldIndex(name); };
        ErrorFieldNames names;
        names.label = [this, column](const QString &name) {
            const int c = column(name);
            return c < 0 ? QString() : fncFieldWords(at(fields_, c)->label, at(fields_, c)->name);
        };
        names.value = [this, column, row](const QString &name) {
            const int c = column(name);
            if (!row || c < 0 || c >= static_cast<int>(row->values.size()))
                return QString();
            return at(row->values, c).toString();
        };
        throw e.reworded(fncDbErrorText(e.diagnostics(), names));
    }
}

Dataset::RowDataPtr Dataset::writeInsert(const WritePlan &p, const RowData &row)
{
    QByteArray names, values;
    std::vector<SqlParam> params;
    for (std::size_t i = 0; i < p.columns.size(); ++i) {
        const auto c = static_cast<std::size_t>(p.columns[i]);
        // Skipped columns are those that cannot be written, those not assigned, and identity
        // columns left null. Example: with plan columns id (identity) and name, and only name set
        // to 'x', the statement is insert into t ("name") values ($1) returning "id", "name".
        if (!p.writable[i] || !row.assigned[c] || (p.identity[i] && row.values[c].isNull()))
            continue;
        params.push_back(SqlParam{0, row.values[c].isNull() ? std::nullopt
                                                            : std::optional<QByteArray>(row.values[c].toServerText())});
        names += (names.isEmpty() ? "" : ", ") + p.names[i];
        values += (values.isEmpty() ? "$" : ", $") + QByteArray::number(params.size());
    }
    // With nothing to send, DEFAULT VALUES lets the table fill every column.
    const QByteArray sql = params.empty()
                               ? "insert into " + p.table + " default values returning " + p.returning
                               : "insert into " + p.table + " (" + names + ") values (" + values + ") returning " +
                                     p.returning;
    const ResultPtr res = execWrite(sql, params, &row);
    return mergeReturned(p, row, res.get());
}

std::vector<Value> Dataset::serverKey(const WritePlan &p, const Slot &s) const
{
    // A plan without a key fails here with the reason plan recorded.
    if (p.keyColumns.empty())
        throw DatasetError(p.keyProblem);
    std::vector<Value> key;
    for (const int c : p.keyColumns) {
        Value v = serverValue(s, c);
        // A null key value throws, because "= null" in the where clause would match no row.
        if (v.isNull())
            throw DatasetError(QStringLiteral("The row has no key (%1 is empty)")
                                   .arg(at(fields_, c)->displayLabel()));
        key.push_back(std::move(v));
    }
    return key;
}

Dataset::RowDataPtr Dataset::writeUpdate(const WritePlan &p, const Slot &s, const RowData &row)
{
    const std::vector<Value> key = serverKey(p, s);
    QByteArray sets;
    std::vector<SqlParam> params;
    for (std::size_t i = 0; i < p.columns.size(); ++i) {
        const auto c = static_cast<std::size_t>(p.columns[i]);
        if (!p.writable[i] || !row.assigned[c])
            continue;
        params.push_back(SqlParam{0, row.values[c].isNull() ? std::nullopt
                                                            : std::optional<QByteArray>(row.values[c].toServerText())});
        sets += (sets.isEmpty() ? "" : ", ") + p.names[i] + " = $" + QByteArray::number(params.size());
    }
    // With no assigned writable column, no statement is sent. A copy of the row is returned with
    // assigned cleared.
    if (params.empty()) {
        auto same = std::make_shared<RowData>(row);
        same->assigned.assign(row.values.size(), false);
        return same;
    }
    // Key parameters are numbered after the set parameters. Example: two sets use $1 and $2, and a
    // one-column key uses $3.
    QByteArray where;
    for (std::size_t k = 0; k < key.size(); ++k) {
        params.push_back(SqlParam{0, key[k].toServerText()});
        where += (k ? " and " : "") + p.keyNames[k] + " = $" + QByteArray::number(params.size());
    }
    const ResultPtr res =
        execWrite("update " + p.table + " set " + sets + " where " + where + " returning " + p.returning, params, &row);
    // No returned row means the where clause matched nothing.
    if (PQntuples(res.get()) == 0)
        throw DatasetError(QStringLiteral("The row to update was not found in table %1: another user may have "
                                          "changed or deleted it")
                               .arg(QString::fromUtf8(p.table)));
    return mergeReturned(p, row, res.get());
}

void Dataset::writeDelete(const WritePlan &p, const Slot &s)
{
    const std::vector<Value> key = serverKey(p, s);
    std::vector<SqlParam> params;
    QByteArray where;
    for (std::size_t k = 0; k < key.size(); ++k) {
        params.push_back(SqlParam{0, key[k].toServerText()});
        where += (k ? " and " : "") + p.keyNames[k] + " = $" + QByteArray::number(params.size());
    }
    const ResultPtr res = execWrite("delete from " + p.table + " where " + where, params, nullptr);
    // PQcmdTuples gives the number of deleted rows as text, and "0" means the key found no row.
    if (std::strcmp(PQcmdTuples(res.get()), "0") == 0)
        throw DatasetError(QStringLiteral("The row to delete was not found in table %1: another user may have "
                                          "changed or deleted it")
                               .arg(QString::fromUtf8(p.table)));
}

int Dataset::pendingUpdateCount() const
{
    // The count is every deleted row plus every row in the stored order that holds a change.
    int n = static_cast<int>(deleted_.size());
    for (const int s : order_)
        if (at(slots_, s).pending != Pending::None)
            ++n;
    return n;
}

void Dataset::applyUpdates()
{
    checkOpen("apply updates");
    // An open edit is posted first, so it is part of the write.
    if (isEditing())
        post();
    if (!hasPendingUpdates())
        return;
    const WritePlan &p = plan();
    // A transaction is opened here only when none is open. If one already is, the writes join it.
    const bool own = !connection_->inTransaction();
    std::vector<std::pair<int, RowDataPtr>> written;
    std::optional<TransactionGuard> transaction;
    if (own)
        transaction.emplace(*connection_);
    // Deletes go first, then updates, then inserts. The slots are changed only after every write
    // and the commit, so a throw part way leaves the held changes in place.
    for (const DeletedRow &d : deleted_)
        writeDelete(p, at(slots_, d.slot));
    for (const int id : order_) {
        const Slot &s = at(slots_, id);
        if (s.pending == Pending::Modified)
            written.emplace_back(id, writeUpdate(p, s, *s.data));
    }
    for (const int id : order_) {
        const Slot &s = at(slots_, id);
        if (s.pending == Pending::Inserted)
            written.emplace_back(id, writeInsert(p, *s.data));
    }
    if (transaction)
        transaction->commit();
    // In a transaction the program opened, the rows are snapshotted here while they still hold
    // their pending changes, so a rollback can bring those changes back.
    if (!own)
        protectForTransaction();
    // Each written slot takes the server's values and drops its original, and it no longer holds a
    // change.
    for (auto &[id, data] : written) {
        Slot &s = at(slots_, id);
        s.data = std::move(data);
        s.original.reset();
        s.pending = Pending::None;
    }
    deleted_.clear();
    if (disabled_ == 0)
        emit valuesChanged();
}

void Dataset::cancelUpdates()
{
    checkOpen("cancel updates");
    // cancel drops any open edit first.
    cancel();
    if (!hasPendingUpdates())
        return;
    const int keep = currentSlot();
    notifyReset(true);
    std::vector<int> kept;
    for (const int id : order_) {
        Slot &s = at(slots_, id);
        if (s.pending == Pending::Inserted)
            continue;
        // Inserted rows leave the order, and modified rows get their original data back.
        if (s.pending == Pending::Modified) {
            s.data = std::move(s.original);
            s.original.reset();
            s.pending = Pending::None;
        }
        kept.push_back(id);
    }
    order_ = std::move(kept);
    // Deleted rows go back in reverse order, each at its recorded orderIndex clamped to the list's
    // end, so later deletions are undone before earlier ones.
    for (auto it = deleted_.rbegin(); it != deleted_.rend(); ++it) {
        Slot &s = at(slots_, it->slot);
        if (s.pending == Pending::Modified) {
            s.data = std::move(s.original);
            s.original.reset();
            s.pending = Pending::None;
        }
        const auto where = std::min(static_cast<std::size_t>(it->orderIndex), order_.size());
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(where), it->slot);
    }
    deleted_.clear();
    rebuildView(keep);
    bof_ = eof_ = view_.empty();
    notifyReset(false);
    if (disabled_ == 0)
        emit currentRowChanged(cur_);
}

void Dataset::protectForTransaction()
{
    // Only one snapshot is kept per transaction: it holds the rows from before the first write in
    // that transaction. UniqueConnection keeps the handler from being connected twice.
    if (!connection_->inTransaction() || snapshot_)
        return;
    snapshot_ = std::make_unique<Snapshot>(
        Snapshot{generation_, slots_, order_, deleted_, state_, editSlot_, editBuf_, modified_});
    connect(connection_, &Connection::transactionFinished, this, &Dataset::onTransactionFinished,
            Qt::UniqueConnection);
}

void Dataset::onTransactionFinished(bool committed)
{
    // The snapshot is taken out in every case, so a commit also clears it. A snapshot from another
    // generation belongs to rows since replaced and is not applied.
    std::unique_ptr<Snapshot> snap = std::move(snapshot_);
    if (!snap || committed || snap->generation != generation_ || !isOpen())
        return;
    // What was written inside the transaction is undone on the server; the
    // rows go back to what they were, held changes included, and a row that
    // was posted in it is back in editing with what the user typed, so that
    // nothing typed is lost and the save can be tried again.
    const bool restoreEdit = snap->state == DatasetState::Edit || snap->state == DatasetState::Insert;
    const int keep = restoreEdit ? snap->editSlot : currentSlot();
    notifyReset(true);
    slots_ = std::move(snap->rows);
    order_ = std::move(snap->order);
    deleted_ = std::move(snap->deleted);
    state_ = snap->state;
    editSlot_ = restoreEdit ? snap->editSlot : -1;
    editBuf_ = restoreEdit ? std::move(snap->editBuf) : RowData();
    modified_ = restoreEdit && snap->modified;
    // The kept slot is used only if it exists in the restored rows.
    rebuildView(keep < static_cast<int>(slots_.size()) ? keep : -1);
    bof_ = eof_ = view_.empty();
    notifyReset(false);
    if (disabled_ == 0) {
        emit stateChanged(state_);
        emit currentRowChanged(cur_);
    }
}

}  // namespace qv
