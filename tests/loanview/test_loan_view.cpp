// The loan account view over the demo book: the account and its balance as
// at a date against the ledger's own figures, the filters and colours, the
// rights, the capture of each kind with its checks, the decisions under four
// eyes, the trace history, the recalculation and the spreadsheet export.
#include "PartiesTestSupport.h"

#include "common/DisplayFormat.h"
#include "common/LoginGlobals.h"
#include "data/Query.h"
#include "loanview/TfrmLoanView.h"
#include "statements/TfrmLoanStatementGenerate.h"
#include "widgets/CaptionPanel.h"
#include "widgets/DataGrid.h"
#include "widgets/ExcelExport.h"
#include "widgets/FieldEditors.h"
#include "widgets/Workspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <zip.h>

using namespace qv;
using namespace qv::test;

namespace {

// Fixture for the loan account view on the demo book. Its helpers open the view the way the
// register's links do and switch the signed-in user through a fresh start-up. They read the
// ledger's own figures by SQL so the labels can be compared with them, and they drive the capture
// panel. Approvals can also be sent from a second user straight to the server while the view stays
// open.
class LoanView : public PartiesTest {
protected:
    // Opens the view of an account as the register's links do.
    TfrmLoanView *openView(const QString &loanNumber)
    {
        // The view is opened by its database id, so the loan number is first turned into idLoan.
        // An unknown number yields an empty id, and toLongLong then passes 0.
        const QString id = scalar(QStringLiteral("select idLoan from tblLoans where cLoanNumber = $1"), {loanNumber});
        TWorkspace *ws = TWorkspace::instance();
        // The id goes in a workspace parameter list under idLoan_Load_Param as a large integer.
        // The loan number is passed as the form's caption, which is why the tests expect the tab
        // text to equal the loan number.
        const int list = ws->fncCreateParamList();
        ws->fncCreateParameter(list, QStringLiteral("idLoan_Load_Param"), kParamLargeInt, id.toLongLong());
        ws->fncCreateForm_(QStringLiteral("TfrmLoanView"), false, loanNumber, list);
        // The form loads its data after creation, so settle must run before the current screen is
        // read; qobject_cast gives null when the current screen is some other kind of form.
        settle();
        return qobject_cast<TfrmLoanView *>(currentScreen());
    }

    // Signs another user in through a fresh start-up of the program.
    void signInAs(const QString &user, const QString &password)
    {
        // The running program is dropped and its pending deletions are run before the next
        // start-up, so only one main window exists at a time and boxes from the old session are
        // not counted.
        startUp.reset();
        settle();
        dialogs->clear();
        startUp = std::make_unique<StartUp>();
        startUp->run({login(user, password)});
        // A refused login ends the start-up, and the failure message then carries the texts of the
        // boxes it raised. The box list is cleared afterwards so later checks see only the boxes
        // the test itself causes.
        ASSERT_FALSE(startUp->ended) << boxTexts(*dialogs).join(u'|').toStdString();
        dialogs->clear();
    }

    Query *transactions(TfrmLoanView *v) { return child<Query>(v, "qryLoanTransactions"); }
    // Returns the text a named label shows, for string comparison with values formatted the same
    // way.
    QString label(TfrmLoanView *v, const char *name) { return child<QLabel>(v, name)->text(); }

    // The ledger's approved balance of an account as at a day, as the label shows it.
    QString ledgerBalance(const QString &loanNumber, const QString &day)
    {
        // Asks fnViewLoan_GetBalanceOnDay for the account's approved balance at the start of the
        // given day, passed as an ISO date string.
        const QString text = scalar(QStringLiteral("select b.fCurrentBalance from tblLoans l,"
                                                   " fnViewLoan_GetBalanceOnDay(l.idLoan, $2::timestamp) b"
                                                   " where l.cLoanNumber = $1"),
                                    {loanNumber, day});
        // The figure is formatted with the same ",0.00" pattern the balance label is compared
        // against, so the check is a plain string equality.
        return formatNumber(Decimal::parse(text.toStdString()), QStringLiteral(",0.00"));
    }

    void setAsAt(TfrmLoanView *v, const QDate &day)
    {
        // The view reloads in its close-up handler, so after the date is set directly that handler
        // is called, as picking a day from the drop-down would do. Settle then lets the reload
        // finish before labels are read.
        child<DateEdit>(v, "dtpReflectedAsAt")->setDateValue(day);
        v->dtpReflectedAsAtCloseUp();
        settle();
    }

    // The condition is spliced into SQL as a predicate on tblLoansTransactions, for example
    // "cOurReference = 'FIRST'", so it must be valid SQL text.
    void selectRow(TfrmLoanView *v, const QString &condition)
    {
        Query *q = transactions(v);
        for (int i = 0; i < q->recordCount(); ++i) {
            // The query's cursor is moved row by row, and the first row whose idLoanTrn meets the
            // condition stays current; the view's Edit, Approve and Decline buttons act on that
            // row. With no match the cursor is left on the last row and a failure is added.
            q->moveTo(i);
            const QString id = q->field(u"idLoanTrn").asString();
            if (scalar(QStringLiteral("select count(*) from tblLoansTransactions where idLoanTrn = $1 and ") + condition,
                       {id}) == QLatin1String("1"))
                return;
        }
        ADD_FAILURE() << "no row where " << condition.toStdString();
    }

    // Fills the capture's references and value and saves.
    void capture(TfrmLoanView *v, const QString &ours, const QString &yours, const QString &value)
    {
        // The text is typed in lower case in many tests, yet the stored references come back in
        // upper case, as the trace and approveAs checks show.
        typeText(child<QLineEdit>(v, "edtOurReference"), ours);
        typeText(child<QLineEdit>(v, "edtYourReference"), yours);
        // A null value leaves the value field as the panel set it. Rate changes, interest
        // capitalisation and closing rely on this; closing keeps the balance the panel proposes.
        if (!value.isNull())
            typeText(child<QLineEdit>(v, "edtValue"), value);
        click(v, "btnDrCrSave");
    }

    // A second user with every right, who may decide what the tester captured.
    int addChecker()
    {
        // Returns the new user's id, which approveAs passes to the server as the deciding user;
        // allRights lets this user decide what the signed-in tester captured.
        return addUser(db.session(),
                       TestUser{QStringLiteral("checker"), QStringLiteral("checker-1"), true, allRights()});
    }

    // The user approves the pending row with this reference through the
    // server, as from another desk.
    void approveAs(int user, const QString &ourReference)
    {
        // Takes the first transaction with this reference on any account, so references must be
        // unique in the book and already in stored upper case. With no match, at(0) has no row to
        // return.
        const QStringList row = db.session()
                                    .rows(QStringLiteral("select idLoan, idLoanTrn, idLast_SysTrace, iTrnType from"
                                                         " tblLoansTransactions where cOurReference = $1"),
                                          {ourReference})
                                    .at(0);
        // The approval goes straight to spLoanTransaction_Action with the checker's id, while the
        // view stays open under the tester. That is how the tests make a row change state behind
        // the view's back.
        db.session().exec(QStringLiteral("call spLoanTransaction_Action(0, $1, $2, $3, $4, '', $5, '')"),
                          {row[0], row[1], row[2], QString::number(user), row[3]});
    }

