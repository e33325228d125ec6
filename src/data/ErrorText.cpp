/*
 * Turns a server error's diagnostics into a sentence for the user. fncDbErrorText picks a branch
 * by SQLSTATE; the unique and foreign-key branches read the detail's "Key (...)=(...)" through
 * parseKey, whose column parts keyColumn strips of function and cast words. Namer wraps the
 * optional label and value callbacks so that each one falls back to the server's column name or
 * quoted value. A state with no branch here, or a branch whose details are missing, ends with the
 * server's own text. The public fnc*Text helpers word the size refusals, and the branches here
 * reuse them.
 */
#include "data/ErrorText.h"

#include <QRegularExpression>
#include <QStringList>

namespace qv {

namespace {

// SQLSTATE codes the words are given for.
namespace State {
const QLatin1String UniqueViolation("23505");
const QLatin1String ForeignKeyViolation("23503");
const QLatin1String NotNullViolation("23502");
const QLatin1String CheckViolation("23514");
const QLatin1String StringTooLong("22001");
const QLatin1String NumberOutOfRange("22003");
const QLatin1String InvalidText("22P02");
const QLatin1String DateOutOfRange("22008");
const QLatin1String BadDateFormat("22007");
const QLatin1String LockNotAvailable("55P03");
const QLatin1String Cancelled("57014");
const QLatin1String Deadlock("40P01");
const QLatin1String SerializationFailure("40001");
}  // namespace State

// What the user calls the rows of a table that still refers to a row.
QString tableWords(const QString &table)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("tblloans"), QStringLiteral("loan and deposit accounts")},
        {QStringLiteral("tblloanstransactions"), QStringLiteral("account transactions")},
        {QStringLiteral("mtblborrower"), QStringLiteral("borrowers")},
        {QStringLiteral("mtbllender"), QStringLiteral("lenders")},
        {QStringLiteral("mtblproduct"), QStringLiteral("products")},
        {QStringLiteral("tblmandatecontract"), QStringLiteral("mandate contracts")},
        {QStringLiteral("tblmandate_trace_contract"), QStringLiteral("mandate contract changes")},
        {QStringLiteral("tblmandateproducts"), QStringLiteral("mandate contract products")},
        {QStringLiteral("tblmandateparticipants"), QStringLiteral("mandate contract participants")},
        {QStringLiteral("tblmandatelimits"), QStringLiteral("mandate contract limits")},
        {QStringLiteral("tblsyscurrencyhist"), QStringLiteral("exchange rates")},
        {QStringLiteral("tbllupsectorcode"), QStringLiteral("sector codes")},
        {QStringLiteral("tblsysloginhist"), QStringLiteral("the login history")},
    };
    // The lookup lower-cases the name, so "TblLoans" finds the same words as "tblloans"; a table
    // not in the list is called "other records".
    return words.value(table.toLower(), QStringLiteral("other records"));
}

