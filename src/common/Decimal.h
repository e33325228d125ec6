#pragma once

#include <QString>

#include <compare>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// An exact decimal number: a 128-bit integer with a decimal scale (value =
// units / 10^scale), up to 38 digits. Amounts are numeric(19,4) in the
// database and travel as their exact text; no binary floating point is
// involved anywhere on the way.
//
// Addition and subtraction keep the larger scale, multiplication adds the
// scales, division rounds to the scale it is given. Rounding is half away
// from zero, as the database's round() does. Overflow raises ConversionError.
class Decimal {
public:
    __extension__ typedef __int128 Units;

    static constexpr int kMaxDigits = 38;
    static constexpr int kMaxScale = 38;
    // Scale of a quotient when none is asked for.
    static constexpr int kDefaultDivisionScale = 10;

    constexpr Decimal() = default;
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    constexpr Decimal(T value) : units_(static_cast<Units>(value))
    {
    }

    // units / 10^scale
    static Decimal fromUnits(Units units, int scale);

    // Exact text: optional sign, digits, optional point and digits
    // ("-1234.5600", "0.1", ".5"). Surrounding blanks are allowed in parse();
    // parseExact() takes the database's own text and nothing else.
    static Decimal parse(QStringView text);
    static Decimal parse(std::string_view text);
    static bool tryParse(std::string_view text, Decimal &out);
    static Decimal parseExact(const char *text, std::size_t length);

    // The shortest decimal text that reads back as the same double, rounded
    // to at most maxScale places. For rates (doubles) meeting amounts.
    static Decimal fromDouble(double value, int maxScale = 10);

    Units units() const { return units_; }
    int scale() const { return scale_; }

    bool isZero() const { return units_ == 0; }
    bool isNegative() const { return units_ < 0; }
    int sign() const { return units_ < 0 ? -1 : (units_ > 0 ? 1 : 0); }

    Decimal abs() const;
    Decimal operator-() const;

    // Rounded (half away from zero) or extended to exactly this many places.
    Decimal rounded(int scale) const;
    // Without trailing zeros after the point.
    Decimal normalized() const;
    // Digits before the point (none for 0.5) and places after it that are
    // not trailing zeros: what a numeric(p, s) column must hold.
    int integerDigits() const;
    int significantDecimals() const;

    Decimal operator+(const Decimal &o) const;
    Decimal operator-(const Decimal &o) const;
    Decimal operator*(const Decimal &o) const;
    // Quotient with kDefaultDivisionScale places or the larger scale of the
    // operands; dividing by zero raises ConversionError.
    Decimal operator/(const Decimal &o) const;
    Decimal divided(const Decimal &o, int resultScale) const;

    Decimal &operator+=(const Decimal &o) { return *this = *this + o; }
    Decimal &operator-=(const Decimal &o) { return *this = *this - o; }
    Decimal &operator*=(const Decimal &o) { return *this = *this * o; }
    Decimal &operator/=(const Decimal &o) { return *this = *this / o; }

    // By value: 0.30 == 0.3.
    std::strong_ordering operator<=>(const Decimal &o) const;
    bool operator==(const Decimal &o) const { return (*this <=> o) == 0; }

    // The text with exactly scale() places ("0.30", "-1234.5600", "7").
    std::string toStdString() const;
    QString toString() const;

    double toDouble() const;
    // The integer part (truncated toward zero); raises when out of range.
    qint64 toInt64() const;

private:
    Units units_ = 0;
    int scale_ = 0;
};

}  // namespace qv
