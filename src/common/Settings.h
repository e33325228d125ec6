#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace qv {

// Where the program finds its database. Read from the settings file
// (QSettings "Tandrel"/"QuorVane", group "Database"), each value overridden by
// its environment variable (QUORVANE_DB_HOST, _PORT, _NAME, _USER, _PASSWORD,
// _SSLMODE, _SSLROOTCERT, _CONNECT_TIMEOUT, _LOCK_TIMEOUT). With no host
// anywhere the private server in the user's data folder is meant. The
// program signs in to the database as the application role quorvane_app
// unless the settings name another.
struct DbSettings {
    QString host;      // a host name, or the folder of a Unix socket
    int port = 5432;
    QString name = QStringLiteral("quorvane");
    QString user = QStringLiteral("quorvane_app");
    QString password;  // never logged or shown
    // libpq's sslmode ("verify-full" for a shared server) and the CA
    // certificate file it verifies the server with; empty: libpq's defaults.
    QString sslMode;
    QString sslRootCert;
    int connectTimeoutSeconds = 10;
    // How long a statement of the working connection waits for rows another
    // user's work holds before it gives up (seconds).
    int lockTimeoutSeconds = 5;
    QString applicationName = QStringLiteral("tdQuorVane");
    bool privateServer = false;  // true when host came from the default

    static DbSettings load();

    // libpq keyword/value pairs for PQconnectdbParams; the password is
    // included, so the result must never be logged.
    QList<QPair<QByteArray, QByteArray>> connectionParameters() const;

    // Host and database as the status bar shows them.
    QString describe() const;
};

// Where the self-update fetches from and whom it trusts. Read from the
// settings file's group "Update", each value overridden by its environment
// variable (QUORVANE_UPDATE_FTP_HOST, _FTP_PORT, _FTP_USER, _FTP_PASSWORD,
// _FTP_TLS, _FTP_CA_FILE, _PUBLIC_KEY).
struct UpdateSettings {
    QString ftpHost;
    int ftpPort = 21;
    QString ftpUser;
    QString ftpPassword;  // never logged or shown
    bool ftpTls = false;  // explicit TLS (AUTH TLS), the server's certificate verified
    QString ftpCaFile;    // CA certificates to verify it with; empty for the system's
    QString publicKey;    // base64 Ed25519 key that release archives must be signed with

    static UpdateSettings load();
};

// The firm's release public key the program trusts when the settings name none.
QString defaultReleasePublicKey();

// The private server's folder: the user's data folder, or for root a folder
// the postgres system user can own.
QString defaultPrivateServerDir();

// The program's settings: QSettings("Tandrel", "QuorVane"), or the INI file
// that QUORVANE_SETTINGS names (tests use a throwaway one).
std::unique_ptr<QSettings> openAppSettings();

// The settings file in use.
QString settingsFilePath();

}  // namespace qv
