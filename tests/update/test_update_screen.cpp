/*
 * Drives the update screen end to end on the shared UpdateTest fixture. Each test installs files
 * into a temporary installation folder and publishes a release to a network folder or an FTP
 * server. It then opens the screen and checks its labels, status text and colour, buttons and
 * progress bar, before and after clicking Update. clickUpdate returns each status text the run
 * showed, paired with the progress value at that moment, so the sequence of steps can be compared
 * as one list. Inode numbers taken before and after a run tell whether a file was rewritten or
 * left in place. The global settings cUpdateFolder_Lan, cUpdateFolder_FTP and cMinAppVersion, and
 * environment variables, are changed in place to steer each case.
 */
#include "UpdateTestSupport.h"

#include "common/LoginGlobals.h"
#include "update/UpdateArchive.h"
#include "update/UpdateInstall.h"
#include "widgets/NamedColors.h"

#include <QFileInfo>
#include <QProcess>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <sys/stat.h>

namespace qv::test {
namespace {

// Status shown once the remote release has been read and the update may start; several tests
// compare against it.
const QString kReady = QStringLiteral("Ready for Update...");
// Final status after a successful run; tests use it to tell that every step finished.
const QString kDone = QStringLiteral("Update Complete. The program must be closed and re-opened.");

// Returns the inode of path, or 0 when stat fails, for example for a missing file. The tests read
// a changed inode between two calls as a file the update rewrote, and an equal one as a file left
// in place.
ino_t inode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Empty subclass so the tests below run under their own suite name on the UpdateTest fixture.
class UpdateScreen : public UpdateTest {};

TEST_F(UpdateScreen, ShowsItsCaptionsAndTheVersionsItWasGiven)
{
    install(oldInstallation());
    publish(newRelease());
    // Opened only after the installation and the release exist, since the labels below are checked
    // against the versions and folder those calls set up.
    auto frm = openScreen();
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("QuorVane - Update Program"));
    EXPECT_EQ(label(*frm, "lblBanner")->text(),
              QStringLiteral("QuorVane System is Outdated. You need to Update the program in order to continue"));
    // Pairs of object name and expected caption, checked in a loop so a failing label reports its
    // own name.
    const std::pair<const char *, const char *> captions[] = {
        {"lblCurrentVersionCaption", "Current Version:"},     {"lblNewVersionCaption", "New Version:"},
        {"lblLocationCaption", "Location:"},                  {"lblRemoteVersionCaption", "Remote Version:"},
        {"lblRemoteVersionDateCaption", "Remote Version Date:"}, {"lblStatusCaption", "Status:"},
    };
    for (const auto &[name, text] : captions)
        EXPECT_EQ(label(*frm, name)->text(), QString::fromLatin1(text)) << name;
    EXPECT_EQ(label(*frm, "lblCurrentVersion")->text(), QStringLiteral("1.0"));
    EXPECT_EQ(label(*frm, "lblNewVersion")->text(), QStringLiteral("1.1"));
    EXPECT_EQ(label(*frm, "lblLocation")->text(), cUpdateFolder_Lan);
    EXPECT_EQ(label(*frm, "lblRemoteVersion")->text(), QStringLiteral("1.1"));
    EXPECT_EQ(label(*frm, "lblRemoteVersionDate")->text(), QStringLiteral("2026-12-01"));
    EXPECT_EQ(status(*frm), kReady);
    EXPECT_EQ(frm->statusColor(), namedColor(clWindowText, frm->palette()));
    EXPECT_TRUE(button(*frm, "btnUpdate")->isEnabled());
    EXPECT_EQ(button(*frm, "btnUpdate")->text(), QStringLiteral("Update Now"));
    EXPECT_EQ(button(*frm, "btnClose")->text(), QStringLiteral("Close"));
    EXPECT_EQ(progress(*frm)->minimum(), 0);
    // The bar runs from 0 to 6, the same range the full-run trace in a later test climbs through.
    EXPECT_EQ(progress(*frm)->maximum(), 6);
    EXPECT_EQ(progress(*frm)->value(), 0);
    // The install path is in native separators and ends with a separator, so the temporary and
    // backup paths are simply that path with tempUpdate or Backup appended.
    const QString sep = QDir::separator();
    EXPECT_EQ(frm->sInstallPath(), QDir::toNativeSeparators(installDir_.path()) + sep);
    EXPECT_EQ(frm->sTempUpdatePath(), frm->sInstallPath() + QStringLiteral("tempUpdate"));
    EXPECT_EQ(frm->sBackupPath(), frm->sInstallPath() + QStringLiteral("Backup"));
    // The remote path is built from the network folder setting with _Update added, not from the
    // install folder.
    EXPECT_EQ(frm->sRemotePath(), cUpdateFolder_Lan + sep + QStringLiteral("_Update"));
}

TEST_F(UpdateScreen, AFolderThatCannotBeReachedIsShownAndOnlyASetOneMayBeTried)
{
    install(oldInstallation());
    const QString path = QStringLiteral("The Remote Update Path Could not be Accessed");
    {
        SCOPED_TRACE("no folder at all");
        // An empty network folder setting: the unreachable message is shown in red, Update is
        // disabled and the remote version keeps its placeholder.
        cUpdateFolder_Lan.clear();
        auto frm = openScreen();
        EXPECT_EQ(status(*frm), path);
        EXPECT_EQ(frm->statusColor(), namedColor(clRed));
        EXPECT_FALSE(button(*frm, "btnUpdate")->isEnabled());
        EXPECT_EQ(label(*frm, "lblRemoteVersion")->text(), QStringLiteral("..."));
    }
    {
        SCOPED_TRACE("a folder that is not there");
        // A folder that does not exist gives the same message on opening, but Update stays
        // enabled, so the failure surfaces again at click time.
        cUpdateFolder_Lan = QDir::toNativeSeparators(root_.filePath(QStringLiteral("gone")));
        auto frm = openScreen();
        EXPECT_EQ(status(*frm), path);
        ASSERT_TRUE(button(*frm, "btnUpdate")->isEnabled());
        // Snapshot taken before the click so the check after it proves the failed download changed
        // no installed file.
        const Files before = installed();
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), QStringLiteral("Download Path could not be accessed"));
        EXPECT_EQ(frm->statusColor(), namedColor(clRed));
        // The bar stays at 0 and both buttons come back enabled, so the user may try again or
        // leave.
        EXPECT_EQ(progress(*frm)->value(), 0);
        EXPECT_TRUE(button(*frm, "btnUpdate")->isEnabled());
        EXPECT_TRUE(button(*frm, "btnClose")->isEnabled());
        EXPECT_EQ(installed(), before);
    }
    {
        SCOPED_TRACE("a folder without an archive");
        cUpdateFolder_Lan = QDir::toNativeSeparators(lanDir_.path());
        // The folder and its _Update sub-folder exist but hold no archive: opening reaches the
        // ready state, and only the download step finds the archive missing.
        QDir().mkpath(lanPath(QStringLiteral("_Update")));
        auto frm = openScreen();
        EXPECT_EQ(status(*frm), kReady);
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), QStringLiteral("Remote Download File not available"));
    }
}