    QString latestTrace(const QString &what)
    {
        // The select list is spliced in as given. The newest trace by idSystemTrace across the
        // whole book is taken, so it belongs to the capture just saved only when no other trace
        // was written since.
        return scalar(QStringLiteral("select ") + what +
                      QStringLiteral(" from tblLoanSystemTrace s join tblLoan_Trace_Trn t on t.idSystemTrace ="
                                     " s.idSystemTrace order by s.idSystemTrace desc limit 1"));
    }
};

QDate today()
{
    // Local date of the test machine, used both as an as-at day and as the expected default date
    // of a new capture.
    return QDate::currentDate();
}

}  // namespace

// Header labels here come from the demo seed for LN000004, which starts on 2026-01-20.
TEST_F(LoanView, ShowsTheAccountAndItsBalanceAsAtThreeDatesAsTheLedgerHasThem)
{
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("LN000004"));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("Loan/Deposit View"));
    EXPECT_EQ(label(v, "lblStatus"), QStringLiteral("Open"));
    EXPECT_EQ(label(v, "lblCurrency"), QStringLiteral("ZAR"));
    EXPECT_EQ(label(v, "lblStartDate"), QStringLiteral("2026-01-20"));
    EXPECT_EQ(label(v, "lblMaturityDate"), QStringLiteral("2031-01-20"));
    EXPECT_EQ(label(v, "lblInterestSetting"), QStringLiteral("Accrue"));
    EXPECT_EQ(label(v, "lblRefinancedTo"), QStringLiteral("n/a"));
    EXPECT_TRUE(label(v, "lblBorrower").startsWith(QStringLiteral("(KHLOGIST) - ")));
    auto *caption = child<CaptionPanel>(v, "pnlCaption");
    EXPECT_EQ(caption->caption(), QStringLiteral("Loan Account \"LN000004\" Transactions"));
    EXPECT_EQ(caption->captionColor(), namedColor(clMaroon));

    // Three as-at days: today, a day after the start, and 2026-01-19, the day before the start.
    // Each must give the ledger's balance and its row count excluding status 4.
    for (const QDate &day : {today(), QDate(2026, 3, 31), QDate(2026, 1, 19)}) {
        SCOPED_TRACE(day.toString(Qt::ISODate).toStdString());
        // setAsAt reloads both the grid and the balance, so each day is checked against fresh
        // reads, not against figures left over from the day before.
        setAsAt(v, day);
        EXPECT_EQ(label(v, "lblBalance"), ledgerBalance(QStringLiteral("LN000004"), day.toString(Qt::ISODate)));
        // the grid holds the ledger's rows as at the day: approved and pending at start
        EXPECT_EQ(QString::number(transactions(v)->recordCount()),
                  scalar(QStringLiteral("select count(*) from fnViewLoan_Transactions((select idLoan from tblLoans where"
                                        " cLoanNumber = 'LN000004'), $1::timestamp) where iTrnStatus <> 4"),
                         {day.toString(Qt::ISODate)}));
    }
    // The loop ends on 2026-01-19, before any row is dated, so the balance is zero.
    EXPECT_EQ(label(v, "lblBalance"), QStringLiteral("0.00"));  // before the start: no approved row
}

