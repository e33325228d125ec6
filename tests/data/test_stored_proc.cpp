// Stored procedures: declared and fetched parameter lists, input-output
// values, unset inputs as NULL, and NULL outputs that must not pass as
// success.
#include "TestDatabase.h"

#include "data/Connection.h"
#include "data/DataErrors.h"
#include "data/StoredProc.h"

#include <gtest/gtest.h>

#include <memory>

using namespace qv;
using qv::test::TestDatabase;

namespace {

// SetUp builds the table and both procedures through the test database's own session before the
// Connection opens, so the connection finds them; results are later checked through that same
// session.
class StoredProcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.session().exec(QStringLiteral("create table tstNumbers (cSeries varchar(20) primary key, iNext int)"));
        // Series LN starts with 41 as its next number.
        db.session().exec(QStringLiteral("insert into tstNumbers values ('LN', 41)"));
        // a number generator of the usual shape
        db.session().exec(QStringLiteral(R"(
            create procedure tstNextNumber(cSeries varchar(20), MustIncrement boolean, INOUT Result varchar(50),
                                          INOUT Out_ErrorMessage varchar(100), INOUT Out_idBig bigint,
                                          INOUT fAmount numeric(19,4), cNote text default null)
            language plpgsql as $$
            declare n int;
            begin
              select iNext into n from tstNumbers where tstNumbers.cSeries = tstNextNumber.cSeries;
              if n is null then
                Out_ErrorMessage := 'Unknown series ' || coalesce(tstNextNumber.cSeries, '<null>');
                return;
              end if;
              if MustIncrement then
                update tstNumbers set iNext = iNext + 1 where tstNumbers.cSeries = tstNextNumber.cSeries;
              end if;
              Result := tstNextNumber.cSeries || lpad(n::text, 6, '0');
              Out_ErrorMessage := case when cNote is null then '' else 'note: ' || cNote end;
              Out_idBig := 9007199254740993;
              fAmount := fAmount + 0.0001;
            end $$)"));
        // Both outputs end up NULL, whatever was sent in.
        db.session().exec(QStringLiteral(R"(
            create procedure tstLeavesNull(INOUT Out_ErrorMessage varchar(100), OUT iCount int)
            language plpgsql as $$ begin Out_ErrorMessage := null; iCount := null; end $$)"));
        con = std::make_unique<Connection>(DbSettings::load());
        con->open();
    }
    TestDatabase db;
    // Declared after db, so the connection is destroyed before the test database.
    std::unique_ptr<Connection> con;
};

}  // namespace

TEST_F(StoredProcTest, FetchedListHasNamesModesAndTypes)
{
    StoredProc sp(con.get(), QStringLiteral("tstNextNumber"));
    // Fetching puts the return value first, then each parameter in declared order, its name
    // lowercased and prefixed with '@'.
    sp.refreshParams();
    const struct {
        const char *name;
        DataType type;
        ParamDirection dir;
    } expected[] = {
        {"@RETURN_VALUE", DataType::Int, ParamDirection::ReturnValue},
        {"@cseries", DataType::Text, ParamDirection::Input},
        {"@mustincrement", DataType::Bool, ParamDirection::Input},
        {"@result", DataType::Text, ParamDirection::InputOutput},
        {"@out_errormessage", DataType::Text, ParamDirection::InputOutput},
        {"@out_idbig", DataType::Int64, ParamDirection::InputOutput},
        {"@famount", DataType::Decimal, ParamDirection::InputOutput},
        {"@cnote", DataType::Text, ParamDirection::Input},
    };
    // Seven declared parameters plus @RETURN_VALUE make eight.
    ASSERT_EQ(sp.params().count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(sp.params().at(i).name(), QString::fromLatin1(expected[i].name));
        EXPECT_EQ(sp.params().at(i).dataType(), expected[i].type) << expected[i].name;
        EXPECT_EQ(sp.params().at(i).direction(), expected[i].dir) << expected[i].name;
    }

    // Lookup ignores case: "@cSeries" finds "@cseries", and later "@MUSTINCREMENT" finds
    // "@mustincrement".
    sp.param(u"@cSeries").setString(QStringLiteral("LN"));
    sp.param(u"@MustIncrement").setBool(false);
    sp.param(u"@Result").setString(QString());
    sp.param(u"@Out_ErrorMessage").setString(QString());
    // Fifteen integer digits and four decimals fill numeric(19,4); the procedure adds 0.0001, and
    // the sum must come back digit for digit.
    sp.param(u"@fAmount").setDecimal(Decimal::parse(std::string_view("999999999999999.9998")));
    sp.execProc();
    // With MustIncrement false the procedure reads 41, pads it to six digits and leaves the row
    // alone.
    EXPECT_EQ(sp.param(u"@Result").asString(), QStringLiteral("LN000041"));
    EXPECT_EQ(sp.param(u"@Out_ErrorMessage").asString(), QString());  // @cNote unset: went as NULL
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the exact match shows the value
    // came through as a 64-bit integer.
    EXPECT_EQ(sp.param(u"@Out_idBig").asInt64(), 9007199254740993LL);
    EXPECT_EQ(sp.param(u"@fAmount").asDecimal().toStdString(), "999999999999999.9999");
    EXPECT_EQ(sp.param(u"@RETURN_VALUE").asInt(), 0);
    EXPECT_EQ(db.session().scalar(QStringLiteral("select iNext from tstNumbers")), QStringLiteral("41"));

    sp.param(u"@MUSTINCREMENT").setBool(true);
    // The quote and semicolon in the note must come back unchanged inside the message.
    sp.param(u"@cNote").setString(QStringLiteral("it's; fine"));
    sp.execProc();
    // Result still shows 41 because the procedure fills it from the number it read before its
    // update.
    EXPECT_EQ(sp.param(u"@Result").asString(), QStringLiteral("LN000041"));
    EXPECT_EQ(sp.param(u"@Out_ErrorMessage").asString(), QStringLiteral("note: it's; fine"));
    EXPECT_EQ(db.session().scalar(QStringLiteral("select iNext from tstNumbers")), QStringLiteral("42"));
}

