// The checks before a save, in their order with their messages and focus;
// input the ledger cannot hold, refused before anything is sent; and saves
// the database refuses or fails, which change nothing and keep the input.
#include "AccountsTestSupport.h"

#include "widgets/FieldEditors.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <functional>

using namespace qv;
using namespace qv::test;

namespace {

// Drives the loan issue screen through saves that must be refused and checks that each refusal
// changes nothing. Untouched holds row counts of the four tables a save writes to, plus the next
// loan and trace numbers. snapshot takes them once the screen is filled, and expectUntouched
// compares a fresh snapshot with them after every refused save. Each test alternates a failing
// save with a mend: the failing save is checked for its single message, its dialog kind, where
// focus lands and iMode staying 0. The test ends with a save that succeeds, and the stored row is
// read back.
class AccountChecks : public AccountsTest {
protected:
    // What a refused save must leave as it was.
    struct Untouched {
        // Row counts of the loan, transaction, trace and address tables; a refused save must add a
        // row to none of them.
        int loans, trns, traces, addresses;
        // Next values of the two number series; these would differ if a refused save had drawn a
        // number from either.
        QString loanNo, traceNo;
    };
    // Reads the same six values that expectUntouched compares, in the member order of Untouched.
    Untouched snapshot()
    {
        return {countRows(QStringLiteral("tblLoans")), countRows(QStringLiteral("tblLoansTransactions")),
                countRows(QStringLiteral("tblLoanSystemTrace")), countRows(QStringLiteral("tblLoansAddress")),
                seriesNext(QStringLiteral("LoanAccountNumber")), seriesNext(QStringLiteral("LoanTraceNumber"))};
    }
    // Uses EXPECT rather than ASSERT, so every value that differs is reported and the calling loop
    // still goes on to its next case.
    void expectUntouched(const Untouched &u)
    {
        const Untouched now = snapshot();
        EXPECT_EQ(now.loans, u.loans);
        EXPECT_EQ(now.trns, u.trns);
        EXPECT_EQ(now.traces, u.traces);
        EXPECT_EQ(now.addresses, u.addresses);
        EXPECT_EQ(now.loanNo, u.loanNo);
        EXPECT_EQ(now.traceNo, u.traceNo);
    }
    // A lender a test deletes while a screen has it chosen.
    void addGoneLender()
    {
        // Copies the ZAR currency id into the row so the lender passes the currency join. Tests
        // delete the row after the screen has chosen it, so the save meets a lender that no longer
        // exists.
        exec(QStringLiteral("insert into mtblLender (cLenderCode, cLenderName, cAccountNumber, bOnHold, "
                            "cLenderType, idCurrency) select 'GONELENDER', 'Gone Lender', 'X1', false, 'Lender', "
                            "idCurrency from tblSysCurrency where cCurrCode = 'ZAR'"));
    }
    // Reads the focus from the top-level window, since a refused save may move focus to any field
    // on the screen.
    QWidget *focused(QWidget *s) { return s->window()->focusWidget(); }
    // A date box's focus lands on its inner edit.
    bool hasFocus(QWidget *s, const char *name)
    {
        QWidget *f = focused(s);
        QWidget *w = s->findChild<QWidget *>(QString::fromLatin1(name));
        // Accepts the named widget itself or anything inside it. It is false when either lookup
        // returns null, so a misspelt name fails the check instead of crashing.
        return f && w && (f == w || w->isAncestorOf(f));
    }
};

}  // namespace

