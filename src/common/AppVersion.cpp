/*
 * Gives the compiled-in version and the program folder, and splits "major.minor" texts into
 * integers for comparison. versionPart raises ConversionError when a part is not a number.
 */
#include "common/AppVersion.h"

#include "common/Errors.h"
#include "common/VersionInfo.h"

#include <QCoreApplication>
#include <QDir>

namespace qv {

namespace {

int versionPart(const QString &version, const QString &part)
{
    bool ok = false;
    // Blanks around a part are allowed, so " 3" reads as 3.
    const int v = part.trimmed().toInt(&ok);
    if (!ok)
        throw ConversionError(
            QStringLiteral("'%1' is not a valid version number (in '%2')").arg(part, version));
    return v;
}

}  // namespace

QString fncGetFileVersion()
{
    return QStringLiteral("%1.%2").arg(QV_VERSION_MAJOR).arg(QV_VERSION_MINOR);
}

int fncVersionMajor(const QString &version)
{
    if (version.isEmpty())
        return 0;
    // Without a dot the whole text is the major part, so "7" gives 7.
    const qsizetype dot = version.indexOf(u'.');
    return versionPart(version, dot < 0 ? version : version.left(dot));
}

int fncVersionMinor(const QString &version)
{
    const qsizetype dot = version.indexOf(u'.');
    if (version.isEmpty() || dot < 0)
        return 0;
    const qsizetype next = version.indexOf(u'.', dot + 1);
    // The minor part stops at a second dot: "1.2.3" has dot 1 and next 3, so mid(2, 1) gives "2".
    return versionPart(version, version.mid(dot + 1, next < 0 ? -1 : next - dot - 1));
}

bool fncVersionAtLeast(const QString &a, const QString &b)
{
    return fncVersionMajor(a) >= fncVersionMajor(b) && fncVersionMinor(a) >= fncVersionMinor(b);
}

QString fncAppFolder()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + u'/');
}

}  // namespace qv
