#pragma once

#include <QApplication>

namespace qv {

// The program's application object. An error that no command handles ends
// that command and is shown in an error box with its own text; the program
// carries on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// The text an error box shows for an exception.
QString fncErrorText(const std::exception &e);

}  // namespace qv
