// The number formats of grids, labels and the statement, and the process
// date format.
#include "common/DateFormat.h"
#include "common/DisplayFormat.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

using qv::Decimal;
using qv::formatNumber;

TEST(DisplayFormat, DecimalsInEveryFormatTheScreensUse)
{
    // Blank-zero formats judge the rounded value, so 0.004 shows blank. Rounding -0.004 gives
    // "0.00" with no sign. A three-section format picks the positive, negative or zero part. An
    // empty format gives the shortest text, so 1234.5000 becomes 1234.5.
    const struct {
        const char *value;
        QString format;
        const char *expected;
    } cases[] = {
        {"0", qv::fmt::kAmountBlankZero, ""},
        {"0.0000", qv::fmt::kAmountBlankZero, ""},
        {"0.004", qv::fmt::kAmountBlankZero, ""},  // rounds to zero: blank
        {"1234567.891", qv::fmt::kAmountBlankZero, "1,234,567.89"},
        {"-1234.5", qv::fmt::kAmountBlankZero, "-1,234.50"},
        {"0", qv::fmt::kAmount, "0.00"},
        {"-0.004", qv::fmt::kAmount, "0.00"},  // no "-0.00"
        {"999.995", qv::fmt::kAmount, "1,000.00"},
        {"-999.995", qv::fmt::kAmount, "-1,000.00"},
        {"100", qv::fmt::kAmount, "100.00"},
        {"1000", qv::fmt::kAmount, "1,000.00"},
        {"999999999999999.9999", qv::fmt::kAmount, "1,000,000,000,000,000.00"},
        {"12.34567", qv::fmt::kFourBlankZero, "12.3457"},
        {"0", qv::fmt::kFourBlankZero, ""},
        {"0", qv::fmt::kFour, "0.0000"},
        {"-18125.5", qv::fmt::kFour, "-18,125.5000"},
        {"1.5", qv::fmt::kPercentBlankZero, "1.50%"},
        {"0", qv::fmt::kPercentBlankZero, ""},
        {"7.25", qv::fmt::kRatePercent, "7.2500 %"},
        {"12345.6", qv::fmt::kRatePercent, "12345.6000 %"},  // no separators asked
        {"0", qv::fmt::kIntegerBlankZero, ""},
        {"42", qv::fmt::kIntegerBlankZero, "42"},
        {"-3", qv::fmt::kIntegerBlankZero, "-3"},
        {"5", QStringLiteral("0.00;(0.00);'nil'"), "5.00"},
        {"-5", QStringLiteral("0.00;(0.00);'nil'"), "(5.00)"},
        {"0", QStringLiteral("0.00;(0.00);'nil'"), "nil"},
        {"1234.5678", QString(), "1234.5678"},
        {"1234.5000", QString(), "1234.5"},
    };
    // Each value is parsed to a Decimal first, so no double lies between the text and the
    // formatted result.
    for (const auto &c : cases)
        EXPECT_EQ(formatNumber(Decimal::parse(std::string_view(c.value)), c.format), QString::fromUtf8(c.expected))
            << c.value << " with " << c.format.toStdString();
}

TEST(DisplayFormat, DoublesAndIntegers)
{
    EXPECT_EQ(formatNumber(7.25, qv::fmt::kRatePercent), QStringLiteral("7.2500 %"));
    // 0.125 is exactly halfway, and rounding half away from zero gives 0.13.
    EXPECT_EQ(formatNumber(0.125, qv::fmt::kAmount), QStringLiteral("0.13"));  // as written, not as stored in binary
    EXPECT_EQ(formatNumber(0.0, qv::fmt::kFourBlankZero), QString());
    EXPECT_EQ(formatNumber(qint64(0), qv::fmt::kIntegerBlankZero), QString());
    EXPECT_EQ(formatNumber(qint64(31), qv::fmt::kIntegerBlankZero), QStringLiteral("31"));
    // ",0" groups thousands and shows no decimals.
    EXPECT_EQ(formatNumber(qint64(1234567), QStringLiteral(",0")), QStringLiteral("1,234,567"));
    // a number shown without a format (a factor between currencies): 15
    // significant digits, never an exponent
    const struct {
        double value;
        const char *expected;
    } general[] = {
        {0.0000595, "0.0000595"},
        {2.0, "2"},
        {15234.5, "15234.5"},
        {1.0 / 3.0, "0.333333333333333"},
        {20.2281 / 17.5442, "1.15297933220096"},
        {1.0 / 1234567.891, "0.0000008100000067149"},
        {-0.000000123, "-0.000000123"},
        {0.0, "0"},
        {1e20, "100000000000000000000"},
    };
    for (const auto &g : general)
        EXPECT_EQ(qv::generalNumber(g.value), QString::fromLatin1(g.expected)) << g.expected;
}

TEST(DateFormat, WritesAndReadsTheProcessFormat)
{
    // By default dates use year-month-day joined by '-'.
    EXPECT_EQ(qv::dateToText(QDate(2026, 3, 5)), QStringLiteral("2026-03-05"));
    EXPECT_EQ(qv::textToDate(u"2026-12-12"), QDate(2026, 12, 12));
    // Midnight is written as the date alone, and any other time is added as hh:mm:ss.
    EXPECT_EQ(qv::dateTimeToText(QDateTime(QDate(2026, 3, 5), QTime(0, 0))), QStringLiteral("2026-03-05"));
    EXPECT_EQ(qv::dateTimeToText(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9))),
              QStringLiteral("2026-03-05 14:07:09"));
    // A month of 13, a 30th of February, another layout, trailing text and empty text are all
    // refused.
    for (const char16_t *bad : {u"2026-13-01", u"2026-02-30", u"12/12/2026", u"2026-12-12x", u""})
        EXPECT_THROW(qv::textToDate(bad), qv::ConversionError);
}

TEST(DateFormat, AnotherFormatCannotReadTheServerDateText)
{
    // The separator argument takes the place of '/' in the pattern, so dd/mm/yyyy with '.' reads
    // and writes 05.03.2026.
    qv::setShortDateFormat(QStringLiteral("dd/mm/yyyy"), u'.');
    EXPECT_EQ(qv::dateToText(QDate(2026, 3, 5)), QStringLiteral("05.03.2026"));
    EXPECT_EQ(qv::textToDate(u"05.03.2026"), QDate(2026, 3, 5));
    EXPECT_THROW(qv::textToDate(u"2026-03-05"), qv::ConversionError);
    // The format is process-wide and is restored here. The checks above are EXPECT_*, so this line
    // still runs when one of them fails.
    qv::setShortDateFormat(QStringLiteral("yyyy-mm-dd"), u'-');
    EXPECT_EQ(qv::textToDate(u"2026-03-05"), QDate(2026, 3, 5));
}
