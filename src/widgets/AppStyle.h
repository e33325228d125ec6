#pragma once

#include <QProxyStyle>

namespace qv {

// The program's look: Fusion, with scroll bars drawn in solid bands.
// Fusion fills a scroll bar's groove and slider with gradient brushes,
// which the raster engine works out pixel by pixel (and spreads over a
// thread pool when the bar is tall), so every grid repaint paid about half a
// millisecond per bar. Here each band across the bar's thickness is one
// plain fill, in the colours of the same ramps; the arrow buttons are the
// base style's.
class AppStyle : public QProxyStyle {
public:
    AppStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
};

// Gives the application the program's look; the program and its benchmarks
// call it once after making the application object.
void installAppStyle();

}  // namespace qv
