#pragma once

#include "data/Value.h"

#include <QString>

#include <vector>

namespace qv {

enum class ParamDirection { Input, Output, InputOutput, ReturnValue };

// A parameter of a query or stored procedure. Its type is the declared one
// when there is one, otherwise that of the value last set. Reading a NULL
// value as text or a number raises ConversionError: an output is relied on
// to be non-NULL.
class Param {
public:
    Param() = default;
    Param(const QString &name, DataType type, ParamDirection direction = ParamDirection::Input, int size = 0);

    const QString &name() const { return name_; }
    DataType dataType() const { return declared_ != DataType::Unknown ? declared_ : value_.type(); }
    DataType declaredType() const { return declared_; }
    void setDeclaredType(DataType type) { declared_ = type; }
    ParamDirection direction() const { return direction_; }
    int size() const { return size_; }
    // The server type as fetched (0 when declared by the program).
    unsigned serverType() const { return serverType_; }
    void setServerType(unsigned oid) { serverType_ = oid; }

    // Whether a value (NULL included) has been given since the last clear.
    bool isAssigned() const { return assigned_; }

    void setValue(const Value &value);
    void setNull();
    void setString(const QString &v) { setValue(Value(v)); }
    void setInt(int v) { setValue(Value(v)); }
    void setInt64(qint64 v) { setValue(Value(v)); }
    void setBool(bool v) { setValue(Value(v)); }
    void setDouble(double v) { setValue(Value(v)); }
    void setDecimal(const Decimal &v) { setValue(Value(v)); }
    void setDate(const QDate &v) { setValue(Value(v)); }
    void setDateTime(const QDateTime &v) { setValue(Value(v)); }
    // Back to unassigned NULL.
    void clear();

    const Value &value() const { return value_; }
    bool isNull() const { return value_.isNull(); }
    QString asString() const;
    int asInt() const;
    qint64 asInt64() const;
    bool asBool() const;
    double asDouble() const;
    Decimal asDecimal() const;
    QDate asDate() const;
    QDateTime asDateTime() const;

private:
    void requireValue(DataType to) const;

    QString name_;
    DataType declared_ = DataType::Unknown;
    ParamDirection direction_ = ParamDirection::Input;
    int size_ = 0;
    unsigned serverType_ = 0;
    Value value_;
    bool assigned_ = false;
};

// Parameters looked up by name without regard to case; a leading "@" is
// optional on either side. An unknown name raises UnknownNameError.
class ParamList {
public:
    Param &add(const Param &p);
    void clear() { params_.clear(); }
    int count() const { return static_cast<int>(params_.size()); }
    Param &at(int i) { return params_[static_cast<std::size_t>(i)]; }
    const Param &at(int i) const { return params_[static_cast<std::size_t>(i)]; }
    int indexOf(QStringView name) const;
    Param &byName(QStringView name);
    const Param &byName(QStringView name) const;

    auto begin() { return params_.begin(); }
    auto end() { return params_.end(); }
    auto begin() const { return params_.begin(); }
    auto end() const { return params_.end(); }

private:
    std::vector<Param> params_;
};

}  // namespace qv
