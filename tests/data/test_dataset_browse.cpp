// Reading a dataset: moves, client-side filters, locate, bookmarks,
// re-reading in place, lookup fields and display texts.
#include "TestDatabase.h"

#include "common/DisplayFormat.h"
#include "data/Connection.h"
#include "data/DataErrors.h"
#include "data/DataRoutines.h"
#include "data/Query.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qv;
using qv::test::TestDatabase;

namespace {

// Each test gets fresh tstCurrency and tstLoans tables through db, a second Connection built from
// DbSettings::load(), and an open Query over tstLoans ordered by idLoan. Positions 0..5 therefore
// hold ids 10000000001..10000000006 at the start of every test.
class DatasetBrowseTest : public ::testing::Test {
protected:
    // several statements at once
    void run(const QString &sql) { ASSERT_EQ(db.session().tryExec(sql), QString()); }

    void SetUp() override
    {
        // The six loans cover the edge cases the tests need: a negative balance, a zero, 0.004
        // (which rounds to zero), a NULL balance and date, a 09:00 time on 2026-12-12, currency 9
        // (which tstCurrency lacks) and a NULL boolean.
        run(QStringLiteral(
            "create table tstCurrency (idCurrency int primary key, cCurrCode varchar(15));"
            "insert into tstCurrency values (1, 'ZAR'), (2, 'USD'), (3, 'EUR');"
            "create table tstLoans (idLoan bigint primary key, cLoanNumber varchar(30), iStatus int,"
            " LoanDeposit int, idCurrency int, dMaturityDate timestamp(3), fCurrentBalance numeric(19,4),"
            " bCapitaliseAuto boolean);"
            "insert into tstLoans values"
            " (10000000001, 'LN000001', 1, 1, 1, '2026-12-12', -1500.5, true),"
            " (10000000002, 'LN000002', 2, 1, 2, '2026-12-12 09:00', 0, false),"
            " (10000000003, 'DP000003', 2, 2, 3, '2026-11-01', 250000, null),"
            " (10000000004, 'LN000004', 3, 1, 1, '9999-12-31', 0.004, false),"
            " (10000000005, 'LN000005', 5, 1, 9, null, null, false),"
            " (10000000006, 'DP000006', 2, 2, 1, '2027-01-31', 1234567.891, true)"));
        // The Query keeps con.get() as a plain pointer, so the Connection must be open and alive
        // for as long as the Query is used.
        con = std::make_unique<Connection>(DbSettings::load());
        con->open();
        loans = std::make_unique<Query>(con.get(), QStringLiteral("select * from tstLoans order by idLoan"));
        loans->open();
    }

    // Rows are read by position and not by moving the cursor, so later checks of recNo() and
    // field() still see the position that the filter, sort or post left. Subtracting 10000000000
    // turns ids 10000000001..10000000006 into 1..6. Only rows that pass the active filter appear,
    // in the current sort order.
    std::vector<qint64> visibleKeys()
    {
        std::vector<qint64> out;
        for (int pos = 0; pos < loans->recordCount(); ++pos)
            out.push_back(loans->row(pos).asInt64(u"idLoan") - 10000000000LL);
        return out;
    }

    TestDatabase db;
    // Members are destroyed in reverse order, so loans goes before con, and the Query never
    // outlives the Connection it points to.
    std::unique_ptr<Connection> con;
    std::unique_ptr<Query> loans;
};

}  // namespace

TEST_F(DatasetBrowseTest, MovesAcrossTheSnapshot)
{
    // Right after open(), bof() is already true and recordCount() counts all six rows.
    EXPECT_EQ(loans->recordCount(), 6);
    EXPECT_TRUE(loans->bof());
    int walked = 0;
    qint64 sum = 0;
    for (loans->first(); !loans->eof(); loans->next()) {
        ++walked;
        sum += loans->field(u"idLoan").asInt64() - 10000000000LL;
    }
    EXPECT_EQ(walked, 6);
    // The keys 1..6 add up to 21, so the sum shows that each row was visited exactly once.
    EXPECT_EQ(sum, 21);
    EXPECT_EQ(loans->recNo(), 5);  // next() at the end stays on the last row
    // The cursor stayed on position 5 (DP000006), so prior() lands on position 4, LN000005.
    loans->prior();
    EXPECT_EQ(loans->field(u"cLoanNumber").asString(), QStringLiteral("LN000005"));
    loans->first();
    // prior() on the first row sets bof() but does not take recNo below 0.
    loans->prior();
    EXPECT_TRUE(loans->bof());
    EXPECT_EQ(loans->recNo(), 0);
    // Valid positions are 0..5, so moveTo(6) is refused and moveTo(2) reaches DP000003.
    EXPECT_FALSE(loans->moveTo(6));
    EXPECT_TRUE(loans->moveTo(2));
    EXPECT_EQ(loans->field(u"cLoanNumber").asString(), QStringLiteral("DP000003"));
}

