// The ledger under concurrent work and hostile input: start-of-day runs at
// once and beside clerks, a run stopped between batches, values no ledger can
// hold, inputs past their columns, a stale edit, and the rate a row shows.
#include "LedgerFixture.h"

#include "common/LedgerLimits.h"

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace qv::test;

namespace {

// What a session's work raised, collected across threads.
class Failures {
public:
    // Runs work and keeps the text of any std::exception it throws, so a worker thread records its
    // failure instead of ending the process; an exception of any other type still leaves work.
    void run(const std::function<void()> &work)
    {
        try {
            work();
        } catch (const std::exception &e) {
            const std::lock_guard<std::mutex> lock(mutex_);
            texts_ << QString::fromUtf8(e.what());
        }
    }
    // Read only once every worker thread has been joined, so it takes no lock.
    QStringList texts() const { return texts_; }

private:
    // Guards texts_ against appends from several worker threads at once.
    std::mutex mutex_;
    QStringList texts_;
};

// Stored figures that differ from a figuring from scratch as at the day the
// account says they are for; and open accounts still flagged.
const QString kStoredAgainstFresh = QStringLiteral(
    "select count(*) from tblLoans l join tblLoansTransactions t on t.idLoan = l.idLoan "
    "join fnLedgerFigures(array[l.idLoan], l.dFigures_AsAt, 'infinity') f on f.idLoanTrn = t.idLoanTrn "
    "where l.iStatus = 2 and (t.iRowNum, t.fRunningBalance, t.iInterestDays, t.dInterest_DateUpTo, "
    "t.fInterest_onTRN, t.fAccumulated_Interest, t.fInclPending_Value, t.fInclPending_Balance, "
    "t.iInclPending_Days, t.dInclPending_Interest_DateUpTo, t.fInclPending_Interest, t.fInclPending_AccInterest) "
    "is distinct from (f.iRowNum, f.fRunningBalance, f.iInterestDays, f.dInterest_DateUpTo, f.fInterest_onTRN, "
    "f.fAccumulated_Interest, f.fInclPending_Value, f.fInclPending_Balance, f.iInclPending_Days, "
    "f.dInclPending_Interest_DateUpTo, f.fInclPending_Interest, f.fInclPending_AccInterest)");
// Counts open accounts (iStatus 2) whose stored balance differs from the sum of fValue over rows
// of status 2 or 3, or whose pending count differs from the number of rows of status 1 or 3. A
// status 3 row therefore counts toward both. coalesce makes an account with no such rows sum to 0,
// not null.
const QString kBalancesAgainstRows = QStringLiteral(
    "select count(*) from tblLoans l where l.iStatus = 2 and (l.fCurrentBalance, l.iPendingTrns) is distinct from "
    "((select coalesce(sum(t.fValue), 0) from tblLoansTransactions t where t.idLoan = l.idLoan "
    "   and t.iTrnStatus in (2, 3)), "
    " (select count(*)::int from tblLoansTransactions t where t.idLoan = l.idLoan and t.iTrnStatus in (1, 3)))");

// Fixture helpers that book a whole test book in one server call and start start-of-day runs on a
// chosen session. The run helpers return the procedure's answer text, which the tests treat as
// empty on success.
class LedgerHostile : public Ledger {
protected:
    // n open loans started p_days ago with a draw each, issued and approved
    // through the procedures in one server-side loop; capitalised monthly on
    // day 15 when capitalise is set.
    void book(int n, int daysAgo, bool capitalise)
    {
        // The placeholders are filled in order by the chained arg calls: %1 the account count, %2
        // the days back to the start date, %3 the capitalise flag. Account i opens at 1000 * i and
        // draws 100 + i three days after its start. Each draw is issued and then approved. v_err
        // is reset per account and checked once, after the draw's approval. If it is non-empty,
        // the raise ends the whole block.
        s().exec(QStringLiteral(R"(
            do $$
            declare
                v_id bigint; v_trn bigint; v_addr bigint; v_trace bigint; v_err varchar(100);
                v_start date := localtimestamp::date - %2;
            begin
                for i in 1 .. %1 loop
                    v_id := 0; v_trn := 0; v_addr := 0; v_trace := 0; v_err := '';
                    call spLoanAccount_IssueNew(0, 0, 0, 1, 1, 1, 1, 1, 'ACC-' || i, 0, null, v_start,
                        '2099-12-31', 1, 1, 2, %3, 15, 'O', 'Y', 'ISSUE', 1, 1000 * i, 0, 7, 3, 0, 10, 0, 0, 0,
                        null, null, null, null, null, null, null, null, v_id, v_trn, v_addr, v_trace, v_err);
                    call spLoanAccount_IssueAction(0, v_id, v_trace, 2, '', 1, v_err);
                    v_trn := 0; v_trace := 0;
                    call spLoanTransaction_Issue(0, v_id, 0, 0, null, 1, v_start + 3, 'O', 'Y', 'DRAW', 2,
                        100 + i, 0, null, null, null, null, null, null, null, v_trn, v_trace, v_err);
                    call spLoanTransaction_Action(0, v_id, v_trn, v_trace, 2, '', 2, v_err);
                    if v_err <> '' then
                        raise exception 'book: %', v_err;
                    end if;
                end loop;
            end $$)")
                     .arg(n)
                     .arg(daysAgo)
                     .arg(capitalise ? "true" : "false"));
    }

