// The account ledger in the database: figures, decisions and their refusals,
// closing, refinancing, the start-of-day run, and decisions made at once.
#include "LedgerFixture.h"

#include <chrono>
#include <functional>
#include <thread>

using namespace qv::test;

// A loan with draws and a repayment, a rate change, a manual capitalisation,
// monthly automatic capitalisation on day 31, a pending draw, a deleted draw
// and a pending change of an approved draw. Every figure was worked out by
// hand: interest = round(balance x rate / 100 x days / 365, 4), capitalised
// to 2 decimals.
TEST_F(Ledger, WorkedExampleFiguresAtTwoDates)
{
    // Opens a loan on 1 January for 100000 at rate 10. The trailing true and 31 match the
    // automatic capitalisation rows that appear on 31 January and on 28 February, so day 31 falls
    // back to the last day of a shorter month. The issue shows as -100000 because debits on a loan
    // are booked as negative values.
    const qint64 loan = issueAccount(1, "2026-01-01", "100000", 10, true, 31);
    // Approved draw of 20000, where the fourth argument is the debit and the fifth the credit. Its
    // id is kept so that a change can later be submitted against it.
    const qint64 draw = post(loan, "2026-01-10", 2, "20000", "0");
    // Repayment of 5000 as a credit, which takes the running balance from -120000 back to -115000
    // in row 3.
    post(loan, "2026-01-20", 2, "0", "5000");
    // Type 5 with a sixth argument of 12 becomes the Rate Change row. From 10 February the view
    // reports fRateTotal 12 instead of 10.
    post(loan, "2026-02-10", 5, "0", "0", 12);
    // Type 6 is the manual Capitalise Interest row. Worked figure for -1615.07 with no 31 January
    // row yet: 246.5753 + 328.7671 + 115000 x 0.10 x 21/365 (661.6438, 20 Jan to 10 Feb) + 115000
    // x 0.12 x 10/365 (378.0822) = 1615.0684. That is rounded to 2 decimals.
    const qint64 manualCap = post(loan, "2026-02-20", 6, "0", "0");
    // approved before the month-end capitalisation of January was booked:
    // worth the interest from the start for now
    EXPECT_EQ(s().scalar(QStringLiteral("select fValue from tblLoansTransactions where idLoanTrn = $1"),
                         {QString::number(manualCap)}),
              QStringLiteral("-1615.0700"));
    // Left undecided, so it stays Pending. It is missing from the approved running balance of row
    // 8 but counts in its fInclPending columns.
    const Submitted pending = submit(loan, "2026-03-05", 2, "10000", "0");
    // Submitted only to be deleted by the next call. The view must still list it as row 9, marked
    // Deleted and with no figures.
    const Submitted gone = submit(loan, "2026-03-06", 2, "7000", "0");
    // Action 2 deletes. Here the maker who submitted the pending row deletes it without a
    // four-eyes refusal, unlike the deletion of an approved row's change in
    // DecisionsOnTransactions.
    ASSERT_EQ(decide(2, loan, gone.idLoanTrn, gone.idTrace, kMaker, "typed twice"), QString());
    // A change must name the row's latest trace, and an earlier trace is refused as changed by
    // someone else. So the current idLast_SysTrace of the approved draw is read first.
    const QString drawTrace = s().scalar(QStringLiteral("select idLast_SysTrace from tblLoansTransactions "
                                                        "where idLoanTrn = $1"),
                                         {QString::number(draw)});
    // Resubmits the approved draw with 25000, passing rate 0, the existing row and its trace. Row
    // 2 keeps counting 20000 in the approved columns while the pending columns use 25000, and its
    // status becomes Pending (Changed).
    ASSERT_EQ(submit(loan, "2026-01-10", 2, "25000", "0", 0, draw, drawTrace.toLongLong()).error, QString());
    // The pending draw's error is only checked here, after the later submissions have used the
    // account.
    ASSERT_EQ(pending.error, QString());

    // books 31 January and 28 February, and re-values the manual one between them
    s().exec(QStringLiteral("call sysspRecalcLoan_Interest_AllOpen('2026-03-15')"));

    // fnViewLoan_Transactions(account, as-at day) returns one line per transaction. It has the
    // approved figures and a parallel fInclPending set that also counts pending rows and the
    // pending values of changed rows.
    const QString view = QStringLiteral(
        "select iRowNum, cTrnType, cTrnStatus, dDate::date, fValue, fRunningBalance, iInterestDays, "
        "dInterest_DateUpTo::date, fRateTotal, fInterest_onTRN, fAccumulated_Interest, fInclPending_Value, "
        "fInclPending_Balance, iInclPending_Days, fInclPending_Interest, fInclPending_AccInterest "
        "from fnViewLoan_Transactions($1, $2)");
    // Row 7: -116927.36 x 0.12 x 15/365 = -576.6281 from 28 February to 15 March. Its pending twin
    // stops after 5 days at the pending draw of 5 March: -121927.36 x 0.12 x 5/365 = -200.4285.
    // Row 2's pending interest uses 25000: -125000 x 0.10 x 10/365 = -342.4658.
    EXPECT_EQ(lines(s(), view, {QString::number(loan), "2026-03-15"}),
              QStringList({
                  "1|Account Issue|Approved|2026-01-01|-100000.0000|-100000.0000|9|2026-01-10|10|-246.5753|-246.5753|-100000.0000|-100000.0000|9|-246.5753|-246.5753",
                  "2|Debit/Credit|Pending (Changed)|2026-01-10|-20000.0000|-120000.0000|10|2026-01-20|10|-328.7671|-575.3424|-25000.0000|-125000.0000|10|-342.4658|-589.0411",
                  "3|Debit/Credit|Approved|2026-01-20|5000.0000|-115000.0000|11|2026-01-31|10|-346.5753|-921.9177|5000.0000|-120000.0000|11|-361.6438|-950.6849",
                  "4|Auto Capitalised Interest|Approved|2026-01-31|-921.9200|-115921.9200|10|2026-02-10|10|-317.5943|-317.5943|-921.9200|-120921.9200|10|-331.2929|-331.2929",
                  "5|Rate Change|Approved|2026-02-10|0.0000|-115921.9200|10|2026-02-20|12|-381.1132|-698.7075|0.0000|-120921.9200|10|-397.5515|-728.8444",
                  "6|Capitalise Interest|Approved|2026-02-20|-698.7100|-116620.6300|8|2026-02-28|12|-306.7282|-306.7282|-698.7100|-121620.6300|8|-319.8789|-319.8789",
                  "7|Auto Capitalised Interest|Approved|2026-02-28|-306.7300|-116927.3600|15|2026-03-15|12|-576.6281|-576.6281|-306.7300|-121927.3600|5|-200.4285|-200.4285",
                  "8|Debit/Credit|Pending|2026-03-05|-10000.0000||||12|||-10000.0000|-131927.3600|10|-433.7338|-634.1623",
                  "9|Debit/Credit|Deleted|2026-03-06|-7000.0000|||||||||||",
              }));
    // later "as at": only the last counted row of each pass runs longer
    EXPECT_EQ(lines(s(), view, {QString::number(loan), "2026-04-30"}).mid(6, 2),
              QStringList({
                  "7|Auto Capitalised Interest|Approved|2026-02-28|-306.7300|-116927.3600|61|2026-04-30|12|-2344.9542|-2344.9542|-306.7300|-121927.3600|5|-200.4285|-200.4285",
                  "8|Debit/Credit|Pending|2026-03-05|-10000.0000||||12|||-10000.0000|-131927.3600|56|-2428.9092|-2629.3377",
              }));

    // On 15 March the accrued interest is row 7's -576.6281, since the last capitalisation. Two
    // rows are pending: the pending draw and the pending change. dLastTrnDate is 5 March, so the
    // deleted row of 6 March is not taken as the last transaction.
    EXPECT_EQ(lines(s(), QStringLiteral("select fCurrentBalance, fAccruedInterest, iPendingTrn, iPendingTrn_CloseAcc, "
                                        "iAfterBalanceDateTrn, dLastTrnDate::date "
                                        "from fnViewLoan_GetBalanceOnDay($1, $2)"),
                    {QString::number(loan), "2026-03-15"}),
              QStringList({"-116927.3600|-576.6281|2|0|0|2026-03-05"}));
    // On 15 February the balance is the one after 31 January's capitalisation. Accrued is
    // -317.5943 plus 5 days at 12%: -115921.92 x 0.12 x 5/365 = -190.5566, giving -508.1509.
    // iAfterBalanceDateTrn counts 3 rows dated after that day.
    EXPECT_EQ(lines(s(), QStringLiteral("select fCurrentBalance, fAccruedInterest, iAfterBalanceDateTrn "
                                        "from fnViewLoan_GetBalanceOnDay($1, $2)"),
                    {QString::number(loan), "2026-02-15"}),
              QStringList({"-115921.9200|-508.1509|3"}));
    // The day before the rate change still reports 10, so the new rate of 12 starts on its own
    // date, as row 5 shows.
    EXPECT_EQ(lines(s(), QStringLiteral("select fRateTotal from fnViewLoan_GetRatesOnDay($1, $2)"),
                    {QString::number(loan), "2026-02-09"}),
              QStringList({"10"}));

    // the stored figures and the account's totals agree with the view
    EXPECT_EQ(lines(s(), QStringLiteral("select fCurrentBalance, iPendingTrns, fPendingDebits, fPendingCredits, "
                                        "fBalance_InclPending from tblLoans where idLoan = $1"),
                    {QString::number(loan)}),
              QStringList({"-116927.3600|2|35000.0000|0.0000|-131927.3600"}));
    // The totals checked just above have fPendingDebits 35000, which is the 10000 pending draw
    // plus the 25000 pending value of the changed draw. fBalance_InclPending equals row 8's
    // pending balance. Here the type 101 rows written by the run must hold the same figures as
    // rows 4 and 7 of the view.
    EXPECT_EQ(lines(s(), QStringLiteral("select iRowNum, fRunningBalance, iInterestDays, fAccumulated_Interest "
                                        "from tblLoansTransactions where idLoan = $1 and iTrnType = 101 "
                                        "order by dDate"),
                    {QString::number(loan)}),
              QStringList({"4|-115921.9200|10|-317.5943", "7|-116927.3600|15|-576.6281"}));

    // statement of February to mid-March: brought forward, then the approved rows
    EXPECT_EQ(lines(s(), QStringLiteral("select iRowNum, dDate::date, cDescription, fValue, fRunningBalance, "
                                        "iInterestDays, fRateTotal, fInterest_onTRN, fAccumulated_Interest "
                                        "from frepLoanStatement_Lines($1, $2, $3) order by iRowNum"),
                    {QString::number(loan), "2026-02-01", "2026-03-15"}),
              QStringList({
                  "0|2026-02-01|BALANCE BROUGHT FORWARD|0.0000|-115921.9200|0|10|0.0000|-317.5943",
                  "5|2026-02-10|TRN|0.0000|-115921.9200|10|12|-381.1132|-698.7075",
                  "6|2026-02-20|TRN|-698.7100|-116620.6300|8|12|-306.7282|-306.7282",
                  "7|2026-02-28|AUTO CAPITALISED INTEREST|-306.7300|-116927.3600|15|12|-576.6281|-576.6281",
              }));
    // The header's fCurrentBalance is the balance on the statement's end date of 15 February. That
    // is -115921.92, not the account's present -116927.36.
    EXPECT_EQ(lines(s(), QStringLiteral("select cLoanNumber, fCurrentBalance, cBorrowerCode, cLenderCode, cPartCode, "
                                        "cAddress1, dStatementFromDate::date, dStatementToDate::date "
                                        "from frepLoanStatement_Header($1, $2, $3)"),
                    {QString::number(loan), "2026-02-01", "2026-02-15"}),
              QStringList({"LN000001|-115921.9200|ACM|L1|L1|1 Main Road|2026-02-01|2026-02-15"}));
    // a period without transactions is no statement at all
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from frepLoanStatement_Lines($1, '2026-03-07', '2026-03-20')"),
                         {QString::number(loan)}),
              QStringLiteral("0"));
}

