// The shared server operations in the database: number series, the borrower
// hierarchy, approval and decline of mandate-contract traces, the default
// VAT, the day's exchange rates and the collateral totals.
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QSet>

#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using qv::test::PgSession;
using qv::test::TestDatabase;

namespace {

// Gives the decimal text of an id or count, because every parameter handed to a session call here
// travels as a QString.
QString str(qint64 v)
{
    return QString::number(v);
}

// Runs several statements at once.
void script(PgSession &s, const QString &sql)
{
    // tryExec answers with the error text, or an empty string on success. Throwing here makes a
    // fixture's setup stop at the first failing batch, so the tests never run on half-built data.
    const QString error = s.tryExec(sql);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

// What a call on another thread answered, or the error it raised.
struct Outcome {
    // Filled by the worker thread and read only after join(), so no lock is needed. An empty error
    // with an empty value is a valid answer: it is how the decision procedures report success.
    QString value;
    // Holds the exception's text. An exception that escapes a std::thread function would terminate
    // the whole test binary, so it is caught and kept here instead.
    QString error;
};

// Waits until the backend pid is blocked on a lock (or gives up after 10 s).
bool waitUntilBlocked(PgSession &observer, const QString &pid)
{
    // 1000 tries 10 ms apart give about a 10 s budget. The observer must be a different connection
    // from the waiting one. coalesce turns the NULL of a backend that is not waiting into '', so
    // the comparison stays false rather than NULL.
    for (int i = 0; i < 1000; ++i) {
        if (observer.scalar(QStringLiteral("select coalesce(wait_event_type, '') from pg_stat_activity "
                                           "where pid = $1"),
                            {pid}) == QStringLiteral("Lock"))
            return true;
        // Polling is needed because the blocked call runs on another thread and gives no signal of
        // its own when it starts waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On timeout, callers still commit and join before they assert, so the waiting thread is
    // always released and joined.
    return false;
}

// ---------------------------------------------------------------------------
// Number series
// ---------------------------------------------------------------------------

QString callNumber(PgSession &s, const QString &proc, const QString &mustIncrement)
{
    // The flag goes in as text: "true" takes the number, "false" or a null string only previews
    // it. The empty second argument fills the procedure's second parameter, and scalar reads back
    // the single value the call answers.
    return s.scalar(QStringLiteral("call %1($1, $2)").arg(proc), {mustIncrement, QStringLiteral("")});
}

// One row per numbering procedure: the procedure, the name of its row in tblSysNumberSeries, and
// the numbers a fresh database should give first and second.
struct SeriesCase {
    const char *proc;
    const char *series;
    const char *first;
    const char *second;
};

// Prefix and width differ per series. For example AC plus six digits gives AC000001, MCT plus
// seven gives MCT0000001, and LT plus eight gives LT00000001.
const SeriesCase kSeries[] = {
    {"spNewBorrowerAccountNum", "BorrowerAccountNumber", "AC000001", "AC000002"},
    {"spNewMandateContNumber", "MandateContractNumber", "MC000001", "MC000002"},
    {"spNewMandateContTraceNumber", "MandateContractTraceNumber", "MCT0000001", "MCT0000002"},
    {"spNewLoanAccountNumber", "LoanAccountNumber", "LN000001", "LN000002"},
    {"spNewLoanTraceNumber", "LoanTraceNumber", "LT00000001", "LT00000002"},
    {"spNewDepositAccountNumber", "DepositAccountNumber", "DP000001", "DP000002"},
    {"spNewCollatAccountNumber", "CollatAccountNumber", "CA000001", "CA000002"},
    {"spNewCollatTraceNumber", "CollatTraceNumber", "CT00000001", "CT00000002"},
    {"spNewCollatNumber", "CollatNumber", "CN000001", "CN000002"},
};

// For every series: previews repeat without consuming, a take returns exactly the number last
// previewed, and only then does the preview move on.
TEST(SharedOperationsNumbers, PreviewsRepeatAndTheNextTakeGivesThePreview)
{
    TestDatabase db;
    auto &s = db.session();
    for (const SeriesCase &c : kSeries) {
        SCOPED_TRACE(c.proc);
        const QString proc = QString::fromLatin1(c.proc);
        EXPECT_EQ(callNumber(s, proc, QStringLiteral("false")), QLatin1String(c.first));
        EXPECT_EQ(callNumber(s, proc, QStringLiteral("false")), QLatin1String(c.first));
        // An unset flag previews too.
        EXPECT_EQ(callNumber(s, proc, QString()), QLatin1String(c.first));
        // The take answers the same number the previews showed, and consumes it.
        EXPECT_EQ(callNumber(s, proc, QStringLiteral("true")), QLatin1String(c.first));
        // After one take the preview has moved to the second number, e.g. AC000002.
        EXPECT_EQ(callNumber(s, proc, QStringLiteral("false")), QLatin1String(c.second));
        // fnPeekNumber, addressed by series name rather than by procedure, must agree with the
        // procedure's own preview.
        EXPECT_EQ(s.scalar(QStringLiteral("select fnPeekNumber($1)"), {QString::fromLatin1(c.series)}),
                  QLatin1String(c.second));
    }
    // Each procedure moved its own series and no other: every series was taken once.
    EXPECT_EQ(
        s.scalar(QStringLiteral("select string_agg(distinct iNextValue::text, ',') from tblSysNumberSeries")),
        QStringLiteral("2"));
}

// A preview reserves nothing. Two editors that both saw AC000001 still get AC000001 and AC000002
// when they save one after the other, and the next preview is AC000003.
TEST(SharedOperationsNumbers, BorrowerAndLenderTakeConsecutiveNumbersOfTheSharedSeries)
{
    TestDatabase db;
    auto &s = db.session();
    const QString proc = QStringLiteral("spNewBorrowerAccountNum");
    // Both editors open at once show the same preview.
    EXPECT_EQ(callNumber(s, proc, QStringLiteral("false")), QStringLiteral("AC000001"));
    EXPECT_EQ(callNumber(s, proc, QStringLiteral("false")), QStringLiteral("AC000001"));
    // The borrower saves first, then the lender.
    EXPECT_EQ(callNumber(s, proc, QStringLiteral("true")), QStringLiteral("AC000001"));
    EXPECT_EQ(callNumber(s, proc, QStringLiteral("true")), QStringLiteral("AC000002"));
    EXPECT_EQ(callNumber(s, proc, QStringLiteral("false")), QStringLiteral("AC000003"));
}

// The counter is written directly, then previewed and taken. Padding only fills up to six digits
// and never truncates: 7 gives AC000007, but 1000000 has seven digits and gives AC1000000, not
// AC000000.
TEST(SharedOperationsNumbers, NumbersAreZeroPaddedAndNeverCut)
{
    TestDatabase db;
    auto &s = db.session();
    const struct {
        const char *next;
        const char *expected;
    } cases[] = {
        {"7", "AC000007"},
        {"999999", "AC999999"},
        {"1000000", "AC1000000"},
        {"12345678901", "AC12345678901"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.next);
        // Setting iNextValue by hand stands in for a series that has already handed out many
        // numbers.
        s.exec(QStringLiteral("update tblSysNumberSeries set iNextValue = $1 "
                              "where cSeriesName = 'BorrowerAccountNumber'"),
               {QString::fromLatin1(c.next)});
        // The preview and the take must both render the same padded text for the same counter
        // value.
        EXPECT_EQ(callNumber(s, QStringLiteral("spNewBorrowerAccountNum"), QStringLiteral("false")),
                  QLatin1String(c.expected));
        EXPECT_EQ(callNumber(s, QStringLiteral("spNewBorrowerAccountNum"), QStringLiteral("true")),
                  QLatin1String(c.expected));
    }
}

// The counter is transactional. A take inside a transaction that is rolled back is undone, so the
// next take hands out LN000001 again instead of leaving a gap.
TEST(SharedOperationsNumbers, ARolledBackTakeGivesItsNumberBackAndAnUnknownSeriesFails)
{
    TestDatabase db;
    auto &s = db.session();
    s.exec(QStringLiteral("begin"));
    EXPECT_EQ(s.scalar(QStringLiteral("select fnTakeNumber('LoanAccountNumber')")),
              QStringLiteral("LN000001"));
    s.exec(QStringLiteral("rollback"));
    EXPECT_EQ(s.scalar(QStringLiteral("select fnTakeNumber('LoanAccountNumber')")),
              QStringLiteral("LN000001"));

    // Both the take and the peek must fail with the "unknown number series" text when the name has
    // no row, rather than returning an empty number.
    for (const char *sql : {"select fnTakeNumber('NoSuchSeries')", "select fnPeekNumber('NoSuchSeries')"})
        EXPECT_TRUE(s.tryExec(QString::fromLatin1(sql)).contains(QStringLiteral("unknown number series")))
            << sql;
    // Once the CollatNumber row is gone, both the preview and the take through the procedure must
    // raise an error.
    s.exec(QStringLiteral("delete from tblSysNumberSeries where cSeriesName = 'CollatNumber'"));
    EXPECT_FALSE(s.tryExec(QStringLiteral("call spNewCollatNumber(false, '')")).isEmpty());
    EXPECT_FALSE(s.tryExec(QStringLiteral("call spNewCollatNumber(true, '')")).isEmpty());
}

// Eight connections take 500 loan trace numbers each at the same moment. No duplicates and no gaps
// means the counter update is serialised across backends.
TEST(SharedOperationsNumbers, EightClientsTaking500EachGet4000DistinctNumbers)
{
    TestDatabase db;
    // 8 × 500 = 4000 numbers, so LT00000001 to LT00004000 must all appear exactly once.
    constexpr int kClients = 8;
    constexpr int kTakes = 500;
    std::vector<QStringList> taken(kClients);
    std::vector<QString> errors(kClients);
    std::latch start(kClients);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            try {
                // Each thread opens its own connection, so the takes really race in separate
                // backends.
                PgSession s(db.settings());
                // The latch releases all eight only once every connection is open, so connection
                // setup does not spread the takes out in time.
                start.arrive_and_wait();
                for (int i = 0; i < kTakes; ++i)
                    taken[c] << callNumber(s, QStringLiteral("spNewLoanTraceNumber"), QStringLiteral("true"));
            } catch (const std::exception &e) {
                errors[c] = QString::fromUtf8(e.what());
            }
        });
    }
    for (auto &t : threads)
        t.join();
    // A thread that failed has a short list, so its error is reported before the counts are
    // compared.
    for (const QString &e : errors)
        ASSERT_TRUE(e.isEmpty()) << e.toStdString();

