// Deciding on an issued account: four eyes (each user signed in through a
// fresh start-up), approve, decline, delete, edit before approval, the
// command bar without the right, and two users approving at once.
#include "loanview/TfrmLoanView.h"
#include "AccountsTestSupport.h"

#include "accounts/AccountCalls.h"
#include "data/Connection.h"
#include "data/StoredProc.h"
#include "loanview/TfrmLoanView.h"
#include "widgets/DataGrid.h"

#include <QTableView>
#include <QTest>

#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

// Every helper acts as the user signed in at the time, so a test switches actor with signIn
// between calls.
class AccountActions : public AccountsTest {
protected:
    // Issues a loan for KHMINING as the signed-in user; its loan number.
    QString issueLoan(const QString &opening = QStringLiteral("250,000"))
    {
        // Read before saving as the number the issue will get; this holds only if the save draws
        // the next number of the same series and no other number is drawn in between.
        const QString number = seriesNext(QStringLiteral("LoanAccountNumber"));
        TfrmLoanIssueAcc *s = openIssue(1, QStringLiteral("KHMINING"), QStringLiteral("NORTHCAPE"));
        EXPECT_NE(s, nullptr);
        if (!s)
            return {};
        IssueInput in;
        // openIssue already picked the lender on the register, so clearing it makes fill skip the
        // lender lookup on the issue screen.
        in.lender.clear();
        in.opening = opening;
        fill(s, in);
        EXPECT_EQ(save(s), QStringList());
        return number;
    }
    QString idLoanOf(const QString &number)
    {
        // Returned as text so that it compares directly with the probe's parameter and the view's
        // key.
        return scalar(QStringLiteral("select idLoan from tblLoans where cLoanNumber = $1"), {number});
    }
    // The account's status and its traces (number order) as "action:user".
    QString state(const QString &number)
    {
        // The status comes first, then one "action:user:comment" per trace. A null action counts
        // as 1 and a trace without an actioning user shows "-". So "1 1:-:" means status 1 with a
        // single trace of action 1, no user and no comment.
        QStringList out{scalar(QStringLiteral("select iStatus from tblLoans where cLoanNumber = $1"), {number})};
        for (const auto &r : db.session().rows(
                 QStringLiteral("select coalesce(tr.iTraceAction, 1), coalesce(u.cUserLoginName, '-'), "
                                "coalesce(tr.cComment, '') "
                                "from tblLoanSystemTrace tr join tblLoans l on l.idLoan = tr.idLoan "
                                "left join tblSysUsers u on u.idUser = tr.idUserActioned "
                                "where l.cLoanNumber = $1 order by tr.idSystemTrace"),
                 {number}))
            out << r.join(u':');
        return out.join(u' ');
    }
    // Opens a loan of KHMINING from the register by its number.
    TfrmLoanIssueAcc *openFromRegister(const QString &number)
    {
        // Picking the borrower loads the grid. locate moves to the loan's row, and the loan-number
        // link of that row is clicked as a user would; the non-empty rectangle check ensures the
        // click lands on a cell.
        TfrmLoanDeposits *reg = openRegister();
        pick(child<LookupControl>(reg, "lupBorrower"), QStringLiteral("KHMINING"));
        auto *grid = child<DataGrid>(reg, "grdLoanAccounts");
        EXPECT_TRUE(grid->dataset()->locate(u"cLoanNumber", Value(number)));
        const QRect r = grid->linkRect(grid->dataset()->recNo(), QStringLiteral("cLoanNumber"));
        EXPECT_FALSE(r.isEmpty());
        QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, r.center());
        settle();
        // Null when the click brought up anything other than the issue screen.
        return qobject_cast<TfrmLoanIssueAcc *>(currentScreen());
    }
};

}  // namespace

