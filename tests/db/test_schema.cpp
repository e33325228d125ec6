// The migrated database holds every table and column that the screens and
// procedures name (listed in expected_schema.txt).
#include "TestDatabase.h"

#include <QFile>
#include <QSet>
#include <QTextStream>

#include <gtest/gtest.h>

#include <map>

using qv::test::TestDatabase;

namespace {

// Reads lines of the form "table: column column ...", skipping blank lines and lines starting with
// '#'. For example, "tblLoans: idLoan fValue" becomes the key "tblloans" with the columns
// ["idloan", "fvalue"]. Everything is lower-cased to match information_schema, where unquoted
// identifiers are stored in lower case. A table listed twice keeps only its last line. A line with
// no colon throws, which fails the test.
std::map<QString, QStringList> expectedSchema()
{
    QFile f(qv::test::sourceDir() + QStringLiteral("/tests/db/expected_schema.txt"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("cannot read expected_schema.txt");
    std::map<QString, QStringList> out;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            throw std::runtime_error("bad line: " + line.toStdString());
        out[line.left(colon).trimmed().toLower()] =
            line.mid(colon + 1).toLower().split(u' ', Qt::SkipEmptyParts);
    }
    return out;
}

}  // namespace

TEST(Schema, EveryNamedTableAndColumnExists)
{
    TestDatabase db;
    const auto expected = expectedSchema();
    // A list of 30 tables or fewer is taken as a cut-off file, so an almost empty list cannot pass
    // by checking nothing.
    ASSERT_GT(expected.size(), 30u) << "the list of tables looks truncated";

    // Builds a map from each public table to the set of its column names, lower-cased the same way
    // as the expected list.
    std::map<QString, QSet<QString>> actual;
    for (const auto &row : db.session().rows(QStringLiteral(
             "select table_name, column_name from information_schema.columns "
             "where table_schema = 'public'")))
        actual[row[0].toLower()].insert(row[1].toLower());

    // A missing table is reported once by its name; a missing column is reported as table.column.
    // Every gap is collected, so one failure lists them all.
    QStringList missing;
    for (const auto &[table, columns] : expected) {
        const auto it = actual.find(table);
        if (it == actual.end()) {
            missing << table;
            continue;
        }
        for (const QString &c : columns)
            if (!it->second.contains(c))
                missing << table + u'.' + c;
    }
    EXPECT_TRUE(missing.isEmpty()) << "missing: " << missing.join(u", ").toStdString();
}

TEST(Schema, KeysOfAccountsTracesAndContractsAre64Bit)
{
    TestDatabase db;
    // The names are lower-case because information_schema holds the folded form of unquoted
    // identifiers.
    const QStringList keys = {
        QStringLiteral("tblloans.idloan"),
        QStringLiteral("tblloanstransactions.idloantrn"),
        QStringLiteral("tblloansystemtrace.idsystemtrace"),
        QStringLiteral("tblmandatecontract.idmandatecontract"),
        QStringLiteral("tblmandate_trace_contract.idmandatetracecontract"),
    };
    for (const QString &key : keys) {
        const QStringList parts = key.split(u'.');
        // Any column type other than bigint fails, and the failure is tagged with the table.column
        // it came from.
        EXPECT_EQ(db.session().scalar(
                      QStringLiteral("select data_type from information_schema.columns "
                                     "where table_schema = 'public' and table_name = $1 "
                                     "and column_name = $2"),
                      {parts[0], parts[1]}),
                  QStringLiteral("bigint"))
            << key.toStdString();
    }
}

TEST(Schema, AmountsAreExactDecimals)
{
    TestDatabase db;
    // No money column may be binary floating point.
    const auto rows = db.session().rows(QStringLiteral(
        "select table_name || '.' || column_name from information_schema.columns "
        "where table_schema = 'public' and data_type in ('real', 'double precision') "
        "and (column_name ilike '%balance%' or column_name ilike '%debit%' "
        "  or column_name ilike '%credit%' or column_name ilike 'fvalue' "
        "  or column_name ilike '%interest_on%' or column_name ilike '%accumulated%')"));
    QStringList floats;
    for (const auto &r : rows)
        floats << r[0];
    EXPECT_TRUE(floats.isEmpty()) << floats.join(u", ").toStdString();
}

TEST(Schema, ReferenceRowsArePresent)
{
    TestDatabase db;
    auto &s = db.session();
    // string_agg is ordered by the key, so the result is a stable string that can be compared
    // whole.
    EXPECT_EQ(s.scalar(QStringLiteral("select string_agg(istatus || ' ' || cdesc, ', ' order by istatus) "
                                      "from tblloan_lupstatus")),
              QStringLiteral("1 New, 2 Open, 3 Closed, 4 Closed (Refinanced), 5 Deleted"));
    EXPECT_EQ(s.scalar(QStringLiteral("select string_agg(itrntype::text, ',' order by itrntype) "
                                      "from tblloan_luptrntype")),
              QStringLiteral("1,2,3,4,5,6,101,102,103,104"));
    EXPECT_EQ(s.scalar(QStringLiteral("select count(*) from tblloan_luptrnstatus")), QStringLiteral("4"));
    EXPECT_EQ(s.scalar(QStringLiteral("select count(*) from tblloan_luptraceaction")), QStringLiteral("5"));
    EXPECT_EQ(s.scalar(QStringLiteral("select count(*) from tblloan_lupbaseratemethod")), QStringLiteral("4"));
    EXPECT_EQ(s.scalar(QStringLiteral("select ivalue from tblsysdefaults where cname = 'FourEyes'")),
              QStringLiteral("1"));
    EXPECT_EQ(s.scalar(QStringLiteral("select count(*) from tblsysdefaults where cname = 'VAT'")),
              QStringLiteral("1"));
    EXPECT_EQ(s.scalar(QStringLiteral("select count(*) from tblsystrntypes "
                                      "where ctype in ('Loan Accounts', 'Deposit Type')")),
              QStringLiteral("2"));
}
