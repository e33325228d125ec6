/*
 * Runs the modal program update: when first shown it looks at the network folder or FTP server
 * named by the login globals, checks the detached signature of what it finds and enables "Update
 * Now" if the update can go ahead. A click runs a fixed chain of steps: recover an interrupted
 * install, download the archive and verify its signature, check the archive's names and version
 * file, stage the listed support files by SHA-256, back up, unpack, then hand the changed files to
 * an InstallTransaction that keeps a journal. Each step returns its failure text, empty on
 * success, and the first failure stops the chain. The steps share the paths from prcPreparePaths,
 * settings_, remote_ and archiveEntries_. fncCheckDownloadedArchive must fill archiveEntries_ and
 * remote_ before the backup, unpack and staging steps read them.
 */
#include "update/TfrmSysUpdateProgram.h"

#include "common/AppVersion.h"
#include "common/Errors.h"
#include "common/FileRoutines.h"
#include "common/LoginGlobals.h"
#include "update/FtpClient.h"
#include "update/ReleaseSignature.h"
#include "update/UpdateInstall.h"
#include "widgets/NamedColors.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace qv {

namespace {

const QString kTempUpdateFolder = QStringLiteral("tempUpdate");
const QString kBackupFolder = QStringLiteral("Backup");
const QString kLanUpdateFolder = QStringLiteral("_Update");
const QString kCopyFilesFolder = QStringLiteral("CopyFiles");
const QString kUpdateZip = QStringLiteral("UpdateZip.zip");
const QString kBackupZip = QStringLiteral("BackupZip.zip");
const QString kVersionFile = QStringLiteral("VersionInfo.ini");
const QString kSignatureSuffix = QStringLiteral(".sig");
const QString kFtpFolder = QStringLiteral("/KelvarnAutoUpdate/");
const QString kExtractFolder = QStringLiteral("UpdateZipExtract");
const QString kJournal = QStringLiteral("Install.journal");
const QString kUnknown = QStringLiteral("...");
// The progress bar's maximum. fncRunUpdate advances it five times, and btnUpdateClick sets it to
// this maximum only after a run succeeds.
constexpr int kSteps = 6;
// A signature file larger than this many bytes is refused without being read. The Ed25519
// signatures made by fncSignDetached are 64 bytes.
constexpr qint64 kLargestSignature = 1024;

QString joined(const QString &folder, const QString &name)
{
    return fncWithSeparator(folder) + name;
}

// Both paths get '/' separators first, so the result uses the same form as the archive's entry
// names. For example, folder "C:\App\" and file "C:\App\lang\en.qm" give "lang/en.qm".
QString relativeTo(const QString &folder, const QString &file)
{
    return QDir(QDir::fromNativeSeparators(folder)).relativeFilePath(QDir::fromNativeSeparators(file));
}

std::optional<QByteArray> readSmallFile(const QString &path, qint64 largest)
{
    // The size is checked before readAll, so an oversized file is never loaded. A file that cannot
    // be opened also gives nullopt, and the callers treat that as a missing signature.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > largest)
        return std::nullopt;
    return f.readAll();
}

bool verifyFile(const QString &path, const QByteArray &signature, const QString &publicKey)
{
    // Reads the whole file into memory before verifying it. A file that cannot be opened counts as
    // a failed signature.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return fncVerifyDetached(f.readAll(), signature, publicKey);
}

// A support file is named by its plain name, nothing more.
bool plainFileName(const QString &name)
{
    // These names are joined straight onto the installation and staging folders. Refusing "." and
    // "..", both slash kinds and every name fncUnsafeEntryName rejects means that "sub/x.dll",
    // "..\x.dll" or "C:x" can never reach a path outside those folders.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\') &&
           !fncUnsafeEntryName(name);
}

// Entries of the archive that would write into the update's own folders.
bool reservedEntry(const QString &name)
{
    // Only the first path component is compared, and case is ignored. "backup/BackupZip.zip" and
    // "TempUpdate/x" are reserved, but "lib/Backup/x" is not. Installing a reserved entry would
    // write into the backup or temporary update folder that this update itself uses.
    const QString first = name.section(u'/', 0, 0);
    return first.compare(kBackupFolder, Qt::CaseInsensitive) == 0 ||
           first.compare(kTempUpdateFolder, Qt::CaseInsensitive) == 0;
}

// A version text that is not a number reaches nothing.
bool fncReaches(const QString &version, const QString &minimum)
{
    try {
        // fncVersionAtLeast throws ConversionError for a version that is not numeric. Mapping that
        // to false makes FormShow disable the button and makes fncRunUpdate stop with "remote
        // version too old".
        return fncVersionAtLeast(version, minimum);
    } catch (const ConversionError &) {
        return false;
    }
}

QLabel *valueLabel(const char *name)
{
    // Has no parent until the constructor adds it to a layout, which then owns it.
    auto *l = new QLabel;
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

}  // namespace

TfrmSysUpdateProgram::TfrmSysUpdateProgram(QWidget *owner)
    : QDialog(owner), lblCurrentVersion_(valueLabel("lblCurrentVersion")),
      lblNewVersion_(valueLabel("lblNewVersion")), lblLocation_(valueLabel("lblLocation")),
      lblRemoteVersion_(valueLabel("lblRemoteVersion")), lblRemoteVersionDate_(valueLabel("lblRemoteVersionDate")),
      lblStatus_(valueLabel("lblStatus")), pbUpdate_(new QProgressBar),
      btnUpdate_(new QPushButton(QStringLiteral("Update Now"))), btnClose_(new QPushButton(QStringLiteral("Close")))
{
    setObjectName(QStringLiteral("frmSysUpdateProgram"));
    setWindowTitle(QStringLiteral("QuorVane - Update Program"));
    setModal(true);

    auto *banner = new QLabel(
        QStringLiteral("QuorVane System is Outdated. You need to Update the program in order to continue"));
    banner->setObjectName(QStringLiteral("lblBanner"));
    QFont bold = banner->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    banner->setFont(bold);
    banner->setWordWrap(true);
    banner->setAlignment(Qt::AlignCenter);

    auto *grid = new QGridLayout;
    // Each row pairs a caption label's object name and text with the value label shown beside it.
    // The order of the array is the order of the grid rows.
    const struct {
        const char *name;
        const char *caption;
        QLabel *value;
    } rows[] = {
        {"lblCurrentVersionCaption", "Current Version:", lblCurrentVersion_},
        {"lblNewVersionCaption", "New Version:", lblNewVersion_},
        {"lblLocationCaption", "Location:", lblLocation_},
        {"lblRemoteVersionCaption", "Remote Version:", lblRemoteVersion_},
        {"lblRemoteVersionDateCaption", "Remote Version Date:", lblRemoteVersionDate_},
        {"lblStatusCaption", "Status:", lblStatus_},
    };
    int row = 0;
    for (const auto &r : rows) {
        auto *caption = valueLabel(r.name);
        caption->setText(QString::fromLatin1(r.caption));
        caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(caption, row, 0);
        r.value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        r.value->setWordWrap(true);
        grid->addWidget(r.value, row++, 1);
    }
    grid->setColumnStretch(1, 1);
    // Keeps room for three lines of status text, so a long wrapped error fits inside the label.
    lblStatus_->setMinimumHeight(lblStatus_->fontMetrics().height() * 3);
    lblStatus_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    pbUpdate_->setObjectName(QStringLiteral("pbUpdate"));
    pbUpdate_->setRange(0, kSteps);
    pbUpdate_->setValue(0);
    btnUpdate_->setObjectName(QStringLiteral("btnUpdate"));
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    // Stays disabled until FormShow has checked the update source.
    btnUpdate_->setEnabled(false);
    // Neither button becomes the dialog's default, so pressing Enter does not start the update or
    // close the screen.
    btnUpdate_->setAutoDefault(false);
    btnClose_->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnUpdate_);
    buttons->addWidget(btnClose_);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(banner);
    layout->addSpacing(8);
    layout->addLayout(grid);
    layout->addWidget(pbUpdate_);
    layout->addLayout(buttons);

