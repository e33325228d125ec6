/*
 * Unit tests of the update's building blocks without the screen: the entry-name check, the
 * version-file parse and write round trip, zip creation and extraction with a comment and a
 * selection, detached signatures, and the install transaction's rollback and journal recovery.
 * InstallTransactionTest gives each test an installation holding a and b, a Backup folder for the
 * journal, and new files applied in the order a, sub/dir/c, b.
 */
#include "UpdateTestSupport.h"

#include "update/ReleaseSignature.h"
#include "update/UpdateArchive.h"
#include "update/UpdateInstall.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace qv::test {
namespace {

TEST(UpdateArchive, EntryNamesThatLeaveTheirFolderAreUnsafe)
{
    // ".." counts only as a whole path component, so "..name" and "a/./b" pass; backslashes,
    // leading slashes, colons, an empty name and a newline all make a name unsafe.
    const std::pair<const char *, bool> cases[] = {
        {"QuorVane", false},         {"plugins/a.so", false},     {"a/./b", false},
        {"..name", false},           {"../a", true},              {"a/../../b", true},
        {"a/..", true},              {"..\\a", true},             {"/etc/passwd", true},
        {"\\share\\x", true},        {"C:/x", true},              {"c:x", true},
        {"a:stream", true},          {"", true},                  {"new\nline", true},
    };
    for (const auto &[name, unsafe] : cases)
        EXPECT_EQ(fncUnsafeEntryName(QString::fromUtf8(name)), unsafe) << name;
}

TEST(UpdateArchive, TheVersionFileGivesVersionDateAndSupportFiles)
{
    // A comment line, spaces round "=" and CRLF line ends are accepted; the support file's hash
    // comes back lowercased.
    const auto info = fncParseVersionInfo(
        "; release\r\n[AppVersionInfo]\r\nFileVersion = 1.12\r\nVersionDate=2026-11-30\r\n\r\n"
        "[CopyFiles]\r\nsupport.dat=ABCDEF\r\n");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->fileVersion, QStringLiteral("1.12"));
    EXPECT_EQ(info->versionDate, QStringLiteral("2026-11-30"));
    ASSERT_EQ(info->supportFiles.size(), 1);
    EXPECT_EQ(info->supportFiles.at(0).first, QStringLiteral("support.dat"));
    EXPECT_EQ(info->supportFiles.at(0).second, QStringLiteral("abcdef"));
    // Without an [AppVersionInfo] section, and on empty text, nothing is returned.
    EXPECT_FALSE(fncParseVersionInfo("[Other]\nFileVersion=1.0\n"));
    EXPECT_FALSE(fncParseVersionInfo(""));
    // written and read back
    const auto again = fncParseVersionInfo(fncVersionInfoText(*info));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->fileVersion, info->fileVersion);
    EXPECT_EQ(again->supportFiles, info->supportFiles);
}

TEST(UpdateArchive, UnpackingKeepsFolderNamesAndABackupKeepsItsComment)
{
    QTemporaryDir tmp;
    // The 70000 random bytes give one entry that does not compress, two folders deep.
    const Files files{{QStringLiteral("top.txt"), "top"},
                      {QStringLiteral("a/b/deep.bin"), randomBytes(70000, 3)},
                      {QStringLiteral("a/side.txt"), "side"}};
    writeTree(tmp.filePath(QStringLiteral("src")), files);
    const QString zip = tmp.filePath(QStringLiteral("x.zip"));
    QString error;
    QStringList names;
    for (const auto &[rel, data] : files)
        names << rel;
    ASSERT_TRUE(fncCreateZip(zip, tmp.filePath(QStringLiteral("src")), names, QStringLiteral("a comment"), &error))
        << error.toStdString();
    EXPECT_EQ(fncZipComment(zip), QStringLiteral("a comment"));
    // A second archive at the same path fails even from another folder.
    EXPECT_FALSE(fncCreateZip(zip, tmp.path(), names, {}, &error)) << "an existing archive is not replaced";

    ASSERT_TRUE(fncExtractZip(zip, tmp.filePath(QStringLiteral("out")), &error)) << error.toStdString();
    EXPECT_EQ(readTree(tmp.filePath(QStringLiteral("out"))), files);

    // With a list, only the named entries are extracted.
    const QStringList only{QStringLiteral("a/side.txt")};
    ASSERT_TRUE(fncExtractZip(zip, tmp.filePath(QStringLiteral("one")), &error, &only));
    EXPECT_EQ(readTree(tmp.filePath(QStringLiteral("one"))), (Files{{QStringLiteral("a/side.txt"), "side"}}));
}