    // The day goes in as a bound parameter cast to timestamp. The scalar returned is the
    // procedure's answer text: empty when the run went through, or a refusal such as "A
    // start-of-day run is already under way".
    QString run(PgSession &session, const QString &day)
    {
        return session.scalar(QStringLiteral("call sysspRecalcLoan_Interest_AllOpen($1::timestamp)"), {day});
    }
    // Runs on the fixture's own session, for tests that need no concurrency.
    QString run(const QString &day) { return run(s(), day); }

    // Asks the server for today's date, so the test and the run use the server's day and not the
    // client's clock.
    QString today() { return s().scalar(QStringLiteral("select localtimestamp::date::text")); }
    QString daysFromToday(int days)
    {
        // Does the day arithmetic on the server. For example, -1 gives yesterday as the server
        // sees it.
        return s().scalar(QStringLiteral("select (localtimestamp::date + $1::int)::text"), {QString::number(days)});
    }
};

}  // namespace

TEST_F(LedgerHostile, ThreeRunsAtOnceBookEachCapitalisationOnce)
{
    // 40 accounts started 200 days ago with monthly capitalisation on day 15. This gives every
    // account several months to capitalise.
    book(40, 200, true);
    QStringList answers;
    std::mutex answersLock;
    Failures failures;
    // Fixed once, so all three runs ask for the same day even if they straddle midnight.
    const QString day = today();
    std::vector<std::thread> runs;
    for (int i = 0; i < 3; ++i)
        runs.emplace_back([&] {
            failures.run([&] {
                PgSession session(db_.settings());
                const QString answer = run(session, day);
                const std::lock_guard<std::mutex> lock(answersLock);
                answers << answer;
            });
        });
    for (std::thread &t : runs)
        t.join();
    EXPECT_EQ(failures.texts(), QStringList());
    // Three answers means every thread reached its append, which is not already shown by the empty
    // failure list.
    ASSERT_EQ(answers.size(), 3);
    for (const QString &a : answers)
        EXPECT_TRUE(a.isEmpty() || a == QStringLiteral("A start-of-day run is already under way")) << a.toStdString();

    // one a month per account, every month from the start to today
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from (select idLoan, date_trunc('month', dDate) "
                                        "from tblLoansTransactions where iTrnType = 101 and iTrnStatus <> 4 "
                                        "group by 1, 2 having count(*) > 1) x")),
              QStringLiteral("0"));
    // Counts the months whose 15th (month start plus 14 days) falls after the start date and on or
    // before today. For example, a start on the 20th skips that month's 15th, and a today of the
    // 10th skips this month's 15th.
    const QString expectedMonths = s().scalar(QStringLiteral(
        "select count(*) from generate_series(date_trunc('month', localtimestamp::date - 200), "
        "localtimestamp::date, interval '1 month') m(month) "
        "where m.month + interval '14 days' > localtimestamp::date - 200 "
        "and m.month + interval '14 days' <= localtimestamp::date"));
    // string_agg of the distinct per-account counts equals the expected number only if every
    // account has that same count. Mixed counts would come back as, say, "6,7".
    EXPECT_EQ(s().scalar(QStringLiteral("select string_agg(distinct n::text, ',') from (select count(*) as n "
                                        "from tblLoansTransactions where iTrnType = 101 group by idLoan) x")),
              expectedMonths);
    EXPECT_EQ(s().scalar(kStoredAgainstFresh), QStringLiteral("0"));

    // the constraint holds whatever path books one
    const QString loan = s().scalar(QStringLiteral("select min(idLoan) from tblLoans"));
    // The copy is dated the 16th, the day after a booking made on the 15th, so it falls in the
    // same month. tryExec must return a non-empty error, showing the database itself refuses a
    // second capitalisation in a month even when it is inserted directly.
    EXPECT_NE(s().tryExec(QStringLiteral("insert into tblLoansTransactions (idLoan, dDate, iTrnStatus, iTrnType) "
                                         "select idLoan, dDate + interval '1 day', 2, 101 from tblLoansTransactions "
                                         "where idLoan = %1 and iTrnType = 101 limit 1")
                              .arg(loan)),
              QString());
}

