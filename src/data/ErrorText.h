#pragma once

#include "data/DataErrors.h"

#include <QString>

#include <functional>

namespace qv {

// How the columns a refusal names are told to the user: the label of a
// column (the server names it in lower case) and the value the program
// wrote into it. Either may answer an empty string: not known.
struct ErrorFieldNames {
    std::function<QString(const QString &column)> label;
    std::function<QString(const QString &column)> value;
};

// The user's words for a server error: a unique key already used, a
// reference to a row that is not there (or a row still referred to), a
// missing value, a broken check, a number too large or a text too long for
// its column, a row held by another user's work, a deadlock. A text the
// program's own database code raised (SQLSTATE P0001) is already in words
// and is kept; so is anything this does not know.
QString fncDbErrorText(const DbDiagnostics &diag, const ErrorFieldNames &names = {});

// The message of a row held by another user's work (a lock timeout).
QString fncBusyRowText();

// How a field is named in a message: its label, or else words made of its
// name ("cBorrowerCode" is "Borrower Code").
QString fncFieldWords(const QString &label, const QString &name);

// The refusals of a value that does not fit its column, as the data layer
// and the server's errors both word them.
QString fncTooLongText(const QString &label, int characters);
QString fncTooLargeText(const QString &label, int digitsBeforePoint);
QString fncTooManyDecimalsText(const QString &label, int decimals);

}  // namespace qv