TEST_F(UpdateScreen, TheUpdateInstallsWhatChangedBacksUpAndTidiesUp)
{
    install(oldInstallation());
    publish(newRelease());
    // Inode of a file the old and new releases share, read before the update to prove afterwards
    // that it was left in place.
    const ino_t sameBefore = inode(installPath(QStringLiteral("libsame.so")));
    auto frm = openScreen();
    // Runs the whole update and returns every status text shown with the bar's value at that time.
    const auto shown = clickUpdate(*frm);

    // Texts that begin a step keep the value of the step before: "Creating Temporary Update
    // Files..." still shows 4, and only its completion raises the bar to 5.
    const std::vector<std::pair<QString, int>> expected{
        {QStringLiteral("Starting Update Procedure..."), 0},
        {QStringLiteral("Downloading Update... Please wait, it may take some time"), 1},
        {QStringLiteral("Downloading Complete"), 2},
        {QStringLiteral("Creating Backup... Please wait, it may take some time"), 3},
        {QStringLiteral("Backup Complete"), 4},
        {QStringLiteral("Creating Temporary Update Files... Please wait, it may take some time"), 4},
        {QStringLiteral("Temporary Update Files Created"), 5},
        {QStringLiteral("Updating Program... Please wait, it may take some time"), 5},
        {kDone, 6},
    };
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(frm->statusColor(), namedColor(clTeal));
    // On success the Update button is hidden rather than disabled, leaving only Close.
    EXPECT_TRUE(button(*frm, "btnUpdate")->isHidden());
    EXPECT_TRUE(button(*frm, "btnClose")->isEnabled());
    EXPECT_FALSE(frm->updateRunning());

    EXPECT_EQ(installed(), updatedInstallation());
    EXPECT_EQ(inode(installPath(QStringLiteral("libsame.so"))), sameBefore) << "an unchanged file was rewritten";
    // The program keeps its executable bit, the renamed copy of the old program is gone and the
    // temporary folder has been removed.
    EXPECT_TRUE(QFileInfo(installPath(fncProgramFileName())).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(installPath(fncRenamedProgramFileName())));
    EXPECT_FALSE(QFileInfo::exists(installPath(QStringLiteral("tempUpdate"))));

    // the backup: every top-level file, and the sub-folder files the update replaced
    const QString backup = installPath(QStringLiteral("Backup/BackupZip.zip"));
    // The entry list is optional; it is asserted present before being dereferenced, then sorted
    // because archive order is not part of the check.
    const auto names = fncZipEntryNames(backup, nullptr);
    ASSERT_TRUE(names);
    QStringList sorted = *names;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{fncProgramFileName(), QStringLiteral("data/sub.txt"), QStringLiteral("libold.so"),
                                   QStringLiteral("libsame.so"), QStringLiteral("notes.txt")}));
    // value_or turns a missing entry into an empty array, so a missing entry fails the comparison
    // instead of crashing.
    EXPECT_EQ(fncReadZipEntry(backup, QStringLiteral("data/sub.txt")).value_or(""), QByteArray("old sub"));
    EXPECT_EQ(fncReadZipEntry(backup, fncProgramFileName()).value_or(""), oldInstallation()[fncProgramFileName()]);
    // The comment's time stamp is not checked, only its fixed prefix and the version that was
    // backed up.
    const QString comment = fncZipComment(backup);
    EXPECT_TRUE(comment.startsWith(QStringLiteral("Backup Created on "))) << comment.toStdString();
    EXPECT_TRUE(comment.endsWith(QStringLiteral(" - version 1.0"))) << comment.toStdString();

    // finished: Close closes
    button(*frm, "btnClose")->click();
    // After a finished update, Close hides the screen.
    EXPECT_FALSE(frm->isVisible());
}