// Two clerks approve pending draws and capture new ones on the same accounts
// while the run stores the figures of a book last figured the day before.
TEST_F(LedgerHostile, ARunBesideClerksLeavesEveryFigureAsFiguredFromScratch)
{
    constexpr int kAccounts = 300;
    // 300 accounts without capitalisation, so the run's work is only interest figures.
    book(kAccounts, 90, false);
    // pending draws for the clerks to approve, spread over the book
    s().exec(QStringLiteral(R"(
        do $$
        declare v_trn bigint; v_trace bigint; v_err varchar(100); r record;
        begin
            for r in select idLoan from tblLoans order by idLoan loop
                v_trn := 0; v_trace := 0; v_err := '';
                call spLoanTransaction_Issue(0, r.idLoan, 0, 0, null, 1, localtimestamp::date - 10, 'O', 'Y', 'P', 2,
                    7, 0, null, null, null, null, null, null, null, v_trn, v_trace, v_err);
            end loop;
        end $$)"));
    // Figures the book as at yesterday first, so today's run has a day's work on every account
    // while the clerks act.
    EXPECT_EQ(run(daysFromToday(-1)), QString());
    const auto pending = s().rows(QStringLiteral("select idLoan, idLoanTrn, idLast_SysTrace from "
                                                 "tblLoansTransactions where iTrnStatus = 1 order by idLoanTrn"));
    // One pending draw per account, so each row below belongs to a different account.
    ASSERT_EQ(pending.size(), static_cast<std::size_t>(kAccounts));

    // Counts accounts a clerk has finished, meaning approved and captured. It is atomic because
    // the runner reads it while both clerks write it.
    std::atomic<int> decisions{0};
    Failures failures;
    // Parity 0 takes the even indices and 1 the odd ones. The two clerks therefore never touch the
    // same account, but both work on the accounts the run is figuring.
    const auto clerk = [&](int parity) {
        failures.run([&] {
            PgSession session(db_.settings());
            for (std::size_t i = static_cast<std::size_t>(parity); i < pending.size(); i += 2) {
                const QStringList &p = pending[i];
                // The procedure's error output comes back as the scalar. A non-empty answer
                // throws, which Failures records, and this clerk stops.
                const QString approved = session.scalar(
                    QStringLiteral("call spLoanTransaction_Action(0, $1::bigint, $2::bigint, $3::bigint, 2, '', 2, '')"),
                    {p[0], p[1], p[2]});
                if (!approved.isEmpty())
                    throw std::runtime_error(approved.toStdString());
                // Column 2 of the first row is the error output, after the new row's id and trace.
                // Each capture replaces the pending draw just approved, so the number of pending
                // rows stays at kAccounts.
                const auto captured = session.rows(
                    QStringLiteral("call spLoanTransaction_Issue(0, $1::bigint, 0, 0, null, 1, "
                                   "localtimestamp::date - 5, 'O', 'Y', 'C', 2, 0, 3, null, null, null, null, null, "
                                   "null, null, 0, 0, '')"),
                    {p[0]});
                if (!captured.front()[2].isEmpty())
                    throw std::runtime_error(captured.front()[2].toStdString());
                // Counted only after both calls succeed on this account.
                ++decisions;
            }
        });
    };
    std::thread one(clerk, 0);
    std::thread two(clerk, 1);
    // the run starts once the clerks are at work
    const QString day = today();
    int decisionsBefore = 0;
    int decisionsAfter = 0;
    std::thread runner([&] {
        failures.run([&] {
            PgSession session(db_.settings());
            // Waits for at least 4 finished accounts, so the run starts while the clerks are
            // already at work.
            while (decisions < 4)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            decisionsBefore = decisions;
            // The runner writes these two counts and the main thread reads them only after
            // runner.join(), which orders the reads after the writes.
            if (!run(session, day).isEmpty())
                throw std::runtime_error("the run was refused");
            decisionsAfter = decisions;
        });
    });
    runner.join();
    one.join();
    two.join();
    EXPECT_EQ(failures.texts(), QStringList());
    // At least one account was finished while the run was going.
    EXPECT_GT(decisionsAfter, decisionsBefore) << "the clerks never worked beside the run";
    // At most kAccounts accounts can be counted. Fewer than that when the run ended means the
    // clerks were still working after it.
    EXPECT_LT(decisionsAfter, kAccounts) << "the run never worked beside the clerks";

    // No account is left flagged or figured as at an older day, even those a clerk wrote to during
    // the run.
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from tblLoans where bMustRecalc or dFigures_AsAt <> "
                                        "localtimestamp::date")),
              QStringLiteral("0"));
    EXPECT_EQ(s().scalar(kStoredAgainstFresh), QStringLiteral("0"));
    EXPECT_EQ(s().scalar(kBalancesAgainstRows), QStringLiteral("0"));
    // One approval and one capture per account keeps 300 pending rows when both clerks finish all
    // of their rows.
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from tblLoansTransactions where iTrnStatus = 1")),
              QString::number(kAccounts));
}