    QSet<QString> all;
    for (const QStringList &l : taken) {
        EXPECT_EQ(l.size(), kTakes);
        for (const QString &n : l)
            all.insert(n);
    }
    // 4000 distinct entries from 4000 takes means no number was handed out twice.
    ASSERT_EQ(all.size(), kClients * kTakes);
    // Nothing was rolled back, so the numbers are exactly the first 4,000.
    for (int i = 1; i <= kClients * kTakes; ++i)
        ASSERT_TRUE(all.contains(QStringLiteral("LT%1").arg(i, 8, 10, QLatin1Char('0')))) << i;
    // The next preview being LT00004001 confirms that the counter advanced exactly once per take.
    EXPECT_EQ(callNumber(db.session(), QStringLiteral("spNewLoanTraceNumber"), QStringLiteral("false")),
              QStringLiteral("LT00004001"));
}

// ---------------------------------------------------------------------------
// Parties used by the fixtures
// ---------------------------------------------------------------------------

struct Parties {
    // Ids in insertion order: borrower n has code Bn and sits at index n-1.
    QList<int> borrowers;
    // lender and participant are both mtblLender rows (BANK1 and PART1); the mandate tests use the
    // first as the contract's lender and the second as an outside participant.
    int lender = 0;
    int participant = 0;
    int currency = 0;
    // TERM, OVERDRAFT and WORKING in that order, which the mandate lists call P1, P2 and P3.
    QList<int> products;
    QList<int> users;
};

// Builds the minimum reference data a borrower row needs, then the parties on top of it. Every
// call inserts a fresh ZAR currency, so the caller must not have inserted one already.
Parties addParties(PgSession &s, int borrowerCount = 1, int userCount = 3)
{
    Parties p;
    // Each lookup table gets exactly one row, so the cross join in the borrower insert below
    // yields exactly one row per borrower.
    script(
        s,
        QStringLiteral(
            "insert into tblLupBorrowerType (cBorrowerType, cBorrowerTypeDesc) values ('CORP', 'Corporate');"
            "insert into tblLupMarketSegment (cCode, cDesc) values ('RET', 'Retail');"
            "insert into tblLupSectorCode (cCode, cDesc, idMarketSegment) "
            "  select 'AGR', 'Agriculture', idMarketSegment from tblLupMarketSegment;"
            "insert into tblLupAdministrator (cCode, cDesc) values ('ADM', 'Administrator');"
            "insert into tblLupMarketer (cCode, cDesc) values ('MKT', 'Marketer');"));
    // The select over the single-row lookups supplies the foreign keys, and the sector's own
    // market segment is used so the two always agree.
    for (int i = 1; i <= borrowerCount; ++i)
        p.borrowers << s.scalar(QStringLiteral(
                                    "insert into mtblBorrower (cBorrowerCode, cBorrowerName, idBorrowerType, "
                                    "  idMarketSegment, idSectorCode, idAdministrator, idMarketer) "
                                    "select $1, $2, t.idBorrowerType, sc.idMarketSegment, sc.idSectorCode, "
                                    "  a.idAdministrator, m.idMarketer "
                                    "from tblLupBorrowerType t, tblLupSectorCode sc, tblLupAdministrator a, "
                                    "  tblLupMarketer m returning idBorrower"),
                                {QStringLiteral("B%1").arg(i), QStringLiteral("Borrower %1").arg(i)})
                           .toInt();
    p.currency = s.scalar(QStringLiteral("insert into tblSysCurrency (cCurrCode, cCurrDesc) "
                                         "values ('ZAR', 'Rand') returning idCurrency"))
                     .toInt();
    // The code doubles as the lender's name, and both lenders use the fixture's one currency.
    const auto lender = [&](const char *code) {
        return s
            .scalar(QStringLiteral("insert into mtblLender (cLenderCode, cLenderName, idCurrency) "
                                   "values ($1, $1, $2) returning idLender"),
                    {QString::fromLatin1(code), str(p.currency)})
            .toInt();
    };
    p.lender = lender("BANK1");
    p.participant = lender("PART1");
    // The loop order fixes the product ids behind the keys P1, P2 and P3 used in the mandate
    // lists.
    for (const char *code : {"TERM", "OVERDRAFT", "WORKING"})
        p.products << s.scalar(QStringLiteral(
                                   "insert into mtblProduct (cProductCode, cProdDescription, iSysTrnType) "
                                   "values ($1, $1, 1) returning idProduct"),
                               {QString::fromLatin1(code)})
                          .toInt();
    // Users user1, user2 and so on, each with a derived e-mail address. The mandate tests refer to
    // them by these 1-based numbers.
    for (int i = 1; i <= userCount; ++i)
        p.users << s.scalar(QStringLiteral(
                                "insert into tblSysUsers (cUserLoginName, cEmailAddress) "
                                "values ($1::varchar, $1::varchar || '@example.com') returning idUser"),
                            {QStringLiteral("user%1").arg(i)})
                       .toInt();
    return p;
}

// ---------------------------------------------------------------------------
// Borrower hierarchy
// ---------------------------------------------------------------------------

class SharedOperationsHierarchy : public ::testing::Test {
protected:
    // Six borrowers are enough for the chains and branches below. No users are needed here.
    void SetUp() override { parties = addParties(db.session(), 6, 0); }

    // Borrower n of the fixture (1-based); 0 for none.
    QString id(int n) const { return n == 0 ? QString() : str(parties.borrowers.at(n - 1)); }

    // Saving a parent takes two steps, just as the borrower editor does: the parent column is
    // written, then spAddEditBorrowerParent rebuilds that borrower's rows in
    // mtblBorrowerHierarchy. Parent 0 passes a null string, which clears the parent.
    void saveParent(int child, int parent)
    {
        auto &s = db.session();
        s.exec(QStringLiteral("update mtblBorrower set idBorrowerParent = $2 where idBorrower = $1"),
               {id(child), id(parent)});
        s.exec(QStringLiteral("call spAddEditBorrowerParent($1)"), {id(child)});
    }

