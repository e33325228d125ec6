// The filter language of the lists, evaluated on rows made up here; the
// same evaluator runs on real datasets in test_dataset_browse.
#include "data/DataErrors.h"
#include "data/FilterExpression.h"

#include <gtest/gtest.h>

#include <map>

using namespace qv;

namespace {

// Column holds a name and type that the two resolver lambdas in parse look up by index.
struct Column {
    QString name;
    DataType type;
};

// The index of each entry is the column number that the filter asks for. row() must fill its
// values in this same order.
const std::vector<Column> kColumns = {
    {QStringLiteral("iStatus"), DataType::Int},          {QStringLiteral("dMaturityDate"), DataType::DateTime},
    {QStringLiteral("LoanDeposit"), DataType::Int},      {QStringLiteral("iType"), DataType::Int},
    {QStringLiteral("idCurrency"), DataType::Int},       {QStringLiteral("idLender_Participant"), DataType::Int64},
    {QStringLiteral("cCode"), DataType::Text},           {QStringLiteral("fLimit"), DataType::Decimal},
    {QStringLiteral("bOnHold"), DataType::Bool},         {QStringLiteral("dDate"), DataType::Date},
};

// The first lambda maps a name to its index in any case, or to -1 when unknown, which the tests
// below expect to raise UnknownNameError. The second lambda gives the type for a valid index.
FilterExpression parse(const QString &text)
{
    return FilterExpression::parse(
        text,
        [](QStringView name) {
            for (std::size_t i = 0; i < kColumns.size(); ++i)
                if (kColumns[i].name.compare(name, Qt::CaseInsensitive) == 0)
                    return static_cast<int>(i);
            return -1;
        },
        [](int c) { return kColumns[static_cast<std::size_t>(c)].type; });
}

using RowValues = std::vector<Value>;

// A null limit pointer gives an empty Value. Default QDateTime and QDate give invalid dates, which
// the cases treat as NULL.
RowValues row(int status, QDateTime maturity, int kind, int type, int currency, qint64 party, QString code,
              const char *limit, bool onHold, QDate date)
{
    return {Value(status), Value(maturity), Value(kind), Value(type), Value(currency), Value(party), Value(code),
            limit ? Value(Decimal::parse(std::string_view(limit))) : Value(), Value(onHold), Value(date)};
}

bool matches(const FilterExpression &e, const RowValues &r)
{
    // The evaluator pulls each column's value through the callback by index.
    return e.matches([&r](int c) { return r[static_cast<std::size_t>(c)]; });
}

}  // namespace

