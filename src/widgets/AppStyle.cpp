#include "widgets/AppStyle.h"

#include "widgets/LaidOutText.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QStyleOptionTabWidgetFrame>

#include <algorithm>

namespace qv {

namespace {

// A colour ramp across a bar's thickness: the colour at each end and the
// one held through the middle part.
struct Ramp {
    QColor edge;
    QColor middle;
};

QColor mix(const QColor &a, const QColor &b, qreal t)
{
    const auto channel = [t](int x, int y) { return qRound(x + (y - x) * t); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
                  channel(a.alpha(), b.alpha()));
}

// Fills `rect` one line at a time across the bar: line i of n takes the
// ramp's colour at its place, edge to middle over the outer tenth on either
// side. Each line is a plain fill.
void fillAcross(QPainter *painter, const QRect &rect, bool horizontal, const Ramp &ramp)
{
    const int n = horizontal ? rect.height() : rect.width();
    for (int i = 0; i < n; ++i) {
        const qreal at = n > 1 ? qreal(i) / (n - 1) : 0.5;
        const qreal fromEdge = std::min(at, 1.0 - at);
        const QColor c = fromEdge >= 0.1 ? ramp.middle : mix(ramp.edge, ramp.middle, fromEdge / 0.1);
        const QRect line = horizontal ? QRect(rect.left(), rect.top() + i, rect.width(), 1)
                                      : QRect(rect.left() + i, rect.top(), 1, rect.height());
        painter->fillRect(line, c);
    }
}

// The same, from one colour at the start of the thickness to another at its end.
void fillAcross(QPainter *painter, const QRect &rect, bool horizontal, const QColor &from, const QColor &to)
{
    const int n = horizontal ? rect.height() : rect.width();
    for (int i = 0; i < n; ++i) {
        const QColor c = n > 1 ? mix(from, to, qreal(i) / (n - 1)) : from;
        const QRect line = horizontal ? QRect(rect.left(), rect.top() + i, rect.width(), 1)
                                      : QRect(rect.left() + i, rect.top(), 1, rect.height());
        painter->fillRect(line, c);
    }
}

}  // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar || proxy()->styleHint(SH_ScrollBar_Transient, option, widget)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QColor button = bar->palette.button().color();
    QColor outline = bar->palette.window().color().darker(140);
    outline.setAlpha(180);
    // Lines are plain fills too, in the outline's colour laid over what
    // they cross: a tall line drawn with a translucent pen takes the slow
    // path as well.
    const auto lineColor = [&outline](const QColor &under) { return mix(under, outline, outline.alphaF()).rgb(); };

    if (bar->subControls & SC_ScrollBarGroove) {
        const QRect &r = bar->rect;
        const Ramp ramp{button.darker(107), button.darker(105)};
        fillAcross(painter, r, horizontal, ramp);
        painter->fillRect(horizontal ? QRect(r.left(), r.top(), r.width(), 1) : QRect(r.left(), r.top(), 1, r.height()),
                          QColor(lineColor(ramp.edge)));
    }
    if (bar->subControls & SC_ScrollBarSlider) {
        const QRect slider = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
        if (slider.isValid()) {
            const bool onSlider = bar->activeSubControls & SC_ScrollBarSlider;
            if (onSlider && (bar->state & State_Sunken))
                painter->fillRect(slider, button.darker(110));
            else if (onSlider && (bar->state & State_MouseOver))
                fillAcross(painter, slider, horizontal, button.lighter(125), button.lighter(105));
            else
                fillAcross(painter, slider, horizontal, button.lighter(118), button);
            const QColor edge(lineColor(button));
            const QRect &s = slider;
            painter->fillRect(QRect(s.left(), s.top(), s.width(), 1), edge);
            painter->fillRect(QRect(s.left(), s.bottom(), s.width(), 1), edge);
            painter->fillRect(QRect(s.left(), s.top(), 1, s.height()), edge);
            painter->fillRect(QRect(s.right(), s.top(), 1, s.height()), edge);
        }
    }

