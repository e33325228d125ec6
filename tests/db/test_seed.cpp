// The demo book (loaded by "dbsetup --demo") and the benchmark book generator
// (scripts/genbook): both leave a book whose stored figures, traces, number
// series and keys agree with each other.
#include "TestDatabase.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <memory>

using qv::test::PgSession;
using qv::test::TestDatabase;

namespace {

// Exit code and merged output of one script run; -1 marks a timeout or a crash.
struct RunResult {
    int exitCode;
    QString output;
};

// Starts scripts/<script> with the given arguments, pointed at one database through the
// environment. It waits up to four minutes. A timeout returns -1 with "timed out", and an abnormal
// exit also returns -1, so neither can pass as a success exit of 0.
RunResult runScript(const QString &script, const QString &database, const QStringList &args = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANE_DB_HOST"), TestDatabase::serverDir());
    env.insert(QStringLiteral("QUORVANE_DB_NAME"), database);
    env.insert(QStringLiteral("QUORVANE_DB_USER"), QStringLiteral("quorvane"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qv::test::sourceDir() + QStringLiteral("/scripts/") + script, args);
    if (!p.waitForFinished(240000))
        return {-1, QStringLiteral("timed out")};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// One rule of the book. what labels a failure, and sql returns the number of offending rows as a
// single value, so a count of "0" means the rule holds.
struct Check {
    const char *what;
    const char *sql;  // counts the rows that break the rule
};

// Rules any book must keep, whoever wrote it.
const Check kBookRules[] = {
    {"value is credit less debit",
     "select count(*) from tblLoansTransactions where fValue <> fCredit - fDebit"},
    {"the balance is the sum of the approved rows",
     "select count(*) from tblLoans l where l.fCurrentBalance <> coalesce((select sum(t.fValue) "
     "from tblLoansTransactions t where t.idLoan = l.idLoan and t.iTrnStatus = 2), 0)"},
    {"pending totals count the pending rows",
     "select count(*) from tblLoans l cross join lateral (select "
     "count(*) filter (where t.iTrnStatus in (1, 3)) as n, "
     "coalesce(sum(t.fDebit) filter (where t.iTrnStatus in (1, 3)), 0) as d, "
     "coalesce(sum(t.fCredit) filter (where t.iTrnStatus in (1, 3)), 0) as c "
     "from tblLoansTransactions t where t.idLoan = l.idLoan) p "
     "where l.iPendingTrns <> p.n or l.fPendingDebits <> p.d or l.fPendingCredits <> p.c "
     "or l.fBalance_InclPending <> l.fCurrentBalance + p.c - p.d"},
    {"running balances are running sums of approved values, other rows have none",
     "select count(*) from (select t.iTrnStatus, t.fRunningBalance, "
     "sum(t.fValue) filter (where t.iTrnStatus = 2) over (partition by t.idLoan order by t.dDate, t.idLoanTrn) as s "
     "from tblLoansTransactions t) x "
     "where (x.iTrnStatus = 2 and x.fRunningBalance is distinct from x.s) "
     "or (x.iTrnStatus <> 2 and x.fRunningBalance is not null)"},
    {"pending-inclusive balances are running sums of the counted values",
     "select count(*) from (select t.fInclPending_Balance, "
     "sum(t.fValue) over (partition by t.idLoan order by t.dDate, t.idLoanTrn) as s "
     "from tblLoansTransactions t where t.iTrnStatus in (1, 2)) x "
     "where x.fInclPending_Balance is distinct from x.s"},
    {"row numbers count (dDate, idLoanTrn) from 1",
     "select count(*) from (select iRowNum, row_number() over (partition by idLoan order by dDate, idLoanTrn) as n "
     "from tblLoansTransactions) x where x.iRowNum is distinct from x.n"},
    {"accumulated interest restarts at each capitalisation",
     "select count(*) from (select t.iTrnStatus, t.fAccumulated_Interest, "
     "sum(t.fInterest_onTRN) over (partition by t.idLoan, g order by t.dDate, t.idLoanTrn) as s "
     "from (select t.*, count(*) filter (where t.iTrnType in (6, 101)) "
     "over (partition by t.idLoan order by t.dDate, t.idLoanTrn) as g "
     "from tblLoansTransactions t where t.iTrnStatus = 2) t) x "
     "where x.fAccumulated_Interest is distinct from x.s"},
    {"one issue row per account, dated at its start",
     "select count(*) from tblLoans l where (select count(*) from tblLoansTransactions t "
     "where t.idLoan = l.idLoan and t.iTrnType = 1 and t.dDate = l.dStartDate) <> 1 "
     "or (select count(*) from tblLoansTransactions t where t.idLoan = l.idLoan and t.iTrnType = 1) <> 1"},
    {"loans owe, deposits hold",
     "select count(*) from tblLoansTransactions t join tblLoans l on l.idLoan = t.idLoan "
     "where (l.LoanDeposit = 1 and (t.fRunningBalance > 0 or t.fInclPending_Balance > 0)) "
     "or (l.LoanDeposit = 2 and (t.fRunningBalance < 0 or t.fInclPending_Balance < 0))"},
    {"open accounts carry a balance, closed and new ones none",
     "select count(*) from tblLoans where (iStatus = 2 and LoanDeposit = 1 and fCurrentBalance >= 0) "
     "or (iStatus = 2 and LoanDeposit = 2 and fCurrentBalance <= 0) or (iStatus in (1, 3) and fCurrentBalance <> 0)"},
    {"every pending row has its own pending trace",
     "select count(*) from tblLoansTransactions t left join tblLoanSystemTrace s on s.idSystemTrace = t.idLast_SysTrace "
     "where t.iTrnStatus in (1, 3) and (s.idSystemTrace is null or s.idLoanTrn <> t.idLoanTrn "
     "or coalesce(s.iTraceAction, 1) <> 1 or s.idUserActioned is not null)"},
    {"every trace has the values it was submitted with",
     "select count(*) from tblLoanSystemTrace s left join tblLoan_Trace_Trn v on v.idSystemTrace = s.idSystemTrace "
     "left join tblLoansTransactions t on t.idLoanTrn = s.idLoanTrn "
     "where v.idSystemTrace is null or t.idLoanTrn is null or t.idLoan <> s.idLoan or v.idLoan <> s.idLoan"},
    {"approved rows carry the values of their latest trace",
     "select count(*) from tblLoansTransactions t join tblLoan_Trace_Trn v on v.idSystemTrace = t.idLast_SysTrace "
     "where t.iTrnStatus = 2 and (v.dDate, v.fDebit, v.fCredit, v.fRateTotal) "
     "is distinct from (t.dDate, t.fDebit, t.fCredit, t.fRateTotal)"},
    {"a decided trace was decided by someone other than its submitter",
     "select count(*) from tblLoanSystemTrace where iTraceAction in (2, 3) "
     "and (idUserActioned is null or idUserActioned = idUserSubmitted or dtActioned < dtSubmitted)"},
    {"numbers are well formed, unique, and below their series' next value",
     "with u(s, n) as ("
     " select 'BorrowerAccountNumber', split_part(cAccountNumber, '/', 1)::text from mtblBorrower"
     " union all select 'BorrowerAccountNumber', split_part(cAccountNumber, '/', 1) from mtblLender"
     " union all select case LoanDeposit when 1 then 'LoanAccountNumber' else 'DepositAccountNumber' end, cLoanNumber"
     " from tblLoans"
     " union all select 'LoanTraceNumber', cSystemTraceNumber from tblLoanSystemTrace"
     " union all select 'MandateContractNumber', cContractNumber from tblMandateContract"
     " union all select 'MandateContractTraceNumber', cSystemTraceNumber from tblMandate_Trace_Contract) "
     "select (select count(*) from u join tblSysNumberSeries s on s.cSeriesName = u.s "
     "        where case when u.n ~ ('^' || s.cPrefix || '[0-9]+$') "
     "                   then substr(u.n, length(s.cPrefix) + 1)::bigint >= s.iNextValue else true end) "
     "     + (select count(*) from (select 1 from u group by s, n having count(*) > 1) d)"},
    {"party account numbers end in the borrower type or L",
     "select (select count(*) from mtblBorrower b join tblLupBorrowerType bt on bt.idBorrowerType = b.idBorrowerType "
     "        where b.cAccountNumber not like '%/' || bt.cBorrowerType) "
     "     + (select count(*) from mtblLender where cAccountNumber not like '%/L')"},
    {"the group links are the chains of parents",
     "with recursive up(idAncestor, idMember) as ("
     " select idBorrowerParent, idBorrower from mtblBorrower where idBorrowerParent is not null"
     " union select b.idBorrowerParent, up.idMember from up join mtblBorrower b on b.idBorrower = up.idAncestor"
     " where b.idBorrowerParent is not null) "
     "select count(*) from ((select idAncestor, idMember from up except select idBorrower, idCoBorrower "
     "from mtblBorrowerHierarchy) union all (select idBorrower, idCoBorrower from mtblBorrowerHierarchy "
     "except select idAncestor, idMember from up)) d"},
    {"identity sequences are past the keys",
     "select count(*) from (values "
     " ((select max(idBorrower)::bigint from mtblBorrower), pg_get_serial_sequence('mtblborrower', 'idborrower')),"
     " ((select max(idLoan) from tblLoans), pg_get_serial_sequence('tblloans', 'idloan')),"
     " ((select max(idLoanTrn) from tblLoansTransactions), pg_get_serial_sequence('tblloanstransactions', 'idloantrn')),"
     " ((select max(idSystemTrace) from tblLoanSystemTrace), pg_get_serial_sequence('tblloansystemtrace', 'idsystemtrace'))"
     ") v(m, s) join pg_sequences q on q.schemaname || '.' || q.sequencename = v.s "
     "where v.m > coalesce(q.last_value, 0)"},
};

// Checks every rule in kBookRules. Each rule runs under its own trace and uses EXPECT, so one run
// reports all broken rules together, each with its label.
void expectBookRules(PgSession &s)
{
    for (const Check &c : kBookRules) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.scalar(QString::fromLatin1(c.sql)), QStringLiteral("0"));
    }
}

// Stored figures that differ from what the database's ledger routine figures
// as at the given day.
QString figuresDifferingFromTheLedger(PgSession &s, const QString &asAt)
{
    // Recomputes every account's figures with fnLedgerFigures as at asAt, up to infinity, and
    // counts the transactions whose stored figures differ. The row-wise "is distinct from" treats
    // two nulls as equal, so a null on both sides does not count as a difference.
    return s.scalar(QStringLiteral(
                        "select count(*) from tblLoansTransactions t "
                        "join fnLedgerFigures((select array_agg(idLoan) from tblLoans), $1::timestamp, 'infinity') f "
                        "on f.idLoanTrn = t.idLoanTrn "
                        "where (t.iRowNum, t.fRunningBalance, t.iInterestDays, t.dInterest_DateUpTo, t.fInterest_onTRN, "
                        "t.fAccumulated_Interest, t.fInclPending_Value, t.fInclPending_Balance, t.iInclPending_Days, "
                        "t.dInclPending_Interest_DateUpTo, t.fInclPending_Interest, t.fInclPending_AccInterest) "
                        "is distinct from (f.iRowNum, f.fRunningBalance, f.iInterestDays, f.dInterest_DateUpTo, "
                        "f.fInterest_onTRN, f.fAccumulated_Interest, f.fInclPending_Value, f.fInclPending_Balance, "
                        "f.iInclPending_Days, f.dInclPending_Interest_DateUpTo, f.fInclPending_Interest, "
                        "f.fInclPending_AccInterest)"),
                    {asAt});
}

// Tables whose row counts together show what a load wrote.
const char *const kBookTables[] = {
    "tblSysUsers", "tblSysCurrency", "tblSysCurrencyHist", "mtblProduct", "tblLupMarketSegment",
    "tblLupSectorCode", "tblLupAdministrator", "tblLupMarketer", "tblLupBorrowerType", "tblLupExcoMember",
    "tblLupCountry", "mtblBorrower", "mtblBorrowerHierarchy", "mtblLender", "tblMandateContract",
    "tblMandate_Trace_Contract", "tblMandateProducts", "tblMandateParticipants", "tblMandateLimits",
    "tblMandate_Trace_Products", "tblMandate_Trace_Participants", "tblMandate_Trace_Limits", "tblLoans",
    "tblLoansAddress", "tblLoansTransactions", "tblLoanSystemTrace", "tblLoan_Trace_Trn", "tblSysNumberSeries",
};

// Returns a string like "tblSysUsers=2 ... series=Name:next,...". The number series are part of
// it, so a second load that only moved a series forward would still change the string.
QString rowCounts(PgSession &s)
{
    QStringList parts;
    for (const char *t : kBookTables)
        parts << QString::fromLatin1(t) + u'=' +
                     s.scalar(QStringLiteral("select count(*) from ") + QString::fromLatin1(t));
    parts << QStringLiteral("series=") +
                 s.scalar(QStringLiteral("select string_agg(cSeriesName || ':' || iNextValue, ',' order by cSeriesName) "
                                         "from tblSysNumberSeries"));
    return parts.join(u' ');
}

// The schema's constraints and indexes, to see that a load put back what it
// set aside.
QString catalogSnapshot(PgSession &s)
{
    // Lists every constraint with its definition, every index definition and the name of any
    // invalid index, all sorted into one string. Comparing it before and after a load shows a
    // constraint or index that was dropped and not put back, or that was rebuilt as invalid.
    return s.scalar(QStringLiteral(
        "select string_agg(x, E'\\n' order by x) from ("
        " select conrelid::regclass || ' ' || conname || ' ' || pg_get_constraintdef(oid) as x"
        " from pg_constraint where connamespace = 'public'::regnamespace"
        " union all select indexdef from pg_indexes where schemaname = 'public'"
        " union all select 'invalid ' || indexrelid::regclass from pg_index where not indisvalid) c"));
}

// One demo book shared by the tests that only read it.
class SeedDemoBook : public ::testing::Test {
protected:
    // Creates one database and loads the demo book into it, once for the whole suite. The tests
    // below that use it must leave it as they found it.
    static void SetUpTestSuite()
    {
        db_ = std::make_unique<TestDatabase>();
        const RunResult r = runScript(QStringLiteral("dbsetup"), db_->name(), {QStringLiteral("--demo")});
        ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    }
    // Destroying the TestDatabase after the last test releases the shared database.
    static void TearDownTestSuite() { db_.reset(); }
    static PgSession &session() { return db_->session(); }

