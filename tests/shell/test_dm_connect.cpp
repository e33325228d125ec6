// The system module's shared operations against the test server, and the
// version information of the authentication module.
#include "ShellTestSupport.h"

#include "common/Errors.h"
#include "common/LoginGlobals.h"
#include "data/DataErrors.h"
#include "data/StoredProc.h"
#include "widgets/BusyDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// Each test gets its own TestDatabase and TdmConnect. db is declared first, so it is built before
// dm and outlives it.
class DmConnect : public ::testing::Test {
protected:
    void SetUp() override
    {
        prcResetLoginGlobals();
        // Login globals are cleared and the system connection is opened before each test, so every
        // operation below runs against a live session.
        dm.conSystem()->open();
    }

    QString scalar(const QString &sql, const QStringList &params = {})
    {
        return db.session().scalar(sql, params);
    }

    TestDatabase db;
    TdmConnect dm;
};

// The demo book: admin 1 and clerk 2; contract 2 has trace 3, still new,
// submitted by the clerk.
class DmConnectDemo : public DmConnect {
protected:
    void SetUp() override
    {
        // The seed goes in before the base SetUp opens the module's connection. The user ids are
        // then looked up by login name rather than assumed.
        db.session().script(QStringLiteral("db/seed/demo.sql"));
        DmConnect::SetUp();
        admin =
            scalar(QStringLiteral("select idUser from tblSysUsers where cUserLoginName = 'admin'")).toInt();
        clerk =
            scalar(QStringLiteral("select idUser from tblSysUsers where cUserLoginName = 'clerk'")).toInt();
    }
    int admin = 0, clerk = 0;
};

using Generator = QString (TdmConnect::*)(bool);

}  // namespace

TEST_F(DmConnect, EachGeneratorPreviewsWithoutTakingAndTakesThePreview)
{
    const struct {
        const char *name;
        Generator gen;
        const char *first;
        const char *second;
    } cases[] = {
        {"borrower", &TdmConnect::fncNewBorrowerAccountNumber, "AC000001", "AC000002"},
        {"lender", &TdmConnect::fncNewLenderAccountNumber, "AC000003", "AC000004"},  // the same series
        {"mandate contract", &TdmConnect::fncNewMandateContNumber, "MC000001", "MC000002"},
        {"mandate trace", &TdmConnect::fncNewMandateContTraceNumber, "MCT0000001", "MCT0000002"},
        {"loan account", &TdmConnect::fncNewLoanAccountNumber, "LN000001", "LN000002"},
        {"loan trace", &TdmConnect::fncNewLoanTraceNumber, "LT00000001", "LT00000002"},
        {"deposit account", &TdmConnect::fncNewDepositAccountNumber, "DP000001", "DP000002"},
        {"collateral account", &TdmConnect::fncNewCollatAccountNumber, "CA000001", "CA000002"},
        {"collateral trace", &TdmConnect::fncNewCollatTraceNumber, "CT00000001", "CT00000002"},
        {"collateral", &TdmConnect::fncNewCollatNumber, "CN000001", "CN000002"},
    };
    // For each generator, two previews give the same number, taking returns what was previewed,
    // and the next preview shows the following number. The cases share one database in order, so
    // the lender row starts at AC000003 after the borrower took 1 and 2.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString first = QString::fromLatin1(c.first), second = QString::fromLatin1(c.second);
        EXPECT_EQ((dm.*c.gen)(false), first);
        EXPECT_EQ((dm.*c.gen)(false), first);
        EXPECT_EQ((dm.*c.gen)(true), first);
        EXPECT_EQ((dm.*c.gen)(false), second);
        EXPECT_EQ((dm.*c.gen)(true), second);
    }
}

TEST_F(DmConnect, BorrowersAndLendersTakeConsecutiveNumbersOfOneSeries)
{
    // Borrower takes 1, lender then previews and takes 2, and the next borrower take gets 3: one
    // counter serves both kinds of account.
    EXPECT_EQ(dm.fncNewBorrowerAccountNumber(false), QStringLiteral("AC000001"));
    EXPECT_EQ(dm.fncNewBorrowerAccountNumber(true), QStringLiteral("AC000001"));
    EXPECT_EQ(dm.fncNewLenderAccountNumber(false), QStringLiteral("AC000002"));
    EXPECT_EQ(dm.fncNewLenderAccountNumber(true), QStringLiteral("AC000002"));
    EXPECT_EQ(dm.fncNewBorrowerAccountNumber(true), QStringLiteral("AC000003"));
}