TEST_F(Ledger, DepositsCarryPositiveBalancesAndInterest)
{
    // Product 2 at rate 5 opens with a positive balance of 50000. A credit of 10000 raises it to
    // 60000, so credits add to a deposit's balance.
    const qint64 deposit = issueAccount(2, "2026-01-01", "50000", 5);
    post(deposit, "2026-01-31", 2, "0", "10000");
    // 50000 x 0.05 x 30/365 = 205.4795 for 1 to 31 January. Then 60000 x 0.05 x 10/365 = 82.1918
    // up to 10 February, accumulating to 287.6713. Interest stays positive on a positive balance.
    EXPECT_EQ(lines(s(), QStringLiteral("select fRunningBalance, iInterestDays, fInterest_onTRN, fAccumulated_Interest "
                                        "from fnViewLoan_Transactions($1, '2026-02-10')"),
                    {QString::number(deposit)}),
              QStringList({"50000.0000|30|205.4795|205.4795", "60000.0000|10|82.1918|287.6713"}));
}

TEST_F(Ledger, RefusalsChangeNothing)
{
    const qint64 loan = issueAccount(1, "2026-01-01", "1000", 10);
    // This pending draw is the target of most refusals below. It must come through every case
    // unchanged, which the snapshot comparison checks.
    const Submitted draw = submit(loan, "2026-01-05", 2, "500", "0");
    ASSERT_EQ(draw.error, QString());
    // The issue row's id and trace are read so that actioning an account issue through the
    // transaction decision can be shown to be refused.
    const QString issueTrn = s().scalar(QStringLiteral("select idLoanTrn from tblLoansTransactions "
                                                       "where idLoan = $1 and iTrnType = 1"),
                                        {QString::number(loan)});
    const QString issueTrace = s().scalar(QStringLiteral("select idLast_SysTrace from tblLoansTransactions "
                                                         "where idLoanTrn = $1"),
                                          {issueTrn});
    // Each case pairs a label printed on failure, the call that must be refused, and the exact
    // refusal text it must return.
    struct Case {
        const char *what;
        std::function<QString()> act;
        const char *refusal;
    };
    // Decisions that name no user pass the four-eyes check, as the approval after the loop shows,
    // so only the kMaker cases hit it. Passing draw.idTrace - 1 gives a stale trace, and loan +
    // 1000 gives an account id that does not own the row.
    const std::vector<Case> cases = {
        {"four eyes", [&] { return decide(0, loan, draw.idLoanTrn, draw.idTrace, kMaker); },
         "Four eyes: another user must approve or decline what you submitted"},
        {"four eyes on decline", [&] { return decide(1, loan, draw.idLoanTrn, draw.idTrace, kMaker, "no"); },
         "Four eyes: another user must approve or decline what you submitted"},
        {"an earlier trace", [&] { return decide(0, loan, draw.idLoanTrn, draw.idTrace - 1); },
         "The transaction was changed by someone else, please refresh"},
        {"the issue row", [&] { return decide(0, loan, issueTrn.toLongLong(), issueTrace.toLongLong()); },
         "Cant Action this type of Transaction"},
        {"another account's row", [&] { return decide(0, loan + 1000, draw.idLoanTrn, draw.idTrace); },
         "Unknown account"},
        {"closing with a pending row", [&] { return submit(loan, "2026-01-06", 3, "0", "1000").error; },
         "Not allowed to Close when there is still Pending Transactions on this account"},
        {"a date before the start", [&] { return submit(loan, "2025-12-31", 2, "10", "0").error; },
         "Not allowed to add a \"Tansaction Date\" before the \"Start Date\" of the Loan"},
        {"both a debit and a credit", [&] { return submit(loan, "2026-01-07", 2, "10", "10").error; },
         "A transaction is either a debit or a credit of a positive value"},
        {"a change of type", [&] {
             // Type 5 resubmitted against the pending Debit/Credit row with its own id and trace,
             // which must be refused because a change keeps the row's type.
             return submit(loan, "2026-01-05", 5, "0", "0", 9, draw.idLoanTrn, draw.idTrace).error; },
         "A transaction cannot change its type"},
        {"an account issue captured as a transaction", [&] { return submit(loan, "2026-01-07", 1, "10", "0").error; },
         "This type of transaction cannot be captured"},
    };
    // A snapshot is taken before and after each call, so a call that returns the refusal yet still
    // writes something fails, labelled with the case.
    for (const Case &c : cases) {
        const QString before = snapshot(loan);
        EXPECT_EQ(c.act(), QString::fromUtf8(c.refusal)) << c.what;
        EXPECT_EQ(snapshot(loan), before) << c.what;
    }

    // decided once, refused the second time
    ASSERT_EQ(decide(0, loan, draw.idLoanTrn, draw.idTrace), QString());
    // Taken after the successful approval, so the two refused repeats below must leave the
    // approved state exactly as it is.
    const QString before = snapshot(loan);
    // The old trace has been used, so neither a second approval nor a deletion through it goes
    // through.
    EXPECT_EQ(decide(0, loan, draw.idLoanTrn, draw.idTrace), QStringLiteral("This transaction has already been actioned"));
    EXPECT_EQ(decide(2, loan, draw.idLoanTrn, draw.idTrace), QStringLiteral("This transaction has already been actioned"));
    EXPECT_EQ(snapshot(loan), before);

    // with four eyes off the submitter may decide
    s().exec(QStringLiteral("update tblSysDefaults set iValue = 0 where cName = 'FourEyes'"));
    // With FourEyes at 0 the maker's own new row can be approved by the same user.
    const Submitted own = submit(loan, "2026-01-08", 2, "1", "0");
    EXPECT_EQ(decide(0, loan, own.idLoanTrn, own.idTrace, kMaker), QString());
}