    static std::unique_ptr<TestDatabase> db_;
};

std::unique_ptr<TestDatabase> SeedDemoBook::db_;

}  // namespace

// The row counts before and after the first load must differ. After a second load they must be
// unchanged, and qv_seeds must hold exactly one demo row, so the second run loaded nothing.
TEST(Seed, DemoLoadsOnceAndASecondRunChangesNothing)
{
    TestDatabase db;
    auto &s = db.session();
    const QString empty = rowCounts(s);

    const RunResult first = runScript(QStringLiteral("dbsetup"), db.name(), {QStringLiteral("--demo")});
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
    const QString loaded = rowCounts(s);
    EXPECT_NE(loaded, empty);

    const RunResult second = runScript(QStringLiteral("dbsetup"), db.name(), {QStringLiteral("--demo")});
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    EXPECT_EQ(rowCounts(s), loaded);
    EXPECT_EQ(s.scalar(QStringLiteral("select count(*) from qv_seeds where name = 'demo'")), QStringLiteral("1"));
}

TEST_F(SeedDemoBook, HoldsWhatANewUserExplores)
{
    struct Fact {
        const char *what;
        const char *sql;
        const char *expected;
    };
    // Each fact is a query that returns one value and the text that value must equal, so the
    // contents of the demo book are pinned down one item at a time.
    const Fact facts[] = {
        {"users", "select string_agg(cUserLoginName, ',' order by cUserLoginName) from tblSysUsers", "admin,clerk"},
        {"default currency", "select string_agg(cCurrCode, ',') from tblSysCurrency where bDefault", "ZAR"},
        {"currencies with a rate on the last business day",
         "select count(distinct idCurrency) from tblSysCurrencyHist where dDate = '2026-12-11'", "4"},
        {"rates kept on weekends", "select count(*) from tblSysCurrencyHist where extract(isodow from dDate) > 5", "0"},
        {"lookup tables with fewer than three rows",
         "select count(*) from (values ((select count(*) from tblLupMarketSegment)), ((select count(*) from "
         "tblLupSectorCode)), ((select count(*) from tblLupAdministrator)), ((select count(*) from tblLupMarketer)), "
         "((select count(*) from tblLupBorrowerType)), ((select count(*) from tblLupExcoMember)), ((select count(*) "
         "from tblLupCountry))) v(n) where n < 3",
         "0"},
        {"products by kind",
         "select string_agg(t.cType || ':' || n, ',' order by t.cType) from (select iSysTrnType, count(*) n "
         "from mtblProduct group by 1) p join tblSysTrnTypes t on t.idSysTrnTypes = p.iSysTrnType",
         "Deposit Type:3,Loan Accounts:4"},
        {"borrower codes shorter than three", "select count(*) from mtblBorrower where length(cBorrowerCode) < 3", "0"},
        {"borrowers and the holding company's subsidiaries",
         "select count(*) || '/' || (select count(*) from mtblBorrower b join mtblBorrower p on p.idBorrower = "
         "b.idBorrowerParent where p.cBorrowerCode = 'KHGROUP') from mtblBorrower",
         "6/3"},
        {"lenders", "select count(*) from mtblLender", "4"},
        {"contracts and their traces by status",
         "select (select count(*) from tblMandateContract) || ':' || string_agg(iActionStatus || '=' || n, ',' "
         "order by iActionStatus) from (select iActionStatus, count(*) n from tblMandate_Trace_Contract group by 1) x",
         "2:0=1,1=2"},
        {"accounts by kind and status",
         "select string_agg(LoanDeposit || '/' || iStatus || '=' || n, ',' order by LoanDeposit, iStatus) "
         "from (select LoanDeposit, iStatus, count(*) n from tblLoans group by 1, 2) x",
         "1/1=1,1/2=8,2/2=5,2/3=1"},
        {"accounts without an address",
         "select count(*) from tblLoans l where not exists (select 1 from tblLoansAddress a where a.idLoan = l.idLoan)",
         "0"},
        {"open accounts with less than five rows",
         "select count(*) from tblLoans l where l.iStatus = 2 and (select count(*) from tblLoansTransactions t "
         "where t.idLoan = l.idLoan) < 5",
         "1"},
        {"rows by status", "select string_agg(iTrnStatus || '=' || (n > 0)::text, ',' order by iTrnStatus) from "
                           "(select iTrnStatus, count(*) n from tblLoansTransactions group by 1) x",
         "1=true,2=true,4=true"},
        {"pending rows not submitted by clerk",
         "select count(*) from tblLoansTransactions t join tblLoanSystemTrace s on s.idSystemTrace = t.idLast_SysTrace "
         "join tblSysUsers u on u.idUser = s.idUserSubmitted where t.iTrnStatus = 1 and u.cUserLoginName <> 'clerk'",
         "0"},
        {"kinds of rows booked",
         "select string_agg(distinct iTrnType::text, ',' order by iTrnType::text) from tblLoansTransactions",
         "1,101,104,2,3,5,6"},
        {"kinds of rows without a trace (only the system books them)",
         "select string_agg(distinct iTrnType::text, ',' order by iTrnType::text) from tblLoansTransactions "
         "where idLast_SysTrace is null",
         "101,104"},
        {"traces waiting or declined, and who submitted the decided ones",
         "select string_agg(a || '=' || n, ',' order by a) || ' ' || "
         "(select string_agg(distinct u.cUserLoginName, ',' order by u.cUserLoginName) from tblLoanSystemTrace s "
         "join tblSysUsers u on u.idUser = s.idUserSubmitted where s.iTraceAction in (2, 3)) "
         "from (select coalesce(iTraceAction, 1) a, count(*) n from tblLoanSystemTrace "
         "where coalesce(iTraceAction, 1) <> 2 group by 1) x",
         "1=5,3=1 admin,clerk"},
        {"last business date", "select max(dDate)::date::text from tblLoansTransactions", "2026-12-11"},
        {"closed account's closing date is its last row's",
         "select count(*) from tblLoans l where l.iStatus = 3 and l.dClosedDate = (select max(dDate) from "
         "tblLoansTransactions t where t.idLoan = l.idLoan and t.iTrnType = 3)",
         "1"},
    };
    // Each fact runs under a trace named by its what, so a failure names the fact that broke.
    for (const Fact &f : facts) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(session().scalar(QString::fromLatin1(f.sql)), QString::fromUtf8(f.expected));
    }
}