    connect(btnUpdate_, &QPushButton::clicked, this, &TfrmSysUpdateProgram::btnUpdateClick);
    // close() goes through closeEvent, which refuses while an update runs.
    connect(btnClose_, &QPushButton::clicked, this, &TfrmSysUpdateProgram::close);
    resize(560, sizeHint().height());
}

TfrmSysUpdateProgram::~TfrmSysUpdateProgram() = default;

// ---------------------------------------------------------------------------
// Status and lock
// ---------------------------------------------------------------------------

void TfrmSysUpdateProgram::prcUpdateLabelStatus(const QString &text, bool bError, int delay)
{
    // The red or normal colour is set on each call, so an error colour never carries over to the
    // next message.
    QPalette p = lblStatus_->palette();
    p.setColor(QPalette::WindowText, bError ? namedColor(clRed) : namedColor(clWindowText, palette()));
    lblStatus_->setPalette(p);
    lblStatus_->setText(text);
    // repaint() draws the text at once. The update steps run on the GUI thread, and the text would
    // otherwise not appear until they finish.
    lblStatus_->repaint();
    if (statusHook_)
        statusHook_(text);
    // The delay is scaled, so 500 ms with a scale of 0.5 waits 250 ms, and a scale of 0 skips the
    // wait entirely.
    const int wait = static_cast<int>(delay * delayScale_);
    if (wait > 0) {
        QEventLoop loop;
        QTimer::singleShot(wait, &loop, &QEventLoop::quit);
        // The local loop keeps painting and timers running while it waits. User input stays
        // queued, so no button acts in the middle of a step.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

QColor TfrmSysUpdateProgram::statusColor() const
{
    return lblStatus_->palette().color(QPalette::WindowText);
}

void TfrmSysUpdateProgram::prcLock(bool bLock)
{
    // bUpdateRunning_ is what closeEvent and reject check, so locking also blocks the close box
    // and Escape.
    bUpdateRunning_ = bLock;
    btnUpdate_->setEnabled(!bLock);
    btnClose_->setEnabled(!bLock);
    // Unlocking means a failed run, so the progress bar starts again from zero.
    if (!bLock)
        pbUpdate_->setValue(0);
}

void TfrmSysUpdateProgram::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the dialog open while files are being replaced.
    if (bUpdateRunning_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmSysUpdateProgram::reject()
{
    if (!bUpdateRunning_)
        QDialog::reject();
}

void TfrmSysUpdateProgram::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // bShowQueued_ is never reset, so FormShow runs once for the dialog's lifetime even if the
    // dialog is shown again.
    if (bShowQueued_)
        return;
    bShowQueued_ = true;
    // A zero-delay timer runs FormShow after the dialog has appeared, not inside the show event.
    // Its status waits and network fetches then happen on a visible screen.
    QTimer::singleShot(0, this, &TfrmSysUpdateProgram::FormShow);
}

// ---------------------------------------------------------------------------
// Showing the screen
// ---------------------------------------------------------------------------

void TfrmSysUpdateProgram::prcPreparePaths()
{
    // The temporary and backup paths are appended without a separator, so they rely on
    // sInstallPath_ ending with one. The paths are prepared again at the start of every run, so a
    // changed override takes effect.
    sInstallPath_ = installFolderOverride_.isEmpty() ? fncAppFolder() : fncWithSeparator(installFolderOverride_);
    sTempUpdatePath_ = sInstallPath_ + kTempUpdateFolder;
    sBackupPath_ = sInstallPath_ + kBackupFolder;
    sRemotePath_ = joined(cUpdateFolder_Lan, kLanUpdateFolder);
}

QString TfrmSysUpdateProgram::fncExtractPath() const
{
    return joined(sTempUpdatePath_, kExtractFolder);
}

QString TfrmSysUpdateProgram::fncStagedSupportFolder() const
{
    return joined(sTempUpdatePath_, kCopyFilesFolder);
}

QString TfrmSysUpdateProgram::fncJournalPath() const
{
    return joined(sBackupPath_, kJournal);
}

QString TfrmSysUpdateProgram::fncSignatureRefused(const QString &fileName) const
{
    // The same text is used for a missing signature, a signature that does not verify, a support
    // file whose hash differs and a support file that is not listed.
    return QStringLiteral("Update refused: the signature of %1 is missing or does not match the release key")
        .arg(fileName);
}

void TfrmSysUpdateProgram::prcShowRemoteVersion()
{
    lblRemoteVersion_->setText(remote_ ? remote_->fileVersion : kUnknown);
    lblRemoteVersionDate_->setText(remote_ ? remote_->versionDate : kUnknown);
}

void TfrmSysUpdateProgram::FormShow()
{
    // Starts from a clean state: no running flag, freshly loaded settings and no remote version
    // until one has been verified.
    lblStatus_->clear();
    bUpdateRunning_ = false;
    settings_ = UpdateSettings::load();
    remote_.reset();

    lblCurrentVersion_->setText(cAppVersion);
    lblNewVersion_->setText(cMinAppVersion);
    lblLocation_->setText(cUpdateFolder_Lan);
    prcShowRemoteVersion();
    prcPreparePaths();

    // FTP wins whenever an FTP location is configured; otherwise the network folder is used.
    bIsFTP_ = !cUpdateFolder_FTP.isEmpty();
    QString status;
    if (bIsFTP_) {
        lblLocation_->setText(cUpdateFolder_FTP);
        btnUpdate_->setEnabled(false);
    } else {
        if (cUpdateFolder_Lan.isEmpty() || !QFileInfo(cUpdateFolder_Lan).isDir())
            status = QStringLiteral("The Remote Update Path Could not be Accessed");
        // In network-folder mode the button is enabled whenever a folder is named, even when it
        // cannot be reached; the run checks the folder again.
        btnUpdate_->setEnabled(!cUpdateFolder_Lan.isEmpty());
    }
    if (!status.isEmpty()) {
        prcUpdateLabelStatus(status, true, 0);
        return;
    }

    if (!bIsFTP_) {
        const QString archive = joined(sRemotePath_, kUpdateZip);
        // A missing archive still ends as "Ready for Update..."; the run then reports it as
        // unavailable. When the archive is present, its signature is verified before its version
        // file is read. The version is only shown here, not compared.
        if (QFileInfo::exists(archive)) {
            const auto signature = readSmallFile(archive + kSignatureSuffix, kLargestSignature);
            if (!signature || !verifyFile(archive, *signature, settings_.publicKey)) {
                prcUpdateLabelStatus(fncSignatureRefused(kUpdateZip), true, 0);
                return;
            }
            if (const auto ini = fncReadZipEntry(archive, kVersionFile))
                remote_ = fncParseVersionInfo(*ini);
            prcShowRemoteVersion();
        }
        prcUpdateLabelStatus(QStringLiteral("Ready for Update..."), false, 0);
        btnUpdate_->setEnabled(true);
        return;
    }

    const FtpClient ftp(settings_);
    QString error;
    const auto ini = ftp.fetchToMemory(kFtpFolder + kVersionFile, &error);
    // The signature is requested only when the version file arrived, and at most kLargestSignature
    // bytes of it are fetched.
    const auto signature =
        ini ? ftp.fetchToMemory(kFtpFolder + kVersionFile + kSignatureSuffix, &error, kLargestSignature)
            : std::nullopt;
    if (!ini) {
        prcUpdateLabelStatus(QStringLiteral("Could not download version information from FTP site"), true, 0);
        return;
    }
    // The signature covers the in-memory bytes of the version file, so nothing unverified is
    // parsed.
    if (!signature || !fncVerifyDetached(*ini, *signature, settings_.publicKey)) {
        prcUpdateLabelStatus(fncSignatureRefused(kVersionFile), true, 0);
        return;
    }
    remote_ = fncParseVersionInfo(*ini);
    if (!remote_) {
        prcUpdateLabelStatus(QStringLiteral("Could not download version information from FTP site"), true, 0);
        return;
    }
    prcShowRemoteVersion();
    // Only a remote version at least cMinAppVersion enables the button. A version text that is not
    // numeric counts as too old.
    if (fncReaches(remote_->fileVersion, cMinAppVersion)) {
        prcUpdateLabelStatus(QStringLiteral("Ready for Update..."), false, 0);
        btnUpdate_->setEnabled(true);
    } else {
        prcUpdateLabelStatus(QStringLiteral("Remote version too old, please ask Administrator for assistance"), true,
                             0);
        btnUpdate_->setEnabled(false);
    }
}

// ---------------------------------------------------------------------------
// Update Now
// ---------------------------------------------------------------------------

void TfrmSysUpdateProgram::btnUpdateClick()
{
    // A second click while a run is in progress is ignored.
    if (bUpdateRunning_)
        return;
    prcLock(true);
    pbUpdate_->setValue(0);
    QString error;
    // Every exception becomes a status message, so the code below always runs and the screen is
    // unlocked.
    try {
        error = fncRunUpdate();
    } catch (const std::exception &e) {
        // nothing may leave the screen locked
        const auto *own = dynamic_cast<const Error *>(&e);
        // The project's Error supplies its own message; other exceptions use what(), read as local
        // 8-bit text.
        error = own ? own->message() : QString::fromLocal8Bit(e.what());
    }
    if (!error.isEmpty()) {
        prcUpdateLabelStatus(error, true, 0);
        prcLock(false);
        return;
    }
    // On success the running flag is cleared directly rather than through prcLock. The progress
    // bar therefore stays full, and only Close remains usable.
    bUpdateRunning_ = false;
    btnUpdate_->hide();
    btnClose_->setEnabled(true);
    pbUpdate_->setValue(pbUpdate_->maximum());
    prcUpdateLabelStatus(QStringLiteral("Update Complete. The program must be closed and re-opened."), false, 0);
    // Set after prcUpdateLabelStatus, because that call resets the text colour.
    QPalette p = lblStatus_->palette();
    p.setColor(QPalette::WindowText, namedColor(clTeal));
    lblStatus_->setPalette(p);
}

QString TfrmSysUpdateProgram::fncRunUpdate()
{
    // Each call moves the bar one of its kSteps places.
    const auto step = [this] { pbUpdate_->setValue(pbUpdate_->value() + 1); };

    prcUpdateLabelStatus(QStringLiteral("Starting Update Procedure..."), false, 1000);
    prcPreparePaths();
    step();
    // Recovery comes first, because fncBackup deletes the Backup folder that holds the install
    // journal. An interrupted install must be resolved before that folder is wiped.
    if (const QString e = fncRecover(); !e.isEmpty())
        return e;

    prcUpdateLabelStatus(QStringLiteral("Downloading Update... Please wait, it may take some time"), false, 500);
    remote_.reset();
    if (const QString e = bIsFTP_ ? fncDownloadFtp() : fncDownloadLan(); !e.isEmpty())
        return e;

    step();
    prcUpdateLabelStatus(QStringLiteral("Downloading Complete"), false, 500);
    prcShowRemoteVersion();
    if (!fncReaches(remote_->fileVersion, cMinAppVersion))
        return QStringLiteral("Downloaded Version is incorrect, remote version too old");

    step();
    prcUpdateLabelStatus(QStringLiteral("Creating Backup... Please wait, it may take some time"), false, 500);
    if (const QString e = fncBackup(); !e.isEmpty())
        return e;

    step();
    prcUpdateLabelStatus(QStringLiteral("Backup Complete"), false, 500);
    prcUpdateLabelStatus(QStringLiteral("Creating Temporary Update Files... Please wait, it may take some time"),
                         false, 500);
    if (const QString e = fncUnpack(); !e.isEmpty())
        return e;

    step();
    prcUpdateLabelStatus(QStringLiteral("Temporary Update Files Created"), false, 500);
    prcUpdateLabelStatus(QStringLiteral("Updating Program... Please wait, it may take some time"), false, 500);
    return fncInstall();
}

QString TfrmSysUpdateProgram::fncRecover()
{
    QString error;
    if (!fncRecoverInterruptedInstall(sInstallPath_, fncJournalPath(), &error))
        return error;
    return {};
}

QString TfrmSysUpdateProgram::fncPrepareTempFolder()
{
    // The install folder must exist, since mkdir below creates only the last folder of the path.
    if (!QFileInfo(sInstallPath_).isDir())
        return QStringLiteral("Could not retrieve Current Install directory");
    // The temporary folder is emptied first, so no files left over from an earlier run can be
    // unpacked or installed.
    if (!fncRemoveFolder(sTempUpdatePath_))
        return QStringLiteral("Could not Empty/Delete temporary update directory");
    if (!QDir().mkdir(sTempUpdatePath_))
        return QStringLiteral("Could not Create temporary update directory");
    return {};
}

QString TfrmSysUpdateProgram::fncDownloadLan()
{
    if (const QString e = fncPrepareTempFolder(); !e.isEmpty())
        return e;
    if (!QFileInfo(sRemotePath_).isDir())
        return QStringLiteral("Download Path could not be accessed");
    const QString remoteArchive = joined(sRemotePath_, kUpdateZip);
    if (!QFileInfo::exists(remoteArchive))
        return QStringLiteral("Remote Download File not available");
    const QString archive = joined(sTempUpdatePath_, kUpdateZip);
    // The archive is copied before its signature is checked. The bytes that are verified are
    // therefore the local copy that is later unpacked, not the remote file, which could change in
    // between.
    if (!QFile::copy(remoteArchive, archive))
        return QStringLiteral("Could not Download Update File from Remote Location");
    const auto signature = readSmallFile(remoteArchive + kSignatureSuffix, kLargestSignature);
    if (!signature || !verifyFile(archive, *signature, settings_.publicKey))
        return fncSignatureRefused(kUpdateZip);
    if (const QString e = fncCheckDownloadedArchive(); !e.isEmpty())
        return e;
    // Support files come from CopyFiles directly under the configured network folder, not from the
    // _Update sub-folder.
    return fncStageLanSupportFiles(joined(cUpdateFolder_Lan, kCopyFilesFolder));
}

QString TfrmSysUpdateProgram::fncDownloadFtp()
{
    if (const QString e = fncPrepareTempFolder(); !e.isEmpty())
        return e;
    const FtpClient ftp(settings_);
    const QString archive = joined(sTempUpdatePath_, kUpdateZip);
    QString error;
    // As with the network folder, the archive is fetched to disk first and then verified from that
    // local file.
    if (!ftp.fetchToFile(kFtpFolder + kUpdateZip, archive, &error))
        return QStringLiteral("Error Downloading Update File: ") + error;
    const auto signature = ftp.fetchToMemory(kFtpFolder + kUpdateZip + kSignatureSuffix, &error, kLargestSignature);
    if (!signature || !verifyFile(archive, *signature, settings_.publicKey))
        return fncSignatureRefused(kUpdateZip);
    if (const QString e = fncCheckDownloadedArchive(); !e.isEmpty())
        return e;
    // The support files are fetched only by the names the signed version file lists.
    return fncStageFtpSupportFiles();
}

// The archive's signature has been checked: its names must stay inside the
// folder it is unpacked into, and its version file must be readable.
QString TfrmSysUpdateProgram::fncCheckDownloadedArchive()
{
    const QString archive = joined(sTempUpdatePath_, kUpdateZip);
    QString error;
    // fncZipEntryNames already refuses names that leave the folder, as well as symbolic links.
    // This function adds the reserved-folder check on top.
    const std::optional<QStringList> names = fncZipEntryNames(archive, &error);
    if (!names)
        return QStringLiteral("Update refused: the Update File cannot be used (%1)").arg(error);
    for (const QString &name : *names)
        if (reservedEntry(name))
            return QStringLiteral("Update refused: the Update File cannot be used (unsafe entry \"%1\")").arg(name);
    // Kept for fncBackup, which backs up the nested entries, and for fncUnpack, which refuses an
    // empty archive.
    archiveEntries_ = *names;
    // The version file is read from inside the signed archive, so the version and the support-file
    // hashes are covered by the archive's signature.
    if (const auto ini = fncReadZipEntry(archive, kVersionFile))
        remote_ = fncParseVersionInfo(*ini);
    if (!remote_)
        return QStringLiteral("Could not read Update Version from temporary update file");
    // The support-file names are checked here, before any staging step uses them as file names.
    for (const auto &[name, sha] : remote_->supportFiles)
        if (!plainFileName(name))
            return QStringLiteral("Update refused: the Update File cannot be used (unsafe entry \"%1\")").arg(name);
    return {};
}

// Support files are taken only as the signed version file lists them, by
// name and SHA-256, into the temporary folder; they are installed with the
// archive's files.
QString TfrmSysUpdateProgram::fncCheckStagedSupportFile(const QString &name, const QString &sha256)
{
    // Both sides are lower-case hex: fncParseVersionInfo lowers the listed hashes and
    // fncFileSha256 returns lower case. An exact string comparison is therefore enough.
    if (fncFileSha256(joined(fncStagedSupportFolder(), name)) != sha256)
        return fncSignatureRefused(kCopyFilesFolder + QDir::separator() + name);
    return {};
}

QString TfrmSysUpdateProgram::fncStageLanSupportFiles(const QString &sourceFolder)
{
    // Every file in the source folder must be listed. With the list {a.dll}, a folder holding
    // a.dll and b.txt refuses the whole update on b.txt.
    std::set<QString> listed;
    for (const auto &entry : remote_->supportFiles)
        listed.insert(entry.first);
    for (const QString &file : fncListFiles(sourceFolder, QStringLiteral("*.*"), false)) {
        const QString name = QFileInfo(file).fileName();
        if (!listed.count(name))
            return fncSignatureRefused(kCopyFilesFolder + QDir::separator() + name);
    }
    // When nothing is listed, no staging folder is created. The check above has already refused
    // any file that is present.
    if (remote_->supportFiles.isEmpty())
        return {};
    if (!QDir().mkpath(fncStagedSupportFolder()))
        return QStringLiteral("Could not Create temporary update directory");
    for (const auto &[name, sha] : remote_->supportFiles) {
        // A file that is already installed with the released hash is not copied, so fncInstall has
        // nothing to do for it.
        if (fncFileSha256(joined(sInstallPath_, name)) == sha)
            continue;  // already installed as released
        if (!QFile::copy(joined(sourceFolder, name), joined(fncStagedSupportFolder(), name)))
            return QStringLiteral("Could Not Copy File: ") + name;
        // Checked after the copy, so the hash is taken from the staged file that will be
        // installed.
        if (const QString e = fncCheckStagedSupportFile(name, sha); !e.isEmpty())
            return e;
    }
    return {};
}

QString TfrmSysUpdateProgram::fncStageFtpSupportFiles()
{
    // Only names from the signed list are fetched here, so the unlisted-file check used for the
    // network folder is not needed.
    if (remote_->supportFiles.isEmpty())
        return {};
    if (!QDir().mkpath(fncStagedSupportFolder()))
        return QStringLiteral("Could not Create temporary update directory");
    const FtpClient ftp(settings_);
    for (const auto &[name, sha] : remote_->supportFiles) {
        if (fncFileSha256(joined(sInstallPath_, name)) == sha)
            continue;
        QString error;
        if (!ftp.fetchToFile(kFtpFolder + kCopyFilesFolder + u'/' + name, joined(fncStagedSupportFolder(), name),
                             &error))
            return QStringLiteral("Error Downloading Update File: ") + error;
        if (const QString e = fncCheckStagedSupportFile(name, sha); !e.isEmpty())
            return e;
    }
    return {};
}

// The backup holds every file directly in the installation folder, and every
// file in its sub-folders that the update archive would write.
QString TfrmSysUpdateProgram::fncBackup()
{
    // Wiping the backup folder also deletes the journal, which is why fncRecover has to run before
    // this step.
    if (!fncRemoveFolder(sBackupPath_))
        return QStringLiteral("Could not Empty/Delete backup directory");
    if (!QDir().mkdir(sBackupPath_))
        return QStringLiteral("Could not Create backup directory");
    QStringList files;
    // Every top-level file is backed up, whether or not the archive replaces it.
    for (const QString &file : fncListFiles(sInstallPath_, QStringLiteral("*.*"), false))
        files << relativeTo(sInstallPath_, file);
    const QDir install(QDir::fromNativeSeparators(sInstallPath_));
    // Nested entries are added only when the file exists in the installation. "lang/en.qm" is
    // backed up if install/lang/en.qm exists; a new file has nothing to back up. Folder entries
    // ending in '/' and top-level names are skipped, since the listing above already covers
    // top-level files.
    for (const QString &name : std::as_const(archiveEntries_))
        if (name.contains(u'/') && !name.endsWith(u'/') && QFileInfo(install.filePath(name)).isFile())
            files << name;
    const QString comment = QStringLiteral("Backup Created on ") +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
                            QStringLiteral(" - version ") + lblCurrentVersion_->text();
    QString error;
    // fast compression, and the screen kept painted while a large program is packed
    ZipWriteOptions options;
    options.level = 1;
    // Called repeatedly while the zip is written, so the screen keeps painting. User input stays
    // queued.
    options.progress = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    if (!fncCreateZip(joined(sBackupPath_, kBackupZip), sInstallPath_, files, comment, &error, options))
        return QStringLiteral("Backup Failed: ") + error;
    return {};
}

QString TfrmSysUpdateProgram::fncUnpack()
{
    // An archive with no entries is refused before anything is extracted.
    if (archiveEntries_.isEmpty())
        return QStringLiteral("UpdateFile is Empty");
    QString error;
    // fncExtractZip checks the entry names again before it writes anything.
    if (!fncExtractZip(joined(sTempUpdatePath_, kUpdateZip), fncExtractPath(), &error))
        return QStringLiteral("Update File Could not be extracted Failed: ") + error;
    return {};
}

QString TfrmSysUpdateProgram::fncInstall()
{
    const QString extract = fncExtractPath();
    // Installing needs both the unpacked files and the backup zip made by fncBackup.
    if (!QFileInfo(extract).isDir() || !QFileInfo::exists(joined(sBackupPath_, kBackupZip)))
        return QStringLiteral("Update and/or Backup Files does not exists");

    const QDir install(QDir::fromNativeSeparators(sInstallPath_));
    // A file is due when its target is missing or its content differs. Unchanged files are left
    // out of the transaction.
    const auto due = [&](const QString &rel, const QString &source) {
        const QString target = install.filePath(rel);
        return !QFileInfo::exists(target) || !fncSameFileContent(source, target);
    };
    QList<InstallItem> items;
    std::set<QString> names;
    std::optional<QString> program;
    for (const QString &file : fncListFiles(extract, QStringLiteral("*.*"), true)) {
        const QString rel = relativeTo(extract, file);
        // Every archive name is recorded, even an unchanged one, so that a support file with the
        // same name never overrides the archive's file.
        names.insert(rel);
        if (!due(rel, file))
            continue;
        // The program file is handed to prcApply separately from the other items.
        if (rel == fncProgramFileName())
            program = file;
        else
            items.append({rel, file});
    }
    for (const QString &file : fncListFiles(fncStagedSupportFolder(), QStringLiteral("*.*"), false)) {
        const QString rel = QFileInfo(file).fileName();
        if (!names.count(rel) && due(rel, file))
            items.append({rel, file});
    }

    InstallTransaction transaction(sInstallPath_, fncJournalPath());
    // Lets a test act on the transaction before it is applied, for example to simulate a kill.
    if (installHook_)
        installHook_(transaction);
    if (const QString e = transaction.prcApply(items, program); !e.isEmpty())
        return e;
    // The result is ignored, so a temporary folder that cannot be removed does not turn a finished
    // install into a failure.
    fncRemoveFolder(sTempUpdatePath_);
    return {};
}

}  // namespace qv