TEST_F(Ledger, DecisionsOnTransactions)
{
    const qint64 loan = issueAccount(1, "2026-01-01", "1000", 10);
    const qint64 approved = post(loan, "2026-01-05", 2, "100", "0");
    const QString approvedTrace = s().scalar(QStringLiteral("select idLast_SysTrace from tblLoansTransactions "
                                                            "where idLoanTrn = $1"),
                                             {QString::number(approved)});
    // Joins four values with spaces: row status, row value, action of the row's latest trace ('-'
    // when null) and the account's current balance. The codes seen are row 1 pending, 2 approved,
    // 3 pending changed, 4 deleted; trace 1 pending, 2 approved, 3 declined, 4 deleted, 5
    // cancelled.
    const auto state = [&](qint64 trn) {
        return s().scalar(QStringLiteral("select t.iTrnStatus || ' ' || t.fValue || ' ' || "
                                         "coalesce(tr.iTraceAction::text, '-') || ' ' || l.fCurrentBalance "
                                         "from tblLoansTransactions t join tblLoans l on l.idLoan = t.idLoan "
                                         "join tblLoanSystemTrace tr on tr.idSystemTrace = t.idLast_SysTrace "
                                         "where t.idLoanTrn = $1"),
                          {QString::number(trn)});
    };

    // a change of an approved row keeps counting its approved value until decided
    const Submitted change = submit(loan, "2026-01-05", 2, "300", "0", 0, approved, approvedTrace.toLongLong());
    // The change of 300 is accepted while the row still holds its approved 100.
    ASSERT_EQ(change.error, QString());
    // Status 3 with the old -100 and a balance of -1000 - 100 = -1100. The pending change does not
    // yet reach the approved figures.
    EXPECT_EQ(state(approved), QStringLiteral("3 -100.0000 1 -1100.0000"));
    EXPECT_EQ(s().scalar(QStringLiteral("select iTraceAction from tblLoanSystemTrace where idSystemTrace = $1"),
                         {approvedTrace}),
              QStringLiteral("2"))
        << "an approved trace stays approved";
    // declined: back to its approved values
    ASSERT_EQ(decide(1, loan, approved, change.idTrace, kChecker, "wrong"), QString());
    // The row returns to status 2 with -100. Its latest trace is the declined change (3), and the
    // balance is unchanged.
    EXPECT_EQ(state(approved), QStringLiteral("2 -100.0000 3 -1100.0000"));

    // changed again and approved: the new values count
    const Submitted change2 = submit(loan, "2026-01-05", 2, "300", "0", 0, approved, change.idTrace);
    // Submitted against the declined change's trace, because that is now the row's latest trace
    // rather than approvedTrace.
    ASSERT_EQ(change2.error, QString());
    ASSERT_EQ(decide(0, loan, approved, change2.idTrace), QString());
    // The approved change applies 300: -1000 - 300 = -1300.
    EXPECT_EQ(state(approved), QStringLiteral("2 -300.0000 2 -1300.0000"));

    // a pending row changed twice: the first pending trace is cancelled
    const Submitted fresh = submit(loan, "2026-01-06", 2, "50", "0");
    // Editing a still-pending row must name its current pending trace, which the edit then
    // replaces.
    const Submitted edited = submit(loan, "2026-01-06", 2, "60", "0", 0, fresh.idLoanTrn, fresh.idTrace);
    ASSERT_EQ(edited.error, QString());
    // The superseded pending trace is marked 5 rather than left pending, so only the new trace can
    // be decided.
    EXPECT_EQ(s().scalar(QStringLiteral("select iTraceAction from tblLoanSystemTrace where idSystemTrace = $1"),
                         {QString::number(fresh.idTrace)}),
              QStringLiteral("5"));
    // Still status 1 with the edited -60. The balance stays -1300 because pending rows do not
    // enter it.
    EXPECT_EQ(state(fresh.idLoanTrn), QStringLiteral("1 -60.0000 1 -1300.0000"));
    // declining a new row deletes it
    ASSERT_EQ(decide(1, loan, fresh.idLoanTrn, edited.idTrace, kChecker, "no"), QString());
    // Declining a row that was never approved marks it deleted (status 4), while its trace shows
    // the decline (3).
    EXPECT_EQ(state(fresh.idLoanTrn), QStringLiteral("4 -60.0000 3 -1300.0000"));

    // deleting an approved row's pending change removes the row from the books: four eyes, as a
    // decision, since it takes out an entry another user checked
    const Submitted change3 = submit(loan, "2026-01-05", 2, "10", "0", 0, approved, change2.idTrace);
    // The maker of the change asks to delete the approved row; this is refused.
    EXPECT_EQ(decide(2, loan, approved, change3.idTrace, kMaker, "duplicate"),
              QStringLiteral("Four eyes: another user must delete an approved transaction you changed"));
    // The refusal leaves the row pending changed, with its approved -300 still counted.
    EXPECT_EQ(state(approved), QStringLiteral("3 -300.0000 1 -1300.0000"));
    // A different user may delete it.
    ASSERT_EQ(decide(2, loan, approved, change3.idTrace, kChecker, "duplicate"), QString());
    // Row and trace both 4. The balance goes back to -1000, so the approved 300 is taken out of
    // the books, not just the pending change.
    EXPECT_EQ(state(approved), QStringLiteral("4 -300.0000 4 -1000.0000"));
    // The deletion reason is kept on the change's trace.
    EXPECT_EQ(s().scalar(QStringLiteral("select cComment from tblLoanSystemTrace where idSystemTrace = $1"),
                         {QString::number(change3.idTrace)}),
              QStringLiteral("duplicate"));
}

