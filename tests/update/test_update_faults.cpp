/*
 * Drives the update screen through faults in the installation, in the published release, in the
 * download and in the process itself, and checks what each fault leaves behind.
 * UpdateFaults::check is the shared path: a fresh old installation, the release published, the
 * fault made, a snapshot taken, "Update Now" clicked, the status, colour, progress and buttons
 * checked, and the installation compared with the snapshot. It then undoes the faults, mends,
 * republishes and expects a complete update. The full-disk, unsafe-entry, missing-version-file and
 * kill tests follow the same snapshot-then-retry shape with their own steps, and the tests that
 * need chattr or mount are skipped unless run as root.
 */
#include "UpdateTestSupport.h"

#include "update/UpdateArchive.h"
#include "update/UpdateInstall.h"
#include "widgets/NamedColors.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <functional>

#include <unistd.h>

// Every fault here must leave the installation byte for byte as it was
// (the update's own Backup and tempUpdate folders aside), show its message in
// red with the screen unlocked, and let the next attempt succeed once the
// fault is gone.

namespace qv::test {
namespace {

// Every retry after a mended fault must show exactly this status.
const QString kDone = QStringLiteral("Update Complete. The program must be closed and re-opened.");
// %1 is the file as the screen names it: the archive name alone, or for a support file "CopyFiles"
// joined to the name with the platform separator.
const QString kSignatureRefused =
    QStringLiteral("Update refused: the signature of %1 is missing or does not match the release key");

class UpdateFaults : public UpdateTest {
protected:
    // Immutable files and tmpfs mounts need root, and the effective uid is the only check made, so
    // as any other user those tests are skipped rather than failed.
    static bool canMakeFaults() { return ::geteuid() == 0; }

    // The faults are brace-initialised by position, so the order what, make, message, prefixOnly,
    // refusedBeforeBackup, mend, release must stay as it is.
    struct Fault {
        const char *what;
        std::function<void()> make;
        QString message;                 // the status, or its start when prefixOnly
        bool prefixOnly = false;
        // When true, the fault must be caught before the update writes its Backup folder, so check
        // also requires that Backup does not exist.
        bool refusedBeforeBackup = false;  // nothing of the update's own either
        // Repair beyond undoFaults, such as removing a folder put in a file's way; empty when
        // undoFaults is enough.
        std::function<void()> mend = {};
        // A case can pass a release with extra files; the retry then expects those files in the
        // updated installation.
        Release release = newRelease();
    };

    void check(const Fault &f)
    {
        SCOPED_TRACE(f.what);
        // The folder is emptied so that what an earlier fault left (Backup, tempUpdate, a blocking
        // folder) cannot change this one's outcome.
        QDir(installDir_.path()).removeRecursively();
        QDir().mkpath(installDir_.path());
        install(oldInstallation());
        publish(f.release);
        // The fault is made after publish because publish empties the network and FTP folders,
        // which would undo faults made on the published files.
        f.make();
        // The snapshot is taken after the fault, since some faults add files to the installation;
        // the update must leave exactly this.
        const Files before = installed();
        {
            // The screen lives only in this block, so it is destroyed before the installation is
            // compared and before the retry opens a new one.
            auto frm = openScreen();
            clickUpdate(*frm);
            if (f.prefixOnly) {
                EXPECT_TRUE(status(*frm).startsWith(f.message)) << status(*frm).toStdString();
            } else {
                EXPECT_EQ(status(*frm), f.message);
            }
            EXPECT_EQ(frm->statusColor(), namedColor(clRed));
            // A progress of 0 with both buttons enabled and no update running is what "unlocked"
            // means here.
            EXPECT_EQ(progress(*frm)->value(), 0);
            EXPECT_TRUE(button(*frm, "btnUpdate")->isEnabled());
            EXPECT_TRUE(button(*frm, "btnClose")->isEnabled());
            EXPECT_FALSE(frm->updateRunning());
        }
        // installed() leaves out Backup and tempUpdate, so only the program's own files are
        // compared.
        EXPECT_EQ(installed(), before) << "the installation changed";
        if (f.refusedBeforeBackup) {
            EXPECT_FALSE(QFileInfo::exists(installPath(QStringLiteral("Backup"))));
        }

        // the next attempt, the fault mended
        undoFaults();
        if (f.mend)
            f.mend();
        // Republishing restores published files that the fault changed, such as a flipped byte or
        // a removed signature.
        publish(f.release);
        auto frm = openScreen();
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), kDone);
        Files expected = updatedInstallation();
        // The case's own release files override the standard ones; for example, the full-disk case
        // adds plugins/big.so of 200 KiB.
        for (const auto &[rel, data] : f.release.files)
            expected[rel] = data;
        EXPECT_EQ(installed(), expected);
    }

