#include "data/Dataset.h"

#include "common/DateFormat.h"
#include "common/DisplayFormat.h"
#include "data/DataErrors.h"
#include "data/SqlText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <numeric>

namespace qv {

namespace {

QString lowerKey(QStringView s)
{
    return s.toString().toLower();
}

QByteArray quoteIdent(const QString &name)
{
    QByteArray q = name.toUtf8();
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// One text per value for matching lookup keys: 3 (int) and 3 (bigint) and
// 3.00 (numeric) are the same key.
QString canonicalKey(const Value &v)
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

bool emptyValue(const Value &v)
{
    return v.isNull() || (v.type() == DataType::Text && v.get<QString>()->isEmpty());
}

}  // namespace

int FieldDef::width() const
{
    if (displayWidth > 0)
        return displayWidth;
    switch (type) {
    case DataType::Bool:
        return 5;
    case DataType::Int:
        return 10;
    case DataType::Int64:
    case DataType::Double:
        return 15;
    case DataType::Decimal:
        return precision > 0 ? precision + 2 : 20;
    case DataType::Date:
        return 10;
    case DataType::DateTime:
        return 19;
    case DataType::Text:
    case DataType::Unknown:
        break;
    }
    return size > 0 ? size : 20;
}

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
};

Dataset::Dataset(Connection *connection, QObject *parent) : QObject(parent), connection_(connection) {}

Dataset::~Dataset() = default;

// ---------------------------------------------------------------- definitions

FieldDef &Dataset::defineField(const QString &name)
{
    for (const auto &d : declared_)
        if (d->name.compare(name, Qt::CaseInsensitive) == 0)
            return *d;
    const int open = fieldIndex(name);
    if (open >= 0 && !fields_[static_cast<std::size_t>(open)]->isLookup()) {
        auto def = fields_[static_cast<std::size_t>(open)];
        def->name = name;
        declared_.push_back(def);
        return *def;
    }
    auto def = std::make_shared<FieldDef>();
    def->name = name;
    declared_.push_back(def);
    return *def;
}

FieldDef &Dataset::defineLookupField(const QString &name, const QString &keyField, Dataset *lookup,
                                     const QString &lookupKeyField, const QString &lookupResultField)
{
    for (const auto &d : declared_)
        if (d->name.compare(name, Qt::CaseInsensitive) == 0)
            throw DatasetError(QStringLiteral("Field '%1' is defined twice").arg(name));
    auto def = std::make_shared<FieldDef>();
    def->name = name;
    def->keyField = keyField;
    def->lookupDataset = lookup;
    def->lookupKeyField = lookupKeyField;
    def->lookupResultField = lookupResultField;
    def->readOnly = false;
    def->type = DataType::Text;
    declared_.push_back(def);
    if (lookup) {
        connect(lookup, &Dataset::modelReset, this, &Dataset::invalidateLookups, Qt::UniqueConnection);
        connect(lookup, &Dataset::rowChanged, this, &Dataset::invalidateLookups, Qt::UniqueConnection);
        connect(lookup, &Dataset::rowRemoved, this, &Dataset::invalidateLookups, Qt::UniqueConnection);
        connect(lookup, &Dataset::valuesChanged, this, &Dataset::invalidateLookups, Qt::UniqueConnection);
        connect(lookup, &Dataset::closed, this, &Dataset::invalidateLookups, Qt::UniqueConnection);
    }
    if (isOpen()) {
        const int key = requireField(keyField);
        fields_.push_back(def);
        fieldIndex_.insert(lowerKey(name), fieldCount() - 1);
        lookupKeyColumn_.push_back(key);
        lookupCache_.emplace_back();
        lookupValid_.push_back(false);
    }
    return *def;
}

void Dataset::setUpdateTable(const QString &table)
{
    updateTable_ = table;
    plan_.reset();
}

void Dataset::setKeyFields(const QStringList &fields)
{
    keyFields_ = fields;
    plan_.reset();
}

void Dataset::setReadOnly(bool readOnly)
{
    if (readOnly && isEditing())
        throw DatasetError(QStringLiteral("Post or cancel the record being edited first"));
    readOnly_ = readOnly;
}

void Dataset::setBatchMode(bool batch)
{
    if (!batch && hasPendingUpdates())
        throw DatasetError(QStringLiteral("Apply or cancel the held changes before leaving batch mode"));
    batch_ = batch;
}

// ---------------------------------------------------------------- open / close

void Dataset::open()
{
    throw DatasetError(QStringLiteral("This dataset has no statement to open"));
}

void Dataset::notOpen(const char *action) const
{
    throw DatasetError(QStringLiteral("Cannot %1: the dataset '%2' is not open")
                           .arg(QLatin1String(action), objectName()));
}

void Dataset::checkOpen(const char *action) const
{
    if (!isOpen())
        notOpen(action);
}

void Dataset::checkBrowse(const char *action)
{
    checkOpen(action);
    if (isEditing())
        post();
}

void Dataset::notifyReset(bool before)
{
    if (disabled_ > 0)
        return;
    if (before)
        emit modelAboutToBeReset();
    else
        emit modelReset();
}

void Dataset::setState(DatasetState s)
{
    if (state_ == s)
        return;
    state_ = s;
    if (disabled_ == 0)
        emit stateChanged(s);
}

void Dataset::clearResult()
{
    result_.reset();
    slots_.clear();
    order_.clear();
    view_.clear();
    deleted_.clear();
    cur_ = -1;
    bof_ = eof_ = true;
    editSlot_ = -1;
    editBuf_ = RowData();
    snapshot_.reset();
    plan_.reset();
    for (auto &c : lookupCache_)
        c.clear();
    std::fill(lookupValid_.begin(), lookupValid_.end(), false);
}

void Dataset::attachResult(ResultPtr result, const SqlText *text)
{
    notifyReset(true);
    clearResult();
    state_ = DatasetState::Inactive;
    ++generation_;

    const int ncols = PQnfields(result.get());
    std::vector<std::shared_ptr<FieldDef>> fields;
    QHash<QString, int> index;
    std::vector<DataType> types;
    std::vector<bool> used(declared_.size(), false);
    for (int c = 0; c < ncols; ++c) {
        const QString server = QString::fromUtf8(PQfname(result.get(), c));
        QString lower = server.toLower();
        std::shared_ptr<FieldDef> def;
        if (!index.contains(lower)) {
            for (std::size_t d = 0; d < declared_.size(); ++d) {
                if (!used[d] && !declared_[d]->isLookup() && declared_[d]->name.toLower() == lower) {
                    def = declared_[d];
                    used[d] = true;
                    break;
                }
            }
        }
        if (!def) {
            def = std::make_shared<FieldDef>();
            def->name = text ? text->spellings.value(lower, server) : server;
            for (int n = 1; index.contains(lower); ++n) {  // a second column of the same name
                def->name = server + u'_' + QString::number(n);
                lower = def->name.toLower();
            }
        }
        const Oid oid = PQftype(result.get(), c);
        const int mod = PQfmod(result.get(), c);
        def->serverType = oid;
        def->type = dataTypeFromOid(oid);
        def->size = def->precision = def->scale = 0;
        if (def->type == DataType::Decimal && mod >= 4) {
            def->precision = ((mod - 4) >> 16) & 0xffff;
            def->scale = (mod - 4) & 0xffff;
        } else if (def->type == DataType::Text && mod >= 4) {
            def->size = mod - 4;
        }
        index.insert(lower, c);
        fields.push_back(def);
        types.push_back(def->type);
    }
    std::vector<int> lookupKeys(static_cast<std::size_t>(ncols), -1);
    for (std::size_t d = 0; d < declared_.size(); ++d) {
        const auto &def = declared_[d];
        if (!def->isLookup()) {
            if (!used[d]) {
                notifyReset(false);
                throw UnknownNameError(QStringLiteral("Field '%1' not found").arg(def->name), def->name);
            }
            continue;
        }
        const int key = index.value(def->keyField.toLower(), -1);
        if (key < 0) {
            notifyReset(false);
            throw UnknownNameError(QStringLiteral("Field '%1' not found (the key of lookup field '%2')")
                                       .arg(def->keyField, def->name),
                                   def->keyField);
        }
        index.insert(def->name.toLower(), static_cast<int>(fields.size()));
        fields.push_back(def);
        lookupKeys.push_back(key);
    }

    result_ = std::move(result);
    fields_ = std::move(fields);
    fieldIndex_ = std::move(index);
    types_ = std::move(types);
    storedCount_ = ncols;
    lookupKeyColumn_ = std::move(lookupKeys);
    const std::size_t lookups = fields_.size() - static_cast<std::size_t>(ncols);
    lookupCache_.assign(lookups, {});
    lookupValid_.assign(lookups, false);

    const int rows = PQntuples(result_.get());
    slots_.resize(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        slots_[static_cast<std::size_t>(r)].base = r;
    order_.resize(static_cast<std::size_t>(rows));
    std::iota(order_.begin(), order_.end(), 0);
    state_ = DatasetState::Browse;

    try {
        filterExpr_ = FilterExpression();
        if (filtered_ && !filterText_.trimmed().isEmpty())
            filterExpr_ = FilterExpression::parse(
                filterText_, [this](QStringView n) { return fieldIndex(n); },
                [this](int c) { return c < storedCount_ ? types_[static_cast<std::size_t>(c)] : DataType::Text; });
        sortKeys_ = parseSort(sortText_);
    } catch (...) {
        clearResult();
        state_ = DatasetState::Inactive;
        notifyReset(false);
        throw;
    }
    rebuildView(-1);
    bof_ = true;
    eof_ = view_.empty();
    notifyReset(false);
    if (disabled_ == 0) {
        emit stateChanged(state_);
        emit opened();
        emit currentRowChanged(cur_);
    }
}

void Dataset::close()
{
    if (!isOpen())
        return;
    notifyReset(true);
    clearResult();
    state_ = DatasetState::Inactive;
    notifyReset(false);
    if (disabled_ == 0) {
        emit stateChanged(state_);
        emit closed();
        emit currentRowChanged(-1);
    }
}

// ---------------------------------------------------------------- fields

int Dataset::fieldIndex(QStringView name) const
{
    return fieldIndex_.value(lowerKey(name), -1);
}

int Dataset::requireField(QStringView name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw UnknownNameError(QStringLiteral("Field '%1' not found").arg(name.toString()), name.toString());
    return i;
}

QStringList Dataset::fieldNames() const
{
    QStringList out;
    for (const auto &f : fields_)
        out << f->name;
    return out;
}

// ---------------------------------------------------------------- reading

const Value *Dataset::ownValue(int slot, int column) const
{
    if (slot == editSlot_)
        return &editBuf_.values[static_cast<std::size_t>(column)];
    const Slot &s = slots_[static_cast<std::size_t>(slot)];
    if (s.data)
        return &s.data->values[static_cast<std::size_t>(column)];
    return nullptr;
}

bool Dataset::baseCell(int slot, int column, const char *&text, int &length) const
{
    const int r = slots_[static_cast<std::size_t>(slot)].base;
    if (PQgetisnull(result_.get(), r, column))
        return false;
    text = PQgetvalue(result_.get(), r, column);
    length = PQgetlength(result_.get(), r, column);
    return true;
}

Value Dataset::slotValue(int slot, int column) const
{
    if (slot < 0) {
        if (!isOpen())
            notOpen("read a field");
        return Value();
    }
    if (column >= storedCount_)
        return lookupValue(slot, column);
    if (const Value *v = ownValue(slot, column))
        return *v;
    const char *text = nullptr;
    int length = 0;
    if (!baseCell(slot, column, text, length))
        return Value();
    return Value::fromServerText(types_[static_cast<std::size_t>(column)], text, length);
}

Value Dataset::serverValue(const Slot &s, int column) const
{
    const RowData *data = s.pending == Pending::Modified ? s.original.get() : s.data.get();
    if (data)
        return data->values[static_cast<std::size_t>(column)];
    if (s.base < 0 || PQgetisnull(result_.get(), s.base, column))
        return Value();
    return Value::fromServerText(types_[static_cast<std::size_t>(column)], PQgetvalue(result_.get(), s.base, column),
                                 PQgetlength(result_.get(), s.base, column));
}

bool Dataset::readNull(int slot, int column) const
{
    if (slot < 0 || column >= storedCount_)
        return slotValue(slot, column).isNull();
    if (const Value *v = ownValue(slot, column))
        return v->isNull();
    return PQgetisnull(result_.get(), slots_[static_cast<std::size_t>(slot)].base, column) != 0;
}

QString Dataset::readString(int slot, int column) const
{
    if (slot >= 0 && column < storedCount_ && !ownValue(slot, column) &&
        types_[static_cast<std::size_t>(column)] == DataType::Text) {
        const char *text = nullptr;
        int length = 0;
        if (!baseCell(slot, column, text, length))
            return QString();
        return QString::fromUtf8(text, length);
    }
    return slotValue(slot, column).toString();
}

qint64 Dataset::readInt64(int slot, int column) const
{
    if (slot >= 0 && column < storedCount_ && !ownValue(slot, column)) {
        const DataType t = types_[static_cast<std::size_t>(column)];
        if (t == DataType::Int || t == DataType::Int64) {
            const char *text = nullptr;
            int length = 0;
            if (!baseCell(slot, column, text, length))
                return 0;
            qint64 v = 0;
            std::from_chars(text, text + length, v);
            return v;
        }
    }
    return slotValue(slot, column).toInt64();
}

Decimal Dataset::readDecimal(int slot, int column) const
{
    if (slot >= 0 && column < storedCount_ && !ownValue(slot, column) &&
        types_[static_cast<std::size_t>(column)] == DataType::Decimal) {
        const char *text = nullptr;
        int length = 0;
        if (!baseCell(slot, column, text, length))
            return Decimal();
        return Decimal::parseExact(text, static_cast<std::size_t>(length));
    }
    return slotValue(slot, column).toDecimal();
}

QDate Dataset::readDate(int slot, int column) const
{
    if (slot >= 0 && column < storedCount_ && !ownValue(slot, column)) {
        const DataType t = types_[static_cast<std::size_t>(column)];
        if (t == DataType::Date || t == DataType::DateTime) {
            const char *text = nullptr;
            int length = 0;
            if (!baseCell(slot, column, text, length))
                return QDate();
            QDate d;
            if (parseServerDate(text, std::min(length, 10), d))
                return d;
        }
    }
    return slotValue(slot, column).toDate();
}

QString Dataset::readDisplay(int slot, int column) const
{
    const Value v = slotValue(slot, column);
    if (v.isNull())
        return QString();
    const QString &format = fields_[static_cast<std::size_t>(column)]->displayFormat;
    switch (v.type()) {
    case DataType::Int:
    case DataType::Int64:
        return format.isEmpty() ? QString::number(v.toInt64()) : formatNumber(v.toInt64(), format);
    case DataType::Decimal:
        return formatNumber(*v.get<Decimal>(), format);
    case DataType::Double:
        return format.isEmpty() ? QString::number(*v.get<double>(), 'g', 15) : formatNumber(*v.get<double>(), format);
    default:
        return v.toString();
    }
}

Value Dataset::lookupValue(int slot, int column) const
{
    const FieldDef &def = *fields_[static_cast<std::size_t>(column)];
    const Dataset *source = def.lookupDataset.data();
    if (!source || !source->isOpen())
        return Value();
    const std::size_t li = static_cast<std::size_t>(column - storedCount_);
    if (!lookupValid_[li]) {
        const int keyCol = source->requireField(def.lookupKeyField);
        const int resultCol = source->requireField(def.lookupResultField);
        QHash<QString, Value> &cache = lookupCache_[li];
        cache.clear();
        cache.reserve(static_cast<qsizetype>(source->order_.size()));
        for (const int s : source->order_) {
            const Value key = source->slotValue(s, keyCol);
            if (key.isNull())
                continue;
            const QString k = canonicalKey(key);
            if (!cache.contains(k))
                cache.insert(k, source->slotValue(s, resultCol));
        }
        lookupValid_[li] = true;
    }
    const Value key = slotValue(slot, lookupKeyColumn_[static_cast<std::size_t>(column)]);
    if (key.isNull())
        return Value();
    return lookupCache_[li].value(canonicalKey(key));
}

void Dataset::invalidateLookups()
{
    std::fill(lookupValid_.begin(), lookupValid_.end(), false);
    if (isOpen() && !lookupValid_.empty() && disabled_ == 0)
        emit valuesChanged();
}

void Dataset::refreshLookups()
{
    invalidateLookups();
}

Row Dataset::row(int pos) const
{
    if (pos < 0 || pos >= recordCount())
        throw DatasetError(QStringLiteral("Row %1 is out of range (%2 rows)").arg(pos).arg(recordCount()));
    return Row(this, view_[static_cast<std::size_t>(pos)]);
}

Value Dataset::value(int pos, int column) const
{
    return row(pos).value(column);
}

QString Dataset::displayText(int pos, int column) const
{
    return row(pos).displayText(column);
}

// ---------------------------------------------------------------- moves

void Dataset::setCurrent(int pos, bool signal)
{
    const bool changed = pos != cur_;
    cur_ = pos;
    if ((changed || signal) && disabled_ == 0)
        emit currentRowChanged(pos);
}

void Dataset::first()
{
    checkBrowse("move");
    setCurrent(view_.empty() ? -1 : 0, false);
    bof_ = true;
    eof_ = view_.empty();
}

void Dataset::last()
{
    checkBrowse("move");
    setCurrent(recordCount() - 1, false);
    eof_ = true;
    bof_ = view_.empty();
}

void Dataset::next()
{
    checkBrowse("move");
    if (cur_ + 1 < recordCount()) {
        setCurrent(cur_ + 1, false);
        bof_ = eof_ = false;
    } else {
        eof_ = true;
    }
}

void Dataset::prior()
{
    checkBrowse("move");
    if (cur_ > 0) {
        setCurrent(cur_ - 1, false);
        bof_ = eof_ = false;
    } else {
        bof_ = true;
    }
}

bool Dataset::moveTo(int pos)
{
    checkBrowse("move");
    if (pos < 0 || pos >= recordCount())
        return false;
    setCurrent(pos, false);
    bof_ = eof_ = false;
    return true;
}

bool Dataset::locate(QStringView field, const Value &value, LocateOptions options)
{
    return locate(QStringList{field.toString()}, std::vector<Value>{value}, options);
}

bool Dataset::locate(const QStringList &fields, const std::vector<Value> &values, LocateOptions options)
{
    checkBrowse("locate");
    if (static_cast<std::size_t>(fields.size()) != values.size())
        throw DatasetError(QStringLiteral("Locate needs one value per field"));
    const bool caseInsensitive = options & static_cast<int>(LocateOption::CaseInsensitive);
    const bool partial = options & static_cast<int>(LocateOption::PartialKey);

    struct Key {
        int column;
        DataType type;
        Value target;  // in the column's type
        QByteArray utf8;
        qint64 integer = 0;
        bool textMatch = false;  // case-insensitive or partial text
    };
    std::vector<Key> keys;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        Key k;
        k.column = requireField(fields[i]);
        k.type = k.column < storedCount_ ? types_[static_cast<std::size_t>(k.column)] : DataType::Unknown;
        const Value &v = values[static_cast<std::size_t>(i)];
        k.textMatch = (caseInsensitive || partial) && (k.type == DataType::Text || k.type == DataType::Unknown);
        if (k.textMatch)
            k.target = Value(v.toString());
        else
            k.target = k.type == DataType::Unknown ? v : v.convertedTo(k.type);
        if (k.type == DataType::Text)
            k.utf8 = k.target.toString().toUtf8();
        if ((k.type == DataType::Int || k.type == DataType::Int64) && !k.target.isNull())
            k.integer = k.target.toInt64();
        keys.push_back(std::move(k));
    }
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    auto matches = [&](int slot, const Key &k) {
        if (k.textMatch) {
            if (readNull(slot, k.column))
                return k.target.isNull();
            const QString s = readString(slot, k.column);
            const QString t = k.target.toString();
            return partial ? s.startsWith(t, cs) : s.compare(t, cs) == 0;
        }
        if (k.column < storedCount_ && !ownValue(slot, k.column)) {
            const char *text = nullptr;
            int length = 0;
            if (!baseCell(slot, k.column, text, length))
                return k.target.isNull();
            if (k.target.isNull())
                return false;
            if (k.type == DataType::Int || k.type == DataType::Int64) {
                qint64 v = 0;
                std::from_chars(text, text + length, v);
                return v == k.integer;
            }
            if (k.type == DataType::Text)
                return length == k.utf8.size() && std::memcmp(text, k.utf8.constData(), static_cast<std::size_t>(length)) == 0;
        }
        return slotValue(slot, k.column) == k.target;
    };
    for (std::size_t pos = 0; pos < view_.size(); ++pos) {
        const int slot = view_[pos];
        if (std::all_of(keys.begin(), keys.end(), [&](const Key &k) { return matches(slot, k); })) {
            setCurrent(static_cast<int>(pos), false);
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

Bookmark Dataset::bookmark() const
{
    Bookmark b;
    b.slot = currentSlot();
    b.generation = generation_;
    b.position = cur_;
    if (b.slot < 0)
        return b;
    if (!keyFields_.isEmpty()) {
        for (const QString &f : keyFields_)
            b.keyColumns.push_back(requireField(f));
    } else if (plan_ && !plan_->keyColumns.empty()) {
        b.keyColumns = plan_->keyColumns;
    } else if (storedCount_ > 0) {
        b.keyColumns.push_back(0);
    }
    for (const int c : b.keyColumns)
        b.key.push_back(slotValue(b.slot, c));
    return b;
}

bool Dataset::gotoBookmark(const Bookmark &b)
{
    checkBrowse("go to a bookmark");
    if (!b.isValid() || view_.empty())
        return false;
    if (b.generation == generation_) {
        const auto it = std::find(view_.begin(), view_.end(), b.slot);
        if (it != view_.end()) {
            setCurrent(static_cast<int>(it - view_.begin()), false);
            bof_ = eof_ = false;
            return true;
        }
    } else if (!b.keyColumns.empty() &&
               std::all_of(b.keyColumns.begin(), b.keyColumns.end(), [this](int c) { return c < fieldCount(); })) {
        for (std::size_t pos = 0; pos < view_.size(); ++pos) {
            bool same = true;
            for (std::size_t k = 0; k < b.keyColumns.size() && same; ++k)
                same = slotValue(view_[pos], b.keyColumns[k]) == b.key[k];
            if (same) {
                setCurrent(static_cast<int>(pos), false);
                bof_ = eof_ = false;
                return true;
            }
        }
    }
    setCurrent(std::min(b.position, recordCount() - 1), false);
    bof_ = eof_ = false;
    return false;
}

// ---------------------------------------------------------------- filter and sort

bool Dataset::rowMatches(int slot) const
{
    if (predicate_ && !predicate_(Row(this, slot)))
        return false;
    if (filtered_ && !filterExpr_.isEmpty())
        return filterExpr_.matches([this, slot](int c) { return slotValue(slot, c); });
    return true;
}

void Dataset::rebuildView(int keepSlot)
{
    const bool filtering = predicate_ || (filtered_ && !filterExpr_.isEmpty());
    if (!filtering) {
        view_ = order_;
    } else {
        view_.clear();
        int current = -1;
        const FilterExpression::Reader read = [this, &current](int c) { return slotValue(current, c); };
        const bool expression = filtered_ && !filterExpr_.isEmpty();
        for (const int s : order_) {
            current = s;
            if (predicate_ && !predicate_(Row(this, s)))
                continue;
            if (expression && !filterExpr_.matches(read))
                continue;
            view_.push_back(s);
        }
    }
    if (!sortKeys_.empty() && view_.size() > 1) {
        std::vector<std::vector<Value>> keys(sortKeys_.size());
        for (std::size_t k = 0; k < sortKeys_.size(); ++k) {
            keys[k].reserve(view_.size());
            for (const int s : view_)
                keys[k].push_back(slotValue(s, sortKeys_[k].first));
        }
        std::vector<std::size_t> idx(view_.size());
        std::iota(idx.begin(), idx.end(), 0);
        std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
            for (std::size_t k = 0; k < sortKeys_.size(); ++k) {
                int c = 0;
                try {
                    c = compareValues(keys[k][a], keys[k][b]);
                } catch (const ConversionError &) {
                    c = 0;
                }
                if (c != 0)
                    return sortKeys_[k].second ? c > 0 : c < 0;
            }
            return false;
        });
        std::vector<int> sorted(view_.size());
        for (std::size_t i = 0; i < idx.size(); ++i)
            sorted[i] = view_[idx[i]];
        view_ = std::move(sorted);
    }
    int pos = view_.empty() ? -1 : 0;
    if (keepSlot >= 0) {
        const auto it = std::find(view_.begin(), view_.end(), keepSlot);
        if (it != view_.end())
            pos = static_cast<int>(it - view_.begin());
    }
    cur_ = pos;
}

void Dataset::applyFilterChange()
{
    if (!isOpen())
        return;
    notifyReset(true);
    rebuildView(-1);
    bof_ = true;
    eof_ = view_.empty();
    notifyReset(false);
    if (disabled_ == 0)
        emit currentRowChanged(cur_);
}

void Dataset::setFilter(const QString &expression)
{
    if (isOpen() && filtered_) {
        if (isEditing())
            post();
        FilterExpression parsed = FilterExpression::parse(
            expression, [this](QStringView n) { return fieldIndex(n); },
            [this](int c) { return c < storedCount_ ? types_[static_cast<std::size_t>(c)] : DataType::Text; });
        filterText_ = expression;
        filterExpr_ = std::move(parsed);
        applyFilterChange();
    } else {
        filterText_ = expression;
    }
}

void Dataset::setFiltered(bool on)
{
    if (on == filtered_)
        return;
    if (!isOpen()) {
        filtered_ = on;
        return;
    }
    if (isEditing())
        post();
    if (on) {
        filterExpr_ = FilterExpression::parse(
            filterText_, [this](QStringView n) { return fieldIndex(n); },
            [this](int c) { return c < storedCount_ ? types_[static_cast<std::size_t>(c)] : DataType::Text; });
    } else {
        filterExpr_ = FilterExpression();
    }
    filtered_ = on;
    applyFilterChange();
}

void Dataset::setFilterPredicate(Predicate predicate)
{
    if (isOpen() && isEditing())
        post();
    predicate_ = std::move(predicate);
    applyFilterChange();
}

std::vector<std::pair<int, bool>> Dataset::parseSort(const QString &sort) const
{
    std::vector<std::pair<int, bool>> keys;
    for (const QString &part : sort.split(u',', Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(u' ');
        if (words.isEmpty() || words.front().isEmpty())
            continue;
        bool descending = false;
        if (words.size() > 2 || (words.size() == 2 && words[1].compare(u"asc", Qt::CaseInsensitive) != 0 &&
                                 words[1].compare(u"desc", Qt::CaseInsensitive) != 0))
            throw DatasetError(QStringLiteral("Sort order '%1' is not understood").arg(part.trimmed()));
        if (words.size() == 2)
            descending = words[1].compare(u"desc", Qt::CaseInsensitive) == 0;
        keys.emplace_back(requireField(words[0]), descending);
    }
    return keys;
}

void Dataset::setSort(const QString &sort)
{
    if (!isOpen()) {
        sortText_ = sort;
        return;
    }
    std::vector<std::pair<int, bool>> keys = parseSort(sort);
    if (isEditing())
        post();
    sortText_ = sort;
    sortKeys_ = std::move(keys);
    const int keep = currentSlot();
    notifyReset(true);
    rebuildView(keep);
    notifyReset(false);
    if (disabled_ == 0)
        emit currentRowChanged(cur_);
}

// ---------------------------------------------------------------- editing

void Dataset::checkModifiable(const char *action) const
{
    checkOpen(action);
    if (readOnly_)
        throw DatasetError(QStringLiteral("Cannot modify a read-only dataset ('%1')").arg(objectName()));
}

void Dataset::startInsert(bool atEnd)
{
    checkModifiable("insert a record");
    if (isEditing())
        post();
    insertReturnSlot_ = currentSlot();
    const int slot = static_cast<int>(slots_.size());
    slots_.push_back(Slot{});
    int pos = 0;
    if (atEnd || cur_ < 0) {
        pos = recordCount();
        order_.push_back(slot);
    } else {
        pos = cur_;
        const auto it = std::find(order_.begin(), order_.end(), currentSlot());
        order_.insert(it, slot);
    }
    if (disabled_ == 0)
        emit rowAboutToBeInserted(pos);
    view_.insert(view_.begin() + pos, slot);
    editSlot_ = slot;
    editBuf_.values.assign(static_cast<std::size_t>(storedCount_), Value());
    editBuf_.assigned.assign(static_cast<std::size_t>(storedCount_), false);
    if (disabled_ == 0)
        emit rowInserted(pos);
    setCurrent(pos, true);
    bof_ = eof_ = false;
    setState(DatasetState::Insert);
    if (onNewRecord_)
        onNewRecord_(*this);
}

void Dataset::append()
{
    startInsert(true);
}

void Dataset::insert()
{
    startInsert(false);
}

void Dataset::edit()
{
    checkModifiable("edit");
    if (isEditing())
        return;
    const int slot = currentSlot();
    if (slot < 0)
        throw DatasetError(QStringLiteral("There is no record to edit in '%1'").arg(objectName()));
    editBuf_.values.resize(static_cast<std::size_t>(storedCount_));
    for (int c = 0; c < storedCount_; ++c)
        editBuf_.values[static_cast<std::size_t>(c)] = slotValue(slot, c);
    editBuf_.assigned.assign(static_cast<std::size_t>(storedCount_), false);
    editSlot_ = slot;
    setState(DatasetState::Edit);
}

void Dataset::setValue(int column, const Value &value)
{
    if (!isEditing())
        throw DatasetError(QStringLiteral("Dataset '%1' is not in edit or insert mode").arg(objectName()));
    if (column < 0 || column >= fieldCount())
        throw DatasetError(QStringLiteral("Field %1 is out of range").arg(column));
    const FieldDef &def = *fields_[static_cast<std::size_t>(column)];
    if (def.readOnly)
        throw DatasetError(QStringLiteral("Field '%1' cannot be modified").arg(def.displayLabel()));
    if (def.isLookup()) {
        // Choosing by the shown value stores the matching key.
        const int keyCol = lookupKeyColumn_[static_cast<std::size_t>(column)];
        if (value.isNull()) {
            setValue(keyCol, Value());
            return;
        }
        Dataset *source = def.lookupDataset.data();
        if (!source || !source->isOpen())
            throw DatasetError(QStringLiteral("The list of field '%1' is not open").arg(def.displayLabel()));
        const int srcKey = source->requireField(def.lookupKeyField);
        const int srcResult = source->requireField(def.lookupResultField);
        for (const int s : source->order_) {
            if (source->slotValue(s, srcResult) == value) {
                setValue(keyCol, source->slotValue(s, srcKey));
                return;
            }
        }
        throw DatasetError(
            QStringLiteral("'%1' is not in the list of field '%2'").arg(value.toString(), def.displayLabel()));
    }
    Value converted;
    try {
        converted = value.convertedTo(types_[static_cast<std::size_t>(column)]);
    } catch (const ConversionError &e) {
        throw ConversionError(QStringLiteral("Field '%1': %2").arg(def.displayLabel(), e.message()));
    }
    editBuf_.values[static_cast<std::size_t>(column)] = std::move(converted);
    editBuf_.assigned[static_cast<std::size_t>(column)] = true;
    if (disabled_ == 0)
        emit rowChanged(cur_);
}

void Dataset::checkRequired() const
{
    for (int c = 0; c < fieldCount(); ++c) {
        const FieldDef &def = *fields_[static_cast<std::size_t>(c)];
        if (!def.required)
            continue;
        const int col = def.isLookup() ? lookupKeyColumn_[static_cast<std::size_t>(c)] : c;
        if (emptyValue(editBuf_.values[static_cast<std::size_t>(col)]))
            throw RequiredFieldError(def.name, def.displayLabel());
    }
}

void Dataset::finishEdit()
{
    editSlot_ = -1;
    editBuf_ = RowData();
    setState(DatasetState::Browse);
}

void Dataset::post()
{
    if (!isEditing())
        return;
    checkRequired();
    if (beforePost_)
        beforePost_(*this);
    if (!isEditing())
        return;  // the handler ended the editing itself
    const int slot = editSlot_;
    Slot &s = slots_[static_cast<std::size_t>(slot)];
    const bool inserting = state_ == DatasetState::Insert;
    const bool changed = inserting || std::find(editBuf_.assigned.begin(), editBuf_.assigned.end(), true) !=
                                          editBuf_.assigned.end();
    if (batch_) {
        if (changed) {
            auto row = std::make_shared<RowData>(editBuf_);
            if (s.pending != Pending::None && s.data) {
                for (std::size_t i = 0; i < row->assigned.size(); ++i)
                    row->assigned[i] = row->assigned[i] || s.data->assigned[i];
            }
            if (inserting) {
                s.pending = Pending::Inserted;
            } else if (s.pending == Pending::None) {
                s.original = s.data;
                s.pending = Pending::Modified;
            }
            s.data = std::move(row);
        }
    } else if (changed) {
        const WritePlan &p = plan();
        protectForTransaction();
        RowDataPtr written = inserting ? writeInsert(p, editBuf_) : writeUpdate(p, s, editBuf_);
        Slot &target = slots_[static_cast<std::size_t>(slot)];
        target.data = std::move(written);
        target.original.reset();
        target.pending = Pending::None;
    }
    finishEdit();
    if (rowMatches(slot)) {
        if (disabled_ == 0)
            emit rowChanged(cur_);
    } else {
        removeFromView(slot);
    }
    if (afterPost_)
        afterPost_(*this);
}

void Dataset::removeFromView(int slot)
{
    const auto it = std::find(view_.begin(), view_.end(), slot);
    if (it == view_.end())
        return;
    const int pos = static_cast<int>(it - view_.begin());
    if (disabled_ == 0)
        emit rowAboutToBeRemoved(pos);
    view_.erase(it);
    if (disabled_ == 0)
        emit rowRemoved(pos);
    int next = cur_;
    if (pos < cur_)
        --next;
    else if (pos == cur_)
        next = std::min(pos, recordCount() - 1);
    setCurrent(next, pos == cur_);
    if (view_.empty())
        bof_ = eof_ = true;
}

void Dataset::removeRow(int slot)
{
    const auto it = std::find(order_.begin(), order_.end(), slot);
    if (it != order_.end())
        order_.erase(it);
    removeFromView(slot);
}

void Dataset::cancel()
{
    if (!isEditing())
        return;
    const int slot = editSlot_;
    const bool inserting = state_ == DatasetState::Insert;
    finishEdit();
    if (inserting) {
        const int back = insertReturnSlot_;
        removeRow(slot);
        if (slot == static_cast<int>(slots_.size()) - 1)
            slots_.pop_back();
        const auto it = std::find(view_.begin(), view_.end(), back);
        if (it != view_.end())
            setCurrent(static_cast<int>(it - view_.begin()), false);
    } else if (disabled_ == 0) {
        emit rowChanged(cur_);
    }
}

void Dataset::deleteRecord()
{
    checkModifiable("delete");
    if (state_ == DatasetState::Insert) {
        cancel();
        return;
    }
    cancel();
    const int slot = currentSlot();
    if (slot < 0)
        throw DatasetError(QStringLiteral("There is no record to delete in '%1'").arg(objectName()));
    Slot &s = slots_[static_cast<std::size_t>(slot)];
    if (batch_) {
        if (s.pending != Pending::Inserted) {
            const auto it = std::find(order_.begin(), order_.end(), slot);
            deleted_.push_back({slot, static_cast<int>(it - order_.begin())});
        }
    } else {
        const WritePlan &p = plan();
        protectForTransaction();
        writeDelete(p, s);
    }
    removeRow(slot);
    if (afterDelete_)
        afterDelete_(*this);
}

// ---------------------------------------------------------------- writing back

const Dataset::WritePlan &Dataset::plan()
{
    if (plan_)
        return *plan_;
    if (!connection_)
        throw DatasetError(QStringLiteral("'%1' has no connection to write to").arg(objectName()));
    Oid table = InvalidOid;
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
    p->table = QByteArray(PQgetvalue(cat.get(), 0, 5));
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
                    PQftablecol(result_.get(), c) == std::atoi(PQgetvalue(cat.get(), a, 0)))
                    attr = a;
            } else if (QString::fromUtf8(PQgetvalue(cat.get(), a, 1))
                           .compare(fields_[static_cast<std::size_t>(c)]->name, Qt::CaseInsensitive) == 0) {
                attr = a;
            }
        }
        if (attr < 0 || taken[static_cast<std::size_t>(attr)])
            continue;
        taken[static_cast<std::size_t>(attr)] = true;
        columnOfAttr[static_cast<std::size_t>(attr)] = c;
        const QByteArray identity = PQgetvalue(cat.get(), attr, 2);
        const QByteArray generated = PQgetvalue(cat.get(), attr, 3);
        p->columns.push_back(c);
        p->names.push_back(quoteIdent(QString::fromUtf8(PQgetvalue(cat.get(), attr, 1))));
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
            if (it == p->columns.end())
                throw DatasetError(QStringLiteral("Key field '%1' is not a column of table %2")
                                       .arg(f, QString::fromUtf8(p->table)));
            p->keyColumns.push_back(c);
            p->keyNames.push_back(p->names[static_cast<std::size_t>(it - p->columns.begin())]);
        }
    } else {
        for (int a = 0; a < n; ++a) {
            if (PQgetvalue(cat.get(), a, 4)[0] != 't')
                continue;
            const int c = columnOfAttr[static_cast<std::size_t>(a)];
            if (c < 0) {
                p->keyProblem = QStringLiteral("The key column '%1' of table %2 is not in '%3'")
                                    .arg(QString::fromUtf8(PQgetvalue(cat.get(), a, 1)),
                                         QString::fromUtf8(p->table), objectName());
                p->keyColumns.clear();
                p->keyNames.clear();
                break;
            }
            p->keyColumns.push_back(c);
            p->keyNames.push_back(quoteIdent(QString::fromUtf8(PQgetvalue(cat.get(), a, 1))));
        }
        if (p->keyColumns.empty() && p->keyProblem.isEmpty())
            p->keyProblem = QStringLiteral("Table %1 has no primary key; name the key fields of '%2'")
                                .arg(QString::fromUtf8(p->table), objectName());
    }
    for (std::size_t i = 0; i < p->names.size(); ++i)
        p->returning += (i ? ", " : "") + p->names[i];
    plan_ = std::move(p);
    return *plan_;
}

