// Opening a large result into a Dataset and reading every field of every
// row as its typed value, against libpq alone (PQexec and PQgetvalue over
// the same statement) in the same run. Also a client-side filter over the
// rows and a locate by key. The server comes from QUORVANE_DB_*.
#include "common/Settings.h"
#include "data/Connection.h"
#include "data/DataErrors.h"
#include "data/Query.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace qv;

namespace {

constexpr int kRows = 100000;
// Each timed figure is the best of this many runs.
constexpr int kRuns = 15;
const char *const kTable = "bench_dataset_rows";
const char *const kSelect = "select * from bench_dataset_rows order by idRow";

using Clock = std::chrono::steady_clock;

// Minimum wall time in milliseconds over the given number of calls; with one run it is that call's
// time.
double bestOf(int runs, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

// Keeps an existing table only if it holds exactly kRows rows; otherwise drops it and builds it
// again, so each run measures the same data.
void ensureTable(Connection &con)
{
    // The table name is bound as parameter $1; relkind 'r' counts only ordinary tables.
    const ResultPtr exists = con.exec("select count(*) from pg_class where relname = $1 and relkind = 'r'",
                                      {{0, QByteArray(kTable)}});
    if (std::atoi(PQgetvalue(exists.get(), 0, 0)) > 0) {
        const ResultPtr n = con.exec(QByteArray("select count(*) from ") + kTable);
        if (std::atoi(PQgetvalue(n.get(), 0, 0)) == kRows)
            return;
        con.exec(QByteArray("drop table ") + kTable);
    }
    std::printf("creating %s (%d rows, 20 columns)\n", kTable, kRows);
    con.exec(QByteArray("create table ") + kTable +
             " (idRow bigint primary key, iStatus int, iType int, iDays int, idBorrower bigint, idLender bigint,"
             " fDebit numeric(19,4), fCredit numeric(19,4), fBalance numeric(19,4), fInterest numeric(19,4),"
             " cLoanNumber varchar(30), cReference varchar(30), cDescription varchar(100), cCurrCode varchar(15),"
             " cNotes text, dDate date, dMaturityDate date, dtStamp timestamp(3), bActive boolean, bOnHold boolean)");
    // Each column is derived from the series number g: for g = 6, iStatus is 1 + 6 % 5 = 2, iType
    // is 1 + 6 % 6 = 1, fCredit is null because 6 % 3 = 0, cNotes is n6 and bActive is true.
    con.exec(QByteArray("insert into ") + kTable +
             " select g, 1 + g % 5, 1 + g % 6, g % 366, 5000000000 + g % 997, 7000000000 + g % 113,"
             " round((g * 37 % 1000003) / 100.0, 4), case when g % 3 = 0 then null else round(g / 7.0, 4) end,"
             " round(g * 12.3456 - 500000, 4), round(g / 365.0, 4),"
             " 'LN' || lpad(g::text, 6, '0'), 'REF-' || (g % 1000), 'Transaction number ' || g || ' of the book',"
             " (array['ZAR','USD','EUR','GBP'])[1 + g % 4], case when g % 4 = 0 then null else 'n' || g end,"
             " date '2020-01-01' + g % 2500, date '2024-01-01' + g % 3000,"
             " timestamp '2020-01-01 08:00' + g * interval '17 minutes', g % 2 = 0, g % 7 = 0"
             " from generate_series(1, " + QByteArray::number(kRows) + ") g");
    // analyze refreshes the planner's statistics for the new rows.
    con.exec(QByteArray("analyze ") + kTable);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        Connection con(DbSettings::load());
        con.open();
        ensureTable(con);

        // libpq alone: run the statement, touch every field
        long long sink = 0;
        // Adds the first byte of each text value to sink, so each field of each row is read and
        // the work stays observable; a null reads as an empty string.
        auto runLibpq = [&] {
            PGresult *r = PQexec(con.handle(), kSelect);
            const int rows = PQntuples(r), cols = PQnfields(r);
            for (int row = 0; row < rows; ++row)
                for (int c = 0; c < cols; ++c)
                    sink += PQgetvalue(r, row, c)[0];
            PQclear(r);
        };

        // the dataset: open, then read every field of every row as its type
        Query q(&con, QString::fromLatin1(kSelect));
        long long checksum = 0;
        auto walk = [&] {
            // Column types are looked up once, outside the row loop, so each field is read through
            // the accessor of its own type.
            const int cols = q.fieldCount();
            std::vector<DataType> types;
            for (int c = 0; c < cols; ++c)
                types.push_back(q.fieldDef(c).type);
            for (q.first(); !q.eof(); q.next()) {
                for (int c = 0; c < cols; ++c) {
                    const Field f = q.field(c);
                    // Each case adds something small from the typed value; the sum only keeps the
                    // reads observable.
                    switch (types[static_cast<std::size_t>(c)]) {
                    case DataType::Int:
                    case DataType::Int64:
                        checksum += f.asInt64();
                        break;
                    case DataType::Decimal:
                        checksum += f.asDecimal().scale();
                        break;
                    case DataType::Text:
                        checksum += f.asString().size();
                        break;
                    case DataType::Date:
                        checksum += f.asDate().day();
                        break;
                    case DataType::DateTime:
                        checksum += f.asDateTime().time().minute();
                        break;
                    case DataType::Bool:
                        checksum += f.asBool();
                        break;
                    default:
                        checksum += f.value().isNull();
                        break;
                    }
                }
            }
        };
        // Closes first so each timed run reads the whole result from the server again.
        auto runDataset = [&] {
            q.close();
            q.open();
            walk();
        };

        // the two alternate, so that both see the same machine
        double libpq = 1e300, dataset = 1e300;
        // Each pass times one libpq run then one dataset run and keeps the minimum of each.
        for (int i = 0; i < kRuns; ++i) {
            libpq = std::min(libpq, bestOf(1, runLibpq));
            dataset = std::min(dataset, bestOf(1, runDataset));
        }
        // Walks the dataset left open by the last timed run, so only reading is measured.
        const double walkOnly = bestOf(kRuns, walk);

        // a filter of the kind the lists use, over all the rows
        int shown = 0;
        const double filter = bestOf(kRuns, [&] {
            // Filtering is turned off before the new text is set and on again after, and shown is
            // the record count seen under the filter.
            q.setFiltered(false);
            q.setFilter(QStringLiteral("(iStatus = 1 or iStatus = 2) and (dMaturityDate <= '2026-12-12')"));
            q.setFiltered(true);
            shown = q.recordCount();
        });
        // The filter is dropped again before the locates.
        q.setFiltered(false);

        // locate by key, near the end of the list
        bool found = true;
        const int locates = 20;
        // Twenty locates of the keys kRows down to kRows - 19; the best total is divided by 20 for
        // one locate, and one miss keeps found false from then on.
        const double locate = bestOf(kRuns, [&] {
            for (int i = 0; i < locates; ++i)
                found = q.locate(u"idRow", Value(qint64(kRows - i))) && found;
        }) / locates;

        std::printf("\n%-52s %12s\n", "rows x columns", "100000 x 20");
        std::printf("%-52s %9.1f ms\n", "libpq: PQexec + PQgetvalue over every field", libpq);
        std::printf("%-52s %9.1f ms\n", "Dataset: open + every field read as its type", dataset);
        std::printf("%-52s %9.1f ms\n", "  of which reading every field (already open)", walkOnly);
        std::printf("%-52s %9.1f ms  (%d rows shown)\n", "filter over the rows", filter, shown);
        std::printf("%-52s %9.3f ms  (%s)\n", "locate by key (near the end)", locate, found ? "found" : "NOT FOUND");
        // Only the low bytes of both sums are printed; printing them keeps them in use.
        std::printf("%-52s %12lld\n", "(checksums)", (sink & 0xff) + (checksum & 0xff));
        std::printf("figure: dataset open + every field read | %.1f ms | %.1f ms | %.2f | 1.5\n", dataset, libpq,
                    dataset / libpq);
        std::printf("headline ratio: %.2f\n", dataset / libpq);
        // Exit status 1 when any locate missed.
        return found ? 0 : 1;
    } catch (const Error &e) {
        // Errors of type Error also end with status 1.
        std::fprintf(stderr, "bench_dataset: %s\n", e.what());
        return 1;
    }
}
