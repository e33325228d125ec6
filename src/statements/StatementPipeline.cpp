#include "statements/StatementPipeline.h"

#include "statements/TdmPrint.h"

namespace qv {

TStatementPipeline::TStatementPipeline(TdmPrint &dmPrint) : dmPrint_(dmPrint), letterhead_(dmPrint.letterhead())
{
    worker_.setMaxThreadCount(1);
    worker_.setExpiryTimeout(-1);
}

TStatementPipeline::~TStatementPipeline()
{
    worker_.waitForDone();
}

void TStatementPipeline::collect(std::vector<Result> &out)
{
    if (!pendingTag_)
        return;
    out.push_back({*pendingTag_, pending_.get()});
    pendingTag_.reset();
}

std::vector<TStatementPipeline::Result> TStatementPipeline::add(int tag, qint64 idLoan, const QDate &dFromDate,
                                                                const QDate &dToDate, const QString &sPDFFileName)
{
    std::vector<Result> out;
    std::optional<StatementData> data;
    try {
        data = dmPrint_.fncLoadStatementData(idLoan, dFromDate, dToDate);
    } catch (...) {
        // the statement in flight still lands; finish() answers it
        if (pending_.valid())
            pending_.wait();
        throw;
    }
    collect(out);
    if (!data) {
        out.push_back({tag, QStringLiteral("Could Not Load Statement Data")});
        return out;
    }
    pendingTag_ = tag;
    auto promise = std::make_shared<std::promise<QString>>();
    pending_ = promise->get_future();
    worker_.start([promise, d = std::move(*data), l = letterhead_, f = sPDFFileName] {
        promise->set_value(TdmPrint::fncWriteStatementPdf(d, l, f));
    });
    return out;
}

std::vector<TStatementPipeline::Result> TStatementPipeline::finish()
{
    std::vector<Result> out;
    collect(out);
    return out;
}

}  // namespace qv