TEST_F(Ledger, AccountIssueDecisions)
{
    // Calls spLoanAccount_IssueNew in mode 0 with fixed arguments and the account number as $1,
    // and returns the first result row. Below, [0] is used as the loan id, [3] as the trace id and
    // [4] as the error text.
    const auto issue = [&](const QString &account) {
        return s().rows(QStringLiteral(
                            "call spLoanAccount_IssueNew(0, 0, 0, 1, 1, 1, 1, 2, $1, 0, null, '2026-01-01', "
                            "'9999-12-31', 1, 1, 3, false, 0, 'O', 'Y', 'D', 1, 500, 0, 8, 0, 0, 8, 0, 0, 0, "
                            "null, null, null, null, null, null, null, null, 0, 0, 0, 0, '')"),
                        {account})
            .front();
    };
    // Joins the loan status, the issue row's status, its latest trace action and the current
    // balance.
    const auto status = [&](const QString &idLoan) {
        return s().scalar(QStringLiteral("select l.iStatus || ' ' || t.iTrnStatus || ' ' || "
                                         "coalesce(tr.iTraceAction::text, '-') || ' ' || l.fCurrentBalance "
                                         "from tblLoans l join tblLoansTransactions t on t.idLoan = l.idLoan "
                                         "and t.iTrnType = 1 join tblLoanSystemTrace tr "
                                         "on tr.idSystemTrace = t.idLast_SysTrace where l.idLoan = $1"),
                          {idLoan});
    };

    // The first issue on an empty ledger gets loan number LN000001.
    const QStringList a = issue("A-1");
    ASSERT_EQ(a[4], QString());
    EXPECT_EQ(s().scalar(QStringLiteral("select cLoanNumber || ' ' || cAccountNumber || ' ' || idParticipant "
                                        "from tblLoans where idLoan = $1"),
                         {a[0]}),
              QStringLiteral("LN000001 A-1 2"));
    // A new account is status 1 with its issue row and trace pending, and a zero balance until
    // approved.
    EXPECT_EQ(status(a[0]), QStringLiteral("1 1 1 0.0000"));
    EXPECT_EQ(issueAction(0, a[0].toLongLong(), a[3].toLongLong(), kMaker),
              QStringLiteral("Four eyes: another user must approve or decline what you submitted"));
    // declined: stays New for correction, and the declined trace cannot be approved
    EXPECT_EQ(issueAction(1, a[0].toLongLong(), a[3].toLongLong(), kChecker), QString());
    // The trace shows 3 (declined), but the loan stays status 1 and can be corrected.
    EXPECT_EQ(status(a[0]), QStringLiteral("1 1 3 0.0000"));
    EXPECT_EQ(issueAction(0, a[0].toLongLong(), a[3].toLongLong(), kChecker),
              QStringLiteral("This trace has already been actioned"));
    // corrected and saved again: a new trace, which can be approved
    const QStringList edited = s().rows(QStringLiteral(
                                            "call spLoanAccount_IssueNew(1, $1::bigint, $2::bigint, 1, 1, 1, 1, 2, "
                                            "'A-1', 0, null, '2026-01-02', '9999-12-31', 1, 1, 3, false, 0, 'O', "
                                            "'Y', 'D', 1, 700, 0, 8, 0, 0, 8, 0, 0, 0, null, null, null, null, "
                                            "null, null, null, null, 0, 0, 0, 0, '')"),
                                        {a[0], a[3]})
                                   .front();
    // Mode 1 resubmits the same loan with its declined trace, a start of 2 January and 700 instead
    // of 500.
    ASSERT_EQ(edited[4], QString());
    EXPECT_EQ(edited[0], a[0]);
    // The correction gets a fresh trace, while the loan id stays the same.
    EXPECT_NE(edited[3], a[3]);
    EXPECT_EQ(issueAction(0, a[0].toLongLong(), edited[3].toLongLong(), kChecker), QString());
    // Approval opens the account (2) with the corrected value: the balance is -700, not -500.
    EXPECT_EQ(status(a[0]), QStringLiteral("2 2 2 -700.0000"));
    // Once the issue is approved it can no longer be deleted through the issue action.
    EXPECT_EQ(issueAction(2, a[0].toLongLong(), edited[3].toLongLong(), kChecker, "Reason Delete"),
              QStringLiteral("The account's issue has already been actioned"));

    // deleted
    const QStringList b = issue("B-1");
    // The maker may delete a New account's own issue without another user.
    EXPECT_EQ(issueAction(2, b[0].toLongLong(), b[3].toLongLong(), kMaker, "Reason Delete"), QString());
    // Loan status 5, issue row and trace 4, and the balance never left zero.
    EXPECT_EQ(status(b[0]), QStringLiteral("5 4 4 0.0000"));
}