// A run stopped between batches: the batch done stays done, every other
// account keeps its figures and is flagged; the next run finishes the work.
TEST_F(LedgerHostile, ARunCancelledBetweenBatchesLeavesEachAccountRecomputedOrFlagged)
{
    book(300, 60, false);
    // Figures the book as at two days ago, so today's run must change every account.
    EXPECT_EQ(run(daysFromToday(-2)), QString());
    // The per-row figures as at two days ago, for checking later that flagged accounts were not
    // touched.
    const QStringList before = lines(s(), QStringLiteral("select idLoanTrn, iInterestDays, fAccumulated_Interest "
                                                         "from tblLoansTransactions order by idLoanTrn"));
    // a clerk's session holds the last row of the last account, in the second batch
    PgSession clerk(db_.settings());
    // An open transaction keeps the row lock below until the rollback further down.
    clerk.exec(QStringLiteral("begin"));
    // FOR UPDATE on the latest row (latest date, then highest id) of the highest-numbered account.
    // The run blocks when it reaches that account.
    clerk.exec(QStringLiteral("select 1 from tblLoansTransactions where idLoan = (select max(idLoan) from tblLoans) "
                              "order by dDate desc, idLoanTrn desc limit 1 for update"));

    PgSession runSession(db_.settings());
    // The backend pid of the run's session, used both to watch it wait and to cancel it.
    const QString runPid = runSession.scalar(QStringLiteral("select pg_backend_pid()"));
    QString runError;
    const QString day = today();
    // runError is written here and read only after join.
    std::thread runner([&] {
        try {
            run(runSession, day);
        } catch (const std::exception &e) {
            runError = QString::fromUtf8(e.what());
        }
    });
    QElapsedTimer waited;
    waited.start();
    // Polls every 20 ms until the run's backend waits on a lock, meaning it has reached the held
    // row. It gives up after 60 s, in which case the cancel goes ahead anyway and the expectations
    // below show what happened.
    while (s().scalar(QStringLiteral("select count(*) from pg_stat_activity where pid = $1::int and "
                                     "wait_event_type = 'Lock'"),
                      {runPid}) != QStringLiteral("1")
           && waited.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // pg_cancel_backend cancels only the statement the run is executing; the session stays open
    // and keeps whatever the run holds.
    s().exec(QStringLiteral("select pg_cancel_backend($1::int)"), {runPid});
    runner.join();
    // The lock is released only after the run was cancelled and joined. Releasing it earlier would
    // let the run take the row and finish.
    clerk.exec(QStringLiteral("rollback"));
    EXPECT_TRUE(runError.contains(QStringLiteral("canceling statement"))) << runError.toStdString();

    // the first batch is figured as at today, the rest untouched and flagged
    EXPECT_EQ(lines(s(), QStringLiteral("select bMustRecalc, dFigures_AsAt::date = localtimestamp::date, count(*) "
                                        "from tblLoans group by 1, 2 order by 1")),
              QStringList({"f|t|250", "t|f|50"}));
    // kStoredAgainstFresh compares each account as at its own dFigures_AsAt. The flagged accounts,
    // still at the older day, must therefore also match a figuring from scratch.
    EXPECT_EQ(s().scalar(kStoredAgainstFresh), QStringLiteral("0"));
    // Every row of a flagged account must appear unchanged in the snapshot taken before the run.
    for (const QString &row : lines(s(), QStringLiteral("select t.idLoanTrn, t.iInterestDays, t.fAccumulated_Interest "
                                                        "from tblLoansTransactions t join tblLoans l "
                                                        "on l.idLoan = t.idLoan where l.bMustRecalc")))
        EXPECT_TRUE(before.contains(row)) << "a flagged account's row changed: " << row.toStdString();

    // the stopped run's session still holds the run; another is told so,
    // until that session lets go of it
    EXPECT_EQ(run(today()), QStringLiteral("A start-of-day run is already under way"));
    // Only after the stopped run's own session releases the run will another run be accepted.
    runSession.exec(QStringLiteral("call sysspRecalcLoan_Interest_Release()"));
    EXPECT_EQ(run(today()), QString());
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from tblLoans where bMustRecalc")), QStringLiteral("0"));
    EXPECT_EQ(s().scalar(kStoredAgainstFresh), QStringLiteral("0"));
}

// After a full run, the next day's run writes only each account's last
// period, and what it stores is what a figuring from scratch gives.
TEST_F(LedgerHostile, ADayOnWhichNothingMovedWritesOnlyTheLastPeriods)
{
    book(30, 100, true);
    // The first account also gets a pending draw, so it has one more row for the next run to
    // write.
    const qint64 withPending = s().scalar(QStringLiteral("select min(idLoan) from tblLoans")).toLongLong();
    ASSERT_EQ(submit(withPending, daysFromToday(-3), 2, "5", "0").error, QString());
    EXPECT_EQ(run(daysFromToday(-1)), QString());
    // xmin changes whenever PostgreSQL writes a new version of a row. Keeping it per row in a temp
    // table on this session shows afterwards which rows the run updated.
    s().exec(QStringLiteral("create temp table seen as select idLoanTrn, xmin::text as x from tblLoansTransactions"));
    EXPECT_EQ(run(today()), QString());
    // one row an account; the account with a pending row also its pending row
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from tblLoansTransactions t join seen using (idLoanTrn) "
                                        "where t.xmin::text <> seen.x")),
              QStringLiteral("31"));
    EXPECT_EQ(s().scalar(kStoredAgainstFresh), QStringLiteral("0"));
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from tblLoans where bMustRecalc or dFigures_AsAt <> "
                                        "localtimestamp::date")),
              QStringLiteral("0"));
}

