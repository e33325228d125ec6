/*
 * Replaces files of an installation all or nothing, and puts back a run that was stopped midway.
 * prcApply writes a journal first, naming each file with its kind and the SHA-256 of its new
 * content. It then stages each file as ".qvnew", renames the old one aside as ".qvold" and renames
 * the new one into place, recording finished files in copied_ and made folders in createdFolders_.
 * rollback walks those lists backwards after a failure. fncRecoverInterruptedInstall reads a
 * leftover journal, decides by hash whether the run had finished, and either only tidies or
 * restores each file.
 */
#include "update/UpdateInstall.h"

#include "common/FileRoutines.h"
#include "update/ReleaseSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qv {

namespace {

const QString kNewSuffix = QStringLiteral(".qvnew");
const QString kOldSuffix = QStringLiteral(".qvold");

std::filesystem::path fsPath(const QString &path)
{
    // Separators are made "/" and the name is encoded with QFile::encodeName, so std::filesystem
    // sees the same bytes Qt would use.
    return std::filesystem::path(QFile::encodeName(QDir::fromNativeSeparators(path)).toStdString());
}

// Renames, replacing a file at the target.
bool renameOver(const QString &from, const QString &to)
{
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing;
    // std::filesystem::rename replaces an existing target file.
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    return !ec;
}

// Keeps the program file under a second name. Where the file system allows,
// a hard link: the program file then never goes missing, since the new one
// is renamed over it in one step. Elsewhere (a running program file on
// Windows cannot be replaced, only renamed) it is renamed aside.
bool keepAside(const QString &program, const QString &aside)
{
#ifndef Q_OS_WIN
    // Any other link error, such as a file system without hard links, falls through to the rename
    // below.
    std::error_code ec;
    std::filesystem::create_hard_link(fsPath(program), fsPath(aside), ec);
    if (!ec)
        return true;
    if (ec == std::errc::operation_not_permitted)
        return false;  // an immutable file may not be moved either
#endif
    return renameOver(program, aside);
}

bool existsAtAll(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link reports false; isSymLink still counts it as
    // present.
    return info.exists() || info.isSymLink();
}

bool removeFile(const QString &path)
{
    // Nothing there counts as success, so callers can clear leftovers without checking first.
    return !existsAtAll(path) || QFile::remove(path);
}

// Copies source to target (which must not exist) with the given permissions.
bool copyWithPermissions(const QString &source, const QString &target, QFileDevice::Permissions permissions)
{
    // QFile::copy does not overwrite, so a stale target is cleared first; a partial copy is
    // removed on failure. The result of setPermissions is not checked.
    removeFile(target);
    if (!QFile::copy(source, target)) {
        removeFile(target);
        return false;
    }
    QFile::setPermissions(target, permissions);
    return true;
}

}  // namespace

QString fncProgramFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("QuorVane.exe");
#else
    return QStringLiteral("QuorVane");
#endif
}

QString fncRenamedProgramFileName()
{
    return QStringLiteral("QuorVane_Renamed");
}

InstallTransaction::InstallTransaction(QString installFolder, QString journalPath)
    : folder_(QDir::fromNativeSeparators(std::move(installFolder))), journal_(std::move(journalPath))
{
}

bool InstallTransaction::writeJournal(const QList<Entry> &entries)
{
    // QSaveFile replaces the journal only on commit, so a crash while writing leaves no
    // half-written journal.
    QSaveFile f(journal_);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const Entry &e : entries) {
        // One line per entry: kind, tab, hash of the new content, tab, path; for example "R", the
        // hash, then "plugins/a.dll". Recovery compares the hash with the target to tell whether
        // it already holds the new file.
        f.write(QByteArray(1, static_cast<char>(e.kind)));
        f.write("\t");
        f.write(fncFileSha256(e.source).toLatin1());
        f.write("\t");
        f.write(e.relPath.toUtf8());
        f.write("\n");
    }
    return f.commit();
}

