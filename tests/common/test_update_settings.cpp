/*
 * Checks how UpdateSettings and DbSettings are loaded in three steps: defaults once the settings
 * file's group is removed, then values written to that group, then environment variables that
 * override those values field by field. Each test first clears the variables it reads and removes
 * the group, because both persist beyond the test and would otherwise leak into the results. The
 * settings object from openAppSettings() is held only inside a block, so it is gone before load()
 * reads the file.
 */
#include "common/Settings.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The update's settings come from the settings file's [Update] group, each
// overridden by its environment variable.
TEST(UpdateSettings, FileValuesAndTheirEnvironmentOverrides)
{
    // These are all the variables the checked fields read. They are cleared before the test and
    // again after it.
    const char *vars[] = {"QUORVANE_UPDATE_FTP_HOST", "QUORVANE_UPDATE_FTP_PORT",    "QUORVANE_UPDATE_FTP_USER",
                          "QUORVANE_UPDATE_FTP_PASSWORD", "QUORVANE_UPDATE_FTP_TLS", "QUORVANE_UPDATE_FTP_CA_FILE",
                          "QUORVANE_UPDATE_PUBLIC_KEY"};
    for (const char *v : vars)
        qunsetenv(v);
    {
        const auto s = openAppSettings();
        // With no [Update] group left, load() falls back to every default.
        s->remove(QStringLiteral("Update"));
    }
    UpdateSettings d = UpdateSettings::load();
    EXPECT_TRUE(d.ftpHost.isEmpty());
    // The port defaults to 21 when nothing sets it.
    EXPECT_EQ(d.ftpPort, 21);
    EXPECT_TRUE(d.ftpUser.isEmpty());
    EXPECT_TRUE(d.ftpPassword.isEmpty());
    EXPECT_FALSE(d.ftpTls);
    // With no key in the file or the environment, the release key is the built-in default.
    EXPECT_EQ(d.publicKey, defaultReleasePublicKey());
    {
        const auto s = openAppSettings();
        s->beginGroup(QStringLiteral("Update"));
        s->setValue(QStringLiteral("FtpHost"), QStringLiteral("ftp.firm.example"));
        s->setValue(QStringLiteral("FtpPort"), 2121);
        s->setValue(QStringLiteral("FtpUser"), QStringLiteral("upd"));
        s->setValue(QStringLiteral("FtpPassword"), QStringLiteral("from-file"));
        // TLS is stored as the text "true" and must still come back as a bool.
        s->setValue(QStringLiteral("FtpTls"), QStringLiteral("true"));
        s->setValue(QStringLiteral("FtpCaFile"), QStringLiteral("/etc/firm-ca.pem"));
        s->setValue(QStringLiteral("PublicKey"), QStringLiteral("file-key"));
    }
    d = UpdateSettings::load();
    EXPECT_EQ(d.ftpHost, QStringLiteral("ftp.firm.example"));
    EXPECT_EQ(d.ftpPort, 2121);
    EXPECT_EQ(d.ftpUser, QStringLiteral("upd"));
    EXPECT_EQ(d.ftpPassword, QStringLiteral("from-file"));
    EXPECT_TRUE(d.ftpTls);
    EXPECT_EQ(d.ftpCaFile, QStringLiteral("/etc/firm-ca.pem"));
    EXPECT_EQ(d.publicKey, QStringLiteral("file-key"));

    qputenv("QUORVANE_UPDATE_FTP_PASSWORD", "from-env");
    // A variable with the value "0" turns off TLS that the file turned on, so an override also
    // wins when it means false.
    qputenv("QUORVANE_UPDATE_FTP_TLS", "0");
    qputenv("QUORVANE_UPDATE_PUBLIC_KEY", "env-key");
    d = UpdateSettings::load();
    EXPECT_EQ(d.ftpPassword, QStringLiteral("from-env"));
    EXPECT_FALSE(d.ftpTls);
    EXPECT_EQ(d.publicKey, QStringLiteral("env-key"));
    // The host has no variable set, so it keeps the file's value.
    EXPECT_EQ(d.ftpHost, QStringLiteral("ftp.firm.example"));
    for (const char *v : vars)
        qunsetenv(v);
}

// The program signs in as the application role unless told otherwise; the
// TLS settings come from the file's [Database] group or the environment and
// reach libpq as they are.
TEST(DbSettings, TheApplicationRoleAndTheTlsSettings)
{
    const char *vars[] = {"QUORVANE_DB_USER", "QUORVANE_DB_SSLMODE", "QUORVANE_DB_SSLROOTCERT"};
    for (const char *v : vars)
        qunsetenv(v);
    {
        const auto s = openAppSettings();
        s->remove(QStringLiteral("Database"));
    }
    const auto parameter = [](const DbSettings &d, const QByteArray &key) -> QByteArray {
        for (const auto &[k, v] : d.connectionParameters())
            if (k == key)
                return v;
        return "<none>";
    };
    DbSettings d = DbSettings::load();
    EXPECT_EQ(d.user, QStringLiteral("quorvane_app"));
    // With nothing configured, no sslmode or sslrootcert parameter is passed at all, which leaves
    // libpq's own defaults in force.
    EXPECT_EQ(parameter(d, "sslmode"), QByteArray("<none>"));
    EXPECT_EQ(parameter(d, "sslrootcert"), QByteArray("<none>"));
    {
        const auto s = openAppSettings();
        s->beginGroup(QStringLiteral("Database"));
        s->setValue(QStringLiteral("SslMode"), QStringLiteral("verify-full"));
        s->setValue(QStringLiteral("SslRootCert"), QStringLiteral("/etc/firm/ca.crt"));
    }
    d = DbSettings::load();
    EXPECT_EQ(parameter(d, "sslmode"), QByteArray("verify-full"));
    EXPECT_EQ(parameter(d, "sslrootcert"), QByteArray("/etc/firm/ca.crt"));
    // The environment overrides the [Database] group's TLS values, just as in the update settings.
    qputenv("QUORVANE_DB_SSLMODE", "require");
    qputenv("QUORVANE_DB_SSLROOTCERT", "/tmp/other.crt");
    d = DbSettings::load();
    EXPECT_EQ(parameter(d, "sslmode"), QByteArray("require"));
    EXPECT_EQ(parameter(d, "sslrootcert"), QByteArray("/tmp/other.crt"));
    for (const char *v : vars)
        qunsetenv(v);
    // The group is removed at the end too, so the TLS values do not reach other tests.
    const auto s = openAppSettings();
    s->remove(QStringLiteral("Database"));
}

}  // namespace
}  // namespace qv
