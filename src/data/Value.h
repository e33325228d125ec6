#pragma once

#include "common/Decimal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <variant>

namespace qv {

// The types a field or parameter holds. Server types map onto them: boolean,
// smallint/integer, bigint, real/double precision, numeric, date, timestamp,
// and everything else as text.
enum class DataType { Unknown, Bool, Int, Int64, Double, Decimal, Date, DateTime, Text };

QString dataTypeName(DataType type);
DataType dataTypeFromOid(unsigned oid);
// The server type a parameter of this type is sent as (0: let the server infer).
unsigned oidForDataType(DataType type);

// One value or NULL. Date-times are wall-clock values as the server stores
// them (timestamp without time zone); they are kept in QDateTime as Qt::UTC
// so that no time-zone conversion ever touches them, and are sent back
// by their date and time fields alone.
class Value {
public:
    Value() = default;
    Value(bool v) : v_(v) {}
    Value(int v) : v_(v) {}
    Value(qint64 v) : v_(v) {}
    Value(long v) : v_(static_cast<qint64>(v)) {}
    Value(double v) : v_(v) {}
    Value(const Decimal &v) : v_(v) {}
    Value(const QDate &v);
    Value(const QDateTime &v);
    Value(const QString &v) : v_(v) {}
    Value(const char *utf8) : v_(QString::fromUtf8(utf8)) {}

    DataType type() const;
    bool isNull() const { return v_.index() == 0; }

    // Conversions as fields read: NULL gives the empty text, 0, false, an
    // invalid date. A value that cannot be converted raises ConversionError.
    QString toString() const;
    int toInt() const;
    qint64 toInt64() const;
    bool toBool() const;
    double toDouble() const;
    Decimal toDecimal() const;
    QDate toDate() const;
    QDateTime toDateTime() const;

    // The same value as another type (NULL stays NULL); raises ConversionError.
    Value convertedTo(DataType type) const;

    // The text form the server reads for a parameter of the value's type.
    QByteArray toServerText() const;
    // A value of the given type from the server's text form.
    static Value fromServerText(DataType type, const char *text, int length);

    QVariant toVariant() const;

    // Equal after converting the right side to the left side's type; NULL
    // equals only NULL.
    bool operator==(const Value &o) const;

    template <typename T>
    const T *get() const
    {
        return std::get_if<T>(&v_);
    }

private:
    std::variant<std::monostate, bool, int, qint64, double, Decimal, QDate, QDateTime, QString> v_;
};

// Order of two values for sorting and filters: NULL first, then by value
// (the right side converted to the left side's type). Raises ConversionError
// when they cannot be compared.
int compareValues(const Value &a, const Value &b);

// Fast readers of the server's text forms.
bool parseServerDate(const char *text, int length, QDate &out);
bool parseServerDateTime(const char *text, int length, QDateTime &out);

}  // namespace qv
