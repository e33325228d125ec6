/*
 * Checks and produces password forms with libsodium. New passwords become Argon2id strings, and a
 * stored value is routed by its shape either to the Argon2id check or to the legacy unscrambling
 * of Scrambler. fncPasswordProof recomputes a hash from a setting, so that only the result has to
 * reach the server. Each path that calls libsodium first goes through ensureSodium.
 */
#include "common/PasswordHash.h"

#include "common/Errors.h"
#include "common/Scrambler.h"

#include <QRegularExpression>

#include <sodium.h>

#include <mutex>

namespace qv {

namespace {

void ensureSodium()
{
    // call_once runs sodium_init a single time even when threads race; the outcome is kept, so
    // after a failed start every later call raises again instead of retrying.
    static std::once_flag once;
    static bool ready = false;
    // sodium_init gives 0 on first success and 1 when already set up; both count as ready.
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
    // crypto_pwhash_str writes a NUL-terminated ASCII text, so the Latin-1 read stops at its end.
    return QString::fromLatin1(out);
}

bool fncIsPasswordHash(const QString &stored)
{
    return stored.startsWith(kArgon2idPrefix);
}

bool fncIsLegacyScrambledPassword(const QString &stored)
{
    // Example: "0A1B" passes, "0a1b" fails on its lower-case letters and "ABC" on its odd length.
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
    // libsodium expects the encoded text with its terminating NUL within crypto_pwhash_STRBYTES
    // bytes; a longer value is refused before it is handed over.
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

QString fncPasswordProof(const QString &setting, const QString &password)
{
    if (setting == QLatin1String("$legacy$"))
        return fncScrambleText(password);
    // $argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$<salt>
    static const QRegularExpression argon(
        QStringLiteral("^\\$argon2id\\$v=19\\$m=(\\d{1,7}),t=(\\d{1,6}),p=1\\$([A-Za-z0-9+/]{11,64})$"));
    // Only version 19 with one lane matches; m is up to 7 digits of KiB and t up to 6 digits of
    // passes.
    const QRegularExpressionMatch m = argon.match(setting);
    if (!m.hasMatch())
        return QString();
    ensureSodium();
    const QByteArray saltText = m.captured(3).toLatin1();
    unsigned char salt[crypto_pwhash_SALTBYTES];
    std::size_t saltLen = 0;
    // A 16-byte salt is 22 characters of unpadded base64; any text that decodes to another length
    // is refused.
    if (sodium_base642bin(salt, sizeof salt, saltText.constData(), static_cast<std::size_t>(saltText.size()),
                          nullptr, &saltLen, nullptr, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
        saltLen != sizeof salt)
        return QString();
    const unsigned long long passes = m.captured(2).toULongLong();
    // m counts KiB while crypto_pwhash takes bytes: m=65536 gives 67108864 bytes.
    const std::size_t memory = static_cast<std::size_t>(m.captured(1).toULongLong()) * 1024U;
    const QByteArray utf8 = password.toUtf8();
    unsigned char hash[32];
    if (crypto_pwhash(hash, sizeof hash, utf8.constData(), static_cast<unsigned long long>(utf8.size()), salt,
                      passes, memory, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw Error(QStringLiteral("The password could not be hashed (out of memory)"));
    char encoded[sodium_base64_ENCODED_LEN(sizeof hash, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)];
    sodium_bin2base64(encoded, sizeof encoded, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    // The 32-byte hash becomes 43 unpadded base64 characters, appended to the setting after "$".
    return setting + u'$' + QString::fromLatin1(encoded);
}

bool fncVerifyPassword(const QString &stored, const QString &password)
{
    if (fncIsPasswordHash(stored))
        return fncVerifyPasswordHash(stored, password);
    return fncVerifyLegacyPassword(stored, password);
}

}  // namespace qv
