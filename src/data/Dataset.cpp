/*
 * Keeps one libpq result as the read-only base of a client-side table. Each row is a Slot: either
 * a base row number or its own RowData, written back or held. order_ lists every live slot, and
 * view_ is the filtered and sorted part that rows and signals refer to. attachResult() matches the
 * result's columns to declared field definitions and appends lookup fields after the stored
 * columns; their values come from another dataset through a per-field cache. Edits go into
 * editBuf_ until post(), which writes at once or, in batch mode, holds the row as pending. The
 * disabled_ counter suppresses signals while controls are disabled.
 */
#include "data/Dataset.h"

#include "common/DateFormat.h"
#include "common/DisplayFormat.h"
#include "data/DataErrors.h"
#include "data/DatasetInternal.h"
#include "data/ErrorText.h"
#include "data/SqlText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <numeric>

namespace qv {

using namespace dataset_detail;

// An explicit displayWidth wins; otherwise the width follows the type. For example, a decimal of
// precision 10 gives 12 and one without precision 20; a text of size 30 gives 30 and one of
// unknown size 20.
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


Dataset::Dataset(Connection *connection, QObject *parent) : QObject(parent), connection_(connection) {}

Dataset::~Dataset() = default;

// ---------------------------------------------------------------- definitions

FieldDef &Dataset::defineField(const QString &name)
{
    // Names match case-insensitively, so repeated calls for one name configure the same
    // definition.
    for (const auto &d : declared_)
        if (d->name.compare(name, Qt::CaseInsensitive) == 0)
            return *d;
    const int open = fieldIndex(name);
    // While open, a matching column's live definition is adopted and given the caller's spelling,
    // so changes show at once and survive reopening. A lookup field of that name is not adopted.
    if (open >= 0 && !at(fields_, open)->isLookup()) {
        auto def = at(fields_, open);
        def->name = name;
        declared_.push_back(def);
        return *def;
    }
    // Matched to a column at the next attachResult(), which raises UnknownNameError when none has
    // this name.
    auto def = std::make_shared<FieldDef>();
    def->name = name;
    declared_.push_back(def);
    return *def;
}

FieldDef &Dataset::defineLookupField(const QString &name, const QString &keyField, Dataset *lookup,
                                     const QString &lookupKeyField, const QString &lookupResultField)
{
    // Unlike defineField(), a second definition of the same name is refused.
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
        // UniqueConnection keeps several lookup fields on one source from connecting the same slot
        // twice. Any reset, change, removal or close in the source makes all of this dataset's
        // lookup caches stale.
        connect(lookup, &Dataset::modelReset, this, &Dataset::invalidateLookups, Qt::UniqueConnection);
        connect(lookup, &Dataset::rowChanged, this, &Dataset::invalidateLookups, Qt::UniqueConnection);
        connect(lookup, &Dataset::rowRemoved, this, &Dataset::invalidateLookups, Qt::UniqueConnection);
        connect(lookup, &Dataset::valuesChanged, this, &Dataset::invalidateLookups, Qt::UniqueConnection);
        connect(lookup, &Dataset::closed, this, &Dataset::invalidateLookups, Qt::UniqueConnection);
    }
    // While open, the field goes after every existing field, with its key resolved now.
    // requireField() raises before anything is appended, and the new index is fieldCount() - 1
    // after the push.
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
    // Dropping the write plan makes the next write build it again from the new table.
    plan_.reset();
}

void Dataset::setKeyFields(const QStringList &fields)
{
    keyFields_ = fields;
    plan_.reset();
}

void Dataset::setReadOnly(bool readOnly)
{
    // Refused mid-edit, so a row being edited cannot become unwritable.
    if (readOnly && isEditing())
        throw DatasetError(QStringLiteral("Post or cancel the record being edited first"));
    readOnly_ = readOnly;
}

void Dataset::setBatchMode(bool batch)
{
    // Leaving batch mode requires no pending updates, so none can be left stranded.
    if (!batch && hasPendingUpdates())
        throw DatasetError(QStringLiteral("Apply or cancel the held changes before leaving batch mode"));
    batch_ = batch;
}

// ---------------------------------------------------------------- open / close

void Dataset::open()
{
    // A dataset with no statement has nothing to run, so open always refuses here.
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
    // Posts the edited row, or discards an untouched insert, before a browse action moves away.
    leaveRow();
}