TEST_F(LoanView, AFigureShowsItsTextAsTypedAndItsMenuCopiesIt)
{
    // a name that reads like markup is a name, not formatting
    const QString name = QStringLiteral("<b>KH</b> LOGISTICS & SONS");
    // The tags and the ampersand are stored as plain characters of the borrower's name.
    exec(QStringLiteral("update mtblBorrower set cBorrowerName = $1 where cBorrowerCode = 'KHLOGIST'"), {name});
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    auto *borrower = child<QLabel>(v, "lblBorrower");
    const QString shown = QStringLiteral("(KHLOGIST) - ") + name;
    ASSERT_EQ(borrower->text(), shown);
    // laid out as the whole text, tags included (markup would drop them)
    EXPECT_GE(borrower->sizeHint().width(), borrower->fontMetrics().horizontalAdvance(shown));

    // Clearing first means a copy left from an earlier test cannot satisfy the clipboard check.
    QGuiApplication::clipboard()->clear();
    auto *account = child<QLabel>(v, "lblAccountNumber");
    // The context menu runs its own event loop, so the keystrokes are queued to fire once it is
    // showing. Down then Return picks the entry that Down reaches and closes the menu.
    QTimer::singleShot(0, [] {
        QWidget *menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // A mouse-kind context event near the label's top-left corner, with its global position mapped
    // from that point.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), account->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(account, &event);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), account->text());
    // A non-empty account number keeps the clipboard check from passing on two empty strings.
    EXPECT_FALSE(account->text().isEmpty());
}

TEST_F(LoanView, TheInterestSettingNamesTheDayWithItsSuffix)
{
    const struct {
        int day;
        const char *text;
    } cases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {11, "11th"},
                 {12, "12th"}, {13, "13th"}, {21, "21st"}, {22, "22nd"}, {31, "31st"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.day);
        // Each case turns on automatic capitalisation on that day and opens a fresh view, so the
        // label is built from the updated row.
        exec(QStringLiteral("update tblLoans set bCapitaliseAuto = true, iCapitaliseOnDay = $1 where cLoanNumber = 'LN000002'"),
             {QString::number(c.day)});
        TfrmLoanView *v = openView(QStringLiteral("LN000002"));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(label(v, "lblInterestSetting"), QStringLiteral("Capitalise Monthly ") + QLatin1String(c.text));
    }
}

TEST_F(LoanView, TheFilterBoxesShowTheirStatusesAndNoneTickedShowsAll)
{
    // One approved row of LN000001 is moved to status 4, so the Deleted box has a row to show.
    exec(QStringLiteral("update tblLoansTransactions set iTrnStatus = 4 where idLoanTrn = (select min(idLoanTrn)"
                        " from tblLoansTransactions t join tblLoans l using (idLoan) where l.cLoanNumber = 'LN000001'"
                        " and t.iTrnType = 2 and t.iTrnStatus = 2)"));
    TfrmLoanView *v = openView(QStringLiteral("LN000001"));
    ASSERT_NE(v, nullptr);
    // Counts the account's rows straight from the table for a list of statuses, with no as-at date
    // applied.
    const auto count = [&](const char *statuses) {
        return scalar(QStringLiteral("select count(*) from tblLoansTransactions t join tblLoans l using (idLoan)"
                                     " where l.cLoanNumber = 'LN000001' and t.iTrnStatus in (%1)")
                          .arg(QLatin1String(statuses)))
            .toInt();
    };
    const struct {
        bool approved, pending, deleted;
        const char *statuses;
    } cases[] = {{true, true, false, "1,2,3"}, {true, false, false, "2"}, {false, true, false, "1,3"},
                 {false, false, true, "4"},    {true, true, true, "1,2,3,4"}, {false, false, false, "1,2,3,4"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statuses);
        // Only boxes whose state differs are clicked, so each case starts from the boxes the
        // previous case left. click fires the same toggled handling a user's click does.
        for (const auto &[name, on] : {std::pair{"cbxFilterApproved", c.approved}, std::pair{"cbxFilterPending", c.pending},
                                       std::pair{"cbxFilterDeleted", c.deleted}}) {
            auto *box = child<QCheckBox>(v, name);
            if (box->isChecked() != on)
                box->click();
        }
        settle();
        EXPECT_EQ(transactions(v)->recordCount(), count(c.statuses));
    }
}

TEST_F(LoanView, RowsAreColouredByStatusTypeAndDate)
{
    // a future approved debit and an approved rate change
    exec(QStringLiteral("update tblLoansTransactions set dDate = current_date + 5 where idLoanTrn = (select max(idLoanTrn)"
                        " from tblLoansTransactions t join tblLoans l using (idLoan) where l.cLoanNumber = 'LN000001'"
                        " and t.iTrnStatus = 2 and t.iTrnType = 2)"));
    TfrmLoanView *v = openView(QStringLiteral("LN000001"));
    ASSERT_NE(v, nullptr);
    // Deleted rows are added to the grid, so the grey branch is reached too.
    child<QCheckBox>(v, "cbxFilterDeleted")->click();
    auto *grid = child<DataGrid>(v, "grdLoanTransactions");
    Query *q = transactions(v);
    bool seenPending = false, seenFuture = false, seenIssue = false;
    for (int i = 0; i < q->recordCount(); ++i) {
        const Row r = q->row(i);
        // Colours are read from the model's foreground role of column 1 for each row, in the
        // query's order.
        const QColor font = grid->model()->index(i, 1).data(Qt::ForegroundRole).value<QBrush>().color();
        const int status = r.asInt(u"iTrnStatus");
        const int type = r.asInt(u"iTrnType");
        const QDate date = r.value(u"dDate").toDateTime().date();
        QColor expected;
        // The branches give the precedence: pending wins over deleted, deleted over a future date,
        // and a future date over the type. So a future pending row must still be red.
        if (status == 1 || status == 3)
            expected = namedColor(clRed), seenPending = true;
        else if (status == 4)
            expected = namedColor(clGrayText);
        else if (date > today())
            expected = namedColor(clBlue), seenFuture = true;
        else if (type >= 101 && type <= 103)
            expected = namedColor(clGreen);
        else if (type == 6)
            expected = namedColor(clTeal);
        else if (type == 5 || type == 104)
            expected = namedColor(clMaroon);
        else if (type == 3 || type == 4)
            expected = namedColor(clPurple);
        else
            expected = namedColor(clWindowText), seenIssue = seenIssue || type == 1;
        EXPECT_EQ(font, expected) << "row " << i << " status " << status << " type " << type;
    }
    // The flags show the seed data reached the pending, future and issue branches, so the loop did
    // not pass on rows of one colour only.
    EXPECT_TRUE(seenPending && seenFuture && seenIssue);
}

// The inspector under "Rate" shows the row's rates as the grid shows rates:
// four decimals, a zero as an empty text, the commission with its sign.
TEST_F(LoanView, TheRateInspectorShowsTheRowsRatesInTheirFormats)
{
    const struct {
        const char *field, *caption, *stored, *shown;
    } cases[] = {
        {"fRateBase", "Base Rate", "9.75", "9.7500"},      {"fRateMargin", "Margin Rate", "0", ""},
        {"fRatePenalty", "Penalty Rate", "2", "2.0000"},   {"fRateTotal", "*Rate (All In)", "11.75", "11.7500"},
        {"fRateCOF", "COF Rate", "0.125", "0.1250"},       {"fBrokeragePerc", "Brokerage Rate", "0", ""},
        {"fCommPerc", "Commision %", "0.75", "0.75%"},
    };
    // Every case's figure is written as float8 into the issue row (type 1) of LN000004 before the
    // view opens, so the view reads them all at once.
    for (const auto &c : cases)
        exec(QStringLiteral("update tblLoansTransactions t set %1 = $1::float8 from tblLoans l"
                            " where l.idLoan = t.idLoan and l.cLoanNumber = 'LN000004' and t.iTrnType = 1")
                 .arg(QLatin1String(c.field)),
             {QString::fromLatin1(c.stored)});
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    selectRow(v, QStringLiteral("iTrnType = 1"));
    auto *grid = child<DataGrid>(v, "grdLoanTransactions");
    // The current record number is used as the model row, so grid rows must follow the query's
    // order.
    const int pos = transactions(v)->recNo();
    const QString rate = QStringLiteral("fRateTotal");
    const auto cell = [&](const QString &field) { return grid->model()->index(pos, grid->columnIndex(field)); };
    // the cells keep their formats: a zero credit shows as an empty cell
    EXPECT_EQ(cell(rate).data().toString(), QStringLiteral("11.7500"));
    EXPECT_EQ(cell(QStringLiteral("fCredit")).data().toString(), QString());
    EXPECT_EQ(cell(QStringLiteral("fDebit")).data().toString(),
              formatNumber(transactions(v)->row(pos).asDecimal(u"fDebit"), QStringLiteral(",0.00")));
    // buttonRect is in viewport coordinates, so the rate cell is scrolled into view first; an
    // empty rectangle would mean no button is visible.
    grid->view()->scrollTo(cell(rate));

    const QRect button = grid->buttonRect(pos, rate);
    ASSERT_FALSE(button.isEmpty());
    QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, Qt::NoModifier, button.center());
    settle();
    // The inspector is found as a frame named "inspector" under the grid.
    auto *inspector = grid->findChild<QFrame *>(QStringLiteral("inspector"));
    ASSERT_NE(inspector, nullptr);
    QStringList captions, expectedCaptions;
    // Caption labels have no object name, while value labels are named after their fields.
    // findChildren returns them in creation order, so the captions must follow the cases' order.
    for (QLabel *l : inspector->findChildren<QLabel *>())
        if (l->objectName().isEmpty())
            captions << l->text();
    for (const auto &c : cases) {
        expectedCaptions << QString::fromLatin1(c.caption);
        auto *value = inspector->findChild<QLabel *>(QString::fromLatin1(c.field));
        ASSERT_NE(value, nullptr) << c.field;
        EXPECT_EQ(value->text(), QString::fromLatin1(c.shown)) << c.field;
    }
    EXPECT_EQ(captions, expectedCaptions);
    // Closing the inspector keeps it from lingering over later input.
    inspector->close();
}

