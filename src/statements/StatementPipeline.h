#pragma once

#include "statements/StatementData.h"
#include "statements/StatementDocument.h"

#include <QDate>
#include <QString>
#include <QThreadPool>

#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class TdmPrint;

// A batch of PDF statements with the reading and the drawing overlapped:
// each account's data is read on the calling (user-interface) thread through
// the statement module, while the statement read before it is drawn and
// written on a worker thread. Results are those of the module's PDF
// operation, each tagged with the caller's tag; a read error is raised from
// add() as the PDF operation raises it, after the statement in flight has
// been finished (its result is kept for finish()).
class TStatementPipeline {
public:
    struct Result {
        int tag;
        QString text;  // empty: written
    };

    explicit TStatementPipeline(TdmPrint &dmPrint);
    ~TStatementPipeline();
    TStatementPipeline(const TStatementPipeline &) = delete;
    TStatementPipeline &operator=(const TStatementPipeline &) = delete;

    // Reads the account's statement and queues its drawing; answers the
    // results that are known now (the statement queued before, and this one
    // when it has no lines).
    std::vector<Result> add(int tag, qint64 idLoan, const QDate &dFromDate, const QDate &dToDate,
                            const QString &sPDFFileName);
    // Waits for the statement in flight.
    std::vector<Result> finish();

private:
    void collect(std::vector<Result> &out);

    TdmPrint &dmPrint_;
    TLetterhead letterhead_;
    // one worker that lives as long as the batch, so its fonts are loaded once
    QThreadPool worker_;
    std::optional<int> pendingTag_;
    std::future<QString> pending_;
};

}  // namespace qv
