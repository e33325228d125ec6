#pragma once

#include "data/Connection.h"
#include "data/FilterExpression.h"
#include "data/Value.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class Dataset;
struct SqlText;

enum class DatasetState { Inactive, Browse, Edit, Insert };

// How a field is shown and edited. Declared by the screen (defineField)
// before or after opening; what the server says about the column (type,
// size) is filled in when the dataset opens.
struct FieldDef {
    QString name;   // as spelled by the program
    QString label;  // display label; the name when empty
    int displayWidth = 0;  // characters; 0: a default for the type
    bool required = false;
    bool readOnly = false;
    bool hidden = false;
    QString displayFormat;  // see common/DisplayFormat.h

    FieldDef &setLabel(const QString &v) { label = v; return *this; }
    FieldDef &setDisplayWidth(int v) { displayWidth = v; return *this; }
    FieldDef &setRequired(bool v = true) { required = v; return *this; }
    FieldDef &setReadOnly(bool v = true) { readOnly = v; return *this; }
    FieldDef &setHidden(bool v = true) { hidden = v; return *this; }
    FieldDef &setDisplayFormat(const QString &v) { displayFormat = v; return *this; }

    QString displayLabel() const { return label.isEmpty() ? name : label; }
    int width() const;

    // From the server at open.
    DataType type = DataType::Unknown;
    int size = 0;       // characters of varchar(n) / char(n)
    int precision = 0;  // numeric(p, s)
    int scale = 0;
    unsigned serverType = 0;

    // A lookup field ("lup_..."): shows, for the key field of this dataset,
    // the result field of the row of another dataset whose key matches.
    bool isLookup() const { return !keyField.isEmpty(); }
    QString keyField;
    QPointer<Dataset> lookupDataset;
    QString lookupKeyField;
    QString lookupResultField;
};

// A position to come back to: the row itself while the same result is open,
// its key after the result was read again, its position as the last resort.
struct Bookmark {
    int slot = -1;
    quint64 generation = 0;
    int position = -1;
    std::vector<int> keyColumns;
    std::vector<Value> key;
    bool isValid() const { return position >= 0; }
};

enum class LocateOption { CaseInsensitive = 1, PartialKey = 2 };
using LocateOptions = int;

// Read access to one row, current or not.
class Row {
public:
    Row(const Dataset *dataset, int slot) : ds_(dataset), slot_(slot) {}
    bool isValid() const { return slot_ >= 0; }

    Value value(int column) const;
    Value value(QStringView field) const;
    bool isNull(int column) const;
    bool isNull(QStringView field) const;
    QString asString(int column) const;
    QString asString(QStringView field) const;
    int asInt(int column) const;
    int asInt(QStringView field) const;
    qint64 asInt64(int column) const;
    qint64 asInt64(QStringView field) const;
    bool asBool(int column) const;
    bool asBool(QStringView field) const;
    double asDouble(int column) const;
    double asDouble(QStringView field) const;
    Decimal asDecimal(int column) const;
    Decimal asDecimal(QStringView field) const;
    QDate asDate(int column) const;
    QDate asDate(QStringView field) const;
    QDateTime asDateTime(int column) const;
    QDateTime asDateTime(QStringView field) const;
    QString displayText(int column) const;

private:
    const Dataset *ds_;
    int slot_;
};

// A field of the current row: read it (NULL reads as "", 0, false), or set
// it while the dataset is in edit or insert state.
class Field {
public:
    Field(Dataset *dataset, int column) : ds_(dataset), col_(column) {}

    int index() const { return col_; }
    const FieldDef &def() const;
    const QString &name() const { return def().name; }
    DataType type() const { return def().type; }

    Value value() const;
    bool isNull() const;
    QString asString() const;
    int asInt() const;
    qint64 asInt64() const;
    bool asBool() const;
    double asDouble() const;
    Decimal asDecimal() const;
    QDate asDate() const;
    QDateTime asDateTime() const;
    QString displayText() const;

    void setValue(const Value &v) const;
    void setNull() const { setValue(Value()); }
    void setString(const QString &v) const { setValue(Value(v)); }
    void setInt(int v) const { setValue(Value(v)); }
    void setInt64(qint64 v) const { setValue(Value(v)); }
    void setBool(bool v) const { setValue(Value(v)); }
    void setDouble(double v) const { setValue(Value(v)); }
    void setDecimal(const Decimal &v) const { setValue(Value(v)); }
    void setDate(const QDate &v) const { setValue(Value(v)); }
    void setDateTime(const QDateTime &v) const { setValue(Value(v)); }

private:
    Dataset *ds_;
    int col_;
};

// A client-side snapshot of a result: the whole result is read at open and
// kept as the server sent it (values are read from it on demand); rows the
// program changes hold their own values. The dataset has a current row, can
// be filtered and sorted on the client, and edits rows in the states
// browse / edit / insert. A posted row is written to its base table by key
// (a new row takes back the key the table assigns); in batch mode changes
// stay in the client until applyUpdates() writes them all in one
// transaction, or cancelUpdates() drops them. Positions (pos) count the rows
// the filter shows, from 0.
class Dataset : public QObject {
    Q_OBJECT
public:
    explicit Dataset(Connection *connection, QObject *parent = nullptr);
    ~Dataset() override;

