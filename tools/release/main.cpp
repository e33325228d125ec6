// qv_release new-key KEYFILE
//   Writes a new release key pair: KEYFILE (the secret key, readable by its
//   owner only) and KEYFILE.pub (the public key for the Update/PublicKey
//   setting). An existing KEYFILE is never overwritten.
//
// qv_release pack VERSION KEYFILE OUT PROGRAM [--with DIR] [--support DIR]
//   Builds the update archive UpdateZip.zip of PROGRAM with its
//   VersionInfo.ini (FileVersion VERSION, and the support files of the
//   --support folder by SHA-256) and everything in the --with folder, kept in
//   its sub-folders (what the program loads from its own folder: libraries,
//   plugins), signs the archive and the version file with the secret key of
//   KEYFILE, and lays out
//     OUT/lan/_Update/UpdateZip.zip(.sig) and OUT/lan/CopyFiles/...
//     OUT/ftp/KelvarnAutoUpdate/{VersionInfo.ini,UpdateZip.zip}(.sig) and .../CopyFiles/...
//   OUT must not exist yet.

#include "common/AppVersion.h"
#include "common/FileRoutines.h"
#include "update/ReleaseSignature.h"
#include "update/UpdateArchive.h"
#include "update/UpdateInstall.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The error is printed to standard error and 1 is returned, so callers can return fail(...)
// directly as the exit code.
int fail(const QString &message)
{
    std::fprintf(stderr, "qv_release: %s\n", qPrintable(message));
    return 1;
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves no partial file behind. Permissions are applied only when a non-empty set is given.
bool writeFile(const QString &path, const QByteArray &data, QFileDevice::Permissions permissions = {})
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (permissions)
        f.setPermissions(permissions);
    f.write(data);
    return f.commit();
}

