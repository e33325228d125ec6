#pragma once

#include "common/Settings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// Fetches files from the update server over FTP (libcurl): passive mode,
// binary (type I) transfers, a connect time-out of 5000 ms. With the TLS
// setting the session is explicit FTPS (AUTH TLS, data channel protected too)
// and the server's certificate and host name are verified. Each fetch
// connects, transfers and disconnects.
class FtpClient {
public:
    explicit FtpClient(UpdateSettings settings);

    // Into a new file (replaced when it exists); a file left half written by a
    // failed transfer is removed. False with error set.
    bool fetchToFile(const QString &remotePath, const QString &localFile, QString *error) const;
    // Into memory (at most maxBytes); nullopt with error set.
    std::optional<QByteArray> fetchToMemory(const QString &remotePath, QString *error,
                                            qint64 maxBytes = 1024 * 1024) const;

    // The URL of a path on the server (no credentials in it).
    QString url(const QString &remotePath) const;

private:
    UpdateSettings settings_;
};

}  // namespace qv
