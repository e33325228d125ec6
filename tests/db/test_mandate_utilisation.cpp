// Utilisation of mandate contracts, their lines and the lenders: every event
// of the ledger moves it exactly as a sum over the accounts says, a trace
// approval that changes the lines and a new rate as well, two checkers at
// once included; the rebuild from scratch then finds nothing to change.
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using qv::test::PgSession;
using qv::test::TestDatabase;

namespace {

constexpr int kMaker = 1;
constexpr int kChecker = 2;

// What each figure should be, worked out from the accounts here and not by
// the database's own functions: contract header and lines (by kind and key)
// and the lenders, as "kind|key|utilised|pending" lines.
const QString kExpected = QStringLiteral(R"SQL(
with acc as (
    select l.idBorrower, l.idLender, l.idParticipant, l.idProduct, l.idCurrency,
           case when l.fCurrentBalance < 0 then -l.fCurrentBalance else 0 end as owed,
           l.fPendingDebits as pend
    from tblLoans l where l.LoanDeposit = 1 and l.iStatus in (1, 2)
),
rate as (
    select distinct on (h.idCurrency) h.idCurrency, h.fRate
    from tblSysCurrencyHist h
    where h.fRate > 0 and h.dDate < current_date + 1
    order by h.idCurrency, h.dDate desc, h.idCurrencyHist desc
),
mc as (select * from tblMandateContract),
lines as (
    select 'C' as k, mc.idMandateContract as id,
           (select coalesce(sum(a.owed), 0) from acc a where (a.idBorrower, a.idLender, a.idCurrency)
                = (mc.idBorrower, mc.idLender, mc.idCurrency)) as u,
           (select coalesce(sum(a.pend), 0) from acc a where (a.idBorrower, a.idLender, a.idCurrency)
                = (mc.idBorrower, mc.idLender, mc.idCurrency)) as p,
           mc.idCurrency as cfrom, mc.idCurrency as cto
    from mc
    union all
    select 'P', x.idMandateProduct,
           (select coalesce(sum(a.owed), 0) from acc a where (a.idBorrower, a.idLender, a.idCurrency)
                = (mc.idBorrower, mc.idLender, mc.idCurrency) and a.idProduct = x.idProduct),
           (select coalesce(sum(a.pend), 0) from acc a where (a.idBorrower, a.idLender, a.idCurrency)
                = (mc.idBorrower, mc.idLender, mc.idCurrency) and a.idProduct = x.idProduct),
           mc.idCurrency, mc.idCurrency
    from tblMandateProducts x join mc using (idMandateContract)
    union all
    select 'A', x.idMandateParticipant,
           (select coalesce(sum(a.owed), 0) from acc a where (a.idBorrower, a.idLender, a.idCurrency)
                = (mc.idBorrower, mc.idLender, mc.idCurrency) and (x.iType = 1 or a.idParticipant = x.idLender_Participant)),
           (select coalesce(sum(a.pend), 0) from acc a where (a.idBorrower, a.idLender, a.idCurrency)
                = (mc.idBorrower, mc.idLender, mc.idCurrency) and (x.iType = 1 or a.idParticipant = x.idLender_Participant)),
           mc.idCurrency, x.idCurrency
    from tblMandateParticipants x join mc using (idMandateContract)
    union all
    select 'L', x.idMandateLimits,
           (select coalesce(sum(a.owed), 0) from acc a where (a.idBorrower, a.idLender, a.idCurrency)
                = (mc.idBorrower, mc.idLender, mc.idCurrency) and a.idProduct = x.idProduct
                and (x.iType = 1 or a.idParticipant = x.idLender_Participant)),
           (select coalesce(sum(a.pend), 0) from acc a where (a.idBorrower, a.idLender, a.idCurrency)
                = (mc.idBorrower, mc.idLender, mc.idCurrency) and a.idProduct = x.idProduct
                and (x.iType = 1 or a.idParticipant = x.idLender_Participant)),
           mc.idCurrency, x.idCurrency
    from tblMandateLimits x join mc using (idMandateContract)
),
lend as (
    select g.idLender, g.idCurrency, sum(g.u) as u, sum(g.p) as p, sum(g.pu) as pu, sum(g.pp) as pp
    from (select a.idLender, a.idCurrency, a.owed u, a.pend p, 0 pu, 0 pp from acc a
          union all
          select a.idParticipant, a.idCurrency, 0, 0, a.owed, a.pend from acc a where a.idParticipant <> a.idLender) g
    group by g.idLender, g.idCurrency
)
select k || '|' || id || '|' || round(case when cfrom = cto then u else u * rf.fRate / rt.fRate end, 4)
            || '|' || round(case when cfrom = cto then p else p * rf.fRate / rt.fRate end, 4)
from lines left join rate rf on rf.idCurrency = cfrom left join rate rt on rt.idCurrency = cto
union all
select 'N|' || ln.idLender || '|'
       || coalesce(sum(round(case when s.idCurrency = ln.idCurrency then s.u else s.u * rf.fRate / rt.fRate end, 4)), 0)::numeric(19,4)
       || '|' || coalesce(sum(round(case when s.idCurrency = ln.idCurrency then s.p else s.p * rf.fRate / rt.fRate end, 4)), 0)::numeric(19,4)
       || '|' || coalesce(sum(round(case when s.idCurrency = ln.idCurrency then s.pu else s.pu * rf.fRate / rt.fRate end, 4)), 0)::numeric(19,4)
       || '|' || coalesce(sum(round(case when s.idCurrency = ln.idCurrency then s.pp else s.pp * rf.fRate / rt.fRate end, 4)), 0)::numeric(19,4)
from mtblLender ln
left join lend s on s.idLender = ln.idLender
left join rate rf on rf.idCurrency = s.idCurrency left join rate rt on rt.idCurrency = ln.idCurrency
group by ln.idLender
order by 1
)SQL");

const QString kStored = QStringLiteral(R"SQL(
select 'C|' || idMandateContract || '|' || fUtilized || '|' || fPending from tblMandateContract
union all select 'P|' || idMandateProduct || '|' || fUtilized || '|' || fPending from tblMandateProducts
union all select 'A|' || idMandateParticipant || '|' || fUtilized || '|' || fPending from tblMandateParticipants
union all select 'L|' || idMandateLimits || '|' || fUtilized || '|' || fPending from tblMandateLimits
union all select 'N|' || idLender || '|' || fUtilized || '|' || fPending || '|' || fPartUtilized || '|' || fPartPending
          from mtblLender
order by 1
)SQL");

QStringList column(PgSession &s, const QString &sql, const QStringList &params = {})
{
    QStringList out;
    for (const QStringList &row : s.rows(sql, params))
        out << row.value(0);
    return out;
}

class MandateUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Loads the shared ledger fixture before anything else, so the inserts below can rely on
        // its currency 1, lenders 1 and 2, borrower 1 and products 1 and 2.
        s().script(QStringLiteral("tests/db/ledger_fixture.sql"));
        // a second currency with today's rate, a lender keeping its books in
        // it, a revolving product, the borrower's contract with the first
        // lender and a second contract in dollars
        run(QStringLiteral(
            "insert into tblSysCurrency (idCurrency, cCurrCode) overriding system value values (2, 'USD');"
            "insert into tblSysCurrencyHist (idCurrency, dDate, fRate) values (1, current_date, 1),"
            " (2, current_date - 3, 17.5), (2, current_date, 18.25);"
            "insert into mtblLender (idLender, cLenderCode, cLenderName, idCurrency) overriding system value"
            " values (3, 'U3', 'Dollar Fund', 2);"
            "insert into mtblProduct (idProduct, cProductCode, cProdDescription, iSysTrnType)"
            " overriding system value values (3, 'RCF', 'Revolving', 1);"));
        // Action 0 makes a new contract for borrower 1 with lender 1 in currency 1, limit 1000000;
        // the answer is the contract id, and the new trace id lands in `trace`, which the line
        // inserts below use as $2.
        contract = submitContract(0, 0, 0, 1, 1, 1, QStringLiteral("1000000"));
        // Lines go onto the still unapproved trace. There are two products, three participant
        // lines (iType 1 for the whole lender, 2 and 3 naming participants 1 and 2) and a limit
        // for every participant and product pair, so the cross join writes 3 × 2 = 6 limit lines.
        // Each limit copies its product's fLimit, its participant's iType and its participant's
        // currency.
        run(QStringLiteral(
                     "insert into tblMandate_Trace_Products (idMandateContract, idMandateTraceContract, idProduct,"
                     " fLimit) values ($1, $2, 1, 600000), ($1, $2, 3, 400000);"
                     "insert into tblMandate_Trace_Participants (idMandateContract, idMandateTraceContract, iType,"
                     " idLender_Participant, idCurrency, fLimit) values ($1, $2, 1, 1, 1, 1000000),"
                     " ($1, $2, 2, 1, 1, 700000), ($1, $2, 3, 2, $3, 16000);"
                     "insert into tblMandate_Trace_Limits (idMandateContract, idMandateTraceContract, iType,"
                     " idCurrency, idLender_Participant, idProduct, fLimit)"
                     " select $1, $2, p.iType, p.idCurrency, p.idLender_Participant, x.idProduct, x.fLimit"
                     " from tblMandate_Trace_Participants p cross join tblMandate_Trace_Products x"
                     " where p.idMandateTraceContract = $2 and x.idMandateTraceContract = $2"),
                 {QString::number(contract), QString::number(trace), QString::number(partLineCurrency())});
        // An empty message is how the procedure answers success; approval turns the trace lines
        // into contract lines.
        EXPECT_EQ(approveTrace(contract, trace, kChecker), QString());
        // A second contract for lender 3 in currency 2; this overwrites `trace`, so the approval
        // on the next line approves the dollar contract's own trace.
        usdContract = submitContract(0, 0, 0, 1, 3, 2, QStringLiteral("50000"));
        EXPECT_EQ(approveTrace(usdContract, trace, kChecker), QString());
        // The figures must already agree before any ledger event, so a later failure points at the
        // event named in its trace.
        check("set-up");
    }

    // The currency of the contract's Part line (and its limit lines): the
    // dollar, so that they show their sums converted, unless a test says
    // otherwise.
    virtual int partLineCurrency() const { return 2; }

    // Every helper runs on this one session from the test database; only the concurrency test
    // opens sessions of its own.
    PgSession &s() { return db_.session(); }
    // Runs statements separated by ";" one by one with the same parameters.
    void run(const QString &sql, const QStringList &params = {})
    {
        for (const QString &one : sql.split(u';', Qt::SkipEmptyParts)) {
            // Each statement gets only the parameters whose placeholder it names. For example, in
            // SetUp the product insert names $1 and $2 and gets [contract, trace], while the
            // participant insert names all three and so gets the full list.
            QStringList used;
            for (int i = 0; i < params.size(); ++i)
                if (one.contains(QStringLiteral("$%1").arg(i + 1)))
                    used << params[i];
            // When every parameter is named, the list is passed unchanged; otherwise the filtered
            // list is passed in its original order.
            s().exec(one, used.size() == params.size() ? params : used);
        }
    }

    // Submits a trace; answers the contract, keeps the trace in `trace`.
    qint64 submitContract(int action, qint64 idContract, qint64 idTrace, int borrower, int lender, int currency,
                          const QString &limit)
    {
        // The procedure answers one row: the contract id in column 0, the trace id in column 1 and
        // a refusal message in column 2. Action 0 makes a new contract, 1 edits a contract and 2
        // edits a trace.
        const auto r = s().rows(
            QStringLiteral("call spMandateContractAddEditTrace($1::int, $2::bigint, $3::bigint, $4::int, $5::int,"
                           " $6::int, $7::int, 'IM', 'LM', 'LC', true, '2027-06-30', $8::numeric, 'note', '',"
                           " 0, 0, '')"),
            {QString::number(action), QString::number(idContract), QString::number(idTrace), QString::number(kMaker),
             QString::number(borrower), QString::number(lender), QString::number(currency), limit});
        // The message must be empty for a submission to have gone through; the ids below are read
        // either way.
        EXPECT_EQ(r.front()[2], QString());
        // Storing the trace here is shared state: the next run() or approveTrace() in the calling
        // code acts on this trace, so a later submitContract must come after the steps that use
        // the earlier trace.
        trace = r.front()[1].toLongLong();
        return r.front()[0].toLongLong();
    }

    // Answers the procedure's message; an empty string means the trace was approved.
    QString approveTrace(qint64 idContract, qint64 idTrace, int user)
    {
        return s().scalar(QStringLiteral("call spMandateContractApproveTrace($1::bigint, $2::bigint, $3::int, '')"),
                          {QString::number(idContract), QString::number(idTrace), QString::number(user)});
    }

    // The ids one issue call answers: the new account and the trace that must be actioned before
    // the account counts as utilised.
    struct Issued {
        qint64 idLoan = 0;
        qint64 idTrace = 0;
    };
    // Issues an account for borrower 1 under the given lender, participant, product and currency.
    // With capitaliseAuto both the boolean and the flag that follows it switch on together, so the
    // start-of-day run capitalises the account.
    Issued issue(int lender, int participant, int product, int currency, const QString &amount,
                 bool capitaliseAuto = false)
    {
        const auto r = s().rows(
            QStringLiteral("call spLoanAccount_IssueNew(0, 0, 0, 1, $1::int, 1, $2::int, $3::int, 'ACC', 0, null,"
                           " current_date - 60, '2030-12-31', $4::int, $5::int, 3, $6::boolean, $7::int, 'OUR',"
                           " 'YOUR', 'ISSUE', 1, $8::numeric, 0, 9, 1, 0, 10, 0, 0, 0, null, null, null, null,"
                           " null, null, null, null, 0, 0, 0, 0, '')"),
            {QString::number(kMaker), QString::number(lender), QString::number(participant), QString::number(product),
             QString::number(currency), capitaliseAuto ? "true" : "false", capitaliseAuto ? "1" : "0", amount});
        // The message is in column 4; the loan id is in column 0 and its trace in column 3.
        EXPECT_EQ(r.front()[4], QString());
        return {r.front()[0].toLongLong(), r.front()[3].toLongLong()};
    }

    // Acts on an issue trace; the tests use action 0 to approve and 2 to delete. The user defaults
    // to the checker.
    QString issueAction(int action, const Issued &a, int user = kChecker)
    {
        return s().scalar(QStringLiteral("call spLoanAccount_IssueAction($1::int, $2::bigint, $3::bigint, $4::int,"
                                         " '', 1, '')"),
                          {QString::number(action), QString::number(a.idLoan), QString::number(a.idTrace),
                           QString::number(user)});
    }

    // The ids one capture answers: the ledger transaction and its trace, both needed to approve,
    // decline or delete it.
    struct Captured {
        qint64 idLoanTrn = 0;
        qint64 idTrace = 0;
    };
    // Captures a transaction dated daysAgo days back. The tests use type 2 for a debit, 6 for a
    // capitalisation, 3 for a close and 4 for a refinance, with the amount in debit or credit.
    Captured capture(qint64 idLoan, int type, const QString &debit, const QString &credit, int daysAgo = 5,
                     const QString &description = QStringLiteral("TRN"))
    {
        const auto r = s().rows(
            QStringLiteral("call spLoanTransaction_Issue(0, $1::bigint, 0, 0, null, $2::int, current_date - $3::int, 'OUR',"
                           " 'YOUR', $4, $5::int, $6::numeric, $7::numeric, 9, 1, 0, 10, 0, 0, 0, 0, 0, '')"),
            {QString::number(idLoan), QString::number(kMaker), QString::number(daysAgo), description,
             QString::number(type), debit, credit});
        // Column 2 carries the message, columns 0 and 1 the transaction and its trace.
        EXPECT_EQ(r.front()[2], QString());
        return {r.front()[0].toLongLong(), r.front()[1].toLongLong()};
    }

    // Action 0 approves, 1 declines and 2 deletes a captured transaction, always as the checker.
    // Passing `on` runs the call in another session, which is how the concurrency test holds one
    // approval open in a transaction.
    QString decide(int action, qint64 idLoan, const Captured &t, PgSession *on = nullptr)
    {
        return (on ? *on : s()).scalar(
            QStringLiteral("call spLoanTransaction_Action($1::int, $2::bigint, $3::bigint, $4::bigint, $5::int, '',"
                           " 2, '')"),
            {QString::number(action), QString::number(idLoan), QString::number(t.idLoanTrn),
             QString::number(t.idTrace), QString::number(kChecker)});
    }

    // The balance as the database prints it, compared only with itself before and after a run.
    QString balance(qint64 idLoan)
    {
        return s().scalar(QStringLiteral("select fCurrentBalance from tblLoans where idLoan = $1"),
                          {QString::number(idLoan)});
    }

    // Checks one event. kExpected works every figure out from tblLoans: only a negative balance
    // counts as owed (balance -1000 counts 1000), and pending is fPendingDebits. A line in another
    // currency converts at the latest positive rate up to today, as amount × rate of the contract
    // currency ÷ rate of the line currency, so 1000 owed on a dollar Part line is 1000 × 1 ÷ 18.25
    // = 54.7945.
    void check(const char *event)
    {
        SCOPED_TRACE(event);
        // Both queries print four decimals and sort by the text, so equal lists mean every stored
        // figure equals its worked figure, row for row.
        EXPECT_EQ(column(s(), kStored), column(s(), kExpected));
        // The rebuild answers how many rows it had to change (the tamper test gets 5), so "0"
        // means the maintained figures needed no repair.
        EXPECT_EQ(s().scalar(QStringLiteral("call sysspRecalcMandate_Utilisation(0)")), QStringLiteral("0"));
    }

    // The contract's stored figures as "utilised/pending", e.g. "1000.0000/0.0000".
    QString contractUse(qint64 idContract)
    {
        return s().scalar(QStringLiteral("select fUtilized || '/' || fPending from tblMandateContract"
                                         " where idMandateContract = $1"),
                          {QString::number(idContract)});
    }

    // The database the fixture runs against; its settings also open the extra sessions in the
    // concurrency test.
    TestDatabase db_;
    qint64 contract = 0;
    qint64 usdContract = 0;
    // The latest trace answered by submitContract, in whichever contract it was submitted.
    qint64 trace = 0;
};