    // "parent>co-borrower" by the fixture's numbers, sorted.
    QString links()
    {
        // substr(code, 2) strips the B, so a row reads as "ancestor>descendant" by fixture number.
        // The sort is by code text, which matches numeric order for the single digits used here.
        // With no rows, coalesce gives '' rather than NULL.
        return db.session().scalar(QStringLiteral(
            "select coalesce(string_agg(substr(p.cBorrowerCode, 2) || '>' || substr(c.cBorrowerCode, 2), ' ' "
            "  order by p.cBorrowerCode, c.cBorrowerCode), '') "
            "from mtblBorrowerHierarchy h "
            "join mtblBorrower p on p.idBorrower = h.idBorrower "
            "join mtblBorrower c on c.idBorrower = h.idCoBorrower"));
    }

    TestDatabase db;
    Parties parties;
};

// Each step saves one parent and then compares the full link set. A borrower is linked to every
// borrower below it, not only to its direct children: after 4 is placed under 3 in the chain
// 1>2>3>4, there are 3+2+1 = 6 links.
TEST_F(SharedOperationsHierarchy, FollowsParentChangesAlongTheWholeChain)
{
    const struct {
        int child;
        int parent;
        const char *links;
    } steps[] = {
        {2, 1, "1>2"},
        {3, 2, "1>2 1>3 2>3"},
        {4, 3, "1>2 1>3 1>4 2>3 2>4 3>4"},
        {5, 1, "1>2 1>3 1>4 1>5 2>3 2>4 3>4"},
        // Moving 3 carries 4 with it.
        {3, 5, "1>2 1>3 1>4 1>5 3>4 5>3 5>4"},
        {2, 0, "1>3 1>4 1>5 3>4 5>3 5>4"},
        {5, 0, "3>4 5>3 5>4"},
        {6, 4, "3>4 3>6 4>6 5>3 5>4 5>6"},
        {4, 0, "4>6 5>3"},
    };
    // Steps depend on the ones before them, so the table must run in order.
    for (const auto &step : steps) {
        SCOPED_TRACE(QStringLiteral("%1 under %2").arg(step.child).arg(step.parent).toStdString());
        saveParent(step.child, step.parent);
        // For example, after {2, 0}, borrower 2 loses its link to 1 and also its links down to 3
        // and 4, which had already moved under 5.
        EXPECT_EQ(links(), QLatin1String(step.links));
        // Asking again changes nothing.
        db.session().exec(QStringLiteral("call spAddEditBorrowerParent($1)"), {id(step.child)});
        // Running the procedure a second time must neither duplicate rows nor remove any.
        EXPECT_EQ(links(), QLatin1String(step.links));
    }
}

// With 5 under 1 and the chain 1>2>3>4, the list for 3 shows its ancestors 1 and 2 as Borrower and
// its descendant 4 as Co-Borrower. Borrower 5 is on another branch and does not appear.
TEST_F(SharedOperationsHierarchy, TheEditorsHierarchyListShowsTheGroupAboveAndBelow)
{
    saveParent(2, 1);
    saveParent(3, 2);
    saveParent(4, 3);
    saveParent(5, 1);
    // The borrower editor's hierarchy list, for borrower 3.
    const auto rows = db.session().rows(
        QStringLiteral(
            "with l as ("
            "  select case when idBorrower = $1 then idCoBorrower else idBorrower end as BorrowerID,"
            "         case when idBorrower = $1 then 'Co-Borrower' else 'Borrower' end as cType"
            "  from mtblBorrowerHierarchy where idBorrower = $1 or idCoBorrower = $1) "
            "select l.cType, b.cBorrowerCode from l join mtblBorrower b on b.idBorrower = l.BorrowerID "
            "order by l.cType, b.cBorrowerCode"),
        {id(3)});
    // Rows are ordered by type and then code, and 'Borrower' sorts before 'Co-Borrower'.
    std::vector<QStringList> expected = {{QStringLiteral("Borrower"), QStringLiteral("B1")},
                                         {QStringLiteral("Borrower"), QStringLiteral("B2")},
                                         {QStringLiteral("Co-Borrower"), QStringLiteral("B4")}};
    EXPECT_EQ(rows, expected);
}

// Each refused pair would put a borrower under itself or under one of its own descendants. The ids
// are formatted into the SQL text because tryExec is called with the statement alone.
TEST_F(SharedOperationsHierarchy, AParentFromBelowIsRefusedWhenSaved)
{
    saveParent(2, 1);
    saveParent(3, 2);
    const QString before = links();
    auto &s = db.session();
    const struct {
        int child;
        int parent;
    } refused[] = {{1, 3}, {1, 2}, {2, 3}, {1, 1}};
    for (const auto &r : refused) {
        SCOPED_TRACE(QStringLiteral("%1 under %2").arg(r.child).arg(r.parent).toStdString());
        EXPECT_FALSE(
            s.tryExec(QStringLiteral("update mtblBorrower set idBorrowerParent = %1 where idBorrower = %2")
                          .arg(id(r.parent), id(r.child)))
                .isEmpty());
    }
    // Only the two parents saved earlier (for 2 and 3) remain, so no refused update left a value
    // behind.
    EXPECT_EQ(
        s.scalar(QStringLiteral("select count(*) from mtblBorrower where idBorrowerParent is not null")),
        QStringLiteral("2"));
    // Nothing was rebuilt, so the link set is exactly what it was before the refusals.
    EXPECT_EQ(links(), before);
}

TEST_F(SharedOperationsHierarchy, ACycleInTheParentsIsReportedNotFollowedForever)
{
    saveParent(2, 1);
    saveParent(3, 2);
    saveParent(4, 3);
    const QString before = links();
    auto &s = db.session();
    // A cycle written past the guard (as by an old import): 2 -> 3 -> 2, with 4 below it.
    s.exec(QStringLiteral("alter table mtblBorrower disable trigger trgBorrowerParentNoCycle"));
    s.exec(QStringLiteral("update mtblBorrower set idBorrowerParent = $1 where idBorrower = $2"),
           {id(3), id(2)});
    s.exec(QStringLiteral("alter table mtblBorrower enable trigger trgBorrowerParentNoCycle"));
    // If the procedure followed the cycle forever, the timeout would end it with an error. That
    // error would not contain "form a cycle", so the test would still fail instead of hanging.
    s.exec(QStringLiteral("set statement_timeout = '20s'"));
    // Borrowers 2 and 3 sit on the cycle and 4 hangs below it. All three must be refused with the
    // cycle message.
    for (int borrower : {2, 3, 4}) {
        SCOPED_TRACE(borrower);
        const QString error = s.tryExec(QStringLiteral("call spAddEditBorrowerParent(%1)").arg(id(borrower)));
        EXPECT_TRUE(error.contains(QStringLiteral("form a cycle"))) << error.toStdString();
    }
    // The refused calls must leave the existing hierarchy rows untouched.
    EXPECT_EQ(links(), before);
    // An id that matches no borrower gets its own "does not exist" error.
    EXPECT_TRUE(s.tryExec(QStringLiteral("call spAddEditBorrowerParent(-1)"))
                    .contains(QStringLiteral("does not exist")));
}

// ---------------------------------------------------------------------------
// Mandate-contract traces
// ---------------------------------------------------------------------------

const QString kAlreadyActioned =
    QStringLiteral("This Trace is already actioned, you cannot action it again.");
// These texts are the answers the decision procedures return as their value rather than raise, so
// the tests compare them with ==.
const QString kNotFound = QStringLiteral("The Trace was not found for this Mandate Contract.");
const QString kUnknownUser = QStringLiteral("The acting user is not known.");
const QString kFourEyesApprove = QStringLiteral("You submitted this Trace; another user must approve it.");
const QString kFourEyesDecline = QStringLiteral("You submitted this Trace; another user must decline it.");

// One version of a contract as the editor submits it. Lists hold one text per
// row: products "product|tenor|limit|notes", participants
// "type|party|currency|tenor|limit|notes", limits
// "type|currency|party|product|tenor|limit|notes"; an empty field is NULL.
struct Version {
    // Header fields of the trace, passed as text. A field left unset stays a null string, as the
    // lender contract is in second().
    QString inhouse, lenderMandate, lenderContract;
    bool active = true;
    // Timestamp texts in the form the database prints them, so the tests can compare them with
    // what it reads back. effectiveDate is left unset in first().
    QString reviewDate, effectiveDate, limit;
    QStringList products, participants, limits;
};