TEST_F(DatasetBrowseTest, FilterExpressionsOnRealRows)
{
    // Each case pairs a filter text with the keys expected to stay visible. NULLs fail every
    // comparison: row 3's NULL bCapitaliseAuto fails "= true", and row 5's NULL balance fails
    // "fCurrentBalance = 0". Text compares as text, so 'DP...' < 'LN'.
    const struct {
        const char *filter;
        std::vector<qint64> expected;
    } cases[] = {
        {"(iStatus = 1 or iStatus = 2)", {1, 2, 3, 6}},
        {"(iStatus = 3 or iStatus = 4 or iStatus = 5)", {4, 5}},
        {"LoanDeposit = 1", {1, 2, 4, 5}},
        {"(iStatus = 2) and (dMaturityDate <= '2026-12-12')", {3}},  // 09:00 on the day is after the day
        {"(iStatus = 2) and (dMaturityDate <= '2026-12-13')", {2, 3}},
        {"(iStatus = 1) and (dMaturityDate <= '2026-12-12')", {1}},  // midnight of the day itself
        {"iStatus = 2 and LoanDeposit = 2 and idCurrency = 1", {6}},
        {"fCurrentBalance = 0", {2}},
        {"fCurrentBalance < 0 or fCurrentBalance > 1000000", {1, 6}},
        {"bCapitaliseAuto = true", {1, 6}},
        {"cLoanNumber >= 'LN'", {1, 2, 4, 5}},
        {"idLoan = 10000000004", {4}},
        {"(iStatus = 0)", {}},
        {"dMaturityDate is null", {5}},
        {"not (dMaturityDate is null) and dMaturityDate < '2027-01-01'", {1, 2, 3}},
        {"", {1, 2, 3, 4, 5, 6}},
    };
    for (const auto &c : cases) {
        // Filtering is switched off before the new text goes in and switched on only for non-empty
        // text, so the last case, "", shows the full list.
        loans->setFiltered(false);
        loans->setFilter(QString::fromLatin1(c.filter));
        loans->setFiltered(!loans->filter().isEmpty());
        EXPECT_EQ(visibleKeys(), c.expected) << c.filter;
        // After filtering, the cursor is on the first visible row (0), or at -1 when nothing
        // passes, as with iStatus = 0.
        EXPECT_EQ(loans->recNo(), c.expected.empty() ? -1 : 0) << c.filter;
    }
    // an unknown field: the error names it and the filter in force stays
    loans->setFilter(QStringLiteral("LoanDeposit = 2"));
    loans->setFiltered(true);
    // The refused text leaves the earlier filter "LoanDeposit = 2" in force, so keys 3 and 6 are
    // still shown.
    EXPECT_THROW(loans->setFilter(QStringLiteral("(iTrnStatus = 2)")), UnknownNameError);
    EXPECT_EQ(visibleKeys(), (std::vector<qint64>{3, 6}));
    // a filter set before opening applies at open
    loans->close();
    loans->open();
    EXPECT_EQ(visibleKeys(), (std::vector<qint64>{3, 6}));
}