// The same contract with its Part line in dollars (converted: the contract
// is figured again from its accounts at every change) or in the contract's
// own currency (every line moves by what the changed accounts add).
class MandateUseLines : public MandateUse, public ::testing::WithParamInterface<bool> {
protected:
    // true puts the Part line and its limits in dollars (currency 2), false in currency 1, the
    // contract's own.
    int partLineCurrency() const override { return GetParam() ? 2 : 1; }
};

}  // namespace

// Each test of MandateUseLines runs twice, once for each Part line currency, and the name says
// which.
INSTANTIATE_TEST_SUITE_P(PartLine, MandateUseLines, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return i.param ? "InDollars" : "InTheContractsCurrency";
                         });

TEST_P(MandateUseLines, EveryLedgerEventMovesTheFiguresAsTheAccountsSay)
{
    const Issued a = issue(1, 1, 1, 1, QStringLiteral("1000"));
    check("issue captured");
    // A captured but unapproved issue already counts, but as pending: 0 utilised, 1000 pending.
    EXPECT_EQ(contractUse(contract), QStringLiteral("0.0000/1000.0000"));
    EXPECT_EQ(issueAction(0, a), QString());
    check("issue approved");
    // Approval moves the 1000 from pending to utilised.
    EXPECT_EQ(contractUse(contract), QStringLiteral("1000.0000/0.0000"));

    // A captured debit of 200 adds only to pending until it is approved.
    const Captured draw = capture(a.idLoan, 2, QStringLiteral("200"), QStringLiteral("0"));
    check("debit captured");
    EXPECT_EQ(contractUse(contract), QStringLiteral("1000.0000/200.0000"));
    EXPECT_EQ(decide(0, a.idLoan, draw), QString());
    check("debit approved");
    // The declined 50 and the deleted 70 must leave no trace in the figures, so the contract ends
    // at 1000 + 200 = 1200.
    EXPECT_EQ(decide(1, a.idLoan, capture(a.idLoan, 2, QStringLiteral("50"), QStringLiteral("0"))), QString());
    check("debit declined");
    EXPECT_EQ(decide(2, a.idLoan, capture(a.idLoan, 2, QStringLiteral("70"), QStringLiteral("0"))), QString());
    check("debit deleted");
    EXPECT_EQ(contractUse(contract), QStringLiteral("1200.0000/0.0000"));

    // a participant's account, and one whose issue is deleted
    const Issued b = issue(1, 2, 3, 1, QStringLiteral("500"));
    // Participant 2 on the revolving product: it counts toward the contract, toward the iType 1
    // lines and toward the participant 2 lines only.
    EXPECT_EQ(issueAction(0, b), QString());
    check("participant's account approved");
    const Issued gone = issue(1, 1, 3, 1, QStringLiteral("90"));
    check("third issue captured");
    // Deleting the unapproved 90 must take back its pending amount.
    EXPECT_EQ(issueAction(2, gone), QString());
    check("issue deleted");

    // capitalisation by hand, then by the start-of-day run
    EXPECT_EQ(decide(0, a.idLoan, capture(a.idLoan, 6, QStringLiteral("0"), QStringLiteral("0"), 1)), QString());
    check("manual capitalisation");
    const Issued autoCap = issue(1, 1, 1, 1, QStringLiteral("300"), true);
    EXPECT_EQ(issueAction(0, autoCap), QString());
    const QString before = balance(autoCap.idLoan);
    // The start-of-day run for today must capitalise the account issued with capitaliseAuto.
    s().exec(QStringLiteral("call sysspRecalcLoan_Interest_AllOpen(current_date)"));
    // Without a change in balance the check below would prove nothing about capitalisation.
    EXPECT_NE(balance(autoCap.idLoan), before) << "the run booked no capitalisation";
    check("automatic capitalisation");

    // closing the participant's account, refinancing the first
    const QString owedB = s().scalar(QStringLiteral("select -fCurrentBalance from tblLoans where idLoan = $1"),
                                     {QString::number(b.idLoan)});
    EXPECT_EQ(decide(0, b.idLoan, capture(b.idLoan, 3, QStringLiteral("0"), owedB, 0, QStringLiteral("CLOSE"))),
              QString());
    check("account closed");
    const QString owedA = s().scalar(QStringLiteral("select -fCurrentBalance from tblLoans where idLoan = $1"),
                                     {QString::number(a.idLoan)});
    // The refinance carries its new maturity in the description and credits all that the first
    // account owes.
    EXPECT_EQ(decide(0, a.idLoan,
                     capture(a.idLoan, 4, QStringLiteral("0"), owedA, 0,
                             QStringLiteral("Refinance Maturity = 2031-01-31"))),
              QString());
    // Exactly one new account must be refinanced from the first one.
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from tblLoans where idLoan_RefinancedFrom = $1"),
                         {QString::number(a.idLoan)}),
              QStringLiteral("1"));
    check("account refinanced");

    // a dollar account for the dollar lender, then a new rate of the day
    const Issued usd = issue(3, 3, 1, 2, QStringLiteral("800"));
    EXPECT_EQ(issueAction(0, usd), QString());
    check("dollar account");
    // Changing today's dollar rate alone must move the converted figures, with no ledger event.
    s().exec(QStringLiteral("update tblSysCurrencyHist set fRate = 19.1 where idCurrency = 2 and dDate = current_date"));
    check("new dollar rate");

    // a trace that drops the revolving product and adds a participant line
    submitContract(1, contract, 0, 1, 1, 1, QStringLiteral("1200000"));
    // The new lines keep only product 1 and add a participant line and one limit in currency 1;
    // the revolving product is left out.
    run(QStringLiteral("insert into tblMandate_Trace_Products (idMandateContract, idMandateTraceContract,"
                            " idProduct, fLimit) values ($1, $2, 1, 1200000);"
                            "insert into tblMandate_Trace_Participants (idMandateContract, idMandateTraceContract,"
                            " iType, idLender_Participant, idCurrency, fLimit) values ($1, $2, 1, 1, 1, 1200000),"
                            " ($1, $2, 3, 2, 1, 300000);"
                            "insert into tblMandate_Trace_Limits (idMandateContract, idMandateTraceContract, iType,"
                            " idCurrency, idLender_Participant, idProduct, fLimit) values"
                            " ($1, $2, 3, 1, 2, 1, 300000)"),
             {QString::number(contract), QString::number(trace)});
    EXPECT_EQ(approveTrace(contract, trace, kChecker), QString());
    check("trace approved with other lines");
    // After approval only product 1 is left on the contract.
    EXPECT_EQ(s().scalar(QStringLiteral("select count(*) from tblMandateProducts where idMandateContract = $1"),
                         {QString::number(contract)}),
              QStringLiteral("1"));
}