TEST_F(Ledger, ClosingAnAccount)
{
    const qint64 loan = issueAccount(1, "2026-01-01", "1000", 10);
    // Credit of 400 leaves -1000 + 400 = -600 owing.
    post(loan, "2026-01-10", 2, "0", "400");
    // a value that leaves a balance is refused
    EXPECT_EQ(submit(loan, "2026-01-20", 3, "0", "500").error,
              QStringLiteral("The closing value must bring the balance to zero"));
    // A credit of 600 brings -600 to exactly zero, so the close is accepted for decision.
    const Submitted close = submit(loan, "2026-01-20", 3, "0", "600");
    ASSERT_EQ(close.error, QString());
    // rows after the closing date stop the approval
    const Submitted later = submit(loan, "2026-01-25", 2, "1", "0");
    // The refusal text is the same one used when closing is submitted with any pending row.
    EXPECT_EQ(decide(0, loan, close.idLoanTrn, close.idTrace),
              QStringLiteral("Not allowed to Close when there is still Pending Transactions on this account"));
    // Deleting the later row leaves no pending rows, so the close can then be approved.
    ASSERT_EQ(decide(2, loan, later.idLoanTrn, later.idTrace), QString());
    ASSERT_EQ(decide(0, loan, close.idLoanTrn, close.idTrace), QString());
    // Status 3, with the closed date taken from the closing transaction and a zero balance.
    EXPECT_EQ(lines(s(), QStringLiteral("select iStatus, dClosedDate::date, fCurrentBalance from tblLoans "
                                        "where idLoan = $1"),
                    {QString::number(loan)}),
              QStringList({"3|2026-01-20|0.0000"}));
    // Once closed, any new capture is refused whatever its date.
    EXPECT_EQ(submit(loan, "2026-01-21", 2, "1", "0").error,
              QStringLiteral("Transactions can only be captured on an open account"));
}