TEST_F(LedgerHostile, PoisonedValuesAreRefusedAndNothingIsStored)
{
    const qint64 loan = issueAccount(1, "2026-01-01", "1000", 10);
    // One hostile transaction input and the exact refusal text expected for it.
    struct Case {
        const char *what;
        const char *debit, *credit, *rate, *date;
        const char *refusal;
    };
    // Infinity as an amount is refused by the size limit, but Infinity as a rate is refused as not
    // a number. "999999999999999.9999" is past 100,000,000,000,000 while still having four
    // decimals.
    const std::vector<Case> cases = {
        {"NaN amount", "NaN", "0", "0", "2026-01-05", "\"Debit\" must be a number"},
        {"infinite amount", "0", "Infinity", "0", "2026-01-05", "\"Credit\" may not exceed 100,000,000,000,000"},
        {"NaN rate", "0", "0", "NaN", "2026-01-05", "\"Base Rate\" must be a number"},
        {"infinite rate", "0", "0", "Infinity", "2026-01-05", "\"Base Rate\" must be a number"},
        {"1e300 %", "0", "0", "1e300", "2026-01-05", "\"Base Rate\" must lie between -100 % and 1,000 %"},
        {"below -100 %", "0", "0", "-101", "2026-01-05", "\"Base Rate\" must lie between -100 % and 1,000 %"},
        {"too big a credit", "0", "999999999999999.9999", "0", "2026-01-05",
         "\"Credit\" may not exceed 100,000,000,000,000"},
        {"five decimals", "1.23456", "0", "0", "2026-01-05", "\"Debit\" takes at most 4 decimals"},
        {"a rate of five decimals", "0", "0", "7.12345", "2026-01-05", "\"Base Rate\" takes at most 4 decimals"},
        {"year 1", "1", "0", "0", "0001-01-01", "\"Transaction Date\" must lie between 1900-01-01 and 9999-12-31"},
        {"infinite date", "1", "0", "0", "infinity",
         "\"Transaction Date\" must lie between 1900-01-01 and 9999-12-31"},
    };
    // snapshot is taken before and after each call, so a refusal must leave the account exactly as
    // it was.
    for (const Case &c : cases) {
        const QString before = snapshot(loan);
        // a rate change carries the rate; a draw the amount
        const bool rateCase = QByteArray(c.rate) != "0";
        const auto r = s().rows(
            QStringLiteral("call spLoanTransaction_Issue(0, $1::bigint, 0, 0, null, 1, $2::timestamp, 'O', 'Y', 'D', "
                           "$3::int, $4::numeric, $5::numeric, $6::float8, 1, 0, 9, 0, 0, 0, 0, 0, '')"),
            {QString::number(loan), c.date, rateCase ? "5" : "2", c.debit, c.credit, c.rate});
        EXPECT_EQ(r.front()[2], QString::fromUtf8(c.refusal)) << c.what;
        EXPECT_EQ(snapshot(loan), before) << c.what;
    }

    // an account's issue: year 1 with monthly capitalisation, a zero opening
    // by rounding, a rate of 1e300 %; a negative margin stays allowed
    const auto issue = [&](const QString &start, const QString &debit, const QString &margin) {
        return s().rows(QStringLiteral("call spLoanAccount_IssueNew(0, 0, 0, 1, 1, 1, 1, 1, 'A', 0, null, "
                                       "$1::timestamp, '2099-12-31', 1, 1, 2, true, 15, 'O', 'Y', 'D', 1, "
                                       "$2::numeric, 0, 7, $3::float8, 0, 10, 0, 0, 0, null, null, null, null, null, "
                                       "null, null, null, 0, 0, 0, 0, '')"),
                        {start, debit, margin})
            .front()[4];
    };
    const QString accounts = s().scalar(QStringLiteral("select count(*) from tblLoans"));
    EXPECT_EQ(issue("0001-01-01", "100", "3"), QStringLiteral("\"Start Date\" must lie between 1900-01-01 and 9999-12-31"));
    // "-0.00001" has five decimals. It is refused on that count rather than being rounded to a
    // zero opening.
    EXPECT_EQ(issue("2026-01-01", "-0.00001", "3"), QStringLiteral("\"Opening Value (Dt)\" takes at most 4 decimals"));
    EXPECT_EQ(issue("2026-01-01", "100", "1e300"), QStringLiteral("\"Margin Rate\" must lie between -100 % and 1,000 %"));
    // The refused issues added no account.
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from tblLoans")), accounts);
    // Checked after the count, since this issue is accepted and adds an account.
    EXPECT_EQ(issue("2026-01-01", "100", "-1.5"), QString());

    // a balance past the limit, built of amounts within it
    const qint64 big = issueAccount(1, "2026-01-01", "90000000000000", 1);
    const QString before = snapshot(big);
    // 90,000,000,000,000 plus 20,000,000,000,000 is 110,000,000,000,000. Each amount is within the
    // limit, but the balance is not.
    EXPECT_EQ(submit(big, "2026-01-02", 2, "20000000000000", "0").error,
              QStringLiteral("The balance would exceed 100,000,000,000,000"));
    EXPECT_EQ(snapshot(big), before);
    // 90,000,000,000,000 plus 10,000,000,000,000 lands exactly on the limit and is taken, so the
    // limit is inclusive.
    EXPECT_EQ(submit(big, "2026-01-02", 2, "10000000000000", "0").error, QString());
}