TEST_F(SeedDemoBook, KeepsTheBookRules)
{
    expectBookRules(session());
}

// Each contract must match its approved trace. The header must point to a trace of its own with
// status 1 and the same limit and parties, and each of its three lists must equal that trace's
// list.
TEST_F(SeedDemoBook, ContractsHoldTheListsOfTheirApprovedTrace)
{
    // Each list of the contract and of its approved trace, compared both ways.
    const char *lists[][2] = {
        {"select idMandateContract, idProduct, iTenorDays, fLimit, cNotes from tblMandateProducts",
         "select idMandateContract, idProduct, iTenorDays, fLimit, cNotes from tblMandate_Trace_Products"},
        {"select idMandateContract, iType, idLender_Participant, iTenorDays, idCurrency, fLimit, cNotes "
         "from tblMandateParticipants",
         "select idMandateContract, iType, idLender_Participant, iTenorDays, idCurrency, fLimit, cNotes "
         "from tblMandate_Trace_Participants"},
        {"select idMandateContract, iType, idCurrency, idLender_Participant, idProduct, iTenorDays, fLimit, cNotes "
         "from tblMandateLimits",
         "select idMandateContract, iType, idCurrency, idLender_Participant, idProduct, iTenorDays, fLimit, cNotes "
         "from tblMandate_Trace_Limits"},
    };
    auto &s = session();
    // The left join yields a null status when idLastUpdatedTrace points to a missing trace or to
    // another contract's trace, and "is distinct from 1" counts that row as an error.
    EXPECT_EQ(s.scalar(QStringLiteral(
                  "select count(*) from tblMandateContract mc left join tblMandate_Trace_Contract tc "
                  "on tc.idMandateTraceContract = mc.idLastUpdatedTrace and tc.idMandateContract = mc.idMandateContract "
                  "where tc.iActionStatus is distinct from 1 or tc.fLimit <> mc.fLimit "
                  "or (tc.idBorrower, tc.idLender, tc.idCurrency) <> (mc.idBorrower, mc.idLender, mc.idCurrency)")),
              QStringLiteral("0"));
    for (const auto &l : lists) {
        const QString contract = QString::fromLatin1(l[0]);
        // Takes only the trace rows of each contract's latest trace, so older traces do not take
        // part in the comparison.
        const QString approved = QString::fromLatin1(l[1]) +
                                 QStringLiteral(" where idMandateTraceContract in "
                                                "(select idLastUpdatedTrace from tblMandateContract)");
        SCOPED_TRACE(l[0]);
        // Each list must hold rows, so that the equality check below cannot pass just because both
        // sides are empty.
        EXPECT_NE(s.scalar(QStringLiteral("select count(*) from (") + contract + QStringLiteral(") x")),
                  QStringLiteral("0"));
        // "except all" in both directions compares the lists as multisets. For example, a product
        // row held twice by the contract but once by its trace leaves one row in the first
        // difference, so the count is 1.
        EXPECT_EQ(s.scalar(QStringLiteral("select count(*) from ((") + contract + QStringLiteral(" except all ") +
                           approved + QStringLiteral(") union all (") + approved + QStringLiteral(" except all ") +
                           contract + QStringLiteral(")) d")),
                  QStringLiteral("0"));
    }
}