Dataset::RowDataPtr Dataset::mergeReturned(const WritePlan &p, const RowData &row, const PGresult *res) const
{
    auto out = std::make_shared<RowData>();
    out->values = row.values;
    out->assigned.assign(row.values.size(), false);
    for (std::size_t i = 0; i < p.columns.size(); ++i) {
        const int c = p.columns[i];
        const int rc = static_cast<int>(i);
        out->values[static_cast<std::size_t>(c)] =
            PQgetisnull(res, 0, rc) ? Value()
                                    : Value::fromServerText(types_[static_cast<std::size_t>(c)], PQgetvalue(res, 0, rc),
                                                            PQgetlength(res, 0, rc));
    }
    return out;
}

Dataset::RowDataPtr Dataset::writeInsert(const WritePlan &p, const RowData &row)
{
    QByteArray names, values;
    std::vector<SqlParam> params;
    for (std::size_t i = 0; i < p.columns.size(); ++i) {
        const auto c = static_cast<std::size_t>(p.columns[i]);
        if (!p.writable[i] || !row.assigned[c] || (p.identity[i] && row.values[c].isNull()))
            continue;
        params.push_back(SqlParam{0, row.values[c].isNull() ? std::nullopt
                                                            : std::optional<QByteArray>(row.values[c].toServerText())});
        names += (names.isEmpty() ? "" : ", ") + p.names[i];
        values += (values.isEmpty() ? "$" : ", $") + QByteArray::number(params.size());
    }
    const QByteArray sql = params.empty()
                               ? "insert into " + p.table + " default values returning " + p.returning
                               : "insert into " + p.table + " (" + names + ") values (" + values + ") returning " +
                                     p.returning;
    const ResultPtr res = connection_->exec(sql, params);
    return mergeReturned(p, row, res.get());
}

