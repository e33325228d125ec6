/*
 * Wraps one libpq session and runs statements on it one at a time. exec() is send() followed by
 * collect(). send() checks the call, reconnects through ensureLink() when needed, and hands the
 * statement over in sendNow(), either freshly or as a prepared "kept" statement. collect() waits
 * in awaitAnswer(), which polls the socket, drives the installed CallWaiter and may cancel; it
 * then reads the results, and any failure goes through raise(). raise() marks the link lost when
 * libpq no longer reports it up, so the next call connects again and runs the reconnect hook.
 * inTransaction_ and transactionFinished track the single open transaction across commit, rollback
 * and lost links.
 */
#include "data/Connection.h"

#include "data/DataErrors.h"
#include "data/ErrorText.h"

#include <QElapsedTimer>

#include <cstring>

#include <poll.h>

namespace qv {

namespace {

// How long one poll() waits for the socket. With the default busy delay of 500 ms, the waiter
// appears after about ten such steps.
constexpr int kPollMs = 50;

// Builds libpq's null-terminated keyword and value arrays from the settings plus an options entry,
// then connects blocking. If the link is not up, raises DbError 08001 with libpq's message, or a
// fixed text when that is empty; LinkPtr frees the failed handle as the throw unwinds.
LinkPtr openLink(const DbSettings &settings, int lockTimeoutSeconds)
{
    auto params = settings.connectionParameters();
    // The guarded procedures of schema qv_app come before those of public,
    // which the application role may not call.
    QByteArray options = "-c search_path=qv_app,public";
    // For example, 5 seconds adds " -c lock_timeout=5000", since the server's setting is in
    // milliseconds; 0 or less leaves the server default.
    if (lockTimeoutSeconds > 0)
        options += " -c lock_timeout=" + QByteArray::number(lockTimeoutSeconds * 1000);
    params.append({"options", options});
    // The pointers point into params, which stays alive until PQconnectdbParams below has
    // returned.
    std::vector<const char *> keys, values;
    keys.reserve(static_cast<std::size_t>(params.size()) + 1);
    values.reserve(static_cast<std::size_t>(params.size()) + 1);
    for (const auto &[k, v] : params) {
        keys.push_back(k.constData());
        values.push_back(v.constData());
    }
    // libpq finds the end of both arrays by this terminating null entry.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The last argument 0 keeps libpq from reading the dbname value as a whole connection string.
    LinkPtr conn(PQconnectdbParams(keys.data(), values.data(), 0));
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        const QString text = QString::fromUtf8(PQerrorMessage(conn.get())).trimmed();
        throw DbError(text.isEmpty() ? QStringLiteral("Could not connect to the database") : text,
                      QStringLiteral("08001"));
    }
    // Server notices are dropped here instead of going to libpq's default notice printing.
    PQsetNoticeProcessor(conn.get(), [](void *, const char *) {}, nullptr);
    return conn;
}

}  // namespace

Connection::Connection(const DbSettings &settings, QObject *parent) : QObject(parent), settings_(settings) {}

Connection::~Connection() = default;

// The new settings take effect at this link's next connect; the side link is dropped so it is made
// again from them.
void Connection::setSettings(const DbSettings &settings)
{
    settings_ = settings;
    delete side_;
    side_ = nullptr;
}

// Waiter and busy delay are handed over on every call, so the side link follows the current ones;
// the lock timeout is copied only when the side link is made. open() does nothing more when the
// side link is already up. A failed connect deletes the side link, so the next call starts from a
// new one.
Connection &Connection::sideLink()
{
    if (!side_) {
        side_ = new Connection(settings_, this);
        side_->setObjectName(objectName() + QStringLiteral("Side"));
        side_->setLockTimeoutSeconds(lockTimeoutSeconds_);
    }
    side_->setCallWaiter(waiter_);
    side_->setBusyDelayMs(busyDelayMs_);
    try {
        side_->open();
    } catch (...) {
        delete side_;
        side_ = nullptr;
        throw;
    }
    return *side_;
}

// When already connected, this only marks the connection as wanted again. Otherwise any dead
// handle is dropped and a new session is made; if that throws, wantOpen_ keeps its earlier value
// and no signal is sent.
void Connection::open()
{
    if (conn_ && PQstatus(conn_.get()) == CONNECTION_OK) {
        wantOpen_ = true;
        return;
    }
    conn_.reset();
    conn_ = connectNow();
    wantOpen_ = true;
    emit connectedChanged(true);
}

// Every path that makes a session passes here, so neither the lost flag nor the prepared-statement
// names of an old session carry over.
LinkPtr Connection::connectNow()
{
    LinkPtr conn = openLink(settings_, lockTimeoutSeconds_);
    lost_ = false;
    kept_.clear();  // a new session has prepared nothing
    return conn;
}