TEST_F(SeedDemoBook, UsersSignInWithTheirRights)
{
    struct User {
        const char *login;
        const char *password;
        const char *rights;  // the nine rights in order, t or f
    };
    const User users[] = {
        {"admin", "admin123", "ttttttttt"},
        {"clerk", "clerk123", "fffftfftt"},
    };
    // sodium_init returns 0, or 1 if it was already done, and -1 on failure. It must run before
    // the hash can be verified.
    ASSERT_GE(sodium_init(), 0);
    for (const User &u : users) {
        SCOPED_TRACE(u.login);
        const auto row = session().rows(
            QStringLiteral("select (select c.cHash from tblSysUserCredential c where c.idUser = tblSysUsers.idUser), "
                           "bActive::text, "
                           "concat(b_SysSystemSettings::int, b_SysGeneralSettings::int, b_SetBorrowerLookups::int, "
                           "b_SetGeneralSettings::int, b_MasBorrowers::int, b_MasLenders::int, b_MasMandates::int, "
                           "b_TrnAccessAccounts::int, b_TrnManageAccounts::int), "
                           "(length(cEmailAddress) > 0 and length(cUserFullName) > 0)::text "
                           "from tblSysUsers where cUserLoginName = $1"),
            {QString::fromLatin1(u.login)});
        // Exactly one user row must match the login; the checks below read columns 0 to 3 of it.
        ASSERT_EQ(row.size(), 1u);
        const QByteArray hash = row[0][0].toUtf8();
        EXPECT_TRUE(hash.startsWith("$argon2id$v=19$"));
        // crypto_pwhash_str_verify returns 0 only when the password matches the stored argon2id
        // hash. A wrong password must fail.
        EXPECT_EQ(crypto_pwhash_str_verify(hash.constData(), u.password, std::strlen(u.password)), 0);
        EXPECT_NE(crypto_pwhash_str_verify(hash.constData(), "wrong", 5), 0);
        EXPECT_EQ(row[0][1], QStringLiteral("true"));
        // The nine rights come back as 0 and 1 digits. For example, "fffftfftt" becomes
        // "000010011", which is the order of the concat above.
        EXPECT_EQ(row[0][2], QString::fromLatin1(u.rights).replace(u't', u'1').replace(u'f', u'0'));
        EXPECT_EQ(row[0][3], QStringLiteral("true"));
    }
}

