#pragma once

#include "statements/StatementData.h"
#include "statements/StatementDocument.h"

#include <QDate>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <future>
#include <memory>
#include <vector>

namespace qv {

class TdmPrint;

// A batch of PDF statements with the reading and the drawing overlapped:
// each account's data is read on the calling (user-interface) thread through
// the statement module, while the statements read before it are drawn and
// written on worker threads, one per processor core (drawing costs several
// times the reading, mostly in embedding the fonts). Results are those of
// the module's PDF operation, each tagged with the caller's tag, in the order
// the accounts were added; a read error is raised from add() as the PDF
// operation raises it, after the statements in flight have been finished
// (their results are kept for finish()).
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
    // Lands the statements drawn so far, in order; with wait, every one.
    void collect(std::vector<Result> &out, bool wait);
    struct Pending {
        int tag;
        std::future<QString> result;
    };

    TdmPrint &dmPrint_;
    TLetterhead letterhead_;
    // workers that live as long as the batch, so each loads its fonts once
    QThreadPool workers_;
    std::deque<Pending> pending_;
};

}  // namespace qv
