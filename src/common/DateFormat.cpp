/*
 * Holds one shared date format behind a mutex and converts dates to and from text by walking that
 * format one letter run at a time. Each conversion takes a snapshot of format and separator once,
 * so a concurrent setShortDateFormat cannot switch formats halfway through a date. Year, month and
 * day runs map to numbers; any other character must match literally, with "/" standing for the
 * configured separator.
 */
#include "common/DateFormat.h"

#include "common/Errors.h"

#include <QMutex>
#include <QMutexLocker>

namespace qv {

namespace {

struct DateFormatState {
    QMutex mutex;
    QString format = QStringLiteral("yyyy-mm-dd");
    QChar separator = u'-';
};

DateFormatState &state()
{
    // A function-local static is constructed once, even when first calls arrive concurrently.
    static DateFormatState s;
    return s;
}

struct Snapshot {
    QString format;
    QChar separator;
};

Snapshot current()
{
    DateFormatState &s = state();
    QMutexLocker lock(&s.mutex);
    return {s.format, s.separator};
}

// The run of the same letter starting at i (case-insensitive).
qsizetype runLength(const QString &f, qsizetype i)
{
    const QChar c = f[i].toLower();
    qsizetype n = 1;
    while (i + n < f.size() && f[i + n].toLower() == c)
        ++n;
    return n;
}

}  // namespace

void setShortDateFormat(const QString &format, QChar separator)
{
    DateFormatState &s = state();
    QMutexLocker lock(&s.mutex);
    s.format = format;
    s.separator = separator;
}

QString shortDateFormat()
{
    return current().format;
}

QChar dateSeparator()
{
    return current().separator;
}

QString dateToText(const QDate &date)
{
    if (!date.isValid())
        return QString();
    const Snapshot fmt = current();
    const QString &f = fmt.format;
    QString out;
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i].toLower();
        if (c == u'y' || c == u'm' || c == u'd') {
            const qsizetype n = runLength(f, i);
            // With "d/m/yy" and separator ".", 5 March 2024 becomes "5.3.24": one-letter month or
            // day runs are not padded, longer runs pad to two digits, and two or fewer y letters
            // keep only the last two year digits.
            if (c == u'y')
                out += n <= 2 ? QString::number(date.year() % 100).rightJustified(2, u'0')
                              : QString::number(date.year()).rightJustified(4, u'0');
            else
                out += QString::number(c == u'm' ? date.month() : date.day())
                           .rightJustified(n >= 2 ? 2 : 1, u'0');
            i += n;
        } else {
            out += f[i] == u'/' ? fmt.separator : f[i];
            ++i;
        }
    }
    return out;
}

QDate textToDate(QStringView text)
{
    const Snapshot fmt = current();
    const QString &f = fmt.format;
    const QString t = text.trimmed().toString();
    auto fail = [&]() -> QDate {
        throw ConversionError(QStringLiteral("'%1' is not a valid date").arg(text.toString()));
    };
    int year = -1, month = -1, day = -1;
    qsizetype p = 0;
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i].toLower();
        if (c == u'y' || c == u'm' || c == u'd') {
            const qsizetype n = runLength(f, i);
            qsizetype digits = 0;
            // Reading is greedy and bounded by the field, not by the run length: up to four year
            // digits and up to two for month or day, so "d" still reads "12".
            while (p + digits < t.size() && t[p + digits].isDigit() && digits < (c == u'y' ? 4 : 2))
                ++digits;
            if (digits == 0)
                return fail();
            const int v = t.mid(p, digits).toInt();
            // A year of one or two digits is taken as 20xx, so "24" gives 2024.
            if (c == u'y')
                year = digits <= 2 ? 2000 + v : v;
            else if (c == u'm')
                month = v;
            else
                day = v;
            p += digits;
            i += n;
        } else {
            const QChar expected = f[i] == u'/' ? fmt.separator : f[i];
            if (p >= t.size() || t[p] != expected)
                return fail();
            ++p;
            ++i;
        }
    }
    // Leftover text, or a field the format never names (no year letter, say), makes the text
    // invalid.
    if (p != t.size() || year < 0 || month < 0 || day < 0)
        return fail();
    const QDate d(year, month, day);
    // Fields that are each in range can still form no date, such as 2023-02-30.
    if (!d.isValid())
        return fail();
    return d;
}

QString dateTimeToText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QString();
    const QTime t = dateTime.time();
    // Midnight counts as a date-only value and gets no time part.
    if (t == QTime(0, 0))
        return dateToText(dateTime.date());
    return dateToText(dateTime.date()) + u' ' + t.toString(QStringLiteral("hh:mm:ss"));
}

}  // namespace qv