// Walks the checks from an empty screen opened from the register. Each save must stop at exactly
// one check, and the mend that follows clears only that check, so the next save reaches the next
// one.
TEST_F(AccountChecks, EachCheckInItsOrderWithItsMessageAndFocus)
{
    TfrmLoanDeposits *reg = openRegister();
    click(reg, "btnIssueLoan");
    auto *s = qobject_cast<TfrmLoanIssueAcc *>(currentScreen());
    ASSERT_NE(s, nullptr);
    // Taken once, before any save; the whole walk of refused saves is compared against this one
    // state.
    const Untouched before = snapshot();
    // The start date the screen defaults to, kept so the maturity steps can set dates relative to
    // it.
    const QDate start = child<DateEdit>(s, "dtpStartDate")->value().date();
    ASSERT_TRUE(start.isValid());

    struct Step {
        const char *message;
        const char *focus;
        std::function<void()> mend;  // what the user then does
    };
    // The order matters: a message can only be reached once every earlier mend has run.
    const std::vector<Step> steps = {
        {"You must select a Borrower", "lupBorrower",
         [&] { pick(child<LookupControl>(s, "lupBorrower"), QStringLiteral("KHLOGIST")); }},
        {"You must select a Lender", "lupLender",
         [&] {
             // Picks the lender, then leaves text in the participant that matches nothing. The
             // next save therefore stops at the participant check instead of passing.
             pick(child<LookupControl>(s, "lupLender"), QStringLiteral("NORTHCAPE"));
             typeNoPick(child<LookupControl>(s, "lupParticipant"), QStringLiteral("ZQ"));
         }},
        {"You must select a Participant", "lupParticipant",
         [&] { clearLookup(child<LookupControl>(s, "lupParticipant")); }},  // the lender stands in
        {"You must select a Currency", "lupCurrency",
         [&] { pick(child<LookupControl>(s, "lupCurrency"), QStringLiteral("ZAR")); }},
        {"You must select a Loan Type", "lupProduct",
         [&] { pick(child<LookupControl>(s, "lupProduct"), QStringLiteral("BRIDGE")); }},
        {"Please enter an \"Account Number\"", "edtAccountNumber",
         [&] { typeText(child<QLineEdit>(s, "edtAccountNumber"), QStringLiteral("KL-1")); }},
        {"Please enter \"Our Reference\"", "edtTrnOurReference",
         [&] { typeText(child<QLineEdit>(s, "edtTrnOurReference"), QStringLiteral("O1")); }},
        {"Please enter \"Your Reference\"", "edtTrnYourReference",
         [&] { typeText(child<QLineEdit>(s, "edtTrnYourReference"), QStringLiteral("Y1")); }},
        // no maturity entered: an empty date is earlier than any start
        {"Please enter a \"Maturity Date\" that is after the Start Date", "dtpMaturityDate",
         [&] { child<DateEdit>(s, "dtpMaturityDate")->setDateValue(start.addDays(-1)); }},
        {"Please enter a \"Maturity Date\" that is after the Start Date", "dtpMaturityDate",
         [&] { child<DateEdit>(s, "dtpMaturityDate")->setDateValue(start); }},  // equal dates pass
        {"Please enter an \"Interest Setting\"", "lupInterestSetting",
         [&] {
             // Picks the first interest entry, then types free text that is not in the list over
             // it. The next step shows the save still asks for an Interest Setting, so the typed
             // text alone can make it refuse.
             chooseInterest(child<QComboBox>(s, "lupInterestSetting"), 0);
             child<QComboBox>(s, "lupInterestSetting")->setEditText(QStringLiteral("Accrue daily"));
         }},
        {"Please enter an \"Interest Setting\"", "lupInterestSetting",
         [&] { chooseInterest(child<QComboBox>(s, "lupInterestSetting"), 0); }},
        {"You must select a \"Base Rate Method\"", "edtBaseRateMethod",
         [&] { pick(child<LookupControl>(s, "edtBaseRateMethod"), QStringLiteral("Fixed")); }},
    };
    for (const Step &step : steps) {
        // Tags each failure with its expected message, since some steps share the same message.
        SCOPED_TRACE(step.message);
        // save returns the texts of the dialogs it raised; every refused save must raise exactly
        // one.
        EXPECT_EQ(save(s), QStringList{QString::fromLatin1(step.message)});
        ASSERT_EQ(dialogs->shown().size(), 1u);
        // Failed checks use a Confirmation box; the procedure's refusal and a failed call, further
        // down, use Information and Error.
        EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Confirmation);
        // On failure, prints the name of the widget that did get focus, or none.
        EXPECT_TRUE(hasFocus(s, step.focus)) << (focused(s) ? focused(s)->objectName().toStdString() : "none");
        // iMode stays 0 through every refusal; only the final successful save moves it to 2.
        EXPECT_EQ(s->iMode(), 0);
        expectUntouched(before);
        // The mend runs after the checks, so the next iteration's save meets the next rule.
        step.mend();
    }
    // With all thirteen steps mended, the save goes through and shows no message.
    EXPECT_EQ(save(s), QStringList());
    EXPECT_EQ(s->iMode(), 2);
    // The participant was left empty, so the stored participant is the lender NORTHCAPE. A
    // maturity equal to the start date was accepted and stored.
    EXPECT_EQ(scalar(QStringLiteral("select pt.cLenderCode || ' ' || l.dMaturityDate::date from tblLoans l "
                                    "join mtblLender pt on pt.idLender = l.idParticipant where l.idLoan = $1"),
                     {QString::number(s->idLoan())}),
              QStringLiteral("NORTHCAPE ") + start.toString(Qt::ISODate));
}