TEST_F(StoredProcTest, DeclaredListCallsTheSameProcedure)
{
    StoredProc sp(con.get(), QStringLiteral("tstNextNumber"));
    // The list is built by hand with no fetch from the server; @MustIncrement and @cNote take the
    // default direction, and @RETURN_VALUE is read below though never added.
    sp.addParam(QStringLiteral("@cSeries"), DataType::Text, ParamDirection::Input, 20);
    sp.addParam(QStringLiteral("@MustIncrement"), DataType::Bool);
    sp.addParam(QStringLiteral("@Result"), DataType::Text, ParamDirection::InputOutput, 50);
    sp.addParam(QStringLiteral("@Out_ErrorMessage"), DataType::Text, ParamDirection::InputOutput, 100);
    sp.addParam(QStringLiteral("@Out_idBig"), DataType::Int64, ParamDirection::InputOutput);
    sp.addParam(QStringLiteral("@fAmount"), DataType::Decimal, ParamDirection::InputOutput);
    sp.addParam(QStringLiteral("@cNote"), DataType::Text);
    sp.param(u"@cSeries").setString(QStringLiteral("XX"));
    sp.param(u"@MustIncrement").setBool(true);
    sp.param(u"@Result").setString(QString());
    sp.param(u"@Out_ErrorMessage").setString(QString());
    // Series XX has no row, so the procedure sets only its error message and returns early,
    // leaving the other outputs as they were sent.
    sp.execProc();
    EXPECT_EQ(sp.param(u"@Out_ErrorMessage").asString(), QStringLiteral("Unknown series XX"));
    EXPECT_EQ(sp.param(u"@Result").asString(), QString());  // sent empty, came back empty
    EXPECT_THROW(sp.param(u"@Out_idBig").asInt64(), ConversionError);  // never set: NULL
    EXPECT_EQ(sp.param(u"@RETURN_VALUE").asInt(), 0);
}

// Reading a NULL output as a string or a number raises ConversionError rather than giving an empty
// text or 0; isNull is how to test for it.
TEST_F(StoredProcTest, NullOutputsRaiseWhenRead)
{
    StoredProc sp(con.get(), QStringLiteral("tstLeavesNull"));
    sp.refreshParams();
    sp.param(u"@Out_ErrorMessage").setString(QString());
    sp.execProc();
    EXPECT_TRUE(sp.param(u"@Out_ErrorMessage").isNull());
    EXPECT_THROW(sp.param(u"@Out_ErrorMessage").asString(), ConversionError);
    // @iCount is a pure OUT parameter, found by the fetch all the same.
    EXPECT_THROW(sp.param(u"@iCount").asInt(), ConversionError);
    EXPECT_THROW(sp.param(u"@iCount").asInt64(), ConversionError);
}

TEST_F(StoredProcTest, UnknownNamesAndFailuresAreReported)
{
    StoredProc sp(con.get(), QStringLiteral("tstNextNumber"));
    sp.refreshParams();
    // FAIL is reached only when the setter does not throw; the catch then checks the name exactly
    // as it was given.
    try {
        sp.param(u"@idUser").setInt(1);
        FAIL();
    } catch (const UnknownNameError &e) {
        EXPECT_EQ(e.name(), QStringLiteral("@idUser"));
    }
    StoredProc missing(con.get(), QStringLiteral("tstNoSuchThing"));
    try {
        // A procedure the server does not know is refused by the fetch itself, with its name in
        // the message.
        missing.refreshParams();
        FAIL();
    } catch (const UnknownNameError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("tstNoSuchThing")));
    }
    // a procedure that raises: the server's text reaches the program
    db.session().exec(QStringLiteral("create procedure tstRefuses(a int) language plpgsql as "
                                     "$$ begin raise exception 'Account % is closed', a using errcode = 'P0001'; end $$"));
    StoredProc refuses(con.get(), QStringLiteral("tstRefuses"));
    refuses.refreshParams();
    refuses.param(u"@a").setInt(7);
    try {
        refuses.execProc();
        FAIL();
    } catch (const DbError &e) {
        // The message is the server's text with the argument filled in, and the SQLSTATE raised by
        // the procedure is kept separately.
        EXPECT_EQ(e.message(), QStringLiteral("Account 7 is closed"));
        EXPECT_EQ(e.sqlState(), QStringLiteral("P0001"));
    }
}

TEST_F(StoredProcTest, CallInsideATransactionIsUndoneByRollback)
{
    StoredProc sp(con.get(), QStringLiteral("tstNextNumber"));
    sp.refreshParams();
    sp.param(u"@cSeries").setString(QStringLiteral("LN"));
    sp.param(u"@MustIncrement").setBool(true);
    // The call runs inside the connection's transaction, so the rollback undoes its increment and
    // the other session reads 41 again.
    con->begin();
    sp.execProc();
    con->rollback();
    EXPECT_EQ(db.session().scalar(QStringLiteral("select iNext from tstNumbers")), QStringLiteral("41"));
}