TEST_F(SeedDemoBook, FiguresAreTheLedgersAsAtTheLastBusinessDay)
{
    auto &s = session();
    // Every stored figure must equal what the ledger computes as at the demo's last business day.
    EXPECT_EQ(figuresDifferingFromTheLedger(s, QStringLiteral("2026-12-11")), QStringLiteral("0"));
    // Rows of types 6 and 101 are the ones after which accumulated interest starts again. Approved
    // rows of those types must carry the interest the ledger has accrued up to them, rounded to
    // cents.
    EXPECT_EQ(s.scalar(QStringLiteral(
                  "select count(*) from tblLoansTransactions t where t.iTrnType in (6, 101) and t.iTrnStatus = 2 "
                  "and t.fValue <> round(fnLedgerAccrued(t.idLoan, t.dDate, t.idLoanTrn), 2)")),
              QStringLiteral("0"));

    // Every account's own figures are the ledger's of that day, and nothing
    // is left flagged for a recalculation.
    EXPECT_EQ(s.scalar(QStringLiteral(
                  "select count(*) from tblLoans l cross join lateral fnViewLoan_GetBalanceOnDay(l.idLoan, "
                  "'2026-12-11') b where l.fCurrentBalance <> b.fCurrentBalance or l.iPendingTrns <> b.iPendingTrn "
                  "or b.iAfterBalanceDateTrn <> 0")),
              QStringLiteral("0"));
    // Sums the flagged loans and transactions into a single count, which must be zero.
    EXPECT_EQ(s.scalar(QStringLiteral("select (select count(*) from tblLoans where bMustRecalc) + "
                                      "(select count(*) from tblLoansTransactions where bMustRecalc)")),
              QStringLiteral("0"));

    // The start-of-day run of that day and a recalculation of every account
    // from the beginning find nothing to book or change.
    const QString book = QStringLiteral(
        "select md5((select string_agg(l::text, E'\\n' order by l.idLoan) from tblLoans l) || "
        "(select string_agg(t::text, E'\\n' order by t.idLoanTrn) from tblLoansTransactions t))");
    const QString before = s.scalar(book);
    // Both recalculations run inside a transaction that is rolled back, so the shared demo
    // database stays the same for the other tests in the suite.
    s.exec(QStringLiteral("begin"));
    s.exec(QStringLiteral("call sysspRecalcLoan_Interest_AllOpen('2026-12-11', true)"));
    EXPECT_EQ(s.scalar(book), before);
    const auto loans = s.rows(QStringLiteral("select idLoan from tblLoans order by idLoan"));
    // Each account is recalculated from its beginning. The call must return an empty string and
    // must not change the hash.
    for (const QStringList &l : loans)
        EXPECT_EQ(s.scalar(QStringLiteral("call spRecalcLoan_Interest_FromBegining($1::bigint, '2026-12-11', '')"),
                           {l[0]}),
                  QString())
            << "account " << l[0].toStdString();
    EXPECT_EQ(s.scalar(book), before);
    s.exec(QStringLiteral("rollback"));
}