QString InstallTransaction::replaceOne(const QString &relPath, const QString &source)
{
    const QDir dir(folder_);
    const QString target = dir.filePath(relPath);
    const QFileInfo old(target);
    // Any non-empty result means failure; prcApply only tests for emptiness.
    if (existsAtAll(target) && (!old.isFile() || old.isSymLink()))
        return target;  // a folder or a link where the file should go
    const QString parent = old.path();
    if (!QFileInfo(parent).isDir()) {
        // remember each folder made, outermost first, to remove on rollback
        QStringList made;
        // Climbs until an existing ancestor. For parent "q/a/b" with only "q" present, made is
        // ["q/a", "q/a/b"], and rollback removes them innermost first.
        for (QString p = parent; !QFileInfo::exists(p); p = QFileInfo(p).path())
            made.prepend(p);
        if (!QDir().mkpath(parent))
            return target;
        createdFolders_ << made;
    }
    // An existing file's permissions, such as an executable bit, carry over to its replacement.
    const QFileDevice::Permissions permissions =
        old.exists() ? old.permissions() : QFileInfo(source).permissions();
    if (!copyWithPermissions(source, target + kNewSuffix, permissions))
        return target;
    // If the old file cannot be moved aside, only the staged copy is dropped and the target is
    // untouched.
    if (old.exists() && !renameOver(target, target + kOldSuffix)) {
        removeFile(target + kNewSuffix);
        return target;
    }
    if (!renameOver(target + kNewSuffix, target)) {
        // The new file did not land, so the old one goes back under its name.
        if (old.exists())
            renameOver(target + kOldSuffix, target);
        removeFile(target + kNewSuffix);
        return target;
    }
    // Recorded only once the file is in place, so rollback touches only completed replacements.
    copied_ << relPath;
    return {};
}

QString InstallTransaction::replaceProgram(const QString &source)
{
    const QDir dir(folder_);
    const QString program = dir.filePath(fncProgramFileName());
    const QString renamed = dir.filePath(fncRenamedProgramFileName());
    const QString staged = program + kNewSuffix;
    const QFileDevice::Permissions permissions =
        QFileInfo::exists(program) ? QFileInfo(program).permissions() : QFileInfo(source).permissions();
    if (!copyWithPermissions(source, staged, permissions))
        return QStringLiteral("Could Not Copy New EXE");
    // create_hard_link fails when its target exists, so a leftover from an earlier run is removed
    // first.
    removeFile(renamed);
    if (QFileInfo::exists(program) && !keepAside(program, renamed)) {
        removeFile(staged);
        return QStringLiteral("Could Not Rename Current EXE");
    }
    // Set before the final rename, so a failure after this point still restores the program file
    // from the kept copy.
    programReplaced_ = true;
    if (interrupt_ && interrupt_(-1)) {
        interrupted_ = true;
        return QStringLiteral("interrupted");
    }
    if (!renameOver(staged, program)) {
        removeFile(staged);
        return QStringLiteral("Could Not Copy New EXE");
    }
    return {};
}

QString InstallTransaction::prcApply(const QList<InstallItem> &items, const std::optional<QString> &programSource)
{
    // Resetting state makes copiedFiles and rollback reflect this call only.
    copied_.clear();
    createdFolders_.clear();
    programReplaced_ = false;
    interrupted_ = false;
    const QDir dir(folder_);

    QList<Entry> entries;
    for (const InstallItem &item : items)
        entries.append(
            {existsAtAll(dir.filePath(item.relPath)) ? Kind::Replaced : Kind::New, item.relPath, item.source});
    if (programSource)
        entries.append({Kind::Program, fncProgramFileName(), *programSource});
    // The journal must exist before the first change; if it cannot be written, nothing has been
    // touched.
    if (!writeJournal(entries))
        return QStringLiteral("Could Not Copy File: ") + QFileInfo(journal_).fileName();

    QString error;
    for (const InstallItem &item : items) {
        if (interrupt_ && interrupt_(static_cast<int>(copied_.size()))) {
            interrupted_ = true;
            return QStringLiteral("interrupted");
        }
        if (!replaceOne(item.relPath, item.source).isEmpty()) {
            error = QStringLiteral("Could Not Copy File: ") + QDir::toNativeSeparators(item.relPath);
            break;
        }
    }
    if (error.isEmpty() && programSource) {
        if (interrupt_ && interrupt_(static_cast<int>(copied_.size()))) {
            interrupted_ = true;
            return QStringLiteral("interrupted");
        }
        error = replaceProgram(*programSource);
        // An interrupt returns with the journal left in place and no rollback, as a kill would.
        if (interrupted_)
            return error;
    }

    if (!error.isEmpty()) {
        // Nothing was changed yet, so only the journal needs removing.
        if (copied_.isEmpty() && !programReplaced_) {
            QFile::remove(journal_);
            return error;
        }
        const QStringList notRestored = rollback();
        // The journal stays when something could not be restored, so recovery at the next start
        // tries again.
        if (notRestored.isEmpty())
            QFile::remove(journal_);
        QString text = QStringLiteral("Rollback was done; ") + error;
        if (!notRestored.isEmpty())
            text += QStringLiteral("; could not restore: ") + notRestored.join(QStringLiteral(", "));
        return text;
    }

    // The update is in place once the journal is gone; what follows is tidying.
    QFile::remove(journal_);
    for (const QString &rel : std::as_const(copied_))
        removeFile(dir.filePath(rel) + kOldSuffix);
    if (programReplaced_)
        QFile::remove(dir.filePath(fncRenamedProgramFileName()));  // fails while it still runs elsewhere
    return {};
}