// An open transaction is rolled back first when the link still works, and reported as not
// committed either way. The side link, any half-done call and the reconnect hook are dropped as
// well.
void Connection::close()
{
    if (inTransaction_) {
        if (conn_ && PQstatus(conn_.get()) == CONNECTION_OK)
            PQclear(PQexec(conn_.get(), "rollback"));
        endTransaction(false);
    }
    delete side_;
    side_ = nullptr;
    sent_ = false;
    keptCall_.reset();
    kept_.clear();
    afterReconnect_ = nullptr;
    // Read before conn_ is reset, because connected() looks at conn_; the signal goes out only
    // when the connection had been up.
    const bool was = connected();
    conn_.reset();
    wantOpen_ = false;
    if (was)
        emit connectedChanged(false);
}

bool Connection::connected() const
{
    // All four must agree: wanted open (cleared by close()), a handle present, not marked lost by
    // a failed call, and libpq's own status.
    return wantOpen_ && conn_ && !lost_ && PQstatus(conn_.get()) == CONNECTION_OK;
}

QString Connection::serverName() const
{
    if (!connected())
        return QString();
    const char *host = PQhost(conn_.get());
    return QString::fromUtf8(host ? host : "");
}

QString Connection::databaseName() const
{
    if (!connected())
        return QString();
    const char *db = PQdb(conn_.get());
    return QString::fromUtf8(db ? db : "");
}

// Runs before each send. Raises 08003 when the connection is not open, returns at once when the
// link is healthy, and otherwise reconnects. A reconnect failure is raised again as 08006 with
// connectionLost set, so callers handle it like a lost link.
void Connection::ensureLink()
{
    if (!wantOpen_)
        throw DbError(QStringLiteral("The connection to the database is not open"), QStringLiteral("08003"));
    if (conn_ && !lost_ && PQstatus(conn_.get()) == CONNECTION_OK)
        return;
    conn_.reset();
    try {
        conn_ = connectNow();
    } catch (const DbError &e) {
        throw DbError(e.message(), QStringLiteral("08006"), QString(), true);
    }
    emit connectedChanged(true);
    // The hook runs on the new session before the statement that found the link lost; only a
    // std::exception from it is caught and logged.
    if (afterReconnect_) {
        try {
            afterReconnect_(*this);
        } catch (const std::exception &e) {
            qWarning("connection '%s' made again, but what follows it failed: %s", qPrintable(objectName()), e.what());
        }
    }
}

// The transaction is reported as rolled back before connectedChanged(false), because the server
// discards it together with the session.
void Connection::markLost()
{
    lost_ = true;
    if (inTransaction_)
        endTransaction(false);
    emit connectedChanged(false);
}

void Connection::endTransaction(bool committed)
{
    inTransaction_ = false;
    emit transactionFinished(committed);
}

// Takes the server's fields from the result when there is one. The primary text falls back to the
// result's whole message, then to the connection's. When libpq no longer reports the link up, the
// SQLSTATE defaults to 08006, the link is marked lost and the user text is wrapped; an empty text
// becomes "no reason given". Never returns.
void Connection::raise(const PGresult *result)
{
    DbDiagnostics diag;
    if (result) {
        const auto field = [result](int code) { return QString::fromUtf8(PQresultErrorField(result, code)); };
        diag.serverText = field(PG_DIAG_MESSAGE_PRIMARY);
        diag.sqlState = field(PG_DIAG_SQLSTATE);
        diag.detail = field(PG_DIAG_MESSAGE_DETAIL);
        diag.table = field(PG_DIAG_TABLE_NAME);
        diag.column = field(PG_DIAG_COLUMN_NAME);
        diag.constraint = field(PG_DIAG_CONSTRAINT_NAME);
        if (diag.serverText.isEmpty())
            diag.serverText = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    }
    if (diag.serverText.isEmpty())
        diag.serverText = QString::fromUtf8(PQerrorMessage(conn_.get())).trimmed();
    const bool lost = !conn_ || PQstatus(conn_.get()) != CONNECTION_OK;
    if (lost) {
        if (diag.sqlState.isEmpty())
            diag.sqlState = QStringLiteral("08006");
        markLost();
    }
    QString words = fncDbErrorText(diag);
    if (lost)
        words = QStringLiteral("The connection to the database was lost (%1). The next action connects again.")
                    .arg(words.isEmpty() ? QStringLiteral("no reason given") : words);
    throw DbError(words, std::move(diag), lost);
}

ResultPtr Connection::exec(const QByteArray &sql, const std::vector<SqlParam> &params, Plan plan)
{
    send(sql, params, plan);
    return collect();
}