TEST_F(AccountActions, FourEyesTheIssuerIsRefusedAndASecondUserApproves)
{
    const QString number = issueLoan();
    // After saving, issueLoan leaves the issue screen current, so the issuer acts on it directly.
    auto *mine = qobject_cast<TfrmLoanIssueAcc *>(currentScreen());
    ASSERT_NE(mine, nullptr);
    dialogs->clear();
    click(mine, "btnApprove");
    // The procedure refuses the issuer's own approval; the screen stays in mode 2 with Approve
    // enabled, and the trace still has no actioning user.
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Could not action transaction:\n\rFour eyes: another "
                                                           "user must approve or decline what you submitted")});
    EXPECT_EQ(mine->iMode(), 2);
    EXPECT_TRUE(child<QWidget>(mine, "btnApprove")->isEnabled());
    EXPECT_EQ(state(number), QStringLiteral("1 1:-:"));

    // signIn restarts with probes, so the screen the approval opens is recorded as a probe.
    signIn(kSecond);
    TfrmLoanIssueAcc *s = openFromRegister(number);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("Action Loan ") + number);
    EXPECT_EQ(s->iMode(), 2);
    EXPECT_EQ(child<QLineEdit>(s, "edtLoanNumber")->text(), number);
    EXPECT_EQ(child<QLineEdit>(s, "edtTrnOpeningValue")->text(), QStringLiteral("250,000.00"));
    EXPECT_EQ(child<QLineEdit>(s, "lupLender")->text(), QStringLiteral("NORTHCAPE"));
    // The lender shows the value picked at issue but cannot be changed.
    EXPECT_FALSE(child<QWidget>(s, "lupLender")->isEnabled());
    dialogs->clear();
    click(s, "btnApprove");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    // Approval by another user moves the status to 2 and marks the same trace with action 2 and
    // that user.
    EXPECT_EQ(state(number), QStringLiteral("2 2:acc_second:"));
    // the issue tab gave way to the account's view
    EXPECT_FALSE(tabTexts().contains(QStringLiteral("Action Loan ") + number));
    // Exactly one recorded open, a TfrmLoanView whose caption is the loan number and whose only
    // parameter is the loan key, of the large-int type, under idLoan_Load_Param.
    ASSERT_EQ(ScreenProbe::opened().size(), 1u);
    const auto &view = ScreenProbe::opened().back();
    EXPECT_EQ(view.cClassName, QStringLiteral("TfrmLoanView"));
    EXPECT_EQ(view.cTabCaption, number);
    EXPECT_EQ(view.params.size(), 1u);
    EXPECT_EQ(view.param(QStringLiteral("idLoan_Load_Param"), kParamLargeInt).toString(), idLoanOf(number));
    EXPECT_EQ(currentTabText(), number);
}

// With the real loan view registered, the approval opens the account in it.
TEST_F(AccountActions, TheApprovalOpensTheAccountInTheLoanView)
{
    const QString number = issueLoan();
    // Probes off, so the program's own loan view opens; only error boxes are checked, so other
    // boxes it shows do not fail the test.
    signIn(kSecond, false);
    TfrmLoanIssueAcc *s = openFromRegister(number);
    ASSERT_NE(s, nullptr);
    dialogs->clear();
    click(s, "btnApprove");
    EXPECT_EQ(state(number), QStringLiteral("2 2:acc_second:"));
    EXPECT_TRUE(errorTexts(*dialogs).isEmpty()) << errorTexts(*dialogs).join(u'|').toStdString();
    EXPECT_EQ(currentTabText(), number);
    auto *view = qobject_cast<TfrmLoanView *>(currentScreen());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->loanNumber(), number);
    EXPECT_EQ(QString::number(view->idLoan()),
              scalar(QStringLiteral("select idLoan from tblLoans where cLoanNumber = $1"), {number}));
}