// Builds 1000 rows on the server: iVal is NULL when g is divisible by 11 and g % 97 otherwise,
// which gives 97 distinct values plus NULL.
TEST_F(DatasetBrowseTest, OneColumnFiltersOverManyRowsAnswerEachRow)
{
    // more distinct values than are remembered, NULLs among them, and rows
    // changed here since they were read
    Query many(con.get(), QStringLiteral("select g as idRow, case when g % 11 = 0 then null else g % 97 end as iVal"
                                         " from generate_series(1, 1000) g order by g"));
    many.open();
    // The three posts below change rows in this dataset after they were read. The filter must
    // judge those rows by their posted values.
    many.setBatchMode(true);
    // Row 5 (read as 5) and row 11 (read as NULL) become 40, which passes. Row 40 (read as 40)
    // becomes 50, which the filter excludes.
    for (const auto &[id, value] : {std::pair{5, 40}, std::pair{11, 40}, std::pair{40, 50}}) {
        ASSERT_TRUE(many.locate(u"idRow", Value(id)));
        many.edit();
        many.field(u"iVal").setInt(value);
        many.post();
    }
    many.setFilter(QStringLiteral("iVal is null or (iVal >= 37 and iVal < 80 and iVal <> 50)"));
    many.setFiltered(true);
    std::vector<int> expected;
    for (int g = 1; g <= 1000; ++g) {
        // The expected list applies the same formula with the three edits. For example, g=108
        // gives 108 % 97 = 11, which is out of range, and g=134 gives 37, which is in.
        const bool isNull = g % 11 == 0 && g != 11;
        const int v = (g == 5 || g == 11) ? 40 : g == 40 ? 50 : g % 97;
        if (isNull || (v >= 37 && v < 80 && v != 50))
            expected.push_back(g);
    }
    std::vector<int> shown;
    for (int pos = 0; pos < many.recordCount(); ++pos)
        shown.push_back(many.row(pos).asInt(u"idRow"));
    EXPECT_EQ(shown, expected);
}

TEST_F(DatasetBrowseTest, PredicateAndExpressionTogetherAndSort)
{
    // A predicate takes effect without setFiltered(true). Only key 1 (-1500.5) fails ">= 0".
    loans->setFilterPredicate([](const Row &r) { return r.asDecimal(u"fCurrentBalance") >= Decimal(0); });
    EXPECT_EQ(visibleKeys(), (std::vector<qint64>{2, 3, 4, 5, 6}));  // NULL reads as 0
    loans->setFilter(QStringLiteral("LoanDeposit = 1"));
    loans->setFiltered(true);
    // A row must pass both the predicate and the expression: LoanDeposit = 1 keeps 1,2,4,5, and
    // the predicate drops 1.
    EXPECT_EQ(visibleKeys(), (std::vector<qint64>{2, 4, 5}));
    loans->setSort(QStringLiteral("iStatus desc, idLoan"));
    // Keys 5,4,2 have iStatus 5,3,2, so descending status gives this order; idLoan would only
    // break ties.
    EXPECT_EQ(visibleKeys(), (std::vector<qint64>{5, 4, 2}));
    loans->setFilterPredicate({});
    // An empty predicate removes it, and key 1 comes back last because its iStatus 1 is the
    // lowest.
    EXPECT_EQ(visibleKeys(), (std::vector<qint64>{5, 4, 2, 1}));
    loans->setSort(QString());
    loans->setFiltered(false);
    EXPECT_EQ(visibleKeys(), (std::vector<qint64>{1, 2, 3, 4, 5, 6}));
    // An unknown sort column is refused with the same UnknownNameError as an unknown filter field.
    EXPECT_THROW(loans->setSort(QStringLiteral("cNoSuchColumn")), UnknownNameError);
}

TEST_F(DatasetBrowseTest, PostedRowThatLeavesTheFilterLeavesTheView)
{
    loans->setBatchMode(true);
    loans->setFilter(QStringLiteral("(iStatus = 1 or iStatus = 2)"));
    loans->setFiltered(true);
    ASSERT_TRUE(loans->locate(u"idLoan", Value(qint64(10000000002LL))));
    loans->edit();
    loans->field(u"iStatus").setInt(3);
    // Posting iStatus 3 takes key 2 out of the status 1-or-2 view at once, and the cursor moves to
    // the row that followed it.
    loans->post();
    EXPECT_EQ(visibleKeys(), (std::vector<qint64>{1, 3, 6}));
    EXPECT_EQ(loans->field(u"cLoanNumber").asString(), QStringLiteral("DP000003"));  // the next row is current
}

