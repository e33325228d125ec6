#pragma once

#include "common/Settings.h"
#include "update/UpdateArchive.h"

#include <QColor>
#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv {

class InstallTransaction;

// The update screen: fetches the signed update archive from the network
// folder or the FTP server, backs the installation up, unpacks the archive and
// installs the files that changed, all or nothing. Shown modally by the
// start-up when the program is older than the database accepts; the program
// ends when it closes.
class TfrmSysUpdateProgram : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSysUpdateProgram(QWidget *owner = nullptr);
    ~TfrmSysUpdateProgram() override;

    void FormShow();
    void btnUpdateClick();

    // Sets the status text, red for an error and window text otherwise,
    // repaints it and waits delay milliseconds (scaled by setDelayScale).
    void prcUpdateLabelStatus(const QString &text, bool bError, int delay);

    bool updateRunning() const { return bUpdateRunning_; }
    QColor statusColor() const;

    // The installation folder; the running program's folder unless set.
    void setInstallFolder(const QString &folder) { installFolderOverride_ = folder; }
    // Multiplies every wait of the status texts (tests run with 0).
    void setDelayScale(double scale) { delayScale_ = scale; }
    // For tests: handed the install before it runs (to simulate a kill).
    void setInstallHook(std::function<void(InstallTransaction &)> hook) { installHook_ = std::move(hook); }
    // For tests: runs after each status text is shown.
    void setStatusHook(std::function<void(const QString &)> hook) { statusHook_ = std::move(hook); }

    // The four paths, as last prepared.
    QString sInstallPath() const { return sInstallPath_; }
    QString sTempUpdatePath() const { return sTempUpdatePath_; }
    QString sBackupPath() const { return sBackupPath_; }
    QString sRemotePath() const { return sRemotePath_; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

public:
    // Escape: refused while the update runs, like closing.
    void reject() override;

private:

private:
    void prcPreparePaths();
    void prcLock(bool bLock);
    void prcShowRemoteVersion();
    // The steps of "Update Now": the first failure's message, empty on success.
    QString fncRunUpdate();
    // Each step answers its failure message, empty on success.
    QString fncPrepareTempFolder();
    QString fncDownloadLan();
    QString fncDownloadFtp();
    QString fncCheckDownloadedArchive();
    QString fncStageLanSupportFiles(const QString &sourceFolder);
    QString fncStageFtpSupportFiles();
    QString fncCheckStagedSupportFile(const QString &name, const QString &sha256);
    QString fncBackup();
    QString fncUnpack();
    QString fncInstall();
    QString fncRecover();

    QString fncSignatureRefused(const QString &fileName) const;
    QString fncExtractPath() const;
    QString fncStagedSupportFolder() const;
    QString fncJournalPath() const;

    QLabel *lblCurrentVersion_;
    QLabel *lblNewVersion_;
    QLabel *lblLocation_;
    QLabel *lblRemoteVersion_;
    QLabel *lblRemoteVersionDate_;
    QLabel *lblStatus_;
    QProgressBar *pbUpdate_;
    QPushButton *btnUpdate_;
    QPushButton *btnClose_;

    QString sInstallPath_;
    QString sTempUpdatePath_;
    QString sBackupPath_;
    QString sRemotePath_;
    bool bIsFTP_ = false;
    bool bUpdateRunning_ = false;
    bool bShowQueued_ = false;
    UpdateSettings settings_;
    std::optional<VersionInfo> remote_;  // from the version file last read
    QStringList archiveEntries_;         // of the downloaded archive

    QString installFolderOverride_;
    double delayScale_ = 1.0;
    std::function<void(InstallTransaction &)> installHook_;
    std::function<void(const QString &)> statusHook_;
};

}  // namespace qv