std::vector<Value> Dataset::serverKey(const WritePlan &p, const Slot &s) const
{
    if (p.keyColumns.empty())
        throw DatasetError(p.keyProblem);
    std::vector<Value> key;
    for (const int c : p.keyColumns) {
        Value v = serverValue(s, c);
        if (v.isNull())
            throw DatasetError(QStringLiteral("The row has no key (%1 is empty)")
                                   .arg(fields_[static_cast<std::size_t>(c)]->displayLabel()));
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
    if (params.empty()) {
        auto same = std::make_shared<RowData>(row);
        same->assigned.assign(row.values.size(), false);
        return same;
    }
    QByteArray where;
    for (std::size_t k = 0; k < key.size(); ++k) {
        params.push_back(SqlParam{0, key[k].toServerText()});
        where += (k ? " and " : "") + p.keyNames[k] + " = $" + QByteArray::number(params.size());
    }
    const ResultPtr res = connection_->exec(
        "update " + p.table + " set " + sets + " where " + where + " returning " + p.returning, params);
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
    const ResultPtr res = connection_->exec("delete from " + p.table + " where " + where, params);
    if (std::strcmp(PQcmdTuples(res.get()), "0") == 0)
        throw DatasetError(QStringLiteral("The row to delete was not found in table %1: another user may have "
                                          "changed or deleted it")
                               .arg(QString::fromUtf8(p.table)));
}

int Dataset::pendingUpdateCount() const
{
    int n = static_cast<int>(deleted_.size());
    for (const int s : order_)
        if (slots_[static_cast<std::size_t>(s)].pending != Pending::None)
            ++n;
    return n;
}

void Dataset::applyUpdates()
{
    checkOpen("apply updates");
    if (isEditing())
        post();
    if (!hasPendingUpdates())
        return;
    const WritePlan &p = plan();
    const bool own = !connection_->inTransaction();
    std::vector<std::pair<int, RowDataPtr>> written;
    if (own)
        connection_->begin();
    try {
        for (const DeletedRow &d : deleted_)
            writeDelete(p, slots_[static_cast<std::size_t>(d.slot)]);
        for (const int id : order_) {
            const Slot &s = slots_[static_cast<std::size_t>(id)];
            if (s.pending == Pending::Modified)
                written.emplace_back(id, writeUpdate(p, s, *s.data));
        }
        for (const int id : order_) {
            const Slot &s = slots_[static_cast<std::size_t>(id)];
            if (s.pending == Pending::Inserted)
                written.emplace_back(id, writeInsert(p, *s.data));
        }
        if (own)
            connection_->commit();
    } catch (...) {
        if (own && connection_->inTransaction()) {
            try {
                connection_->rollback();
            } catch (const Error &) {
                // the first error is the one to report
            }
        }
        throw;
    }
    if (!own)
        protectForTransaction();
    for (auto &[id, data] : written) {
        Slot &s = slots_[static_cast<std::size_t>(id)];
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
    cancel();
    if (!hasPendingUpdates())
        return;
    const int keep = currentSlot();
    notifyReset(true);
    std::vector<int> kept;
    for (const int id : order_) {
        Slot &s = slots_[static_cast<std::size_t>(id)];
        if (s.pending == Pending::Inserted)
            continue;
        if (s.pending == Pending::Modified) {
            s.data = std::move(s.original);
            s.original.reset();
            s.pending = Pending::None;
        }
        kept.push_back(id);
    }
    order_ = std::move(kept);
    for (auto it = deleted_.rbegin(); it != deleted_.rend(); ++it) {
        Slot &s = slots_[static_cast<std::size_t>(it->slot)];
        if (s.pending == Pending::Modified) {
            s.data = std::move(s.original);
            s.original.reset();
            s.pending = Pending::None;
        }
        const auto at = std::min(static_cast<std::size_t>(it->orderIndex), order_.size());
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(at), it->slot);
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
    if (!connection_->inTransaction() || snapshot_)
        return;
    snapshot_ = std::make_unique<Snapshot>(
        Snapshot{generation_, slots_, order_, deleted_, state_, editSlot_, editBuf_});
    connect(connection_, &Connection::transactionFinished, this, &Dataset::onTransactionFinished,
            Qt::UniqueConnection);
}

void Dataset::onTransactionFinished(bool committed)
{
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
    rebuildView(keep < static_cast<int>(slots_.size()) ? keep : -1);
    bof_ = eof_ = view_.empty();
    notifyReset(false);
    if (disabled_ == 0) {
        emit stateChanged(state_);
        emit currentRowChanged(cur_);
    }
}

// ---------------------------------------------------------------- controls

void Dataset::disableControls()
{
    if (disabled_++ == 0)
        emit modelAboutToBeReset();
}

void Dataset::enableControls()
{
    if (disabled_ == 0)
        return;
    if (--disabled_ == 0) {
        emit modelReset();
        emit stateChanged(state_);
        emit currentRowChanged(cur_);
    }
}

// ---------------------------------------------------------------- Row and Field

Value Row::value(int column) const
{
    return ds_->slotValue(slot_, column);
}
Value Row::value(QStringView field) const
{
    return value(ds_->requireField(field));
}
bool Row::isNull(int column) const
{
    return ds_->readNull(slot_, column);
}
bool Row::isNull(QStringView field) const
{
    return isNull(ds_->requireField(field));
}
QString Row::asString(int column) const
{
    return ds_->readString(slot_, column);
}
QString Row::asString(QStringView field) const
{
    return asString(ds_->requireField(field));
}
int Row::asInt(int column) const
{
    const qint64 v = ds_->readInt64(slot_, column);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw ConversionError(QStringLiteral("%1 is out of the range of an integer").arg(v));
    return static_cast<int>(v);
}
int Row::asInt(QStringView field) const
{
    return asInt(ds_->requireField(field));
}
qint64 Row::asInt64(int column) const
{
    return ds_->readInt64(slot_, column);
}
qint64 Row::asInt64(QStringView field) const
{
    return asInt64(ds_->requireField(field));
}
bool Row::asBool(int column) const
{
    return ds_->slotValue(slot_, column).toBool();
}
bool Row::asBool(QStringView field) const
{
    return asBool(ds_->requireField(field));
}
double Row::asDouble(int column) const
{
    return ds_->slotValue(slot_, column).toDouble();
}
double Row::asDouble(QStringView field) const
{
    return asDouble(ds_->requireField(field));
}
Decimal Row::asDecimal(int column) const
{
    return ds_->readDecimal(slot_, column);
}
Decimal Row::asDecimal(QStringView field) const
{
    return asDecimal(ds_->requireField(field));
}
QDate Row::asDate(int column) const
{
    return ds_->readDate(slot_, column);
}
QDate Row::asDate(QStringView field) const
{
    return asDate(ds_->requireField(field));
}
QDateTime Row::asDateTime(int column) const
{
    return ds_->slotValue(slot_, column).toDateTime();
}
QDateTime Row::asDateTime(QStringView field) const
{
    return asDateTime(ds_->requireField(field));
}
QString Row::displayText(int column) const
{
    return ds_->readDisplay(slot_, column);
}

const FieldDef &Field::def() const
{
    return ds_->fieldDef(col_);
}
Value Field::value() const
{
    return ds_->currentRow().value(col_);
}
bool Field::isNull() const
{
    return ds_->currentRow().isNull(col_);
}
QString Field::asString() const
{
    return ds_->currentRow().asString(col_);
}
int Field::asInt() const
{
    return ds_->currentRow().asInt(col_);
}
qint64 Field::asInt64() const
{
    return ds_->currentRow().asInt64(col_);
}
bool Field::asBool() const
{
    return ds_->currentRow().asBool(col_);
}
double Field::asDouble() const
{
    return ds_->currentRow().asDouble(col_);
}
Decimal Field::asDecimal() const
{
    return ds_->currentRow().asDecimal(col_);
}
QDate Field::asDate() const
{
    return ds_->currentRow().asDate(col_);
}
QDateTime Field::asDateTime() const
{
    return ds_->currentRow().asDateTime(col_);
}
QString Field::displayText() const
{
    return ds_->currentRow().displayText(col_);
}
void Field::setValue(const Value &v) const
{
    ds_->setValue(col_, v);
}

}  // namespace qv