// A file that cannot be opened gives nullopt, while an empty file gives an empty array, so the two
// cases stay distinct.
std::optional<QByteArray> readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// An existing key file is refused. The secret key is written readable and writable by its owner
// only; the public key is written with default permissions. Each file ends with a newline.
int newKey(const QString &keyFile)
{
    if (QFileInfo::exists(keyFile))
        return fail(keyFile + QStringLiteral(" exists; it is not overwritten"));
    const qv::ReleaseKeyPair pair = qv::fncNewReleaseKeyPair();
    if (!writeFile(keyFile, pair.secretKey.toLatin1() + '\n', QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        !writeFile(keyFile + QStringLiteral(".pub"), pair.publicKey.toLatin1() + '\n'))
        return fail(QStringLiteral("could not write ") + keyFile);
    std::printf("public key: %s\n", qPrintable(pair.publicKey));
    return 0;
}

// Copies a file and writes its detached signature beside the copy.
bool copySigned(const QString &from, const QString &to, const QString &secretKey)
{
    // The parent folders of the target are created first, and nothing is signed unless the copy
    // was written.
    const auto data = readFile(from);
    if (!data || !QDir().mkpath(QFileInfo(to).path()) || !writeFile(to, *data))
        return false;
    // The signature is made over the bytes that were read, which are also the bytes written to the
    // copy.
    return writeFile(to + QStringLiteral(".sig"), qv::fncSignDetached(*data, secretKey));
}

// The parent folders are created before the copy; QFile::copy fails if the target already exists.
bool copyPlain(const QString &from, const QString &to)
{
    return QDir().mkpath(QFileInfo(to).path()) && QFile::copy(from, to);
}

int pack(const QString &version, const QString &keyFile, const QString &outDir, const QString &program,
         const QString &withDir, const QString &supportDir)
{
    // Only digits, a dot and digits are accepted: "1.2" passes, while "1" and "1.2.3" are refused.
    if (!QRegularExpression(QStringLiteral("^\\d+\\.\\d+$")).match(version).hasMatch())
        return fail(QStringLiteral("the version must be major.minor, e.g. 1.2"));
    const auto key = readFile(keyFile);
    // An unreadable key file gives an empty key. Trimming removes the newline newKey writes, and
    // an empty derived public key means the text is not a usable secret key.
    const QString secretKey = key ? QString::fromLatin1(*key).trimmed() : QString();
    if (qv::fncPublicKeyOf(secretKey).isEmpty())
        return fail(keyFile + QStringLiteral(" holds no release secret key"));
    if (!QFileInfo(program).isFile())
        return fail(program + QStringLiteral(" is not a file"));
    if (QFileInfo::exists(outDir))
        return fail(outDir + QStringLiteral(" exists; give a new folder"));

    // Staging happens in a temporary folder that is removed when stage goes out of scope.
    QTemporaryDir stage;
    if (!stage.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QDir s(stage.path());
    // The version file records the version, today's date in yyyy-MM-dd form and, below, each
    // support file's name and SHA-256.
    qv::VersionInfo info{version, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), {}};
    const QStringList support = supportDir.isEmpty() ? QStringList()
                                                     : qv::fncListFiles(supportDir, QStringLiteral("*"), false);
    for (const QString &file : support)
        info.supportFiles.append({QFileInfo(file).fileName(), qv::fncFileSha256(file)});
    const QString files = s.filePath(QStringLiteral("files"));
    // The entries list is the set of archive paths to include, starting with the program and
    // VersionInfo.ini.
    QStringList entries{qv::fncProgramFileName(), QStringLiteral("VersionInfo.ini")};
    if (!QDir().mkpath(files) || !QFile::copy(program, QDir(files).filePath(qv::fncProgramFileName())) ||
        !writeFile(QDir(files).filePath(QStringLiteral("VersionInfo.ini")), qv::fncVersionInfoText(info)))
        return fail(QStringLiteral("could not stage the release files"));
    if (!withDir.isEmpty()) {
        for (const QString &file : qv::fncListFiles(withDir, QStringLiteral("*"), true)) {
            // Paths are compared with forward slashes, so each entry is a relative path such as a
            // sub-folder and file name.
            const QString rel = QDir(QDir::fromNativeSeparators(withDir)).relativeFilePath(QDir::fromNativeSeparators(file));
            // Duplicates are checked without regard to case, so a VersionInfo.ini inside the
            // --with folder is refused as given twice.
            if (entries.contains(rel, Qt::CaseInsensitive))
                return fail(rel + QStringLiteral(" is given twice"));
            if (!QDir().mkpath(QFileInfo(QDir(files).filePath(rel)).path()) ||
                !QFile::copy(file, QDir(files).filePath(rel)))
                return fail(QStringLiteral("could not stage ") + rel);
            entries << rel;
        }
    }
    QString error;
    const QString zip = s.filePath(QStringLiteral("UpdateZip.zip"));
    if (!qv::fncCreateZip(zip, files, entries, QStringLiteral("QuorVane ") + version, &error,
                          {9, {}}))
        return fail(QStringLiteral("could not write the archive: ") + error);

    const QDir out(outDir);
    const QString lan = out.filePath(QStringLiteral("lan"));
    const QString ftp = out.filePath(QStringLiteral("ftp/KelvarnAutoUpdate"));
    // The chain stops at the first failure. The lan folder gets the signed archive; the ftp folder
    // gets the signed archive and signed version file; both get a CopyFiles folder.
    bool ok = copySigned(zip, lan + QStringLiteral("/_Update/UpdateZip.zip"), secretKey) &&
              copySigned(zip, ftp + QStringLiteral("/UpdateZip.zip"), secretKey) &&
              copySigned(QDir(files).filePath(QStringLiteral("VersionInfo.ini")), ftp + QStringLiteral("/VersionInfo.ini"),
                         secretKey) &&
              QDir().mkpath(lan + QStringLiteral("/CopyFiles")) && QDir().mkpath(ftp + QStringLiteral("/CopyFiles"));
    // Support files are copied unsigned into both CopyFiles folders; once ok is false, the
    // remaining copies are skipped.
    for (const QString &file : support) {
        const QString name = QFileInfo(file).fileName();
        ok = ok && copyPlain(file, lan + QStringLiteral("/CopyFiles/") + name) &&
             copyPlain(file, ftp + QStringLiteral("/CopyFiles/") + name);
    }
    if (!ok)
        return fail(QStringLiteral("could not lay out ") + outDir);
    std::printf("release %s signed by %s\n  network folder: %s\n  FTP folder: %s\n", qPrintable(version),
                qPrintable(qv::fncPublicKeyOf(secretKey)), qPrintable(lan), qPrintable(ftp));
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name, so args.at(0) is the command.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args.at(0) == u"new-key")
        return newKey(args.at(1));
    // pack takes four values after the command, making five arguments, and each option adds two,
    // so a valid call always has an odd count of 5 or more.
    if (args.size() >= 5 && args.size() % 2 == 1 && args.at(0) == u"pack") {
        QString withDir;
        QString supportDir;
        // Options are read in pairs from index 5; repeating an option keeps its last value.
        for (qsizetype i = 5; i + 1 < args.size(); i += 2) {
            if (args.at(i) == u"--with")
                withDir = args.at(i + 1);
            else if (args.at(i) == u"--support")
                supportDir = args.at(i + 1);
            else
                return fail(QStringLiteral("unknown option ") + args.at(i));
        }
        return pack(args.at(1), args.at(2), args.at(3), args.at(4), withDir, supportDir);
    }
    return fail(QStringLiteral(
        "usage: qv_release new-key KEYFILE | pack VERSION KEYFILE OUT PROGRAM [--with DIR] [--support DIR]"));
}
