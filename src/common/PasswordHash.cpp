#include "common/PasswordHash.h"

#include "common/Errors.h"
#include "common/Scrambler.h"

#include <sodium.h>

#include <mutex>

namespace qv {

namespace {

void ensureSodium()
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    if (!ready)
        throw Error(QStringLiteral("The password library could not be initialised"));
}

const QLatin1String kArgon2idPrefix("$argon2id$");

}  // namespace

QString fncHashPassword(const QString &password)
{
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw Error(QStringLiteral("The password could not be hashed (out of memory)"));
    return QString::fromLatin1(out);
}

bool fncIsPasswordHash(const QString &stored)
{
    return stored.startsWith(kArgon2idPrefix);
}

bool fncIsLegacyScrambledPassword(const QString &stored)
{
    if (stored.isEmpty() || stored.size() % 2 != 0)
        return false;
    for (const QChar c : stored) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

bool fncVerifyPasswordHash(const QString &hash, const QString &password)
{
    if (!fncIsPasswordHash(hash))
        return false;
    ensureSodium();
    const QByteArray h = hash.toLatin1();
    if (h.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

bool fncVerifyLegacyPassword(const QString &scrambled, const QString &password)
{
    if (!fncIsLegacyScrambledPassword(scrambled))
        return false;
    return fncUnscrambleText(scrambled) == password;
}

bool fncVerifyPassword(const QString &stored, const QString &password)
{
    if (fncIsPasswordHash(stored))
        return fncVerifyPasswordHash(stored, password);
    return fncVerifyLegacyPassword(stored, password);
}

}  // namespace qv