TEST_F(UpdateScreen, AnArchiveThatEqualsTheInstallationCopiesNothing)
{
    // The installation is built to match the release exactly: its program files, its support files
    // at the top level, and a VersionInfo.ini written from the release's own version data.
    Release r = newRelease();
    Files same = r.files;
    for (const auto &[name, data] : r.support)
        same[name] = data;
    same[QStringLiteral("VersionInfo.ini")] = fncVersionInfoText(versionInfoOf(r));
    install(same);
    publish(r);
    // Inode of every installed file, taken before the run so each can be checked as untouched
    // afterwards.
    std::map<QString, ino_t> inodes;
    for (const auto &[rel, data] : same)
        inodes[rel] = inode(installPath(rel));

    auto frm = openScreen();
    clickUpdate(*frm);
    // Even with nothing to copy, the run reports completion, leaves the tree as it was and leaves
    // no renamed program behind.
    EXPECT_EQ(status(*frm), kDone);
    EXPECT_EQ(installed(), same);
    for (const auto &[rel, ino] : inodes)
        EXPECT_EQ(inode(installPath(rel)), ino) << rel.toStdString() << " was copied";
    EXPECT_FALSE(QFileInfo::exists(installPath(fncRenamedProgramFileName())));
}

TEST_F(UpdateScreen, ARemoteVersionMustReachTheMinimumPartByPart)
{
    install(oldInstallation());
    // The minimum is compared part by part as numbers, not as text: 2.0 fails against 1.5, while
    // 1.10 passes against 1.9 because 10 is at least 9, though "1.10" sorts before "1.9" as a
    // string.
    cMinAppVersion = QStringLiteral("1.5");
    Release r = newRelease();
    r.version = QStringLiteral("2.0");  // minor 0 is below 5
    publish(r);
    {
        SCOPED_TRACE("network folder");
        // Over the network folder the screen opens showing the version; the minimum is checked
        // only at click time, and the run stops before any backup is made or file changed.
        auto frm = openScreen();
        EXPECT_EQ(label(*frm, "lblRemoteVersion")->text(), QStringLiteral("2.0"));
        const Files before = installed();
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), QStringLiteral("Downloaded Version is incorrect, remote version too old"));
        EXPECT_EQ(frm->statusColor(), namedColor(clRed));
        EXPECT_EQ(installed(), before);
        EXPECT_FALSE(QFileInfo::exists(installPath(QStringLiteral("Backup"))));
    }
    {
        SCOPED_TRACE("FTP");
        // Over FTP the version is checked while the screen opens, so the error shows at once and
        // Update is disabled.
        useFtp(Ftp::Plain);
        auto frm = openScreen();
        EXPECT_EQ(status(*frm), QStringLiteral("Remote version too old, please ask Administrator for assistance"));
        EXPECT_EQ(frm->statusColor(), namedColor(clRed));
        EXPECT_EQ(label(*frm, "lblRemoteVersion")->text(), QStringLiteral("2.0"));
        EXPECT_FALSE(button(*frm, "btnUpdate")->isEnabled());
    }
    {
        SCOPED_TRACE("a version that is not a number");
        // A part that is not a number fails the minimum on both paths.
        r.version = QStringLiteral("1.x");
        publish(r);
        useFtp(Ftp::Plain);
        auto ftp = openScreen();
        EXPECT_EQ(status(*ftp), QStringLiteral("Remote version too old, please ask Administrator for assistance"));
        // Clearing the FTP setting sends the next screen to the network folder, where the same
        // release is rejected at click time; the run then ends with no update running and Close
        // usable.
        cUpdateFolder_FTP.clear();
        auto frm = openScreen();
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), QStringLiteral("Downloaded Version is incorrect, remote version too old"));
        EXPECT_FALSE(frm->updateRunning());
        EXPECT_TRUE(button(*frm, "btnClose")->isEnabled());
    }
    {
        SCOPED_TRACE("1.10 reaches 1.9");
        cMinAppVersion = QStringLiteral("1.9");
        r.version = QStringLiteral("1.10");
        publish(r);
        auto frm = openScreen();
        EXPECT_EQ(status(*frm), kReady);
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), kDone);
    }
}

