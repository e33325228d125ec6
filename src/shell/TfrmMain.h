#pragma once

#include <QMainWindow>

class QLabel;

namespace qv {

// The application's main window. For now it shows which database the
// program reached; the navigation pane and workspace build on it.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);

    // Connects with the settings in force and shows the outcome.
    void probeDatabase();

private:
    QLabel *lblDatabase_;
};

}  // namespace qv