// Uses its own database because it approves rows and would change the shared demo book.
TEST(Seed, DemoPendingWorkIsDecidedByTheOtherUser)
{
    TestDatabase db;
    const RunResult r = runScript(QStringLiteral("dbsetup"), db.name(), {QStringLiteral("--demo")});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    auto &s = db.session();

    const QString admin = s.scalar(QStringLiteral("select idUser from tblSysUsers where cUserLoginName = 'admin'"));
    const QString clerk = s.scalar(QStringLiteral("select idUser from tblSysUsers where cUserLoginName = 'clerk'"));
    // Type 1 rows are left out. For every other pending row, the row, its account, its latest
    // trace and its type are the arguments of the action call.
    const auto pending = s.rows(QStringLiteral(
        "select idLoan, idLoanTrn, idLast_SysTrace, iTrnType from tblLoansTransactions "
        "where iTrnStatus = 1 and iTrnType <> 1 order by idLoanTrn"));
    ASSERT_FALSE(pending.empty());
    // The pending-inclusive balance of each open account is recorded before any approval. Once
    // every pending row has been approved, the current balances must equal these values.
    const QString expected = s.scalar(QStringLiteral(
        "select string_agg(cLoanNumber || '=' || fBalance_InclPending, ',' order by cLoanNumber) from tblLoans "
        "where iStatus = 2"));

    const QString call = QStringLiteral(
        "call spLoanTransaction_Action(0, $1::bigint, $2::bigint, $3::bigint, $4::integer, '', $5::integer, '')");
    for (const QStringList &p : pending) {
        SCOPED_TRACE(p.join(u' ').toStdString());
        // The clerk submitted these rows, so the clerk's own action must be refused with a
        // message. The admin's action must then succeed and return an empty string. The clerk is
        // tried first so that the refusal is checked while the row is still pending.
        EXPECT_FALSE(s.scalar(call, {p[0], p[1], p[2], clerk, p[3]}).isEmpty());  // four eyes
        EXPECT_EQ(s.scalar(call, {p[0], p[1], p[2], admin, p[3]}), QString());
    }
    EXPECT_EQ(s.scalar(QStringLiteral(
                  "select string_agg(cLoanNumber || '=' || fCurrentBalance, ',' order by cLoanNumber) from tblLoans "
                  "where iStatus = 2")),
              expected);
    // The approvals must leave the book consistent with every rule.
    expectBookRules(s);
}