void Dataset::notifyReset(bool before)
{
    // While controls are disabled nothing goes out; enableControls() sends one reset at the end.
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

// Drops the result, the rows, the edit buffer and the lookup caches, but keeps the field
// definitions.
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
    modified_ = false;
    snapshot_.reset();
    plan_.reset();
    for (auto &c : lookupCache_)
        c.clear();
    std::fill(lookupValid_.begin(), lookupValid_.end(), false);
}

void Dataset::attachResult(ResultPtr result, const SqlText *text)
{
    // The about-to-reset signal goes out first, and every raise below is paired with
    // notifyReset(false), so views never see an unfinished reset.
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
        // Only the first column of a name may take a declared definition; a repeated name always
        // gets a fresh one.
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
            // The first repeat of "id" becomes "id_1"; if that name is also taken, n grows to
            // "id_2" and so on.
            for (int n = 1; index.contains(lower); ++n) {  // a second column of the same name
                def->name = server + u'_' + QString::number(n);
                lower = def->name.toLower();
            }
        }
        const Oid oid = PQftype(result.get(), c);
        const int mod = PQfmod(result.get(), c);
        def->serverType = oid;
        def->type = dataTypeFromOid(oid);
        // Reset, so an adopted definition keeps nothing from an earlier result.
        def->size = def->precision = def->scale = 0;
        // PostgreSQL's type modifier is the declared size plus 4. numeric(10,2) gives 655366;
        // minus 4, the high 16 bits give precision 10 and the low ones scale 2. varchar(30) gives
        // 34, so size 30.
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
    // Indexed by field number: stored columns hold -1, and each lookup field appends the column of
    // its key.
    std::vector<int> lookupKeys(static_cast<std::size_t>(ncols), -1);
    for (std::size_t d = 0; d < declared_.size(); ++d) {
        const auto &def = declared_[d];
        if (!def->isLookup()) {
            // A declared field that matched no column makes the whole open fail. The old result is
            // already gone, so the dataset stays closed.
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

    // Taken over only after every check passed, so a failed attach never leaves half-matched
    // fields.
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
    // At first, every slot is its base row and order_ is 0..rows-1.
    for (int r = 0; r < rows; ++r)
        at(slots_, r).base = r;
    order_.resize(static_cast<std::size_t>(rows));
    std::iota(order_.begin(), order_.end(), 0);
    state_ = DatasetState::Browse;

    try {
        filterExpr_ = FilterExpression();
        // The filter is parsed only when filtering is on and the text is not blank; lookup fields
        // report type Text to it.
        if (filtered_ && !filterText_.trimmed().isEmpty())
            filterExpr_ = FilterExpression::parse(
                filterText_, [this](QStringView n) { return fieldIndex(n); },
                [this](int c) { return c < storedCount_ ? at(types_, c) : DataType::Text; });
        sortKeys_ = parseSort(sortText_);
    } catch (...) {
        // A bad filter or sort text closes the dataset again before the error is raised.
        clearResult();
        state_ = DatasetState::Inactive;
        notifyReset(false);
        throw;
    }
    rebuildView(-1);
    bof_ = true;
    // An empty view starts with both bof and eof set.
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
    // Closing a closed dataset does nothing, not even emit signals.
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
    // Names are found case-insensitively; an unknown name gives -1.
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
    // The edit buffer of the slot being edited wins, then the slot's own data. nullptr means the
    // value is still read from the result.
    if (slot == editSlot_)
        return &at(editBuf_.values, column);
    const Slot &s = at(slots_, slot);
    if (s.data)
        return &at(s.data->values, column);
    return nullptr;
}

bool Dataset::baseCell(int slot, int column, const char *&text, int &length) const
{
    // false means NULL. Otherwise text points into result_ and stays valid while that result is
    // held.
    const int r = at(slots_, slot).base;
    if (PQgetisnull(result_.get(), r, column))
        return false;
    text = PQgetvalue(result_.get(), r, column);
    length = PQgetlength(result_.get(), r, column);
    return true;
}

Value Dataset::slotValue(int slot, int column) const
{
    // A negative slot means no current row: a closed dataset raises, and an open one gives a null
    // value.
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
    return Value::fromServerText(at(types_, column), text, length);
}

Value Dataset::serverValue(const Slot &s, int column) const
{
    // What the server holds for the row: a held modification reads its saved original. A slot with
    // no base row and no data reads as null.
    const RowData *data = s.pending == Pending::Modified ? s.original.get() : s.data.get();
    if (data)
        return at(data->values, column);
    if (s.base < 0 || PQgetisnull(result_.get(), s.base, column))
        return Value();
    return Value::fromServerText(at(types_, column), PQgetvalue(result_.get(), s.base, column),
                                 PQgetlength(result_.get(), s.base, column));
}

bool Dataset::readNull(int slot, int column) const
{
    // Stored cells with no own value are tested straight in the result, without converting them.
    if (slot < 0 || column >= storedCount_)
        return slotValue(slot, column).isNull();
    if (const Value *v = ownValue(slot, column))
        return v->isNull();
    return PQgetisnull(result_.get(), at(slots_, slot).base, column) != 0;
}

QString Dataset::readString(int slot, int column) const
{
    // When the value is still in the result and its column has the asked-for type, the reads below
    // parse the result text directly; otherwise they convert through Value.
    if (slot >= 0 && column < storedCount_ && !ownValue(slot, column) &&
        at(types_, column) == DataType::Text) {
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
        const DataType t = at(types_, column);
        if (t == DataType::Int || t == DataType::Int64) {
            const char *text = nullptr;
            int length = 0;
            if (!baseCell(slot, column, text, length))
                return 0;
            qint64 v = 0;
            // If the text does not parse as an integer, v keeps its 0.
            std::from_chars(text, text + length, v);
            return v;
        }
    }
    return slotValue(slot, column).toInt64();
}

Decimal Dataset::readDecimal(int slot, int column) const
{
    if (slot >= 0 && column < storedCount_ && !ownValue(slot, column) &&
        at(types_, column) == DataType::Decimal) {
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
        const DataType t = at(types_, column);
        if (t == DataType::Date || t == DataType::DateTime) {
            const char *text = nullptr;
            int length = 0;
            if (!baseCell(slot, column, text, length))
                return QDate();
            QDate d;
            // Only the first 10 characters, the date part, are read, so a DateTime column gives
            // its date. A parse failure falls back to the general conversion.
            if (parseServerDate(text, std::min(length, 10), d))
                return d;
        }
    }
    return slotValue(slot, column).toDate();
}

QDateTime Dataset::readDateTime(int slot, int column) const
{
    if (slot >= 0 && column < storedCount_ && !ownValue(slot, column) && at(types_, column) == DataType::DateTime) {
        const char *text = nullptr;
        int length = 0;
        if (!baseCell(slot, column, text, length))
            return QDateTime();
        QDateTime dt;
        if (parseServerDateTime(text, length, dt))
            return dt;
    }
    return slotValue(slot, column).toDateTime();
}

QString Dataset::readDisplay(int slot, int column) const
{
    const Value v = slotValue(slot, column);
    if (v.isNull())
        return QString();
    const QString &format = at(fields_, column)->displayFormat;
    // Whole numbers print plainly unless a format is set, decimals always go through formatNumber,
    // and doubles without a format use generalNumber.
    switch (v.type()) {
    case DataType::Int:
    case DataType::Int64:
        return format.isEmpty() ? QString::number(v.toInt64()) : formatNumber(v.toInt64(), format);
    case DataType::Decimal:
        return formatNumber(*v.get<Decimal>(), format);
    case DataType::Double:
        return format.isEmpty() ? generalNumber(*v.get<double>()) : formatNumber(*v.get<double>(), format);
    default:
        return v.toString();
    }
}

Value Dataset::lookupValue(int slot, int column) const
{
    const FieldDef &def = *at(fields_, column);
    const Dataset *source = def.lookupDataset.data();
    // An absent or closed source gives null instead of raising.
    if (!source || !source->isOpen())
        return Value();
    const std::size_t li = static_cast<std::size_t>(column - storedCount_);
    // The cache is rebuilt only after an invalidation. It covers all of the source's rows in
    // order_, not only the visible ones. Rows with a null key are skipped, and the first row wins
    // when a key repeats.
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
    // The key is read from this row's key column, including a value being edited, so the shown
    // text follows the edit.
    const Value key = slotValue(slot, at(lookupKeyColumn_, column));
    if (key.isNull())
        return Value();
    return lookupCache_[li].value(canonicalKey(key));
}

void Dataset::invalidateLookups()
{
    std::fill(lookupValid_.begin(), lookupValid_.end(), false);
    // Views are told only when the dataset is open, has lookup fields and has controls enabled.
    if (isOpen() && !lookupValid_.empty() && disabled_ == 0)
        emit valuesChanged();
}

void Dataset::refreshLookups()
{
    invalidateLookups();
}

Row Dataset::row(int pos) const
{
    // Positions count rows of view_, so a filtered-out row has none.
    if (pos < 0 || pos >= recordCount())
        throw DatasetError(QStringLiteral("Row %1 is out of range (%2 rows)").arg(pos).arg(recordCount()));
    return Row(this, at(view_, pos));
}

Value Dataset::value(int pos, int column) const
{
    return row(pos).value(column);
}

QString Dataset::displayText(int pos, int column) const
{
    return row(pos).displayText(column);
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
    leaveRow();
    // Remembered so that cancel() can return to the row that was current.
    insertReturnSlot_ = currentSlot();
    const int slot = static_cast<int>(slots_.size());
    slots_.push_back(Slot{});
    int pos = 0;
    // The new slot always goes at the end of slots_. In order_ and view_ it goes at the end, or
    // just before the current row; inserting at position 2 moves the old row 2 to 3.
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
    // Every stored value starts null and unassigned.
    editBuf_.values.assign(static_cast<std::size_t>(storedCount_), Value());
    editBuf_.assigned.assign(static_cast<std::size_t>(storedCount_), false);
    modified_ = false;
    if (disabled_ == 0)
        emit rowInserted(pos);
    setCurrent(pos, true);
    bof_ = eof_ = false;
    setState(DatasetState::Insert);
    // runHandler() keeps modified_ as it was, so defaults set by the handler alone still count as
    // untouched, and leaving the row discards the insert.
    if (onNewRecord_)
        runHandler(onNewRecord_);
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
    // Editing again is a no-op, so values already in the buffer are kept.
    if (isEditing())
        return;
    const int slot = currentSlot();
    if (slot < 0)
        throw DatasetError(QStringLiteral("There is no record to edit in '%1'").arg(objectName()));
    // The buffer starts as a copy of the row with nothing assigned. Posting without any setValue()
    // therefore writes nothing.
    editBuf_.values.resize(static_cast<std::size_t>(storedCount_));
    for (int c = 0; c < storedCount_; ++c)
        at(editBuf_.values, c) = slotValue(slot, c);
    editBuf_.assigned.assign(static_cast<std::size_t>(storedCount_), false);
    modified_ = false;
    editSlot_ = slot;
    setState(DatasetState::Edit);
}

void Dataset::setValue(int column, const Value &value)
{
    if (!isEditing())
        throw DatasetError(QStringLiteral("Dataset '%1' is not in edit or insert mode").arg(objectName()));
    if (column < 0 || column >= fieldCount())
        throw DatasetError(QStringLiteral("Field %1 is out of range").arg(column));
    const FieldDef &def = *at(fields_, column);
    if (def.readOnly)
        throw DatasetError(QStringLiteral("Field '%1' cannot be modified").arg(def.displayLabel()));
    // For a lookup field, the first source row whose result equals the value supplies the key.
    // That key is set through setValue() on the key column, so its checks apply; null clears the
    // key.
    if (def.isLookup()) {
        // Choosing by the shown value stores the matching key.
        const int keyCol = at(lookupKeyColumn_, column);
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
        // The conversion error is raised again with the field's label in front.
        converted = value.convertedTo(at(types_, column));
    } catch (const ConversionError &e) {
        throw ConversionError(QStringLiteral("Field '%1': %2").arg(def.displayLabel(), e.message()));
    }
    checkFitsColumn(def, converted);
    at(editBuf_.values, column) = std::move(converted);
    at(editBuf_.assigned, column) = true;
    modified_ = true;
    if (disabled_ == 0)
        emit rowChanged(cur_);
}

void Dataset::checkFitsColumn(const FieldDef &def, const Value &value)
{
    if (value.isNull())
        return;
    const auto label = [&def] { return fncFieldWords(def.label, def.name); };
    // For example, with numeric(5,2), 1234.5 has 4 integer digits, more than 3, and is too large;
    // 12.345 has 3 decimals, more than 2.
    if (value.type() == DataType::Text && def.size > 0 && value.get<QString>()->size() > def.size)
        throw ValueLimitError(fncTooLongText(label(), def.size));
    if (value.type() == DataType::Decimal && def.precision > 0) {
        const Decimal &d = *value.get<Decimal>();
        if (d.integerDigits() > def.precision - def.scale)
            throw ValueLimitError(fncTooLargeText(label(), def.precision - def.scale));
        if (d.significantDecimals() > def.scale)
            throw ValueLimitError(fncTooManyDecimalsText(label(), def.scale));
    }
}

void Dataset::checkRequired() const
{
    for (int c = 0; c < fieldCount(); ++c) {
        const FieldDef &def = *at(fields_, c);
        if (!def.required)
            continue;
        // A lookup field is required through its key column in the edit buffer.
        const int col = def.isLookup() ? at(lookupKeyColumn_, c) : c;
        if (emptyValue(at(editBuf_.values, col)))
            throw RequiredFieldError(def.name, def.displayLabel());
    }
}

void Dataset::finishEdit()
{
    editSlot_ = -1;
    editBuf_ = RowData();
    modified_ = false;
    setState(DatasetState::Browse);
}

void Dataset::runHandler(const Hook &handler)
{
    // modified_ returns to its value before the handler, or false if the handler ended the
    // editing.
    const bool modified = modified_;
    try {
        handler(*this);
    } catch (...) {
        modified_ = modified && isEditing();
        throw;
    }
    modified_ = modified && isEditing();
}

void Dataset::post()
{
    if (!isEditing())
        return;
    // the handler may fill required fields, so it runs before their check
    if (beforePost_)
        runHandler(beforePost_);
    if (!isEditing())
        return;  // the handler ended the editing itself
    checkRequired();
    const int slot = editSlot_;
    Slot &s = at(slots_, slot);
    const bool inserting = state_ == DatasetState::Insert;
    // An insert always counts as a change, and an edit only when some field was assigned.
    const bool changed = inserting || std::find(editBuf_.assigned.begin(), editBuf_.assigned.end(), true) !=
                                          editBuf_.assigned.end();
    if (batch_) {
        if (changed) {
            auto row = std::make_shared<RowData>(editBuf_);
            // Assigned flags merge with those of an earlier held change, so a second edit keeps
            // the first edit's columns marked.
            if (s.pending != Pending::None && s.data) {
                for (std::size_t i = 0; i < row->assigned.size(); ++i)
                    row->assigned[i] = row->assigned[i] || s.data->assigned[i];
            }
            // A held insert stays held as an insert when edited again. The first change to a
            // server row saves what it had, for serverValue().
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
        // If a write raises, finishEdit() is never reached: the row stays in edit, and the user
        // can correct it and post again.
        protectForTransaction();
        RowDataPtr written = inserting ? writeInsert(p, editBuf_) : writeUpdate(p, s, editBuf_);
        Slot &target = at(slots_, slot);
        target.data = std::move(written);
        target.original.reset();
        target.pending = Pending::None;
    }
    finishEdit();
    // A posted row that no longer matches the filter leaves the view but stays in order_.
    if (rowMatches(slot)) {
        if (disabled_ == 0)
            emit rowChanged(cur_);
    } else {
        removeFromView(slot);
    }
    if (afterPost_)
        afterPost_(*this);
}

void Dataset::leaveRow()
{
    // An untouched insert is discarded; any other edit is posted, and post() does nothing outside
    // editing.
    if (state_ == DatasetState::Insert && !modified_)
        cancel();
    else
        post();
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
    // Rows before the current one shift it down by one. Removing the current row keeps its
    // position, clamped to the last row: with 5 rows, removing the current row 4 makes row 3
    // current.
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
    // Also removed from order_, so the row does not come back when the filter changes. Its slot
    // stays in slots_.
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
        // The slot of an insert is dropped only while it is still the last one.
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
    // Deleting the row being inserted only discards it.
    if (state_ == DatasetState::Insert) {
        cancel();
        return;
    }
    cancel();
    const int slot = currentSlot();
    if (slot < 0)
        throw DatasetError(QStringLiteral("There is no record to delete in '%1'").arg(objectName()));
    Slot &s = at(slots_, slot);
    if (batch_) {
        // A held delete records the slot and its place in order_. A held insert is not recorded,
        // since the server never had it.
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

// ---------------------------------------------------------------- controls

void Dataset::disableControls()
{
    // A nesting counter: the first disable announces one reset, and the matching last enable sends
    // the reset, the state and the current row. An enable without a disable does nothing.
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

}  // namespace qv
