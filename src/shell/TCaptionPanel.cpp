/*
 * Builds the frame that hosts one screen: a bold caption label in the palette's highlight colours,
 * stacked above the screen with no margins or spacing.
 */
#include "shell/TCaptionPanel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qv {

TCaptionPanel::TCaptionPanel(QWidget *parent)
    : QFrame(parent), lblCaption_(new QLabel(this)), layout_(new QVBoxLayout(this))
{
    setFrameShape(QFrame::NoFrame);
    lblCaption_->setObjectName(QStringLiteral("lblCaption"));
    lblCaption_->setMargin(4);
    lblCaption_->setAutoFillBackground(true);
    QPalette p = lblCaption_->palette();
    // An auto-filled label paints with the Window and WindowText roles, so copying the highlight
    // roles into them makes the bar follow the current style's selection colours.
    p.setColor(QPalette::Window, p.color(QPalette::Highlight));
    p.setColor(QPalette::WindowText, p.color(QPalette::HighlightedText));
    lblCaption_->setPalette(p);
    QFont f = lblCaption_->font();
    f.setBold(true);
    lblCaption_->setFont(f);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(lblCaption_);
}

void TCaptionPanel::setCaption(const QString &caption)
{
    lblCaption_->setText(caption);
}

QString TCaptionPanel::caption() const
{
    return lblCaption_->text();
}

void TCaptionPanel::setWidget(QWidget *form)
{
    form->setParent(this);  // a child without a frame of its own
    // Stretch factor 1 gives the screen all the spare height, while the caption keeps its natural
    // height.
    layout_->addWidget(form, 1);
}

}  // namespace qv