TEST_F(LoanView, WithoutTheAccountRightThereIsNoCommandPanelNorCommandsTab)
{
    // This user holds only b_TrnAccessAccounts, so the view opens without the commands.
    addUser(db.session(), TestUser{QStringLiteral("viewer"), QStringLiteral("viewer-1"), true,
                                   {QStringLiteral("b_TrnAccessAccounts")}});
    signInAs(QStringLiteral("viewer"), QStringLiteral("viewer-1"));
    TfrmLoanView *v = openView(QStringLiteral("LN000001"));
    ASSERT_NE(v, nullptr);
    // The balance and rows are still loaded, so the lack of the right hides the commands without
    // stopping the view from reading.
    EXPECT_TRUE(child<QWidget>(v, "pnlCommands")->isHidden());
    auto *pages = child<QTabWidget>(v, "pgcLoanInfo");
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(child<QWidget>(v, "tsCommands"))));
    EXPECT_FALSE(label(v, "lblBalance").isEmpty());
    EXPECT_GT(transactions(v)->recordCount(), 0);
}

TEST_F(LoanView, AClosedAccountShowsItsRowsWithTheTransactionButtonsDisabled)
{
    // DP000004 is closed in the demo seed.
    TfrmLoanView *v = openView(QStringLiteral("DP000004"));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(label(v, "lblStatus"), QStringLiteral("Closed"));
    EXPECT_EQ(child<CaptionPanel>(v, "pnlCaption")->caption(), QStringLiteral("Deposit Account \"DP000004\" Transactions"));
    // All ten buttons that would change the account are off, while the three that only read or
    // print stay on.
    for (const char *b : {"btnEdit", "btnDelete", "btnApprove", "btnDecline", "btnDebit", "btnCredit", "btnCloseAcc",
                          "btnRefinanceAcc", "btnCapInterest", "btnChangeRates"})
        EXPECT_FALSE(child<QPushButton>(v, b)->isEnabled()) << b;
    for (const char *b : {"btnRefresh", "btnStatement", "btnExportToExcel"})
        EXPECT_TRUE(child<QPushButton>(v, b)->isEnabled()) << b;
}

// A debit captured by one user, refused to that user's own approval, and
// approved by a second user signed in afresh: the balance moves by it.
TEST_F(LoanView, ADebitIsCapturedAndApprovedUnderFourEyes)
{
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    // Kept to show the balance holds while the debit is pending and moves once it is approved.
    const QString before = label(v, "lblBalance");
    click(v, "btnDebit");
    auto *pages = child<QTabWidget>(v, "pgcTransactions");
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsNewEditTransaction"));
    EXPECT_EQ(child<QComboBox>(v, "cbxDrCr")->currentText(), QStringLiteral("Debit"));
    // the next trace number, previewed without taking it
    EXPECT_EQ(child<QLineEdit>(v, "edtSystemTraceNumber")->text(),
              scalar(QStringLiteral("select fnPeekNumber('LoanTraceNumber')")));
    EXPECT_EQ(child<DateEdit>(v, "dtpTrnDate")->value().date(), today());
    // "1,000.50" with grouping is accepted. The trace stores both references in upper case and the
    // amounts with four decimals, giving "DRAWDOWN 7|INV 42|1000.5000|0.0000".
    capture(v, QStringLiteral("drawdown 7"), QStringLiteral("inv 42"), QStringLiteral("1,000.50"));
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsTransactionView"));
    // After a successful save the panel returns to kind 0 and the view tab; in the tests, 1 is a
    // new capture and 2 is an edit.
    EXPECT_EQ(v->captureKind(), 0);
    EXPECT_EQ(latestTrace(QStringLiteral("t.cOurReference || '|' || t.cYourReference || '|' || t.fDebit || '|' ||"
                                         " t.fCredit")),
              QStringLiteral("DRAWDOWN 7|INV 42|1000.5000|0.0000"));
    EXPECT_EQ(label(v, "lblBalance"), before);  // pending until approved

    // the same user may not approve it
    selectRow(v, QStringLiteral("iTrnStatus = 1 and cOurReference = 'DRAWDOWN 7'"));
    // The server refuses the capturer's own approval, which shows as one box starting with "Could
    // not action transaction:" and leaves the row at status 1.
    click(v, "btnApprove");
    ASSERT_EQ(dialogs->texts().size(), 1);
    EXPECT_TRUE(dialogs->texts()[0].startsWith(QStringLiteral("Could not action transaction:\n\r")));
    EXPECT_EQ(scalar(QStringLiteral("select iTrnStatus from tblLoansTransactions where cOurReference = 'DRAWDOWN 7'")),
              QStringLiteral("1"));

    addChecker();
    signInAs(QStringLiteral("checker"), QStringLiteral("checker-1"));
    v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    selectRow(v, QStringLiteral("iTrnStatus = 1 and cOurReference = 'DRAWDOWN 7'"));
    // The row id is kept so the check after approval can show that the grid's cursor stayed on the
    // decided row after its reload.
    const QString id = transactions(v)->field(u"idLoanTrn").asString();
    click(v, "btnApprove");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select iTrnStatus from tblLoansTransactions where cOurReference = 'DRAWDOWN 7'")),
              QStringLiteral("2"));
    EXPECT_EQ(transactions(v)->field(u"idLoanTrn").asString(), id);  // the row kept its place
    EXPECT_EQ(label(v, "lblBalance"), ledgerBalance(QStringLiteral("LN000004"), today().toString(Qt::ISODate)));
    // Checking against the balance before the debit proves the approval moved the figure, not only
    // that it matches the ledger.
    EXPECT_NE(label(v, "lblBalance"), before);
}

// An approved row opened for a change and saved keeps counting its approved
// value in the balance until the change is decided, as the ledger counts it.
TEST_F(LoanView, TheBalanceKeepsCountingAnApprovedRowWhoseChangeIsPending)
{
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    // Two debits of 1000 and 100, then both are approved from the checker's id through the server.
    for (const auto &[ours, value] : {std::pair{"big", "1000"}, std::pair{"small", "100"}}) {
        click(v, "btnDebit");
        capture(v, QString::fromLatin1(ours), QStringLiteral("ref"), QString::fromLatin1(value));
    }
    const int checker = addChecker();
    approveAs(checker, QStringLiteral("BIG"));
    approveAs(checker, QStringLiteral("SMALL"));
    // Refresh is needed because the approvals were made outside the view.
    click(v, "btnRefresh");
    const QString approved = label(v, "lblBalance");
    ASSERT_EQ(approved, ledgerBalance(QStringLiteral("LN000004"), today().toString(Qt::ISODate)));

    // the latest approved debit, opened for a change and saved as it was
    selectRow(v, QStringLiteral("cOurReference = 'SMALL'"));
    click(v, "btnEdit");
    // Opening an approved row for a change puts the panel in kind 2. Saving it unchanged leaves
    // the row at status 3.
    ASSERT_EQ(v->captureKind(), 2);
    click(v, "btnDrCrSave");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    ASSERT_EQ(scalar(QStringLiteral("select iTrnStatus from tblLoansTransactions where cOurReference = 'SMALL'")),
              QStringLiteral("3"));

    // The label, the ledger's day balance and tblLoans.fCurrentBalance must all agree, and still
    // count the approved 100 while its change waits.
    EXPECT_EQ(label(v, "lblBalance"), approved);
    EXPECT_EQ(label(v, "lblBalance"), ledgerBalance(QStringLiteral("LN000004"), today().toString(Qt::ISODate)));
    const QString current =
        scalar(QStringLiteral("select fCurrentBalance from tblLoans where cLoanNumber = 'LN000004'"));
    EXPECT_EQ(label(v, "lblBalance"), formatNumber(Decimal::parse(current.toStdString()), QStringLiteral(",0.00")));
}

