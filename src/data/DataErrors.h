#pragma once

#include "common/Errors.h"

namespace qv {

// An error the database server (or the link to it) reported: the server's
// own text, its SQLSTATE, and whether the connection was lost with it.
class DbError : public Error {
public:
    DbError(const QString &message, const QString &sqlState, const QString &detail = {},
            bool connectionLost = false)
        : Error(message), sqlState_(sqlState), detail_(detail), connectionLost_(connectionLost)
    {
    }
    const QString &sqlState() const noexcept { return sqlState_; }
    const QString &detail() const noexcept { return detail_; }
    bool connectionLost() const noexcept { return connectionLost_; }

private:
    QString sqlState_, detail_;
    bool connectionLost_;
};

// A dataset used in a way its state does not allow, or a change it refuses.
class DatasetError : public Error {
public:
    using Error::Error;
};

// A field or parameter name that does not exist; the message names it.
class UnknownNameError : public Error {
public:
    UnknownNameError(const QString &message, const QString &name) : Error(message), name_(name) {}
    const QString &name() const noexcept { return name_; }

private:
    QString name_;
};

// Posting a row whose required field is empty: "Field 'Label' must have a
// value", naming the field by its display label.
class RequiredFieldError : public DatasetError {
public:
    RequiredFieldError(const QString &fieldName, const QString &label)
        : DatasetError(QStringLiteral("Field '%1' must have a value").arg(label)), fieldName_(fieldName)
    {
    }
    const QString &fieldName() const noexcept { return fieldName_; }

private:
    QString fieldName_;
};

}  // namespace qv
