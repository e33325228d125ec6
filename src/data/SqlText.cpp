/*
 * Rewrites an SQL statement into the form the server accepts, in one left-to-right scan. Comments,
 * string literals (plain, E'' and dollar-quoted), quoted identifiers and "::" casts are copied
 * through unchanged. Each ":name" becomes "$n", and the first spelling of every bare identifier is
 * recorded. parse() caches the outcome per thread, keyed by the exact text, so a screen that sets
 * the same statement again skips the scan.
 */
#include "data/SqlText.h"

namespace qv {

namespace {

bool identStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool identPart(QChar c)
{
    // '$' counts as part of a bare identifier, but the parameter-name and dollar-tag scans stop at
    // it.
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

}  // namespace

SqlText SqlText::parse(const QString &sql)
{
    // A screen sets the same statements each time it is made: each text is
    // parsed once per thread (the parts are shared copies).
    thread_local QHash<QString, SqlText> parsed;
    const auto known = parsed.constFind(sql);
    if (known != parsed.cend())
        return *known;
    // The cache is bounded by emptying it completely once it reaches 512 texts, not by evicting
    // single entries.
    if (parsed.size() >= 512)
        parsed.clear();
    return *parsed.insert(sql, parseAfresh(sql));
}

SqlText SqlText::parseAfresh(const QString &sql)
{
    SqlText out;
    QHash<QString, int> numbers;
    QString text;
    text.reserve(sql.size());
    const qsizetype n = sql.size();
    // Keeps only the first spelling per lower-case key: "cLoanNumber" then "CLOANNUMBER" leaves
    // "cLoanNumber".
    auto remember = [&](const QString &ident) {
        const QString lower = ident.toLower();
        if (!out.spellings.contains(lower))
            out.spellings.insert(lower, ident);
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == u'-' && next == u'-') {  // line comment
            // The newline is not consumed here; the next pass copies it as an ordinary character.
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            text += sql.mid(i, stop - i);
            i = stop;
        } else if (c == u'/' && next == u'*') {  // block comment, nested
            qsizetype j = i + 2;
            int depth = 1;
            while (j < n && depth > 0) {
                if (sql[j] == u'/' && j + 1 < n && sql[j + 1] == u'*') {
                    ++depth;
                    j += 2;
                } else if (sql[j] == u'*' && j + 1 < n && sql[j + 1] == u'/') {
                    --depth;
                    j += 2;
                } else {
                    ++j;
                }
            }
            text += sql.mid(i, j - i);
            i = j;
        } else if (c == u'\'') {  // string literal; E'' strings know backslash escapes
            // Escapes apply only when the quote directly follows an E that does not end a longer
            // identifier: "E'it\'s'" escapes, while "name'x'" does not.
            const bool escapes = i > 0 && (sql[i - 1] == u'e' || sql[i - 1] == u'E') &&
                                 (i < 2 || !identPart(sql[i - 2]));
            qsizetype j = i + 1;
            while (j < n) {
                if (escapes && sql[j] == u'\\') {
                    // Skips the escaped character, so "\'" does not close the literal;
                    // overshooting past n is clamped below.
                    j += 2;
                } else if (sql[j] == u'\'') {
                    // A doubled quote '' stays inside the literal.
                    if (j + 1 < n && sql[j + 1] == u'\'')
                        j += 2;
                    else
                        break;
                } else {
                    ++j;
                }
            }
            // Takes in the closing quote, or stops at the end of an unclosed literal.
            j = qMin(j + 1, n);
            text += sql.mid(i, j - i);
            i = j;
        } else if (c == u'"') {  // quoted identifier
            qsizetype j = i + 1;
            QString ident;
            while (j < n) {
                if (sql[j] == u'"') {
                    if (j + 1 < n && sql[j + 1] == u'"') {
                        ident += u'"';
                        j += 2;
                        continue;
                    }
                    break;
                }
                ident += sql[j++];
            }
            j = qMin(j + 1, n);
            text += sql.mid(i, j - i);
            i = j;
        } else if (c == u'$' && (i == 0 || !identPart(sql[i - 1])) && (next == u'$' || identStart(next))) {
            // dollar quote $tag$ ... $tag$ (a positional $1 is not one)
            qsizetype j = i + 1;
            while (j < n && identPart(sql[j]) && sql[j] != u'$')
                ++j;
            // A tag such as "$body$" runs to its next occurrence; an unclosed one runs to the end,
            // and a tag with no closing '$' copies the lone '$'.
            if (j < n && sql[j] == u'$') {
                const QString tag = sql.mid(i, j - i + 1);
                const qsizetype end = sql.indexOf(tag, j + 1);
                const qsizetype stop = end < 0 ? n : end + tag.size();
                text += sql.mid(i, stop - i);
                i = stop;
            } else {
                text += c;
                ++i;
            }
        } else if (c == u':' && next == u':') {  // cast
            // Both colons are consumed together so that "x::int" is not read as a parameter named
            // "int".
            text += QStringLiteral("::");
            i += 2;
        } else if (c == u':' && identStart(next)) {
            qsizetype j = i + 1;
            while (j < n && identPart(sql[j]) && sql[j] != u'$')
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            const QString key = name.toLower();
            auto it = numbers.find(key);
            if (it == numbers.end()) {
                out.parameterNames.append(name);
                // The number is the list size after appending, so the first name gets 1: ":id =
                // :ID or :x" becomes "$1 = $1 or $2" with names {"id", "x"}.
                it = numbers.insert(key, static_cast<int>(out.parameterNames.size()));
            }
            text += u'$' + QString::number(*it);
            i = j;
        } else if (identStart(c)) {
            qsizetype j = i + 1;
            while (j < n && identPart(sql[j]))
                ++j;
            const QString ident = sql.mid(i, j - i);
            // Keywords are recorded too, since every bare word goes through here.
            remember(ident);
            text += ident;
            i = j;
        } else {
            text += c;
            ++i;
        }
    }
    // Stored as UTF-8, the form sent to the server.
    out.text = text.toUtf8();
    return out;
}

}  // namespace qv
