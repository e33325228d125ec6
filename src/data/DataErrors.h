#pragma once

#include "common/Errors.h"

namespace qv {

// What the server said about an error, field by field (any may be empty).
struct DbDiagnostics {
    QString sqlState;
    QString serverText;  // the server's own primary message
    QString detail;
    QString table;
    QString column;
    QString constraint;
};

// An error the database server (or the link to it) reported. message() is
// what the user is shown: the server's refusal put into words where the
// data layer knows how (see ErrorText.h), otherwise the server's text.
// serverText() and sqlState() keep what the server said, for logs and tests.
class DbError : public Error {
public:
    DbError(const QString &message, const QString &sqlState, const QString &detail = {},
            bool connectionLost = false)
        : Error(message), diag_{sqlState, message, detail, {}, {}, {}}, connectionLost_(connectionLost)
    {
    }
    DbError(const QString &userText, DbDiagnostics diag, bool connectionLost = false)
        : Error(userText), diag_(std::move(diag)), connectionLost_(connectionLost)
    {
    }
    const QString &sqlState() const noexcept { return diag_.sqlState; }
    const QString &serverText() const noexcept { return diag_.serverText; }
    const QString &detail() const noexcept { return diag_.detail; }
    const DbDiagnostics &diagnostics() const noexcept { return diag_; }
    bool connectionLost() const noexcept { return connectionLost_; }
    // The same error told to the user in other words.
    DbError reworded(const QString &userText) const { return DbError(userText, diag_, connectionLost_); }

private:
    DbDiagnostics diag_;
    bool connectionLost_;
};

// A dataset used in a way its state does not allow, or a change it refuses.
class DatasetError : public Error {
public:
    using Error::Error;
};

// A value that does not fit its column: a text longer than it holds, a
// number with more digits before or after the point than it keeps. The
// message names the field by its label.
class ValueLimitError : public DatasetError {
public:
    using DatasetError::DatasetError;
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
