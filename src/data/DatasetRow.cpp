/*
 * Reads the cells of one row and of the current row through the dataset's own readers. A Row is
 * bound to a dataset and a slot; each accessor that takes a field name resolves it with
 * requireField and calls the column form. A Field is bound to a column and fetches the dataset's
 * current row on every call, so it follows moves and always reads whichever row is current.
 * Field::setValue writes through the dataset's setValue.
 */
#include "data/DatasetInternal.h"

#include "data/DataErrors.h"

#include <limits>

namespace qv {

using namespace dataset_detail;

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
    // The value is read as 64 bits and narrowed. One outside the int range, such as 3000000000,
    // throws ConversionError instead of wrapping.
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
    // There is no dedicated bool reader, so the cell is built as a Value and converted.
    return ds_->slotValue(slot_, column).toBool();
}
bool Row::asBool(QStringView field) const
{
    return asBool(ds_->requireField(field));
}
double Row::asDouble(int column) const
{
    // There is no dedicated double reader either, so this also goes through a full Value.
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
    return ds_->readDateTime(slot_, column);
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
    // currentRow is fetched on every call, so two calls on one Field can read different rows if
    // the current row moved in between.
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