TEST_F(LoanView, EachCaptureKindReachesItsTraceWithItsValues)
{
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));  // rate base method 3: the all-in rate is computed
    ASSERT_NE(v, nullptr);

    click(v, "btnCredit");
    EXPECT_EQ(child<QComboBox>(v, "cbxDrCr")->currentText(), QStringLiteral("Credit"));
    capture(v, QStringLiteral("rep 1"), QStringLiteral("ref"), QStringLiteral("250"));
    // A credit fills only the credit side: "0.0000|250.0000".
    EXPECT_EQ(latestTrace(QStringLiteral("t.fDebit || '|' || t.fCredit")), QStringLiteral("0.0000|250.0000"));

    click(v, "btnChangeRates");
    EXPECT_FALSE(child<QGroupBox>(v, "grpNewRates")->isHidden());
    // The all-in total is read-only and computed from base plus margin plus penalty. With base 5,
    // margin 2 and an empty penalty, it reads "7".
    EXPECT_TRUE(child<QLineEdit>(v, "edtNew_fRateTotal")->isReadOnly());
    typeText(child<QLineEdit>(v, "edtNew_fRateBase"), QStringLiteral("5"));
    typeText(child<QLineEdit>(v, "edtNew_fRateMargin"), QStringLiteral("2"));
    typeText(child<QLineEdit>(v, "edtNew_fRatePenalty"), QString());
    EXPECT_EQ(child<QLineEdit>(v, "edtNew_fRateTotal")->text(), QStringLiteral("7"));
    capture(v, QStringLiteral("rates"), QStringLiteral("ref"), QString());
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    // The rates are stored as floats, so the trace prints "5|2|7" with no trailing decimals.
    EXPECT_EQ(latestTrace(QStringLiteral("t.fRateBase || '|' || t.fRateMargin || '|' || t.fRateTotal")),
              QStringLiteral("5|2|7"));

    click(v, "btnCapInterest");
    capture(v, QStringLiteral("cap"), QStringLiteral("ref"), QString());
    // Capitalising interest is saved as a pending row of type 6.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tblLoansTransactions where cOurReference = 'CAP' and"
                                    " iTrnType = 6 and iTrnStatus = 1")),
              QStringLiteral("1"));

    // closing with pending rows is refused before anything is sent; the
    // proposal is the day's balance, written as the value's field shows it
    click(v, "btnCloseAcc");
    // Closing proposes the day's balance without its sign, using to_char with FM, so a balance of
    // -1234.5 would read "1,234.50".
    EXPECT_EQ(child<QLineEdit>(v, "edtValue")->text(),
              scalar(QStringLiteral("select to_char(abs(fCurrentBalance), 'FM999,999,999,990.00') from "
                                    "fnViewLoan_GetBalanceOnDay((select idLoan from tblLoans where "
                                    "cLoanNumber = 'LN000004'), current_date)")));
    // The credit, rate change and capitalisation captured above are still pending, so the close is
    // refused with one box and nothing is sent.
    capture(v, QStringLiteral("close"), QStringLiteral("ref"), QString());
    EXPECT_EQ(dialogs->texts(),
              QStringList{QStringLiteral("Not allowed to Close when there is still Pending Transactions on this account")});
}

TEST_F(LoanView, TheChecksRunInOrderWithTheirFocusAndSendNothing)
{
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    // The trace count before the cases, compared at the end to show that no refused capture wrote
    // a trace.
    const QString traces = scalar(QStringLiteral("select count(*) from tblLoanSystemTrace"));
    const struct {
        const char *ours, *yours, *value;
        QDate date;
        const char *message, *focus;
    } cases[] = {
        {"", "y", "10", today(), "Please enter \"Our Reference\"", "edtOurReference"},
        {"o", "", "10", today(), "Please enter \"Your Reference\"", "edtYourReference"},
        {"o", "y", "", today(), "Please enter a \"Transaction Value\" greater than zero", "edtValue"},
        {"o", "y", "0", today(), "Please enter a \"Transaction Value\" greater than zero", "edtValue"},
        {"o", "y", "-5", today(), "Please enter a \"Transaction Value\" greater than zero", "edtValue"},
        {"o", "y", "100000000000000.01", today(), "\"Transaction Value\" may not be more than 100,000,000,000,000.00",
         "edtValue"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        dialogs->clear();
        // Each case starts a new debit and sets the date explicitly, so the panel does not carry
        // state from the previous case.
        click(v, "btnDebit");
        child<DateEdit>(v, "dtpTrnDate")->setDateValue(c.date);
        capture(v, QString::fromLatin1(c.ours), QString::fromLatin1(c.yours), QString::fromLatin1(c.value));
        ASSERT_EQ(dialogs->texts(), QStringList{QString::fromLatin1(c.message)});
        // Each refusal is a single box of the Confirmation kind. Focus goes to the field at fault,
        // and the panel stays open in kind 1 with the typed value kept.
        EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Confirmation);
        EXPECT_EQ(v->focusWidget() ? v->focusWidget()->objectName() : QString(), QString::fromLatin1(c.focus));
        EXPECT_EQ(v->captureKind(), 1);  // the panel stays with what was typed
        EXPECT_EQ(child<QLineEdit>(v, "edtValue")->text(), QString::fromLatin1(c.value));
        // Cancelling closes the panel, so the next case's Debit opens a fresh one.
        click(v, "btnDrCrCancel");
    }
    // letters, a second point and a fifth decimal never reach the box
    click(v, "btnDebit");
    auto *value = child<QLineEdit>(v, "edtValue");
    // The field drops the letter, the second point and any digit past four decimals as they are
    // typed: "12a.3.45678" keeps 1, 2, point, 3, 4, 5, 6, giving "12.3456".
    typeText(value, QStringLiteral("12a.3.45678"));
    EXPECT_EQ(value->text(), QStringLiteral("12.3456"));
    // a rate outside the program's limits
    click(v, "btnChangeRates");
    dialogs->clear();
    // A base rate of 1500 is above the limit of 1,000, and it is refused before anything is sent.
    typeText(child<QLineEdit>(v, "edtNew_fRateBase"), QStringLiteral("1500"));
    capture(v, QStringLiteral("o"), QStringLiteral("y"), QString());
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("\"Base Rate\" must lie between -100 and 1,000 %")});
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tblLoanSystemTrace")), traces);
}

