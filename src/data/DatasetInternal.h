#pragma once

// Pieces the dataset's source files share; not part of its interface.

#include "data/Dataset.h"

#include <cstddef>

namespace qv::dataset_detail {

inline QString lowerKey(QStringView s)
{
    return s.toString().toLower();
}

inline QByteArray quoteIdent(const QString &name)
{
    QByteArray q = name.toUtf8();
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// One text per value for matching lookup keys: 3 (int) and 3 (bigint) and
// 3.00 (numeric) are the same key.
inline QString canonicalKey(const Value &v)
{
    switch (v.type()) {
    case DataType::Int:
    case DataType::Int64:
    case DataType::Bool:
        return QString::number(v.toInt64());
    case DataType::Decimal:
        return v.get<Decimal>()->normalized().toString();
    default:
        return v.toString();
    }
}

inline bool emptyValue(const Value &v)
{
    return v.isNull() || (v.type() == DataType::Text && v.get<QString>()->isEmpty());
}

// Element i of a vector indexed by the int positions the dataset uses.
template <class V>
inline decltype(auto) at(V &v, int i)
{
    return v[static_cast<std::size_t>(i)];
}

}  // namespace qv::dataset_detail

namespace qv {

// How posted rows reach their table.
struct Dataset::WritePlan {
    QByteArray table;                // as the server names it, quoted where needed
    std::vector<int> columns;        // dataset columns that are table columns
    std::vector<QByteArray> names;   // their quoted names
    std::vector<bool> writable;      // not generated, not identity "always"
    std::vector<bool> identity;      // left to the table on insert while NULL
    std::vector<int> keyColumns;
    std::vector<QByteArray> keyNames;
    QString keyProblem;              // why there is no key, when there is none
    QByteArray returning;
};

// The rows as they were before a write inside a transaction the program
// opened; put back if that transaction is rolled back.
struct Dataset::Snapshot {
    quint64 generation = 0;
    std::vector<Slot> rows;
    std::vector<int> order;
    std::vector<DeletedRow> deleted;
    // the row being posted when the transaction first wrote, with its input
    DatasetState state = DatasetState::Browse;
    int editSlot = -1;
    RowData editBuf;
    bool modified = false;
};

}  // namespace qv