TEST_F(Ledger, RefinancingMovesTheBalanceToANewAccount)
{
    const qint64 loan = issueAccount(1, "2026-01-01", "1000", 10);
    // Type 4 at rate 11 with the new maturity passed as text. Here 31 January lies before the
    // refinance date of 1 February.
    EXPECT_EQ(submit(loan, "2026-02-01", 4, "0", "1000", 11, 0, 0, "Refinance Maturity = 2026-01-31").error,
              QStringLiteral("Please enter a \"Maturity Date\" that is after the Refinanced Start Date"));
    const Submitted refi = submit(loan, "2026-02-01", 4, "0", "1000", 11, 0, 0, "Refinance Maturity = 2028-06-30");
    ASSERT_EQ(refi.error, QString());
    // Approving the refinance does all the work checked below: it closes this account and creates
    // the new one.
    ASSERT_EQ(decide(0, loan, refi.idLoanTrn, refi.idTrace), QString());

    // The old account stores the id of the account it was refinanced to.
    const QString newLoan = s().scalar(QStringLiteral("select idLoan_RefinancedTo from tblLoans where idLoan = $1"),
                                       {QString::number(loan)});
    // Status 4, closed on the refinance date, with nothing left owing.
    EXPECT_EQ(lines(s(), QStringLiteral("select iStatus, dClosedDate::date, fCurrentBalance from tblLoans "
                                        "where idLoan = $1"),
                    {QString::number(loan)}),
              QStringList({"4|2026-02-01|0.0000"}));
    // The new account is open at once (2) and linked back. It starts on the refinance date with
    // the maturity taken from the text, carries the -1000 over, and keeps borrower, product and
    // currency.
    EXPECT_EQ(lines(s(), QStringLiteral("select cLoanNumber, iStatus, idLoan_RefinancedFrom, dStartDate::date, "
                                        "dMaturityDate::date, fCurrentBalance, idBorrower, idProduct, idCurrency "
                                        "from tblLoans where idLoan = $1"),
                    {newLoan}),
              QStringList({QStringLiteral("LN000002|2|%1|2026-02-01|2028-06-30|-1000.0000|1|1|1").arg(loan)}));
    // The old account shows the refinance row at value 0 and rate 11, then a type 103 credit of
    // 1000 that clears its balance.
    EXPECT_EQ(lines(s(), QStringLiteral("select iTrnType, fValue, fRateTotal from fnViewLoan_Transactions($1, "
                                        "'2026-02-01') order by iRowNum"),
                    {QString::number(loan)}),
              QStringList({"1|-1000.0000|10", "4|0.0000|11", "103|1000.0000|11"}));
    // The new account opens with a zero issue row and a type 102 debit of 1000 at the new rate.
    EXPECT_EQ(lines(s(), QStringLiteral("select iTrnType, fValue, fRateTotal from fnViewLoan_Transactions($1, "
                                        "'2026-02-01') order by iRowNum"),
                    {newLoan}),
              QStringList({"1|0.0000|11", "102|-1000.0000|11"}));
}

