// Ledger benchmark: the start-of-day recalculation, one account's transaction
// view and one borrower's account list, each against a plain SQL reference
// measured in the same run on the same book. Run it through run.sh, which
// generates the book; it reads the database from the QUORVANE_DB_* settings.
#include "common/Settings.h"

#include <QCoreApplication>
#include <QFile>

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

PGconn *connect()
{
    const auto params = qv::DbSettings::load().connectionParameters();
    std::vector<const char *> keys, values;
    for (const auto &[k, v] : params) {
        keys.push_back(k.constData());
        values.push_back(v.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn *c = PQconnectdbParams(keys.data(), values.data(), 0);
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "cannot connect: %s", PQerrorMessage(c));
        std::exit(1);
    }
    PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
    return c;
}

std::string exec(PGconn *c, const std::string &sql, bool fetchAll = false)
{
    PGresult *r = PQexec(c, sql.c_str());
    const auto st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "failed: %s\n%s", sql.c_str(), PQresultErrorMessage(r));
        std::exit(1);
    }
    std::string first;
    if (st == PGRES_TUPLES_OK && PQntuples(r) > 0)
        first = PQgetvalue(r, 0, 0);
    if (fetchAll) {
        // touch every value, as a client reading the rows would
        std::size_t bytes = 0;
        for (int i = 0; i < PQntuples(r); ++i)
            for (int j = 0; j < PQnfields(r); ++j)
                bytes += std::string(PQgetvalue(r, i, j)).size();
        if (bytes == 0 && PQntuples(r) > 0)
            first += "";
    }
    PQclear(r);
    return first;
}

double seconds(const std::function<void()> &f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double bestOf(int n, const std::function<void()> &f)
{
    double best = 1e300;
    for (int i = 0; i < n; ++i)
        best = std::min(best, seconds(f));
    return best;
}

// The peak resident memory of the server process behind a connection, in
// MiB, or -1 when it cannot be read (another user's process).
double peakMemoryMiB(PGconn *c)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(PQbackendPID(c)));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Rows of the transaction table updated so far, as the statistics count them
// (they arrive a moment after the transaction that wrote them).
std::string updatedRows(PGconn *c)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    exec(c, "select pg_stat_clear_snapshot()");
    return exec(c, "select n_tup_upd from pg_stat_user_tables where relname = 'tblloanstransactions'");
}

