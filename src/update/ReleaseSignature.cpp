/*
 * Wraps libsodium detached signatures for release files, with keys passed around as Base64 text.
 * fncNewReleaseKeyPair generates a pair and wipes the raw secret key once it is encoded. Signing,
 * verifying and public-key derivation decode the key text first and refuse it unless it decodes to
 * the library's exact key size. fncFileSha256 gives a file's SHA-256 as hex. Every libsodium entry
 * point calls sodium_init first, which is harmless to repeat.
 */
#include "update/ReleaseSignature.h"

#include <QCryptographicHash>
#include <QFile>

#include <sodium.h>

#include <stdexcept>

namespace qv {

namespace {

void initSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

QString toBase64(const unsigned char *bytes, std::size_t n)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(n))
                                   .toBase64());
}

// The key's bytes when it decodes to exactly n bytes, else empty.
QByteArray keyBytes(const QString &base64, std::size_t n)
{
    // AbortOnBase64DecodingErrors makes any stray character fail the decode instead of being
    // skipped. A wrong decoded length also yields empty, which every caller treats as an unusable
    // key.
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || static_cast<std::size_t>(decoded.decoded.size()) != n)
        return {};
    return decoded.decoded;
}

const unsigned char *bytesOf(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

}  // namespace

ReleaseKeyPair fncNewReleaseKeyPair()
{
    initSodium();
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    ReleaseKeyPair pair{toBase64(pk, sizeof pk), toBase64(sk, sizeof sk)};
    // Only the raw stack copy is wiped; the Base64 text of the secret key in the returned pair
    // remains.
    sodium_memzero(sk, sizeof sk);
    return pair;
}

QByteArray fncSignDetached(const QByteArray &data, const QString &secretKey)
{
    initSodium();
    const QByteArray sk = keyBytes(secretKey, crypto_sign_SECRETKEYBYTES);
    if (sk.isEmpty())
        return {};
    // The signature is exactly crypto_sign_BYTES long, the only length fncVerifyDetached accepts.
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr, bytesOf(data),
                         static_cast<unsigned long long>(data.size()), bytesOf(sk));
    return signature;
}

bool fncVerifyDetached(const QByteArray &data, const QByteArray &signature, const QString &publicKey)
{
    initSodium();
    const QByteArray pk = keyBytes(publicKey, crypto_sign_PUBLICKEYBYTES);
    // An unusable key or a signature of the wrong length returns false, the same as a signature
    // that does not match.
    if (pk.isEmpty() || signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(bytesOf(signature), bytesOf(data),
                                       static_cast<unsigned long long>(data.size()), bytesOf(pk)) == 0;
}

QString fncPublicKeyOf(const QString &secretKey)
{
    initSodium();
    const QByteArray sk = keyBytes(secretKey, crypto_sign_SECRETKEYBYTES);
    if (sk.isEmpty())
        return {};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    // The Ed25519 secret key contains its public key, so it can be derived with no other input.
    crypto_sign_ed25519_sk_to_pk(pk, bytesOf(sk));
    return toBase64(pk, sizeof pk);
}

// Returns an empty string when the file cannot be opened or read; otherwise 64 lowercase hex
// characters for the 32-byte digest.
QString fncFileSha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace qv
