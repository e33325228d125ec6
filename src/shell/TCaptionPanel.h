#pragma once

#include <QFrame>

class QLabel;
class QVBoxLayout;

namespace qv {

// The panel that hosts one screen inside the workspace: a caption bar
// across its top and the screen filling the rest.
class TCaptionPanel : public QFrame {
    Q_OBJECT
public:
    explicit TCaptionPanel(QWidget *parent = nullptr);

    void setCaption(const QString &caption);
    QString caption() const;

    // Places the screen in the panel, without border, filling it.
    void setWidget(QWidget *form);

private:
    QLabel *lblCaption_;
    QVBoxLayout *layout_;
};

}  // namespace qv