// Each case types one bad value into one field and expects one message naming the field and the
// text. Focus must be on that edit, the text must stay in it, and the good value is put back
// before the next case.
TEST_F(AccountChecks, AmountsAndRatesTheLedgerCannotHoldAreRefusedNamingTheField)
{
    TfrmLoanIssueAcc *s = openIssue(1, QStringLiteral("KHMINING"), QStringLiteral("NORTHCAPE"));
    ASSERT_NE(s, nullptr);
    IssueInput in;
    in.lender.clear();
    // Manual All-In enables edtTrnAllIn, which one of the cases types into.
    in.method = QStringLiteral("Manual All-In");
    fill(s, in);
    // Taken after fill, so the state compared is that of a complete, valid screen.
    const Untouched before = snapshot();

    // Three kinds of refusal appear. The first is text that is no number: letters, doubled points
    // or commas, misplaced group commas, exponent notation, a percent sign. The second is more
    // than four decimals. The third is a value out of range: 0 to 100000000000000 for the opening
    // value, and -100 to 1000 for the rates.
    const struct {
        const char *edit;
        const char *typed;
        const char *message;
    } cases[] = {
        {"edtTrnOpeningValue", "12abc", "\"Opening Value (Dt)\" must be a number: \"12abc\" is not one"},
        {"edtTrnOpeningValue", "1.2.3", "\"Opening Value (Dt)\" must be a number: \"1.2.3\" is not one"},
        {"edtTrnOpeningValue", "1,23,4", "\"Opening Value (Dt)\" must be a number: \"1,23,4\" is not one"},
        {"edtTrnOpeningValue", "1,,000", "\"Opening Value (Dt)\" must be a number: \"1,,000\" is not one"},
        {"edtTrnOpeningValue", "12.34567", "\"Opening Value (Dt)\" takes at most 4 decimals: \"12.34567\""},
        {"edtTrnOpeningValue", "-5",
         "\"Opening Value (Dt)\" must lie between 0 and 100000000000000: -5 does not"},
        {"edtTrnOpeningValue", "100,000,000,000,000.01",
         "\"Opening Value (Dt)\" must lie between 0 and 100000000000000: 100,000,000,000,000.01 does not"},
        {"edtTrnBase", "abc", "\"Base Rate\" must be a number: \"abc\" is not one"},
        {"edtTrnMargin", "1..5", "\"Margin Rate\" must be a number: \"1..5\" is not one"},
        {"edtTrnPenalty", "-100.5", "\"Penalty Rate\" must lie between -100 and 1000: -100.5 does not"},
        {"edtTrnAllIn", "1000.0001", "\"All In Rate\" must lie between -100 and 1000: 1000.0001 does not"},
        {"edtTrnCOF", "1e5", "\"COF Rate\" must be a number: \"1e5\" is not one"},
        {"edtTrnBrokerage", "0.12345", "\"Brokerage Rate\" takes at most 4 decimals: \"0.12345\""},
        {"edtTrnComm", "5%", "\"Commision %\" must be a number: \"5%\" is not one"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        auto *edit = child<QLineEdit>(s, c.edit);
        // Keeps the valid text that fill put there, so the field can be restored after its case.
        const QString good = edit->text();
        typeText(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(save(s), QStringList{QString::fromLatin1(c.message)});
        // Compared by identity, since these are plain line edits with nothing inside them to take
        // the focus.
        EXPECT_EQ(focused(s), edit);
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.typed));  // kept for correction
        EXPECT_EQ(s->iMode(), 0);
        expectUntouched(before);
        // Restoring the good text makes the next case the only fault on the screen.
        typeText(edit, good);
    }
    // the limits themselves are held
    typeText(child<QLineEdit>(s, "edtTrnOpeningValue"), QStringLiteral("100,000,000,000,000.0000"));
    // The rate upper bound is inclusive: 1000 passes, while 1000.0001 was refused above.
    typeText(child<QLineEdit>(s, "edtTrnAllIn"), QStringLiteral("1000"));
    // The rate lower bound -100 is inclusive too; -100.5 was refused above.
    typeText(child<QLineEdit>(s, "edtTrnCOF"), QStringLiteral("-100"));
    EXPECT_EQ(save(s), QStringList());
    // Reads the issue transaction the save just wrote. The debit holds the top opening value with
    // four decimals; the rates come back as typed.
    EXPECT_EQ(db.session().rows(QStringLiteral("select fDebit, fRateTotal, fRateCOF from tblLoansTransactions "
                                               "where idLoanTrn = $1"),
                                {QString::number(s->idLoanTrn())})[0],
              (QStringList{"100000000000000.0000", "1000", "-100"}));
}