// Arguments are contract, trace and acting user, plus an empty fourth argument for the procedure's
// last parameter. The returned text is empty when the decision was made, and otherwise it is the
// reason for the refusal.
QString decide(PgSession &s, const char *proc, const QString &contract, const QString &trace,
               const QString &user)
{
    return s.scalar(QStringLiteral("call %1($1, $2, $3, $4)").arg(QLatin1String(proc)),
                    {contract, trace, user, QStringLiteral("")});
}

class SharedOperationsMandateTraces : public ::testing::Test {
protected:
    // One borrower and eight users: user 1 submits, and the racing test uses users 2 to 7 as
    // deciders.
    void SetUp() override { p = addParties(db.session(), 1, 8); }

    // 1-based, like the fixture keys, so user(2) is user2.
    QString user(int n) const { return str(p.users.at(n - 1)); }

    // The contract number is taken from the series inside the insert, so the first contract of a
    // test is MC000001. Created 2024-01-10 with status New.
    QString newContract()
    {
        return db.session().scalar(
            QStringLiteral(
                "insert into tblMandateContract (cContractNumber, idBorrower, idLender, idCurrency, "
                "  cStatus, dDateCreated) "
                "values (fnTakeNumber('MandateContractNumber'), $1, $2, $3, 'New', '2024-01-10') "
                "returning idMandateContract"),
            {str(p.borrowers.at(0)), str(p.lender), str(p.currency)});
    }

    // Fixture-relative keys in list texts: P1.. products, L lender, Q participant, C currency.
    QString resolve(QString row) const
    {
        // Product keys are replaced first. After that, L, Q and C are replaced anywhere in the
        // row, so free-text notes must not contain those capital letters. The ids put in are
        // digits only, so a later replacement cannot hit an earlier one.
        for (int i = 0; i < p.products.size(); ++i)
            row.replace(QStringLiteral("P%1").arg(i + 1), str(p.products.at(i)));
        row.replace(u'L', str(p.lender));
        row.replace(u'Q', str(p.participant));
        row.replace(u'C', str(p.currency));
        return row;
    }

    // Writes one trace the way the editor submits it. The header copies borrower, lender and
    // currency from the contract and takes a trace number from its series. The product,
    // participant and limit rows follow, and the new trace id is returned.
    QString submit(const QString &contract, int submitter, const Version &v)
    {
        auto &s = db.session();
        const QString trace = s.scalar(
            QStringLiteral(
                "insert into tblMandate_Trace_Contract (idMandateContract, cSystemTraceNumber, "
                "  idUserSubmitted, cInhouseMandateNo, cLenderMandateNo, cLenderContractNo, bActive, "
                "  dReviewDate, dEffectiveDate, fLimit, idBorrower, idLender, idCurrency, cNote) "
                "select $1, fnTakeNumber('MandateContractTraceNumber'), $2, $3, $4, $5, $6, $7, $8, $9, "
                "  c.idBorrower, c.idLender, c.idCurrency, 'test' "
                "from tblMandateContract c where c.idMandateContract = $1 "
                "returning idMandateTraceContract"),
            {contract, user(submitter), v.inhouse, v.lenderMandate, v.lenderContract,
             v.active ? QStringLiteral("true") : QStringLiteral("false"), v.reviewDate, v.effectiveDate,
             v.limit});
        // split() leaves an empty field as an empty string. Reassigning it a null QString makes it
        // reach the database as NULL, as the list format promises.
        const auto split = [this](const QString &row) {
            QStringList f = resolve(row).split(u'|');
            for (QString &x : f)
                if (x.isEmpty())
                    x = QString();
            return f;
        };
        // contract and trace are put in front of the row's fields, so the row's fields fill the
        // parameters from $3 onwards in the column order of the list format.
        for (const QString &row : v.products)
            s.exec(QStringLiteral(
                       "insert into tblMandate_Trace_Products (idMandateContract, idMandateTraceContract, "
                       "  idProduct, iTenorDays, fLimit, cNotes) values ($1, $2, $3, $4, $5, $6)"),
                   QStringList{contract, trace} + split(row));
        for (const QString &row : v.participants)
            s.exec(QStringLiteral(
                       "insert into tblMandate_Trace_Participants (idMandateContract, "
                       "  idMandateTraceContract, iType, idLender_Participant, idCurrency, iTenorDays, "
                       "  fLimit, cNotes) values ($1, $2, $3, $4, $5, $6, $7, $8)"),
                   QStringList{contract, trace} + split(row));
        for (const QString &row : v.limits)
            s.exec(QStringLiteral(
                       "insert into tblMandate_Trace_Limits (idMandateContract, idMandateTraceContract, "
                       "  iType, idCurrency, idLender_Participant, idProduct, iTenorDays, fLimit, cNotes) "
                       "values ($1, $2, $3, $4, $5, $6, $7, $8, $9)"),
                   QStringList{contract, trace} + split(row));
        return trace;
    }

    // The three lists of a contract or of a trace, one text per list, in the
    // order the rows were written.
    QStringList lists(const QString &where, const QString &key, bool trace)
    {
        // Trace tables carry a _Trace_ infix, e.g. tblMandate_Trace_Products against
        // tblMandateProducts. Their key columns are named differently too, hence the separate
        // order columns.
        const QString sfx = trace ? QStringLiteral("_Trace_") : QString();
        // concat_ws skips NULLs, so "P2||400000.0000|" reads back as "<id>|400000.0000". Ordering
        // by the key column gives the order the rows were written. coalesce turns an empty list
        // into ''.
        const auto agg = [&](const QString &table, const QString &cols, const QString &order) {
            return db.session().scalar(
                QStringLiteral(
                    "select coalesce(string_agg(concat_ws('|', %1), ' ; ' order by %2), '') from %3 "
                    "where %4 = $1")
                    .arg(cols, order, table, where),
                {key});
        };
        return {
            agg(QStringLiteral("tblMandate%1Products").arg(sfx),
                QStringLiteral("idProduct, iTenorDays, fLimit, cNotes"),
                trace ? QStringLiteral("idMandateTraceProduct") : QStringLiteral("idMandateProduct")),
            agg(QStringLiteral("tblMandate%1Participants").arg(sfx),
                QStringLiteral("iType, idLender_Participant, idCurrency, iTenorDays, fLimit, cNotes"),
                trace ? QStringLiteral("idMandateTraceParticipant") : QStringLiteral("idMandateParticipant")),
            agg(QStringLiteral("tblMandate%1Limits").arg(sfx),
                QStringLiteral(
                    "iType, idCurrency, idLender_Participant, idProduct, iTenorDays, fLimit, cNotes"),
                trace ? QStringLiteral("idMandateTraceLimits") : QStringLiteral("idMandateLimits"))};
    }
    QStringList contractLists(const QString &contract)
    {
        return lists(QStringLiteral("idMandateContract"), contract, false);
    }
    QStringList traceLists(const QString &trace)
    {
        return lists(QStringLiteral("idMandateTraceContract"), trace, true);
    }

    // Everything the decisions may touch.
    QString everything()
    {
        // A sorted text dump of every row in the tables a decision could write, tblSysDefaults
        // included, so a before/after comparison catches any change at all.
        QStringList parts;
        for (const char *t :
             {"tblMandateContract", "tblMandate_Trace_Contract", "tblMandateProducts",
              "tblMandate_Trace_Products", "tblMandateParticipants", "tblMandate_Trace_Participants",
              "tblMandateLimits", "tblMandate_Trace_Limits", "tblSysDefaults"})
            parts << db.session().scalar(
                QStringLiteral("select coalesce(string_agg(x::text, E'\\n' order by x::text), '') from %1 x")
                    .arg(QLatin1String(t)));
        return parts.join(QStringLiteral("\n--\n"));
    }