    // Toggles the lowest bit of one byte and writes the whole file back from its start, so the
    // size stays the same and only the content differs.
    static void flipByte(const QString &path, qint64 at)
    {
        QFile f(path);
        // ASSERT in a void helper returns from flipByte only; the test goes on.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray data = f.readAll();
        data[at] = static_cast<char>(data[at] ^ 0x01);
        f.seek(0);
        f.write(data);
    }
};


TEST_F(UpdateFaults, ACopyThatFailsMidwayIsRolledBack)
{
    if (!canMakeFaults())
        GTEST_SKIP() << "making these faults needs root (chattr +i, mount)";
    // The expected messages join relative paths with the platform separator, so they are built
    // with it too.
    const QString sep = QDir::separator();
    Release withBig = newRelease();
    // 200 KiB of random data cannot fit in the 64 KiB tmpfs mounted over plugins by the "full
    // disk" case, so the copy fails on this file.
    withBig.files[QStringLiteral("plugins/big.so")] = randomBytes(200 * 1024, 7);
    const Fault faults[] = {
        {"a library that cannot be replaced",
         [this] { makeImmutable(installPath(QStringLiteral("libold.so"))); },
         QStringLiteral("Rollback was done; Could Not Copy File: libold.so")},
        {"a folder where a file should go",
         [this] { writeTree(installDir_.path(), {{QStringLiteral("plugins/new.so/inner.txt"), "in the way"}}); },
         QStringLiteral("Rollback was done; Could Not Copy File: plugins") + sep + QStringLiteral("new.so"), false,
         false, [this] { QDir(installPath(QStringLiteral("plugins/new.so"))).removeRecursively(); }},
        {"a full disk",
         [this] { ASSERT_TRUE(mountSmallTmpfs(installPath(QStringLiteral("plugins")), 64)); },
         QStringLiteral("Rollback was done; Could Not Copy File: plugins") + sep + QStringLiteral("big.so"), false,
         false, {}, withBig},
        {"a program file that cannot be moved aside",
         [this] { makeImmutable(installPath(fncProgramFileName())); },
         QStringLiteral("Rollback was done; Could Not Rename Current EXE")},
    };
    for (const Fault &f : faults)
        check(f);
}

TEST_F(UpdateFaults, WhatIsNotSignedByTheReleaseKeyIsRefusedBeforeAnythingIsTouched)
{
    const QString archive = QStringLiteral("UpdateZip.zip");
    // Every one of these is caught by the signature check before any backup, hence
    // refusedBeforeBackup is true throughout.
    const Fault faults[] = {
        {"a changed byte",
         [this] { flipByte(lanPath(QStringLiteral("_Update/UpdateZip.zip")), 40); },
         kSignatureRefused.arg(archive), false, true},
        {"no signature",
         [this] { QFile::remove(lanPath(QStringLiteral("_Update/UpdateZip.zip.sig"))); },
         kSignatureRefused.arg(archive), false, true},
        {"signed by another key",
         [this] { resign(lanPath(QStringLiteral("_Update/UpdateZip.zip")), otherKey_.secretKey); },
         kSignatureRefused.arg(archive), false, true},
        {"an archive cut short",
         [this] {
             // Halving the archive keeps its name and signature file; a lambda's ASSERT returns
             // from the lambda only.
             QFile f(lanPath(QStringLiteral("_Update/UpdateZip.zip")));
             ASSERT_TRUE(f.resize(f.size() / 2));
         },
         kSignatureRefused.arg(archive), false, true},
        {"a support file changed",
         [this] { writeTree(lanPath(QStringLiteral("CopyFiles")), {{QStringLiteral("support.dat"), "other"}}); },
         kSignatureRefused.arg(QStringLiteral("CopyFiles") + QDir::separator() + QStringLiteral("support.dat")), false,
         true},
        {"a support file the release does not name",
         [this] { writeTree(lanPath(QStringLiteral("CopyFiles")), {{QStringLiteral("extra.so"), "planted"}}); },
         kSignatureRefused.arg(QStringLiteral("CopyFiles") + QDir::separator() + QStringLiteral("extra.so")), false,
         true},
    };
    for (const Fault &f : faults)
        check(f);
    // the screen says so as soon as it shows, too
    install(oldInstallation());
    // A release signed with the other key is refused by the check that runs when the screen shows,
    // and the remote version stays "...".
    publish(newRelease());
    resign(lanPath(QStringLiteral("_Update/UpdateZip.zip")), otherKey_.secretKey);
    auto frm = openScreen();
    EXPECT_EQ(status(*frm), kSignatureRefused.arg(archive));
    EXPECT_EQ(frm->statusColor(), namedColor(clRed));
    EXPECT_EQ(label(*frm, "lblRemoteVersion")->text(), QStringLiteral("..."));

    // over FTP the version file read before the download is signed too
    publish(newRelease());
    // Replaces the signed version file that publish wrote to the FTP folder with unsigned text
    // claiming 9.9; its signature no longer matches, so "Update Now" stays disabled.
    writeTree(ftpPath(QString()), {{QStringLiteral("VersionInfo.ini"), "[AppVersionInfo]\nFileVersion=9.9\n"}});
    useFtp(Ftp::Plain);
    auto ftp = openScreen();
    EXPECT_EQ(status(*ftp), kSignatureRefused.arg(QStringLiteral("VersionInfo.ini")));
    EXPECT_EQ(ftp->statusColor(), namedColor(clRed));
    EXPECT_FALSE(button(*ftp, "btnUpdate")->isEnabled());
    EXPECT_EQ(label(*ftp, "lblRemoteVersion")->text(), QStringLiteral("..."));
}

