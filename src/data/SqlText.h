#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace qv {

// A statement with ":name" parameters made ready for the server: each
// distinct name (compared without regard to case) becomes $1, $2, ... in
// order of first appearance. Casts ("::int"), string literals (also E'' and
// dollar-quoted), quoted identifiers and comments are left alone.
struct SqlText {
    QByteArray text;
    QStringList parameterNames;  // spelled as first written; $n is index n-1
    // Identifiers of the text, lower case to their first spelling: a result
    // column the server names "cloannumber" is shown as "cLoanNumber".
    QHash<QString, QString> spellings;

    static SqlText parse(const QString &sql);

private:
    static SqlText parseAfresh(const QString &sql);
};

}  // namespace qv
