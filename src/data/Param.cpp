/*
 * Parameters and the lists that hold them for queries and stored procedures. A parameter carries a
 * value plus an assigned flag, and its typed getters raise ConversionError on NULL before handing
 * the conversion to Value. ParamList keeps parameters in the order they were added and finds one
 * by a linear search that ignores case and one leading "@", so "@idUser", "IDUSER" and "idUser"
 * all reach the same entry.
 */
#include "data/Param.h"

#include "data/DataErrors.h"

namespace qv {

namespace {

// Strips one "@" only: "@@x" compares as "@x".
QStringView bare(QStringView name)
{
    return name.startsWith(u'@') ? name.mid(1) : name;
}

}  // namespace

Param::Param(const QString &name, DataType type, ParamDirection direction, int size)
    : name_(name), declared_(type), direction_(direction), size_(size)
{
}

void Param::setValue(const Value &value)
{
    value_ = value;
    // Set even for a NULL value, so setNull() counts as a given value when a query checks
    // isAssigned() before running.
    assigned_ = true;
}

void Param::setNull()
{
    setValue(Value());
}

void Param::clear()
{
    // Unlike setNull(), this also drops the assigned flag, so the parameter counts as not given
    // again.
    value_ = Value();
    assigned_ = false;
}

// The target type is used only in the error text; the conversion itself is left to Value.
void Param::requireValue(DataType to) const
{
    if (value_.isNull())
        throw ConversionError(QStringLiteral("Could not convert the NULL value of parameter '%1' into %2")
                                  .arg(name_, dataTypeName(to)));
}

QString Param::asString() const
{
    requireValue(DataType::Text);
    return value_.toString();
}

int Param::asInt() const
{
    requireValue(DataType::Int);
    return value_.toInt();
}

qint64 Param::asInt64() const
{
    requireValue(DataType::Int64);
    return value_.toInt64();
}

bool Param::asBool() const
{
    requireValue(DataType::Bool);
    return value_.toBool();
}

double Param::asDouble() const
{
    requireValue(DataType::Double);
    return value_.toDouble();
}

Decimal Param::asDecimal() const
{
    requireValue(DataType::Decimal);
    return value_.toDecimal();
}

QDate Param::asDate() const
{
    requireValue(DataType::Date);
    return value_.toDate();
}

QDateTime Param::asDateTime() const
{
    requireValue(DataType::DateTime);
    return value_.toDateTime();
}

Param &ParamList::add(const Param &p)
{
    // Uses the same name rule as lookup, so adding "a" after "@A" raises as a duplicate.
    if (indexOf(p.name()) >= 0)
        throw DatasetError(QStringLiteral("Parameter '%1' is defined twice").arg(p.name()));
    params_.push_back(p);
    // The reference points into the vector, so a later add() may move the element and leave it
    // dangling.
    return params_.back();
}

int ParamList::indexOf(QStringView name) const
{
    const QStringView key = bare(name);
    for (std::size_t i = 0; i < params_.size(); ++i)
        if (bare(params_[i].name()).compare(key, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

Param &ParamList::byName(QStringView name)
{
    const int i = indexOf(name);
    if (i < 0)
        throw UnknownNameError(QStringLiteral("Parameter '%1' not found").arg(name.toString()), name.toString());
    return params_[static_cast<std::size_t>(i)];
}

const Param &ParamList::byName(QStringView name) const
{
    // Reuses the non-const lookup, which changes nothing.
    return const_cast<ParamList *>(this)->byName(name);
}

}  // namespace qv
