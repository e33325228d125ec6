#pragma once

#include <QString>

namespace qv {

// The credential scrambler with which user passwords are stored. The key is
// 255 characters with codes 1 to 127; it comes from the settings (group
// "Security", key "ScramblerKey") and defaults to the program's own.
// Passwords stored under one key can only be read with the same key.
constexpr int kScramblerKeyLength = 255;

QString defaultScramblerKey();
// The key in force; raises qv::Error when the settings hold a key that is
// not 255 characters with codes 1 to 127.
QString scramblerKey();

// Each character of the text scrambled, written as upper-case hexadecimal
// with at least two digits; empty for empty text.
QString fncScrambleText(const QString &text);
// The reverse of fncScrambleText; a trailing odd digit is ignored.
QString fncUnscrambleText(const QString &scrambled);
// Character i of a XOR character i of b (16-bit codes); b must be at least
// as long as a (raises qv::Error otherwise).
QString fncXorText(const QString &a, const QString &b);
// The value of a text of upper-case hexadecimal digits read from its last
// character (weight 1, 16, 256, ...): a code up to that of "9" counts its
// code minus 48, any other its code minus 55. Empty text gives 0.
int fncHexPairToInt(const QString &digits);

// The key read cyclically from position (n mod 255), 1-based, with 0 taken
// as 1; n characters.
QString scramblerKeyStream(const QString &key, qsizetype n);

}  // namespace qv
