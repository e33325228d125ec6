/*
 * Builds the fixtures for the updater tests: installations and releases as maps from relative path
 * to bytes, a publisher that writes a signed release both to a LAN folder and below an FTP root,
 * and Python FTP servers run as child processes. UpdateTest keeps the signing keys, the FTP root
 * and the servers in static members for the whole suite; the servers are started lazily by useFtp
 * and stopped in TearDownTestSuite before the root goes. Each test gets fresh install and lan
 * folders, cleared updater environment variables and reset login globals. TearDown reverses the
 * immutable flags and tmpfs mounts a test added.
 */
#include "UpdateTestSupport.h"

#include "common/LoginGlobals.h"
#include "update/UpdateArchive.h"
#include "update/UpdateInstall.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QThread>

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace qv::test {

namespace {

// Every updater variable these helpers may set; SetUp and TearDown clear all of them, so no value
// carries over from one test to the next.
const char *const kEnv[] = {"QUORVANE_UPDATE_FTP_HOST",     "QUORVANE_UPDATE_FTP_PORT",
                            "QUORVANE_UPDATE_FTP_USER",     "QUORVANE_UPDATE_FTP_PASSWORD",
                            "QUORVANE_UPDATE_FTP_TLS",      "QUORVANE_UPDATE_FTP_CA_FILE",
                            "QUORVANE_UPDATE_PUBLIC_KEY"};

void writeFile(const QString &path, const QByteArray &data)
{
    // Parent folders are created first, so nested paths such as data/sub.txt can be written
    // straight away.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed ASSERT here only leaves this helper; the calling test goes on but is marked failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // An unreadable or missing file reads as empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An archive written with libzip directly, entries in the order given.
void writeZip(const QString &path, const std::vector<std::pair<QByteArray, QByteArray>> &entries)
{
    // libzip reports an open error through code.
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    for (const auto &[name, data] : entries) {
        // Data starting with "->" marks a symbolic link whose target is the rest, for example
        // "->libsame.so".
        const bool link = data.startsWith("->");
        const QByteArray body = link ? data.mid(2) : data;
        // the buffer must live until zip_close: a heap copy the source frees
        void *copy = std::malloc(static_cast<std::size_t>(body.size()) + 1);
        // The extra byte keeps the allocation non-empty when the body is empty.
        std::memcpy(copy, body.constData(), static_cast<std::size_t>(body.size()));
        // With freep set to 1, libzip frees copy when it is done with it.
        zip_source_t *src = zip_source_buffer(z, copy, static_cast<zip_uint64_t>(body.size()), 1);
        // ZIP_FL_OVERWRITE lets a later entry with the same name replace an earlier one, so raw
        // entries can replace release files.
        const zip_int64_t index = zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << zip_strerror(z);
        // The Unix mode sits in the top 16 bits of the external attributes; 0120777 is a symlink
        // with full permissions.
        if (link)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(0120777) << 16);
    }
    // The archive is only written out when it is closed, so a write failure shows up here.
    ASSERT_EQ(zip_close(z), 0);
}

void emptyFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

}  // namespace

QByteArray randomBytes(int n, quint32 seed)
{
    // A fixed seed gives the same bytes on every call, so libsame.so (seed 2) is identical in the
    // old and new sets.
    QRandomGenerator gen(seed);
    QByteArray data(n, Qt::Uninitialized);
    for (char &c : data)
        c = static_cast<char>(gen.bounded(256));
    return data;
}

// Keys are paths relative to folder, using '/', and hidden and system files are included.
Files readTree(const QString &folder, const QStringList &skipFolders)
{
    Files files;
    const QDir base(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = base.relativeFilePath(it.next());
        // Skipping matches only the first path component, so "Backup/x/y" is skipped but
        // "data/Backup" is not.
        if (skipFolders.contains(rel.section(u'/', 0, 0)))
            continue;
        files[rel] = readFile(base.filePath(rel));
    }
    return files;
}

void writeTree(const QString &folder, const Files &files)
{
    for (const auto &[rel, data] : files)
        writeFile(QDir(folder).filePath(rel), data);
}

// data/keep.txt and notes.txt do not appear in newRelease(), so they show whether an update leaves
// the user's other files in place.
Files oldInstallation()
{
    return {
        {fncProgramFileName(), "old program " + randomBytes(3000, 1)},
        {QStringLiteral("libsame.so"), randomBytes(2000, 2)},
        {QStringLiteral("libold.so"), "old lib"},
        {QStringLiteral("data/sub.txt"), "old sub"},
        {QStringLiteral("data/keep.txt"), "kept"},
        {QStringLiteral("notes.txt"), "user notes"},
    };
}

// libsame.so is unchanged, libold.so and data/sub.txt change, and plugins/new.so is new; the
// support files travel apart from the program files.
Release newRelease()
{
    Release r;
    r.files = {
        {fncProgramFileName(), "new program " + randomBytes(3000, 11)},
        {QStringLiteral("libsame.so"), randomBytes(2000, 2)},
        {QStringLiteral("libold.so"), "new lib"},
        {QStringLiteral("data/sub.txt"), "new sub"},
        {QStringLiteral("plugins/new.so"), "new plugin"},
    };
    r.support = {{QStringLiteral("support.dat"), "support file v2"}};
    return r;
}

VersionInfo versionInfoOf(const Release &r)
{
    // Each support file is listed with the hex SHA-256 of its contents.
    VersionInfo info{r.version, r.versionDate, {}};
    for (const auto &[name, data] : r.support)
        info.supportFiles.append(
            {name, QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex())});
    return info;
}