TEST_F(Ledger, StartOfDayRunIsRepeatable)
{
    // Account a capitalises on day 15 and b on day 31, so they get different capitalisation dates.
    const qint64 a = issueAccount(1, "2026-01-01", "1000", 10, true, 15);
    const qint64 b = issueAccount(2, "2026-01-01", "2000", 4, true, 31);
    post(a, "2026-02-03", 2, "100", "0");
    post(b, "2026-03-01", 2, "0", "300");

    // Returns the transaction and loan figures with xmin, the row version. Any rewrite, even with
    // the same values, changes xmin, so equal output shows the second run wrote nothing.
    const auto everything = [&] {
        return lines(s(), QStringLiteral("select t.xmin::text, t.idLoanTrn, t.iTrnType, t.fValue, t.fRunningBalance, "
                                         "t.fAccumulated_Interest from tblLoansTransactions t order by t.idLoanTrn "))
                   .join(u'\n') +
               lines(s(), QStringLiteral("select l.xmin::text, l.fCurrentBalance from tblLoans l order by idLoan"))
                   .join(u'\n');
    };
    // The run is dated 20 April, so it books capitalisations only up to that day.
    s().exec(QStringLiteral("call sysspRecalcLoan_Interest_AllOpen('2026-04-20')"));
    const QString first = everything();
    s().exec(QStringLiteral("call sysspRecalcLoan_Interest_AllOpen('2026-04-20')"));
    EXPECT_EQ(everything(), first) << "a second run for the same day wrote rows";

    // The first column is true for account a. Account a has rows on the 15th from January to
    // April; b has month ends from January to March, with 30 April not yet reached.
    EXPECT_EQ(lines(s(), QStringLiteral("select idLoan = $1, dDate::date from tblLoansTransactions "
                                        "where iTrnType = 101 order by idLoan, dDate"),
                    {QString::number(a)}),
              QStringList({"t|2026-01-15", "t|2026-02-15", "t|2026-03-15", "t|2026-04-15", "f|2026-01-31",
                           "f|2026-02-28", "f|2026-03-31"}));

    // the forced recalculation of one account agrees with the run
    s().exec(QStringLiteral("update tblLoansTransactions set fRunningBalance = 0, fInterest_onTRN = 0 "
                            "where idLoan = $1"),
             {QString::number(a)});
    // The stored figures are zeroed first, so the recalculation must write them all again. An
    // empty result means no error.
    EXPECT_EQ(s().scalar(QStringLiteral("call spRecalcLoan_Interest_FromBegining($1, '2026-04-20', '')"),
                         {QString::number(a)}),
              QString());
    // Every transaction of both accounts must hold the same stored figures as the view computes as
    // at 20 April.
    EXPECT_EQ(lines(s(), QStringLiteral("select idLoanTrn, fValue, fRunningBalance, fAccumulated_Interest "
                                        "from tblLoansTransactions order by idLoanTrn")),
              lines(s(), QStringLiteral("select t.idLoanTrn, t.fValue, f.fRunningBalance, f.fAccumulated_Interest "
                                        "from tblLoansTransactions t join lateral fnViewLoan_Transactions(t.idLoan, "
                                        "'2026-04-20') f on f.idLoanTrn = t.idLoanTrn order by t.idLoanTrn")));
}