TEST(FilterExpression, TheFormsTheListsUse)
{
    // Row 5 falls at 23:59 on the 11th and row 2 at 10:30 on the 12th. Row 3 has a NULL limit, and
    // row 4's party 4000000000 is above the int32 range.
    const std::vector<RowValues> rows = {
        /*0*/ row(1, QDateTime(QDate(2026, 12, 12), QTime(0, 0)), 1, 1, 3, 7, "A'1", "100.00", false, QDate(2026, 1, 1)),
        /*1*/ row(2, QDateTime(QDate(2026, 12, 12), QTime(0, 0)), 2, 2, 3, 7, "B", "0", true, QDate(2026, 12, 12)),
        /*2*/ row(2, QDateTime(QDate(2026, 12, 12), QTime(10, 30)), 1, 1, 3, 8, "c", "100", false, QDate(2026, 12, 13)),
        /*3*/ row(3, QDateTime(QDate(2026, 11, 30), QTime(0, 0)), 1, 1, 4, 7, "D", nullptr, false, QDate()),
        /*4*/ row(5, QDateTime(), 2, 3, 3, 4000000000LL, "E", "-5.5", true, QDate(2025, 6, 30)),
        /*5*/ row(2, QDateTime(QDate(2026, 12, 11), QTime(23, 59)), 1, 1, 3, 7, "F", "100.0001", false, QDate()),
    };
    const struct {
        const char *expression;
        // Date comparisons count time of day: "<= '2026-12-12'" keeps rows 1 and 5 but not row 2.
        // Names match in any case, 100.00 equals 100, '' escapes a quote, bOnHold compares with 0,
        // and columns can be compared with each other.
        std::vector<int> expected;
    } cases[] = {
        {"(iStatus = 1 or iStatus = 2)", {0, 1, 2, 5}},
        {"(iStatus = 3 or iStatus = 4 or iStatus = 5)", {3, 4}},
        {"LoanDeposit = 1", {0, 2, 3, 5}},
        {"LoanDeposit = 2", {1, 4}},
        {"iType = 1 and idCurrency = 3 and idLender_Participant = 7", {0, 5}},
        {"iType = 1 and idCurrency = 3 and idLender_Participant = 7 and iStatus = 2", {5}},
        // a time of day past midnight is after the day itself
        {"(iStatus = 2) and (dMaturityDate <= '2026-12-12')", {1, 5}},
        {"ISTATUS = 2 AND LOANDEPOSIT = 1", {2, 5}},
        {"not (iStatus = 2)", {0, 3, 4}},
        {"iStatus <> 2", {0, 3, 4}},
        {"iStatus != 2 and iStatus >= 3", {3, 4}},
        {"iStatus > 1 and iStatus < 3", {1, 2, 5}},
        {"idLender_Participant = 4000000000", {4}},
        {"fLimit = 100", {0, 2}},  // 100.00 and 100 are the same amount
        {"fLimit > 100", {5}},
        {"fLimit < 0", {4}},
        {"fLimit is null", {3}},
        {"fLimit is not null and fLimit = 0", {1}},
        {"cCode = 'A''1'", {0}},
        {"cCode = 'c'", {2}},
        {"bOnHold = true", {1, 4}},
        {"bOnHold = 0", {0, 2, 3, 5}},
        {"dDate = '2026-12-12'", {1}},
        {"dDate > '2026-01-01' or dMaturityDate < '2026-12-01'", {1, 2, 3}},  // NULL dates never match
        {"iStatus = idCurrency", {}},
        {"idCurrency > iStatus", {0, 1, 2, 3, 5}},
        {"((iStatus = 2) and ((LoanDeposit = 1)))", {2, 5}},
    };
    // Each expression is parsed once and then tried on every row in order, so got lists the
    // indices of the rows that match.
    for (const auto &c : cases) {
        const FilterExpression e = parse(QString::fromLatin1(c.expression));
        std::vector<int> got;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (matches(e, rows[i]))
                got.push_back(static_cast<int>(i));
        EXPECT_EQ(got, c.expected) << c.expression;
    }
}

TEST(FilterExpression, UnknownFieldIsNamed)
{
    try {
        parse(QStringLiteral("(iTrnStatus = 2) and iStatus = 1"));
        FAIL() << "no error";
    } catch (const UnknownNameError &e) {
        // The error names the first unknown field, and its message contains that name too.
        EXPECT_EQ(e.name(), QStringLiteral("iTrnStatus"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("iTrnStatus")));
    }
}

TEST(FilterExpression, TextThatIsNotAnExpressionIsRefused)
{
    // Refused texts include a missing operand, unbalanced parentheses, a literal on the left, "=
    // null", two conditions without and/or, and literals that do not fit the column's type.
    for (const char *bad : {"iStatus =", "iStatus = 1 or", "(iStatus = 1", "iStatus = 1)", "iStatus 1",
                            "= 1", "iStatus = 'x", "dDate <= 'soon'", "iStatus = 'two'", "iStatus = null",
                            "iStatus = 1 iStatus = 2", "1 = iStatus"})
        EXPECT_ANY_THROW(parse(QString::fromLatin1(bad))) << bad;
    // Empty text gives an empty expression, and whitespace alone matches every row, even when all
    // values are NULL.
    EXPECT_TRUE(parse(QString()).isEmpty());
    EXPECT_TRUE(parse(QStringLiteral("   ")).matches([](int) { return Value(); }));
}
