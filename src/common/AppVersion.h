#pragma once

#include <QString>

namespace qv {

// The program's own version, "major.minor", as compiled in from the build.
QString fncGetFileVersion();

// The integer before the first "." (the whole text without a "."); 0 for an
// empty text. Raises ConversionError when that part is not an integer.
int fncVersionMajor(const QString &version);
// The integer after the first "." (up to a further "."); 0 without a "." or
// for an empty text. Raises ConversionError when that part is not an integer.
int fncVersionMinor(const QString &version);
// True when a's major is at least b's and a's minor is at least b's, each
// compared on its own: 1.10 reaches 1.9, 2.0 does not reach 1.5.
bool fncVersionAtLeast(const QString &a, const QString &b);

// The folder of the running program, ending in the platform's separator.
QString fncAppFolder();

}  // namespace qv
