/*
 * Reads and writes zip archives through libzip, and reads and writes the INI-style version file.
 * fncZipEntryNames is the gate: it refuses the whole archive if any entry name is unsafe or any
 * entry is a Unix symbolic link, and it returns '/'-separated names in index order. fncExtractZip
 * runs that gate before writing anything. Because a bad entry fails the gate instead of being
 * skipped, position i in the list is libzip index i. Archives are held in ZipPtr, so every early
 * return closes them without writing.
 */
#include "update/UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <zip.h>

#include <memory>
#include <set>

namespace qv {

namespace {

struct ZipCloser {
    // zip_discard closes an archive without writing any pending changes. fncCreateZip writes
    // through zip_close itself and releases ownership only when that succeeds; on failure this
    // deleter frees the archive.
    void operator()(zip_t *z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

QString openErrorText(int code)
{
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

// ZIP_CHECKCONS asks libzip for extra consistency checks when opening. The error text is set only
// when an error pointer is given.
ZipPtr openForReading(const QString &zipPath, QString *error)
{
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z && error)
        *error = openErrorText(code);
    return ZipPtr(z);
}

QString entryName(zip_t *z, zip_uint64_t i)
{
    // A name that cannot be read gives an empty string, which fncUnsafeEntryName refuses.
    const char *name = zip_get_name(z, i, ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

bool isLink(zip_t *z, zip_uint64_t i)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Attributes that cannot be read count as a link, so the entry is refused.
    if (zip_file_get_external_attributes(z, i, 0, &opsys, &attributes) != 0)
        return true;  // unreadable attributes are not trusted either
    constexpr zip_uint32_t kTypeMask = 0170000;
    constexpr zip_uint32_t kLink = 0120000;
    // A Unix entry's mode sits in the upper 16 bits. Attributes 0xA1FF0000 give mode 0120777,
    // whose type bits 0120000 mark a symbolic link. Entries made on other systems are never
    // treated as links.
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kTypeMask) == kLink;
}

QString normalised(const QString &name)
{
    QString n = name;
    // Backslashes become slashes, so "..\x" is seen as having a ".." component.
    n.replace(u'\\', u'/');
    return n;
}

// Copies one open entry into a file; false with error set on a short write.
bool writeEntry(zip_file_t *in, const QString &target, QString *error)
{
    QFile out(target);
    // Truncate replaces an existing file instead of leaving old bytes at its end.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(target), out.errorString());
        return false;
    }
    QByteArray block(65536, Qt::Uninitialized);
    for (;;) {
        const zip_int64_t n = zip_fread(in, block.data(), static_cast<zip_uint64_t>(block.size()));
        if (n < 0) {
            *error = QString::fromLocal8Bit(zip_file_strerror(in));
            return false;
        }
        if (n == 0)
            break;
        if (out.write(block.constData(), n) != n) {
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(target), out.errorString());
            return false;
        }
    }
    // Flush and close are both checked, so a failed final write is reported instead of leaving a
    // short file unnoticed.
    if (!out.flush()) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(target), out.errorString());
        return false;
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(target), out.errorString());
        return false;
    }
    return true;
}

}  // namespace

std::optional<VersionInfo> fncParseVersionInfo(const QByteArray &ini)
{
    VersionInfo info;
    bool haveVersion = false;
    QString section;
    // Lines may end in CRLF, LF or CR. Blank lines and lines starting with ';' or '#' are skipped.
    const QStringList lines = QString::fromUtf8(ini).split(QRegularExpression(QStringLiteral("\r?\n|\r")));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        // The line is split at its first '=', so a value may contain further '='. A line without
        // '=' is skipped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (section.compare(u"AppVersionInfo", Qt::CaseInsensitive) == 0) {
            if (key.compare(u"FileVersion", Qt::CaseInsensitive) == 0) {
                info.fileVersion = value;
                haveVersion = true;
            } else if (key.compare(u"VersionDate", Qt::CaseInsensitive) == 0) {
                info.versionDate = value;
            }
        } else if (section.compare(u"CopyFiles", Qt::CaseInsensitive) == 0) {
            // In CopyFiles the key is a file name and the value a hash, lower-cased here.
            // Duplicate names are all kept. For "x.dll=AB12" the pair is ("x.dll", "ab12").
            info.supportFiles.append({key, value.toLower()});
        }
    }
    // Only a missing FileVersion fails the parse; a missing date or CopyFiles section does not.
    if (!haveVersion)
        return std::nullopt;
    return info;
}

