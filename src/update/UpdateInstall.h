#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

// The program file's name on this platform: "QuorVane.exe" on Windows,
// "QuorVane" elsewhere.
QString fncProgramFileName();
// The name the replaced program file is moved aside to.
QString fncRenamedProgramFileName();

// One file the update puts into the installation folder.
struct InstallItem {
    QString relPath;  // "/"-separated, relative to the installation folder
    QString source;   // the new file
};

// Replaces files of an installation all or nothing. Each file is first
// copied beside its target ("name.qvnew"), the old file is renamed aside
// ("name.qvold") and the new one renamed into place, so putting the old ones
// back needs renames only, never free space. The program file is kept as
// "QuorVane_Renamed" (a hard link where possible, so it never goes missing)
// and the new one renamed over it. A journal, written before the
// first change, lets an installation interrupted by a crash or a kill be put
// back as it was (fncRecoverInterruptedInstall).
class InstallTransaction {
public:
    InstallTransaction(QString installFolder, QString journalPath);

    // Installs the items in order, then the program file when programSource is
    // set (moved aside to "QuorVane_Renamed", which is then deleted when
    // possible). On the first failure every file already replaced is put
    // back; the result is then the error: "Could Not Copy File: " + name,
    // "Could Not Rename Current EXE" or "Could Not Copy New EXE", and after
    // a rollback "Rollback was done; " before it. Empty on success.
    QString prcApply(const QList<InstallItem> &items, const std::optional<QString> &programSource);

    // The files replaced or added by the last prcApply, in order.
    const QStringList &copiedFiles() const { return copied_; }

    // For tests: called before each file is put into place, and before the
    // program file, with the number already installed, and with -1 once the
    // old program file is kept aside; returning true stops there as a kill
    // would (no rollback, the journal stays).
    void setInterruptHook(std::function<bool(int)> hook) { interrupt_ = std::move(hook); }
    bool interrupted() const { return interrupted_; }

private:
    enum class Kind : char { New = 'N', Replaced = 'R', Program = 'P' };
    struct Entry {
        Kind kind;
        QString relPath;
        QString source;
    };

    QString replaceOne(const QString &relPath, const QString &source);
    QString replaceProgram(const QString &source);
    bool writeJournal(const QList<Entry> &entries);
    QStringList rollback();

    QString folder_;
    QString journal_;
    QStringList copied_;
    QStringList createdFolders_;
    bool programReplaced_ = false;
    bool interrupted_ = false;
    std::function<bool(int)> interrupt_;

    friend bool fncRecoverInterruptedInstall(const QString &, const QString &, QString *);
};

// When a journal of an installation that did not finish is there, puts every
// file it names back as it was and removes the journal; also removes files
// left beside their targets. False with error naming the file that could not
// be put back (the journal then stays for the next attempt).
bool fncRecoverInterruptedInstall(const QString &installFolder, const QString &journalPath, QString *error);

}  // namespace qv