void Connection::send(const QByteArray &sql, const std::vector<SqlParam> &params, Plan plan)
{
    // busy_ refuses calls made from inside the waiter's proceed(); sent_ refuses a second send()
    // before the first one's collect(). Both raise 55006.
    if (busy_ || sent_)
        throw DbError(QStringLiteral("The connection is still busy with another call"), QStringLiteral("55006"));
    // Checked before ensureLink(), so a refused text neither reconnects nor sends anything.
    // Parameters are counted from 1: a NUL in the third gives "parameter 3".
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i].text && params[i].text->contains('\0'))
            throw DbError(QStringLiteral("A text holds a NUL character, which the database cannot store "
                                         "(parameter %1)")
                              .arg(i + 1),
                          QStringLiteral("22021"));
    ensureLink();
    sendNow(sql, params, plan);
}

namespace {

// The parameters' server types, as libpq takes them.
std::vector<Oid> typesOf(const std::vector<SqlParam> &params)
{
    std::vector<Oid> types(params.size());
    for (std::size_t i = 0; i < params.size(); ++i)
        types[i] = params[i].type;
    return types;
}

}  // namespace

// A key already in kept_ costs no round trip. Otherwise the statement is prepared under a new
// serial name ("qv_kept_1", "qv_kept_2", …) and the answer is awaited here. collectNow() raises on
// failure before the key is recorded, so a failed prepare is tried again at the next run.
QByteArray Connection::keptStatement(const QByteArray &sql, const std::vector<SqlParam> &params,
                                     const QByteArray &key)
{
    if (const auto it = kept_.constFind(key); it != kept_.constEnd())
        return it.value();
    // a name never used in this session, also after a stale one was dropped
    const QByteArray name = "qv_kept_" + QByteArray::number(++keptSerial_);
    const std::vector<Oid> types = typesOf(params);
    const int n = static_cast<int>(params.size());
    // A type 0 entry lets the server infer that parameter's type.
    if (!PQsendPrepare(conn_.get(), name.constData(), sql.constData(), n, n ? types.data() : nullptr))
        raise(nullptr);
    sent_ = true;
    collectNow();
    kept_.insert(key, name);
    return name;
}

// A parameter without text goes to libpq as a null pointer, which it sends as SQL NULL. All values
// go in text format, and the final 0 asks for a text result.
void Connection::sendNow(const QByteArray &sql, const std::vector<SqlParam> &params, Plan plan)
{
    const int n = static_cast<int>(params.size());
    std::vector<const char *> values(params.size());
    for (std::size_t i = 0; i < params.size(); ++i)
        values[i] = params[i].text ? params[i].text->constData() : nullptr;
    // Cleared first, so a send that fails leaves no call for collect() to retry.
    keptCall_.reset();
    if (plan == Plan::Kept) {
        // text and parameter types name the statement kept
        QByteArray key = sql + '\0';
        for (const SqlParam &p : params)
            key += QByteArray::number(p.type) + ',';
        const QByteArray name = keptStatement(sql, params, key);
        if (!PQsendQueryPrepared(conn_.get(), name.constData(), n, n ? values.data() : nullptr, nullptr, nullptr, 0))
            raise(nullptr);
        // Kept until collect(), which needs it to send the same call again when the prepared form
        // proves stale.
        keptCall_ = KeptCall{sql, params, key};
    } else {
        const std::vector<Oid> types = typesOf(params);
        if (!PQsendQueryParams(conn_.get(), sql.constData(), n, n ? types.data() : nullptr,
                               n ? values.data() : nullptr, nullptr, nullptr, 0))
            raise(nullptr);
    }
    sent_ = true;
}

ResultPtr Connection::collect()
{
    if (!sent_)
        throw DbError(QStringLiteral("No statement was sent on this connection"), QStringLiteral("55000"));
    // Taken out before waiting, so a retry that fails in its turn is not retried again.
    std::optional<KeptCall> call = std::move(keptCall_);
    keptCall_.reset();
    try {
        return collectNow();
    } catch (const DbError &e) {
        // A kept statement whose tables changed their columns since it was
        // prepared ("cached plan must not change result type"), or one the
        // session no longer has: prepared again at its next run, and at once
        // sent once more, unless a transaction is open (the error has ended
        // what it did so far).
        const bool stale = e.sqlState() == QLatin1String("0A000") || e.sqlState() == QLatin1String("26000");
        // Only a kept statement that failed as stale, on a link that still stands, goes further.
        if (!call || !stale || e.connectionLost())
            throw;
        // The stale name is forgotten even inside a transaction, so the next run prepares afresh
        // under a new name.
        kept_.remove(call->key);
        if (inTransaction_)
            throw;
        // Sent and collected directly rather than through collect(), so the retry happens at most
        // once.
        sendNow(call->sql, call->params, Plan::Kept);
        return collectNow();
    }
}