QByteArray fncVersionInfoText(const VersionInfo &info)
{
    // Writes the layout fncParseVersionInfo reads, with CRLF line ends. The CopyFiles section is
    // written only when there are support files.
    QString text = QStringLiteral("[AppVersionInfo]\r\nFileVersion=%1\r\nVersionDate=%2\r\n")
                       .arg(info.fileVersion, info.versionDate);
    if (!info.supportFiles.isEmpty()) {
        text += QStringLiteral("\r\n[CopyFiles]\r\n");
        for (const auto &[name, sha] : info.supportFiles)
            text += name + u'=' + sha + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

bool fncUnsafeEntryName(const QString &name)
{
    const QString n = normalised(name);
    // Names are checked after normalising. Empty and absolute names are refused, and so is a drive
    // prefix such as "C:x".
    if (n.isEmpty() || n.startsWith(u'/'))
        return true;
    if (n.size() >= 2 && n.at(1) == u':')
        return true;
    // Control characters and any ':' are refused anywhere in the name.
    for (const QChar c : n)
        if (c.unicode() < 32 || c == u':')
            return true;
    const QStringList parts = n.split(u'/');
    // Only a whole ".." component is refused: "a/../b" fails, while "a/..b" passes.
    return parts.contains(QStringLiteral(".."));
}

std::optional<QStringList> fncZipEntryNames(const QString &zipPath, QString *error)
{
    QString openError;
    const ZipPtr z = openForReading(zipPath, &openError);
    if (!z) {
        if (error)
            *error = openError;
        return std::nullopt;
    }
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const QString name = entryName(z.get(), index);
        if (fncUnsafeEntryName(name) || isLink(z.get(), index)) {
            if (error)
                *error = QStringLiteral("unsafe entry \"%1\"").arg(name);
            return std::nullopt;
        }
        names << normalised(name);
    }
    return names;
}

std::optional<QByteArray> fncReadZipEntry(const QString &zipPath, const QString &name)
{
    const ZipPtr z = openForReading(zipPath, nullptr);
    if (!z)
        return std::nullopt;
    // The entry is looked up with case ignored, so "versioninfo.ini" also matches.
    const zip_int64_t index = zip_name_locate(z.get(), name.toUtf8().constData(), ZIP_FL_NOCASE);
    if (index < 0)
        return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    constexpr zip_uint64_t kLargest = 16u * 1024u * 1024u;  // a version file is a few lines
    // The size cap stops a large entry from being loaded into memory.
    if (st.size > kLargest)
        return std::nullopt;
    const ZipFilePtr f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(index), 0));
    if (!f)
        return std::nullopt;
    QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    // Anything shorter than the size libzip recorded counts as a failure.
    if (zip_fread(f.get(), data.data(), st.size) != static_cast<zip_int64_t>(st.size))
        return std::nullopt;
    return data;
}

