#include "widgets/AppStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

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

void installAppStyle()
{
    QApplication::setStyle(new AppStyle);
}

}  // namespace qv