    QStringList traceDecision(const QString &trace)
    {
        // Action status, acting user ('' when none) and whether an action time is set ('t' or
        // 'f'). front() requires that the trace exists.
        return db.session()
            .rows(QStringLiteral(
                      "select iActionStatus, coalesce(idUserActioned::text, ''), dtActioned is not null "
                      "from tblMandate_Trace_Contract where idMandateTraceContract = $1"),
                  {trace})
            .front();
    }

    // A null value deletes the FourEyes row. Any other value updates the existing row and cannot
    // create one, so it only works while the row is still there. The refusal cases run inside a
    // rollback for that reason.
    void setFourEyes(const QString &value)
    {
        if (value.isNull())
            db.session().exec(QStringLiteral("delete from tblSysDefaults where cName = 'FourEyes'"));
        else
            db.session().exec(QStringLiteral("update tblSysDefaults set iValue = $1::bigint, cValue = $1 "
                                             "where cName = 'FourEyes'"),
                              {value});
    }

    // The first version: active, no effective date, product P2 without a tenor, two participant
    // rows for the lender itself (types 1 and 2) and one for the outside participant with a
    // 180-day tenor.
    static Version first()
    {
        Version v;
        v.inhouse = QStringLiteral("IH-1");
        v.lenderMandate = QStringLiteral("LM-1");
        v.lenderContract = QStringLiteral("LC-1");
        v.reviewDate = QStringLiteral("2025-06-30 00:00:00");
        v.limit = QStringLiteral("1000000.0000");
        v.products = {QStringLiteral("P1|90|600000.0000|term"), QStringLiteral("P2||400000.0000|")};
        v.participants = {QStringLiteral("1|L|C||1000000.0000|"), QStringLiteral("2|L|C||750000.0000|"),
                          QStringLiteral("3|Q|C|180|250000.0000|risk")};
        v.limits = {QStringLiteral("1|C|L|P1||600000.0000|"), QStringLiteral("1|C|L|P2||400000.0000|"),
                    QStringLiteral("2|C|L|P1|90|450000.0000|"), QStringLiteral("3|C|Q|P2|180|250000.0000|")};
        return v;
    }

    // The second version differs in every header field. It is inactive, has no lender contract
    // number and has an effective date. Its limit 1500000.5500 checks that the cents carry
    // through, and P2 is dropped while P3 is new.
    static Version second()
    {
        Version v;
        v.inhouse = QStringLiteral("IH-2");
        v.lenderMandate = QStringLiteral("LM-2");
        v.lenderContract = QString();
        v.active = false;
        v.reviewDate = QStringLiteral("2026-01-31 00:00:00");
        v.effectiveDate = QStringLiteral("2024-02-01 00:00:00");
        v.limit = QStringLiteral("1500000.5500");
        v.products = {QStringLiteral("P3|30|500000.5500|new"), QStringLiteral("P1|120|1000000.0000|term")};
        v.participants = {QStringLiteral("1|L|C||1500000.5500|"), QStringLiteral("2|L|C||1500000.5500|")};
        v.limits = {QStringLiteral("1|C|L|P1||1000000.0000|"), QStringLiteral("1|C|L|P3||500000.5500|")};
        return v;
    }

    // Rebuilds what lists() should read back. removeAll(QString()) also removes empty fields,
    // matching concat_ws dropping NULLs: "P1|90|600000.0000|term" keeps four fields, while
    // "P2||400000.0000|" keeps two. Amounts are written with four decimals so the text matches the
    // database's.
    QStringList expectedLists(const Version &v) const
    {
        QStringList out;
        for (const QStringList *l : {&v.products, &v.participants, &v.limits}) {
            QStringList rows;
            for (const QString &row : *l) {
                QStringList f = resolve(row).split(u'|');
                f.removeAll(QString());
                rows << f.join(u'|');
            }
            out << rows.join(QStringLiteral(" ; "));
        }
        return out;
    }

    TestDatabase db;
    Parties p;
};

// One approval by a second user copies the trace header and all three lists into the contract, and
// records the decision on the trace as status 1, by user 2, with a time.
TEST_F(SharedOperationsMandateTraces, ApprovalWritesTheTraceIntoTheContract)
{
    auto &s = db.session();
    const QString contract = newContract();
    const QString trace = submit(contract, 1, first());

    EXPECT_EQ(decide(s, "spMandateContractApproveTrace", contract, trace, user(2)), QString());
    EXPECT_EQ(traceDecision(trace), (QStringList{QStringLiteral("1"), user(2), QStringLiteral("t")}));

    // The join compares the contract's last-update time and effective date with the trace's action
    // time. With no effective date on the trace, the expected effective date is the day of the
    // approval.
    const auto header = s.rows(
        QStringLiteral(
            "select c.cInhouseMandateNo, c.cLenderMandateNo, c.cLenderContractNo, c.bActive::text, "
            "  c.dReviewDate::text, c.fLimit::text, c.cStatus, c.idLastUpdatedTrace::text, "
            "  (c.dtLastUpdated = t.dtActioned)::text, "
            "  (c.dEffectiveDate = date_trunc('day', t.dtActioned))::text, c.cContractNumber, "
            "  c.dDateCreated, c.fUtilized::text "
            "from tblMandateContract c join tblMandate_Trace_Contract t on t.idMandateTraceContract = $2 "
            "where c.idMandateContract = $1"),
        {contract, trace});
    ASSERT_EQ(header.size(), 1u);
    // Fields not carried by the trace must stay as they were: contract number, created date and
    // utilisation 0.
    EXPECT_EQ(header.front(),
              (QStringList{"IH-1", "LM-1", "LC-1", "true", "2025-06-30 00:00:00", "1000000.0000", "Approved",
                           trace, "true", "true", "MC000001", "2024-01-10", "0.0000"}));
    EXPECT_EQ(contractLists(contract), expectedLists(first()));
    // The contract's lists must equal the trace's lists row for row, not merely the expected text.
    EXPECT_EQ(contractLists(contract), traceLists(trace));
}

// The first approval, then an open TERM loan that draws on the contract, then a second version
// approved by another user. Use is computed again for the lines that survive the replacement.
TEST_F(SharedOperationsMandateTraces, ALaterApprovalReplacesTheListsAndKeepsTheUseOfLinesStillThere)
{
    auto &s = db.session();
    const QString contract = newContract();
    const QString t1 = submit(contract, 1, first());
    ASSERT_EQ(decide(s, "spMandateContractApproveTrace", contract, t1, user(2)), QString());
    // Use comes from the accounts that draw on the contract: an open loan of
    // the term product lent by the main lender itself.
    s.exec(QStringLiteral("insert into tblLoans (LoanDeposit, idBorrower, idLender, idParticipant, cLoanNumber, "
                          "  dStartDate, iStatus, idProduct, idCurrency, fCurrentBalance, fPendingDebits) "
                          "values (1, $1, $2, $2, 'LN-USE', '2024-01-15', 2, $3, $4, -1234.56, 10.01)"),
           {str(p.borrowers.at(0)), str(p.lender), str(p.products.at(0)), str(p.currency)});

    // User 3 submits and user 1 approves, so neither decision is refused by the four-eyes rule.
    const QString t2 = submit(contract, 3, second());
    EXPECT_EQ(decide(s, "spMandateContractApproveTrace", contract, t2, user(1)), QString());

    EXPECT_EQ(contractLists(contract), expectedLists(second()));
    // P3 is new and unused. P1 is in both versions and carries the loan: a balance of -1234.56
    // shows as 1234.5600 used, and pending debits of 10.01 show as pending. P2 was dropped, so its
    // row is gone.
    EXPECT_EQ(s.rows(QStringLiteral("select idProduct, fUtilized, fPending from tblMandateProducts "
                                    "where idMandateContract = $1 order by idMandateProduct"),
                     {contract}),
              (std::vector<QStringList>{{str(p.products.at(2)), "0.0000", "0.0000"},
                                        {str(p.products.at(0)), "1234.5600", "10.0100"}}));
    // Both of the lender's own participant rows (types 1 and 2) show the loan's 1234.5600, since
    // the loan names the lender as its participant.
    EXPECT_EQ(s.rows(QStringLiteral("select iType, fUtilized from tblMandateParticipants "
                                    "where idMandateContract = $1 order by idMandateParticipant"),
                     {contract}),
              (std::vector<QStringList>{{"1", "1234.5600"}, {"2", "1234.5600"}}));
    EXPECT_EQ(
        s.rows(QStringLiteral("select cInhouseMandateNo, coalesce(cLenderContractNo, '<none>'), bActive, "
                              "  dEffectiveDate, fLimit, fUtilized, idLastUpdatedTrace "
                              "from tblMandateContract where idMandateContract = $1"),
               {contract})
            .front(),
        (QStringList{"IH-2", "<none>", "f", "2024-02-01 00:00:00", "1500000.5500", "1234.5600", t2}));
    // The earlier trace and its lists stay as they were.
    EXPECT_EQ(traceDecision(t1), (QStringList{QStringLiteral("1"), user(2), QStringLiteral("t")}));
    EXPECT_EQ(traceLists(t1), expectedLists(first()));
}