// The tree expected after a successful update: the old files, overwritten or joined by the release
// and support files, plus the VersionInfo.ini text built from the release.
Files updatedInstallation()
{
    Files f = oldInstallation();
    const Release r = newRelease();
    for (const auto &[rel, data] : r.files)
        f[rel] = data;
    for (const auto &[rel, data] : r.support)
        f[rel] = data;
    f[QStringLiteral("VersionInfo.ini")] = fncVersionInfoText(versionInfoOf(r));
    return f;
}

// ---------------------------------------------------------------------------

FtpServer::FtpServer(const QString &root, const QString &user, const QString &password, bool tls,
                     std::optional<int> cutAfter)
{
    // The server writes its chosen port into this file, inside the temporary folder that also
    // holds the TLS certificates.
    const QString portFile = certs_.filePath(QStringLiteral("port"));
    QStringList args{QStringLiteral(QV_UPDATE_TEST_DIR "/ftp_server.py"),
                     QStringLiteral("--root"),
                     root,
                     QStringLiteral("--user"),
                     user,
                     QStringLiteral("--password"),
                     password,
                     QStringLiteral("--port-file"),
                     portFile};
    if (tls)
        args << QStringLiteral("--tls") << certs_.path();
    if (cutAfter)
        args << QStringLiteral("--cut-after") << QString::number(*cutAfter);
    // stderr is merged into stdout so that readAll() collects everything the server printed when
    // it fails to start.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("/usr/bin/python3"), args);
    QElapsedTimer clock;
    clock.start();
    // Polls every 20 ms for up to 60 s, and stops early if the process exits.
    while (!QFile::exists(portFile) && process_.state() != QProcess::NotRunning && clock.elapsed() < 60000)
        QThread::msleep(20);
    port_ = readFile(portFile).toInt();
    // A missing or empty port file reads as 0, which is stored as a start failure together with
    // the server's output.
    if (port_ <= 0)
        failure_ = QStringLiteral("the test FTP server did not start (is python3-pyftpdlib installed?): ") +
                   QString::fromLocal8Bit(process_.readAll());
}

