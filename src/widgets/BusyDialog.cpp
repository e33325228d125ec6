/*
 * Builds the busy dialog that a connection drives as its call waiter. attach makes one and
 * registers it with the connection; begin resets the cancel flag and shows the text; proceed pumps
 * events and reports whether to go on; end hides the dialog. Both "Cancel" and closing the window
 * land in reject, which only sets the flag that the next proceed returns. The destructor
 * unregisters the dialog only while the connection still points to it.
 */
#include "widgets/BusyDialog.h"

#include "data/Connection.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

BusyDialog *BusyDialog::attach(Connection &connection, QWidget *parent)
{
    auto *dlg = new BusyDialog(parent);
    dlg->connection_ = &connection;
    connection.setCallWaiter(dlg);
    return dlg;
}

BusyDialog::BusyDialog(QWidget *parent)
    : QDialog(parent), lblBusyText_(new QLabel), prgBusy_(new QProgressBar),
      btnCancel_(new QPushButton(QStringLiteral("Cancel")))
{
    setObjectName(QStringLiteral("dlgBusy"));
    setWindowTitle(QStringLiteral("Please wait"));
    setWindowModality(Qt::ApplicationModal);
    lblBusyText_->setObjectName(QStringLiteral("lblBusyText"));
    lblBusyText_->setWordWrap(true);
    lblBusyText_->setMinimumWidth(320);
    prgBusy_->setObjectName(QStringLiteral("prgBusy"));
    prgBusy_->setRange(0, 0);  // running, no end known
    prgBusy_->setTextVisible(false);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel_, &QPushButton::clicked, this, &BusyDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblBusyText_);
    layout->addWidget(prgBusy_);
    layout->addLayout(buttons);
}

BusyDialog::~BusyDialog()
{
    // The QPointer turns null once the connection is gone. Comparing against this keeps a waiter
    // installed later from being cleared by this dialog's destruction.
    if (connection_ && connection_->callWaiter() == this)
        connection_->setCallWaiter(nullptr);
}

void BusyDialog::begin(const QString &what)
{
    cancelRequested_ = false;
    lblBusyText_->setText(what);
    btnCancel_->setEnabled(true);
    btnCancel_->setText(QStringLiteral("Cancel"));
    show();
    raise();
    // One round of event processing lets the dialog paint before the call goes on, since the call
    // may not return to the event loop for a while.
    QApplication::processEvents();
}

bool BusyDialog::proceed()
{
    // Events are processed for at most 40 ms per call. A click on "Cancel" made in that time
    // reaches reject here, and the same call then returns false.
    QApplication::processEvents(QEventLoop::AllEvents, 40);
    return !cancelRequested_;
}

void BusyDialog::end()
{
    hide();
}

void BusyDialog::reject()
{
    // A close of a hidden dialog, or a second request while one is pending, does nothing. The
    // dialog itself stays open until end hides it.
    if (!isVisible() || cancelRequested_)
        return;
    cancelRequested_ = true;
    // Disabling the button and relabelling it shows that the request was taken, while the call
    // waits for the server to stop.
    btnCancel_->setEnabled(false);
    btnCancel_->setText(QStringLiteral("Cancelling…"));
}

}  // namespace qv