TEST_F(DatasetBrowseTest, LocateByValue)
{
    EXPECT_TRUE(loans->locate(u"cLoanNumber", Value(QStringLiteral("DP000006"))));
    EXPECT_EQ(loans->field(u"idLoan").asInt64(), 10000000006LL);
    // Matching is case sensitive by default, so lowercase text misses.
    EXPECT_FALSE(loans->locate(u"cLoanNumber", Value(QStringLiteral("dp000003"))));
    EXPECT_EQ(loans->recNo(), 5);  // a miss leaves the cursor
    EXPECT_TRUE(loans->locate(u"cLoanNumber", Value(QStringLiteral("dp000003")),
                              static_cast<int>(LocateOption::CaseInsensitive)));
    EXPECT_EQ(loans->recNo(), 2);
    // Field names match in any case. PartialKey compares a prefix, and the hit at 0 rather than at
    // LN000004 (position 3) shows that the search starts from the first row, not from the cursor
    // at 2.
    EXPECT_TRUE(loans->locate(u"CLOANNUMBER", Value(QStringLiteral("LN00000")),
                              static_cast<int>(LocateOption::PartialKey)));
    EXPECT_EQ(loans->recNo(), 0);
    EXPECT_TRUE(loans->locate(u"idLoan", Value(10000000005LL)));
    EXPECT_EQ(loans->recNo(), 4);
    // The numeric(19,4) value 250000.0000 equals Decimal(250000), so the comparison is by value.
    EXPECT_TRUE(loans->locate(u"fCurrentBalance", Value(Decimal(250000))));
    EXPECT_EQ(loans->recNo(), 2);
    // All the listed fields must match. Only DP000006 has iStatus 2 and idCurrency 1, and the text
    // "1" matches the int column.
    EXPECT_TRUE(loans->locate(QStringList{QStringLiteral("iStatus"), QStringLiteral("idCurrency")},
                              {Value(2), Value(QStringLiteral("1"))}));
    EXPECT_EQ(loans->recNo(), 5);
    // An empty Value finds the first row whose date is NULL, LN000005 at position 4.
    EXPECT_TRUE(loans->locate(u"dMaturityDate", Value()));
    EXPECT_EQ(loans->recNo(), 4);
    EXPECT_THROW(loans->locate(u"idNothing", Value(1)), UnknownNameError);
}

TEST_F(DatasetBrowseTest, BookmarksSurviveFiltersInTheSameSnapshot)
{
    loans->moveTo(3);
    const Bookmark mark = loans->bookmark();
    loans->setFilter(QStringLiteral("iStatus = 3"));
    loans->setFiltered(true);
    // Switching the filter on and off leaves the cursor at 0, so only the bookmark can bring back
    // LN000004.
    loans->setFiltered(false);
    EXPECT_EQ(loans->recNo(), 0);
    EXPECT_TRUE(loans->gotoBookmark(mark));
    EXPECT_EQ(loans->field(u"cLoanNumber").asString(), QStringLiteral("LN000004"));
}

TEST_F(DatasetBrowseTest, RequeryKeepsThePositionOnTheSameRow)
{
    loans->moveTo(3);  // LN000004
    // Both new ids (10000000000 and 9) sort before the current row, and the row's balance changes
    // on the server.
    run(QStringLiteral(
        "insert into tstLoans (idLoan, cLoanNumber, iStatus) values (10000000000, 'LN000000', 1), (9, 'X', 1);"
        "update tstLoans set fCurrentBalance = 77 where idLoan = 10000000004"));
    // After the reread the cursor is on the same row: the two new rows ahead of it move it from
    // position 3 to 5, and it shows the new balance.
    prcRequeryKeepPosition(*loans);
    EXPECT_EQ(loans->recordCount(), 8);
    EXPECT_EQ(loans->field(u"cLoanNumber").asString(), QStringLiteral("LN000004"));
    EXPECT_EQ(loans->field(u"fCurrentBalance").asDecimal(), Decimal(77));  // new values
    EXPECT_EQ(loans->recNo(), 5);

    // A plain requery goes back to the first row.
    loans->requery();
    EXPECT_EQ(loans->recNo(), 0);

    // the row went away: back to the same place in the list
    loans->moveTo(5);
    db.session().exec(QStringLiteral("delete from tstLoans where idLoan = 10000000004"));
    // The current row is gone, so the cursor keeps index 5, which now holds the next row,
    // LN000005.
    prcRequeryKeepPosition(*loans);
    EXPECT_EQ(loans->recNo(), 5);
    EXPECT_EQ(loans->field(u"cLoanNumber").asString(), QStringLiteral("LN000005"));
}