TEST(SeedGenbook, MakesTheBookAskedForAndPutsTheSchemaBack)
{
    struct Case {
        bool demoFirst;  // a small load onto a bigger book keeps the indexes
        int borrowers, accounts, transactions;
    };
    // The first case runs genbook on an empty database. The second runs it on top of the demo
    // book, where the new rows are fewer than the rows already present.
    const Case cases[] = {{false, 3, 10, 20}, {true, 2, 5, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "demo first " << c.demoFirst << ", " << c.borrowers << "/" << c.accounts
                                        << "/" << c.transactions);
        TestDatabase db;
        auto &s = db.session();
        if (c.demoFirst) {
            const RunResult r = runScript(QStringLiteral("dbsetup"), db.name(), {QStringLiteral("--demo")});
            ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
        }
        // The snapshot is taken before genbook, to compare with the one taken after it.
        const QString catalog = catalogSnapshot(s);
        const QString countsBefore = QStringLiteral(
            "select (select count(*) from mtblBorrower) || ',' || (select count(*) from tblLoans) || ',' || "
            "(select count(*) from tblLoansAddress) || ',' || (select count(*) from tblLoansTransactions) || ',' || "
            "(select count(*) from tblLoanSystemTrace) || ',' || (select count(*) from tblLoan_Trace_Trn)");
        const QStringList before = s.scalar(countsBefore).split(u',');
        // New accounts are those with a key above this one. coalesce turns an empty table into 0.
        const QString lastLoan = s.scalar(QStringLiteral("select coalesce(max(idLoan), 0) from tblLoans"));

        const RunResult r = runScript(QStringLiteral("genbook"), db.name(),
                                      {QStringLiteral("--borrowers"), QString::number(c.borrowers),
                                       QStringLiteral("--accounts"), QString::number(c.accounts),
                                       QStringLiteral("--transactions"), QString::number(c.transactions)});
        ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(QStringLiteral("total"))) << r.output.toStdString();

        const QStringList after = s.scalar(countsBefore).split(u',');
        // For example, 10 accounts with 20 transactions each add 200 rows to each of the
        // transactions, trace and trace-value tables. Borrowers grow by the number asked for, and
        // addresses by one per account.
        const int rows = c.accounts * c.transactions;
        const int added[] = {c.borrowers, c.accounts, c.accounts, rows, rows, rows};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(after[i].toInt() - before[i].toInt(), added[i]) << "count " << i;

        // Each new account must be open, hold exactly the requested number of approved rows, and
        // belong to one of the last c.borrowers borrowers created.
        EXPECT_EQ(s.scalar(QStringLiteral(
                      "select count(*) from tblLoans l where l.idLoan > $1::bigint and (l.iStatus <> 2 or "
                      "(select count(*) from tblLoansTransactions t where t.idLoan = l.idLoan and t.iTrnStatus = 2) "
                      "<> $2::integer or l.idBorrower not in (select idBorrower from mtblBorrower "
                      "order by idBorrower desc limit $3::integer))"),
                      {lastLoan, QString::number(c.transactions), QString::number(c.borrowers)}),
                  QStringLiteral("0"));
        // The new accounts must use every new borrower, not just some of them.
        EXPECT_EQ(s.scalar(QStringLiteral("select count(distinct idBorrower) from tblLoans where idLoan > $1::bigint"),
                           {lastLoan}),
                  QString::number(c.borrowers));
        expectBookRules(s);
        EXPECT_EQ(catalogSnapshot(s), catalog);
        // The new accounts' figures must equal the ledger's as at today, since genbook's own as-at
        // day is today's date.
        EXPECT_EQ(s.scalar(QStringLiteral(
                      "select count(*) from tblLoansTransactions t join fnLedgerFigures((select "
                      "array_agg(idLoan) from tblLoans where idLoan > $1::bigint), current_date, 'infinity') f "
                      "on f.idLoanTrn = t.idLoanTrn where (t.fRunningBalance, t.iInterestDays, "
                      "t.dInterest_DateUpTo, t.fInterest_onTRN, t.fAccumulated_Interest, t.fInclPending_Balance, "
                      "t.fInclPending_AccInterest, t.iRowNum) is distinct from (f.fRunningBalance, "
                      "f.iInterestDays, f.dInterest_DateUpTo, f.fInterest_onTRN, f.fAccumulated_Interest, "
                      "f.fInclPending_Balance, f.fInclPending_AccInterest, f.iRowNum)"),
                      {lastLoan}),
                  QStringLiteral("0"));
    }
}