// After one approval, a declined second version must leave the contract row and its lists exactly
// as they were. The trace itself is marked status 2 by user 3 and keeps the lists that were
// submitted.
TEST_F(SharedOperationsMandateTraces, DeclineMarksTheTraceAndLeavesTheContractAlone)
{
    auto &s = db.session();
    const QString contract = newContract();
    const QString t1 = submit(contract, 1, first());
    ASSERT_EQ(decide(s, "spMandateContractApproveTrace", contract, t1, user(2)), QString());
    // The whole row as text, so any changed column shows up.
    const QString contractBefore = s.scalar(
        QStringLiteral("select x::text from tblMandateContract x where idMandateContract = $1"), {contract});
    const QStringList listsBefore = contractLists(contract);

    const QString t2 = submit(contract, 1, second());
    EXPECT_EQ(decide(s, "spMandateContractDeclineTrace", contract, t2, user(3)), QString());
    EXPECT_EQ(traceDecision(t2), (QStringList{QStringLiteral("2"), user(3), QStringLiteral("t")}));
    EXPECT_EQ(
        s.scalar(QStringLiteral("select x::text from tblMandateContract x where idMandateContract = $1"),
                 {contract}),
        contractBefore);
    EXPECT_EQ(contractLists(contract), listsBefore);
    EXPECT_EQ(traceLists(t2), expectedLists(second()));
}

// Refusals answer with a message instead of raising an error, and they write nothing. Each case
// runs in its own transaction with its own FourEyes setting, and the before/after dump must match.
TEST_F(SharedOperationsMandateTraces, RefusalsAnswerWhyAndChangeNothing)
{
    auto &s = db.session();
    const QString contract = newContract();
    const QString other = newContract();
    const QString approved = submit(contract, 1, first());
    ASSERT_EQ(decide(s, "spMandateContractApproveTrace", contract, approved, user(2)), QString());
    const QString declined = submit(contract, 1, second());
    ASSERT_EQ(decide(s, "spMandateContractDeclineTrace", contract, declined, user(2)), QString());
    // Status 3 is set directly because no procedure here produces it. The trace must still count
    // as already actioned.
    const QString cancelled = submit(contract, 1, second());
    s.exec(QStringLiteral(
               "update tblMandate_Trace_Contract set iActionStatus = 3 where idMandateTraceContract = $1"),
           {cancelled});
    const QString pending = submit(contract, 1, second());
    const QString otherPending = submit(other, 1, first());
    // 1000 past the newest trace id, so no trace has that id in this test.
    const QString unknown = str(pending.toLongLong() + 1000);

    const char *approve = "spMandateContractApproveTrace";
    const char *decline = "spMandateContractDeclineTrace";
    // missing is a null string, which makes setFourEyes delete the row.
    const QString on = QStringLiteral("1"), off = QStringLiteral("0"), missing;
    const struct {
        const char *name;
        const char *proc;
        // The cases show the order of the checks. An already actioned trace is refused before four
        // eyes, even with FourEyes off. A trace that belongs to another contract counts as not
        // found. With no FourEyes row, or with the value 2, the submitter is still refused, and an
        // unknown or null user is refused even with FourEyes off.
        QString contract, trace, user, fourEyes, expected;
    } cases[] = {
        {"approve approved", approve, contract, approved, user(3), on, kAlreadyActioned},
        {"decline approved", decline, contract, approved, user(3), on, kAlreadyActioned},
        {"approve declined", approve, contract, declined, user(3), on, kAlreadyActioned},
        {"decline declined", decline, contract, declined, user(3), off, kAlreadyActioned},
        {"approve cancelled", approve, contract, cancelled, user(3), on, kAlreadyActioned},
        {"approve unknown trace", approve, contract, unknown, user(3), on, kNotFound},
        {"decline unknown trace", decline, contract, unknown, user(3), on, kNotFound},
        {"approve no trace", approve, contract, QString(), user(3), on, kNotFound},
        {"approve trace of another contract", approve, contract, otherPending, user(3), on, kNotFound},
        {"decline trace of another contract", decline, other, pending, user(3), on, kNotFound},
        {"approve under unknown contract", approve, str(other.toLongLong() + 1000), pending, user(3), on,
         kNotFound},
        {"approve own trace", approve, contract, pending, user(1), on, kFourEyesApprove},
        {"decline own trace", decline, contract, pending, user(1), on, kFourEyesDecline},
        {"approve own trace, no FourEyes row", approve, contract, pending, user(1), missing,
         kFourEyesApprove},
        {"approve own trace, FourEyes 2", approve, contract, pending, user(1), QStringLiteral("2"),
         kFourEyesApprove},
        {"approve as unknown user", approve, contract, pending, str(p.users.last() + 1000), off,
         kUnknownUser},
        {"decline as nobody", decline, contract, pending, QString(), off, kUnknownUser},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // db.session() is the same connection as s, so the decision runs inside this transaction
        // and the rollback also undoes the FourEyes change.
        db.session().exec(QStringLiteral("begin"));
        setFourEyes(c.fourEyes);
        const QString before = everything();
        EXPECT_EQ(decide(s, c.proc, c.contract, c.trace, c.user), c.expected);
        EXPECT_EQ(everything(), before);
        db.session().exec(QStringLiteral("rollback"));
    }
    // The pending trace can still be decided by someone else.
    EXPECT_EQ(decide(s, approve, contract, pending, user(2)), QString());
}

// With FourEyes 0, user 1 may approve and decline its own traces. The contract keeps the lists of
// the approved first version because the second was declined.
TEST_F(SharedOperationsMandateTraces, WithFourEyesOffTheSubmitterMayDecide)
{
    auto &s = db.session();
    setFourEyes(QStringLiteral("0"));
    const QString contract = newContract();
    const QString t1 = submit(contract, 1, first());
    EXPECT_EQ(decide(s, "spMandateContractApproveTrace", contract, t1, user(1)), QString());
    EXPECT_EQ(traceDecision(t1), (QStringList{QStringLiteral("1"), user(1), QStringLiteral("t")}));
    const QString t2 = submit(contract, 1, second());
    EXPECT_EQ(decide(s, "spMandateContractDeclineTrace", contract, t2, user(1)), QString());
    EXPECT_EQ(traceDecision(t2), (QStringList{QStringLiteral("2"), user(1), QStringLiteral("t")}));
    EXPECT_EQ(contractLists(contract), expectedLists(first()));
}

// Session a approves but does not commit yet. Session b's approval of the same trace must wait for
// a's locks, then see the trace as actioned and answer with the message rather than approve it a
// second time.
TEST_F(SharedOperationsMandateTraces, TwoUsersApprovingTheSameTraceAtOnceOneWins)
{
    const QString contract = newContract();
    const QString trace = submit(contract, 1, first());

    PgSession a(db.settings());
    PgSession b(db.settings());
    // The pid is read before the thread starts, so the observer knows which backend to watch.
    const QString pidB = b.scalar(QStringLiteral("select pg_backend_pid()"));
    a.exec(QStringLiteral("begin"));
    EXPECT_EQ(decide(a, "spMandateContractApproveTrace", contract, trace, user(2)), QString());

    Outcome second;
    std::thread tb([&] {
        try {
            second.value = decide(b, "spMandateContractApproveTrace", contract, trace, user(3));
        } catch (const std::exception &e) {
            second.error = QString::fromUtf8(e.what());
        }
    });
    // The observer is a third connection. Neither a, which holds the lock, nor b, which is
    // waiting, could run the check.
    const bool blocked = waitUntilBlocked(db.session(), pidB);
    a.exec(QStringLiteral("commit"));
    tb.join();
    EXPECT_TRUE(blocked) << "the second approval did not wait for the first";
    EXPECT_TRUE(second.error.isEmpty()) << second.error.toStdString();
    // An answer, not an error, shows the procedure looked at the trace again after it got the
    // lock.
    EXPECT_EQ(second.value, kAlreadyActioned);

    // User 2 remains the one who acted on the trace, and the lists are those from the first
    // approval.
    EXPECT_EQ(traceDecision(trace), (QStringList{QStringLiteral("1"), user(2), QStringLiteral("t")}));
    EXPECT_EQ(contractLists(contract), expectedLists(first()));
}

