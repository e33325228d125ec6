// Amounts are exact: no binary floating point between the database's text
// and the screen.
#include "common/Decimal.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

using qv::Decimal;

namespace {

// Every text in these tests goes through Decimal::parse, and bad text is expected to throw
// ConversionError.
Decimal d(const char *text)
{
    return Decimal::parse(std::string_view(text));
}

}  // namespace

TEST(Decimal, SumsOfCentsAreExact)
{
    EXPECT_EQ(d("0.10") + d("0.20"), d("0.30"));
    EXPECT_EQ((d("0.10") + d("0.20")).toStdString(), "0.30");
    // a double would give 0.30000000000000004 here
    Decimal sum;
    // A thousand additions of 0.01 keep exactly two places and give 10.00.
    for (int i = 0; i < 1000; ++i)
        sum += d("0.01");
    EXPECT_EQ(sum.toStdString(), "10.00");
}

TEST(Decimal, LargeAmountsKeepTheirLastDigit)
{
    // The result keeps the larger scale of its operands, 4, across 19 significant digits.
    EXPECT_EQ((d("1000000000000000") - d("0.0001")).toStdString(), "999999999999999.9999");
    EXPECT_EQ((d("999999999999999.9999") + d("0.0001")).toStdString(), "1000000000000000.0000");
    EXPECT_EQ(d("-999999999999999.9999").toStdString(), "-999999999999999.9999");
}

TEST(Decimal, ParsesTheDatabaseTextExactly)
{
    // Leading zeros and a plus sign are dropped and surrounding spaces are trimmed. Trailing zeros
    // stay, because they set the scale.
    const struct {
        const char *text;
        const char *back;
    } cases[] = {
        {"0", "0"},           {"-0.0001", "-0.0001"}, {"123.4500", "123.4500"}, {"007.10", "7.10"},
        {".5", "0.5"},        {"+3", "3"},             {"  42.00 ", "42.00"},
        {"12345678901234567890123456789.123456789", "12345678901234567890123456789.123456789"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(d(c.text).toStdString(), c.back) << c.text;
    EXPECT_EQ(Decimal::parseExact("-1234.5678", 10).toStdString(), "-1234.5678");
    EXPECT_EQ(Decimal::parseExact("99999999999999999999.99", 23).toStdString(), "99999999999999999999.99");
}

TEST(Decimal, RefusesTextThatIsNotANumber)
{
    for (const char *bad : {"", "abc", "1.2.3", "1e5", "--1", "1,000.00", "NaN", "- 1", "."})
        EXPECT_THROW(d(bad), qv::ConversionError) << bad;
    // The 38-digit case above parses, and one more digit is refused.
    EXPECT_THROW(d("123456789012345678901234567890123456789"), qv::ConversionError);  // 39 digits
}

TEST(Decimal, RoundsHalfAwayFromZero)
{
    const struct {
        const char *value;
        int scale;
        const char *expected;
    } cases[] = {
        {"2.345", 2, "2.35"},  {"-2.345", 2, "-2.35"}, {"2.3449", 2, "2.34"}, {"0.5", 0, "1"},
        {"-0.5", 0, "-1"},     {"0.49999", 0, "0"},    {"1.5", 3, "1.500"},   {"999.995", 2, "1000.00"},
    };
    // 999.995 to two places carries to 1000.00. Rounding 1.5 to three places pads it to 1.500.
    for (const auto &c : cases)
        EXPECT_EQ(d(c.value).rounded(c.scale).toStdString(), c.expected) << c.value << " to " << c.scale;
}

TEST(Decimal, MultipliesAndDividesExactly)
{
    EXPECT_EQ((d("1234.5678") * d("100")).toStdString(), "123456.7800");
    // 250000 × 7.25 = 1812500, and dividing by 100 gives 18125, kept at four places.
    EXPECT_EQ((d("250000.0000") * d("7.2500") / d("100")).rounded(4).toStdString(), "18125.0000");
    EXPECT_EQ(d("1").divided(d("3"), 4).toStdString(), "0.3333");
    // 2/3 = 0.66666…, so the fifth digit 6 rounds the fourth up to 0.6667, with the sign kept for
    // -2.
    EXPECT_EQ(d("2").divided(d("3"), 4).toStdString(), "0.6667");
    EXPECT_EQ(d("-2").divided(d("3"), 4).toStdString(), "-0.6667");
    EXPECT_EQ(d("10").divided(d("0.25"), 2).toStdString(), "40.00");
    // normalized() drops trailing zeros, leaving 0.125.
    EXPECT_EQ((d("1") / d("8")).normalized().toStdString(), "0.125");
    EXPECT_THROW(d("1") / d("0"), qv::ConversionError);
}

TEST(Decimal, ComparesByValueNotByText)
{
    EXPECT_EQ(d("0.3"), d("0.30000"));
    EXPECT_LT(d("-0.0001"), d("0"));
    // 1.10 × 2 = 2.20, which is more than 1.9 even though "1.9" sorts after "2.20" as text.
    EXPECT_LT(d("1.9"), d("1.10") * d("2"));
    EXPECT_GT(d("100"), d("99.9999"));
    EXPECT_LT(d("-100"), d("-99.9999"));
    EXPECT_NE(d("0.1"), d("0.01"));
}

TEST(Decimal, OverflowRaisesInsteadOfWrapping)
{
    // 38 nines is the largest value accepted, so adding 1 or multiplying by 10 overflows.
    const Decimal big = d("99999999999999999999999999999999999999");  // 38 nines
    EXPECT_THROW(big + d("1"), qv::ConversionError);
    EXPECT_THROW(big * d("10"), qv::ConversionError);
    // 10^20 - 1 is above the int64 maximum of about 9.22 × 10^18.
    EXPECT_THROW(d("99999999999999999999").toInt64(), qv::ConversionError);
}

TEST(Decimal, DoublesComeInAtTheirShortestText)
{
    // A double becomes the shortest text that reads back to the same double, so 0.1 does not carry
    // its binary tail. The second argument fixes six places.
    EXPECT_EQ(Decimal::fromDouble(0.1).toStdString(), "0.1");
    EXPECT_EQ(Decimal::fromDouble(7.25).toStdString(), "7.25");
    EXPECT_EQ(Decimal::fromDouble(1.0 / 3.0, 6).toStdString(), "0.333333");
    EXPECT_EQ(Decimal::fromDouble(-2.5).toStdString(), "-2.5");
}