TEST_F(LoanView, DeclineAndDeleteAskForAReasonAndCancelSendsNothing)
{
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    // The tester captures two pending debits, and the checker then decides them from a fresh
    // start-up.
    for (const char *ref : {"one", "two"}) {
        click(v, "btnDebit");
        capture(v, QString::fromLatin1(ref), QStringLiteral("ref"), QStringLiteral("5"));
    }
    addChecker();
    signInAs(QStringLiteral("checker"), QStringLiteral("checker-1"));
    v = openView(QStringLiteral("LN000004"));
    // References are stored in upper case, so the lambda upper-cases its argument before querying.
    const auto status = [this](const char *ref) {
        return scalar(QStringLiteral("select iTrnStatus from tblLoansTransactions where cOurReference = $1"),
                      {QString::fromLatin1(ref).toUpper()});
    };

    selectRow(v, QStringLiteral("cOurReference = 'ONE'"));
    // The scripted input answer comes back empty, and the decline does not go ahead; a cancelled
    // input box is treated the same way.
    dialogs->answerInput(QString());  // an empty reason
    click(v, "btnDecline");
    EXPECT_EQ(status("one"), QStringLiteral("1"));
    dialogs->answerInput(std::nullopt);  // a cancelled box
    click(v, "btnDecline");
    EXPECT_EQ(status("one"), QStringLiteral("1"));
    dialogs->answerInput(QStringLiteral("wrong account"));
    click(v, "btnDecline");
    EXPECT_EQ(status("one"), QStringLiteral("4"));
    // The given reason is stored as the comment of the row's latest trace, together with its trace
    // action.
    EXPECT_EQ(scalar(QStringLiteral("select s.cComment || '|' || s.iTraceAction from tblLoanSystemTrace s join"
                                    " tblLoansTransactions t on t.idLast_SysTrace = s.idSystemTrace"
                                    " where t.cOurReference = 'ONE'")),
              QStringLiteral("wrong account|3"));

    selectRow(v, QStringLiteral("cOurReference = 'TWO'"));
    // Delete first asks for confirmation and then for a comment. A Cancel on the first box, or a
    // cancelled comment after Yes, leaves the row at status 1.
    dialogs->answer(BoxAnswer::Cancel);
    click(v, "btnDelete");
    EXPECT_EQ(status("two"), QStringLiteral("1"));
    dialogs->answer(BoxAnswer::Yes);
    dialogs->answerInput(std::nullopt);
    click(v, "btnDelete");
    EXPECT_EQ(status("two"), QStringLiteral("1"));
    dialogs->clear();
    dialogs->answer(BoxAnswer::Yes);
    dialogs->answerInput(QStringLiteral("duplicate"));
    click(v, "btnDelete");
    // Both boxes appear in order, and only with Yes and a comment does the row reach status 4.
    EXPECT_EQ(dialogs->texts(), (QStringList{QStringLiteral("Are you sure you want to DELETE this transaction?"),
                                             QStringLiteral("Please enter a Comment")}));
    EXPECT_EQ(status("two"), QStringLiteral("4"));

    // the account's issue is never decided here
    selectRow(v, QStringLiteral("iTrnType = 1"));
    dialogs->clear();
    click(v, "btnApprove");
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Cant Action this type of Transaction")});
}

TEST_F(LoanView, AnEditAddsATraceThatTheHistoryShows)
{
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    click(v, "btnDebit");
    capture(v, QStringLiteral("first"), QStringLiteral("ref"), QStringLiteral("75"));
    selectRow(v, QStringLiteral("cOurReference = 'FIRST'"));
    // The trace number is kept to check how the edit panel shows it.
    const QString number = transactions(v)->field(u"cSystemTraceNumber").asString();
    click(v, "btnEdit");
    EXPECT_EQ(v->captureKind(), 2);
    EXPECT_EQ(child<QLineEdit>(v, "edtSystemTraceNumber")->text(), number + QStringLiteral("/*"));
    EXPECT_EQ(child<QLineEdit>(v, "edtValue")->text(), QStringLiteral("75.00"));
    typeText(child<QLineEdit>(v, "edtValue"), QStringLiteral("80"));
    click(v, "btnDrCrSave");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();

    selectRow(v, QStringLiteral("cOurReference = 'FIRST'"));
    auto *grid = child<DataGrid>(v, "grdLoanTransactions");
    // The trace link is followed by calling the grid's linkClicked directly with the row's current
    // trace number, read again after the edit.
    grid->linkClicked(transactions(v)->field(u"cSystemTraceNumber").asString(), QStringLiteral("cSystemTraceNumber"));
    settle();
    auto *pages = child<QTabWidget>(v, "pgcTransactions");
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsViewTrace"));
    Query *history = child<Query>(v, "qryViewTrace_History");
    // The history lists the newest trace first. Row 0 is the cancelled first capture, and row 1 is
    // the new trace carrying the edited 80.
    ASSERT_EQ(history->recordCount(), 2);
    EXPECT_EQ(history->row(0).asString(u"cTraceAction"), QStringLiteral("Cancelled (Edited)"));
    EXPECT_EQ(history->row(1).asString(u"cTraceAction"), QStringLiteral("Issued"));
    EXPECT_EQ(history->row(1).asDecimal(u"fDebit"), Decimal(80));
    EXPECT_EQ(history->row(0).asString(u"cUserSubmitted"), QStringLiteral("party_tester"));
    // Closing the trace hides its tab again.
    click(v, "btnTraceClose");
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(child<QWidget>(v, "tsViewTrace"))));
}

