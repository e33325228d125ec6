/*
 * Implements Decimal as a signed 128-bit count of units with a scale, keeping every magnitude
 * below 10^38 so that any result fits in 38 digits. Constructors and parsers funnel through
 * fromUnits or parseDigits, which enforce that bound and the scale range. Arithmetic scales
 * operands up with kPow10, detects 128-bit wrap with compiler overflow builtins, and raises
 * ConversionError rather than returning a wrapped value. Division and rounding share divRound, so
 * every rounding is half away from zero.
 */
#include "common/Decimal.h"

#include "common/Errors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace qv {

namespace {

using Units = Decimal::Units;

// 10^0 .. 10^38; 10^38 < 2^127.
constexpr std::array<Units, 39> makePowers()
{
    std::array<Units, 39> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}
constexpr std::array<Units, 39> kPow10 = makePowers();
constexpr Units kLimit = kPow10[38];  // exclusive bound of |units|

[[noreturn]] void overflow()
{
    throw ConversionError(QStringLiteral("Decimal overflow: the result has more than 38 digits"));
}

Units checked(Units u)
{
    if (u >= kLimit || u <= -kLimit)
        overflow();
    return u;
}

Units mulChecked(Units a, Units b)
{
    Units r = 0;
    // The builtin reports a product that wrapped 128 bits; checked then applies the 38-digit
    // bound.
    if (__builtin_mul_overflow(a, b, &r))
        overflow();
    return checked(r);
}

// units * 10^by, by >= 0
Units scaleUp(Units u, int by)
{
    if (by == 0)
        return u;
    // kPow10 ends at 10^38, so a larger shift cannot be looked up.
    if (by > 38)
        overflow();
    return mulChecked(u, kPow10[static_cast<std::size_t>(by)]);
}

Units absUnits(Units u)
{
    return u < 0 ? -u : u;
}

// n / d rounded half away from zero (d != 0).
Units divRound(Units n, Units d)
{
    Units q = n / d;
    const Units r = n % d;
    const Units ar = absUnits(r), ad = absUnits(d);
    // Example: -25 / 10 gives q -2 and r -5; 5 >= 10 - 5 and the signs differ, so q becomes -3,
    // meaning -2.5 rounds to -3.
    if (ar >= ad - ar)  // 2|r| >= |d| without overflow
        q += ((n < 0) != (d < 0)) ? -1 : 1;
    return q;
}

std::string unitsText(Units u)
{
    if (u == 0)
        return "0";
    const bool neg = u < 0;
    if (neg)
        u = -u;
    char buf[48];
    int i = 0;
    // Digits come out least significant first and are reversed below; 48 bytes exceed the 39
    // digits any 128-bit magnitude can have.
    while (u > 0) {
        buf[i++] = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    }
    std::string s;
    s.reserve(static_cast<std::size_t>(i) + 1);
    if (neg)
        s.push_back('-');
    while (i > 0)
        s.push_back(buf[--i]);
    return s;
}

bool parseDigits(std::string_view t, Decimal &out)
{
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        neg = t[i] == '-';
        ++i;
    }
    Units u = 0;
    int digits = 0, scale = 0;
    bool point = false, any = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            any = true;
            // Leading zeros before the point are skipped so they do not count toward kMaxDigits,
            // while zeros after the point do count: "0.05" gives units 5 at scale 2.
            if (u == 0 && c == '0' && !point) {
                continue;  // leading zero
            }
            // Stopping at 38 digits keeps u below 10^38, so u * 10 + digit cannot wrap.
            if (++digits > Decimal::kMaxDigits)
                return false;
            u = u * 10 + (c - '0');
            if (point)
                ++scale;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // A sign or point with no digit, such as "-" or ".", is rejected; ".5" is accepted.
    if (!any || scale > Decimal::kMaxScale)
        return false;
    out = Decimal::fromUnits(neg ? -u : u, scale);
    return true;
}

}  // namespace

Decimal Decimal::fromUnits(Units units, int scale)
{
    if (scale < 0 || scale > kMaxScale)
        throw ConversionError(QStringLiteral("Decimal scale %1 is out of range").arg(scale));
    Decimal d;
    d.units_ = checked(units);
    d.scale_ = scale;
    return d;
}

bool Decimal::tryParse(std::string_view text, Decimal &out)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return parseDigits(text, out);
}