TEST_F(UpdateFaults, EntriesThatLeaveTheirFolderAreRefused)
{
    // Parent references, absolute POSIX and drive paths, a link to a file outside, and an entry
    // over the update's own backup archive.
    const std::pair<QByteArray, QByteArray> entries[] = {
        {"../escaped.txt", "out"},
        {"sub/../../escaped.txt", "out"},
        {"/tmp/qv-absolute.txt", "out"},
        {"C:/escaped.txt", "out"},
        {"link.so", "->/etc/passwd"},
        {"Backup/BackupZip.zip", "not a backup"},
    };
    for (const auto &entry : entries) {
        Release r = newRelease();
        r.rawEntries.push_back(entry);
        // Only f.message is used; the steps run inline so that places outside the installation can
        // be checked as well.
        const Fault f{entry.first.constData(), [] {},
                      QStringLiteral("Update refused: the Update File cannot be used (unsafe entry \"%1\")")
                          .arg(QString::fromUtf8(entry.first)),
                      false, true, {}, r};
        SCOPED_TRACE(entry.first.constData());
        QDir(installDir_.path()).removeRecursively();
        QDir().mkpath(installDir_.path());
        install(oldInstallation());
        publish(r);
        const Files before = installed();
        auto frm = openScreen();
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), f.message);
        EXPECT_EQ(installed(), before);
        EXPECT_FALSE(QFileInfo::exists(installPath(QStringLiteral("Backup"))));
        // No escaping name may have produced a file where it points: beside root_, in the
        // installation or in /tmp.
        EXPECT_FALSE(QFileInfo::exists(root_.filePath(QStringLiteral("escaped.txt"))));
        EXPECT_FALSE(QFileInfo::exists(installPath(QStringLiteral("escaped.txt"))));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/qv-absolute.txt")));
    }
}

TEST_F(UpdateFaults, TheUpdatesOwnFoldersMustBeUsable)
{
    if (!canMakeFaults())
        GTEST_SKIP() << "making these faults needs root (chattr +i, mount)";
    Release noVersion = newRelease();
    const Fault faults[] = {
        {"a temporary folder that cannot be emptied",
         [this] {
             // An immutable stale file keeps tempUpdate from being emptied.
             writeTree(installPath(QStringLiteral("tempUpdate")), {{QStringLiteral("stale.txt"), "x"}});
             makeImmutable(installPath(QStringLiteral("tempUpdate/stale.txt")));
         },
         QStringLiteral("Could not Empty/Delete temporary update directory")},
        {"a backup folder that cannot be emptied",
         [this] {
             // Likewise an immutable archive in Backup keeps that folder from being emptied.
             writeTree(installPath(QStringLiteral("Backup")), {{QStringLiteral("BackupZip.zip"), "old"}});
             makeImmutable(installPath(QStringLiteral("Backup/BackupZip.zip")));
         },
         QStringLiteral("Could not Empty/Delete backup directory")},
    };
    for (const Fault &f : faults)
        check(f);
}