// Covers date boxes typed into by hand: an impossible day, a date left unfinished, a start before
// 1900, a start after the maturity and an empty start. None of them writes anything.
TEST_F(AccountChecks, DatesTypedByHandThatAreNoDatesOrOutOfRangeAreRefused)
{
    TfrmLoanIssueAcc *s = openIssue(1, QStringLiteral("KHMINING"), QStringLiteral("NORTHCAPE"));
    ASSERT_NE(s, nullptr);
    fill(s, IssueInput{});
    const Untouched before = snapshot();
    auto *maturity = child<DateEdit>(s, "dtpMaturityDate");
    auto *startBox = child<DateEdit>(s, "dtpStartDate");

    // a day February does not have: the box takes the 3 and refuses the 0
    maturity->setDateValue(QDate(2027, 2, 28));
    maturity->setFocus();
    maturity->setSelectedSection(QDateTimeEdit::DaySection);
    // Typing over the selected day section of 2027-02-28; the message below shows what the box
    // kept.
    QTest::keyClicks(maturity, QStringLiteral("30"));
    // The message quotes both the refused keystroke and the date it was typed into.
    EXPECT_EQ(save(s), QStringList{QStringLiteral(
                           "Please enter a valid \"Maturity Date\": typing \"0\" into \"2027-02-03\" makes no date")});
    EXPECT_TRUE(hasFocus(s, "dtpMaturityDate"));
    expectUntouched(before);

    // a date left unfinished when the focus moves on
    maturity->setDateValue(QDate(2027, 2, 28));
    maturity->setFocus();
    maturity->setSelectedSection(QDateTimeEdit::DaySection);
    // Backspace on the selected day leaves the day section incomplete.
    QTest::keyClick(maturity, Qt::Key_Backspace);
    // Moving focus away does not complete the date; settle lets the focus-out handling run before
    // the save.
    child<QWidget>(s, "edtTrnDescription")->setFocus();
    settle();
    const QStringList shown = save(s);
    ASSERT_EQ(shown.size(), 1);
    // Only the prefix is checked, because the message goes on with the text left in the box after
    // the backspace.
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Please enter a valid \"Maturity Date\": \"2027-02-"))) << shown[0].toStdString();
    expectUntouched(before);
    // Made valid again so the start-date checks below meet no other fault.
    maturity->setDateValue(QDate(2027, 2, 28));

    // One day below the lower bound 1900-01-01.
    startBox->setDateValue(QDate(1899, 12, 31));
    EXPECT_EQ(save(s), QStringList{QStringLiteral("The \"Start Date\" must lie between 1900-01-01 and 9999-12-31")});
    // A start after the 2027-02-28 maturity reaches the order check, not the range check.
    startBox->setDateValue(QDate(2027, 3, 1));
    EXPECT_EQ(save(s),
              QStringList{QStringLiteral("Please enter a \"Maturity Date\" that is after the Start Date")});
    // An empty start gets its own message, not the range or order one.
    startBox->clear();
    EXPECT_EQ(save(s), QStringList{QStringLiteral("Please enter a \"Start Date\"")});
    expectUntouched(before);
    startBox->setDateValue(QDate(2027, 2, 1));
    // With a start of 2027-02-01 before the maturity the save goes through, and the read-back
    // shows both dates.
    EXPECT_EQ(save(s), QStringList());
    EXPECT_EQ(scalar(QStringLiteral("select dStartDate::date || ' ' || dMaturityDate::date from tblLoans "
                                    "where idLoan = $1"),
                     {QString::number(s->idLoan())}),
              QStringLiteral("2027-02-01 2027-02-28"));
}