// The column a key part of a detail names: "ccode" of "lower((ccode)::text)".
QString keyColumn(const QString &part)
{
    static const QStringList notColumns{QStringLiteral("lower"),     QStringLiteral("upper"),
                                        QStringLiteral("trim"),      QStringLiteral("btrim"),
                                        QStringLiteral("coalesce"),  QStringLiteral("text"),
                                        QStringLiteral("varchar"),   QStringLiteral("character"),
                                        QStringLiteral("varying"),   QStringLiteral("bpchar")};
    // The first identifier that is not a function or cast word wins: in "lower((ccode)::text)",
    // "lower" is skipped and "ccode" is returned, before "text" is reached.
    static const QRegularExpression ident(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
    auto it = ident.globalMatch(part);
    while (it.hasNext()) {
        const QString word = it.next().captured(0);
        if (!notColumns.contains(word.toLower()))
            return word.toLower();
    }
    // When every word is a function or cast word, or the part has no identifier at all, the whole
    // part trimmed and lower-cased stands as the column.
    return part.trimmed().toLower();
}

// "Key (a, b)=(x, y) ..." of a unique or foreign-key detail.
struct KeyDetail {
    QStringList columns;
    QStringList values;
};

KeyDetail parseKey(const QString &detail)
{
    // Both groups are greedy, so a value that holds ")=(" or ", " is still taken whole up to the
    // last ")=(" before the closing words.
    static const QRegularExpression re(QStringLiteral(R"(^Key \((.*)\)=\((.*)\) (already exists|is not present|is still referenced))"));
    KeyDetail k;
    const auto m = re.match(detail);
    if (!m.hasMatch())
        return k;
    for (const QString &part : m.captured(1).split(QStringLiteral(", ")))
        k.columns << keyColumn(part);
    const QString values = m.captured(2);
    // With one column the values are not split, because a single text value may itself contain ",
    // ".
    k.values = k.columns.size() == 1 ? QStringList{values} : values.split(QStringLiteral(", "));
    // If the counts disagree the values are dropped, and values.value(i) then gives an empty
    // string, which Namer::value passes on as the quoted value.
    if (k.values.size() != k.columns.size())
        k.values = QStringList();
    return k;
}

class Namer {
public:
    // Keeps only a reference, so the ErrorFieldNames must outlive the Namer; fncDbErrorText builds
    // it as a local over its own argument.
    explicit Namer(const ErrorFieldNames &names) : names_(names) {}

    // The label of a column, or the column's own name.
    QString label(const QString &column) const
    {
        // Either callback may be unset; an unset one and an empty answer are both treated as not
        // known.
        const QString l = names_.label ? names_.label(column) : QString();
        return l.isEmpty() ? column : l;
    }
    // True only when a label callback exists and gives a non-empty label, so that callers can tell
    // a real label from the column's own name.
    bool knows(const QString &column) const { return names_.label && !names_.label(column).isEmpty(); }
    // The value written, else the one the server quotes.
    QString value(const QString &column, const QString &quoted) const
    {
        const QString v = names_.value ? names_.value(column) : QString();
        return v.isEmpty() ? quoted : v;
    }

private:
    const ErrorFieldNames &names_;
};

// For "Key (ccode)=(A1) already exists" with a label "Code", the result is "Code 'A1' is already
// used"; a program-written value replaces "A1" when the value callback has one.
QString uniqueText(const DbDiagnostics &diag, const Namer &n)
{
    const KeyDetail k = parseKey(diag.detail);
    if (k.columns.isEmpty())
        return QStringLiteral("This record is already there: a value that must be unique is already used");
    if (k.columns.size() == 1)
        return QStringLiteral("%1 '%2' is already used")
            .arg(n.label(k.columns[0]), n.value(k.columns[0], k.values.value(0)));
    QStringList parts;
    for (int i = 0; i < k.columns.size(); ++i)
        parts << QStringLiteral("%1 '%2'").arg(n.label(k.columns[i]), n.value(k.columns[i], k.values.value(i)));
    return QStringLiteral("The combination %1 is already used").arg(parts.join(QStringLiteral(", ")));
}

QString foreignKeyText(const DbDiagnostics &diag, const Namer &n)
{
    // Checked before parseKey, which also accepts the "is still referenced" form and would
    // otherwise word a refused delete as a missing choice.
    static const QRegularExpression from(QStringLiteral(R"(is still referenced from table "([^"]+)\")"));
    const auto m = from.match(diag.detail);
    if (m.hasMatch())
        return QStringLiteral("This record cannot be deleted: it is still used by %1")
            .arg(tableWords(m.captured(1)));
    // What is left here is the "is not present" form: the chosen row is missing, and only the
    // column labels are named.
    const KeyDetail k = parseKey(diag.detail);
    if (k.columns.isEmpty())
        return QStringLiteral("A chosen entry does not exist any more; another user may have deleted it");
    QStringList labels;
    for (const QString &c : k.columns)
        labels << n.label(c);
    return QStringLiteral("The chosen %1 does not exist any more; another user may have deleted it")
        .arg(labels.join(QStringLiteral(", ")));
}

QString checkText(const DbDiagnostics &diag, const Namer &n)
{
    // our constraints are named <prefix>_<table>_<column>
    const QString column = diag.constraint.section(QLatin1Char('_'), -1).toLower();
    // The suffix is only a guess, so it is named only when the label callback knows it.
    if (!column.isEmpty() && n.knows(column))
        return QStringLiteral("The value of %1 is not allowed").arg(n.label(column));
    return QStringLiteral("A value is outside what the database allows for this record");
}

QString tooLongText(const DbDiagnostics &diag, const Namer &n)
{
    // The first "(digits)" in the server text is the limit, e.g. 20 from "character varying(20)";
    // with no match the sentence gives no number.
    static const QRegularExpression size(QStringLiteral(R"(\((\d+)\))"));
    const auto m = size.match(diag.serverText);
    const QString limit = m.hasMatch() ? m.captured(1) : QString();
    const QString what = diag.column.isEmpty() ? QStringLiteral("A text") : n.label(diag.column);
    return limit.isEmpty() ? QStringLiteral("%1 is longer than its field allows").arg(what)
                           : fncTooLongText(what, limit.toInt());
}

QString tooLargeText(const DbDiagnostics &diag, const Namer &n)
{
    // The detail states the bound as "less than 10^5", so 5 is the number of digits allowed before
    // the decimal point.
    static const QRegularExpression digits(QStringLiteral(R"(less than 10\^(\d+))"));
    const auto m = digits.match(diag.detail);
    const QString what = diag.column.isEmpty() ? QStringLiteral("A number") : n.label(diag.column);
    if (m.hasMatch())
        return fncTooLargeText(what, m.captured(1).toInt());
    return QStringLiteral("%1 is too large for its field").arg(what);
}

QString invalidText(const DbDiagnostics &diag)
{
    static const QRegularExpression re(QStringLiteral(R"(invalid input syntax for type (\w[\w ]*): "(.*)\")"));
    const auto m = re.match(diag.serverText);
    if (!m.hasMatch())
        return diag.serverText;
    const QString type = m.captured(1);
    // Any type not starting with "date" or "timestamp", such as "integer" or "numeric", is called
    // a number.
    const bool date = type.startsWith(QLatin1String("date")) || type.startsWith(QLatin1String("timestamp"));
    return QStringLiteral("'%1' is not a valid %2").arg(m.captured(2), date ? QStringLiteral("date") : QStringLiteral("number"));
}

}  // namespace

QString fncBusyRowText()
{
    return QStringLiteral("Another user's work is holding this account. Please try again in a moment.");
}

QString fncFieldWords(const QString &label, const QString &name)
{
    if (!label.isEmpty())
        return label;
    // A prefix is removed only when an upper-case letter follows it, and "id" is tried before "i"
    // and "d": "idLoan" gives "Loan", while "code" is left as it is.
    static const QRegularExpression prefix(QStringLiteral("^(lup_|id|dt|c|f|i|d|b)(?=[A-Z])"));
    QString rest = name;
    rest.remove(prefix);
    QString words;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar ch = rest[i];
        // Underscores become spaces: "loan_type" gives "loan type".
        if (ch == u'_') {
            words += u' ';
            continue;
        }
        // A space goes only where a lower-case letter is followed by an upper-case one, so a run
        // of capitals such as "ABC" stays one word.
        if (i > 0 && ch.isUpper() && rest[i - 1].isLower())
            words += u' ';
        words += ch;
    }
    // Collapses the double spaces and trims the edge spaces that leading, trailing or doubled
    // underscores leave.
    words = words.simplified();
    // A name that leaves no words, such as "_", is given back as it stands.
    return words.isEmpty() ? name : words;
}

QString fncTooLongText(const QString &label, int characters)
{
    return QStringLiteral("%1 is longer than %2 characters").arg(label).arg(characters);
}

QString fncTooLargeText(const QString &label, int digitsBeforePoint)
{
    return QStringLiteral("%1 is too large (at most %2 digits before the decimal point)").arg(label).arg(digitsBeforePoint);
}

QString fncTooManyDecimalsText(const QString &label, int decimals)
{
    // A scale of 0 means no decimals are allowed, so the sentence asks for a whole number.
    if (decimals == 0)
        return QStringLiteral("%1 must be a whole number").arg(label);
    return QStringLiteral("%1 has more than %2 decimals").arg(label).arg(decimals);
}

QString fncDbErrorText(const DbDiagnostics &diag, const ErrorFieldNames &names)
{
    const Namer n(names);
    const QString &s = diag.sqlState;
    if (s == State::UniqueViolation)
        return uniqueText(diag, n);
    if (s == State::ForeignKeyViolation)
        return foreignKeyText(diag, n);
    // A not-null refusal without a column name falls through to the server's text.
    if (s == State::NotNullViolation && !diag.column.isEmpty())
        return QStringLiteral("Field '%1' must have a value").arg(n.label(diag.column));
    // a check the database code raised itself names no constraint and is
    // already in words
    if (s == State::CheckViolation && !diag.constraint.isEmpty())
        return checkText(diag, n);
    if (s == State::StringTooLong)
        return tooLongText(diag, n);
    if (s == State::NumberOutOfRange)
        return tooLargeText(diag, n);
    if (s == State::InvalidText)
        return invalidText(diag);
    if (s == State::DateOutOfRange || s == State::BadDateFormat)
        return QStringLiteral("A date is not valid or is outside the years 1900 to 9999");
    if (s == State::LockNotAvailable)
        return fncBusyRowText();
    if (s == State::Cancelled)
        return QStringLiteral("The call was cancelled before it finished");
    if (s == State::Deadlock || s == State::SerializationFailure)
        return QStringLiteral("Another user changed the same records at the same moment. Please try again.");
    // Every other state, including text raised by the program's own database code, is passed on
    // unchanged.
    return diag.serverText;
}

}  // namespace qv