    // the arrow buttons are small: the base style draws them as ever
    QStyleOptionSlider buttons(*bar);
    buttons.subControls = bar->subControls & (SC_ScrollBarSubLine | SC_ScrollBarAddLine);
    if (buttons.subControls)
        QProxyStyle::drawComplexControl(control, &buttons, painter, widget);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    if (element == PE_FrameTabWidget) {
        const auto *frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame *>(option);
        if (frame && drawFromSample(frame, painter, widget))
            return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

bool AppStyle::drawFromSample(const QStyleOptionTabWidgetFrame *frame, QPainter *painter, const QWidget *widget) const
{
    // the picture's size, and how far in from each edge its border reaches
    constexpr int kSample = 24;
    constexpr int kBorder = 6;
    const QRect &r = frame->rect;
    if (r.width() < 2 * kBorder + 2 || r.height() < 2 * kBorder + 2 ||
        painter->transform().type() > QTransform::TxTranslate || painter->device()->devicePixelRatio() != 1)
        return false;
    // the last pictures made, by what the base style draws them from
    const SampleKey key{frame->palette.cacheKey(), static_cast<int>(frame->state), static_cast<int>(frame->shape),
                        frame->direction};
    QImage sample;
    for (const auto &[k, image] : samples_)
        if (k == key)
            sample = image;
    if (sample.isNull()) {
        sample = QImage(kSample, kSample, QImage::Format_RGB32);
        sample.fill(frame->palette.window().color());
        QPainter p(&sample);
        QStyleOptionTabWidgetFrame small(*frame);
        small.rect = sample.rect();
        QProxyStyle::drawPrimitive(PE_FrameTabWidget, &small, &p, widget);
        p.end();
        if (samples_.size() >= kSamplesKept)
            samples_.erase(samples_.begin());
        samples_.emplace_back(key, sample);
    }
    const auto at = [&sample](int x, int y) { return QColor(sample.pixel(x, y)); };
    const int mid = kSample / 2;
    const int far = kSample - kBorder;  // where the far border starts in the picture
    const int innerW = r.width() - 2 * kBorder;
    const int innerH = r.height() - 2 * kBorder;
    // corners
    painter->drawImage(r.topLeft(), sample, QRect(0, 0, kBorder, kBorder));
    painter->drawImage(QPoint(r.right() - kBorder + 1, r.top()), sample, QRect(far, 0, kBorder, kBorder));
    painter->drawImage(QPoint(r.left(), r.bottom() - kBorder + 1), sample, QRect(0, far, kBorder, kBorder));
    painter->drawImage(QPoint(r.right() - kBorder + 1, r.bottom() - kBorder + 1), sample,
                       QRect(far, far, kBorder, kBorder));
    // the lines along the edges
    for (int i = 0; i < kBorder; ++i) {
        painter->fillRect(QRect(r.left() + kBorder, r.top() + i, innerW, 1), at(mid, i));
        painter->fillRect(QRect(r.left() + kBorder, r.bottom() - kBorder + 1 + i, innerW, 1), at(mid, far + i));
        painter->fillRect(QRect(r.left() + i, r.top() + kBorder, 1, innerH), at(i, mid));
        painter->fillRect(QRect(r.right() - kBorder + 1 + i, r.top() + kBorder, 1, innerH), at(far + i, mid));
    }
    // the inside
    painter->fillRect(QRect(r.left() + kBorder, r.top() + kBorder, innerW, innerH), at(mid, mid));
    return true;
}

void AppStyle::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &pal, bool enabled,
                            const QString &text, QPalette::ColorRole textRole) const
{
    if (!itemTextFromLayouts_ || text.isEmpty()) {
        QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, textRole);
        return;
    }
    // the pen as the base style sets it: the role's brush, the painter's width
    const QPen saved = painter->pen();
    if (textRole != QPalette::NoRole)
        painter->setPen(QPen(pal.brush(textRole), saved.widthF()));
    const bool drawn = drawLaidOutText(painter, rect, flags, text);
    painter->setPen(saved);
    if (!drawn)
        QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, textRole);
}

void installAppStyle()
{
    QApplication::setStyle(new AppStyle);
}

}  // namespace qv