// Each edit caps its text at the column size while the user types. The last step shows that fill's
// longer text is cut the same way before the save.
TEST_F(AccountChecks, TextsLongerThanTheirColumnAreCutWhileTyping)
{
    TfrmLoanIssueAcc *s = openIssue(1, QStringLiteral("KHMINING"), QStringLiteral("NORTHCAPE"));
    ASSERT_NE(s, nullptr);
    const struct {
        const char *edit;
        int size;
    } cases[] = {{"edtAccountNumber", 30}, {"edtTrnOurReference", 30}, {"edtTrnYourReference", 30},
                 {"edtTrnDescription", 100}, {"edtAddress1", 50}, {"edtContactPerson", 100}};
    for (const auto &c : cases) {
        auto *edit = child<QLineEdit>(s, c.edit);
        // Types five characters past the limit, for example 35 into the 30-character account
        // number, which must keep exactly 30.
        typeText(edit, QString(c.size + 5, u'W'));
        EXPECT_EQ(edit->text().size(), c.size) << c.edit;
    }
    IssueInput in;
    in.lender.clear();
    // 40 characters through fill are cut to 30 in the edit, so the stored account number holds 30.
    in.account = QString(40, u'A');
    fill(s, in);
    EXPECT_EQ(save(s), QStringList());
    EXPECT_EQ(scalar(QStringLiteral("select cAccountNumber from tblLoans where idLoan = $1"),
                     {QString::number(s->idLoan())}),
              QString(30, u'A'));
}

// A lender deleted after being chosen makes the procedure refuse with an Information box. A test
// constraint makes the call itself fail with an Error box. Neither changes any table or series,
// and the screen keeps the input for the retry that then succeeds.
TEST_F(AccountChecks, ARefusalOrAFailedCallChangesNothingAndKeepsTheInput)
{
    // Inserted before the screen opens, so fill can pick it.
    addGoneLender();
    TfrmLoanIssueAcc *s = openIssue(1, QStringLiteral("KHMINING"));
    ASSERT_NE(s, nullptr);
    IssueInput in;
    in.lender = QStringLiteral("GONELENDER");
    fill(s, in);
    const Untouched before = snapshot();

    // the lender went away meanwhile: the procedure refuses
    exec(QStringLiteral("delete from mtblLender where cLenderCode = 'GONELENDER'"));
    // The procedure's own message follows a fixed prefix and a line break.
    EXPECT_EQ(save(s), QStringList{QStringLiteral("Could not save transaction:\n\rYou must select a Lender")});
    EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Information);
    expectUntouched(before);
    EXPECT_EQ(s->iMode(), 0);
    // The input survives the refusal: the account number and the opening value stay as fill left
    // them, with the value formatted.
    EXPECT_EQ(child<QLineEdit>(s, "edtAccountNumber")->text(), QStringLiteral("KM-ACC-001"));
    EXPECT_EQ(child<QLineEdit>(s, "edtTrnOpeningValue")->text(), QStringLiteral("1,250,000.50"));

    // the call itself fails: rolled back, the input stays
    pick(child<LookupControl>(s, "lupLender"), QStringLiteral("NORTHCAPE"));
    pick(child<LookupControl>(s, "lupParticipant"), QStringLiteral("NORTHCAPE"));
    // A check constraint that refuses exactly the address typed next, so the address write inside
    // the save fails and the whole call is rolled back.
    exec(QStringLiteral("alter table tblLoansAddress add constraint ck_test_fail check (cAddress1 <> 'Ogies-x')"));
    typeText(child<QLineEdit>(s, "edtAddress1"), QStringLiteral("Ogies-x"));
    const QStringList failed = save(s);
    ASSERT_EQ(failed.size(), 1);
    // Only the prefix is fixed; the rest is the database's error text.
    EXPECT_TRUE(failed[0].startsWith(QStringLiteral("Procedure could not execute:\n\r"))) << failed[0].toStdString();
    EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Error);
    // Nothing from the rolled-back call remains: counts and both series are as before.
    expectUntouched(before);
    EXPECT_EQ(s->iMode(), 0);
    // The refused address stays in the edit for correction.
    EXPECT_EQ(child<QLineEdit>(s, "edtAddress1")->text(), QStringLiteral("Ogies-x"));

    // Any other address passes; the constraint stays on the table for the rest of this test.
    typeText(child<QLineEdit>(s, "edtAddress1"), QStringLiteral("Ogies"));
    EXPECT_EQ(save(s), QStringList());
    EXPECT_EQ(s->iMode(), 2);
    // Exactly one new account after a refusal, a failed call and a success.
    EXPECT_EQ(countRows(QStringLiteral("tblLoans")), before.loans + 1);
}