TEST_F(UpdateScreen, OverFtpTheUpdateComesFromTheServerFolder)
{
    install(oldInstallation());
    publish(newRelease());
    // the network folder has nothing: everything must come over FTP
    QDir(lanDir_.path()).removeRecursively();
    // With FTP in use, the Location label shows the FTP setting instead of the network folder, and
    // the version and date come from the server.
    useFtp(Ftp::Plain);
    auto frm = openScreen();
    EXPECT_EQ(label(*frm, "lblLocation")->text(), cUpdateFolder_FTP);
    EXPECT_EQ(label(*frm, "lblRemoteVersion")->text(), QStringLiteral("1.1"));
    EXPECT_EQ(label(*frm, "lblRemoteVersionDate")->text(), QStringLiteral("2026-12-01"));
    EXPECT_EQ(status(*frm), kReady);
    clickUpdate(*frm);
    EXPECT_EQ(status(*frm), kDone);
    EXPECT_EQ(installed(), updatedInstallation());
}

TEST_F(UpdateScreen, OverTlsTheServersCertificateIsVerified)
{
    install(oldInstallation());
    publish(newRelease());
    // The first case relies on the CA file named through QUORVANE_UPDATE_FTP_CA_FILE; the later
    // cases take it away or change other settings.
    useFtp(Ftp::Tls);
    {
        SCOPED_TRACE("the CA the settings name");
        auto frm = openScreen();
        EXPECT_EQ(status(*frm), kReady);
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), kDone);
        EXPECT_EQ(installed(), updatedInstallation());
    }
    // A failure to connect, verify or log in ends in this one message, shown when the screen
    // opens.
    const QString noVersion = QStringLiteral("Could not download version information from FTP site");
    {
        SCOPED_TRACE("a server the system's CAs do not know");
        // Without the named CA file the server's certificate must be verified against the system's
        // authorities, which do not know it, so the version download fails.
        qunsetenv("QUORVANE_UPDATE_FTP_CA_FILE");
        auto frm = openScreen();
        EXPECT_EQ(status(*frm), noVersion);
        EXPECT_FALSE(button(*frm, "btnUpdate")->isEnabled());
    }
    {
        SCOPED_TRACE("TLS asked of a server without it");
        useFtp(Ftp::Plain);
        // A plain server with TLS demanded through the environment: the connection fails instead
        // of going on in plain.
        qputenv("QUORVANE_UPDATE_FTP_TLS", "true");
        auto frm = openScreen();
        EXPECT_EQ(status(*frm), noVersion);
    }
    {
        SCOPED_TRACE("a wrong password");
        useFtp(Ftp::Plain);
        qputenv("QUORVANE_UPDATE_FTP_PASSWORD", "wrong");
        auto frm = openScreen();
        EXPECT_EQ(status(*frm), noVersion);
    }
}