TEST_F(AccountActions, DeclineKeepsTheAccountNewAndDeleteRemovesItWithItsReason)
{
    const QString number = issueLoan();
    signIn(kSecond);
    TfrmLoanIssueAcc *s = openFromRegister(number);
    ASSERT_NE(s, nullptr);
    dialogs->clear();
    click(s, "btnDecline");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    // Decline keeps status 1 and records action 3 by the second user, and every action button
    // stays enabled.
    EXPECT_EQ(state(number), QStringLiteral("1 3:acc_second:"));
    EXPECT_EQ(s->iMode(), 2);
    for (const char *b : {"btnEdit", "btnApprove", "btnDecline", "btnDelete"})
        EXPECT_TRUE(child<QWidget>(s, b)->isEnabled()) << b;
    // a further decision goes to the procedure, which refuses it
    click(s, "btnApprove");
    EXPECT_EQ(dialogs->texts(),
              QStringList{QStringLiteral("Could not action transaction:\n\rThis trace has already been actioned")});
    dialogs->clear();
    click(s, "btnDelete");
    EXPECT_EQ(dialogs->texts(),
              QStringList{QStringLiteral("Could not action transaction:\n\rThis trace has already been actioned")});

    // corrected by its issuer, then deleted
    signIn(kClerk);
    s = openFromRegister(number);
    ASSERT_NE(s, nullptr);
    click(s, "btnEdit");
    typeText(child<QLineEdit>(s, "edtTrnDescription"), QStringLiteral("CORRECTED"));
    EXPECT_EQ(save(s), QStringList());
    dialogs->clear();
    click(s, "btnDelete");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    // After the issuer edits and deletes, the status is 5; the declined trace is kept, and a
    // delete trace by the clerk carries the comment "Reason Delete".
    EXPECT_EQ(state(number), QStringLiteral("5 3:acc_second: 4:acc_clerk:Reason Delete"));
    EXPECT_EQ(child<QLineEdit>(s, "edtLoansStatus")->text(), QStringLiteral("Deleted"));
}

TEST_F(AccountActions, EditingBeforeApprovalWritesANewTraceAndCancelsTheOld)
{
    const QString number = issueLoan();
    auto *s = qobject_cast<TfrmLoanIssueAcc *>(currentScreen());
    ASSERT_NE(s, nullptr);
    const qint64 oldTrace = s->idLoanTrace();
    const QString oldNumber = child<QLineEdit>(s, "edtSystemTraceNumber")->text();
    click(s, "btnEdit");
    EXPECT_EQ(s->iMode(), 1);
    EXPECT_EQ(child<QLineEdit>(s, "edtSystemTraceNumber")->text(), oldNumber + QStringLiteral("/*"));
    EXPECT_TRUE(child<QWidget>(s, "btnSave")->isEnabled());
    EXPECT_FALSE(child<QWidget>(s, "btnApprove")->isEnabled());
    typeText(child<QLineEdit>(s, "edtAccountNumber"), QStringLiteral("KM-ACC-002"));
    typeText(child<QLineEdit>(s, "edtTrnOpeningValue"), QStringLiteral("300000.25"));
    pick(child<LookupControl>(s, "lupParticipant"), QStringLiteral("SILVERREEF"));

    // Clear Data drops the edit
    click(s, "btnClear");
    // Clear Data drops the edit: mode 2 again, with the stored account number and the old trace
    // number.
    EXPECT_EQ(s->iMode(), 2);
    EXPECT_EQ(child<QLineEdit>(s, "edtAccountNumber")->text(), QStringLiteral("KM-ACC-001"));
    EXPECT_EQ(child<QLineEdit>(s, "edtSystemTraceNumber")->text(), oldNumber);

    click(s, "btnEdit");
    typeText(child<QLineEdit>(s, "edtAccountNumber"), QStringLiteral("KM-ACC-002"));
    typeText(child<QLineEdit>(s, "edtTrnOpeningValue"), QStringLiteral("300000.25"));
    pick(child<LookupControl>(s, "lupParticipant"), QStringLiteral("SILVERREEF"));
    EXPECT_EQ(save(s), QStringList());
    EXPECT_EQ(s->iMode(), 2);
    EXPECT_NE(s->idLoanTrace(), oldTrace);
    // The saved row has the new account number, the opening value as typed with four decimals, the
    // new participant, and a new trace whose idFromTrace points at the old one, which now has
    // action 5.
    EXPECT_EQ(db.session().rows(QStringLiteral("select l.cAccountNumber, t.fDebit, p.cLenderCode, "
                                               "tr.idFromTrace, (select iTraceAction from tblLoanSystemTrace "
                                               "where idSystemTrace = $2) "
                                               "from tblLoans l join tblLoansTransactions t on t.idLoan = l.idLoan "
                                               "join mtblLender p on p.idLender = l.idParticipant "
                                               "join tblLoanSystemTrace tr on tr.idSystemTrace = t.idLast_SysTrace "
                                               "where l.cLoanNumber = $1"),
                                {number, QString::number(oldTrace)})[0],
              (QStringList{"KM-ACC-002", "300000.2500", "SILVERREEF", QString::number(oldTrace), "5"}));
    EXPECT_NE(child<QLineEdit>(s, "edtSystemTraceNumber")->text(), oldNumber);

    // approved by the second user on the new trace
    signIn(kSecond);
    TfrmLoanIssueAcc *t = openFromRegister(number);
    ASSERT_NE(t, nullptr);
    click(t, "btnApprove");
    // The old trace is marked 5 by the clerk with "Edited", and the approval lands on the new
    // trace.
    EXPECT_EQ(state(number), QStringLiteral("2 5:acc_clerk:Edited 2:acc_second:"));
}

