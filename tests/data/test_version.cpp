// Version texts: the gate compares major and minor numbers each on its own.
#include "common/AppVersion.h"
#include "common/Errors.h"
#include "common/VersionInfo.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace qv;

TEST(Version, MajorAndMinor)
{
    const struct {
        const char *text;
        int major, minor;
    } cases[] = {{"", 0, 0}, {"1", 1, 0}, {"1.10", 1, 10}, {"2.0", 2, 0}, {"12.345", 12, 345}, {"3.4.5", 3, 4}};
    for (const auto &c : cases) {
        EXPECT_EQ(fncVersionMajor(QString::fromLatin1(c.text)), c.major) << c.text;
        EXPECT_EQ(fncVersionMinor(QString::fromLatin1(c.text)), c.minor) << c.text;
    }
}

TEST(Version, AtLeastComparesEachNumberOnItsOwn)
{
    const struct {
        const char *have, *need;
        bool ok;
    } cases[] = {
        {"1.10", "1.9", true},  // numbers, not text
        {"1.9", "1.10", false}, {"2.0", "1.5", false},  // minor 0 < 5
        {"1.5", "1.5", true},   {"1.0", "", true},       // empty minimum is 0.0
        {"0.0", "", true},      {"1.0", "1", true},      // "1" is 1.0
        {"1.0", "2", false},    {"3.7", "2.5", true},
    };
    // The have side passes only when its major is at least the needed major and its minor at least
    // the needed minor, each compared on its own: 2.0 against 1.5 fails on 0 < 5 although 2 > 1.
    for (const auto &c : cases)
        EXPECT_EQ(fncVersionAtLeast(QString::fromLatin1(c.have), QString::fromLatin1(c.need)), c.ok)
            << c.have << " >= " << c.need;
}

TEST(Version, PartsThatAreNotNumbersRaise)
{
    EXPECT_THROW(fncVersionMajor(QStringLiteral("x.1")), ConversionError);
    EXPECT_THROW(fncVersionMinor(QStringLiteral("1.beta")), ConversionError);
    // "1." has an empty minor part, which raises, unlike an entirely empty text, which reads as
    // 0.0.
    EXPECT_THROW(fncVersionAtLeast(QStringLiteral("1.0"), QStringLiteral("1.")), ConversionError);
}

TEST(Version, OwnVersionIsTheBuildsMajorMinor)
{
    EXPECT_EQ(fncGetFileVersion(), QStringLiteral(QV_VERSION_TEXT));
    // A version meets itself as a minimum.
    EXPECT_TRUE(fncVersionAtLeast(fncGetFileVersion(), QStringLiteral(QV_VERSION_TEXT)));
}

TEST(AppFolder, IsTheProgramsFolderWithATrailingSeparator)
{
    const QString folder = fncAppFolder();
    EXPECT_TRUE(folder.endsWith(QDir::separator()));
    // Separators are turned into '/' before the comparison with Qt's own program folder, which
    // uses '/'.
    EXPECT_EQ(QDir::fromNativeSeparators(folder), QCoreApplication::applicationDirPath() + u'/');
}
