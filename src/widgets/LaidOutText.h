#pragma once

#include <QStaticText>

class QFont;
class QPainter;
class QRect;
class QString;

namespace qv {

// The laid-out texts drawn so far, per font: the same values, captions and
// titles come back with every paint, scroll, refresh and reopening, and
// laying out a text costs far more than drawing it. GUI thread only.
const QStaticText &laidOut(const QString &text, const QFont &font);

// Draws text in rect, in the painter's font and pen, exactly where
// QPainter::drawText(rect, flags, text) puts it, from the kept layout. Does
// nothing and answers false wherever the two could differ: off the GUI
// thread, on a device the raster engine does not paint, a scaled or turned
// painter, right to left, several lines, tabs or mnemonics, flags other than
// the alignment, or a text that does not fit the rectangle.
bool drawLaidOutText(QPainter *painter, const QRect &rect, int flags, const QString &text);

}  // namespace qv