// Inputs past what their columns hold, or that no date or amount can be,
// sent to every procedure that writes: each answers in Out_ErrorMessage.
TEST_F(LedgerHostile, EveryWritingProcedureAnswersInWordsForInputsPastItsColumns)
{
    const qint64 loan = issueAccount(1, "2026-01-01", "1000", 10);
    const Submitted draw = submit(loan, "2026-01-05", 2, "10", "0");
    ASSERT_EQ(draw.error, QString());
    // The eight values are pasted into the text as SQL literals rather than bound, so 'infinity',
    // '-infinity' and over-long text reach the procedure as typed.
    const QString newIssue = QStringLiteral(
        "call spLoanAccount_IssueNew(0, 0, 0, 1, 1, 1, 1, 1, %1, 0, null, %2, %3, 1, 1, 2, false, 0, %4, 'Y', %5, 1, "
        "%6, 0, 7, 3, 0, 10, 0, 0, 0, %7, null, null, null, null, null, null, %8, 0, 0, 0, 0, '')");
    const auto issueWith = [&](const QStringList &v) {
        // The multi-argument arg fills every placeholder in one pass, so a value containing a %
        // sign is not substituted again.
        return s().rows(newIssue.arg(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7])).front()[4];
    };
    // Values every procedure accepts. Each case changes exactly one of them.
    const QStringList fine = {"'ACC'", "'2026-01-01'", "'2030-01-01'", "'O'", "'D'", "100", "null", "null"};
    const auto with = [&](int i, const QString &v) {
        QStringList x = fine;
        x[i] = v;
        return x;
    };
    const QString trn = QStringLiteral(
        "call spLoanTransaction_Issue(0, %1, 0, 0, null, 1, %2, %3, 'Y', %4, 2, %5, 0, null, null, null, null, "
        "null, null, null, 0, 0, '')");
    const auto trnWith = [&](const QString &date, const QString &ref, const QString &desc, const QString &debit) {
        return s().rows(trn.arg(QString::number(loan), date, ref, desc, debit)).front()[2];
    };
    // 300 characters is past every text limit tried with it here (30, 50 and 100). The email uses
    // 251 characters, one past its 250.
    const QString longText = QStringLiteral("'%1'").arg(QString(300, u'X'));
    struct Case {
        QString what;
        std::function<QString()> call;
        QString answer;
    };
    // Each case must come back as the exact words, not as a database error.
    const std::vector<Case> cases = {
        {"account number", [&] { return issueWith(with(0, longText)); },
         "\"Account Number\" takes at most 30 characters"},
        {"start date", [&] { return issueWith(with(1, "'infinity'")); },
         "\"Start Date\" must lie between 1900-01-01 and 9999-12-31"},
        {"maturity", [&] { return issueWith(with(2, "'-infinity'")); },
         "\"Maturity Date\" must lie between 1900-01-01 and 9999-12-31"},
        {"our reference", [&] { return issueWith(with(3, longText)); }, "\"Our Reference\" takes at most 30 characters"},
        {"description", [&] { return issueWith(with(4, longText)); }, "\"Description\" takes at most 100 characters"},
        {"opening value", [&] { return issueWith(with(5, "1e20")); },
         "\"Opening Value (Dt)\" may not exceed 100,000,000,000,000"},
        {"address", [&] { return issueWith(with(6, longText)); }, "\"Address 1\" takes at most 50 characters"},
        {"email", [&] { return issueWith(with(7, "'" + QString(251, u'e') + "'")); },
         "\"Email\" takes at most 250 characters"},
        {"issue decision comment", [&] {
             // This answer comes back as the scalar, not in a column of rows.
             return s().scalar(QStringLiteral("call spLoanAccount_IssueAction(1, %1, 1, 2, %2, 1, '')")
                                   .arg(loan)
                                   .arg(longText)); },
         "\"Comment\" takes at most 100 characters"},
        {"issue decision user", [&] {
             return s().scalar(QStringLiteral("call spLoanAccount_IssueAction(1, %1, 1, 999, '', 1, '')").arg(loan)); },
         "Unknown user"},
        {"transaction date", [&] { return trnWith("'infinity'", "'O'", "'D'", "1"); },
         "\"Transaction Date\" must lie between 1900-01-01 and 9999-12-31"},
        {"transaction reference", [&] { return trnWith("'2026-01-06'", longText, "'D'", "1"); },
         "\"Our Reference\" takes at most 30 characters"},
        {"transaction description", [&] { return trnWith("'2026-01-06'", "'O'", longText, "1"); },
         "\"Description\" takes at most 100 characters"},
        {"transaction amount", [&] { return trnWith("'2026-01-06'", "'O'", "'D'", "1e20"); },
         "\"Debit\" may not exceed 100,000,000,000,000"},
        {"decision comment", [&] { return decide(0, loan, draw.idLoanTrn, draw.idTrace, kChecker, QString(101, u'c')); },
         "\"Comment\" takes at most 100 characters"},
        {"decision user", [&] { return decide(0, loan, draw.idLoanTrn, draw.idTrace, 999); }, "Unknown user"},
        {"recalculation date", [&] {
             // Recalculation from the beginning of one account, given a date no ledger can hold.
             return s().scalar(QStringLiteral("call spRecalcLoan_Interest_FromBegining(%1, 'infinity', '')").arg(loan)); },
         "\"Recalculation Date\" must lie between 1900-01-01 and 9999-12-31"},
        {"start-of-day date", [&] { return run(QStringLiteral("infinity")); },
         "\"Run Date\" must lie between 1900-01-01 and 9999-12-31"},
    };
    const QString before = snapshot(loan);
    const QString accounts = s().scalar(QStringLiteral("select count(*) from tblLoans"));
    // A call that raises instead of answering is recorded as a failure, and the remaining cases
    // still run.
    for (const Case &c : cases) {
        QString answer;
        try {
            answer = c.call();
        } catch (const std::exception &e) {
            ADD_FAILURE() << c.what.toStdString() << " raised: " << e.what();
            continue;
        }
        EXPECT_EQ(answer, c.answer) << c.what.toStdString();
    }
    // None of the cases changed the loan or added an account.
    EXPECT_EQ(snapshot(loan), before);
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from tblLoans")), accounts);
}

