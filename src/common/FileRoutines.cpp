#include "common/FileRoutines.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace qv {

namespace {

// Hidden and system entries are included so that emptying a folder leaves nothing behind; "." and
// ".." are left out so a pattern never reaches the folder itself or its parent.
constexpr QDir::Filters kEverything =
    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

// "*.*" means every file, as it does on the desktop the routines come from.
QStringList nameFilters(const QString &mask)
{
    // Qt's wildcard "*.*" needs a dot in the name, so without this a file such as "README" would
    // be skipped.
    if (mask.isEmpty() || mask == QStringLiteral("*.*"))
        return {QStringLiteral("*")};
    return {mask};
}

bool isWildcard(const QString &name)
{
    return name.contains(u'*') || name.contains(u'?');
}

void deleteEntry(const QFileInfo &info)
{
    // A link to a folder is removed as a link; removeRecursively on it would delete the contents
    // of the folder it points to.
    if (info.isDir() && !info.isSymLink())
        QDir(info.absoluteFilePath()).removeRecursively();
    else
        QFile::remove(info.absoluteFilePath());
}

}  // namespace

QString fncWithSeparator(const QString &folder)
{
    const QString native = QDir::toNativeSeparators(folder);
    return native.endsWith(QDir::separator()) ? native : native + QDir::separator();
}

void prcDeleteFiles(const QString &pathOrPattern)
{
    const QFileInfo target(QDir::fromNativeSeparators(pathOrPattern));
    const QString name = target.fileName();
    if (!isWildcard(name)) {
        // exists() follows links and is false for a dangling one, so the link check lets a broken
        // link be deleted too.
        if (target.exists() || target.isSymLink())
            deleteEntry(target);
        return;
    }
    const QDir folder = target.dir();
    if (!folder.exists())
        return;
    const QFileInfoList entries = folder.entryInfoList(nameFilters(name), kEverything);
    for (const QFileInfo &entry : entries)
        deleteEntry(entry);
}

void prcEmptyFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        prcDeleteFiles(fncWithSeparator(folder) + u'*');
}

bool fncRemoveFolder(const QString &folder)
{
    const QFileInfo info(QDir::fromNativeSeparators(folder));
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!info.isDir() || info.isSymLink())
        return false;
    // rmdir fails on a folder that still holds something, so the result is read from the file
    // system afterwards rather than from rmdir.
    prcEmptyFolder(folder);
    QDir parent = info.dir();
    parent.rmdir(info.fileName());
    return !QFileInfo::exists(info.absoluteFilePath());
}

QStringList fncListFiles(const QString &folder, const QString &mask, bool bSubFolders)
{
    const QString base = fncWithSeparator(folder);
    const QDir dir(QDir::fromNativeSeparators(base));
    QStringList files;
    if (!dir.exists())
        return files;
    const QStringList names = dir.entryList(nameFilters(mask), QDir::Files | QDir::Hidden | QDir::System,
                                            QDir::Name);
    for (const QString &name : names)
        files << base + name;
    if (!bSubFolders)
        return files;
    const QStringList subFolders =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString &sub : subFolders)
        files << fncListFiles(base + sub, mask, true);
    return files;
}

bool fncSameFileContent(const QString &fileA, const QString &fileB)
{
    QFile a(fileA);
    QFile b(fileB);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    // Different sizes settle it before any byte is read.
    if (a.size() != b.size())
        return false;
    constexpr qint64 kBlock = 65536;
    QByteArray blockA(kBlock, Qt::Uninitialized);
    QByteArray blockB(kBlock, Qt::Uninitialized);
    for (;;) {
        const qint64 readA = a.read(blockA.data(), kBlock);
        const qint64 readB = b.read(blockB.data(), kBlock);
        if (readA < 0 || readB < 0 || readA != readB)
            return false;
        // Equal counts of zero mean both files ended together after every earlier block matched.
        if (readA == 0)
            return true;
        if (std::memcmp(blockA.constData(), blockB.constData(), static_cast<std::size_t>(readA)) != 0)
            return false;
    }
}

}  // namespace qv