// Rounds of racing deciders: on one trace several users approve and decline at
// once; on two traces of one contract two users approve at once.
TEST_F(SharedOperationsMandateTraces, RacingDecisionsLeaveExactlyOneOutcome)
{
    // Six connections are opened once and reused in every round, so each round's race is not
    // slowed by connecting.
    const QString contract = newContract();
    constexpr int kDeciders = 6;
    std::vector<std::unique_ptr<PgSession>> sessions;
    for (int i = 0; i < kDeciders; ++i)
        sessions.push_back(std::make_unique<PgSession>(db.settings()));

    QString approvedTrace; // the trace whose lists the contract must show
    Version approvedVersion;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // Even rounds submit second() and odd rounds submit first(), so every approval changes the
        // lists.
        const Version v = round % 2 ? first() : second();
        // User 1 submits and the deciders are users 2 to 7, so the four-eyes rule never refuses a
        // decider.
        const QString trace = submit(contract, 1, v);
        std::vector<Outcome> out(kDeciders);
        std::latch start(kDeciders);
        std::vector<std::thread> threads;
        for (int i = 0; i < kDeciders; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    // Even deciders approve and odd ones decline the same trace, so the winner's
                    // parity tells which outcome the trace should show.
                    out[i].value =
                        decide(*sessions[i],
                               i % 2 ? "spMandateContractDeclineTrace" : "spMandateContractApproveTrace",
                               contract, trace, user(i + 2));
                } catch (const std::exception &e) {
                    out[i].error = QString::fromUtf8(e.what());
                }
            });
        for (auto &t : threads)
            t.join();
        int winner = -1;
        for (int i = 0; i < kDeciders; ++i) {
            EXPECT_TRUE(out[i].error.isEmpty()) << out[i].error.toStdString();
            // An empty answer means this decider's decision was made. Exactly one may win, and
            // every other one must get the already-actioned message.
            if (out[i].value.isEmpty()) {
                EXPECT_EQ(winner, -1) << "two winners";
                winner = i;
            } else {
                EXPECT_EQ(out[i].value, kAlreadyActioned);
            }
        }
        ASSERT_NE(winner, -1);
        const bool approved = winner % 2 == 0;
        EXPECT_EQ(traceDecision(trace), (QStringList{approved ? QStringLiteral("1") : QStringLiteral("2"),
                                                     user(winner + 2), QStringLiteral("t")}));
        // A declined round leaves approvedTrace unchanged, so the contract must still show the
        // last approved version.
        if (approved) {
            approvedTrace = trace;
            approvedVersion = v;
        }
        // Until some round has approved, the contract has no approved lists to compare with.
        if (!approvedTrace.isEmpty()) {
            EXPECT_EQ(db.session().scalar(QStringLiteral("select idLastUpdatedTrace from tblMandateContract "
                                                         "where idMandateContract = $1"),
                                          {contract}),
                      approvedTrace);
            EXPECT_EQ(contractLists(contract), expectedLists(approvedVersion));
        }
    }

    // Two pending traces of one contract approved at the same moment: both
    // approvals stand, one after the other, and the lists are the later one's.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // ta carries first() and tb carries second(), so the contract's lists show which of the
        // two approvals came last.
        const QString ta = submit(contract, 1, first());
        const QString tb = submit(contract, 1, second());
        std::vector<Outcome> out(2);
        std::latch start(2);
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    out[i].value = decide(*sessions[i], "spMandateContractApproveTrace", contract,
                                          i ? tb : ta, user(i + 2));
                } catch (const std::exception &e) {
                    out[i].error = QString::fromUtf8(e.what());
                }
            });
        for (auto &t : threads)
            t.join();
        for (const Outcome &o : out) {
            EXPECT_TRUE(o.error.isEmpty()) << o.error.toStdString();
            // Approvals of different traces do not refuse each other: both must succeed.
            EXPECT_EQ(o.value, QString());
        }
        const QString last = db.session().scalar(
            QStringLiteral("select idLastUpdatedTrace from tblMandateContract where idMandateContract = $1"),
            {contract});
        // One approval runs after the other, so the contract points at one of the two traces, and
        // its lists must be that trace's lists rather than a mixture.
        ASSERT_TRUE(last == ta || last == tb) << last.toStdString();
        EXPECT_EQ(contractLists(contract), expectedLists(last == ta ? first() : second()));
    }
}

// ---------------------------------------------------------------------------
// Default VAT
// ---------------------------------------------------------------------------

TEST(SharedOperationsDefaults, TheVatQueryReadsTheRowByNameOrNone)
{
    // A fresh database has a single VAT row with value 15.
    TestDatabase db;
    auto &s = db.session();
    // The query text is kept apart so it can be wrapped to pick iValue and also run on its own at
    // the end.
    const QString query = QStringLiteral("select * From tblSysDefaults where cName = 'VAT'");
    const auto vat = [&] {
        QStringList values;
        // The query is used as a subquery, so the test reads only iValue however many columns the
        // table has.
        for (const QStringList &row : s.rows(QStringLiteral("select iValue from (%1) q").arg(query)))
            values << row.front();
        return values;
    };
    EXPECT_EQ(vat(), QStringList{QStringLiteral("15")});
    s.exec(QStringLiteral("update tblSysDefaults set iValue = 14, cValue = '14' where cName = 'VAT'"));
    EXPECT_EQ(vat(), QStringList{QStringLiteral("14")});
    // A second row of the name is refused, so the query never sees two.
    EXPECT_FALSE(s.tryExec(QStringLiteral("insert into tblSysDefaults (cName, cValue, iValue) "
                                          "values ('VAT', '16', 16)"))
                     .isEmpty());
    // With the row gone, the query returns no rows at all rather than a NULL value.
    s.exec(QStringLiteral("delete from tblSysDefaults where cName = 'VAT'"));
    EXPECT_TRUE(s.rows(query).empty());
}

// ---------------------------------------------------------------------------
// Exchange rates
// ---------------------------------------------------------------------------

class SharedOperationsExchangeRates : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Four currencies: USD with on hold NULL and GBP on hold. USD already has a typed rate of
        // 18.25 on 2024-03-05.
        script(db.session(),
               QStringLiteral(
                   "insert into tblSysCurrency (cCurrCode, bOnHold) values "
                   "  ('ZAR', false), ('USD', null), ('EUR', false), ('GBP', true);"
                   "insert into tblSysCurrencyHist (idCurrency, dDate, fRate) "
                   "  select idCurrency, '2024-03-05', 18.25 from tblSysCurrency where cCurrCode = 'USD'"));
    }

    QString day(const QString &date)
    {
        // Rates on one exact timestamp, with each row's id. Equal texts therefore mean the same
        // rows, not replacement rows with the same values.
        return db.session().scalar(
            QStringLiteral(
                "select coalesce(string_agg(c.cCurrCode || '=' || h.fRate || '#' || h.idCurrencyHist, ' ' "
                "  order by c.cCurrCode), '') "
                "from tblSysCurrencyHist h join tblSysCurrency c on c.idCurrency = h.idCurrency "
                "where h.dDate = $1"),
            {date});
    }
    QString rateTexts(const QString &date)
    {
        // Rates whose date falls on the given day at any time, without ids. The rates print with
        // six decimals, e.g. USD=18.250000.
        return db.session().scalar(
            QStringLiteral(
                "select coalesce(string_agg(c.cCurrCode || '=' || h.fRate, ' ' order by c.cCurrCode), '') "
                "from tblSysCurrencyHist h join tblSysCurrency c on c.idCurrency = h.idCurrency "
                "where date_trunc('day', h.dDate) = $1"),
            {date});
    }

    TestDatabase db;
};