FtpServer::~FtpServer()
{
    // The child is killed and reaped, waiting up to 5 s, so no server outlives the suite.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// ---------------------------------------------------------------------------

ReleaseKeyPair UpdateTest::key_;
// Static members are shared by every test in the suite; the FTP servers are created by useFtp only
// when first needed.
ReleaseKeyPair UpdateTest::otherKey_;
std::unique_ptr<QTemporaryDir> UpdateTest::ftpRoot_;
std::unique_ptr<FtpServer> UpdateTest::ftpPlain_;
std::unique_ptr<FtpServer> UpdateTest::ftpTls_;
std::unique_ptr<FtpServer> UpdateTest::ftpCut_;
QString UpdateTest::ftpUser_;
QString UpdateTest::ftpPassword_;

void UpdateTest::SetUpTestSuite()
{
    key_ = fncNewReleaseKeyPair();
    // A second key pair, whose secret key can sign files that the first public key will not
    // accept.
    otherKey_ = fncNewReleaseKeyPair();
    ftpRoot_ = std::make_unique<QTemporaryDir>();
    ftpUser_ = QStringLiteral("qvupdate");
    // A new random 24-character hex password for each run.
    ftpPassword_ = QString::fromLatin1(randomBytes(12, QRandomGenerator::global()->generate()).toHex());
}

void UpdateTest::TearDownTestSuite()
{
    // The servers stop before ftpRoot_ is reset, so no server is still serving the root when it is
    // removed.
    ftpPlain_.reset();
    ftpTls_.reset();
    ftpCut_.reset();
    ftpRoot_.reset();
}

void UpdateTest::SetUp()
{
    ASSERT_TRUE(root_.isValid());
    for (const char *name : kEnv)
        qunsetenv(name);
    // Only the first key's public half is trusted by the updater.
    qputenv("QUORVANE_UPDATE_PUBLIC_KEY", key_.publicKey.toLatin1());
    QDir(root_.path()).mkpath(QStringLiteral("install"));
    QDir(root_.path()).mkpath(QStringLiteral("lan"));
    installDir_ = QDir(root_.filePath(QStringLiteral("install")));
    lanDir_ = QDir(root_.filePath(QStringLiteral("lan")));
    // Version globals for a running program at 1.0 whose minimum version is 1.1.
    cAppVersion = QStringLiteral("1.0");
    cMinAppVersion = QStringLiteral("1.1");
    cUpdateFolder_Lan = QDir::toNativeSeparators(lanDir_.path());
    // The FTP source is empty until useFtp, so updates come from the LAN folder alone.
    cUpdateFolder_FTP.clear();
}

void UpdateTest::undoFaults()
{
    // Immutable flags are removed before unmounting; mounts_ is newest first, so nested mounts
    // come off in reverse order.
    for (const QString &p : std::as_const(immutable_))
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), p});
    for (const QString &m : std::as_const(mounts_))
        QProcess::execute(QStringLiteral("umount"), {m});
    immutable_.clear();
    mounts_.clear();
}

void UpdateTest::TearDown()
{
    undoFaults();
    for (const char *name : kEnv)
        qunsetenv(name);
    // Also resets the version and update-folder globals set in SetUp.
    prcResetLoginGlobals();
}

void UpdateTest::install(const Files &files)
{
    writeTree(installDir_.path(), files);
    // The program file is made executable (rwxr-xr-x), whatever writeTree left it as.
    QFile::setPermissions(installPath(fncProgramFileName()), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                 QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                                 QFileDevice::ExeOther);
}

QString UpdateTest::ftpPath(const QString &rel) const
{
    return QDir(ftpRoot_->path()).filePath(QStringLiteral("KelvarnAutoUpdate/") + rel);
}

void UpdateTest::publish(const Release &r)
{
    // Both sources are emptied, so files from an earlier publish cannot be mixed in.
    emptyFolder(lanDir_.path());
    emptyFolder(ftpPath(QString()));
    const VersionInfo info = versionInfoOf(r);
    const QByteArray ini = fncVersionInfoText(info);
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    for (const auto &[rel, data] : r.files)
        entries.emplace_back(rel.toUtf8(), data);
    entries.emplace_back("VersionInfo.ini", ini);
    // Raw entries come after VersionInfo.ini, so with ZIP_FL_OVERWRITE they can replace it or any
    // release file.
    for (const auto &e : r.rawEntries)
        entries.push_back(e);
    const QString zip = lanPath(QStringLiteral("_Update/UpdateZip.zip"));
    QDir().mkpath(QFileInfo(zip).path());
    writeZip(zip, entries);
    // The FTP copy uses the same archive bytes, so one signature is valid on both sources.
    const QByteArray archive = readFile(zip);
    writeFile(zip + QStringLiteral(".sig"), fncSignDetached(archive, key_.secretKey));
    writeFile(ftpPath(QStringLiteral("UpdateZip.zip")), archive);
    writeFile(ftpPath(QStringLiteral("UpdateZip.zip.sig")), fncSignDetached(archive, key_.secretKey));
    // VersionInfo.ini is published and signed on its own only on FTP; on the LAN it exists only
    // inside the archive.
    writeFile(ftpPath(QStringLiteral("VersionInfo.ini")), ini);
    writeFile(ftpPath(QStringLiteral("VersionInfo.ini.sig")), fncSignDetached(ini, key_.secretKey));
    QDir().mkpath(lanPath(QStringLiteral("CopyFiles")));
    QDir().mkpath(ftpPath(QStringLiteral("CopyFiles")));
    for (const auto &[name, data] : r.support) {
        writeFile(lanPath(QStringLiteral("CopyFiles/") + name), data);
        writeFile(ftpPath(QStringLiteral("CopyFiles/") + name), data);
    }
}

void UpdateTest::resign(const QString &path, const QString &secretKey)
{
    // Signs the file's current bytes with the given key into the .sig file beside it.
    writeFile(path + QStringLiteral(".sig"), fncSignDetached(readFile(path), secretKey));
}