TEST_F(DmConnect, ANullResultFailsInsteadOfPassingAsANumber)
{
    // the program calls the procedures the application role may call, of schema qv_app
    db.session().exec(QStringLiteral(R"(
        create or replace procedure qv_app.spNewLoanAccountNumber(MustIncrement boolean, inout Result varchar(50))
        language plpgsql as $$ begin Result := null; end $$)"));
    // The stub sets Result to null, and both the preview and the take must raise ConversionError
    // rather than return some default number.
    EXPECT_THROW(dm.fncNewLoanAccountNumber(false), ConversionError);
    EXPECT_THROW(dm.fncNewLoanAccountNumber(true), ConversionError);
    // the list is fetched at every call: a procedure with another list is called by name
    db.session().exec(QStringLiteral("drop procedure qv_app.spNewLoanAccountNumber"));
    // Both the qv_app and public versions are dropped, so only the recreated procedure, with its
    // parameters in reverse order, can answer. PEEK/TAKE come back right only if the parameters
    // are bound by name.
    db.session().exec(QStringLiteral("drop procedure public.spNewLoanAccountNumber"));
    db.session().exec(QStringLiteral(R"(
        create procedure qv_app.spNewLoanAccountNumber(inout Result varchar(50), MustIncrement boolean)
        language plpgsql as $$ begin Result := case when MustIncrement then 'TAKE' else 'PEEK' end; end $$)"));
    EXPECT_EQ(dm.fncNewLoanAccountNumber(false), QStringLiteral("PEEK"));
    EXPECT_EQ(dm.fncNewLoanAccountNumber(true), QStringLiteral("TAKE"));
}

TEST_F(DmConnect, AnOperationBeforeTheConnectionIsOpenFails)
{
    // With the connection closed, a generator, a query and a procedure call each raise DbError.
    dm.conSystem()->close();
    EXPECT_THROW(dm.fncNewBorrowerAccountNumber(false), DbError);
    EXPECT_THROW(dm.fncGetDefaultVAT(), DbError);
    EXPECT_THROW(dm.prcRecalcCollat_Totals_AllOpen(), DbError);
}

TEST(DmConnectModule, TheModuleOfTheRunningProgramIsTheOneAlive)
{
    {
        TdmConnect dm(DbSettings::load(), nullptr);
        // instance() gives the module that is alive and throws Error once it is destroyed.
        // Creating it opens no connection.
        EXPECT_EQ(&TdmConnect::instance(), &dm);
        EXPECT_EQ(dm.conSystem()->objectName(), QStringLiteral("conSystem"));
        EXPECT_FALSE(dm.conSystem()->connected());  // nothing connects at creation
    }
    EXPECT_THROW(TdmConnect::instance(), Error);
}

TEST_F(DmConnect, TheDefaultVatIsTheVatRowOrZero)
{
    // 15 comes from the seeded VAT row. The cName match is case-sensitive, so renaming it to 'vat'
    // already gives 0, just as deleting every row does.
    EXPECT_EQ(dm.fncGetDefaultVAT(), 15);
    db.session().exec(QStringLiteral("update tblSysDefaults set iValue = 21 where cName = 'VAT'"));
    EXPECT_EQ(dm.fncGetDefaultVAT(), 21);
    // The default-VAT query must be closed again after each call.
    EXPECT_FALSE(dm.qryGetDefaultVat()->isOpen());
    db.session().exec(QStringLiteral("update tblSysDefaults set cName = 'vat' where cName = 'VAT'"));
    EXPECT_EQ(dm.fncGetDefaultVAT(), 0);
    db.session().exec(QStringLiteral("delete from tblSysDefaults"));
    EXPECT_EQ(dm.fncGetDefaultVAT(), 0);
    EXPECT_FALSE(dm.qryGetDefaultVat()->isOpen());
}

TEST_F(DmConnectDemo, ApprovalAndDeclineAnswerTheProceduresTextUnchanged)
{
    const QString fourEyes = QStringLiteral("You submitted this Trace; another user must approve it.");
    const QString actioned = QStringLiteral("This Trace is already actioned, you cannot action it again.");
    const QString notFound = QStringLiteral("The Trace was not found for this Mandate Contract.");

    // The clerk submitted trace 3, so the clerk's approval returns the refusal and the status
    // stays 0.
    iCurrentUserID = clerk;  // who submitted trace 3
    EXPECT_EQ(dm.fncMandateContTrace_Approve(2, 3), fourEyes);
    EXPECT_EQ(scalar(QStringLiteral(
                  "select iActionStatus from tblMandate_Trace_Contract where idMandateTraceContract = 3")),
              QStringLiteral("0"));
    iCurrentUserID = admin;
    // Contract 1 does not own trace 3, so even the admin gets "not found".
    EXPECT_EQ(dm.fncMandateContTrace_Approve(1, 3), notFound);
    // The admin's approval returns an empty string, sets the status to 1 with the admin as the
    // user who actioned it, and makes 3 the contract's last updated trace.
    EXPECT_EQ(dm.fncMandateContTrace_Approve(2, 3), QString());
    EXPECT_EQ(
        scalar(QStringLiteral("select iActionStatus || '/' || idUserActioned from tblMandate_Trace_Contract "
                              "where idMandateTraceContract = 3")),
        QStringLiteral("1/%1").arg(admin));
    EXPECT_EQ(scalar(QStringLiteral(
                  "select idLastUpdatedTrace from tblMandateContract where idMandateContract = 2")),
              QStringLiteral("3"));
    // Once a trace is actioned, both approve and decline refuse it.
    EXPECT_EQ(dm.fncMandateContTrace_Approve(2, 3), actioned);
    EXPECT_EQ(dm.fncMandateContTrace_Decline(2, 3), actioned);

    // a new trace declined by the other user
    const QString trace =
        scalar(QStringLiteral("insert into tblMandate_Trace_Contract (idMandateContract, cSystemTraceNumber, "
                              "idUserSubmitted, bActive) "
                              "values (1, 'MCT-T', $1, true) returning idMandateTraceContract"),
               {QString::number(clerk)});
    iCurrentUserID = clerk;
    // The decline path keeps the same four-eyes rule. A decline by the other user leaves status 2.
    EXPECT_EQ(dm.fncMandateContTrace_Decline(1, trace.toLongLong()),
              QStringLiteral("You submitted this Trace; another user must decline it."));
    iCurrentUserID = admin;
    EXPECT_EQ(dm.fncMandateContTrace_Decline(1, trace.toLongLong()), QString());
    EXPECT_EQ(
        scalar(QStringLiteral(
                   "select iActionStatus from tblMandate_Trace_Contract where idMandateTraceContract = $1"),
               {trace}),
        QStringLiteral("2"));
}

TEST_F(DmConnect, ARefusalComesBackAsTheProcedureWroteIt)
{
    // "Refused: " (9) plus 82 x's plus " 'q' é;--" (9) makes exactly 100, filling varchar(100).
    // The quote, the non-ASCII letter and the comment marker check that the text arrives
    // unchanged.
    const QString text = QStringLiteral("Refused: ") + QString(82, u'x') + QStringLiteral(" 'q' \u00e9;--");
    ASSERT_EQ(text.size(), 100);
    for (const char *proc : {"spMandateContractApproveTrace", "spMandateContractDeclineTrace"}) {
        // The stubs are created before tstRefusal exists, because plpgsql resolves the query only
        // when the procedure runs.
        db.session().exec(QStringLiteral(R"(
            create or replace procedure %1(idMandateContract bigint, idMandateTraceContract bigint,
                                           idUser integer, inout Out_ErrorMessage varchar(100))
            language plpgsql as $$ begin Out_ErrorMessage := (select cText from tstRefusal); end $$)")
                              .arg(QLatin1String(proc)));
    }
    db.session().exec(QStringLiteral("create table tstRefusal (cText varchar(100))"));
    db.session().exec(QStringLiteral("insert into tstRefusal values ($1)"), {text});
    EXPECT_EQ(dm.fncMandateContTrace_Approve(1, 1), text);
    EXPECT_EQ(dm.fncMandateContTrace_Decline(1, 1), text);
    db.session().exec(QStringLiteral("update tstRefusal set cText = null"));
    // A null refusal raises ConversionError on both paths instead of reading as "no refusal".
    EXPECT_THROW(dm.fncMandateContTrace_Approve(1, 1), ConversionError);
    EXPECT_THROW(dm.fncMandateContTrace_Decline(1, 1), ConversionError);
}

TEST_F(DmConnect, TheDecisionsPassTheSignedInUserAndTheKeysByName)
{
    db.session().exec(QStringLiteral("create table tstCalls (cCall text)"));
    // The stub records the ids, the user and the message it was given. concat_ws drops nulls, so
    // "[]" in the record shows an empty string was passed in, not null.
    db.session().exec(QStringLiteral(R"(
        create or replace procedure spMandateContractApproveTrace(idMandateContract bigint,
                                                                  idMandateTraceContract bigint,
                                                                  idUser integer, inout Out_ErrorMessage varchar(100))
        language plpgsql as $$
        begin
            insert into tstCalls values (concat_ws('/', idMandateContract, idMandateTraceContract, idUser,
                                                   '[' || Out_ErrorMessage || ']'));
            Out_ErrorMessage := '';
        end $$)"));
    iCurrentUserID = 7;
    // 9007199254740993 is 2^53+1 and 4294967297 is 2^32+1. Getting them back unchanged shows the
    // ids are not squeezed through a double or a 32-bit int.
    EXPECT_EQ(dm.fncMandateContTrace_Approve(9007199254740993LL, 4294967297LL), QString());
    EXPECT_EQ(scalar(QStringLiteral("select cCall from tstCalls")),
              QStringLiteral("9007199254740993/4294967297/7/[]"));
}

TEST_F(DmConnect, TheRecalculationsRunUpToTheServersDate)
{
    auto &s = db.session();
    s.exec(QStringLiteral("create table tstCalls (cProc text, idLoan bigint, toDate timestamp, cMsg text)"));
    // Dropping first lets the stub take a new parameter list, which create or replace cannot
    // change.
    s.exec(QStringLiteral("drop procedure qv_app.sysspRecalcLoan_Interest_AllOpen"));
    s.exec(QStringLiteral(R"(
        create procedure qv_app.sysspRecalcLoan_Interest_AllOpen(toDate timestamp, bOneTransaction boolean,
                                                          inout Out_ErrorMessage varchar(100))
        language plpgsql as $$
        begin
            insert into tstCalls values ('loans', null, toDate, coalesce(bOneTransaction::text, 'null'));
            Out_ErrorMessage := '';
        end $$)"));
    s.exec(QStringLiteral(R"(
        create or replace procedure qv_app.sysspRecalcCollat_Totals_AllOpen(toDate timestamp)
        language sql as $$ insert into tstCalls values ('collateral', null, toDate, null) $$)"));
    s.exec(QStringLiteral(R"(
        create or replace procedure qv_app.spRecalcLoan_Interest_FromBegining(idLoan bigint, toDate timestamp,
                                                                       inout Out_ErrorMessage varchar(100))
        language plpgsql as $$
        begin
            insert into tstCalls values ('one', idLoan, toDate, '[' || Out_ErrorMessage || ']');
            Out_ErrorMessage := 'not read back';
        end $$)"));
    // Each stub records which procedure ran, its loan id, its date and its flag or message.
    dm.prcRecalcLoan_Interest_AllOpen();
    dm.prcRecalcCollat_Totals_AllOpen();
    dm.prcRecalcLoan_Interest_FromBegining(9007199254740993LL);
    // Every run must receive the server's date at midnight, not the client's time.
    const QString today =
        scalar(QStringLiteral("select to_char(localtimestamp, 'YYYY-MM-DD') || ' 00:00:00'"));
    const auto rows = s.rows(QStringLiteral("select cProc, coalesce(idLoan::text, '-'), toDate::text, "
                                            "coalesce(cMsg, '-') from tstCalls order by ctid"));
    // The three rows are expected in call order: all loans, collateral, then the single loan.
    ASSERT_EQ(rows.size(), 3u);
    // outside a transaction: the run commits per batch
    EXPECT_EQ(rows[0],
              (QStringList{QStringLiteral("loans"), QStringLiteral("-"), today, QStringLiteral("false")}));
    EXPECT_EQ(rows[1],
              (QStringList{QStringLiteral("collateral"), QStringLiteral("-"), today, QStringLiteral("-")}));
    // The single-loan call passes an empty message in. The 'not read back' the stub writes is
    // ignored, since the call returned without raising.
    EXPECT_EQ(rows[2], (QStringList{QStringLiteral("one"), QStringLiteral("9007199254740993"), today,
                                    QStringLiteral("[]")}));
}

TEST_F(DmConnectDemo, TheRealRecalculationsRunOnTheDemoBook)
{
    const QString before = scalar(QStringLiteral("select count(*) from tblLoans"));
    // The seeded procedures must run without error on the demo data.
    EXPECT_NO_THROW(dm.prcRecalcLoan_Interest_AllOpen());
    EXPECT_NO_THROW(dm.prcRecalcCollat_Totals_AllOpen());
    const qint64 loan =
        scalar(QStringLiteral("select min(idLoan) from tblLoans where iStatus = 2")).toLongLong();
    EXPECT_NO_THROW(dm.prcRecalcLoan_Interest_FromBegining(loan));
    // the refusal for an unknown account is not read back
    EXPECT_NO_THROW(dm.prcRecalcLoan_Interest_FromBegining(-1));
    // The recalculations update figures but must not add or remove loans.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tblLoans")), before);
}

TEST_F(DmConnectDemo, ADaysExchangeRatesAreCreatedOnce)
{
    const QString currencies =
        scalar(QStringLiteral("select count(*) from tblSysCurrency where not coalesce(bOnHold, false)"));
    // A date with no history rows, so the count starts at 0/0.
    const QString sql = QStringLiteral("select count(*) || '/' || coalesce(sum(fRate), 0) from "
                                       "tblSysCurrencyHist where dDate = '2031-03-04'");
    EXPECT_EQ(scalar(sql), QStringLiteral("0/0"));
    dm.prcCreateDailyExchangeRates(QDate(2031, 3, 4));
    // One zero-rate row per currency not on hold. The second call leaves the count unchanged.
    EXPECT_EQ(scalar(sql), currencies + QStringLiteral("/0.000000"));
    dm.prcCreateDailyExchangeRates(QDate(2031, 3, 4));
    EXPECT_EQ(scalar(sql), currencies + QStringLiteral("/0.000000"));
    EXPECT_GT(currencies.toInt(), 0);
}

TEST_F(DmConnectDemo, ABorrowersGroupLinksFollowItsSavedParent)
{
    const QString marula =
        scalar(QStringLiteral("select idBorrower from mtblBorrower where cBorrowerCode = 'MARULA'"));
    const QString mining =
        scalar(QStringLiteral("select idBorrower from mtblBorrower where cBorrowerCode = 'KHMINING'"));
    const QString group =
        scalar(QStringLiteral("select idBorrower from mtblBorrower where cBorrowerCode = 'KHGROUP'"));
    // MARULA's saved parent is set directly in the table before the hierarchy is rebuilt from it.
    db.session().exec(QStringLiteral("update mtblBorrower set idBorrowerParent = $1 where idBorrower = $2"),
                      {mining, marula});
    EXPECT_TRUE(dm.fncAddEditBorrowerParent(marula.toInt()));
    // MARULA's hierarchy rows must list the KHGROUP and KHMINING ids, in id order.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(idBorrower::text, ',' order by idBorrower) "
                                    "from mtblBorrowerHierarchy where idCoBorrower = $1"),
                     {marula}),
              QStringList({group, mining}).join(u','));
    // An unknown borrower raises DbError rather than returning false.
    EXPECT_THROW(dm.fncAddEditBorrowerParent(-1), DbError);
}

// --- the version information of the authentication module

TEST(DmLoginVersion, TheVersionTextsAreReadInOrderAndAFailureKeepsWhatWasRead)
{
    TestDatabase db;
    auto &s = db.session();
    s.exec(QStringLiteral(
        "update tblSysAppVersion set cMinAppVersion = '2.3', cUpdateFolder_Lan = '\\\\srv\\upd', "
        "cUpdateFolder_FTP = 'ftp://upd.example.com/qv'"));
    TdmLogin dm;
    // not connected: everything stays empty, and the answer is still true
    cMinAppVersion = QStringLiteral("stale");
    // Without a connection the call still returns true and clears the stale value instead of
    // keeping it.
    EXPECT_TRUE(dm.fncGetAppVersion());
    EXPECT_TRUE(cMinAppVersion.isEmpty());

    dm.conLoginAuth()->open();
    EXPECT_TRUE(dm.fncGetAppVersion());
    EXPECT_EQ(cMinAppVersion, QStringLiteral("2.3"));
    EXPECT_EQ(cUpdateFolder_Lan, QStringLiteral("\\\\srv\\upd"));
    EXPECT_EQ(cUpdateFolder_FTP, QStringLiteral("ftp://upd.example.com/qv"));

    // a NULL in the middle: the first stays, the rest are empty
    s.exec(QStringLiteral(R"(
        create or replace procedure sp_AppVersion(inout cMinAppVersion varchar(10), inout cUpdateFolder_Lan varchar(1024),
                                                  inout cUpdateFolder_FTP varchar(1024))
        language plpgsql as $$
        begin cMinAppVersion := '3.1'; cUpdateFolder_Lan := null; cUpdateFolder_FTP := 'ftp://x'; end $$)"));
    EXPECT_TRUE(dm.fncGetAppVersion());
    EXPECT_EQ(cMinAppVersion, QStringLiteral("3.1"));
    EXPECT_TRUE(cUpdateFolder_Lan.isEmpty());
    EXPECT_TRUE(cUpdateFolder_FTP.isEmpty());

    // The version texts are globals, so they are cleared for the tests that follow.
    prcResetLoginGlobals();
}

TEST(DmLoginVersion, WithoutItsRowTheVersionProcedureAnswersEmptyTexts)
{
    TestDatabase db;
    db.session().exec(QStringLiteral("delete from tblSysAppVersion"));
    TdmLogin dm;
    dm.conLoginAuth()->open();
    cMinAppVersion = QStringLiteral("stale");
    EXPECT_TRUE(dm.fncGetAppVersion());
    EXPECT_TRUE(cMinAppVersion.isEmpty());
    // With no row, the procedure itself returns three nulls, which the module reads as empty
    // texts.
    const auto rows = db.session().rows(QStringLiteral("call sp_AppVersion(null, null, null)"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (QStringList{QString(), QString(), QString()}));
    prcResetLoginGlobals();
}

// The working connection's lock timeout comes from the settings: a save that
// waits longer for an account another session holds gives up with 55P03.
TEST_F(DmConnectDemo, ASaveWaitingOnABusyAccountGivesUpAfterTheLockTimeout)
{
    // The variable is set only while busyDm is built, which shows the timeout is read at
    // construction. It is unset straight after so no other module picks it up.
    qputenv("QUORVANE_DB_LOCK_TIMEOUT", "1");
    TdmConnect busyDm;
    qunsetenv("QUORVANE_DB_LOCK_TIMEOUT");
    busyDm.conSystem()->open();
    const QString loan = scalar(QStringLiteral("select min(idLoan) from tblLoans where iStatus = 2"));
    PgSession other(db.settings());
    other.exec(QStringLiteral("begin"));
    // The other session holds the loan row FOR UPDATE inside an open transaction until the
    // rollback below.
    other.exec(QStringLiteral("select 1 from tblLoans where idLoan = $1 for update"), {loan});

    StoredProc sp(busyDm.conSystem(), QStringLiteral("spLoanTransaction_Action"));
    sp.refreshParams();
    sp.param(u"@iAction").setInt(0);
    sp.param(u"@idLoan").setInt64(loan.toLongLong());
    sp.param(u"@idLoanTrn").setInt64(0);
    sp.param(u"@idSystemTrace").setInt64(0);
    sp.param(u"@idUser").setInt(admin);
    sp.param(u"@Out_ErrorMessage").setString(QString());
    QString state, shown;
    try {
        sp.execProc();
    } catch (const DbError &e) {
        state = e.sqlState();
        shown = e.message();
    }
    // 55P03 is PostgreSQL's "lock not available", raised when the lock timeout runs out.
    EXPECT_EQ(state, QStringLiteral("55P03"));
    // the user is told in words that another user's work holds the account
    EXPECT_EQ(shown, QStringLiteral("Another user's work is holding this account. Please try again in a moment."));
    other.exec(QStringLiteral("rollback"));
    // the account free again, the same call gets its answer
    sp.execProc();
    // After the rollback the same prepared call reaches the procedure, which refuses transaction 0
    // in its own words.
    EXPECT_EQ(sp.param(u"@Out_ErrorMessage").asString(), QStringLiteral("Unknown transaction"));
}

// A start-of-day run cancelled from its busy dialog while it waits on an
// account: every account is either figured as at today or keeps its figures
// flagged for recalculation, and the run's lock is let go.
TEST_F(DmConnectDemo, ACancelledStartOfDayRunLeavesNothingHalfDone)
{
    QWidget window;
    BusyDialog *dlg = BusyDialog::attach(*dm.conSystem(), &window);
    const QString loan = scalar(QStringLiteral("select max(idLoan) from tblLoans where iStatus = 2"));
    PgSession clerkSession(db.settings());
    clerkSession.exec(QStringLiteral("begin"));
    // The clerk session locks the transactions of the highest open loan, so the start-of-day run
    // blocks on it.
    clerkSession.exec(QStringLiteral("select 1 from tblLoansTransactions where idLoan = $1 for update"), {loan});

    QString shown;
    QTimer watch;
    int ticks = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Cancel is clicked after the busy dialog has been visible for 10 ticks, about 200 ms at
        // 20 ms each. The label is captured just before.
        if (dlg->isVisible() && ++ticks == 10) {
            shown = dlg->findChild<QLabel *>(QStringLiteral("lblBusyText"))->text();
            dlg->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        }
    });
    watch.start(20);
    QString state;
    try {
        dm.prcRecalcLoan_Interest_AllOpen();
    } catch (const DbError &e) {
        state = e.sqlState();
    }
    watch.stop();
    clerkSession.exec(QStringLiteral("rollback"));
    // 57014 is PostgreSQL's "query canceled", the error the cancelled run must raise.
    EXPECT_EQ(state, QStringLiteral("57014"));
    EXPECT_EQ(shown, QStringLiteral("Start-of-day run: recalculating the open accounts…"));

    // No open loan may be left both unflagged and dated other than today: each one was either
    // finished or left marked for recalculation.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tblLoans where iStatus = 2 and not bMustRecalc "
                                    "and dFigures_AsAt is distinct from localtimestamp::date")),
              QStringLiteral("0"));
    // Every stored running figure of the open loans must match what fnLedgerFigures derives from
    // the loan's as-at date onward.
    EXPECT_EQ(scalar(QStringLiteral(
                  "select count(*) from tblLoans l join tblLoansTransactions t on t.idLoan = l.idLoan "
                  "join fnLedgerFigures(array[l.idLoan], l.dFigures_AsAt, 'infinity') f on f.idLoanTrn = t.idLoanTrn "
                  "where l.iStatus = 2 and (t.fRunningBalance, t.iInterestDays, t.fAccumulated_Interest, "
                  "t.fInclPending_Balance, t.fInclPending_AccInterest) is distinct from (f.fRunningBalance, "
                  "f.iInterestDays, f.fAccumulated_Interest, f.fInclPending_Balance, f.fInclPending_AccInterest)")),
              QStringLiteral("0"));
    // the run's lock went with the cancelled run: another session's run goes through
    PgSession other(db.settings());
    // A second session's full run completes, which it can only do once the cancelled run's lock
    // has been released, and it leaves no open loan flagged.
    EXPECT_EQ(other.scalar(QStringLiteral("call sysspRecalcLoan_Interest_AllOpen(localtimestamp::date)")), QString());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tblLoans where iStatus = 2 and bMustRecalc")),
              QStringLiteral("0"));
    EXPECT_EQ(dm.prcRecalcLoan_Interest_AllOpen(), QString());
}