TEST(ReleaseSignature, OnlyTheKeysOwnSignatureOfTheSameBytesVerifies)
{
    const ReleaseKeyPair a = fncNewReleaseKeyPair();
    const ReleaseKeyPair b = fncNewReleaseKeyPair();
    EXPECT_EQ(fncPublicKeyOf(a.secretKey), a.publicKey);
    const QByteArray data = randomBytes(5000, 9);
    const QByteArray sig = fncSignDetached(data, a.secretKey);
    // A detached signature is 64 bytes; a changed byte, another key, a shortened or empty
    // signature, or an unparsable key each fail verification.
    ASSERT_EQ(sig.size(), 64);
    EXPECT_TRUE(fncVerifyDetached(data, sig, a.publicKey));
    EXPECT_FALSE(fncVerifyDetached(data, sig, b.publicKey));
    QByteArray changed = data;
    changed[4999] = static_cast<char>(changed[4999] ^ 1);
    EXPECT_FALSE(fncVerifyDetached(changed, sig, a.publicKey));
    EXPECT_FALSE(fncVerifyDetached(data, sig.left(63), a.publicKey));
    EXPECT_FALSE(fncVerifyDetached(data, QByteArray(), a.publicKey));
    EXPECT_FALSE(fncVerifyDetached(data, sig, QStringLiteral("not a key")));
    // Signing with an unparsable key gives an empty signature rather than failing loudly.
    EXPECT_TRUE(fncSignDetached(data, QStringLiteral("not a key")).isEmpty());
    EXPECT_FALSE(fncVerifyDetached(data, sig, defaultReleasePublicKey())) << "the default key is the firm's";
    // The default public key decodes from base64 to 32 bytes, and signatures made by test keys do
    // not verify against it.
    EXPECT_EQ(QByteArray::fromBase64(defaultReleasePublicKey().toLatin1()).size(), 32);
}

class InstallTransactionTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString folder() const { return tmp.filePath(QStringLiteral("install")); }
    QString newFiles() const { return tmp.filePath(QStringLiteral("new")); }
    // The journal sits inside install/Backup, which the readTree calls below skip, so it never
    // enters the comparisons.
    QString journal() const { return tmp.filePath(QStringLiteral("install/Backup/Install.journal")); }

    void SetUp() override
    {
        writeTree(folder(), {{QStringLiteral("a"), "old a"}, {QStringLiteral("b"), "old b"}});
        QDir().mkpath(QFileInfo(journal()).path());
        writeTree(newFiles(), {{QStringLiteral("a"), "new a"},
                               {QStringLiteral("sub/dir/c"), "new c"},
                               {QStringLiteral("b"), "new b"}});
    }
    QList<InstallItem> items() const
    {
        // Order matters: b is the third copy, which the first test makes fail.
        return {{QStringLiteral("a"), newFiles() + QStringLiteral("/a")},
                {QStringLiteral("sub/dir/c"), newFiles() + QStringLiteral("/sub/dir/c")},
                {QStringLiteral("b"), newFiles() + QStringLiteral("/b")}};
    }
};

TEST_F(InstallTransactionTest, AFailurePutsBackWhatWasReplacedAndRemovesWhatWasAdded)
{
    const Files before = readTree(folder(), {QStringLiteral("Backup")});
    // With b's source gone, a is already replaced and sub/dir/c already added when the failure
    // comes.
    QFile::remove(newFiles() + QStringLiteral("/b"));  // the third copy fails
    InstallTransaction t(folder(), journal());
    EXPECT_EQ(t.prcApply(items(), std::nullopt), QStringLiteral("Rollback was done; Could Not Copy File: b"));
    EXPECT_EQ(readTree(folder(), {QStringLiteral("Backup")}), before);
    // Rollback also removes the folders it created for new files.
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/sub"))) << "a folder it made stayed";
    EXPECT_FALSE(QFileInfo::exists(journal()));
}

TEST_F(InstallTransactionTest, AJournalIsPutBackOrFinishedByWhatIsAlreadyThere)
{
    const Files before = readTree(folder(), {QStringLiteral("Backup")});
    {
        InstallTransaction t(folder(), journal());
        // A hook returning true stops the transaction at the second copy and leaves the journal in
        // place, like the kill in the helper process.
        t.setInterruptHook([](int n) { return n == 2; });
        t.prcApply(items(), std::nullopt);
        ASSERT_TRUE(t.interrupted());
    }
    ASSERT_TRUE(QFileInfo::exists(journal()));
    QString error;
    // Recovery reads the journal and puts back the old a and removes the partly added files, then
    // deletes the journal.
    ASSERT_TRUE(fncRecoverInterruptedInstall(folder(), journal(), &error)) << error.toStdString();
    EXPECT_EQ(readTree(folder(), {QStringLiteral("Backup")}), before);
    EXPECT_FALSE(QFileInfo::exists(journal()));

    // stopped after the last file went in but before tidying: it is finished
    {
        InstallTransaction t(folder(), journal());
        ASSERT_TRUE(t.prcApply(items(), std::nullopt).isEmpty());
    }
    const Files after = readTree(folder(), {QStringLiteral("Backup")});
    EXPECT_EQ(after.at(QStringLiteral("b")), QByteArray("new b"));
    // The hand-written journal entry records b's current hash, and b.qvold holds the old content:
    // b is already the new file, so recovery finishes instead of restoring, removing b.qvold and
    // keeping b new.
    writeTree(folder(), {{QStringLiteral("Backup/Install.journal"), "R\t" + fncFileSha256(folder() + "/b").toLatin1() + "\tb\n"}});
    writeTree(folder(), {{QStringLiteral("b.qvold"), "old b"}});
    ASSERT_TRUE(fncRecoverInterruptedInstall(folder(), journal(), &error));
    EXPECT_EQ(readTree(folder(), {QStringLiteral("Backup")}), after);
}

}  // namespace
}  // namespace qv::test