TEST_F(MandateUse, TheRebuildMendsFiguresThatWereTamperedWith)
{
    const Issued a = issue(1, 1, 1, 1, QStringLiteral("1000"));
    EXPECT_EQ(issueAction(0, a), QString());
    // Both updates change every row: the two contracts' fUtilized and the three lenders'
    // fPartPending.
    run(QStringLiteral("update tblMandateContract set fUtilized = 1; update mtblLender set fPartPending = 5"));
    EXPECT_EQ(s().scalar(QStringLiteral("call sysspRecalcMandate_Utilisation(0)")), QStringLiteral("5"));  // two contracts, three lenders
    check("mended");
}

// Two checkers approve two debits of the same contract at the same moment:
// the second waits for the contract's lock and counts both.
TEST_P(MandateUseLines, TwoCheckersAtOnceCountBothDebits)
{
    // Two approved accounts under the same contract, lender 1 in currency 1: 1000 for participant
    // 1 and 400 for participant 2.
    const Issued a = issue(1, 1, 1, 1, QStringLiteral("1000"));
    const Issued b = issue(1, 2, 3, 1, QStringLiteral("400"));
    EXPECT_EQ(issueAction(0, a), QString());
    EXPECT_EQ(issueAction(0, b), QString());
    const Captured x = capture(a.idLoan, 2, QStringLiteral("111"), QStringLiteral("0"));
    const Captured y = capture(b.idLoan, 2, QStringLiteral("222"), QStringLiteral("0"));

    // Two sessions apart from the fixture's, so each approval runs in a transaction of its own.
    PgSession one(db_.settings());
    PgSession two(db_.settings());
    // Holding the first approval inside an open transaction keeps whatever it locks until the
    // commit below.
    one.exec(QStringLiteral("begin"));
    EXPECT_EQ(decide(0, a.idLoan, x, &one), QString());
    QString second = QStringLiteral("(none)");
    // The second approval runs on another thread; `second` keeps "(none)" until its call returns.
    std::thread t([&] { second = decide(0, b.idLoan, y, &two); });
    // 300 ms gives the second approval time to finish if it did not wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(second, QStringLiteral("(none)")) << "the second approval did not wait for the contract";
    one.exec(QStringLiteral("commit"));
    t.join();
    EXPECT_EQ(second, QString());
    // Both debits must count: 1000 + 400 + 111 + 222 = 1733, none pending.
    EXPECT_EQ(contractUse(contract), QStringLiteral("1733.0000/0.0000"));
    check("both approved");
}

