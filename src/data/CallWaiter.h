#pragma once

#include <QString>

namespace qv {

class Connection;

// What a connection does while a call is under way on the server: the
// widgets layer installs one (a busy dialog) so that the window stays painted
// and the user can cancel; without one the connection simply waits.
//
// The connection calls begin() once the call has run past its delay (at once
// for a long call, see LongCall), then proceed() about every 50 ms until the
// answer is in, then end(), also when the call fails. proceed() returning
// false asks the server to cancel the call (libpq's cancel); the call then
// ends with a DbError of SQLSTATE 57014 and the server keeps nothing of the
// statement's unfinished work. Calls made from inside proceed() on the same
// connection are refused (the connection is busy).
class CallWaiter {
public:
    virtual ~CallWaiter() = default;
    virtual void begin(const QString &what) = 0;
    virtual bool proceed() = 0;
    virtual void end() = 0;
};

// Marks the calls made on a connection while it lives as long ones: the
// waiter shows at once, with this text, rather than after the delay.
//
//     LongCall busy(*dm.conSystem(), QStringLiteral("Start-of-day run…"));
//     sp->execProc();   // cancellable from the busy dialog
class LongCall {
public:
    LongCall(Connection &connection, const QString &what);
    ~LongCall();
    LongCall(const LongCall &) = delete;
    LongCall &operator=(const LongCall &) = delete;

private:
    Connection &connection_;
    QString previous_;
};

}  // namespace qv