Decimal Decimal::parse(std::string_view text)
{
    Decimal d;
    if (!tryParse(text, d))
        throw ConversionError(QStringLiteral("'%1' is not a valid decimal number")
                                  .arg(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
    return d;
}

Decimal Decimal::parse(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    return parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

Decimal Decimal::parseExact(const char *text, std::size_t length)
{
    // The common case of the database's numeric text: fits in 18 digits.
    if (length > 0 && length < 19) {
        std::size_t i = 0;
        bool neg = false;
        if (text[0] == '-') {
            neg = true;
            i = 1;
        }
        std::int64_t u = 0;
        int scale = 0;
        bool point = false, ok = true, any = false;
        for (; i < length; ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9') {
                any = true;
                u = u * 10 + (c - '0');
                if (point)
                    ++scale;
            } else if (c == '.' && !point) {
                point = true;
            } else {
                ok = false;
                break;
            }
        }
        if (ok && any) {
            Decimal d;
            // Stored directly because 18 digits stay below 10^38 and the scale stays below
            // kMaxScale, so fromUnits' checks could not fail.
            d.units_ = neg ? -u : u;
            d.scale_ = scale;
            return d;
        }
    }
    return parse(std::string_view(text, length));
}

Decimal Decimal::fromDouble(double value, int maxScale)
{
    if (!std::isfinite(value))
        throw ConversionError(QStringLiteral("%1 is not a finite number").arg(value));
    char buf[512];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // here in fixed notation; 512 bytes hold the longest fixed form of any double.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (res.ec != std::errc())
        overflow();
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    // Too many places for 38 digits: cut the text (one guard digit) first.
    const auto dot = text.find('.');
    // Example: with maxScale 2, "0.12345" is cut to "0.123", and rounded(2) below then gives 0.12.
    if (dot != std::string_view::npos && text.size() - dot - 1 > static_cast<std::size_t>(maxScale) + 1)
        text = text.substr(0, dot + 1 + static_cast<std::size_t>(maxScale) + 1);
    Decimal d;
    // More than 38 digits, as for 1e40, fails parsing and is reported as overflow.
    if (!parseDigits(text, d))
        overflow();
    return d.scale_ > maxScale ? d.rounded(maxScale) : d;
}

Decimal Decimal::abs() const
{
    return fromUnits(absUnits(units_), scale_);
}

Decimal Decimal::operator-() const
{
    return fromUnits(-units_, scale_);
}

Decimal Decimal::rounded(int scale) const
{
    if (scale < 0 || scale > kMaxScale)
        throw ConversionError(QStringLiteral("Decimal scale %1 is out of range").arg(scale));
    // Widening multiplies the units: 1.5 at scale 3 is 15 * 100 = 1500.
    if (scale >= scale_)
        return fromUnits(scaleUp(units_, scale - scale_), scale);
    // Narrowing divides with rounding: 1.235 at scale 2 is divRound(1235, 10) = 124, meaning 1.24.
    return fromUnits(divRound(units_, kPow10[static_cast<std::size_t>(scale_ - scale)]), scale);
}

Decimal Decimal::normalized() const
{
    Units u = units_;
    int s = scale_;
    // 1.2300 becomes 1.23, and zero at any scale becomes 0 at scale 0.
    while (s > 0 && u % 10 == 0) {
        u /= 10;
        --s;
    }
    return fromUnits(u, s);
}

Decimal Decimal::operator+(const Decimal &o) const
{
    const int s = std::max(scale_, o.scale_);
    Units r = 0;
    // Both operands are widened to the larger scale first: 1.5 + 0.25 is 150 + 25 = 175 at scale
    // 2.
    if (__builtin_add_overflow(scaleUp(units_, s - scale_), scaleUp(o.units_, s - o.scale_), &r))
        overflow();
    return fromUnits(r, s);
}

Decimal Decimal::operator-(const Decimal &o) const
{
    return *this + (-o);
}

Decimal Decimal::operator*(const Decimal &o) const
{
    Decimal a = *this, b = o;
    Units r = 0;
    // The plain product keeps both scales: 2.50 * 4.0 is 250 * 40 = 10000 at scale 3. On wrap,
    // more than 38 digits or a combined scale above kMaxScale, it retries with trailing zeros
    // stripped.
    if (__builtin_mul_overflow(a.units_, b.units_, &r) || r >= kLimit || r <= -kLimit ||
        a.scale_ + b.scale_ > kMaxScale) {
        a = a.normalized();
        b = b.normalized();
        if (a.scale_ + b.scale_ > kMaxScale)
            overflow();
        r = mulChecked(a.units_, b.units_);
    }
    return fromUnits(r, a.scale_ + b.scale_);
}

Decimal Decimal::operator/(const Decimal &o) const
{
    return divided(o, std::max({kDefaultDivisionScale, scale_, o.scale_}));
}

Decimal Decimal::divided(const Decimal &o, int resultScale) const
{
    if (o.units_ == 0)
        throw ConversionError(QStringLiteral("Division by zero"));
    if (resultScale < 0 || resultScale > kMaxScale)
        throw ConversionError(QStringLiteral("Decimal scale %1 is out of range").arg(resultScale));
    // (a / 10^sa) / (b / 10^sb) * 10^rs = a * 10^(rs + sb - sa) / b
    const int k = resultScale + o.scale_ - scale_;
    if (k >= 0)
        return fromUnits(divRound(scaleUp(units_, k), o.units_), resultScale);
    return fromUnits(divRound(units_, scaleUp(o.units_, -k)), resultScale);
}

std::strong_ordering Decimal::operator<=>(const Decimal &o) const
{
    // Equal scales compare units directly, and differing signs decide on the sign alone.
    if (scale_ == o.scale_)
        return units_ <=> o.units_;
    if (sign() != o.sign())
        return sign() <=> o.sign();
    // Same sign: compare at the common scale, falling back to the integer
    // parts when widening would overflow.
    const int s = std::max(scale_, o.scale_);
    Units a = 0, b = 0;
    if (!__builtin_mul_overflow(units_, kPow10[static_cast<std::size_t>(s - scale_)], &a) &&
        !__builtin_mul_overflow(o.units_, kPow10[static_cast<std::size_t>(s - o.scale_)], &b))
        return a <=> b;
    // When widening overflowed, integer parts are compared first and then the remainders below 1.
    // The remainders' widened units stay under 10^38, so the recursive comparison does not fall
    // back here again.
    const Units ia = units_ / kPow10[static_cast<std::size_t>(scale_)];
    const Units ib = o.units_ / kPow10[static_cast<std::size_t>(o.scale_)];
    if (ia != ib)
        return ia <=> ib;
    return (*this - Decimal(static_cast<long long>(ia))) <=> (o - Decimal(static_cast<long long>(ib)));
}

std::string Decimal::toStdString() const
{
    std::string digits = unitsText(absUnits(units_));
    if (scale_ > 0) {
        // Pads so that at least one digit precedes the point: units 5 at scale 3 becomes "0005",
        // then "0.005".
        if (digits.size() <= static_cast<std::size_t>(scale_))
            digits.insert(0, static_cast<std::size_t>(scale_) - digits.size() + 1, '0');
        digits.insert(digits.size() - static_cast<std::size_t>(scale_), 1, '.');
    }
    if (units_ < 0)
        digits.insert(0, 1, '-');
    return digits;
}

QString Decimal::toString() const
{
    return QString::fromStdString(toStdString());
}

double Decimal::toDouble() const
{
    const std::string s = toStdString();
    double d = 0;
    std::from_chars(s.data(), s.data() + s.size(), d);
    return d;
}

qint64 Decimal::toInt64() const
{
    // Division truncates toward zero: -2.7 is -27 / 10 = -2.
    const Units i = units_ / kPow10[static_cast<std::size_t>(scale_)];
    if (i > std::numeric_limits<qint64>::max() || i < std::numeric_limits<qint64>::min())
        throw ConversionError(QStringLiteral("%1 is out of the range of a 64-bit integer").arg(toString()));
    return static_cast<qint64>(i);
}

int Decimal::integerDigits() const
{
    QString text = normalized().toString();
    if (text.startsWith(u'-'))
        text.remove(0, 1);
    const QString whole = text.section(u'.', 0, 0);
    // A whole part of "0" counts no digits, so 0.5 gives 0 and 123.40 gives 3.
    return whole == u"0" ? 0 : static_cast<int>(whole.size());
}

int Decimal::significantDecimals() const
{
    // Trailing zeros are not counted, so 1.2300 gives 2.
    return normalized().scale();
}

}  // namespace qv
