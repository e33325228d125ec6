/*
 * Turns text into a hexadecimal scrambled form and back. The key in force (from the settings, or
 * the built-in one) is cut into a stream as long as the text, and the two are XORed code by code.
 * Each resulting code is then written in upper-case hex. Unscrambling reads the hex back in pairs
 * and applies the same XOR, which undoes itself. Every call of fncScrambleText and
 * fncUnscrambleText reads the settings again through scramblerKey.
 */
#include "common/Scrambler.h"

#include "common/Errors.h"
#include "common/Settings.h"

namespace qv {

namespace {

// clang-format off
const char kDefaultKey[] =
    "Nic,\042h\024/\134ao0+\003\036ZW'tM\020o\0075.`'XN\013\030\020\004\032*\001\037''j64\033i}<PX^U"
    "05x}l\177 n[\010y`J\0420$1\036k\034E\024x7X\010ioVn1\004+i{xZC4/\015V6v\1349+fq\010\017IN\030X"
    "\010gU|V&\134d]*Z\033}Cu\002+lF\003z\037 l/0cD]j7Z\006Gc\023vws\012`!pjce\042\002P^;\042P|P\022"
    "\014\037nz)-9<1\007\012%\035\025@t~OY5\030\030%P\010_rjHt|{\007[:gagf+WYh\01210r6\015yZ%\001/["
    "\031\026\034*\023vr5cu`Mn\012-M)7fu$\013P\0065J=FR]''e 6[F\025m";
// clang-format on
static_assert(sizeof kDefaultKey - 1 == kScramblerKeyLength);

// Codes 1 to 127 keep every key character within seven bits, with no NUL.
bool validKey(const QString &key)
{
    if (key.size() != kScramblerKeyLength)
        return false;
    for (const QChar c : key)
        if (c.unicode() < 1 || c.unicode() > 127)
            return false;
    return true;
}

}  // namespace

QString defaultScramblerKey()
{
    return QString::fromLatin1(kDefaultKey, kScramblerKeyLength);
}

QString scramblerKey()
{
    const auto settings = openAppSettings();
    const QString key =
        settings->value(QStringLiteral("Security/ScramblerKey")).toString();
    if (key.isEmpty())
        return defaultScramblerKey();
    if (!validKey(key))
        throw Error(QStringLiteral("The scrambler key in the settings must be %1 characters with codes 1 to 127")
                        .arg(kScramblerKeyLength));
    return key;
}

QString scramblerKeyStream(const QString &key, qsizetype n)
{
    const qsizetype length = key.size();
    if (n <= 0 || length == 0)
        return QString();
    // Example with a 255-character key: n=3 starts at the third character; n=255 gives 0, taken as
    // 1, so the whole key; n=300 starts at the 45th, takes 211 characters, then the key is
    // appended and the result cut to 300.
    qsizetype s = n % length;
    if (s == 0)
        s = 1;
    QString stream = key.mid(s - 1, n);
    while (stream.size() < n)
        stream += key;
    stream.truncate(n);
    return stream;
}

QString fncXorText(const QString &a, const QString &b)
{
    if (b.size() < a.size())
        throw Error(QStringLiteral("The key stream is shorter than the text"));
    QString out(a.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < a.size(); ++i)
        out[i] = QChar(static_cast<char16_t>(a[i].unicode() ^ b[i].unicode()));
    return out;
}

int fncHexPairToInt(const QString &digits)
{
    unsigned value = 0, weight = 1;  // wraps like the 32-bit original on long texts
    // Example: "4F" gives 15 from "F" (70-55) plus 4*16 from "4", so 79.
    for (qsizetype i = digits.size(); i-- > 0; weight *= 16) {
        const unsigned code = digits[i].unicode();
        value += (code <= 57 ? code - 48 : code - 55) * weight;
    }
    return static_cast<int>(value);
}

QString fncScrambleText(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // The stream is as long as the text, which is the length fncXorText requires.
    const QString x = fncXorText(text, scramblerKeyStream(scramblerKey(), text.size()));
    QString out;
    out.reserve(x.size() * 2);
    for (const QChar c : x)
        out += QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
    return out;
}

QString fncUnscrambleText(const QString &scrambled)
{
    if (scrambled.isEmpty())
        return QString();
    QString y;
    for (qsizetype i = 0; i + 1 < scrambled.size(); i += 2)
        y += QChar(static_cast<char16_t>(fncHexPairToInt(scrambled.mid(i, 2))));
    return fncXorText(y, scramblerKeyStream(scramblerKey(), y.size()));
}

}  // namespace qv