// An edit read before another user decided on the row is stale, though it
// names the row's latest trace: the decision rewrote that trace in place.
TEST_F(LedgerHostile, AnEditReadBeforeADecisionIsRefused)
{
    const qint64 loan = issueAccount(1, "2026-01-01", "1000", 10);
    // The first argument 1 asks for an edit of an existing row. actionRead is the status the
    // editor saw when it opened the row. A null QString sends no status.
    const auto edit = [&](qint64 idLoanTrn, qint64 idTrace, const QString &actionRead, const QString &debit) {
        return s().rows(QStringLiteral("call spLoanTransaction_Issue(1, $1::bigint, $2::bigint, $3::bigint, "
                                       "$4::int, 1, '2026-01-05', 'O', 'Y', 'D', 2, $5::numeric, 0, null, null, "
                                       "null, null, null, null, null, 0, 0, '')"),
                        {QString::number(loan), QString::number(idLoanTrn), QString::number(idTrace), actionRead,
                         debit})
            .front()[2];
    };
    const QString stale = QStringLiteral("The transaction was decided by someone else since you opened it, please refresh");

    // read while pending, approved meanwhile
    const Submitted draw = submit(loan, "2026-01-05", 2, "10", "0");
    // The approval keeps the row's trace id, so the trace the edit names is still the row's
    // latest.
    ASSERT_EQ(decide(0, loan, draw.idLoanTrn, draw.idTrace), QString());
    QString before = snapshot(loan);
    // Status 1 means the editor read the row while it was still pending. That is stale now, even
    // though the trace matches.
    EXPECT_EQ(edit(draw.idLoanTrn, draw.idTrace, "1", "20"), stale);
    EXPECT_EQ(edit(draw.idLoanTrn, draw.idTrace, QString(), "20"), stale) << "an edit that names no action read";
    EXPECT_EQ(snapshot(loan), before);
    // read after the approval: a change of an approved row
    EXPECT_EQ(edit(draw.idLoanTrn, draw.idTrace, "2", "20"), QString());

    // a change read while pending, declined meanwhile
    const QString changeTrace = s().scalar(QStringLiteral("select idLast_SysTrace from tblLoansTransactions "
                                                          "where idLoanTrn = $1"),
                                           {QString::number(draw.idLoanTrn)});
    // Declines the pending change, naming the trace the change left on the row.
    ASSERT_EQ(decide(1, loan, draw.idLoanTrn, changeTrace.toLongLong(), kChecker, "no"), QString());
    before = snapshot(loan);
    // The editor still claims to have read the change as pending, which the decline made stale.
    EXPECT_EQ(edit(draw.idLoanTrn, changeTrace.toLongLong(), "1", "30"), stale);
    EXPECT_EQ(snapshot(loan), before);
}

