/*
 * A frame topped by a bold label band, with at most one widget below it in a zero-margin,
 * zero-spacing vertical layout. The band's colours are kept in color_ and textColor_ and reach the
 * label only through applyColors, which writes them into its palette. Auto-fill then paints the
 * Window colour behind the text.
 */
#include "widgets/CaptionPanel.h"

#include "widgets/NamedColors.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qv {

// Delegates to the full constructor with a null caption and the named highlight colour.
CaptionPanel::CaptionPanel(QWidget *parent) : CaptionPanel(QString(), namedColor(clHighlight), parent) {}

CaptionPanel::CaptionPanel(const QString &caption, const QColor &color, QWidget *parent)
    : QFrame(parent), band_(new QLabel(caption, this)), layout_(new QVBoxLayout(this)), color_(color)
{
    band_->setObjectName(QStringLiteral("lblCaption"));
    // Without auto-fill the label would not paint its Window role, and the band would show no
    // colour.
    band_->setAutoFillBackground(true);
    band_->setContentsMargins(6, 3, 6, 3);
    band_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A fixed vertical policy keeps the band at its hint height, so all extra height goes to the
    // widget below.
    band_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont bold = band_->font();
    bold.setBold(true);
    band_->setFont(bold);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(band_);
    applyColors();
}

void CaptionPanel::setCaption(const QString &caption)
{
    band_->setText(caption);
}

QString CaptionPanel::caption() const
{
    return band_->text();
}

void CaptionPanel::setCaptionColor(const QColor &color)
{
    color_ = color;
    applyColors();
}

QColor CaptionPanel::captionColor() const
{
    return color_;
}

void CaptionPanel::setCaptionTextColor(const QColor &color)
{
    textColor_ = color;
    applyColors();
}

QColor CaptionPanel::captionTextColor() const
{
    return textColor_;
}

void CaptionPanel::setCaptionAlignment(Qt::Alignment alignment)
{
    band_->setAlignment(alignment);
}

void CaptionPanel::setWidget(QWidget *widget)
{
    // Setting the current widget again returns early; otherwise the delete below would destroy the
    // widget being set.
    if (widget_ == widget)
        return;
    // The old widget is deleted, not handed back. setWidget(nullptr) therefore deletes the widget
    // and leaves the band alone in the panel.
    delete widget_;
    widget_ = widget;
    if (widget_) {
        widget_->setParent(this);
        // A stretch of 1 against the band's fixed height lets the widget take all remaining space.
        layout_->addWidget(widget_, 1);
    }
}

void CaptionPanel::applyColors()
{
    // Starts from the label's current palette, so roles other than Window and WindowText keep what
    // they had.
    QPalette p = band_->palette();
    p.setColor(QPalette::Window, color_);
    p.setColor(QPalette::WindowText, textColor_);
    band_->setPalette(p);
}

}  // namespace qv