// "No Maturity Date" ticked on a save that fails, then unticked: the date
// saved is the one the picker shows.
TEST_F(AccountChecks, AfterAFailedSaveWithoutMaturityTheUntickedPickersDateIsSaved)
{
    // Added once for both cases; only the first case picks it and deletes it.
    addGoneLender();
    // Each case pairs a way to make the save fail with a mend that lets the next save go through.
    // failure is the prefix the single message must start with.
    const struct {
        const char *failure;
        std::function<void(TfrmLoanIssueAcc *)> fail, mend;
    } cases[] = {
        // the lender chosen goes away meanwhile: the procedure refuses
        {"Could not save transaction:\n\rYou must select a Lender",
         [&](TfrmLoanIssueAcc *s) {
             pick(child<LookupControl>(s, "lupLender"), QStringLiteral("GONELENDER"));
             exec(QStringLiteral("delete from mtblLender where cLenderCode = 'GONELENDER'"));
         },
         [&](TfrmLoanIssueAcc *s) {
             pick(child<LookupControl>(s, "lupLender"), QStringLiteral("NORTHCAPE"));
             pick(child<LookupControl>(s, "lupParticipant"), QStringLiteral("NORTHCAPE"));
         }},
        // the call itself fails
        {"Procedure could not execute:\n\r",
         [&](TfrmLoanIssueAcc *s) {
             // The same constraint as in the previous test, refusing only the address text typed
             // next.
             exec(QStringLiteral(
                 "alter table tblLoansAddress add constraint ck_test_fail check (cAddress1 <> 'Ogies-x')"));
             typeText(child<QLineEdit>(s, "edtAddress1"), QStringLiteral("Ogies-x"));
         },
         [&](TfrmLoanIssueAcc *s) {
             typeText(child<QLineEdit>(s, "edtAddress1"), QStringLiteral("Ogies"));
             // Dropped after the address is corrected, so the constraint does not outlast its
             // case.
             exec(QStringLiteral("alter table tblLoansAddress drop constraint ck_test_fail"));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failure);
        // Each case gets a new issue screen, so the first case's failure leaves nothing behind for
        // the second.
        TfrmLoanIssueAcc *s = openIssue(1, QStringLiteral("KHMINING"), QStringLiteral("NORTHCAPE"));
        ASSERT_NE(s, nullptr);
        IssueInput in;
        in.lender.clear();
        // The maturity is filled before the box is ticked, so the picker holds 2030-01-01 while it
        // is disabled.
        in.maturity = QDate(2030, 1, 1);
        fill(s, in);
        auto *noMaturity = child<QWidget>(s, "cbxNoMaturityDate");
        auto *maturity = child<DateEdit>(s, "dtpMaturityDate");
        // Ticks No Maturity Date, so the save that fails is made without a maturity.
        QTest::mouseClick(noMaturity, Qt::LeftButton);
        c.fail(s);
        const QStringList failed = save(s);
        ASSERT_EQ(failed.size(), 1);
        EXPECT_TRUE(failed[0].startsWith(QString::fromLatin1(c.failure))) << failed[0].toStdString();
        EXPECT_EQ(s->iMode(), 0);

        c.mend(s);
        // Unticks the box after the mend; the picker must be enabled again and still show
        // 2030-01-01, not a date the failed save left.
        QTest::mouseClick(noMaturity, Qt::LeftButton);
        EXPECT_TRUE(maturity->isEnabled());
        EXPECT_EQ(maturity->value().date().toString(Qt::ISODate), QStringLiteral("2030-01-01"));
        EXPECT_EQ(save(s), QStringList());
        ASSERT_EQ(s->iMode(), 2);
        // The stored maturity is the date the picker showed.
        EXPECT_EQ(scalar(QStringLiteral("select dMaturityDate::date from tblLoans where idLoan = $1"),
                         {QString::number(s->idLoan())}),
                  QStringLiteral("2030-01-01"));
        // The picker still shows the same date after the successful save.
        EXPECT_EQ(maturity->value().date().toString(Qt::ISODate), QStringLiteral("2030-01-01"));
    }
}