// The box shows the opening value with 2 decimals; an edit that leaves it
// alone saves the value as stored, one the user retypes saves what was typed.
TEST_F(AccountActions, AnEditSavesTheOpeningValueAsStoredUnlessTheUserRetypesIt)
{
    // In the first row the stored 1000.1250 is shown rounded as "1,000.13", and leaving it alone
    // saves 1000.1250, not 1000.13. "0.004" shows as an empty box yet keeps 0.0040. A loan (kind
    // 1) books the debit and a deposit (kind 2) the credit, and retyping "2500" saves 2500.0000.
    const struct {
        int kind;
        const char *issued;   // typed when issued
        const char *shown;    // what the edit shows
        const char *retyped;  // typed in the edit; null: left alone
        const char *debit, *credit;
    } cases[] = {
        {1, "1,000.1250", "1,000.13", nullptr, "1000.1250", "0.0000"},
        {1, "0.004", "", nullptr, "0.0040", "0.0000"},
        {2, "2,500.0049", "2,500.00", nullptr, "0.0000", "2500.0049"},
        {1, "1,000.1250", "1,000.13", "1,000.1251", "1000.1251", "0.0000"},
        {2, "2,500.0049", "2,500.00", "2500", "0.0000", "2500.0000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.issued) + " then " + (c.retyped ? c.retyped : "left alone"));
        TfrmLoanIssueAcc *s = openIssue(c.kind, QStringLiteral("KHMINING"), QStringLiteral("NORTHCAPE"));
        ASSERT_NE(s, nullptr);
        IssueInput in;
        in.lender.clear();
        // A deposit uses the CALL product, matching the mapping in addAccount.
        in.product = c.kind == 1 ? QStringLiteral("TERM") : QStringLiteral("CALL");
        in.opening = QString::fromLatin1(c.issued);
        fill(s, in);
        ASSERT_EQ(save(s), QStringList());

        click(s, "btnEdit");
        ASSERT_EQ(s->iMode(), 1);
        auto *opening = child<QLineEdit>(s, "edtTrnOpeningValue");
        EXPECT_EQ(opening->text(), QString::fromLatin1(c.shown));
        // The account number is changed in every case, so that the saved row itself shows the edit
        // was saved.
        typeText(child<QLineEdit>(s, "edtAccountNumber"), QStringLiteral("KM-ACC-EDITED"));
        if (c.retyped)
            typeText(opening, QString::fromLatin1(c.retyped));
        ASSERT_EQ(save(s), QStringList());
        // The row is found by the screen's idLoanTrn after the second save, which ties the check
        // to the transaction the edit wrote.
        const auto rows = db.session().rows(QStringLiteral("select l.cAccountNumber, t.fDebit, t.fCredit "
                                                           "from tblLoansTransactions t "
                                                           "join tblLoans l on l.idLoan = t.idLoan "
                                                           "where t.idLoanTrn = $1"),
                                            {QString::number(s->idLoanTrn())});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], (QStringList{"KM-ACC-EDITED", c.debit, c.credit}));
    }
}

