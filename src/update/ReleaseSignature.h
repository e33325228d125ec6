#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

// Detached Ed25519 signatures (libsodium) of the files a release consists
// of. Keys travel as base64 text: the public key 32 bytes, the secret key the
// 64 bytes libsodium makes (it holds the public key too).

struct ReleaseKeyPair {
    QString publicKey;
    QString secretKey;  // never logged, shown or kept in the repository
};

// A fresh key pair.
ReleaseKeyPair fncNewReleaseKeyPair();

// The 64-byte detached signature of data; empty when the secret key is not
// a valid base64 key.
QByteArray fncSignDetached(const QByteArray &data, const QString &secretKey);

// True only when signature is a valid signature of data by publicKey.
bool fncVerifyDetached(const QByteArray &data, const QByteArray &signature, const QString &publicKey);

// The public key a secret key belongs to; empty for an invalid one.
QString fncPublicKeyOf(const QString &secretKey);

// Lower-case hexadecimal SHA-256 of a file; empty when it cannot be read.
QString fncFileSha256(const QString &path);

}  // namespace qv
