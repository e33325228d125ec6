// The credential scrambler: stored passwords must read back exactly.
#include "common/Errors.h"
#include "common/Scrambler.h"
#include "common/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qv;

namespace {

// Texts of every length around the key's length, with codes 1 to 255.
QString sample(int length, int seed)
{
    QString s;
    // Each code is 1 + (i * 37 + seed * 11) mod 255, so it falls in 1 to 255 and is never 0; with
    // seed 3 the first character is 1 + 33 = 34.
    for (int i = 0; i < length; ++i)
        s += QChar(static_cast<char16_t>(1 + (i * 37 + seed * 11) % 255));
    return s;
}

// Tests that write Security/ScramblerKey run under this fixture, so TearDown removes the entry and
// later tests fall back to the default key.
class ScramblerKeySetting : public ::testing::Test {
protected:
    void TearDown() override { openAppSettings()->remove(QStringLiteral("Security/ScramblerKey")); }
    void setKey(const QString &key) { openAppSettings()->setValue(QStringLiteral("Security/ScramblerKey"), key); }
};

}  // namespace

TEST(Scrambler, RoundTripsEveryLengthAndCode)
{
    // The lengths sit around 255, the key length asserted below, and around twice that, where the
    // key stream wraps a second time.
    for (int length : {1, 2, 3, 8, 100, 253, 254, 255, 256, 257, 509, 510, 511, 1000}) {
        const QString text = sample(length, length);
        const QString scrambled = fncScrambleText(text);
        // Each character becomes one two-digit hex pair, so the output is exactly twice as long.
        EXPECT_EQ(scrambled.size(), 2 * text.size()) << length;
        EXPECT_EQ(fncUnscrambleText(scrambled), text) << length;
        EXPECT_NE(scrambled, text);
    }
    // The two accented letters have codes 0xE9 and 0xFF, the top of the range one pair can carry.
    const QString password = QStringLiteral("Pa55w0rd!\u00e9\u00ff");
    EXPECT_EQ(fncUnscrambleText(fncScrambleText(password)), password);
}

TEST(Scrambler, WritesUpperCaseHexPairs)
{
    // 'A' (65) XOR the key's first character 'N' (78) is 15
    EXPECT_EQ(defaultScramblerKey().at(0), u'N');
    // One character gives one pair, padded to two digits and written in upper case.
    EXPECT_EQ(fncScrambleText(QStringLiteral("A")), QStringLiteral("0F"));
    const QString s = fncScrambleText(sample(300, 3));
    for (const QChar c : s)
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << int(c.unicode());
}

TEST(Scrambler, EdgeCases)
{
    EXPECT_EQ(fncScrambleText(QString()), QString());
    EXPECT_EQ(fncUnscrambleText(QString()), QString());
    const QString text = QStringLiteral("secret");
    const QString scrambled = fncScrambleText(text);
    // a trailing odd digit is ignored
    EXPECT_EQ(fncUnscrambleText(scrambled + u'7'), text);
    // A lone digit makes no pair, so nothing comes back.
    EXPECT_EQ(fncUnscrambleText(QStringLiteral("7")), QString());
    // Five digits hold two whole pairs and one leftover digit, hence two characters.
    EXPECT_EQ(fncUnscrambleText(scrambled.left(5)).size(), 2);
}

TEST(Scrambler, HexPairToIntReadsUpperCaseOnly)
{
    const struct {
        const char16_t *digits;
        int value;
    } cases[] = {{u"", 0}, {u"0A", 10}, {u"7F", 127}, {u"FF", 255}, {u"100", 256}, {u"9", 9},
                 {u"a", 42}};  // 'a' counts its code minus 55
    // A letter digit counts as its code minus 55, so only 'A' to 'F' give 10 to 15; "100" shows
    // that digits past two keep adding up in base 16, giving 256.
    for (const auto &c : cases)
        EXPECT_EQ(fncHexPairToInt(QString::fromUtf16(c.digits)), c.value);
}

TEST(Scrambler, KeyStreamStartsAtLengthModuloKeyLength)
{
    const QString key = defaultScramblerKey();
    ASSERT_EQ(key.size(), 255);
    for (const QChar c : key)
        EXPECT_TRUE(c.unicode() >= 1 && c.unicode() <= 127);
    // The stream starts at position length mod 255, counted from 1, and runs for length
    // characters; for 300, 300 mod 255 is 45, so it takes 211 characters from index 44 and wraps
    // round for the remaining 89.
    EXPECT_EQ(scramblerKeyStream(key, 1), key.left(1));
    EXPECT_EQ(scramblerKeyStream(key, 2), key.mid(1, 2));
    EXPECT_EQ(scramblerKeyStream(key, 255), key);  // remainder 0 counts as 1
    EXPECT_EQ(scramblerKeyStream(key, 256), key + key.left(1));
    EXPECT_EQ(scramblerKeyStream(key, 300), key.mid(44) + key.left(89));
    // A zero length takes no characters.
    EXPECT_EQ(scramblerKeyStream(key, 0), QString());
}

TEST(Scrambler, XorNeedsAStreamAsLongAsTheText)
{
    // 'A' (65) XOR 1 is 64 ('@') and 'B' (66) XOR 3 is 65 ('A'); the third stream character goes
    // unused.
    EXPECT_EQ(fncXorText(QStringLiteral("AB"), QString::fromUtf16(u"\u0001\u0003\u0009")), QStringLiteral("@A"));
    EXPECT_THROW(fncXorText(QStringLiteral("ABC"), QStringLiteral("xy")), Error);
}

TEST_F(ScramblerKeySetting, KeyComesFromTheSettings)
{
    const QString text = QStringLiteral("hunter2");
    const QString withDefault = fncScrambleText(text);
    QString other = defaultScramblerKey();
    std::reverse(other.begin(), other.end());
    setKey(other);
    EXPECT_EQ(scramblerKey(), other);
    const QString withOther = fncScrambleText(text);
    EXPECT_NE(withOther, withDefault);
    EXPECT_EQ(fncUnscrambleText(withOther), text);
    // Text scrambled under the default key no longer reads back once the reversed key is in the
    // settings.
    EXPECT_NE(fncUnscrambleText(withDefault), text);
}

TEST_F(ScramblerKeySetting, MalformedKeyInSettingsIsRefused)
{
    // A nine-character key breaks the length rule and a key of code 200 breaks the 1-to-127 rule;
    // both directions refuse to use such a key.
    setKey(QStringLiteral("too short"));
    EXPECT_THROW(fncScrambleText(QStringLiteral("x")), Error);
    setKey(QString(255, QChar(200)));
    EXPECT_THROW(fncUnscrambleText(QStringLiteral("0F")), Error);
}
