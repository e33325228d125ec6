#pragma once

#include "data/CallWaiter.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv {

class Connection;

// The busy dialog of a connection's calls: once a call has run past the
// connection's delay (at once for a LongCall) it shows the call's text, a
// running bar and "Cancel", application-modal, and keeps the program's
// windows painted while the call runs. "Cancel" asks the server to stop the
// call; the call then fails with SQLSTATE 57014 and keeps nothing half-done.
//
// BusyDialog::attach(*dm.conSystem(), mainWindow) is all a program needs;
// a screen marks a long call with LongCall (src/data/CallWaiter.h).
class BusyDialog : public QDialog, public CallWaiter {
    Q_OBJECT
public:
    // Installs a busy dialog, owned by parent, as the connection's waiter.
    static BusyDialog *attach(Connection &connection, QWidget *parent);

    explicit BusyDialog(QWidget *parent = nullptr);
    ~BusyDialog() override;

    void begin(const QString &what) override;
    bool proceed() override;
    void end() override;

    bool cancelRequested() const { return cancelRequested_; }

protected:
    // Closing the window (Esc, the title bar) asks to cancel, as "Cancel" does.
    void reject() override;

private:
    QLabel *lblBusyText_;
    QProgressBar *prgBusy_;
    QPushButton *btnCancel_;
    QPointer<Connection> connection_;
    bool cancelRequested_ = false;
};

}  // namespace qv