TEST_F(DatasetBrowseTest, LookupFieldsShowAndRefresh)
{
    Query currency(con.get(), QStringLiteral("select * from tstCurrency order by cCurrCode"));
    Query list(con.get(), QStringLiteral("select idLoan, idCurrency from tstLoans order by idLoan"));
    list.setBatchMode(true);
    // For each list row, lup_CurrCode shows the cCurrCode of the currency row whose idCurrency
    // equals the list row's idCurrency. It is defined before either query opens.
    list.defineLookupField(QStringLiteral("lup_CurrCode"), QStringLiteral("idCurrency"), &currency,
                           QStringLiteral("idCurrency"), QStringLiteral("cCurrCode"))
        .setLabel(QStringLiteral("Currency Code"));
    currency.open();
    list.open();
    // requireField matches names in any case and returns the index that displayText() and field()
    // take.
    const int lup = list.requireField(u"LUP_CURRCODE");
    EXPECT_EQ(list.fieldDef(lup).displayLabel(), QStringLiteral("Currency Code"));
    QStringList shown;
    // Texts follow the loans' currency ids 1,2,3,1,9,1, whatever the currency query's own sort
    // order.
    for (int pos = 0; pos < list.recordCount(); ++pos)
        shown << list.displayText(pos, lup);
    EXPECT_EQ(shown, (QStringList{"ZAR", "USD", "EUR", "ZAR", "", "ZAR"}));  // 9 is not in the list

    int refreshed = 0;
    QObject::connect(&list, &Dataset::valuesChanged, [&refreshed] { ++refreshed; });
    run(QStringLiteral("update tstCurrency set cCurrCode = 'ZAR2' where idCurrency = 1;"
                       "insert into tstCurrency values (9, 'GBP')"));
    // Requerying only the lookup source must raise valuesChanged on the list and show the new
    // texts: ZAR2 for id 1, and GBP for id 9, which was missing until now.
    currency.requery();
    EXPECT_GE(refreshed, 1);
    EXPECT_EQ(list.displayText(0, lup), QStringLiteral("ZAR2"));
    EXPECT_EQ(list.displayText(4, lup), QStringLiteral("GBP"));

    // choosing by the shown code stores the key
    list.moveTo(1);
    list.edit();
    // Writing a code searches the currency rows and stores the matching key: EUR gives 3.
    list.field(lup).setString(QStringLiteral("EUR"));
    EXPECT_EQ(list.field(u"idCurrency").asInt(), 3);
    EXPECT_EQ(list.field(lup).asString(), QStringLiteral("EUR"));
    // A code that no currency row has is refused with DatasetError.
    EXPECT_THROW(list.field(lup).setString(QStringLiteral("XXX")), DatasetError);
    list.cancel();
    currency.close();
    // With the lookup source closed, the lookup text is empty.
    EXPECT_EQ(list.displayText(0, lup), QString());
}

TEST_F(DatasetBrowseTest, DisplayTextFollowsTheFieldFormat)
{
    // Formats are set on fields of the already-open query and take effect for the next displayText
    // calls.
    loans->defineField(QStringLiteral("fCurrentBalance")).setDisplayFormat(fmt::kAmountBlankZero);
    loans->defineField(QStringLiteral("iStatus")).setDisplayFormat(fmt::kIntegerBlankZero);
    QStringList balances, dates;
    for (int pos = 0; pos < loans->recordCount(); ++pos) {
        balances << loans->displayText(pos, loans->requireField(u"fCurrentBalance"));
        dates << loans->displayText(pos, loans->requireField(u"dMaturityDate"));
    }
    // Blank-zero decides on the value rounded to two places: 0 and 0.004 both show blank, NULL
    // shows blank, and -1500.5 gains separators and two decimals.
    EXPECT_EQ(balances, (QStringList{"-1,500.50", "", "250,000.00", "", "", "1,234,567.89"}));
    // Dates without a format show the time only when it is not midnight, and a NULL date shows as
    // empty.
    EXPECT_EQ(dates, (QStringList{"2026-12-12", "2026-12-12 09:00:00", "2026-11-01", "9999-12-31", "", "2027-01-31"}));
    loans->first();
    EXPECT_EQ(loans->field(u"bCapitaliseAuto").displayText(), QStringLiteral("True"));
    // asString gives the column's full scale of four digits, without the display format.
    EXPECT_EQ(loans->field(u"fCurrentBalance").asString(), QStringLiteral("-1500.5000"));
}

TEST_F(DatasetBrowseTest, ClosedDatasetRefusesReadsAndMoves)
{
    loans->close();
    EXPECT_FALSE(loans->isOpen());
    // Moves and reads on a closed dataset throw DatasetError.
    EXPECT_THROW(loans->first(), DatasetError);
    EXPECT_THROW(loans->field(u"idLoan").asInt64(), DatasetError);
}