Files UpdateTest::installed() const
{
    // The updater's Backup and tempUpdate folders are left out, so the result compares directly
    // with updatedInstallation().
    return readTree(installDir_.path(), {QStringLiteral("Backup"), QStringLiteral("tempUpdate")});
}

void UpdateTest::useFtp(Ftp which)
{
    // One server per kind is kept for the whole suite and reused by later tests.
    std::unique_ptr<FtpServer> &server = which == Ftp::Plain ? ftpPlain_ : which == Ftp::Tls ? ftpTls_ : ftpCut_;
    if (!server)
        server = std::make_unique<FtpServer>(ftpRoot_->path(), ftpUser_, ftpPassword_, which == Ftp::Tls,
                                             which == Ftp::Cut ? std::optional<int>(1000) : std::nullopt);
    ASSERT_TRUE(server->running()) << server->failure().toStdString();
    // TLS variables from an earlier call are cleared, so a plain or Cut server is not asked for
    // TLS.
    qunsetenv("QUORVANE_UPDATE_FTP_TLS");
    qunsetenv("QUORVANE_UPDATE_FTP_CA_FILE");
    cUpdateFolder_FTP = QStringLiteral("ftp://updates.example/quorvane");
    // Host, port and credentials come from the environment and point the updater at the local
    // server.
    qputenv("QUORVANE_UPDATE_FTP_HOST", "127.0.0.1");
    qputenv("QUORVANE_UPDATE_FTP_PORT", QByteArray::number(server->port()));
    qputenv("QUORVANE_UPDATE_FTP_USER", ftpUser_.toUtf8());
    qputenv("QUORVANE_UPDATE_FTP_PASSWORD", ftpPassword_.toUtf8());
    if (which == Ftp::Tls) {
        qputenv("QUORVANE_UPDATE_FTP_TLS", "true");
        qputenv("QUORVANE_UPDATE_FTP_CA_FILE", QFile::encodeName(server->caFile()));
    }
}

std::unique_ptr<TfrmSysUpdateProgram> UpdateTest::openScreen()
{
    auto frm = std::make_unique<TfrmSysUpdateProgram>();
    frm->setInstallFolder(installDir_.path());
    frm->setDelayScale(0);
    frm->show();
    QElapsedTimer clock;
    clock.start();
    // Processes events in 20 ms slices for up to 60 s, until the screen shows its first status.
    while (status(*frm).isEmpty() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(status(*frm).isEmpty()) << "the screen did not show a status";
    return frm;
}

std::vector<std::pair<QString, int>> UpdateTest::clickUpdate(TfrmSysUpdateProgram &frm)
{
    std::vector<std::pair<QString, int>> shown;
    // Each status text is recorded together with the progress value at that moment.
    frm.setStatusHook([&](const QString &text) { shown.emplace_back(text, progress(frm)->value()); });
    EXPECT_TRUE(button(frm, "btnUpdate")->isEnabled());
    button(frm, "btnUpdate")->click();
    // The hook is cleared before returning, because it captures shown by reference.
    frm.setStatusHook({});
    return shown;
}

void UpdateTest::makeImmutable(const QString &path)
{
    // The path is recorded only once chattr has succeeded, so undoFaults undoes only flags that
    // were actually set.
    ASSERT_EQ(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}), 0)
        << "chattr +i " << path.toStdString();
    immutable_ << path;
}

bool UpdateTest::mountSmallTmpfs(const QString &folder, int kilobytes)
{
    QDir().mkpath(folder);
    // Returns false when mount fails, and only a successful mount is added to the list for
    // undoFaults.
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=%1k").arg(kilobytes),
                                                    QStringLiteral("tmpfs"), folder}) != 0)
        return false;
    mounts_.prepend(folder);
    return true;
}

QLabel *UpdateTest::label(TfrmSysUpdateProgram &frm, const char *name)
{
    auto *l = frm.findChild<QLabel *>(QString::fromLatin1(name));
    // A missing widget counts as a failure, but the null result is still returned.
    EXPECT_NE(l, nullptr) << name;
    return l;
}

QPushButton *UpdateTest::button(TfrmSysUpdateProgram &frm, const char *name)
{
    auto *b = frm.findChild<QPushButton *>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

QProgressBar *UpdateTest::progress(TfrmSysUpdateProgram &frm)
{
    return frm.findChild<QProgressBar *>(QStringLiteral("pbUpdate"));
}

QString UpdateTest::status(TfrmSysUpdateProgram &frm)
{
    return frm.findChild<QLabel *>(QStringLiteral("lblStatus"))->text();
}

}  // namespace qv::test