TEST_F(AccountActions, WithoutTheRightToManageTheWholeCommandBarIsDisabled)
{
    const QString number = issueLoan();
    signIn(kViewer);
    TfrmLoanDeposits *reg = openRegister();
    // The viewer lacks the right to manage: the register hides its command panel, while the issue
    // screen shows it disabled, Exit included.
    EXPECT_TRUE(child<QWidget>(reg, "pnlCommands")->isHidden());
    TfrmLoanIssueAcc *s = openFromRegister(number);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(child<QWidget>(s, "pnlCommands")->isEnabled());
    for (const char *b : {"btnApprove", "btnExit", "btnEdit"})
        EXPECT_FALSE(child<QWidget>(s, b)->isEnabled()) << b;
}

TEST_F(AccountActions, TwoUsersApprovingAtOnceOneSucceedsTheOtherIsRefused)
{
    const QString number = issueLoan();
    const qint64 idLoan = idLoanOf(number).toLongLong();
    const qint64 idTrace =
        scalar(QStringLiteral("select idLast_SysTrace from tblLoansTransactions where idLoan = $1 and iTrnType = 1"),
               {QString::number(idLoan)})
            .toLongLong();
    // Both users differ from the issuing clerk, so four eyes refuses neither and only the race
    // decides.
    const int users[] = {userId(kSecond), userId(QStringLiteral("admin"))};
    const int tracesBefore = countRows(QStringLiteral("tblLoanSystemTrace"));

    // a third session holds the account, so that both calls wait for it
    PgSession holder(db.settings());
    holder.exec(QStringLiteral("begin"));
    // Locking the loan row in an open transaction makes both procedure calls block until the
    // commit, so they reach the row together.
    holder.exec(QStringLiteral("select 1 from tblLoans where idLoan = $1 for update"), {QString::number(idLoan)});

    QString answers[2];
    QString failures[2];
    // Each caller gets its own connection and StoredProc, created before the threads start, and
    // each thread writes only its own slot i of the result arrays.
    std::unique_ptr<Connection> cons[2];
    std::unique_ptr<StoredProc> procs[2];
    for (int i = 0; i < 2; ++i) {
        cons[i] = std::make_unique<Connection>(db.settings());
        cons[i]->open();
        procs[i] = std::make_unique<StoredProc>(cons[i].get(), QStringLiteral("spLoanAccount_IssueAction"));
    }
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i)
        callers.emplace_back([&, i] {
            try {
                TIssueAction a;
                a.iAction = 0;
                a.idLoan = idLoan;
                a.idSystemTrace = idTrace;
                a.idUser = users[i];
                answers[i] = fncRunIssueAction(*cons[i], *procs[i], a);
            } catch (const std::exception &e) {
                failures[i] = QString::fromUtf8(e.what());
            }
        });
    // both wait on the account's lock before it is let go
    for (int tries = 0; tries < 600; ++tries) {
        if (holder.scalar(QStringLiteral("select count(*) from pg_stat_activity where datname = current_database() "
                                         "and wait_event_type = 'Lock'")) == QStringLiteral("2"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(holder.scalar(QStringLiteral("select count(*) from pg_stat_activity where datname = "
                                           "current_database() and wait_event_type = 'Lock'")),
              QStringLiteral("2"));
    // The commit releases the lock; one call wins and the other finds the trace already actioned.
    holder.exec(QStringLiteral("commit"));
    for (auto &t : callers)
        t.join();

    EXPECT_EQ(failures[0] + failures[1], QString());
    QStringList sorted{answers[0], answers[1]};
    // Sorting makes the check independent of which thread won: one empty answer and one refusal.
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{QString(), QStringLiteral("The account's issue has already been actioned")}));
    EXPECT_EQ(scalar(QStringLiteral("select iStatus from tblLoans where idLoan = $1"), {QString::number(idLoan)}),
              QStringLiteral("2"));
    // The unchanged trace count and the single action-2 trace show that the approval adds no trace
    // rows and happened only once.
    EXPECT_EQ(countRows(QStringLiteral("tblLoanSystemTrace")), tracesBefore);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tblLoanSystemTrace where idLoan = $1 and iTraceAction = 2"),
                     {QString::number(idLoan)}),
              QStringLiteral("1"));
}
