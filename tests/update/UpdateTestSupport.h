#pragma once

#include "update/ReleaseSignature.h"
#include "update/TfrmSysUpdateProgram.h"
#include "update/UpdateArchive.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv::test {

// Files by path relative to their folder ("/"-separated), with their bytes.
using Files = std::map<QString, QByteArray>;

// Bytes that do not compress, so sizes on a small file system are known.
QByteArray randomBytes(int n, quint32 seed);

// The files under a folder and their bytes, leaving out the folders named.
Files readTree(const QString &folder, const QStringList &skipFolders = {});
void writeTree(const QString &folder, const Files &files);

// One release as the release step lays it out.
struct Release {
    QString version = QStringLiteral("1.1");
    QString versionDate = QStringLiteral("2026-12-01");
    Files files;    // the archive's files besides its version file
    Files support;  // the support files ("CopyFiles")
    // Extra raw entries written as they stand (names that may be unsafe);
    // a value starting with "->" makes a link to the rest.
    std::vector<std::pair<QByteArray, QByteArray>> rawEntries;
};

// A throwaway FTP server (pyftpdlib run by /usr/bin/python3) serving a folder
// on 127.0.0.1, plain or with explicit TLS, optionally dropping every
// download after a number of bytes.
class FtpServer {
public:
    FtpServer(const QString &root, const QString &user, const QString &password, bool tls,
              std::optional<int> cutAfter = std::nullopt);
    ~FtpServer();
    int port() const { return port_; }
    QString caFile() const { return certs_.filePath(QStringLiteral("ca.pem")); }
    bool running() const { return port_ > 0; }
    QString failure() const { return failure_; }

private:
    QProcess process_;
    QTemporaryDir certs_;
    int port_ = 0;
    QString failure_;
};

// A throwaway installation, network folder and FTP folder, a release key
// pair of the test's own, and the update screen on them.
class UpdateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The installed program: its folder's files.
    void install(const Files &files);
    // Writes the release's archive, signature and support files into the
    // network folder and the FTP folder (both emptied first).
    void publish(const Release &r);
    // Signs the published archive (or version file) with another key.
    void resign(const QString &path, const QString &secretKey);

    Files installed() const;  // without the update's own Backup and tempUpdate
    QString installPath(const QString &rel) const { return installDir_.filePath(rel); }
    QString lanPath(const QString &rel) const { return lanDir_.filePath(rel); }
    QString ftpPath(const QString &rel) const;

    // FTP mode against one of the suite's servers.
    enum class Ftp { Plain, Tls, Cut };
    void useFtp(Ftp which);

    // The screen, shown (its FormShow has run).
    std::unique_ptr<TfrmSysUpdateProgram> openScreen();
    // Clicks "Update Now" and returns the status texts shown on the way, each
    // with the progress at that moment.
    std::vector<std::pair<QString, int>> clickUpdate(TfrmSysUpdateProgram &frm);

    // Faults that need undoing whatever the test's outcome.
    void makeImmutable(const QString &path);
    bool mountSmallTmpfs(const QString &folder, int kilobytes);
    void undoFaults();

    static QLabel *label(TfrmSysUpdateProgram &frm, const char *name);
    static QPushButton *button(TfrmSysUpdateProgram &frm, const char *name);
    static QProgressBar *progress(TfrmSysUpdateProgram &frm);
    static QString status(TfrmSysUpdateProgram &frm);

    static ReleaseKeyPair key_;
    static ReleaseKeyPair otherKey_;
    static std::unique_ptr<QTemporaryDir> ftpRoot_;
    static std::unique_ptr<FtpServer> ftpPlain_;
    static std::unique_ptr<FtpServer> ftpTls_;
    static std::unique_ptr<FtpServer> ftpCut_;
    static QString ftpUser_;
    static QString ftpPassword_;

    QTemporaryDir root_;
    QDir installDir_;
    QDir lanDir_;

private:
    QStringList immutable_;
    QStringList mounts_;
};

// The version file the release step writes for a release.
VersionInfo versionInfoOf(const Release &r);

// The standard release of the tests: the program and a few files, one in a
// sub-folder, and a support file.
Files oldInstallation();
Release newRelease();
// The installation the standard release makes of oldInstallation().
Files updatedInstallation();

}  // namespace qv::test
