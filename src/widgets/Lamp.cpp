/*
 * Paints a round light whose colour follows its on state; setOn repaints and emits toggled only
 * when the state actually changes.
 */
#include "widgets/Lamp.h"

#include <QPainter>
#include <QRadialGradient>

namespace qv {

Lamp::Lamp(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Lamp::setOn(bool on)
{
    if (on_ == on)
        return;
    on_ = on;
    update();
    emit toggled(on_);
}

QColor Lamp::color() const
{
    return on_ ? QColor(0x1E, 0xB0, 0x3C) : QColor(0xD8, 0x22, 0x22);
}

QSize Lamp::sizeHint() const
{
    const int d = fontMetrics().height();
    return {d, d};
}

void Lamp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Two pixels less than the shorter side leave room for the 1-pixel outline; e.g. a 20x16
    // widget gets a 14-pixel circle at (3, 1).
    const int d = std::min(width(), height()) - 2;
    const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    const QColor base = color();
    // The gradient's centre sits up and left by a fifth of the diameter, which gives the raised
    // look.
    QRadialGradient g(r.center() - QPointF(d / 5.0, d / 5.0), d * 0.7);
    g.setColorAt(0, base.lighter(170));
    g.setColorAt(0.6, base);
    g.setColorAt(1, base.darker(140));
    p.setPen(QPen(base.darker(180), 1));
    p.setBrush(g);
    p.drawEllipse(r);
}

}  // namespace qv
