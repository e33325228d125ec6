#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

// ZIP archives of the self-update (libzip): the update archive, the backup
// archive and what the release step writes. Entry names use "/".

// What "VersionInfo.ini" says. Section "AppVersionInfo": "FileVersion" and
// "VersionDate"; section "CopyFiles": one key per support file of the release,
// its name, with the lower-case hexadecimal SHA-256 of its content.
struct VersionInfo {
    QString fileVersion;
    QString versionDate;
    QList<QPair<QString, QString>> supportFiles;  // name, SHA-256
};

// Reads the INI text; nullopt when "FileVersion" is missing.
std::optional<VersionInfo> fncParseVersionInfo(const QByteArray &ini);
// The INI text of a version file.
QByteArray fncVersionInfoText(const VersionInfo &info);

// True for an entry name that would land outside the folder it is unpacked
// into: empty, absolute ("/x", "\x", "C:x"), a ".." part, a ":" or a control
// character in it.
bool fncUnsafeEntryName(const QString &name);

// The entry names of an archive, in archive order; nullopt with error set
// when it cannot be read, holds a link, or an unsafe name (the error names it).
std::optional<QStringList> fncZipEntryNames(const QString &zipPath, QString *error);

// One entry's bytes; nullopt when the archive or the entry cannot be read.
std::optional<QByteArray> fncReadZipEntry(const QString &zipPath, const QString &entryName);

// Unpacks the archive (or only the entries named in only) into destFolder,
// keeping folder names, overwriting files and creating folders. Nothing is
// written when an entry is unsafe. False with error set on any failure.
bool fncExtractZip(const QString &zipPath, const QString &destFolder, QString *error,
                   const QStringList *only = nullptr);

// How an archive is written: its compression level (1 fastest to 9 smallest,
// 0 libzip's default) and what runs now and then while it is written.
struct ZipWriteOptions {
    int level = 0;
    std::function<void()> progress;
};

// Writes a new archive (failing when the file exists) holding the files of
// baseFolder named by relPaths ("/"-separated), with a comment.
bool fncCreateZip(const QString &zipPath, const QString &baseFolder, const QStringList &relPaths,
                  const QString &comment, QString *error, const ZipWriteOptions &options = {});

// The archive's comment; empty when it has none or cannot be read.
QString fncZipComment(const QString &zipPath);

}  // namespace qv