// The submission of a trace: refusals in words with nothing written, the
// numbers from their series, and an edited trace cancelled.
TEST_F(MandateUse, SubmittingATraceRefusesWhatItCannotKeep)
{
    // One refused submission: the action, the text parameters, the limit as SQL text and the exact
    // message expected.
    struct Case {
        const char *name;
        int action;
        const char *user, *borrower, *lender, *currency, *limit;
        const char *message;
    };
    const Case cases[] = {
        {"unknown user", 0, "99", "1", "1", "1", "10", "The submitting user is not known."},
        {"unknown borrower", 0, "1", "99", "1", "1", "10", "You must select a Borrower"},
        {"unknown lender", 0, "1", "1", "99", "1", "10", "You must select a Lender"},
        {"unknown currency", 0, "1", "1", "1", "99", "10", "You must select a Currency"},
        {"no limit", 0, "1", "1", "1", "1", "null", "You must enter a Limit"},
        {"negative limit", 0, "1", "1", "1", "1", "-0.01", "The Limit cannot be negative (-0.01)."},
        {"limit too large", 0, "1", "1", "1", "1", "1000000000000000",
         "The Limit 1000000000000000 is larger than the largest the system keeps."},
        {"too many decimals", 0, "1", "1", "1", "1", "1.23456", "The Limit 1.23456 has more than 4 decimals."},
        {"unknown action", 7, "1", "1", "1", "1", "10", "Unknown action 7: 0 new contract, 1 edit contract, 2 edit trace."},
        {"unknown contract", 1, "1", "1", "1", "1", "10", "The Mandate Contract was not found."},
    };
    // Counts of contracts and traces, plus every number series' next value, so a refusal that
    // wrote a row or took a number changes this text.
    const QString state = QStringLiteral(
        "select (select count(*) from tblMandateContract) || ' ' || (select count(*) from tblMandate_Trace_Contract)"
        " || ' ' || (select string_agg(iNextValue::text, ',' order by cSeriesName) from tblSysNumberSeries)");
    const QString before = s().scalar(state);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The limit goes into the SQL text itself, so "null" reaches the procedure as SQL null.
        // Action 1 asks for contract 987654, which the "unknown contract" case expects not to
        // exist.
        const auto r = s().rows(
            QStringLiteral("call spMandateContractAddEditTrace($1::int, $2::bigint, 0, $3::int, $4::int, $5::int,"
                           " $6::int, '', '', '', true, null, %1::numeric, '', '', 0, 0, '')")
                .arg(QString::fromLatin1(c.limit)),
            {QString::number(c.action), c.action == 1 ? QStringLiteral("987654") : QStringLiteral("0"),
             QString::fromLatin1(c.user), QString::fromLatin1(c.borrower), QString::fromLatin1(c.lender),
             QString::fromLatin1(c.currency)});
        EXPECT_EQ(r.front()[2], QString::fromLatin1(c.message));
        // A refusal answers 0 for both the contract and the trace.
        EXPECT_EQ(r.front()[0] + r.front()[1], QStringLiteral("00"));
    }
    EXPECT_EQ(s().scalar(state), before);

    // a new trace of a trace still new cancels it; then it cannot be edited again
    const QString numbers = QStringLiteral("select cContractNumber from tblMandateContract order by 1");
    // SetUp's two contracts took the first two contract numbers.
    EXPECT_EQ(column(s(), numbers), QStringList({"MC000001", "MC000002"}));
    // Editing the contract opens a trace, kept as `first`.
    submitContract(1, contract, 0, 1, 1, 1, QStringLiteral("5"));
    const qint64 first = trace;
    // Action 2 on a trace that is still new makes a new trace and cancels the first.
    submitContract(2, contract, first, 1, 1, 1, QStringLiteral("6"));
    // The cancelled trace gets status 3, with user 1 (the maker) as the one who actioned it.
    EXPECT_EQ(s().scalar(QStringLiteral("select iActionStatus || ' ' || idUserActioned from tblMandate_Trace_Contract"
                                        " where idMandateTraceContract = $1"),
                         {QString::number(first)}),
              QStringLiteral("3 1"));
    // The new trace points back to `first` and takes the fourth trace number: two traces came from
    // SetUp and `first` was the third.
    EXPECT_EQ(s().scalar(QStringLiteral("select idFromTrace || ' ' || cSystemTraceNumber from"
                                        " tblMandate_Trace_Contract where idMandateTraceContract = $1"),
                         {QString::number(trace)}),
              QString::number(first) + QStringLiteral(" MCT0000004"));
    // Once cancelled, the first trace refuses any further edit with this message.
    EXPECT_EQ(s().rows(QStringLiteral("call spMandateContractAddEditTrace(2, $1::bigint, $2::bigint, 1, 1, 1, 1,"
                                      " '', '', '', true, null, 7, '', '', 0, 0, '')"),
                       {QString::number(contract), QString::number(first)})
                  .front()[2],
              QStringLiteral("This Trace is already actioned, it can no longer be edited."));
}