TEST_F(UpdateFaults, AFullDiskStopsTheUpdateWhereverItRunsOut)
{
    if (!canMakeFaults())
        GTEST_SKIP() << "making these faults needs root (chattr +i, mount)";
    // The whole installation on a small file system, sized so that the
    // update runs out of room at one step.
    const struct {
        const char *where;
        int kilobytes;
        Files oldExtra;
        Files releaseExtra;
        // Only a prefix is compared; the error text from the system follows it.
        QString message;
    } cases[] = {
        {"the backup", 400, {{QStringLiteral("big.dat"), randomBytes(300 * 1024, 5)}}, {},
         QStringLiteral("Backup Failed: ")},
        {"unpacking", 1100, {{QStringLiteral("big.dat"), randomBytes(300 * 1024, 5)}},
         {{QStringLiteral("plugins/big2.so"), randomBytes(300 * 1024, 6)}},
         QStringLiteral("Update File Could not be extracted Failed: ")},
        {"the new program file", 800, {},
         {{fncProgramFileName(), "new program " + randomBytes(300 * 1024, 12)}},
         QStringLiteral("Rollback was done; Could Not Copy New EXE")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        // Unmounts the previous case's tmpfs before its folder is removed and mounted afresh.
        undoFaults();
        QDir(installDir_.path()).removeRecursively();
        // Here the whole installation folder is the small file system.
        ASSERT_TRUE(mountSmallTmpfs(installDir_.path(), c.kilobytes));
        Files old = oldInstallation();
        old.insert(c.oldExtra.begin(), c.oldExtra.end());
        install(old);
        Release r = newRelease();
        for (const auto &[rel, data] : c.releaseExtra)
            r.files[rel] = data;
        publish(r);
        const Files before = installed();
        {
            auto frm = openScreen();
            clickUpdate(*frm);
            EXPECT_TRUE(status(*frm).startsWith(c.message)) << status(*frm).toStdString();
            EXPECT_EQ(frm->statusColor(), namedColor(clRed));
        }
        EXPECT_EQ(installed(), before);
        // room made: the next attempt works
        ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,size=8m"),
                                                             installDir_.path()}),
                  0);
        auto frm = openScreen();
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), kDone);
        // The old extras stay, because the release does not remove files it does not name.
        Files expected = updatedInstallation();
        expected.insert(c.oldExtra.begin(), c.oldExtra.end());
        for (const auto &[rel, data] : r.files)
            expected[rel] = data;
        EXPECT_EQ(installed(), expected);
    }
}

TEST_F(UpdateFaults, WhatTheDownloadNeedsMustBeThere)
{
    if (!canMakeFaults())
        GTEST_SKIP() << "making these faults needs root (chattr +i, mount)";
    const Fault faults[] = {
        {"an installation folder that takes no new entries", [this] { makeImmutable(installDir_.path()); },
         QStringLiteral("Could not Create temporary update directory")},
        {"an archive that cannot be copied",
         [this] {
             // A folder under the archive's name makes the copy fail while the name still exists.
             QFile::remove(lanPath(QStringLiteral("_Update/UpdateZip.zip")));
             QDir().mkpath(lanPath(QStringLiteral("_Update/UpdateZip.zip")));
         },
         QStringLiteral("Could not Download Update File from Remote Location"), false, true},
        {"a support file missing from the network folder",
         [this] { QFile::remove(lanPath(QStringLiteral("CopyFiles/support.dat"))); },
         QStringLiteral("Could Not Copy File: support.dat"), false, true},
    };
    for (const Fault &f : faults)
        check(f);
}

TEST_F(UpdateFaults, AnArchiveWithoutItsVersionFileOrAnInstallationGoneIsRefused)
{
    install(oldInstallation());
    publish(newRelease());
    {
        SCOPED_TRACE("no version file");
        const QString zip = lanPath(QStringLiteral("_Update/UpdateZip.zip"));
        QString error;
        // The replacement archive holds only notes.txt, with no version file, and is re-signed
        // with the release key so that it passes the signature check and fails afterwards.
        ASSERT_TRUE(fncCreateZip(zip + QStringLiteral(".new"), installDir_.path(), {QStringLiteral("notes.txt")}, {},
                                 &error));
        QFile::remove(zip);
        QFile::rename(zip + QStringLiteral(".new"), zip);
        resign(zip, key_.secretKey);
        const Files before = installed();
        auto frm = openScreen();
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), QStringLiteral("Could not read Update Version from temporary update file"));
        EXPECT_EQ(installed(), before);
    }
    {
        SCOPED_TRACE("the installation folder gone");
        publish(newRelease());
        auto frm = openScreen();
        // The folder is removed after FormShow, so only the click finds it gone.
        QDir(installDir_.path()).removeRecursively();
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), QStringLiteral("Could not retrieve Current Install directory"));
        // The failed update must not create the folder again.
        EXPECT_FALSE(QFileInfo::exists(installDir_.path()));
    }
}

