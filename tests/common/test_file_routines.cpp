/*
 * Tests the file helpers against a fresh temporary folder: listing by mask with optional descent
 * into sub-folders, deleting by path or wildcard, emptying and removing folders, and comparing two
 * files' contents. Each test builds its tree with write(). relative() turns the listed native
 * paths back into paths relative to the folder, so the expectations can be written the same way on
 * every platform.
 */
#include "common/FileRoutines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

class FileRoutines : public ::testing::Test {
protected:
    // Each test gets its own directory, and it goes away with the fixture, so no test sees
    // another's files.
    QTemporaryDir tmp;

    QString path(const QString &rel) const { return tmp.filePath(rel); }

    void write(const QString &rel, const QByteArray &data) const
    {
        const QString p = path(rel);
        // mkpath creates any missing parent folders, so a name like sub/deeper/d.dll needs no
        // separate setup.
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        // An ASSERT inside a void helper returns only from the helper; the test goes on and fails
        // later on the missing file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    // fncListFiles returns native separators. Converting them back before taking the relative path
    // lets the expectations use forward slashes.
    QStringList relative(const QStringList &files) const
    {
        QStringList out;
        for (const QString &f : files)
            out << QDir(tmp.path()).relativeFilePath(QDir::fromNativeSeparators(f));
        return out;
    }
};

TEST_F(FileRoutines, ListFilesTakesTheMaskAndDescendsOnlyWhenAsked)
{
    write("b.dll", "b");
    write("a.txt", "a");
    write(".hidden", "h");
    write("noext", "n");
    write("sub/c.dll", "c");
    write("sub/deeper/d.dll", "d");
    write("zsub/e.txt", "e");
    // Each expected list is also the order the files must come back in: top-level names first,
    // then the contents of sub-folders. "*.*" matches names without a dot, such as noext and
    // .hidden, just as "*" does.
    const struct {
        const char *mask;
        bool sub;
        QStringList expected;
    } cases[] = {
        {"*.*", false, {".hidden", "a.txt", "b.dll", "noext"}},
        {"*", false, {".hidden", "a.txt", "b.dll", "noext"}},
        {"*.dll", false, {"b.dll"}},
        {"*.dll", true, {"b.dll", "sub/c.dll", "sub/deeper/d.dll"}},
        {"*.*", true, {".hidden", "a.txt", "b.dll", "noext", "sub/c.dll", "sub/deeper/d.dll", "zsub/e.txt"}},
    };
    for (const auto &c : cases) {
        // Labels any failure with the mask and depth of the case that produced it.
        SCOPED_TRACE(std::string(c.mask) + (c.sub ? " with sub-folders" : ""));
        EXPECT_EQ(relative(fncListFiles(tmp.path(), QString::fromLatin1(c.mask), c.sub)), c.expected);
    }
    // the folder without its separator and with it give the same full paths
    const QStringList withSep = fncListFiles(fncWithSeparator(tmp.path()), QStringLiteral("*.dll"), false);
    EXPECT_EQ(withSep, fncListFiles(tmp.path(), QStringLiteral("*.dll"), false));
    // value(0) is empty on an empty list, so this also fails when nothing matched.
    EXPECT_EQ(withSep.value(0), QDir::toNativeSeparators(path("b.dll")));
    // A folder that does not exist yields an empty list, not an exception.
    EXPECT_TRUE(fncListFiles(path("missing"), QStringLiteral("*.*"), true).isEmpty());
}

TEST_F(FileRoutines, DeleteFilesTakesAPathOrAPattern)
{
    write("keep.txt", "k");
    write("a.tmp", "a");
    write("b.tmp", "b");
    write("dir.tmp/inner.txt", "i");
    // The pattern also matches the folder dir.tmp, which is removed along with its content.
    prcDeleteFiles(path("*.tmp"));
    EXPECT_EQ(relative(fncListFiles(tmp.path(), QStringLiteral("*"), true)), QStringList{"keep.txt"});
    EXPECT_FALSE(QFileInfo::exists(path("dir.tmp")));

    prcDeleteFiles(path("keep.txt"));
    EXPECT_FALSE(QFileInfo::exists(path("keep.txt")));
    // A missing file and a pattern inside a missing folder must both pass without throwing.
    prcDeleteFiles(path("never-there"));  // silent
    prcDeleteFiles(path("missing-folder/*"));
}

TEST_F(FileRoutines, EmptyFolderKeepsTheFolderAndRemoveFolderTakesIt)
{
    write("f/one", "1");
    write("f/.two", "2");
    write("f/sub/three", "3");
    prcEmptyFolder(path("f"));
    EXPECT_TRUE(QFileInfo(path("f")).isDir());
    // Hidden entries are part of the emptiness check, so .two must be gone as well as the
    // sub-folder.
    EXPECT_TRUE(QDir(path("f")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    write("f/again", "x");
    EXPECT_TRUE(fncRemoveFolder(path("f")));
    EXPECT_FALSE(QFileInfo::exists(path("f")));
    // Removing a folder that is already gone still reports success.
    EXPECT_TRUE(fncRemoveFolder(path("f")));  // never there counts as gone

    write("plain", "p");
    EXPECT_FALSE(fncRemoveFolder(path("plain")));  // a file is no folder
    EXPECT_TRUE(QFileInfo::exists(path("plain")));
}

TEST_F(FileRoutines, SameFileContentComparesSizeAndEveryBlock)
{
    // The content is three 65536-byte blocks plus 17 bytes. c differs only in its last byte, d
    // only inside the second block, and e only by being one byte shorter.
    QByteArray big(3 * 65536 + 17, 'x');
    write("a", big);
    write("b", big);
    QByteArray lastByte = big;
    lastByte[lastByte.size() - 1] = 'y';
    write("c", lastByte);
    QByteArray secondBlock = big;
    secondBlock[65536 + 3] = 'z';
    write("d", secondBlock);
    write("e", big.left(big.size() - 1));
    write("empty1", "");
    write("empty2", "");
    const struct {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {"a", "b", true},       {"a", "c", false}, {"a", "d", false},          {"a", "e", false},
        {"empty1", "empty2", true}, {"a", "missing", false}, {"missing", "missing", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // A file that cannot be opened never matches, not even when both names point to the same
        // missing file.
        EXPECT_EQ(fncSameFileContent(path(QString::fromLatin1(c.a)), path(QString::fromLatin1(c.b))), c.same);
    }
}

}  // namespace
}  // namespace qv
