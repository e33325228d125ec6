/*
 * Overlaps reading statements with writing their PDFs. add() reads one account on the calling
 * thread through TdmPrint and hands the data, a copy of the letterhead and the file name to a pool
 * worker through a shared promise. finish() waits for everything still queued. pending_ holds the
 * futures in the order they were added, and results are only ever taken from its front, so a later
 * statement never lands before an earlier one.
 */
#include "statements/StatementPipeline.h"

#include "statements/TdmPrint.h"

#include <QThread>

#include <algorithm>
#include <chrono>

namespace qv {

TStatementPipeline::TStatementPipeline(TdmPrint &dmPrint) : dmPrint_(dmPrint), letterhead_(dmPrint.letterhead())
{
    // Never fewer than one worker, because add() uses this count as its limit on statements in
    // flight.
    workers_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // A negative expiry keeps the pool's threads alive for the whole batch instead of retiring
    // them when idle.
    workers_.setExpiryTimeout(-1);
}

TStatementPipeline::~TStatementPipeline()
{
    // Blocks until every queued drawing has run, so no worker is still writing a file when the
    // pipeline goes; results that were never collected are dropped.
    workers_.waitForDone();
}

void TStatementPipeline::collect(std::vector<Result> &out, bool wait)
{
    while (!pending_.empty()) {
        Pending &front = pending_.front();
        // Without wait, the loop stops at the first unfinished future even when later ones are
        // ready. For example, with A still drawing and B done, nothing lands, which keeps the
        // order.
        if (!wait && front.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return;
        // With wait, get() blocks until that worker has set its value.
        out.push_back({front.tag, front.result.get()});
        pending_.pop_front();
    }
}

std::vector<TStatementPipeline::Result> TStatementPipeline::add(int tag, qint64 idLoan, const QDate &dFromDate,
                                                                const QDate &dToDate, const QString &sPDFFileName)
{
    std::vector<Result> out;
    std::optional<StatementData> data;
    try {
        // The database is read here, on the caller's thread; only the drawing goes to a worker.
        data = dmPrint_.fncLoadStatementData(idLoan, dFromDate, dToDate);
    } catch (...) {
        // the statements in flight still land; finish() answers them
        for (Pending &p : pending_)
            p.result.wait();
        throw;
    }
    // Whatever is already drawn lands before this account's outcome is known.
    collect(out, false);
    if (!data) {
        // in order: what was queued before this account lands first
        collect(out, true);
        out.push_back({tag, QStringLiteral("Could Not Load Statement Data")});
        return out;
    }
    // as many in flight as there are workers; the oldest lands first
    if (static_cast<int>(pending_.size()) >= workers_.maxThreadCount()) {
        // With 8 workers and 8 statements pending, add() blocks on the oldest before queueing the
        // ninth, so at most that many loaded statements are held at once.
        out.push_back({pending_.front().tag, pending_.front().result.get()});
        pending_.pop_front();
    }
    // Shared because the task handed to QThreadPool::start must be copyable, and std::promise is
    // move-only.
    auto promise = std::make_shared<std::promise<QString>>();
    pending_.push_back({tag, promise->get_future()});
    // The data is moved in and the letterhead copied, so the worker touches no state of the module
    // or the pipeline.
    workers_.start([promise, d = std::move(*data), l = letterhead_, f = sPDFFileName] {
        promise->set_value(TdmPrint::fncWriteStatementPdf(d, l, f));
    });
    return out;
}

std::vector<TStatementPipeline::Result> TStatementPipeline::finish()
{
    std::vector<Result> out;
    collect(out, true);
    return out;
}

}  // namespace qv