bool fncExtractZip(const QString &zipPath, const QString &destFolder, QString *error, const QStringList *only)
{
    QString message;
    const std::optional<QStringList> names = fncZipEntryNames(zipPath, &message);
    if (!names) {
        *error = message;
        return false;
    }
    const ZipPtr z = openForReading(zipPath, &message);
    if (!z) {
        *error = message;
        return false;
    }
    // Names in only are compared with the normalised entry names, so they must use '/'.
    const std::set<QString> wanted = only ? std::set<QString>(only->begin(), only->end()) : std::set<QString>();
    const QDir dest(QDir::fromNativeSeparators(destFolder));
    for (qsizetype i = 0; i < names->size(); ++i) {
        const QString &name = names->at(i);
        if (only && !wanted.count(name))
            continue;
        const QString target = dest.filePath(name);
        // An entry ending in '/' is a folder and is only created. A file's parent folders are
        // created first, because folder entries are optional in a zip.
        if (name.endsWith(u'/')) {
            if (!dest.mkpath(name)) {
                *error = QStringLiteral("could not create folder %1").arg(QDir::toNativeSeparators(target));
                return false;
            }
            continue;
        }
        const QString parent = QFileInfo(target).path();
        if (!QDir().mkpath(parent)) {
            *error = QStringLiteral("could not create folder %1").arg(QDir::toNativeSeparators(parent));
            return false;
        }
        // Index i is valid here because names holds every entry in index order.
        const ZipFilePtr in(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0));
        if (!in) {
            *error = QString::fromLocal8Bit(zip_strerror(z.get()));
            return false;
        }
        if (!writeEntry(in.get(), target, error))
            return false;
    }
    return true;
}

bool fncCreateZip(const QString &zipPath, const QString &baseFolder, const QStringList &relPaths,
                  const QString &comment, QString *error, const ZipWriteOptions &options)
{
    int code = 0;
    // ZIP_EXCL refuses an existing file, so the caller must remove any old archive first, as
    // fncBackup does by deleting its folder.
    zip_t *raw = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!raw) {
        *error = openErrorText(code);
        return false;
    }
    ZipPtr z(raw);
    const QDir base(QDir::fromNativeSeparators(baseFolder));
    for (const QString &rel : relPaths) {
        // The source files are read only when zip_close runs, so a file that vanishes in between
        // fails at that point.
        zip_source_t *src = zip_source_file(z.get(), QFile::encodeName(base.filePath(rel)).constData(), 0, -1);
        const zip_int64_t index =
            src ? zip_file_add(z.get(), rel.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            // A source not yet taken over by the archive must be freed here.
            if (src)
                zip_source_free(src);
            *error = QString::fromLocal8Bit(zip_strerror(z.get()));
            return false;
        }
        // Level 0 leaves libzip's default compression unchanged.
        if (options.level > 0)
            zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(options.level));
    }
    if (!comment.isEmpty()) {
        const QByteArray c = comment.toUtf8();
        if (zip_set_archive_comment(z.get(), c.constData(), static_cast<zip_uint16_t>(c.size())) != 0) {
            *error = QString::fromLocal8Bit(zip_strerror(z.get()));
            return false;
        }
    }
    if (options.progress)
        zip_register_progress_callback_with_state(
            z.get(), 0.01, [](zip_t *, double, void *state) { (*static_cast<const std::function<void()> *>(state))(); },
            nullptr, const_cast<std::function<void()> *>(&options.progress));
    if (zip_close(z.get()) != 0) {
        *error = QString::fromLocal8Bit(zip_strerror(z.get()));
        // A partly written archive is removed, so a failed backup leaves no zip that fncInstall
        // could mistake for a good one.
        QFile::remove(zipPath);
        return false;
    }
    // zip_close has freed the archive on success, so ownership is given up instead of discarding
    // it again.
    z.release();
    return true;
}

QString fncZipComment(const QString &zipPath)
{
    const ZipPtr z = openForReading(zipPath, nullptr);
    if (!z)
        return {};
    int length = 0;
    const char *c = zip_get_archive_comment(z.get(), &length, ZIP_FL_ENC_GUESS);
    // Gives an empty string for an archive that cannot be opened or has no comment.
    return c ? QString::fromUtf8(c, length) : QString();
}

}  // namespace qv
