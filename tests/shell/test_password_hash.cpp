// Stored passwords: Argon2id hashes, and the legacy scrambled form that is
// still accepted (and replaced at login).
#include "common/PasswordHash.h"
#include "common/Scrambler.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The demo book's users, as its seed stores them.
const QString kSeedAdminHash = QStringLiteral(
    "$argon2id$v=19$m=65536,t=2,p=1$d39T9IQh5mp4JtqjmwfAmA$AB/cBBbLLd2sdk88UeslUF7T2wZUqsHN4e9P8v5t+EA");

}  // namespace

TEST(PasswordHash, AHashVerifiesOnlyTheExactPassword)
{
    // Hashes a mixed-case password that contains a space and a non-ASCII é. The checks below
    // expect the result to be recognised as an Argon2id hash and never mistaken for the legacy
    // form.
    const QString hash = fncHashPassword(QStringLiteral("Sesame-42 \u00e9"));
    EXPECT_TRUE(hash.startsWith(QLatin1String("$argon2id$")));
    EXPECT_TRUE(fncIsPasswordHash(hash));
    EXPECT_FALSE(fncIsLegacyScrambledPassword(hash));
    EXPECT_TRUE(fncVerifyPasswordHash(hash, QStringLiteral("Sesame-42 \u00e9")));
    EXPECT_TRUE(fncVerifyPassword(hash, QStringLiteral("Sesame-42 \u00e9")));
    // Each wrong candidate differs only in case, in a dropped trailing word, in one extra trailing
    // space, or is empty, so verification is expected to be exact and case-sensitive. The literals
    // are UTF-8, hence fromUtf8.
    for (const char *wrong : {"sesame-42 \u00e9", "SESAME-42 \u00c9", "Sesame-42", "Sesame-42 \u00e9 ", ""})
        EXPECT_FALSE(fncVerifyPassword(hash, QString::fromUtf8(wrong))) << wrong;
}

TEST(PasswordHash, TwoHashesOfOnePasswordDifferAndBothVerify)
{
    const QString a = fncHashPassword(QStringLiteral("same"));
    const QString b = fncHashPassword(QStringLiteral("same"));
    // The two hashes can differ only if each call salts afresh, yet both must still verify the
    // same password.
    EXPECT_NE(a, b);
    EXPECT_TRUE(fncVerifyPassword(a, QStringLiteral("same")));
    EXPECT_TRUE(fncVerifyPassword(b, QStringLiteral("same")));
}

TEST(PasswordHash, TheSeedsHashReadsBack)
{
    EXPECT_TRUE(fncVerifyPassword(kSeedAdminHash, QStringLiteral("admin123")));
    // The seed's stored hash verifies only the exact seed password; the same text with one
    // letter's case changed is refused.
    EXPECT_FALSE(fncVerifyPassword(kSeedAdminHash, QStringLiteral("Admin123")));
    // a damaged hash never verifies
    QString damaged = kSeedAdminHash;
    // Swaps one character near the end of the encoded hash for 'A' or 'B', whichever differs from
    // it, so the value always changes but stays within the same character set.
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == u'A' ? u'B' : u'A';
    EXPECT_FALSE(fncVerifyPassword(damaged, QStringLiteral("admin123")));
}

TEST(PasswordHash, TheLegacyFormIsUpperCaseHexOfEvenLength)
{
    // Stored values, each with whether it counts as the legacy form. It is refused when empty,
    // lower-case, of odd length, holding a non-hex letter, space-led, plain text or hash-prefixed.
    const struct {
        const char *stored;
        bool legacy;
    } cases[] = {
        {"0A1B", true}, {"7F", true},  {"00FF00FF", true},  {"", false},    {"0a1b", false},
        {"0A1", false}, {"0G", false}, {"admin123", false}, {" 0A", false}, {"$argon2id$x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fncIsLegacyScrambledPassword(QString::fromLatin1(c.stored)), c.legacy) << c.stored;
}

TEST(PasswordHash, ALegacyValueIsUnscrambledAndComparedExactly)
{
    // The legacy value comes from fncScrambleText, so this checks the round trip through
    // unscrambling rather than a fixed stored string.
    const QString stored = fncScrambleText(QStringLiteral("Pa55word!"));
    ASSERT_TRUE(fncIsLegacyScrambledPassword(stored));
    EXPECT_TRUE(fncVerifyLegacyPassword(stored, QStringLiteral("Pa55word!")));
    EXPECT_TRUE(fncVerifyPassword(stored, QStringLiteral("Pa55word!")));
    for (const char *wrong : {"pa55word!", "PA55WORD!", "Pa55word", "Pa55word!!", ""})
        EXPECT_FALSE(fncVerifyPassword(stored, QString::fromLatin1(wrong))) << wrong;
}

TEST(PasswordHash, AValueOfNoKnownFormNeverMatches)
{
    // A password someone typed into the table as it stands is not accepted,
    // not even when typed exactly.
    EXPECT_FALSE(fncVerifyPassword(QStringLiteral("admin123"), QStringLiteral("admin123")));
    // An empty stored value with an empty password is refused too, so an empty column never lets
    // an empty password in.
    EXPECT_FALSE(fncVerifyPassword(QString(), QString()));
    // The Argon2i prefix without the "id" suffix is not a known form, so even a well-shaped hash
    // of that variant is refused.
    EXPECT_FALSE(
        fncVerifyPassword(QStringLiteral("$argon2i$v=19$m=65536,t=2,p=1$abc$def"), QStringLiteral("x")));
}