// Creating rates for 2024-03-05 14:30 stores them at 00:00 of that day. USD keeps its 18.25, EUR
// and ZAR get 0, and GBP, being on hold, gets none, which makes 3 rows.
TEST_F(SharedOperationsExchangeRates, ADayGetsOneZeroRatePerCurrencyOnce)
{
    auto &s = db.session();
    s.exec(QStringLiteral("call sysspCreateDailyExchangeRates('2024-03-05 14:30:00')"));
    // The day at 00:00; the typed rate stays; a currency on hold gets none.
    EXPECT_EQ(rateTexts(QStringLiteral("2024-03-05")),
              QStringLiteral("EUR=0.000000 USD=18.250000 ZAR=0.000000"));
    const QString once = day(QStringLiteral("2024-03-05 00:00:00"));
    EXPECT_EQ(s.scalar(QStringLiteral("select count(*) from tblSysCurrencyHist")), QStringLiteral("3"));

    // Calls at 00:00 and 23:59:59 of the same day find the day already there and add nothing: the
    // count stays 3 and the ids stay the same.
    s.exec(QStringLiteral("call sysspCreateDailyExchangeRates('2024-03-05 00:00:00')"));
    s.exec(QStringLiteral("call sysspCreateDailyExchangeRates('2024-03-05 23:59:59')"));
    EXPECT_EQ(day(QStringLiteral("2024-03-05 00:00:00")), once);
    EXPECT_EQ(s.scalar(QStringLiteral("select count(*) from tblSysCurrencyHist")), QStringLiteral("3"));

    // The next day needs rates of its own. USD gets 0 as well, because its typed rate belongs to
    // the 5th, and USD's NULL on hold counts as not on hold.
    s.exec(QStringLiteral("call sysspCreateDailyExchangeRates('2024-03-06')"));
    EXPECT_EQ(rateTexts(QStringLiteral("2024-03-06")),
              QStringLiteral("EUR=0.000000 USD=0.000000 ZAR=0.000000"));
    EXPECT_EQ(day(QStringLiteral("2024-03-05 00:00:00")), once);

    // A NULL date must raise an error.
    EXPECT_FALSE(s.tryExec(QStringLiteral("call sysspCreateDailyExchangeRates(null)")).isEmpty());
}

// a creates the day inside an open transaction. b asks for the same day at 09:00, must wait for a,
// and after a commits must add nothing. Duplicates would show as six entries instead of three.
TEST_F(SharedOperationsExchangeRates, TwoClientsGeneratingTheSameDayAtOnceAddItOnce)
{
    PgSession a(db.settings());
    PgSession b(db.settings());
    const QString pidB = b.scalar(QStringLiteral("select pg_backend_pid()"));
    a.exec(QStringLiteral("begin"));
    a.exec(QStringLiteral("call sysspCreateDailyExchangeRates('2024-04-01')"));
    Outcome second;
    std::thread tb([&] {
        try {
            b.exec(QStringLiteral("call sysspCreateDailyExchangeRates('2024-04-01 09:00')"));
        } catch (const std::exception &e) {
            second.error = QString::fromUtf8(e.what());
        }
    });
    const bool blocked = waitUntilBlocked(db.session(), pidB);
    a.exec(QStringLiteral("commit"));
    tb.join();
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(second.error.isEmpty()) << second.error.toStdString();
    EXPECT_EQ(rateTexts(QStringLiteral("2024-04-01")),
              QStringLiteral("EUR=0.000000 USD=0.000000 ZAR=0.000000"));
}

// ---------------------------------------------------------------------------
// Collateral totals
// ---------------------------------------------------------------------------

TEST(SharedOperationsCollateral, TotalsCountTheOpenUnexpiredItemsOfAccountsStillOpen)
{
    TestDatabase db;
    auto &s = db.session();
    const Parties p = addParties(s, 1, 0);
    // Helper that inserts a collateral account with the given status and stored totals, and
    // returns its id.
    const auto account = [&](const char *number, int status, const char *full, const char *effective) {
        return s.scalar(
            QStringLiteral("insert into tblCollatsAccounts (cAccountNumber, idBorrower, idCurrency, "
                           "  iStatus, fValue_Full, fValue_Effective) "
                           "values ($1, $2, $3, $4, $5, $6) returning idCollatAccount"),
            {QString::fromLatin1(number), str(p.borrowers.at(0)), str(p.currency), str(status),
             QString::fromLatin1(full), QString::fromLatin1(effective)});
    };
    // Account 1 has status 2 and starts at 0. Account 2 has status 1 with a stale 999 and no
    // items. Account 3 has status 3 with 123.45/100.
    const QString open = account("CA000001", 2, "0", "0");
    account("CA000002", 1, "999.00", "999.00");
    const QString closed = account("CA000003", 3, "123.45", "100.00");
    const struct {
        const QString &account;
        int status;
        const char *expiry;
        const char *full;
        const char *effective;
    } items[] = {
        {open, 2, nullptr, "1000.00", "900.00"},
        {open, 2, "2024-06-30 00:00", "500.50", "400.25"},
        {open, 2, "2024-06-29 00:00", "300.00", "300.00"},
        {open, 3, nullptr, "700.00", "700.00"},
        {open, 1, nullptr, "50.00", "50.00"},
        {open, 5, nullptr, "60.00", "60.00"},
        {closed, 2, nullptr, "10.00", "10.00"},
    };
    // n numbers the items CN1, CN2 and so on in table order.
    int n = 0;
    for (const auto &i : items)
        s.exec(QStringLiteral(
                   "insert into tblCollatsItems (idCollatAccount, cCollatNumber, iStatus, dExpiryDate, "
                   "  fValue_Full, fValue_Effective) values ($1, $2, $3, $4, $5, $6)"),
               {i.account, QStringLiteral("CN%1").arg(++n), str(i.status),
                i.expiry ? QString::fromLatin1(i.expiry) : QString(), QString::fromLatin1(i.full),
                QString::fromLatin1(i.effective)});

    const auto totals = [&] {
        return s.rows(QStringLiteral("select cAccountNumber, fValue_Full, fValue_Effective, "
                                     "  coalesce(dTotals_DateUpTo::text, '') "
                                     "from tblCollatsAccounts order by cAccountNumber"));
    };
    // Each run recalculates all accounts to one date. A null expiry never expires, and an item
    // expiring on the date itself still counts. Items with status 1, 3 or 5 and items of the
    // status 3 account are never counted.
    const struct {
        const char *toDate;
        std::vector<QStringList> expected;
    } runs[] = {
        {"2024-06-30 17:45:00",
         {{"CA000001", "1500.5000", "1300.2500", "2024-06-30 00:00:00"},
          {"CA000002", "0.0000", "0.0000", "2024-06-30 00:00:00"},
          {"CA000003", "123.4500", "100.0000", ""}}},
        {"2024-06-30 00:00:00",
         {{"CA000001", "1500.5000", "1300.2500", "2024-06-30 00:00:00"},
          {"CA000002", "0.0000", "0.0000", "2024-06-30 00:00:00"},
          {"CA000003", "123.4500", "100.0000", ""}}},
        {"2024-07-01 00:00:00",
         {{"CA000001", "1000.0000", "900.0000", "2024-07-01 00:00:00"},
          {"CA000002", "0.0000", "0.0000", "2024-07-01 00:00:00"},
          {"CA000003", "123.4500", "100.0000", ""}}},
        {"2024-06-01 00:00:00",
         {{"CA000001", "1800.5000", "1600.2500", "2024-06-01 00:00:00"},
          {"CA000002", "0.0000", "0.0000", "2024-06-01 00:00:00"},
          {"CA000003", "123.4500", "100.0000", ""}}},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.toDate);
        s.exec(QStringLiteral("call sysspRecalcCollat_Totals_AllOpen($1)"), {QString::fromLatin1(r.toDate)});
        EXPECT_EQ(totals(), r.expected);
    }
    // A NULL date must raise an error rather than recalculate.
    EXPECT_FALSE(s.tryExec(QStringLiteral("call sysspRecalcCollat_Totals_AllOpen(null)")).isEmpty());
}

} // namespace