void settle(PGconn *c)
{
    exec(c, "vacuum analyze tblLoansTransactions");
    exec(c, "vacuum analyze tblLoans");
    exec(c, "checkpoint");
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PGconn *c = connect();
    const std::string openRows = exec(c, "select count(*) from tblLoansTransactions t join tblLoans l "
                                         "on l.idLoan = t.idLoan where l.iStatus = 2");
    const std::string openAccounts = exec(c, "select count(*) from tblLoans where iStatus = 2");
    const std::string bigLoan = exec(c, "select idLoan from tblLoansTransactions group by idLoan "
                                        "order by count(*) desc limit 1");
    const std::string bigLoanRows = exec(c, "select count(*) from tblLoansTransactions where idLoan = " + bigLoan);
    const std::string borrower = exec(c, "select idBorrower from tblLoans group by idBorrower "
                                         "order by count(*) desc limit 1");
    const std::string borrowerAccounts = exec(c, "select count(*) from tblLoans where idBorrower = " + borrower);
    const std::string today = exec(c, "select localtimestamp::date::text");
    std::printf("book: %s open accounts, %s transactions on them; account %s has %s rows; "
                "borrower %s has %s accounts\n",
                openAccounts.c_str(), openRows.c_str(), bigLoan.c_str(), bigLoanRows.c_str(), borrower.c_str(),
                borrowerAccounts.c_str());

    // 1. Start-of-day recalculation. Each timed run writes every row of the
    // open accounts: the reference unconditionally, the recalculation because
    // the figures it keeps were cleared (untimed) just before.
    settle(c);
    const double reference = seconds([&] {
        exec(c, "update tblLoansTransactions t set fRunningBalance = x.bal "
                "from (select t2.idLoanTrn, sum(t2.fValue) over (partition by t2.idLoan "
                "      order by t2.dDate, t2.idLoanTrn rows unbounded preceding) as bal "
                "      from tblLoansTransactions t2 join tblLoans l on l.idLoan = t2.idLoan "
                "      where l.iStatus = 2) x "
                "where t.idLoanTrn = x.idLoanTrn");
    });
    exec(c, "update tblLoansTransactions t set fInterest_onTRN = null from tblLoans l "
            "where l.idLoan = t.idLoan and l.iStatus = 2");
    // figures cleared behind the ledger's back are figures of no known day
    exec(c, "update tblLoans set dFigures_AsAt = null where iStatus = 2");
    settle(c);
    PGconn *runner = connect();
    const double recalc = seconds([&] {
        exec(runner, "call sysspRecalcLoan_Interest_AllOpen('" + today + "')");
    });
    const double recalcMiB = peakMemoryMiB(runner);
    const std::string written = exec(c, "select count(*) from tblLoansTransactions t join tblLoans l "
                                        "on l.idLoan = t.idLoan where l.iStatus = 2 and t.fInterest_onTRN is not null");
    const double again = seconds([&] {
        exec(runner, "call sysspRecalcLoan_Interest_AllOpen('" + today + "')");
    });
    // The next day on which nothing moved: only each account's last period
    // runs on, so only those rows are written.
    const std::string tomorrow = exec(c, "select (localtimestamp::date + 1)::text");
    settle(c);
    const long long updatedBefore = std::stoll(updatedRows(c));
    const double nextDay = seconds([&] {
        exec(runner, "call sysspRecalcLoan_Interest_AllOpen('" + tomorrow + "')");
    });
    const long long nextDayWrote = std::stoll(updatedRows(c)) - updatedBefore;
    PQfinish(runner);

    // 2. One account's transactions.
    const double view = bestOf(5, [&] {
        exec(c, "select * from fnViewLoan_Transactions(" + bigLoan + ", '" + today + "')", true);
    });
    const double viewRef = bestOf(5, [&] {
        exec(c, "select t.*, sum(t.fValue) over (order by t.dDate, t.idLoanTrn rows unbounded preceding) "
                "from tblLoansTransactions t where t.idLoan = " + bigLoan + " order by t.dDate, t.idLoanTrn",
             true);
    });

    // 3. One borrower's accounts.
    const double accounts = bestOf(5, [&] {
        exec(c, "select * from fnViewLoan_Accounts(" + borrower + ", 0, 0, 1) "
                "order by cBorrowerCode, cLenderCode, cPartCode, cLoanNumber", true);
    });
    const double accountsRef = bestOf(5, [&] {
        exec(c, "select * from tblLoans where idBorrower = " + borrower + " and LoanDeposit = 1 "
                "order by cLoanNumber", true);
    });

    std::printf("\n%-44s %12s %12s %8s\n", "measure", "seconds", "reference", "ratio");
    std::printf("%-44s %12.3f %12.3f %8.2f\n", "start-of-day recalculation (all open)", recalc, reference,
                recalc / reference);
    std::printf("%-44s %12.3f %12s %8s\n", "  second run, same day (writes nothing)", again, "", "");
    std::printf("%-44s %12.3f %12.3f %8.3f\n", "  next day's run, nothing moved", nextDay, reference,
                nextDay / reference);
    std::printf("%-44s %12.4f %12.4f %8.2f\n", "fnViewLoan_Transactions, one account", view, viewRef,
                view / viewRef);
    std::printf("%-44s %12.4f %12.4f %8.2f\n", "fnViewLoan_Accounts, one borrower", accounts, accountsRef,
                accounts / accountsRef);
    std::printf("\nrows with figures after the run: %s of %s\n", written.c_str(), openRows.c_str());
    std::printf("rows the next day's run wrote: %lld (open accounts: %s)\n", nextDayWrote, openAccounts.c_str());
    if (recalcMiB >= 0)
        std::printf("peak memory of the server process during the run: %.0f MiB\n", recalcMiB);
    else
        std::printf("peak memory of the server process: not readable by this user\n");
    // One line per figure with its target, read by bench/run-all:
    // figure: name | ours | reference | ratio | target (at most)
    std::printf("figure: start-of-day recalculation, all open | %.3f s | %.3f s | %.2f | 3\n", recalc, reference,
                recalc / reference);
    std::printf("figure: next day's start-of-day, nothing moved | %.3f s | %.3f s | %.3f | 0.1\n", nextDay,
                reference, nextDay / reference);
    std::printf("headline ratio: %.2f\n", recalc / reference);
    std::printf("steady-state ratio: %.3f\n", nextDay / reference);
    PQfinish(c);
    return 0;
}
