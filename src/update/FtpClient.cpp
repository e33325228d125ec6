/*
 * Downloads one file per call from the configured FTP server using libcurl. Each fetch builds the
 * URL from settings_. perform then creates a new easy handle, applies the settings, and streams
 * received bytes through writeData into a Sink. The Sink points either at an open file or at a
 * byte array capped by maxBytes. Failures return false with a message, taken from the sink when
 * the write callback stopped the transfer and from libcurl otherwise. libcurl's global state is
 * set up once per process, by the first FtpClient constructed.
 */
#include "update/FtpClient.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace qv {

namespace {

constexpr long kConnectTimeoutMs = 5000;
// A transfer that moves less than one byte a second for this long has stopped.
constexpr long kStalledSeconds = 30;

// Deleter that frees the easy handle on every return path of perform.
struct CurlCloser {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
using CurlPtr = std::unique_ptr<CURL, CurlCloser>;

// The caller sets exactly one of file and memory; maxBytes is used only with memory. writeFailed
// tells perform that the abort came from here and not from the connection.
struct Sink {
    QFile *file = nullptr;
    QByteArray *memory = nullptr;
    qint64 maxBytes = 0;
    bool writeFailed = false;
};

// libcurl calls this for each received chunk of size*count bytes. Returning any other count makes
// curl_easy_perform fail, which is how a short file write or the memory cap ends the transfer.
// Example: with maxBytes 1048576 and 1048000 bytes already held, a 1024-byte chunk would reach
// 1049024, so it returns 0.
size_t writeData(char *data, size_t size, size_t count, void *userData)
{
    auto *sink = static_cast<Sink *>(userData);
    const auto n = static_cast<qint64>(size * count);
    if (sink->file) {
        if (sink->file->write(data, n) != n) {
            sink->writeFailed = true;
            return 0;
        }
    } else {
        if (sink->memory->size() + n > sink->maxBytes) {
            sink->writeFailed = true;
            return 0;
        }
        sink->memory->append(data, n);
    }
    return static_cast<size_t>(n);
}

// call_once runs curl_global_init a single time, even if clients are constructed on several
// threads at once.
void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

FtpClient::FtpClient(UpdateSettings settings) : settings_(std::move(settings))
{
    initCurl();
}

QString FtpClient::url(const QString &remotePath) const
{
    QUrl u;
    u.setScheme(QStringLiteral("ftp"));
    u.setHost(settings_.ftpHost);
    u.setPort(settings_.ftpPort);
    // A missing leading slash is added, so "updates/x.zip" and "/updates/x.zip" give the same URL.
    // FullyEncoded percent-encodes spaces and other reserved characters.
    u.setPath(remotePath.startsWith(u'/') ? remotePath : u'/' + remotePath);
    return u.toString(QUrl::FullyEncoded);
}

namespace {

bool perform(const UpdateSettings &s, const QString &url, Sink &sink, QString *error)
{
    if (s.ftpHost.trimmed().isEmpty()) {
        *error = QStringLiteral("no update server is set (setting Update/FtpHost)");
        return false;
    }
    CurlPtr curl(curl_easy_init());
    if (!curl) {
        *error = QStringLiteral("the FTP client could not be started");
        return false;
    }
    CURL *c = curl.get();
    // These byte arrays and errorBuffer live until perform returns, which covers every use libcurl
    // makes of them during curl_easy_perform.
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray user = s.ftpUser.toUtf8();
    const QByteArray password = s.ftpPassword.toUtf8();
    const QByteArray caFile = QFile::encodeName(s.ftpCaFile);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    // Restricts the handle to the ftp scheme, so the URL cannot make it use another protocol.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);  // type I
    curl_easy_setopt(c, CURLOPT_FTPPORT, nullptr);  // passive
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    // Stops libcurl from using signals for its timeouts, which is required when transfers run
    // outside the main thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (s.ftpTls) {
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        // Without a CA file, libcurl's default certificate store is used for the verification
        // above.
        if (!caFile.isEmpty())
            curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    }
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK)
        return true;
    // When writeData aborted, libcurl would only report a write error, so the reason comes from
    // the sink instead: the file's error text or the size cap.
    if (sink.writeFailed)
        *error = sink.file ? sink.file->errorString() : QStringLiteral("the file is larger than expected");
    else
        *error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
    return false;
}

}  // namespace

bool FtpClient::fetchToFile(const QString &remotePath, const QString &localFile, QString *error) const
{
    // The local file is opened before connecting, so a bad local path fails without any network
    // traffic.
    QFile file(localFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    Sink sink;
    sink.file = &file;
    bool ok = perform(settings_, url(remotePath), sink, error);
    // The flush catches write errors still held in QFile's buffer after a successful transfer. On
    // any failure, the partial file is closed and then deleted.
    if (ok && !file.flush()) {
        *error = file.errorString();
        ok = false;
    }
    file.close();
    if (!ok)
        file.remove();
    return ok;
}

std::optional<QByteArray> FtpClient::fetchToMemory(const QString &remotePath, QString *error,
                                                   qint64 maxBytes) const
{
    // Data collects in a local array and is returned only on success. A download larger than
    // maxBytes fails rather than being cut short.
    QByteArray data;
    Sink sink;
    sink.memory = &data;
    sink.maxBytes = maxBytes;
    if (!perform(settings_, url(remotePath), sink, error))
        return std::nullopt;
    return data;
}

}  // namespace qv
