#pragma once

#include <QWidget>

namespace qv {

// A round status light: green when on, red when off.
class Lamp : public QWidget {
    Q_OBJECT
public:
    explicit Lamp(QWidget *parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return on_; }
    // The colour shown now.
    QColor color() const;

    QSize sizeHint() const override;

signals:
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool on_ = false;
};

}  // namespace qv
