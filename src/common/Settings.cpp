/*
 * Reads where the database and the update source are, from a QSettings store and from environment
 * variables. pick and pickInt look up each value, and DbSettings::load and UpdateSettings::load
 * fill their structs group by group. connectionParameters turns the database settings into libpq
 * keywords. Each openAppSettings call creates a new QSettings object, so a beginGroup on one never
 * affects another.
 */
#include "common/Settings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QtGlobal>

#include <unistd.h>

namespace qv {

namespace {

QString pick(const char *env, const QSettings &s, const char *key, const QString &fallback)
{
    // An empty environment variable counts as unset, so the file value or the fallback applies.
    const QString fromEnv = qEnvironmentVariable(env);
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString fromFile = s.value(QLatin1String(key)).toString();
    return fromFile.isEmpty() ? fallback : fromFile;
}

int pickInt(const char *env, const QSettings &s, const char *key, int fallback)
{
    bool ok = false;
    const int v = pick(env, s, key, QString()).toInt(&ok);
    // A value that is not a number, or is zero or negative, falls back: Port "0" or "abc" keeps
    // 5432.
    return ok && v > 0 ? v : fallback;
}

}  // namespace

std::unique_ptr<QSettings> openAppSettings()
{
    const QString path = qEnvironmentVariable("QUORVANE_SETTINGS");
    if (!path.isEmpty())
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("Tandrel"), QStringLiteral("QuorVane"));
}

QString settingsFilePath()
{
    return openAppSettings()->fileName();
}

QString defaultPrivateServerDir()
{
    // An effective user of root gets a system folder instead of root's home.
    if (::geteuid() == 0)
        return QStringLiteral("/var/lib/quorvane/db");
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG default when XDG_DATA_HOME is unset.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Tandrel/QuorVane/db");
}

DbSettings DbSettings::load()
{
    const auto settings = openAppSettings();
    QSettings &s = *settings;
    s.beginGroup(QStringLiteral("Database"));
    DbSettings d;
    d.host = pick("QUORVANE_DB_HOST", s, "Host", QString());
    // Only when neither the environment nor the file names a host is the private server assumed
    // and marked.
    if (d.host.isEmpty()) {
        d.host = defaultPrivateServerDir();
        d.privateServer = true;
    }
    d.port = pickInt("QUORVANE_DB_PORT", s, "Port", d.port);
    d.name = pick("QUORVANE_DB_NAME", s, "Name", d.name);
    d.user = pick("QUORVANE_DB_USER", s, "User", d.user);
    d.password = pick("QUORVANE_DB_PASSWORD", s, "Password", QString());
    d.sslMode = pick("QUORVANE_DB_SSLMODE", s, "SslMode", QString());
    d.sslRootCert = pick("QUORVANE_DB_SSLROOTCERT", s, "SslRootCert", QString());
    d.connectTimeoutSeconds =
        pickInt("QUORVANE_DB_CONNECT_TIMEOUT", s, "ConnectTimeout", d.connectTimeoutSeconds);
    d.lockTimeoutSeconds = pickInt("QUORVANE_DB_LOCK_TIMEOUT", s, "LockTimeout", d.lockTimeoutSeconds);
    return d;
}

QString defaultReleasePublicKey()
{
    return QStringLiteral("QkxqGt/BO8ZWSz7eNBkn9wFBbSG9obHvE8M5b6pXyBI=");
}

UpdateSettings UpdateSettings::load()
{
    const auto settings = openAppSettings();
    QSettings &s = *settings;
    s.beginGroup(QStringLiteral("Update"));
    UpdateSettings u;
    u.ftpHost = pick("QUORVANE_UPDATE_FTP_HOST", s, "FtpHost", QString());
    u.ftpPort = pickInt("QUORVANE_UPDATE_FTP_PORT", s, "FtpPort", u.ftpPort);
    u.ftpUser = pick("QUORVANE_UPDATE_FTP_USER", s, "FtpUser", QString());
    u.ftpPassword = pick("QUORVANE_UPDATE_FTP_PASSWORD", s, "FtpPassword", QString());
    const QString tls = pick("QUORVANE_UPDATE_FTP_TLS", s, "FtpTls", QString()).trimmed().toLower();
    // The text is trimmed and lower-cased first, so " Yes " counts; any other text, empty
    // included, leaves TLS off.
    u.ftpTls = tls == u"true" || tls == u"1" || tls == u"yes";
    u.ftpCaFile = pick("QUORVANE_UPDATE_FTP_CA_FILE", s, "FtpCaFile", QString());
    // The built-in key applies only when neither source names one.
    u.publicKey = pick("QUORVANE_UPDATE_PUBLIC_KEY", s, "PublicKey", defaultReleasePublicKey());
    return u;
}

QList<QPair<QByteArray, QByteArray>> DbSettings::connectionParameters() const
{
    QList<QPair<QByteArray, QByteArray>> p{
        {"host", host.toUtf8()},
        {"port", QByteArray::number(port)},
        {"dbname", name.toUtf8()},
        {"user", user.toUtf8()},
        {"application_name", applicationName.toUtf8()},
        {"connect_timeout", QByteArray::number(connectTimeoutSeconds)},
        {"client_encoding", "UTF8"},
    };
    // Optional keys are added only when set, leaving libpq its own handling of the ones left out.
    if (!password.isEmpty())
        p.append({"password", password.toUtf8()});
    if (!sslMode.isEmpty())
        p.append({"sslmode", sslMode.toUtf8()});
    if (!sslRootCert.isEmpty())
        p.append({"sslrootcert", sslRootCert.toUtf8()});
    return p;
}

QString DbSettings::describe() const
{
    // Only host and name are used, so the password never reaches the status bar.
    return QStringLiteral("%1 / %2").arg(host, name);
}

}  // namespace qv