TEST_F(UpdateFaults, ADownloadThatStopsLeavesTheInstallationAlone)
{
    install(oldInstallation());
    publish(newRelease());
    useFtp(Ftp::Cut);  // drops every transfer after 1000 bytes; the version file is smaller
    const Files before = installed();
    {
        auto frm = openScreen();
        // The version file is smaller than the 1000-byte cut, so the screen gets ready and only
        // the archive download breaks.
        ASSERT_EQ(status(*frm), QStringLiteral("Ready for Update..."));
        clickUpdate(*frm);
        EXPECT_TRUE(status(*frm).startsWith(QStringLiteral("Error Downloading Update File: ")))
            << status(*frm).toStdString();
        EXPECT_EQ(frm->statusColor(), namedColor(clRed));
    }
    EXPECT_EQ(installed(), before);
    // A broken download stops before the backup.
    EXPECT_FALSE(QFileInfo::exists(installPath(QStringLiteral("Backup"))));
    useFtp(Ftp::Plain);
    auto frm = openScreen();
    clickUpdate(*frm);
    EXPECT_EQ(status(*frm), kDone);
    EXPECT_EQ(installed(), updatedInstallation());
}

TEST_F(UpdateFaults, AProcessKilledMidUpdateLeavesAProgramThatStartsAndIsPutBackAtTheNextAttempt)
{
    // "status" kills when the screen shows that text; "copies" kills when the install
    // transaction's interrupt hook is called with that count, at the moment each comment names.
    const struct {
        const char *point;
        const char *at;
    } kills[] = {
        {"status", "Creating Temporary Update Files... Please wait, it may take some time"},  // after the backup
        {"status", "Updating Program... Please wait, it may take some time"},                 // before the install
        {"copies", "2"},                                                                      // midway
        {"copies", "5"},   // every other file in, the program file next
        {"copies", "-1"},  // the old program file kept aside, the new one not yet in place
    };
    for (const auto &k : kills) {
        SCOPED_TRACE(std::string(k.point) + " " + k.at);
        QDir(installDir_.path()).removeRecursively();
        QDir().mkpath(installDir_.path());
        install(oldInstallation());
        publish(newRelease());
        const Files before = installed();

        QProcess helper;
        // The helper reaches its end only if no kill point is met; it then exits normally with
        // code 1 and prints the final status to stderr, which the assertion shows.
        helper.start(QStringLiteral(QV_KILL_HELPER), {installDir_.path(), lanDir_.path(), QString::fromLatin1(k.point),
                                                     QString::fromLatin1(k.at)});
        ASSERT_TRUE(helper.waitForFinished(60000));
        // SIGKILL makes the exit a crash; a normal exit means the kill point was never reached.
        ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit) << helper.readAllStandardError().toStdString();

        // whatever the moment, there is a program file to start, old or new
        const QByteArray program = installed()[fncProgramFileName()];
        EXPECT_TRUE(program == before.at(fncProgramFileName()) ||
                    program == updatedInstallation().at(fncProgramFileName()));
        // Status kills come before any install copy, so the files are untouched; copy kills come
        // after some files were replaced.
        if (QString::fromLatin1(k.point) == u"status") {
            EXPECT_EQ(installed(), before);
        } else {
            EXPECT_NE(installed(), before) << "the kill was to come midway";
        }
        // the start-up removes the leftover of the program file
        QFile::remove(installPath(fncRenamedProgramFileName()));

        // the next attempt meets a refused archive: the installation is put back first
        flipByte(lanPath(QStringLiteral("_Update/UpdateZip.zip")), 40);
        {
            // Recovery of the interrupted install runs before the refused signature stops the
            // update, so the old files come back even though this attempt fails.
            auto frm = openScreen();
            clickUpdate(*frm);
            EXPECT_EQ(status(*frm), kSignatureRefused.arg(QStringLiteral("UpdateZip.zip")));
        }
        // The next lines show that a clean release then updates from the restored state.
        EXPECT_EQ(installed(), before);
        publish(newRelease());
        auto frm = openScreen();
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), kDone);
        EXPECT_EQ(installed(), updatedInstallation());
    }
}

}  // namespace
}  // namespace qv::test
