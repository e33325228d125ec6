// Issuing a loan and a deposit through the issue screen: previews, the
// parties and contact the screen fills in, the rate rules, and every field
// reaching the database through the issue procedure.
#include "AccountsTestSupport.h"

#include "widgets/CaptionPanel.h"
#include "widgets/FieldEditors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

// Takes the issue screen from opening to a stored account. It covers the previews and labels shown
// before any input, the parties and borrower contact the screen fills in, the All In rate under
// each base rate method, Clear Data and Exit. stored reads a saved account back with one joined
// query over the account, its issue transaction (type 1), address, trace and submitting user. It
// returns 40 column texts with <null> for nulls, so one list comparison checks every field.
class AccountIssue : public AccountsTest {
protected:
    // The lookup names passed here also resolve to line edits whose text is the chosen code.
    QString text(QWidget *s, const char *name) { return child<QLineEdit>(s, name)->text(); }

    // The stored account with its issue transaction, address and trace, as
    // "column=value" texts.
    QStringList stored(const QString &loanNumber)
    {
        // All joins are inner, so an account missing its issue transaction, address, trace or user
        // yields no row at all.
        const auto rows = db.session().rows(
            QStringLiteral(
                "select l.LoanDeposit, b.cBorrowerCode, ld.cLenderCode, pt.cLenderCode, l.cAccountNumber, "
                "l.dStartDate, l.dMaturityDate, l.iStatus, p.cProductCode, c.cCurrCode, l.iRateBase_Method, "
                "l.bCapitaliseAuto, l.iCapitaliseOnDay, l.idLoan_ConsolidateTo, l.idLoan_RefinancedFrom, "
                "t.dDate, t.iTrnStatus, t.iTrnType, t.cOurReference, t.cYourReference, t.cDescription, "
                "t.fDebit, t.fCredit, t.fRateBase, t.fRateMargin, t.fRatePenalty, t.fRateTotal, t.fRateCOF, "
                "t.fBrokeragePerc, t.fCommPerc, a.cContactPerson, a.cContactNumber, a.cFaxNumber, a.cEmail, "
                "a.cAddress1, a.cAddress2, a.cAddress3, a.cAddress4, tr.cSystemTraceNumber, u.cUserLoginName "
                "from tblLoans l join mtblBorrower b on b.idBorrower = l.idBorrower "
                "join mtblLender ld on ld.idLender = l.idLender join mtblLender pt on pt.idLender = l.idParticipant "
                "join mtblProduct p on p.idProduct = l.idProduct join tblSysCurrency c on c.idCurrency = l.idCurrency "
                "join tblLoansTransactions t on t.idLoan = l.idLoan and t.iTrnType = 1 "
                "join tblLoansAddress a on a.idLoan = l.idLoan "
                "join tblLoanSystemTrace tr on tr.idSystemTrace = t.idLast_SysTrace "
                "join tblSysUsers u on u.idUser = tr.idUserSubmitted "
                "where l.cLoanNumber = $1"),
            {loanNumber});
        // Any count other than one comes back as a single text such as <0 rows>. The comparison
        // then fails showing the count, instead of indexing an empty list.
        return rows.size() == 1 ? rows[0] : QStringList{QStringLiteral("<%1 rows>").arg(rows.size())};
    }
};

}  // namespace