// A change of an approved row waits in its latest trace while the row keeps
// its approved values. Opening the row again shows the change waiting, so
// saving it as it stands keeps that change.
TEST_F(LoanView, EditingAPendingChangeShowsAndKeepsTheValuesWaiting)
{
    struct Edit {
        const char *name, *text;
    };
    const struct {
        const char *button, *ours;
        std::vector<Edit> captured;  // typed when the row is captured
        std::vector<Edit> changed;   // typed in its change
        int daysBack;                // the change moves its date back by
        std::vector<Edit> shown;     // the change shows when opened again
        const char *values;          // compared in the row and in its latest trace
        const char *approved, *pending;
    } cases[] = {
        {"btnDebit", "pend debit", {{"edtValue", "100"}},
         {{"edtValue", "150"}, {"edtYourReference", "REF 2"}, {"edtDescription", "NEW TERMS"}}, 3,
         {{"edtValue", "150.00"}, {"edtYourReference", "REF 2"}, {"edtDescription", "NEW TERMS"}},
         "fDebit || '|' || cYourReference || '|' || coalesce(cDescription, '') || '|' ||"
         " (current_date - dDate::date)",
         "100.0000|REF||0", "150.0000|REF 2|NEW TERMS|3"},
        {"btnChangeRates", "pend rates",
         {{"edtNew_fRateBase", "5"}, {"edtNew_fRateMargin", "2"}, {"edtNew_fRatePenalty", ""}},
         {{"edtNew_fRateBase", "6"}, {"edtYourReference", "REF 3"}}, 0,
         {{"edtNew_fRateBase", "6"},
          {"edtNew_fRateMargin", "2"},
          {"edtNew_fRateTotal", "8"},
          {"edtYourReference", "REF 3"}},
         "fRateBase || '|' || fRateTotal || '|' || cYourReference", "5|7|REF", "6|8|REF 3"},
    };
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    const int checker = addChecker();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        // The stored reference in upper case, used as $1 in every query of the case.
        const QString ours = QString::fromLatin1(c.ours).toUpper();
        const auto type = [&](const std::vector<Edit> &edits) {
            for (const Edit &e : edits)
                typeText(child<QLineEdit>(v, e.name), QString::fromLatin1(e.text));
        };
        // Reads the case's expression from the table and condition given, binding the reference as
        // $1.
        const auto values = [&](const char *from) {
            const QString sql = QStringLiteral("select %1 from %2").arg(QLatin1String(c.values), QLatin1String(from));
            return scalar(sql, {ours});
        };
        const auto rowValues = [&] { return values("tblLoansTransactions where cOurReference = $1"); };
        // The pending values sit in the trace that the row's idLast_SysTrace points to, not in the
        // row itself.
        const auto traceValues = [&] {
            return values("tblLoan_Trace_Trn where idSystemTrace = (select idLast_SysTrace from tblLoansTransactions"
                          " where cOurReference = $1)");
        };
        const auto openChange = [&] {
            selectRow(v, QStringLiteral("cOurReference = '%1'").arg(ours));
            click(v, "btnEdit");
        };
        const auto saveChange = [&] {
            dialogs->clear();
            click(v, "btnDrCrSave");
            EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
            EXPECT_EQ(scalar(QStringLiteral("select iTrnStatus from tblLoansTransactions where cOurReference = $1"),
                             {ours}),
                      QStringLiteral("3"));
        };

        click(v, c.button);
        type(c.captured);
        // A null value keeps whatever the typed edits put in the value field.
        capture(v, QString::fromLatin1(c.ours), QStringLiteral("ref"), QString());
        // Approved from the checker through the server, then refreshed, so the edit below starts
        // from an approved row.
        approveAs(checker, ours);
        click(v, "btnRefresh");
        ASSERT_EQ(rowValues(), QString::fromLatin1(c.approved));

        // the change, by the user who captured the row
        openChange();
        type(c.changed);
        // The date is only moved when the case asks for it; the rates case keeps today.
        if (c.daysBack != 0)
            child<DateEdit>(v, "dtpTrnDate")->setDateValue(today().addDays(-c.daysBack));
        saveChange();
        // The trace holds the change, while the row still holds the approved values.
        ASSERT_EQ(traceValues(), QString::fromLatin1(c.pending));
        EXPECT_EQ(rowValues(), QString::fromLatin1(c.approved));

        // opened again: the change waiting, not the approved values
        openChange();
        // Reopening must load the waiting trace rather than the row, or saving as it stands would
        // send the approved values back as the change.
        for (const Edit &e : c.shown)
            EXPECT_EQ(child<QLineEdit>(v, e.name)->text(), QString::fromLatin1(e.text)) << e.name;
        EXPECT_EQ(child<QLineEdit>(v, "edtOurReference")->text(), ours);
        EXPECT_EQ(child<DateEdit>(v, "dtpTrnDate")->value().date(), today().addDays(-c.daysBack));
        saveChange();
        EXPECT_EQ(traceValues(), QString::fromLatin1(c.pending));
        EXPECT_EQ(rowValues(), QString::fromLatin1(c.approved));
    }
}

TEST_F(LoanView, RecalculationLeavesTheStoredFiguresAsTheLedgerComputesThem)
{
    TfrmLoanView *v = openView(QStringLiteral("LN000001"));
    ASSERT_NE(v, nullptr);
    // Stored running balances and interest of the approved rows are zeroed after the view opened,
    // so only the recalculation can restore them.
    exec(QStringLiteral("update tblLoansTransactions t set fRunningBalance = 0, fInterest_onTRN = 0 from tblLoans l"
                        " where l.idLoan = t.idLoan and l.cLoanNumber = 'LN000001' and t.iTrnStatus = 2"));
    click(v, "btnRecalcFromStart");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    // No approved row may differ from fnViewLoan_Transactions. "is distinct from" also counts a
    // null on one side as a difference.
    EXPECT_EQ(scalar(QStringLiteral(
                  "select count(*) from tblLoansTransactions t join tblLoans l using (idLoan)"
                  " join fnViewLoan_Transactions(l.idLoan, current_date::timestamp) f on f.idLoanTrn = t.idLoanTrn"
                  " where l.cLoanNumber = 'LN000001' and t.iTrnStatus = 2"
                  " and (t.fRunningBalance is distinct from f.fRunningBalance"
                  "  or t.fInterest_onTRN is distinct from f.fInterest_onTRN)")),
              QStringLiteral("0"));
}

TEST_F(LoanView, TheLinkOfARefinancedAccountOpensItsViewAndNaDoesNothing)
{
    // LN000004 is marked as refinanced to LN000007.
    exec(QStringLiteral("update tblLoans set idLoan_RefinancedTo = (select idLoan from tblLoans where cLoanNumber ="
                        " 'LN000007') where cLoanNumber = 'LN000004'"));
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    const int tabs = tabTexts().size();
    auto *na = child<QLabel>(v, "lblRefinancedFrom");
    EXPECT_EQ(na->text(), QStringLiteral("n/a"));
    // Clicking "n/a" must open no tab, so the tab count stays the same.
    QTest::mouseClick(na, Qt::LeftButton);
    settle();
    EXPECT_EQ(tabTexts().size(), tabs);
    auto *link = child<QLabel>(v, "lblRefinancedTo");
    EXPECT_EQ(link->text(), QStringLiteral("LN000007"));
    EXPECT_TRUE(link->font().underline());
    // The underlined link opens exactly one more tab, titled LN000007 and showing that account.
    QTest::mouseClick(link, Qt::LeftButton);
    settle();
    EXPECT_EQ(tabTexts().size(), tabs + 1);
    EXPECT_EQ(currentTabText(), QStringLiteral("LN000007"));
    auto *opened = qobject_cast<TfrmLoanView *>(currentScreen());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->loanNumber(), QStringLiteral("LN000007"));
}