TEST(SeedGenbook, RefusesAnythingButThreePositiveNumbers)
{
    // Zero, a negative number, trailing text, exponent notation, a missing option and an extra
    // argument must each be refused.
    const QStringList cases[] = {
        {QStringLiteral("--borrowers"), QStringLiteral("0"), QStringLiteral("--accounts"), QStringLiteral("1"),
         QStringLiteral("--transactions"), QStringLiteral("1")},
        {QStringLiteral("--borrowers"), QStringLiteral("-3"), QStringLiteral("--accounts"), QStringLiteral("1"),
         QStringLiteral("--transactions"), QStringLiteral("1")},
        {QStringLiteral("--borrowers"), QStringLiteral("1"), QStringLiteral("--accounts"),
         QStringLiteral("1; drop table tblLoans"), QStringLiteral("--transactions"), QStringLiteral("1")},
        {QStringLiteral("--borrowers"), QStringLiteral("1"), QStringLiteral("--accounts"), QStringLiteral("1e3"),
         QStringLiteral("--transactions"), QStringLiteral("1")},
        {QStringLiteral("--borrowers"), QStringLiteral("1"), QStringLiteral("--accounts"), QStringLiteral("1")},
        {QStringLiteral("--borrowers"), QStringLiteral("1"), QStringLiteral("--accounts"), QStringLiteral("1"),
         QStringLiteral("--transactions"), QStringLiteral("1"), QStringLiteral("--extra")},
    };
    TestDatabase db;
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const RunResult r = runScript(QStringLiteral("genbook"), db.name(), args);
        // The refusal must come with exit code 2, not with a crash or a general failure.
        EXPECT_EQ(r.exitCode, 2) << r.output.toStdString();
    }
    // None of the refused runs may have written an account, so the empty database still has no
    // loans.
    EXPECT_EQ(db.session().scalar(QStringLiteral("select count(*) from tblLoans")), QStringLiteral("0"));
}