TEST_F(AccountIssue, ALoanIssuedFromTheRegisterReachesTheDatabaseWithEveryField)
{
    // Read before opening, because the screen previews these same next numbers.
    const QString nextLoan = seriesNext(QStringLiteral("LoanAccountNumber"));
    const QString nextTrace = seriesNext(QStringLiteral("LoanTraceNumber"));
    TfrmLoanIssueAcc *s = openIssue(1, QStringLiteral("KHMINING"), QStringLiteral("NORTHCAPE"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("Issue Loan KHMINING"));
    EXPECT_EQ(s->iMode(), 0);

    // previews, the chosen parties, the borrower's contact
    EXPECT_EQ(text(s, "edtLoanNumber"), nextLoan);
    // The trace preview also equals the series' next value; neither number is taken until the
    // save.
    EXPECT_EQ(text(s, "edtSystemTraceNumber"), nextTrace);
    EXPECT_EQ(text(s, "edtLoansStatus"), QStringLiteral("New"));
    EXPECT_EQ(text(s, "edtTrnType"), QStringLiteral("Account Issue"));
    EXPECT_EQ(text(s, "lupBorrower"), QStringLiteral("KHMINING"));
    EXPECT_EQ(text(s, "lupLender"), QStringLiteral("NORTHCAPE"));
    EXPECT_EQ(text(s, "lupParticipant"), QStringLiteral("NORTHCAPE"));
    EXPECT_EQ(child<QLabel>(s, "lblBorrowerName")->text(), QStringLiteral("(KHMINING) - Kestrel Mining (Pty) Ltd"));
    EXPECT_EQ(child<QLabel>(s, "lblLenderName")->text(), QStringLiteral("(NORTHCAPE) - Northcape Bank Ltd"));
    EXPECT_EQ(text(s, "edtContactPerson"), QStringLiteral("Johan Pretorius"));
    EXPECT_EQ(text(s, "edtAddress1"), QStringLiteral("Portion 12, Farm Goedgevonden"));
    EXPECT_EQ(child<QLabel>(s, "lblLoanNumber")->text(), QStringLiteral("Loan #"));
    EXPECT_EQ(child<QLabel>(s, "lblTrnOpeningValue")->text(), QStringLiteral("Opening Value (Dt)"));
    EXPECT_EQ(child<CaptionPanel>(s, "pnlCaption")->caption(), QStringLiteral("Loan Account"));
    EXPECT_EQ(child<LookupControl>(s, "lupProduct")->list()->recordCount(), 4);  // loan products only
    EXPECT_FALSE(child<QWidget>(s, "btnApprove")->isEnabled());
    EXPECT_FALSE(child<QWidget>(s, "edtTrnBase")->isEnabled());  // no method yet

    // Default input except for the participant SILVERREEF, so a participant different from the
    // lender is stored as chosen.
    IssueInput in;
    in.lender.clear();
    in.participant = QStringLiteral("SILVERREEF");
    fill(s, in);
    // fill's default rates sum to 6.9 + 4.5 + 0.2 = 11.6, the All In value stored below.
    EXPECT_EQ(text(s, "edtTrnAllIn"), QStringLiteral("11.6"));
    EXPECT_EQ(save(s), QStringList());

    // In the query's column order: LoanDeposit 1, NORTHCAPE kept as lender from opening, dates
    // with midnight times, status 1. There is no capitalise day and no consolidation or refinance
    // link. The debit holds the opening value with four decimals and the credit 0, the fax is
    // null, and the last two are the trace number and the clerk's login.
    EXPECT_EQ(stored(nextLoan),
              (QStringList{"1", "KHMINING", "NORTHCAPE", "SILVERREEF", "KM-ACC-001", "2026-12-01 00:00:00",
                           "2027-11-30 00:00:00", "1", "TERM", "ZAR", "1", "f", "<null>", "<null>", "<null>",
                           "2026-12-01 00:00:00", "1", "1", "OUR-REF-1", "YOUR-REF-1", "WORKING CAPITAL",
                           "1250000.5000", "0.0000", "6.9", "4.5", "0.2", "11.6", "5.1", "0.25", "0.1",
                           "Johan Pretorius", "+27 13 555 0220", "<null>", "finance@kestrelmining.example.com",
                           "Portion 12, Farm Goedgevonden", "Ogies", "Mpumalanga", "2230", nextTrace, kClerk}));
    // the numbers were taken by the save, once
    EXPECT_NE(seriesNext(QStringLiteral("LoanAccountNumber")), nextLoan);
    EXPECT_NE(seriesNext(QStringLiteral("LoanTraceNumber")), nextTrace);

    // the saved account, read-only, ready for its decision
    EXPECT_EQ(s->iMode(), 2);
    // The screen's trace id is that of the trace row written under the previewed number.
    EXPECT_EQ(QString::number(s->idLoanTrace()),
              scalar(QStringLiteral("select idSystemTrace from tblLoanSystemTrace where cSystemTraceNumber = $1"),
                     {nextTrace}));
    EXPECT_EQ(text(s, "edtLoanNumber"), nextLoan);
    // The opening value is shown again with thousands separators and two decimals.
    EXPECT_EQ(text(s, "edtTrnOpeningValue"), QStringLiteral("1,250,000.50"));
    EXPECT_EQ(text(s, "edtTrnAllIn"), QStringLiteral("11.6"));
    // After the save Save and Clear are off, while the decision buttons and Exit are on.
    for (const char *b : {"btnSave", "btnClear"})
        EXPECT_FALSE(child<QWidget>(s, b)->isEnabled()) << b;
    for (const char *b : {"btnEdit", "btnApprove", "btnDecline", "btnDelete", "btnExit"})
        EXPECT_TRUE(child<QWidget>(s, b)->isEnabled()) << b;
    // Edits become read-only after the save.
    EXPECT_TRUE(child<QLineEdit>(s, "edtAccountNumber")->isReadOnly());
}

TEST_F(AccountIssue, ADepositWithoutMaturityCapitalisingMonthlyUnderAManualAllInRate)
{
    // Deposits draw their numbers from their own series.
    const QString nextDeposit = seriesNext(QStringLiteral("DepositAccountNumber"));
    TfrmLoanIssueAcc *s = openIssue(2, QStringLiteral("KHGROUP"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("Issue Deposit KHGROUP"));
    EXPECT_EQ(text(s, "edtLoanNumber"), nextDeposit);
    // Opened without a lender, the lookup starts empty.
    EXPECT_EQ(text(s, "lupLender"), QString());
    EXPECT_EQ(child<QLabel>(s, "lblLoanNumber")->text(), QStringLiteral("Deposit #"));
    EXPECT_EQ(child<QLabel>(s, "lblProduct")->text(), QStringLiteral("Deposit Type"));
    EXPECT_EQ(child<QGroupBox>(s, "grpLoanInformation")->title(), QStringLiteral("Deposit Information"));
    EXPECT_EQ(child<QLabel>(s, "lblTrnOpeningValue")->text(), QStringLiteral("Opening Value (Cr)"));
    EXPECT_EQ(child<CaptionPanel>(s, "pnlCaption")->caption(), QStringLiteral("Deposit Account"));
    EXPECT_EQ(child<LookupControl>(s, "lupProduct")->list()->recordCount(), 3);  // deposit products only

    IssueInput in;
    in.lender = QStringLiteral("AMARAFUND");
    in.product = QStringLiteral("CALL");
    in.account = QStringLiteral("kh-call-7");
    // Ticks No Maturity Date, which disables the maturity picker, as checked below.
    in.noMaturity = true;
    in.interest = 1;
    in.day = 15;
    in.method = QStringLiteral("Manual All-In");
    in.opening = QStringLiteral("500000");
    in.base = QStringLiteral("7");
    in.margin = QStringLiteral("0.5");
    // An empty penalty is stored as null, not 0.
    in.penalty = QString();
    in.allIn = QStringLiteral("7.75");
    fill(s, in);
    EXPECT_FALSE(child<QWidget>(s, "dtpMaturityDate")->isEnabled());
    // With interest setting 1, as given here, the capitalise-day spinner is enabled.
    EXPECT_TRUE(child<QWidget>(s, "sedCapitaliseOnDay")->isEnabled());
    EXPECT_EQ(save(s), QStringList());

    const QStringList row = stored(nextDeposit);
    // Guards the mid() slices below against a single <n rows> text.
    ASSERT_EQ(row.size(), 40);
    // LoanDeposit 2, with lender and participant both AMARAFUND because no participant was given.
    // The account number is stored upper-cased and the maturity as 9999-12-31. The method is 4,
    // with automatic capitalising on day 15.
    EXPECT_EQ(row.mid(0, 14), (QStringList{"2", "KHGROUP", "AMARAFUND", "AMARAFUND", "KH-CALL-7",
                                           "2026-12-01 00:00:00", "9999-12-31 00:00:00", "1", "CALL", "ZAR", "4",
                                           "t", "15", "<null>"}));
    // The credit holds the opening value and the debit 0, the reverse of a loan. The penalty is
    // null. The typed 7.75 is kept rather than replaced by a sum.
    EXPECT_EQ(row.mid(21, 9), (QStringList{"0.0000", "500000.0000", "7", "0.5", "<null>", "7.75", "5.1", "0.25",
                                           "0.1"}));
    // shown again as stored
    EXPECT_TRUE(child<QCheckBox>(s, "cbxNoMaturityDate")->isChecked());
    EXPECT_EQ(child<QComboBox>(s, "lupInterestSetting")->currentIndex(), 1);
    EXPECT_EQ(child<QSpinBox>(s, "sedCapitaliseOnDay")->value(), 15);
}

TEST_F(AccountIssue, TheAllInRateFollowsTheRatesUnderItsMethod)
{
    TfrmLoanIssueAcc *s = openIssue(1);
    ASSERT_NE(s, nullptr);
    auto *allIn = child<QLineEdit>(s, "edtTrnAllIn");
    // Under Reference Rate Linked the screen computes the All In rate, so its edit is disabled.
    pick(child<LookupControl>(s, "edtBaseRateMethod"), QStringLiteral("Reference Rate Linked"));
    EXPECT_FALSE(allIn->isEnabled());
    EXPECT_TRUE(child<QWidget>(s, "edtTrnBase")->isEnabled());
    typeText(child<QLineEdit>(s, "edtTrnBase"), QStringLiteral("6.9"));
    typeText(child<QLineEdit>(s, "edtTrnMargin"), QStringLiteral("4.5"));
    typeText(child<QLineEdit>(s, "edtTrnPenalty"), QStringLiteral("0.2"));
    // 6.9 + 4.5 + 0.2 = 11.6.
    EXPECT_EQ(allIn->text(), QStringLiteral("11.6"));
    // the user empties the margin
    child<QLineEdit>(s, "edtTrnMargin")->selectAll();
    QTest::keyClick(child<QLineEdit>(s, "edtTrnMargin"), Qt::Key_Backspace);
    EXPECT_EQ(child<QLineEdit>(s, "edtTrnMargin")->text(), QString());
    // An empty margin counts as zero: 6.9 + 0.2 = 7.1.
    EXPECT_EQ(allIn->text(), QStringLiteral("7.1"));
    // a rate typed only in part leaves the sum as it was
    typeText(child<QLineEdit>(s, "edtTrnMargin"), QStringLiteral("-"));
    EXPECT_EQ(allIn->text(), QStringLiteral("7.1"));
    EXPECT_EQ(child<QLineEdit>(s, "edtTrnMargin")->text(), QStringLiteral("-"));
    typeText(child<QLineEdit>(s, "edtTrnMargin"), QStringLiteral("-1.5"));
    // 6.9 - 1.5 + 0.2 = 5.6.
    EXPECT_EQ(allIn->text(), QStringLiteral("5.6"));

    pick(child<LookupControl>(s, "edtBaseRateMethod"), QStringLiteral("Manual All-In"));
    EXPECT_TRUE(allIn->isEnabled());
    // Under Manual All-In the edit is enabled and keeps a typed value.
    typeText(allIn, QStringLiteral("9.25"));
    EXPECT_EQ(allIn->text(), QStringLiteral("9.25"));
    // A changed component rate recomputes the sum even under Manual All-In, overwriting 9.25: 7 -
    // 1.5 + 0.2 = 5.7.
    typeText(child<QLineEdit>(s, "edtTrnBase"), QStringLiteral("7"));
    EXPECT_EQ(allIn->text(), QStringLiteral("5.7"));  // replaced by the sum

    // With no method chosen, every rate edit is disabled, including COF, brokerage and commission.
    clearLookup(child<LookupControl>(s, "edtBaseRateMethod"));
    for (const char *e : {"edtTrnBase", "edtTrnMargin", "edtTrnPenalty", "edtTrnAllIn", "edtTrnCOF",
                          "edtTrnBrokerage", "edtTrnComm"})
        EXPECT_FALSE(child<QWidget>(s, e)->isEnabled()) << e;
}

TEST_F(AccountIssue, TheBorrowerBringsItsContactAndClearDataChoosesTheScreensPartiesAgain)
{
    TfrmLoanDeposits *reg = openRegister();
    click(reg, "btnIssueLoan");
    auto *s = qobject_cast<TfrmLoanIssueAcc *>(currentScreen());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("Issue Loan"));
    EXPECT_EQ(text(s, "lupBorrower"), QString());
    // Picking a borrower copies its contact and address into the address fields.
    pick(child<LookupControl>(s, "lupBorrower"), QStringLiteral("DVANWYK"));
    EXPECT_EQ(text(s, "edtAddress3"), QStringLiteral("Cape Town"));
    EXPECT_EQ(text(s, "edtEmail"), QStringLiteral("danie.vanwyk@example.com"));
    // Clearing the borrower empties those fields and the name label again.
    clearLookup(child<LookupControl>(s, "lupBorrower"));
    EXPECT_EQ(text(s, "edtAddress3"), QString());
    EXPECT_EQ(child<QLabel>(s, "lblBorrowerName")->text(), QString());

    // opened with parties: Clear Data starts again with them
    TfrmLoanIssueAcc *t = openIssue(1, QStringLiteral("MARULA"), QStringLiteral("AMARAFUND"));
    ASSERT_NE(t, nullptr);
    // Changes the lender and types input that Clear Data must discard.
    pick(child<LookupControl>(t, "lupLender"), QStringLiteral("HARBOURDF"));
    typeText(child<QLineEdit>(t, "edtAccountNumber"), QStringLiteral("TYPED"));
    typeText(child<QLineEdit>(t, "edtTrnOpeningValue"), QStringLiteral("12"));
    // Clear Data brings back the parties given at opening, with the participant following the
    // lender, and refills the borrower's contact.
    click(t, "btnClear");
    EXPECT_EQ(t->iMode(), 0);
    EXPECT_EQ(text(t, "lupBorrower"), QStringLiteral("MARULA"));
    EXPECT_EQ(text(t, "lupLender"), QStringLiteral("AMARAFUND"));
    EXPECT_EQ(text(t, "lupParticipant"), QStringLiteral("AMARAFUND"));
    EXPECT_EQ(text(t, "edtAccountNumber"), QString());
    EXPECT_EQ(text(t, "edtTrnOpeningValue"), QString());
    EXPECT_EQ(text(t, "edtContactPerson"), QStringLiteral("Hendrik Louw"));
    // The previewed number is still the series' next value; clearing takes no number.
    EXPECT_EQ(text(t, "edtLoanNumber"), seriesNext(QStringLiteral("LoanAccountNumber")));
    // Clear Data raises no dialog, not even a confirmation.
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
}

TEST_F(AccountIssue, ExitClosesTheTabAndDropsTheInput)
{
    TfrmLoanIssueAcc *s = openIssue(1);
    ASSERT_NE(s, nullptr);
    typeText(child<QLineEdit>(s, "edtAccountNumber"), QStringLiteral("DROPPED"));
    const int loans = countRows(QStringLiteral("tblLoans"));
    // Exit asks nothing and writes nothing; only the register tab remains.
    click(s, "btnExit");
    EXPECT_EQ(tabTexts(), QStringList{QStringLiteral("All Accounts")});
    EXPECT_EQ(countRows(QStringLiteral("tblLoans")), loans);
    EXPECT_TRUE(dialogs->texts().isEmpty());
}