// Two checkers at the same moment: the account's lock puts them in a row.
TEST_F(Ledger, DecisionsAtTheSameMoment)
{
    const qint64 loan = issueAccount(1, "2026-01-01", "1000", 10);
    const Submitted x = submit(loan, "2026-01-05", 2, "100", "0");
    const Submitted y = submit(loan, "2026-01-06", 2, "0", "30");

    // Session one opens a transaction and approves first, holding the account's lock until commit.
    // Session two's call runs on a thread and should block until then.
    const auto race = [&](const Submitted &first, const Submitted &second) {
        PgSession one(db_.settings());
        PgSession two(db_.settings());
        one.exec(QStringLiteral("begin"));
        EXPECT_EQ(one.scalar(QStringLiteral("call spLoanTransaction_Action(0, $1::bigint, $2::bigint, $3::bigint, 2, "
                                            "'', 2, '')"),
                             {QString::number(loan), QString::number(first.idLoanTrn),
                              QString::number(first.idTrace)}),
                  QString());
        // Sentinel showing the second call has not yet returned.
        QString secondAnswer = QStringLiteral("(none)");
        std::thread t([&] {
            secondAnswer = two.scalar(QStringLiteral("call spLoanTransaction_Action(0, $1::bigint, $2::bigint, "
                                                     "$3::bigint, 2, '', 2, '')"),
                                      {QString::number(loan), QString::number(second.idLoanTrn),
                                       QString::number(second.idTrace)});
        });
        // After 300 ms the sentinel must still be there, which shows the second decision waited
        // for the first one's commit.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(secondAnswer, QStringLiteral("(none)")) << "the second decision did not wait";
        one.exec(QStringLiteral("commit"));
        // Joined only after the commit, once the waiting call can finish.
        t.join();
        return secondAnswer;
    };

    // the same transaction: one wins, the other is told
    EXPECT_EQ(race(x, x), QStringLiteral("This transaction has already been actioned"));
    // two different transactions of one account: both count
    const Submitted z = submit(loan, "2026-01-07", 2, "5", "0");
    // Different rows of the same account both succeed after waiting.
    EXPECT_EQ(race(y, z), QString());
    // -1000 - 100 (x) + 30 (y) - 5 (z) = -1075, with no pending rows left.
    EXPECT_EQ(s().scalar(QStringLiteral("select fCurrentBalance || ' ' || iPendingTrns from tblLoans "
                                        "where idLoan = $1"),
                         {QString::number(loan)}),
              QStringLiteral("-1075.0000 0"));
}

// The view reads the kept figures only while they are the account's figures
// as at the day asked: a flagged account or row, or another day, is figured
// afresh. (A kept figure is spoiled on purpose to show which was read.)
TEST_F(Ledger, TheViewReadsKeptFiguresOnlyWhereTheyHold)
{
    const qint64 loan = issueAccount(1, "2026-01-01", "1000", 10);
    const qint64 row = post(loan, "2026-02-01", 2, "500", "0");
    const QString id = QString::number(loan);
    // Today is taken from the database clock, so the day asked is the one the view treats as
    // current.
    const QString today = s().scalar(QStringLiteral("select localtimestamp::date::text"));
    const auto balance = [&](const QString &day) {
        return s().scalar(QStringLiteral("select fRunningBalance from fnViewLoan_Transactions($1, $2) "
                                         "where idLoanTrn = $3"),
                          {id, day, QString::number(row)});
    };
    // -1000 - 500 = -1500 before any figure is spoiled.
    ASSERT_EQ(balance(today), QStringLiteral("-1500.0000"));
    s().exec(QStringLiteral("update tblLoansTransactions set fRunningBalance = 7 where idLoanTrn = $1"),
             {QString::number(row)});
    // As at today the view returns the spoiled stored value, proving that stored figures are read.
    EXPECT_EQ(balance(today), QStringLiteral("7.0000")) << "the kept figures were not read";
    // Any other day is figured afresh and gives the true -1500.
    EXPECT_EQ(balance(QStringLiteral("2026-06-30")), QStringLiteral("-1500.0000"));

    // A row flagged for recalculation makes the view figure afresh even for today.
    s().exec(QStringLiteral("update tblLoansTransactions set bMustRecalc = true where idLoanTrn = $1"),
             {QString::number(row)});
    EXPECT_EQ(balance(today), QStringLiteral("-1500.0000"));
    // The row flag is cleared so that only the account flag decides the next read.
    s().exec(QStringLiteral("update tblLoansTransactions set bMustRecalc = false where idLoanTrn = $1"),
             {QString::number(row)});
    s().exec(QStringLiteral("update tblLoans set bMustRecalc = true where idLoan = $1"), {id});
    // An account flagged for recalculation likewise makes the view ignore the spoiled figure.
    EXPECT_EQ(balance(today), QStringLiteral("-1500.0000"));
}
