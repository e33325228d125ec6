#pragma once

#include <QImage>
#include <QProxyStyle>

#include <utility>
#include <vector>

class QStyleOptionTabWidgetFrame;

namespace qv {

// The program's look: Fusion, with scroll bars and page frames drawn in
// solid bands and captions drawn from kept layouts.
// Fusion fills a scroll bar's groove and slider with gradient brushes,
// which the raster engine works out pixel by pixel (and spreads over a
// thread pool when the bar is tall), so every grid repaint paid about half a
// millisecond per bar. Here each band across the bar's thickness is one
// plain fill, in the colours of the same ramps; the arrow buttons are the
// base style's. A tab page's frame is outlined by translucent lines, which
// take the same slow path down its sides: it is laid out from a small one
// the base style draws, line by line in opaque fills.
class AppStyle : public QProxyStyle {
public:
    AppStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    // Captions of labels, buttons, boxes and tabs: a one-line caption is
    // drawn from its kept layout (the base style shapes it again on every
    // paint), in the pen the base style gives it.
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &pal, bool enabled,
                      const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
    // Off, every caption goes to the base style (to compare the two).
    void setItemTextFromLayouts(bool on) { itemTextFromLayouts_ = on; }

private:
    // Draws a tab page's frame from a small picture of it the base style
    // draws on the window's colour: the corners copied, each line along an
    // edge and the inside as plain fills of the picture's colours. False
    // when the painter is scaled or rotated, or the frame too small.
    bool drawFromSample(const QStyleOptionTabWidgetFrame *frame, QPainter *painter, const QWidget *widget) const;

    // What a picture of a frame is drawn from: the palette, the state, the
    // tabs' side and the direction.
    struct SampleKey {
        qint64 palette;
        int state;
        int shape;
        Qt::LayoutDirection direction;
        bool operator==(const SampleKey &) const = default;
    };
    bool itemTextFromLayouts_ = true;
    static constexpr std::size_t kSamplesKept = 16;
    mutable std::vector<std::pair<SampleKey, QImage>> samples_;
};

// Gives the application the program's look; the program and its benchmarks
// call it once after making the application object.
void installAppStyle();

}  // namespace qv