ResultPtr Connection::collectNow()
{
    // Cleared before waiting, so even a raised error leaves the connection ready for the next
    // send.
    sent_ = false;
    awaitAnswer();
    // A statement answers with one result; keep it, or the first error.
    ResultPtr result;
    // libpq requires reading results until it returns null before the next command. A later
    // failure replaces a kept success, but a kept fatal error is never replaced: a success
    // followed by a fatal error keeps the error.
    while (PGresult *next = PQgetResult(conn_.get())) {
        ResultPtr r(next);
        const ExecStatusType st = PQresultStatus(r.get());
        const bool failed = st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK;
        if (!result || (failed && PQresultStatus(result.get()) != PGRES_FATAL_ERROR))
            result = std::move(r);
    }
    // Getting no result at all counts as a failure, and raise() then takes the connection's
    // message.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        raise(result.get());
    return result;
}

bool Connection::awaitAnswer()
{
    // Sets busy_ for the whole wait. On leaving, even when proceed() throws, it calls end() only
    // if begin() was called, then clears busy_.
    struct Busy {
        Connection &c;
        bool shown = false;
        explicit Busy(Connection &con) : c(con) { c.busy_ = true; }
        ~Busy()
        {
            if (shown && c.waiter_)
                c.waiter_->end();
            c.busy_ = false;
        }
    } busy(*this);
    QElapsedTimer running;
    running.start();
    bool cancelled = false;
    while (PQisBusy(conn_.get())) {
        pollfd fd{PQsocket(conn_.get()), POLLIN, 0};
        // A missing socket or a failed read ends the wait with false.
        if (fd.fd < 0)
            return false;
        const int ready = ::poll(&fd, 1, kPollMs);
        if (ready > 0 && !PQconsumeInput(conn_.get()))
            return false;
        // Without a waiter, or for an ordinary call younger than busyDelayMs_, the loop only
        // polls; inside a LongCall the waiter shows at the first step.
        if (!waiter_ || (longCallText_.isEmpty() && running.elapsed() < busyDelayMs_))
            continue;
        if (!busy.shown) {
            busy.shown = true;
            waiter_->begin(longCallText_.isEmpty() ? QStringLiteral("Waiting for the database…") : longCallText_);
        }
        // The cancel request is sent once. The loop keeps waiting, because the server answers a
        // cancelled statement with an error.
        if (!waiter_->proceed() && !cancelled) {
            cancelled = true;
            cancelRunning();
        }
    }
    return true;
}

// Asks the server, through libpq's cancel request, to stop what this session runs. The error text
// is not looked at; the outcome reaches the caller as the statement's own error.
void Connection::cancelRunning()
{
    PGcancel *cancel = PQgetCancel(conn_.get());
    if (!cancel)
        return;
    char error[256] = {};
    PQcancel(cancel, error, sizeof error);
    PQfreeCancel(cancel);
}

// Saves the text in force, so a nested LongCall restores the outer one when it ends.
LongCall::LongCall(Connection &connection, const QString &what)
    : connection_(connection), previous_(connection.longCallText_)
{
    connection_.longCallText_ = what;
}

LongCall::~LongCall()
{
    connection_.longCallText_ = previous_;
}

void Connection::begin()
{
    if (inTransaction_)
        throw DbError(QStringLiteral("A transaction is already open on this connection"), QStringLiteral("25001"));
    // The flag is set only after the server accepted "begin", so a failed begin records no
    // transaction.
    exec("begin");
    inTransaction_ = true;
}

void Connection::commit()
{
    if (!inTransaction_)
        throw DbError(QStringLiteral("No transaction is open on this connection"), QStringLiteral("25P01"));
    ResultPtr r;
    try {
        r = exec("commit");
    } catch (...) {
        // A failed commit ends the transaction as not committed. The check avoids a second signal
        // when markLost() has already ended it.
        if (inTransaction_)
            endTransaction(false);
        throw;
    }
    // Committing a transaction that had failed rolls it back without an error.
    const bool rolledBack = std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0;
    endTransaction(!rolledBack);
    if (rolledBack)
        throw DbError(QStringLiteral("The transaction was rolled back because a statement in it failed"),
                      QStringLiteral("25P02"));
}

void Connection::rollback()
{
    if (!inTransaction_)
        return;
    try {
        exec("rollback");
    } catch (const DbError &e) {
        // a lost link has ended the transaction already
        if (!e.connectionLost()) {
            if (inTransaction_)
                endTransaction(false);
            throw;
        }
    }
    if (inTransaction_)
        endTransaction(false);
}

}  // namespace qv