TEST_F(UpdateScreen, WhileTheUpdateRunsTheScreenCannotBeClosed)
{
    install(oldInstallation());
    publish(newRelease());
    auto frm = openScreen();
    bool checked = false;
    // The hook sees each new status text during the run and acts only on the backup step, while
    // the update is partway through.
    frm->setStatusHook([&](const QString &text) {
        if (text != QStringLiteral("Creating Backup... Please wait, it may take some time"))
            return;
        checked = true;
        EXPECT_TRUE(frm->updateRunning());
        EXPECT_FALSE(button(*frm, "btnClose")->isEnabled());
        EXPECT_FALSE(button(*frm, "btnUpdate")->isEnabled());
        // Neither close() nor reject(), the path Escape takes, hides the screen while the update
        // runs.
        frm->close();
        EXPECT_TRUE(frm->isVisible());
        frm->reject();  // Escape
        EXPECT_TRUE(frm->isVisible());
    });
    button(*frm, "btnUpdate")->click();
    // Proves the hook reached the backup step, so the expectations inside it were not silently
    // skipped.
    EXPECT_TRUE(checked);
    EXPECT_EQ(status(*frm), kDone);
}

TEST_F(UpdateScreen, WhatTheReleaseStepLaysOutInstallsFromBothFolders)
{
    install(oldInstallation());
    // A key file and a build tree laid out for the release tool: the program, a --with folder of
    // extra libraries and plugins, and a --support folder.
    const QString keyFile = root_.filePath(QStringLiteral("release.key"));
    writeTree(root_.path(), {{QStringLiteral("release.key"), key_.secretKey.toLatin1() + "\n"},
                             {QStringLiteral("build/QuorVane"), "program 1.2"},
                             {QStringLiteral("with/libextra.so"), "extra"},
                             {QStringLiteral("with/platforms/libqxcb.so"), "platform plugin"},
                             {QStringLiteral("support/support.dat"), "support"}});
    const QString out = root_.filePath(QStringLiteral("out"));
    QProcess tool;
    // The pack command writes a network-folder layout under out/lan and an FTP layout under
    // out/ftp, each with signature files, as the two checks below confirm.
    tool.start(QStringLiteral(QV_RELEASE_TOOL),
               {QStringLiteral("pack"), QStringLiteral("1.2"), keyFile, out, root_.filePath(QStringLiteral("build/QuorVane")),
                QStringLiteral("--with"), root_.filePath(QStringLiteral("with")), QStringLiteral("--support"),
                root_.filePath(QStringLiteral("support"))});
    // Waits up to 60 seconds; on a non-zero exit the tool's error output is printed.
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/lan/_Update/UpdateZip.zip.sig")));
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/ftp/KelvarnAutoUpdate/VersionInfo.ini.sig")));

    // What the update should leave: the old installation with the new program, the --with files at
    // the same relative paths, and the support file at the top level.
    Files expected = oldInstallation();
    expected[fncProgramFileName()] = "program 1.2";
    expected[QStringLiteral("libextra.so")] = "extra";
    expected[QStringLiteral("platforms/libqxcb.so")] = "platform plugin";
    expected[QStringLiteral("support.dat")] = "support";
    {
        SCOPED_TRACE("network folder");
        cUpdateFolder_Lan = QDir::toNativeSeparators(out + QStringLiteral("/lan"));
        auto frm = openScreen();
        EXPECT_EQ(label(*frm, "lblRemoteVersion")->text(), QStringLiteral("1.2"));
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), kDone);
        Files got = installed();
        // VersionInfo.ini is dropped before comparing, since the tool writes it and it is not part
        // of expected.
        got.erase(QStringLiteral("VersionInfo.ini"));
        EXPECT_EQ(got, expected);
    }
    {
        SCOPED_TRACE("FTP folder");
        // The installation is reset and the FTP server's folder replaced file by file with the
        // tool's FTP output, so the second run starts from the same old state.
        QDir(installDir_.path()).removeRecursively();
        install(oldInstallation());
        QDir(ftpPath(QString())).removeRecursively();
        for (const auto &[rel, data] : readTree(out + QStringLiteral("/ftp/KelvarnAutoUpdate")))
            writeTree(ftpPath(QString()), {{rel, data}});
        useFtp(Ftp::Plain);
        auto frm = openScreen();
        EXPECT_EQ(status(*frm), QStringLiteral("Ready for Update..."));
        clickUpdate(*frm);
        EXPECT_EQ(status(*frm), kDone);
        Files got = installed();
        got.erase(QStringLiteral("VersionInfo.ini"));
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
}  // namespace qv::test
