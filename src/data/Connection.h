#pragma once

#include "common/Settings.h"
#include "data/CallWaiter.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <libpq-fe.h>

namespace qv {

struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
// A result owned by whoever holds it; independent of the connection.
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

struct LinkDeleter {
    void operator()(PGconn *c) const { PQfinish(c); }
};
// A link to the server, closed when its owner lets it go.
using LinkPtr = std::unique_ptr<PGconn, LinkDeleter>;

// One parameter as sent: its server type (0 lets the server infer it) and
// its text, or NULL.
struct SqlParam {
    unsigned type = 0;
    std::optional<QByteArray> text;
};

// A connection to the database: conLoginAuth and conSystem are two of these.
// Nothing connects at construction. A failure raises DbError with the
// server's text and SQLSTATE. When the link is lost, the call that finds out
// raises (DbError::connectionLost()), any open transaction is gone,
// connected() says false, and the next call connects again before it runs.
//
// A call waits for its answer on the socket; past the busy delay (or at once
// inside a LongCall) the installed CallWaiter keeps the window alive and may
// cancel it. A parameter text holding a NUL character is refused before
// anything is sent (DbError, SQLSTATE 22021): the server would cut it there.
class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(const DbSettings &settings, QObject *parent = nullptr);
    ~Connection() override;

    const DbSettings &settings() const { return settings_; }
    void setSettings(const DbSettings &settings);

    void open();
    void close();
    // Open, and the link was not found broken by the last call.
    bool connected() const;

    // One transaction at a time: begin() while one is open raises, commit()
    // without one raises, rollback() without one does nothing.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }

    // Where the connection reached: the server (host or socket folder) and
    // the database, as the status bar shows them. Empty while closed.
    QString serverName() const;
    QString databaseName() const;

    // Runs one statement with its parameters (text format in and out) and
    // returns its result; raises DbError on failure. For the data layer's
    // own classes.
    // With Plan::Kept the statement is prepared on the server once per
    // session (for its text and parameter types) and run from there after:
    // for the reads a screen makes each time it opens, whose planning would
    // otherwise cost more than running them.
    enum class Plan { Fresh, Kept };
    ResultPtr exec(const QByteArray &sql, const std::vector<SqlParam> &params = {}, Plan plan = Plan::Fresh);
    // The two halves of exec(): send() hands the statement to the server
    // and returns at once, collect() waits for its answer. In between the
    // connection is busy and takes no other call.
    void send(const QByteArray &sql, const std::vector<SqlParam> &params = {}, Plan plan = Plan::Fresh);
    ResultPtr collect();
    // A statement was sent and its answer is not collected yet.
    bool awaiting() const { return sent_; }

    // A second link to the same database with the same settings, made on
    // first use and kept until this connection closes or its settings
    // change: for a read that runs beside one of this connection's own. It
    // sees only committed rows. Raises DbError when it cannot connect.
    Connection &sideLink();

    // Runs each time the link is made again after it was lost (not on
    // open()), before the call that found it lost goes on: the place to
    // restore what the server keeps per session. A failure of it is logged
    // and the call goes on, on the new link. close() forgets it.
    void setAfterReconnect(std::function<void(Connection &)> hook) { afterReconnect_ = std::move(hook); }

    PGconn *handle() const { return conn_.get(); }

    // The server's lock timeout for this connection's statements, in seconds
    // (0: none); takes effect at the next connect. A statement that waits
    // longer for a row another session holds fails with SQLSTATE 55P03.
    void setLockTimeoutSeconds(int seconds) { lockTimeoutSeconds_ = seconds; }
    int lockTimeoutSeconds() const { return lockTimeoutSeconds_; }

    // The waiter shown while a call runs; not owned. nullptr waits plainly.
    void setCallWaiter(CallWaiter *waiter) { waiter_ = waiter; }
    CallWaiter *callWaiter() const { return waiter_; }
    // How long an ordinary call runs before the waiter shows.
    void setBusyDelayMs(int ms) { busyDelayMs_ = ms; }
    // A call is running (also while the waiter processes events).
    bool busy() const { return busy_; }

signals:
    void connectedChanged(bool connected);
    // A transaction ended: committed, or rolled back (also when the link
    // was lost inside it). Datasets that wrote inside it listen.
    void transactionFinished(bool committed);

private:
    friend class LongCall;

    void ensureLink();
    LinkPtr connectNow();
    [[noreturn]] void raise(const PGresult *result);
    void markLost();
    void endTransaction(bool committed);
    // Waits for the answer of the call sent last; false when the link broke.
    bool awaitAnswer();
    void cancelRunning();
    // The server's name of the kept statement of this text and these
    // parameter types (key: both together), prepared now when the session
    // has none yet.
    QByteArray keptStatement(const QByteArray &sql, const std::vector<SqlParam> &params, const QByteArray &key);
    // Hands the statement over, as a kept one or afresh.
    void sendNow(const QByteArray &sql, const std::vector<SqlParam> &params, Plan plan);
    ResultPtr collectNow();

    DbSettings settings_;
    LinkPtr conn_;
    bool wantOpen_ = false;
    bool inTransaction_ = false;
    bool lost_ = false;
    bool busy_ = false;
    bool sent_ = false;  // a statement was sent and its answer not yet collected
    Connection *side_ = nullptr;
    int lockTimeoutSeconds_ = 0;
    CallWaiter *waiter_ = nullptr;
    std::function<void(Connection &)> afterReconnect_;
    int busyDelayMs_ = 500;
    QString longCallText_;  // non-empty inside a LongCall
    // The statements prepared in this session: text and parameter types to
    // the server's name for them. A new session starts without any.
    QHash<QByteArray, QByteArray> kept_;
    int keptSerial_ = 0;
    // The kept statement sent last, while its answer is awaited: sent again
    // once, freshly prepared, when the server finds its prepared form stale.
    struct KeptCall {
        QByteArray sql;
        std::vector<SqlParam> params;
        QByteArray key;
    };
    std::optional<KeptCall> keptCall_;
};

}  // namespace qv
