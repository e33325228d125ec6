/*
 * Formats numbers by patterns such as "#,##0.00;(#,##0.00);none". The format splits on ';' outside
 * quotes into positive, negative and zero sections, each parsed into a Section with literal prefix
 * and suffix, zero-digit counts, place limits and a thousands flag. formatNumber rounds with the
 * first section's places to choose a section, and render prints the absolute value through it.
 * Doubles and integers become Decimal first, so rounding stays decimal.
 */
#include "common/DisplayFormat.h"

#include "common/Errors.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

struct Section {
    QString prefix, suffix;
    int minInt = 0;      // "0" before the point
    int minDec = 0;      // "0" after the point
    int maxDec = 0;      // "0" and "#" after the point
    bool thousands = false;
    bool empty = true;   // nothing at all in the section
};

Section parseSection(const QString &text)
{
    Section s;
    s.empty = text.isEmpty();
    bool seenPlaceholder = false, afterPoint = false;
    QString pending;  // literal text since the last placeholder
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // After the point, '.' and ',' are literal text, not placeholders.
        const bool placeholder = c == u'0' || c == u'#' || (c == u'.' && !afterPoint) ||
                                 (c == u',' && !afterPoint);
        if (!placeholder) {
            if (c == u'"' || c == u'\'') {
                // A quoted run is literal up to the matching quote, or to the end when the quote
                // is unclosed.
                const qsizetype end = text.indexOf(c, i + 1);
                const qsizetype stop = end < 0 ? text.size() : end;
                pending += text.mid(i + 1, stop - i - 1);
                i = stop;
            } else {
                pending += c;
            }
            continue;
        }
        if (!seenPlaceholder)
            s.prefix = pending;  // text between placeholders is dropped
        pending.clear();
        seenPlaceholder = true;
        if (c == u'.') {
            afterPoint = true;
        } else if (c == u',') {
            s.thousands = true;
        } else if (afterPoint) {
            ++s.maxDec;
            // minDec is the position of the last '0' after the point, so "0.#0" gives maxDec 2 and
            // minDec 2.
            if (c == u'0')
                s.minDec = s.maxDec;
        } else if (c == u'0') {
            ++s.minInt;
        }
    }
    // A section with no placeholder is all prefix, so a zero section "none" prints just "none".
    if (seenPlaceholder)
        s.suffix = pending;
    else
        s.prefix = pending;
    return s;
}

QList<QString> splitSections(const QString &format)
{
    QList<QString> out;
    QString cur;
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            // Quotes stay in the section text so parseSection can still treat their contents as
            // literal.
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            out.append(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    out.append(cur);
    return out;
}

// |value| already rounded to s.maxDec places.
QString render(const Decimal &absValue, const Section &s)
{
    const std::string text = absValue.rounded(s.maxDec).toStdString();
    const auto dot = text.find('.');
    std::string intPart = dot == std::string::npos ? text : text.substr(0, dot);
    std::string decPart = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // A lone zero integer part is dropped so that "#.00" shows 0.5 as ".50"; the minInt zeros are
    // added back next.
    if (intPart == "0")
        intPart.clear();
    if (static_cast<int>(intPart.size()) < s.minInt)
        intPart.insert(0, static_cast<std::size_t>(s.minInt) - intPart.size(), '0');
    if (s.thousands && intPart.size() > 3) {
        std::string grouped;
        int count = 0;
        // Commas go in every three digits from the right, so 1234567 becomes "1,234,567".
        for (auto it = intPart.rbegin(); it != intPart.rend(); ++it, ++count) {
            if (count > 0 && count % 3 == 0)
                grouped.push_back(',');
            grouped.push_back(*it);
        }
        intPart.assign(grouped.rbegin(), grouped.rend());
    }
    // Trailing zeros beyond minDec are trimmed, so "0.0#" shows 1.50 as "1.5".
    while (static_cast<int>(decPart.size()) > s.minDec && !decPart.empty() && decPart.back() == '0')
        decPart.pop_back();
    QString out = s.prefix + QString::fromLatin1(intPart);
    if (!decPart.empty())
        out += u'.' + QString::fromLatin1(decPart);
    return out + s.suffix;
}

}  // namespace

QString formatNumber(const Decimal &value, const QString &format)
{
    if (format.isEmpty())
        return value.normalized().toString();
    const QList<QString> texts = splitSections(format);
    QList<Section> sections;
    for (const QString &t : texts)
        sections.append(parseSection(t));
    const Section &positive = sections[0];
    // The first section's places decide the sign and zero cases: with "0.00", -0.004 rounds to
    // zero and prints "0.00" without a minus.
    const Decimal rounded = value.rounded(positive.maxDec);
    if (rounded.isZero()) {
        if (sections.size() >= 3 && !sections[2].empty)
            return render(Decimal(), sections[2]);
        return render(Decimal(), positive);
    }
    if (rounded.isNegative()) {
        if (sections.size() >= 2 && !sections[1].empty)
            return render(value.abs(), sections[1]);
        // Without a negative section, the minus goes before the prefix.
        return u'-' + render(value.abs(), positive);
    }
    return render(value, positive);
}

QString generalNumber(double value)
{
    // Gives up to 15 significant digits. An exponent form is redone in fixed notation with 14 -
    // exponent places and its trailing zeros are trimmed, so 1e-5 gives "0.00001" and 1e20 gives
    // "100000000000000000000".
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(u'e') || !std::isfinite(value))
        return text;
    const int exponent = static_cast<int>(std::floor(std::log10(std::abs(value))));
    text = QString::number(value, 'f', std::clamp(14 - exponent, 0, 60));
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

QString formatNumber(double value, const QString &format)
{
    Decimal d;
    try {
        d = Decimal::fromDouble(value, 20);
    } catch (const ConversionError &) {
        return QString::number(value, 'g', 15);  // beyond 38 digits: no format applies sensibly
    }
    return formatNumber(d, format);
}

QString formatNumber(qint64 value, const QString &format)
{
    return formatNumber(Decimal(value), format);
}

}  // namespace qv