QStringList InstallTransaction::rollback()
{
    const QDir dir(folder_);
    QStringList notRestored;
    if (programReplaced_) {
        const QString program = dir.filePath(fncProgramFileName());
        const QString renamed = dir.filePath(fncRenamedProgramFileName());
        // The kept name holds the old program, either as a hard link or as the renamed file, so
        // renaming it back restores the program.
        if (!renameOver(renamed, program))
            notRestored << fncProgramFileName();
        removeFile(renamed);  // a link to the program file it already is
    }
    for (auto it = copied_.crbegin(); it != copied_.crend(); ++it) {
        const QString target = dir.filePath(*it);
        const QString old = target + kOldSuffix;
        // A ".qvold" beside the target means it was replaced and is renamed back; otherwise the
        // file was new and is deleted.
        const bool ok = existsAtAll(old) ? renameOver(old, target) : removeFile(target);
        if (!ok)
            notRestored << QDir::toNativeSeparators(*it);
    }
    for (auto it = createdFolders_.crbegin(); it != createdFolders_.crend(); ++it)
        QDir().rmdir(*it);
    return notRestored;
}

namespace {

struct JournalLine {
    char kind;
    QString sha256;  // of the new content
    QString relPath;
};

std::optional<QList<JournalLine>> readJournal(const QString &path)
{
    QFile journal(path);
    if (!journal.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<JournalLine> lines;
    // Lines without exactly three tab-separated parts and a one-character kind are skipped, such
    // as the empty piece after the final newline.
    for (const QByteArray &line : journal.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() == 3 && parts.at(0).size() == 1)
            lines.append({parts.at(0).at(0), QString::fromLatin1(parts.at(1)), QString::fromUtf8(parts.at(2))});
    }
    return lines;
}

}  // namespace

bool fncRecoverInterruptedInstall(const QString &installFolder, const QString &journalPath, QString *error)
{
    const QDir dir(QDir::fromNativeSeparators(installFolder));
    QStringList notRestored;
    // Without a journal, only the leftover cleanup below runs.
    if (QFile::exists(journalPath)) {
        const std::optional<QList<JournalLine>> lines = readJournal(journalPath);
        if (!lines) {
            *error = QStringLiteral("Could not read ") + QDir::toNativeSeparators(journalPath);
            return false;
        }
        // Every file already new: the run was stopped while tidying up, so it
        // is finished; otherwise every file goes back as it was.
        const bool finished = std::all_of(lines->begin(), lines->end(), [&](const JournalLine &l) {
            // An empty journal makes all_of true, so it counts as finished.
            return fncFileSha256(dir.filePath(l.relPath)) == l.sha256;
        });
        for (const JournalLine &l : *lines) {
            const QString target = dir.filePath(l.relPath);
            // Staged copies are dropped in both cases, since no completed state refers to them.
            removeFile(target + kNewSuffix);
            if (finished)
                continue;
            bool ok = true;
            if (l.kind == 'P') {
                const QString renamed = dir.filePath(fncRenamedProgramFileName());
                // If no kept copy is there, the program file was never moved aside and ok stays
                // true.
                if (existsAtAll(renamed))
                    ok = renameOver(renamed, target) && removeFile(renamed);
            } else if (existsAtAll(target + kOldSuffix)) {
                ok = renameOver(target + kOldSuffix, target);
            } else if (l.kind == 'N') {
                ok = removeFile(target);
            }
            if (!ok)
                notRestored << QDir::toNativeSeparators(l.relPath);
        }
        if (notRestored.isEmpty())
            QFile::remove(journalPath);
    }
    // Leftovers beside their targets: old files of a finished run, or of one
    // stopped after its journal was gone.
    const QString backupFolder = QFileInfo(journalPath).absolutePath() + u'/';
    const QStringList masks{QStringLiteral("*") + kOldSuffix, QStringLiteral("*") + kNewSuffix};
    for (const QString &mask : masks)
        for (const QString &f : fncListFiles(dir.path(), mask, true))
            if (!QFileInfo(f).absoluteFilePath().startsWith(backupFolder))
                removeFile(f);
    if (!notRestored.isEmpty()) {
        *error = QStringLiteral("Could not put back the files of an interrupted update: ") +
                 notRestored.join(QStringLiteral(", "));
        return false;
    }
    return true;
}

}  // namespace qv