// The export, read back: a ZIP of XML with the sheet named after the loan,
// the field names, and the rows in the grid's order with numbers as numbers.
TEST_F(LoanView, TheExportHoldsEveryFieldAndRowInTheGridsOrder)
{
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    Query *q = transactions(v);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    // The writer is called directly with the grid's query, the loan number as sheet name and a
    // path.
    ASSERT_TRUE(fncWriteXlsx(*q, v->loanNumber(), path));
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    // A missing entry gives an empty array, so the contains checks fail rather than reading from
    // nothing.
    const auto read = [zip](const char *name) {
        zip_stat_t st;
        if (zip_stat(zip, name, 0, &st) != 0)
            return QByteArray();
        QByteArray data(static_cast<qsizetype>(st.size), '\0');
        zip_file_t *f = zip_fopen(zip, name, 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        return data;
    };
    const QByteArray workbook = read("xl/workbook.xml");
    EXPECT_TRUE(workbook.contains("name=\"LN000004\"")) << workbook.constData();
    const QByteArray strings = read("xl/sharedStrings.xml");
    // Shared strings carry every field name as a column title, including ones such as idLoanTrn
    // and bMustRecalc.
    for (const char *field : {"cTrnType", "fRunningBalance", "idLoanTrn", "bMustRecalc", "cSystemTraceNumber"})
        EXPECT_TRUE(strings.contains(QByteArray("<t>") + field + "</t>")) << field;
    const QByteArray sheet = read("xl/worksheets/sheet1.xml");
    // one row per record plus the titles, the running balance of the last as a number
    EXPECT_EQ(sheet.count("<row "), q->recordCount() + 1);
    const int col = q->fieldIndex(u"fRunningBalance");
    // The last running balance is in normalized decimal text, and it must appear as a cell value,
    // so it is written as a number rather than as a string.
    const QString last = q->row(q->recordCount() - 1).asDecimal(col).normalized().toString();
    EXPECT_TRUE(sheet.contains(QByteArray("<v>") + last.toLatin1() + "</v>")) << last.toStdString();
    zip_close(zip);

    // a closed list exports nothing
    q->close();
    EXPECT_FALSE(fncWriteXlsx(*q, QStringLiteral("x"), dir.filePath(QStringLiteral("none.xlsx"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.xlsx"))));
}

TEST(SheetName, IsMadeSafeForTheSpreadsheet)
{
    EXPECT_EQ(fncSafeSheetName(QStringLiteral("LN000001")), QStringLiteral("LN000001"));
    EXPECT_EQ(fncSafeSheetName(QStringLiteral("a/b:c*d?e[f]g\\h")), QStringLiteral("a_b_c_d_e_f_g_h"));
    EXPECT_EQ(fncSafeSheetName(QStringLiteral("'quoted'")), QStringLiteral("quoted"));
    EXPECT_EQ(fncSafeSheetName(QString(40, u'x')).size(), 31);
    EXPECT_EQ(fncSafeSheetName(QString()), QStringLiteral("Sheet1"));
}

// An edit opened before another user decided the row is refused as stale
// when saved, and the grid shows the row as it now stands.
TEST_F(LoanView, AnEditOfARowDecidedMeanwhileIsRefusedAsStale)
{
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    click(v, "btnDebit");
    capture(v, QStringLiteral("stale"), QStringLiteral("ref"), QStringLiteral("40"));
    selectRow(v, QStringLiteral("cOurReference = 'STALE'"));
    // The edit panel is opened and a new value typed before the approval lands, so the view still
    // holds the pending state.
    click(v, "btnEdit");
    ASSERT_EQ(v->captureKind(), 2);
    typeText(child<QLineEdit>(v, "edtValue"), QStringLiteral("45"));

    // meanwhile a second user approves the row
    approveAs(addChecker(), QStringLiteral("STALE"));
    ASSERT_EQ(scalar(QStringLiteral("select iTrnStatus from tblLoansTransactions where cOurReference = 'STALE'")),
              QStringLiteral("2"));

    // The save is refused as stale, and the row keeps its approved 40.0000 and status 2.
    click(v, "btnDrCrSave");
    ASSERT_EQ(dialogs->texts().size(), 1);
    EXPECT_TRUE(dialogs->texts()[0].startsWith(QStringLiteral("Could not save transaction:\n\r")));
    EXPECT_TRUE(dialogs->texts()[0].contains(QStringLiteral("decided by someone else"))) << dialogs->texts()[0].toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select fDebit || '|' || iTrnStatus from tblLoansTransactions where cOurReference = 'STALE'")),
              QStringLiteral("40.0000|2"));
    selectRow(v, QStringLiteral("cOurReference = 'STALE'"));
    // After the refusal the grid re-reads, so the current row shows the new status.
    EXPECT_EQ(transactions(v)->field(u"iTrnStatus").asInt(), 2);  // the grid was read again
}

// "Statement" opens the statement dialog for the account shown, modal, with
// the view's "today".
TEST_F(LoanView, StatementOpensTheStatementDialogForTheAccount)
{
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    qint64 seenLoan = -1;
    QDate seenToday;
    bool modal = false;
    // The dialog runs modally, so the check is queued to run once its event loop starts. It reads
    // the dialog's loan id, today's date and modality, then rejects it so the click returns.
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<TfrmLoanStatementGenerate *>(QApplication::activeModalWidget());
        if (dlg) {
            seenLoan = dlg->idLoan_Load_Param;
            seenToday = dlg->dTodaysDate;
            modal = dlg->isModal();
            dlg->reject();
        }
    });
    QTest::mouseClick(child<QPushButton>(v, "btnStatement"), Qt::LeftButton);
    settle();
    // If no dialog appeared, the values stay at -1, an invalid date and false, and these checks
    // fail.
    EXPECT_EQ(seenLoan, v->idLoan());
    EXPECT_EQ(seenToday, v->todaysDate());
    EXPECT_TRUE(modal);
}

TEST_F(LoanView, PickingAnotherAccountOfThePartiesShowsItsDetailsAndRows)
{
    TfrmLoanView *v = openView(QStringLiteral("LN000004"));
    ASSERT_NE(v, nullptr);
    auto *accounts = child<Query>(v, "qryLupLoans");
    // Locating DP000003 moves the lookup query's cursor, and the close-up handler then loads that
    // account into the same view.
    ASSERT_TRUE(accounts->locate(u"cLoanNumber", Value(QStringLiteral("DP000003"))));
    v->lupLoanNumberCloseUp(true);
    settle();
    // Account number, caption, row count and balance all follow the newly picked account.
    EXPECT_EQ(label(v, "lblAccountNumber"),
              scalar(QStringLiteral("select cAccountNumber from tblLoans where cLoanNumber = 'DP000003'")));
    EXPECT_EQ(child<CaptionPanel>(v, "pnlCaption")->caption(), QStringLiteral("Deposit Account \"DP000003\" Transactions"));
    EXPECT_EQ(QString::number(transactions(v)->recordCount()),
              scalar(QStringLiteral("select count(*) from fnViewLoan_Transactions((select idLoan from tblLoans where"
                                    " cLoanNumber = 'DP000003'), $1::timestamp) where iTrnStatus <> 4"),
                     {today().toString(Qt::ISODate)}));
    EXPECT_EQ(label(v, "lblBalance"), ledgerBalance(QStringLiteral("DP000003"), today().toString(Qt::ISODate)));
}