    Connection *connection() const { return connection_.data(); }

    // --- definitions (kept across close and open)
    FieldDef &defineField(const QString &name);
    FieldDef &defineLookupField(const QString &name, const QString &keyField, Dataset *lookup,
                                const QString &lookupKeyField, const QString &lookupResultField);
    // Writing back: the table (default: the table the columns come from) and
    // its key fields (default: the table's primary key).
    void setUpdateTable(const QString &table);
    const QString &updateTable() const { return updateTable_; }
    void setKeyFields(const QStringList &fields);
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }
    void setBatchMode(bool batch);
    bool batchMode() const { return batch_; }

    // --- open state
    virtual void open();
    void close();
    bool isOpen() const { return state_ != DatasetState::Inactive; }
    bool isEmpty() const { return view_.empty(); }
    DatasetState state() const { return state_; }
    bool isEditing() const { return state_ == DatasetState::Edit || state_ == DatasetState::Insert; }

    // --- fields
    int fieldCount() const { return static_cast<int>(fields_.size()); }
    const FieldDef &fieldDef(int column) const { return *fields_[static_cast<std::size_t>(column)]; }
    // -1 when there is no such field.
    int fieldIndex(QStringView name) const;
    // Raises UnknownNameError naming the field.
    int requireField(QStringView name) const;
    Field field(QStringView name) { return Field(this, requireField(name)); }
    Field field(int column) { return Field(this, column); }
    QStringList fieldNames() const;

    // --- rows and moves (an editing row is left, see leaveRow(), before the
    // cursor moves; a move names the row as it was shown before that)
    int recordCount() const { return static_cast<int>(view_.size()); }
    int recNo() const { return cur_; }
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    void first();
    void last();
    void next();
    void prior();
    bool moveTo(int pos);
    Row currentRow() const { return Row(this, currentSlot()); }
    Row row(int pos) const;
    Value value(int pos, int column) const;
    QString displayText(int pos, int column) const;

    bool locate(QStringView field, const Value &value, LocateOptions options = 0);
    bool locate(const QStringList &fields, const std::vector<Value> &values, LocateOptions options = 0);
    Bookmark bookmark() const;
    // True when the very row was found; otherwise the cursor goes to the
    // bookmark's position (or the last row) and the answer is false.
    bool gotoBookmark(const Bookmark &bookmark);

    // --- client-side filter and order
    void setFilter(const QString &expression);
    const QString &filter() const { return filterText_; }
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }
    using Predicate = std::function<bool(const Row &)>;
    // Applies while set, whatever setFiltered() says; an empty one removes it.
    void setFilterPredicate(Predicate predicate);
    // "field [asc|desc], ..."; empty for the order the rows were read in.
    void setSort(const QString &sort);
    const QString &sort() const { return sortText_; }

    // --- editing
    void append();
    void insert();
    void edit();
    // Posts the row being edited, whether or not anything was changed in it.
    void post();
    void cancel();
    // What leaving the row being edited does (a move, a refresh, another
    // insert, a new filter or order, a screen that closes): a row inserted
    // and not modified since is dropped as cancel() drops it; any other is
    // posted, and a refusal leaves it in editing.
    void leaveRow();
    // A field of the row being edited was set since edit(), or since
    // insert()/append() made the row: the values the new-row handler fills
    // in, and those the before-post handler stamps, are no modification.
    bool isModified() const { return modified_; }
    void deleteRecord();
    void setValue(int column, const Value &value);

    using Hook = std::function<void(Dataset &)>;
    // New row started (fill defaults); before a post (stamp, check: raise
    // to refuse, the row stays in editing); after a post; after a delete.
    void setNewRecordHandler(Hook h) { onNewRecord_ = std::move(h); }
    void setBeforePostHandler(Hook h) { beforePost_ = std::move(h); }
    void setAfterPostHandler(Hook h) { afterPost_ = std::move(h); }
    void setAfterDeleteHandler(Hook h) { afterDelete_ = std::move(h); }

    // --- batch mode
    bool hasPendingUpdates() const { return pendingUpdateCount() > 0; }
    int pendingUpdateCount() const;
    void applyUpdates();
    void cancelUpdates();

    // --- lookups
    void refreshLookups();

    // While disabled, no signal but modelAboutToBeReset (at the first
    // disable) and modelReset (at the last enable) is sent.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disabled_ > 0; }

signals:
    void opened();
    void closed();
    void modelAboutToBeReset();
    void modelReset();
    void rowAboutToBeInserted(int pos);
    void rowInserted(int pos);
    void rowAboutToBeRemoved(int pos);
    void rowRemoved(int pos);
    void rowChanged(int pos);
    // Values of any row may have changed, the rows are the same.
    void valuesChanged();
    void currentRowChanged(int pos);
    void stateChanged(qv::DatasetState state);

