#pragma once

#include <QColor>
#include <QFrame>

class QLabel;
class QVBoxLayout;

namespace qv {

// A panel headed by a coloured caption band with white bold text. The band
// alone serves as a banner; a widget set with setWidget fills the rest.
class CaptionPanel : public QFrame {
    Q_OBJECT
public:
    explicit CaptionPanel(QWidget *parent = nullptr);
    CaptionPanel(const QString &caption, const QColor &color, QWidget *parent = nullptr);

    void setCaption(const QString &caption);
    QString caption() const;
    // The band's colour (default: the highlight colour).
    void setCaptionColor(const QColor &color);
    QColor captionColor() const;
    void setCaptionTextColor(const QColor &color);
    QColor captionTextColor() const;
    void setCaptionAlignment(Qt::Alignment alignment);

    // Puts a widget under the band, filling the panel; the panel owns it.
    void setWidget(QWidget *widget);
    QWidget *widget() const { return widget_; }
    QLabel *captionLabel() const { return band_; }

private:
    void applyColors();

    QLabel *band_;
    QVBoxLayout *layout_;
    QWidget *widget_ = nullptr;
    QColor color_;
    QColor textColor_ = Qt::white;
};

}  // namespace qv
