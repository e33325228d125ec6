/*
 * Converts between the tagged Value, Qt types and the server's text form of PostgreSQL values, and
 * orders Values. Type OIDs map to DataType in dataTypeFromOid and back in oidForDataType;
 * fromServerText parses a column's text by its DataType, and toServerText writes a parameter's
 * text. The to* accessors convert across types: null reads as 0, false, a default value or an
 * empty string, and a value that cannot be converted raises ConversionError. convertedTo builds on
 * those accessors. Date-times are held labelled UTC with their fields unshifted.
 */
#include "data/Value.h"

#include "common/DateFormat.h"
#include "common/Errors.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qv {

namespace {

// Server type OIDs (pg_type.h).
enum : unsigned {
    kBoolOid = 16,
    kInt8Oid = 20,
    kInt2Oid = 21,
    kInt4Oid = 23,
    kTextOid = 25,
    kFloat4Oid = 700,
    kFloat8Oid = 701,
    kDateOid = 1082,
    kTimestampOid = 1114,
    kTimestamptzOid = 1184,
    kNumericOid = 1700,
};

// The message carries the value's text, except for null, which has none; for example, a Date asked
// for as Integer.
[[noreturn]] void cannotConvert(const Value &v, DataType to)
{
    throw ConversionError(QStringLiteral("Could not convert %1 '%2' into %3")
                              .arg(dataTypeName(v.type()), v.isNull() ? QString() : v.toString(),
                                   dataTypeName(to)));
}

[[noreturn]] void notAnInteger(const QString &text)
{
    throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

// Surrounding whitespace is ignored, so ' 42 ' gives 42; anything toLongLong rejects, including
// '4.5' and numbers past qint64, raises ConversionError with the text as given.
qint64 parseInteger(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        notAnInteger(text);
    return v;
}

// Reads exactly n ASCII digits as a number, so '07' gives 7. Any non-digit gives -1, which callers
// test for, since a real field is never negative.
int digits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const int d = p[i] - '0';
        if (d < 0 || d > 9)
            return -1;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace

// The names shown in conversion error messages.
QString dataTypeName(DataType type)
{
    switch (type) {
    case DataType::Unknown:
        return QStringLiteral("Null");
    case DataType::Bool:
        return QStringLiteral("Boolean");
    case DataType::Int:
        return QStringLiteral("Integer");
    case DataType::Int64:
        return QStringLiteral("LargeInt");
    case DataType::Double:
        return QStringLiteral("Float");
    case DataType::Decimal:
        return QStringLiteral("Decimal");
    case DataType::Date:
        return QStringLiteral("Date");
    case DataType::DateTime:
        return QStringLiteral("DateTime");
    case DataType::Text:
        return QStringLiteral("String");
    }
    return QString();
}

// Int2 widens into Int and float4 into Double; every OID not listed here, such as that of varchar,
// arrives as Text.
DataType dataTypeFromOid(unsigned oid)
{
    switch (oid) {
    case kBoolOid:
        return DataType::Bool;
    case kInt2Oid:
    case kInt4Oid:
        return DataType::Int;
    case kInt8Oid:
        return DataType::Int64;
    case kFloat4Oid:
    case kFloat8Oid:
        return DataType::Double;
    case kNumericOid:
        return DataType::Decimal;
    case kDateOid:
        return DataType::Date;
    case kTimestampOid:
    case kTimestamptzOid:
        return DataType::DateTime;
    default:
        return DataType::Text;
    }
}

// The OID sent with a parameter of that type: Int goes as int4 and DateTime as timestamp without
// zone, while Unknown gets 0.
unsigned oidForDataType(DataType type)
{
    switch (type) {
    case DataType::Bool:
        return kBoolOid;
    case DataType::Int:
        return kInt4Oid;
    case DataType::Int64:
        return kInt8Oid;
    case DataType::Double:
        return kFloat8Oid;
    case DataType::Decimal:
        return kNumericOid;
    case DataType::Date:
        return kDateOid;
    case DataType::DateTime:
        return kTimestampOid;
    case DataType::Text:
        return kTextOid;
    case DataType::Unknown:
        break;
    }
    return 0;
}

// An invalid date leaves the value null instead of storing it.
Value::Value(const QDate &v)
{
    if (v.isValid())
        v_ = v;
}

// The date and time fields are kept and relabelled UTC without shifting, so a local 10:00 stays
// 10:00. An invalid one stays null.
Value::Value(const QDateTime &v)
{
    if (v.isValid())
        v_ = QDateTime(v.date(), v.time(), Qt::UTC);
}

// The case numbers follow the order of the alternatives in v_, so reordering the variant means
// changing this switch; index 0 and anything unlisted map to Unknown.
DataType Value::type() const
{
    switch (v_.index()) {
    case 1:
        return DataType::Bool;
    case 2:
        return DataType::Int;
    case 3:
        return DataType::Int64;
    case 4:
        return DataType::Double;
    case 5:
        return DataType::Decimal;
    case 6:
        return DataType::Date;
    case 7:
        return DataType::DateTime;
    case 8:
        return DataType::Text;
    default:
        return DataType::Unknown;
    }
}

// Double keeps 15 significant digits, so 0.1 prints as 0.1 rather than as its 17-digit form; Bool
// reads 'True' or 'False'.
QString Value::toString() const
{
    switch (type()) {
    case DataType::Unknown:
        return QString();
    case DataType::Bool:
        return *get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    case DataType::Int:
        return QString::number(*get<int>());
    case DataType::Int64:
        return QString::number(*get<qint64>());
    case DataType::Double:
        return QString::number(*get<double>(), 'g', 15);
    case DataType::Decimal:
        return get<Decimal>()->toString();
    case DataType::Date:
        return dateToText(*get<QDate>());
    case DataType::DateTime:
        return dateTimeToText(*get<QDateTime>());
    case DataType::Text:
        return *get<QString>();
    }
    return QString();
}

qint64 Value::toInt64() const
{
    switch (type()) {
    case DataType::Unknown:
        return 0;
    case DataType::Bool:
        return *get<bool>() ? 1 : 0;
    case DataType::Int:
        return *get<int>();
    case DataType::Int64:
        return *get<qint64>();
    case DataType::Double: {
        // Rounds to the nearest integer, with halves away from zero (2.5 gives 3), before the
        // range check. The check is negated so that NaN, for which every comparison is false,
        // fails it too.
        const double d = std::round(*get<double>());
        if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
            cannotConvert(*this, DataType::Int64);
        return static_cast<qint64>(d);
    }
    case DataType::Decimal:
        return get<Decimal>()->rounded(0).toInt64();
    case DataType::Text:
        return parseInteger(*get<QString>());
    // Dates have no integer reading and fall through to the error.
    case DataType::Date:
    case DataType::DateTime:
        break;
    }
    cannotConvert(*this, DataType::Int64);
}

int Value::toInt() const
{
    const qint64 v = toInt64();
    // Goes through toInt64, so text or a double past the int range converts there first and then
    // fails here; for example, '3000000000'.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw ConversionError(QStringLiteral("%1 is out of the range of an integer").arg(v));
    return static_cast<int>(v);
}

bool Value::toBool() const
{
    switch (type()) {
    case DataType::Unknown:
        return false;
    case DataType::Bool:
        return *get<bool>();
    case DataType::Int:
    case DataType::Int64:
        return toInt64() != 0;
    case DataType::Double:
        return *get<double>() != 0;
    case DataType::Decimal:
        return !get<Decimal>()->isZero();
    case DataType::Text: {
        // Case and surrounding spaces are ignored; any spelling not listed, such as 'y' or an
        // empty string, falls through to ConversionError.
        const QString t = get<QString>()->trimmed().toLower();
        if (t == u"true" || t == u"t" || t == u"1" || t == u"yes")
            return true;
        if (t == u"false" || t == u"f" || t == u"0" || t == u"no")
            return false;
        break;
    }
    case DataType::Date:
    case DataType::DateTime:
        break;
    }
    cannotConvert(*this, DataType::Bool);
}

double Value::toDouble() const
{
    switch (type()) {
    case DataType::Unknown:
        return 0;
    case DataType::Bool:
    case DataType::Int:
    case DataType::Int64:
        // Bool and integers go through toInt64, so True gives 1.0.
        return static_cast<double>(toInt64());
    case DataType::Double:
        return *get<double>();
    case DataType::Decimal:
        return get<Decimal>()->toDouble();
    case DataType::Text: {
        bool ok = false;
        const double d = get<QString>()->trimmed().toDouble(&ok);
        if (ok)
            return d;
        break;
    }
    case DataType::Date:
    case DataType::DateTime:
        break;
    }
    cannotConvert(*this, DataType::Double);
}

Decimal Value::toDecimal() const
{
    switch (type()) {
    case DataType::Unknown:
        return Decimal();
    case DataType::Bool:
    case DataType::Int:
    case DataType::Int64:
        return Decimal(toInt64());
    case DataType::Double:
        return Decimal::fromDouble(*get<double>());
    case DataType::Decimal:
        return *get<Decimal>();
    case DataType::Text:
        return Decimal::parse(QStringView(*get<QString>()));
    case DataType::Date:
    case DataType::DateTime:
        break;
    }
    cannotConvert(*this, DataType::Decimal);
}

QDate Value::toDate() const
{
    switch (type()) {
    case DataType::Unknown:
        return QDate();
    case DataType::Date:
        return *get<QDate>();
    case DataType::DateTime:
        return get<QDateTime>()->date();
    case DataType::Text:
        return textToDate(*get<QString>());
    default:
        break;
    }
    cannotConvert(*this, DataType::Date);
}

QDateTime Value::toDateTime() const
{
    switch (type()) {
    case DataType::Unknown:
        return QDateTime();
    case DataType::Date:
        // A date becomes midnight UTC of that day.
        return QDateTime(*get<QDate>(), QTime(0, 0), Qt::UTC);
    case DataType::DateTime:
        return *get<QDateTime>();
    case DataType::Text: {
        const QString t = get<QString>()->trimmed();
        // Tries ISO with 'T' first, then the server's form with a space in place of the 'T', and
        // last a date alone at midnight. Each result is relabelled UTC without shifting, so an
        // offset written in the text is not applied.
        QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (dt.isValid())
            return QDateTime(dt.date(), dt.time(), Qt::UTC);
        const QString withT = QString(t).replace(u' ', u'T');
        dt = QDateTime::fromString(withT, Qt::ISODateWithMs);
        if (dt.isValid())
            return QDateTime(dt.date(), dt.time(), Qt::UTC);
        return QDateTime(textToDate(t), QTime(0, 0), Qt::UTC);
    }
    default:
        break;
    }
    cannotConvert(*this, DataType::DateTime);
}

Value Value::convertedTo(DataType type) const
{
    // Null, the same type and Unknown return the value unchanged, so a null stays null whatever
    // the target.
    if (isNull() || type == this->type() || type == DataType::Unknown)
        return *this;
    switch (type) {
    case DataType::Bool:
        return Value(toBool());
    case DataType::Int:
        return Value(toInt());
    case DataType::Int64:
        return Value(toInt64());
    case DataType::Double:
        return Value(toDouble());
    case DataType::Decimal:
        return Value(toDecimal());
    case DataType::Date:
        return Value(toDate());
    case DataType::DateTime:
        return Value(toDateTime());
    case DataType::Text:
        // Bool turns into lowercase 'true' or 'false' here, unlike toString's 'True' or 'False'.
        if (this->type() == DataType::Bool)
            return Value(QString(*get<bool>() ? QStringLiteral("true") : QStringLiteral("false")));
        return Value(toString());
    case DataType::Unknown:
        break;
    }
    return *this;
}

QByteArray Value::toServerText() const
{
    switch (type()) {
    case DataType::Unknown:
        // An empty Text also gives an empty array, so the array alone does not tell null from
        // empty.
        return QByteArray();
    case DataType::Bool:
        return *get<bool>() ? QByteArrayLiteral("t") : QByteArrayLiteral("f");
    case DataType::Int:
        return QByteArray::number(*get<int>());
    case DataType::Int64:
        return QByteArray::number(*get<qint64>());
    case DataType::Double:
        // 17 significant digits are enough for any double to read back to the same value, so 0.1
        // is written as 0.10000000000000001.
        return QByteArray::number(*get<double>(), 'g', 17);
    case DataType::Decimal:
        return QByteArray::fromStdString(get<Decimal>()->toStdString());
    case DataType::Date:
        return get<QDate>()->toString(Qt::ISODate).toLatin1();
    case DataType::DateTime: {
        const QDateTime &dt = *get<QDateTime>();
        // Written as the date, a space, and the time with milliseconds and no zone: the form
        // parseServerDateTime reads back.
        return (dt.date().toString(Qt::ISODate) + u' ' + dt.time().toString(QStringLiteral("HH:mm:ss.zzz")))
            .toLatin1();
    }
    case DataType::Text:
        return get<QString>()->toUtf8();
    }
    return QByteArray();
}

bool parseServerDate(const char *p, int n, QDate &out)
{
    // Only the 10-character form with dashes in place is accepted, so a year of more than four
    // digits or an era suffix fails on length. QDate then rejects impossible fields such as month
    // 13.
    if (n != 10 || p[4] != '-' || p[7] != '-')
        return false;
    const int y = digits(p, 4), m = digits(p + 5, 2), d = digits(p + 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return false;
    out = QDate(y, m, d);
    return out.isValid();
}

bool parseServerDateTime(const char *p, int n, QDateTime &out)
{
    QDate date;
    // The first 19 characters must be the date, a space and hh:mm:ss; what follows them is read
    // only as a '.' fraction.
    if (n < 19 || !parseServerDate(p, 10, date) || p[10] != ' ' || p[13] != ':' || p[16] != ':')
        return false;
    const int h = digits(p + 11, 2), mi = digits(p + 14, 2), s = digits(p + 17, 2);
    if (h < 0 || mi < 0 || s < 0)
        return false;
    int ms = 0, i = 19;
    if (i < n && p[i] == '.') {
        // The fraction's digits weigh 100, 10 and 1 milliseconds, and then scale reaches 0. So
        // '.5' gives 500 and '.123456' gives 123.
        int scale = 100;
        for (++i; i < n && p[i] >= '0' && p[i] <= '9'; ++i, scale /= 10)
            ms += (p[i] - '0') * scale;  // digits past milliseconds fall away
    }
    out = QDateTime(date, QTime(h, mi, s, ms), Qt::UTC);
    return out.isValid();
}

Value Value::fromServerText(DataType type, const char *text, int length)
{
    switch (type) {
    case DataType::Bool:
        // The server writes booleans as 't' or 'f'; anything not starting with 't', empty text
        // included, reads false.
        return Value(length > 0 && text[0] == 't');
    case DataType::Int: {
        int v = 0;
        if (std::from_chars(text, text + length, v).ec == std::errc())
            return Value(v);
        break;
    }
    case DataType::Int64: {
        qint64 v = 0;
        if (std::from_chars(text, text + length, v).ec == std::errc())
            return Value(v);
        break;
    }
    case DataType::Double: {
        double v = 0;
        const auto r = std::from_chars(text, text + length, v);
        // The whole text must be consumed; otherwise it is checked against the server's spellings
        // NaN, Infinity and -Infinity.
        if (r.ec == std::errc() && r.ptr == text + length)
            return Value(v);
        const QByteArray t(text, length);
        if (t == "NaN")
            return Value(std::numeric_limits<double>::quiet_NaN());
        if (t == "Infinity" || t == "-Infinity")
            return Value(t[0] == '-' ? -std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::infinity());
        break;
    }
    case DataType::Decimal:
        return Value(Decimal::parseExact(text, static_cast<std::size_t>(length)));
    case DataType::Date: {
        QDate d;
        if (parseServerDate(text, length, d))
            return Value(d);
        break;
    }
    case DataType::DateTime: {
        QDateTime dt;
        if (parseServerDateTime(text, length, dt))
            return Value(dt);
        break;
    }
    // Text and Unknown take the bytes as UTF-8 and never fail.
    case DataType::Text:
    case DataType::Unknown:
        return Value(QString::fromUtf8(text, length));
    }
    // Reached when a typed parse fails, such as 'abc' as Int; the message carries the text.
    throw ConversionError(QStringLiteral("'%1' cannot be read as %2")
                              .arg(QString::fromUtf8(text, length), dataTypeName(type)));
}

QVariant Value::toVariant() const
{
    switch (type()) {
    case DataType::Unknown:
        return QVariant();
    case DataType::Bool:
        return *get<bool>();
    case DataType::Int:
        return *get<int>();
    case DataType::Int64:
        return *get<qint64>();
    case DataType::Double:
        return *get<double>();
    case DataType::Decimal:
        // Decimal goes out as its string, so no digits are lost to a double.
        return get<Decimal>()->toString();
    case DataType::Date:
        return *get<QDate>();
    case DataType::DateTime:
        return *get<QDateTime>();
    case DataType::Text:
        return *get<QString>();
    }
    return QVariant();
}

bool Value::operator==(const Value &o) const
{
    // A null equals only another null. A conversion failure, such as Text 'abc' against a Date,
    // gives false instead of throwing.
    if (isNull() || o.isNull())
        return isNull() && o.isNull();
    try {
        return compareValues(*this, o) == 0;
    } catch (const ConversionError &) {
        return false;
    }
}

int compareValues(const Value &a, const Value &b)
{
    // Null sorts before every non-null value and equals another null. Otherwise b is converted
    // toward a's type, and a conversion that fails raises ConversionError.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    auto three = [](const auto &x, const auto &y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (a.type()) {
    case DataType::Bool:
        return three(int(*a.get<bool>()), int(b.toBool()));
    case DataType::Int:
    case DataType::Int64:
        // Integers and booleans compare as qint64; an integer against Double, Decimal or Text
        // compares as Decimal, so Int 2 against Text '2.5' gives -1.
        if (b.type() == DataType::Int || b.type() == DataType::Int64 || b.type() == DataType::Bool)
            return three(a.toInt64(), b.toInt64());
        return three(a.toDecimal(), b.toDecimal());
    case DataType::Double:
        return three(*a.get<double>(), b.toDouble());
    case DataType::Decimal:
        // Decimal against Double compares as doubles, so the Decimal's digits beyond double
        // precision do not count.
        if (b.type() == DataType::Double)
            return three(a.toDouble(), *b.get<double>());
        return three(*a.get<Decimal>(), b.toDecimal());
    case DataType::Date:
        if (b.type() == DataType::DateTime)
            return three(QDateTime(*a.get<QDate>(), QTime(0, 0), Qt::UTC), *b.get<QDateTime>());
        return three(*a.get<QDate>(), b.toDate());
    case DataType::DateTime:
        return three(*a.get<QDateTime>(), b.toDateTime());
    case DataType::Text:
        // Text compares against b's toString in QString's code-unit order: '10' sorts before '9',
        // and 'B' before 'a'.
        return three(*a.get<QString>(), b.toString());
    case DataType::Unknown:
        break;
    }
    return 0;
}

}  // namespace qv