protected:
    // Takes a new result (open or requery): fields are bound, the cursor
    // goes to the first row.
    void attachResult(ResultPtr result, const SqlText *text);
    void clearResult();
    void checkBrowse(const char *action);
    void checkOpen(const char *action) const;

private:
    friend class Row;
    friend class Field;

    struct RowData {
        std::vector<Value> values;
        std::vector<bool> assigned;  // set by the program since read
    };
    using RowDataPtr = std::shared_ptr<const RowData>;
    enum class Pending : unsigned char { None, Modified, Inserted };
    struct Slot {
        int base = -1;        // row of the result, or -1
        RowDataPtr data;      // own values; null: the result's row
        RowDataPtr original;  // pending Modified: the values before (null: the result's row)
        Pending pending = Pending::None;
    };
    struct DeletedRow {
        int slot;
        int orderIndex;
    };
    struct WritePlan;
    struct Snapshot;

    int currentSlot() const { return cur_ >= 0 ? view_[static_cast<std::size_t>(cur_)] : -1; }
    int storedCount() const { return storedCount_; }

    // reading
    Value slotValue(int slot, int column) const;
    Value serverValue(const Slot &s, int column) const;
    bool readNull(int slot, int column) const;
    QString readString(int slot, int column) const;
    qint64 readInt64(int slot, int column) const;
    Decimal readDecimal(int slot, int column) const;
    QDate readDate(int slot, int column) const;
    QDateTime readDateTime(int slot, int column) const;
    QString readDisplay(int slot, int column) const;
    bool baseCell(int slot, int column, const char *&text, int &length) const;
    Value lookupValue(int slot, int column) const;

    // view
    bool rowMatches(int slot) const;
    void rebuildView(int keepSlot);
    void applyFilterChange();
    std::vector<std::pair<int, bool>> parseSort(const QString &sort) const;
    void setCurrent(int pos, bool signal = true);
    void removeFromView(int slot);
    void notifyReset(bool before);

    void checkModifiable(const char *action) const;
    void setState(DatasetState s);
    void startInsert(bool atEnd);
    void checkRequired() const;
    void finishEdit();
    // Leaves the row being edited on the way to the row now at `pos` (none
    // when out of range); answers where that row is afterwards, or -1.
    int leaveRowFor(int pos);
    // Runs a new-row or before-post handler: what it sets is no modification.
    void runHandler(const Hook &handler);

    // writing
    const WritePlan &plan();
    RowDataPtr writeInsert(const WritePlan &p, const RowData &row);
    RowDataPtr writeUpdate(const WritePlan &p, const Slot &s, const RowData &row);
    void writeDelete(const WritePlan &p, const Slot &s);
    RowDataPtr mergeReturned(const WritePlan &p, const RowData &row, const PGresult *res) const;
    // Runs one write; a refusal is raised in words that name the fields by
    // their labels and the values of row.
    // Refuses a value its column cannot hold (ValueLimitError).
    static void checkFitsColumn(const FieldDef &def, const Value &value);
    ResultPtr execWrite(const QByteArray &sql, const std::vector<SqlParam> &params, const RowData *row);
    std::vector<Value> serverKey(const WritePlan &p, const Slot &s) const;
    void protectForTransaction();
    void onTransactionFinished(bool committed);
    void invalidateLookups();
    void removeRow(int slot);
    const Value *ownValue(int slot, int column) const;
    [[noreturn]] void notOpen(const char *action) const;

    QPointer<Connection> connection_;
    ResultPtr result_;
    std::vector<std::shared_ptr<FieldDef>> declared_;
    std::vector<std::shared_ptr<FieldDef>> fields_;
    QHash<QString, int> fieldIndex_;
    std::vector<DataType> types_;  // of the stored columns
    std::vector<int> lookupKeyColumn_;  // per field: its key column (lookups), else -1
    mutable std::vector<QHash<QString, Value>> lookupCache_;
    mutable std::vector<bool> lookupValid_;
    int storedCount_ = 0;

    std::vector<Slot> slots_;
    std::vector<int> order_;  // rows in the order read (and inserted)
    std::vector<int> view_;   // rows the filter shows, in the sort order
    std::vector<DeletedRow> deleted_;
    int cur_ = -1;
    bool bof_ = true, eof_ = true;
    quint64 generation_ = 0;

    DatasetState state_ = DatasetState::Inactive;
    int editSlot_ = -1;
    RowData editBuf_;
    bool modified_ = false;
    int insertReturnSlot_ = -1;

    QString filterText_;
    bool filtered_ = false;
    FilterExpression filterExpr_;
    Predicate predicate_;
    QString sortText_;
    std::vector<std::pair<int, bool>> sortKeys_;  // column, descending

    QString updateTable_;
    QStringList keyFields_;
    std::unique_ptr<WritePlan> plan_;
    bool readOnly_ = false;
    bool batch_ = false;
    std::unique_ptr<Snapshot> snapshot_;

    Hook onNewRecord_, beforePost_, afterPost_, afterDelete_;
    int disabled_ = 0;
};

}  // namespace qv