// The rate a row shows is the one its figures use.
TEST_F(LedgerHostile, ARowShowsTheRateItsFiguresUse)
{
    const qint64 loan = issueAccount(1, "2026-01-01", "1000", 10);
    // a draw, then a rate change dated the same day: the day's rate is the change's
    post(loan, "2026-01-10", 2, "100", "0");
    // A rate change to 12 dated the same day as the draw.
    const qint64 rateChange = post(loan, "2026-01-10", 5, "0", "0", 12);
    const QString view = QStringLiteral("select iRowNum, iTrnType, iTrnStatus, fRateTotal, fInclPending_RateTotal, "
                                        "fInclPending_Interest from fnViewLoan_Transactions($1, '2026-01-20')");
    // Row 1 runs 1000 at 10 % for the 9 days to the 10th: 1000 × 0.10 × 9 / 365 = 2.4658. The draw
    // shares its day with the change, shows 12 and has 0 days. Row 3 runs 1100 at 12 % for 10
    // days: 3.6164.
    EXPECT_EQ(lines(s(), view, {QString::number(loan)}),
              QStringList({"1|1|2|10|10|-2.4658", "2|2|2|12|12|0.0000", "3|5|2|12|12|-3.6164"}));
    // The opening line (row 0) shows the rate in force on the 5th, 10. Row 1 falls before the
    // window and is not listed.
    EXPECT_EQ(lines(s(), QStringLiteral("select iRowNum, fRateTotal from frepLoanStatement_Lines($1, '2026-01-05', "
                                        "'2026-01-20') order by iRowNum"),
                    {QString::number(loan)}),
              QStringList({"0|10", "2|12", "3|12"}));

    // the rate change changed to 15 (pending), and a pending draw after it:
    // the draw's pending interest runs at 15, and so does the rate it shows
    const QString trace = s().scalar(QStringLiteral("select idLast_SysTrace from tblLoansTransactions "
                                                    "where idLoanTrn = $1"),
                                     {QString::number(rateChange)});
    // An edit of the approved rate change to 15, naming its row and trace. It stays pending beside
    // the approved 12.
    ASSERT_EQ(submit(loan, "2026-01-10", 5, "0", "0", 15, rateChange, trace.toLongLong()).error, QString());
    ASSERT_EQ(submit(loan, "2026-01-15", 2, "50", "0").error, QString());
    // The rate change is now status 3: approved at 12, pending at 15. Its pending interest is 1100
    // × 0.15 × 5 / 365 = 2.2603. The new draw runs 1150 × 0.15 × 5 / 365 = 2.3630 and shows 15 in
    // both columns.
    EXPECT_EQ(lines(s(), view, {QString::number(loan)}),
              QStringList({"1|1|2|10|10|-2.4658", "2|2|2|12|15|0.0000", "3|5|3|12|15|-2.2603",
                           "4|2|1|15|15|-2.3630"}));
}

// The limits the editors use are the ones the database holds to: the last
// value inside each is taken, the first past it refused.
TEST_F(LedgerHostile, TheProgramsLimitsAreTheDatabases)
{
    const auto refused = [&](const QString &fn, const QString &value) {
        // Each limit function answers null when it accepts the value; a non-null answer means it
        // refused.
        return s().scalar(QStringLiteral("select %1('x', $1) is not null").arg(fn), {value}) == QStringLiteral("t");
    };
    const QString max = QString::number(qv::limits::kMaxAmount);
    EXPECT_FALSE(refused(QStringLiteral("fnLimitAmount"), max));
    EXPECT_FALSE(refused(QStringLiteral("fnLimitAmount"), "-" + max));
    // One step of the fourth decimal past the maximum is refused.
    EXPECT_TRUE(refused(QStringLiteral("fnLimitAmount"), max + QStringLiteral(".0001")));
    EXPECT_FALSE(refused(QStringLiteral("fnLimitAmount"), QStringLiteral("0.0001")));
    // Four decimals are taken and five are refused, matching kDecimals below.
    EXPECT_TRUE(refused(QStringLiteral("fnLimitAmount"), QStringLiteral("0.00001")));
    EXPECT_EQ(qv::limits::kDecimals, 4);
    EXPECT_FALSE(refused(QStringLiteral("fnLimitRate"), QString::number(qv::limits::kMinRatePercent)));
    EXPECT_FALSE(refused(QStringLiteral("fnLimitRate"), QString::number(qv::limits::kMaxRatePercent)));
    // Formatted with exactly four decimals, so the value sent is one step past the limit and not a
    // float's long tail.
    EXPECT_TRUE(refused(QStringLiteral("fnLimitRate"), QString::number(qv::limits::kMaxRatePercent + 0.0001, 'f', 4)));
    EXPECT_TRUE(refused(QStringLiteral("fnLimitRate"), QString::number(qv::limits::kMinRatePercent - 0.0001, 'f', 4)));
    EXPECT_FALSE(refused(QStringLiteral("fnLimitDate"), qv::limits::minDate().toString(Qt::ISODate)));
    // The last second of the last day is still inside the date range.
    EXPECT_FALSE(refused(QStringLiteral("fnLimitDate"), qv::limits::maxDate().toString(Qt::ISODate) + " 23:59:59"));
    EXPECT_TRUE(refused(QStringLiteral("fnLimitDate"), qv::limits::minDate().addDays(-1).toString(Qt::ISODate)));
    // A five-digit year is past the maximum date.
    EXPECT_TRUE(refused(QStringLiteral("fnLimitDate"), QStringLiteral("10000-01-01")));
}
