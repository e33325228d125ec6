// The batch screen driven offscreen over the demo book, opened by the
// workspace as the account register opens it; and the month-end command.
#include "StatementsTestSupport.h"

#include "data/Query.h"
#include "statements/TfrmLoanStatementBatch.h"
#include "widgets/DataGrid.h"
#include "widgets/FieldEditors.h"
#include "widgets/NamedColors.h"
#include "widgets/Workspace.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace qv;
using namespace qv::test;

namespace {

// Texts compared verbatim with what the screen puts in its dialogs and status cells.
const QString kNoFolder = QStringLiteral("The Directory you specified, does not exists. Cannot Export Statements");
const QString kNoneTicked = QStringLiteral("No Accounts selected to Generate Statements");
const QString kNoData = QStringLiteral("Could Not Load Statement Data");

// The helpers below read grid and accounts, so each test calls openBatch first.
class StatementBatch : public StatementsTest {
protected:
    // Opens the screen as the register's "Statement Batch" does.
    QWidget *openBatch(const QString &borrower, const QString &filter, int idLender = 0)
    {
        // The four parameters the screen reads; an empty borrower code is sent as id 0.
        TWorkspace *ws = TWorkspace::instance();
        const int list = ws->fncCreateParamList();
        const int idBorrower = borrower.isEmpty() ? 0 : idOf(QStringLiteral("mtblBorrower"), QStringLiteral("cBorrowerCode"), borrower).toInt();
        ws->fncCreateParameter(list, QStringLiteral("idBorrower_Param"), kParamInteger, idBorrower);
        ws->fncCreateParameter(list, QStringLiteral("idLender_Param"), kParamInteger, idLender);
        ws->fncCreateParameter(list, QStringLiteral("idParticipant_Param"), kParamInteger, 0);
        ws->fncCreateParameter(list, QStringLiteral("sFilter_Param"), kParamString, filter);
        ws->fncCreateForm_(QStringLiteral("TfrmLoanStatementBatch"), false, QString(), list);
        // Lets queued work finish before the current tab's screen is read.
        settle();
        QWidget *s = currentScreen();
        // EXPECT, not ASSERT, so a missing screen still returns null to the caller, which asserts
        // on it.
        EXPECT_NE(s, nullptr);
        if (s) {
            grid = child<DataGrid>(s, "grdLoanAccounts");
            // Null when the grid's dataset is not a Query.
            accounts = qobject_cast<Query *>(grid->dataset());
        }
        return s;
    }

    // The loan numbers the grid shows, in order.
    QStringList shown()
    {
        QStringList numbers;
        // A closed dataset comes back as <closed> so a comparison fails visibly instead of seeing
        // no rows.
        if (!accounts->isOpen())
            return {QStringLiteral("<closed>")};
        for (int pos = 0; pos < accounts->recordCount(); ++pos)
            numbers << accounts->row(pos).asString(u"cLoanNumber");
        return numbers;
    }
    QStringList ticked()
    {
        QStringList numbers;
        // The filter text and its on state are saved first and restored after, so ticks hidden by
        // the current filter are counted without changing what the grid shows.
        const QString keep = accounts->filter();
        const bool on = accounts->filtered();
        accounts->setFiltered(false);
        for (int pos = 0; pos < accounts->recordCount(); ++pos)
            if (accounts->row(pos).asBool(u"bMustGenerate"))
                numbers << accounts->row(pos).asString(u"cLoanNumber");
        accounts->setFilter(keep);
        accounts->setFiltered(on);
        return numbers;
    }
    // Only rows the filter shows are searched; any other gives <not shown>.
    QString status(const QString &number)
    {
        for (int pos = 0; pos < accounts->recordCount(); ++pos)
            if (accounts->row(pos).asString(u"cLoanNumber") == number)
                return accounts->row(pos).asString(u"cGenerateStatus");
        return QStringLiteral("<not shown>");
    }
    // A click in the row's "Generate" cell, as a user ticks it.
    void tick(const QString &number)
    {
        // Locating makes the row current, so recNo gives the row for the cell's rectangle.
        ASSERT_TRUE(accounts->locate(u"cLoanNumber", Value(number))) << number.toStdString();
        const QRect r = grid->cellRect(accounts->recNo(), QStringLiteral("bMustGenerate"));
        ASSERT_FALSE(r.isEmpty());
        // Clicked at the cell's centre on the viewport, where the grid receives mouse input.
        QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, r.center());
        settle();
    }
    void choose(QWidget *s, const char *radio)
    {
        QTest::mouseClick(child<QRadioButton>(s, radio), Qt::LeftButton);
        settle();
    }

    DataGrid *grid = nullptr;
    Query *accounts = nullptr;
};

}  // namespace

TEST_F(StatementBatch, OpensForTheRegistersBorrowerAndFiltersByStatus)
{
    QWidget *s = openBatch(QStringLiteral("KHMINING"), QStringLiteral("AllAccounts"), 999999);  // no such lender
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("Statement Batch"));
    EXPECT_EQ(child<QLineEdit>(s, "lupBorrower")->text(), QStringLiteral("KHMINING"));
    EXPECT_TRUE(child<QLineEdit>(s, "lupLender")->isEnabled());
    EXPECT_TRUE(child<QRadioButton>(s, "rbtnAllAccounts")->isChecked());
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("DP000002"), QStringLiteral("LN000003"), QStringLiteral("LN000009")}));
    // The start picker is disabled while from-opening is ticked.
    EXPECT_FALSE(child<QWidget>(s, "dtpStartDate")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(s, "cbxFromOpeningDate")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(s, "cbxToClosingDate")->isChecked());
    EXPECT_TRUE(child<QLineEdit>(s, "edtPath")->text().isEmpty());
    EXPECT_TRUE(child<QLabel>(s, "lblProgress")->isHidden());

    // the filters over the same list; "Overdue" and red rows agree
    struct Case {
        const char *radio;
        QStringList rows;
    };
    // Each radio filters the same three accounts; none of them is closed or overdue.
    for (const Case &c : {Case{"rbtnOpenAccounts", {"DP000002", "LN000003", "LN000009"}},
                          Case{"rbtnClosedAccounts", {}}, Case{"rbtnOverdueAccounts", {}}}) {
        choose(s, c.radio);
        EXPECT_EQ(shown(), c.rows) << c.radio;
    }
    // a new account is green, an open one in window text
    choose(s, "rbtnAllAccounts");
    // Colours are read from the loan number column; row 2 is LN000009 and row 1 LN000003.
    const QAbstractItemModel *m = grid->model();
    const int statusCol = grid->columnIndex(QStringLiteral("cLoanNumber"));
    EXPECT_EQ(m->index(2, statusCol).data(Qt::ForegroundRole).value<QColor>(), namedColor(clGreen));
    EXPECT_EQ(m->index(1, statusCol).data(Qt::ForegroundRole).value<QColor>(), namedColor(clWindowText));

    // View All: every borrower; Overdue shows only the matured open loan, red
    QTest::mouseClick(child<QPushButton>(s, "btnViewAll"), Qt::LeftButton);
    // View All lists the accounts of every borrower: 15.
    settle();
    EXPECT_EQ(accounts->recordCount(), 15);
    choose(s, "rbtnOverdueAccounts");
    EXPECT_EQ(shown(), QStringList{QStringLiteral("LN000008")});
    // The overdue row is red, the closed row purple.
    EXPECT_EQ(m->index(0, statusCol).data(Qt::ForegroundRole).value<QColor>(), namedColor(clRed));
    choose(s, "rbtnClosedAccounts");
    EXPECT_EQ(shown(), QStringList{QStringLiteral("DP000004")});
    EXPECT_EQ(m->index(0, statusCol).data(Qt::ForegroundRole).value<QColor>(), namedColor(clPurple));

    // clearing the borrower closes the list and the other selectors
    clearLookup(qobject_cast<LookupControl *>(child<QLineEdit>(s, "lupBorrower")));
    EXPECT_FALSE(accounts->isOpen());
    EXPECT_FALSE(child<QLineEdit>(s, "lupLender")->isEnabled());
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
}

TEST_F(StatementBatch, WithoutABorrowerTheListStaysEmptyUntilOneIsChosen)
{
    // A real lender id, to show it is still dropped when no borrower is given.
    const int lender = scalar(QStringLiteral("select min(idLender) from mtblLender")).toInt();
    QWidget *s = openBatch(QString(), QStringLiteral("ClosedAccounts"), lender);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(accounts->isOpen());
    EXPECT_TRUE(child<QRadioButton>(s, "rbtnClosedAccounts")->isChecked());
    EXPECT_FALSE(child<QLineEdit>(s, "lupLender")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(s, "lupLender")->text().isEmpty());  // a lender without a borrower is ignored
    // Choosing a borrower opens the list under the Closed filter chosen at opening.
    pick(qobject_cast<LookupControl *>(child<QLineEdit>(s, "lupBorrower")), QStringLiteral("MARULA"));
    EXPECT_EQ(shown(), QStringList{QStringLiteral("DP000004")});
    EXPECT_TRUE(child<QLineEdit>(s, "lupLender")->isEnabled());
}

TEST_F(StatementBatch, SelectAllNoneAndInvertWorkOnTheRowsTheFilterShows)
{
    QWidget *s = openBatch(QStringLiteral("MARULA"), QStringLiteral("AllAccounts"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("DP000004"), QStringLiteral("LN000006"), QStringLiteral("LN000007")}));
    // Ticked while every account shows.
    tick(QStringLiteral("LN000006"));
    EXPECT_EQ(ticked(), QStringList{QStringLiteral("LN000006")});
    // LN000007 is made current and then hidden by the Closed filter, leaving DP000004 current;
    // none of the buttons below moves it.
    ASSERT_TRUE(accounts->locate(u"cLoanNumber", Value(QStringLiteral("LN000007"))));

    choose(s, "rbtnClosedAccounts");
    struct Step {
        const char *button;
        QStringList ticked;
    };
    // The buttons change only the shown row DP000004: LN000006, hidden by the filter, stays ticked
    // through all four steps.
    for (const Step &st : {Step{"btnSelectAll", {"DP000004", "LN000006"}}, Step{"btnSelectInvert", {"LN000006"}},
                           Step{"btnSelectInvert", {"DP000004", "LN000006"}}, Step{"btnSelectNone", {"LN000006"}}}) {
        QTest::mouseClick(child<QPushButton>(s, st.button), Qt::LeftButton);
        settle();
        EXPECT_EQ(ticked(), st.ticked) << st.button;
        EXPECT_EQ(accounts->currentRow().asString(u"cLoanNumber"), QStringLiteral("DP000004")) << st.button;
    }
    choose(s, "rbtnOpenAccounts");
    // Under Open, LN000006 and LN000007 show, so invert swaps their ticks.
    QTest::mouseClick(child<QPushButton>(s, "btnSelectInvert"), Qt::LeftButton);
    settle();
    EXPECT_EQ(ticked(), QStringList{QStringLiteral("LN000007")});
}

TEST_F(StatementBatch, GenerateWarnsAboutTheFolderAndAnEmptySelection)
{
    QWidget *s = openBatch(QStringLiteral("MARULA"), QStringLiteral("OpenAccounts"));
    ASSERT_NE(s, nullptr);
    auto *path = child<QLineEdit>(s, "edtPath");
    // An empty path and a folder that does not exist each give one warning; a row is ticked first
    // so an empty selection is not what stops the run, and unticked again after.
    for (const QString &folder : {QString(), out.filePath(QStringLiteral("not-there"))}) {
        path->setText(folder);
        tick(QStringLiteral("LN000006"));
        dialogs->clear();
        QTest::mouseClick(child<QPushButton>(s, "btnGenerateStatement"), Qt::LeftButton);
        settle();
        ASSERT_EQ(dialogs->shown().size(), 1u);
        EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Warning);
        EXPECT_EQ(dialogs->shown()[0].text, kNoFolder);
        tick(QStringLiteral("LN000006"));  // off again
    }
    // The missing folder is not created.
    EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("not-there"))));

    // ticked rows hidden by the filter are not counted
    path->setText(out.path());
    choose(s, "rbtnAllAccounts");
    // LN000006 is ticked, then hidden by the Closed filter, so no shown row is ticked.
    tick(QStringLiteral("LN000006"));
    choose(s, "rbtnClosedAccounts");
    EXPECT_EQ(shown(), QStringList{QStringLiteral("DP000004")});
    dialogs->clear();
    QTest::mouseClick(child<QPushButton>(s, "btnGenerateStatement"), Qt::LeftButton);
    settle();
    EXPECT_EQ(dialogs->texts(), QStringList{kNoneTicked});
    // No file is written and the progress label stays hidden.
    EXPECT_TRUE(QDir(out.path()).isEmpty());
    EXPECT_TRUE(child<QLabel>(s, "lblProgress")->isHidden());
}

TEST_F(StatementBatch, GenerateWritesEachTickedAccountAndReportsEachRow)
{
    QWidget *s = openBatch(QStringLiteral("KHMINING"), QStringLiteral("AllAccounts"));
    ASSERT_NE(s, nullptr);
    child<QLineEdit>(s, "edtPath")->setText(out.path() + QDir::separator());  // a trailing separator is accepted
    // A folder named as the PDF makes that one file impossible to write.
    ASSERT_TRUE(QDir(out.path()).mkdir(QStringLiteral("DP000002.pdf")));    // a file that cannot be written
    QTest::mouseClick(child<QPushButton>(s, "btnSelectAll"), Qt::LeftButton);
    settle();
    QTest::mouseClick(child<QPushButton>(s, "btnGenerateStatement"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    // The failure is reported in the row's status, not in a dialog.
    EXPECT_TRUE(status(QStringLiteral("DP000002")).startsWith(QStringLiteral("PDF not Generated: ")))
        << status(QStringLiteral("DP000002")).toStdString();
    EXPECT_EQ(status(QStringLiteral("LN000003")), QStringLiteral("Done"));
    EXPECT_EQ(status(QStringLiteral("LN000009")), kNoData);  // its issue is not approved: no lines
    // All three are counted as exported, the failed and the empty one included, though only one
    // file exists.
    EXPECT_EQ(child<QLabel>(s, "lblProgress")->text(), QStringLiteral("Progress: 3 of 3 Exported"));
    EXPECT_FALSE(child<QLabel>(s, "lblProgress")->isHidden());
    EXPECT_EQ(child<QProgressBar>(s, "pbProgress")->value(), 3);
    EXPECT_EQ(child<QProgressBar>(s, "pbProgress")->maximum(), 3);
    EXPECT_TRUE(child<QPushButton>(s, "btnGenerateStatement")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(s, "btnCancelGenerate")->isEnabled());
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{QStringLiteral("LN000003.pdf")});
    // the statement runs from the account's opening to the end picker's day
    const PdfText pdf = readPdf(out.filePath(QStringLiteral("LN000003.pdf")));
    EXPECT_TRUE(pdf.pageText(1).contains(QStringLiteral("2025-12-18 to "))) << pdf.pageText(1).toStdString();
}

TEST_F(StatementBatch, ThePeriodFollowsTheTicksAndThePickers)
{
    QWidget *s = openBatch(QStringLiteral("MARULA"), QStringLiteral("AllAccounts"));
    ASSERT_NE(s, nullptr);
    child<QLineEdit>(s, "edtPath")->setText(out.path());
    auto *start = child<DateEdit>(s, "dtpStartDate");
    auto *end = child<DateEdit>(s, "dtpEndDate");
    // Unticking from-opening enables the start picker; ticking to-closing disables the end picker.
    QTest::mouseClick(child<QCheckBox>(s, "cbxFromOpeningDate"), Qt::LeftButton);
    QTest::mouseClick(child<QCheckBox>(s, "cbxToClosingDate"), Qt::LeftButton);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(end->isEnabled());
    start->setDateValue(QDate(2026, 6, 1));
    tick(QStringLiteral("DP000004"));  // closed on 2026-09-16
    tick(QStringLiteral("LN000006"));  // open: to today
    QTest::mouseClick(child<QPushButton>(s, "btnGenerateStatement"), Qt::LeftButton);
    settle();
    EXPECT_EQ(status(QStringLiteral("DP000004")), QStringLiteral("Done"));
    EXPECT_EQ(status(QStringLiteral("LN000006")), QStringLiteral("Done"));
    // Today as the database sees it, in the form the statement prints.
    const QString today = scalar(QStringLiteral("select to_char(current_date, 'YYYY-MM-DD')"));
    const struct {
        const char *file;
        QString dates;
    } cases[] = {{"DP000004.pdf", QStringLiteral("Dates: 2026-06-01 to 2026-09-16")},
                 {"LN000006.pdf", QStringLiteral("Dates: 2026-06-01 to ") + today}};
    for (const auto &c : cases) {
        const PdfText pdf = readPdf(out.filePath(QString::fromLatin1(c.file)));
        // The Dates: label nearest 40 mm from the top of page 1.
        const PdfWord *w = pdf.near(1, QStringLiteral("Dates:"), 40);
        ASSERT_NE(w, nullptr) << c.file;
        QStringList line;
        // Four words: Dates:, the start, to, the end.
        for (const PdfWord &x : pdf.lineFrom(*w, 4))
            line << x.text;
        EXPECT_EQ(line.join(u' '), c.dates) << c.file;
    }
}

TEST_F(StatementBatch, CancelStopsAfterTheCurrentAccount)
{
    QWidget *s = openBatch(QStringLiteral("KHGROUP"), QStringLiteral("AllAccounts"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("DP000001"), QStringLiteral("LN000001"), QStringLiteral("LN000002")}));
    child<QLineEdit>(s, "edtPath")->setText(out.path());
    QTest::mouseClick(child<QPushButton>(s, "btnSelectAll"), Qt::LeftButton);
    settle();
    auto *cancel = child<QPushButton>(s, "btnCancelGenerate");
    bool cancelEnabled = false;
    // the click arrives while the first account is being written
    QTimer::singleShot(0, cancel, [cancel, &cancelEnabled] {
        cancelEnabled = cancel->isEnabled();
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>(s, "btnGenerateStatement"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(cancelEnabled);
    // The account under way finishes; the rest are marked Cancelled and the count stops at 1.
    EXPECT_EQ(status(QStringLiteral("DP000001")), QStringLiteral("Done"));
    EXPECT_EQ(status(QStringLiteral("LN000001")), QStringLiteral("Cancelled"));
    EXPECT_EQ(status(QStringLiteral("LN000002")), QStringLiteral("Cancelled"));
    EXPECT_EQ(child<QLabel>(s, "lblProgress")->text(), QStringLiteral("Progress: 1 of 3 Exported"));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{QStringLiteral("DP000001.pdf")});
}

TEST_F(StatementBatch, ADatabaseErrorEndsTheBatch)
{
    QWidget *s = openBatch(QStringLiteral("KHGROUP"), QStringLiteral("AllAccounts"));
    ASSERT_NE(s, nullptr);
    child<QLineEdit>(s, "edtPath")->setText(out.path());
    QTest::mouseClick(child<QPushButton>(s, "btnSelectAll"), Qt::LeftButton);
    settle();
    // Renaming the statement-lines function makes the first account's query fail.
    exec(QStringLiteral("alter function frepLoanStatement_Lines(bigint, timestamp, timestamp) rename to frepLoanStatement_Gone"));
    QTest::mouseClick(child<QPushButton>(s, "btnGenerateStatement"), Qt::LeftButton);
    settle();
    // One error dialog naming the function; no row gets a status, nothing is counted or written,
    // and Generate is enabled again.
    ASSERT_EQ(errorTexts(*dialogs).size(), 1u);
    EXPECT_TRUE(errorTexts(*dialogs)[0].contains(QStringLiteral("frepLoanStatement_Lines"), Qt::CaseInsensitive))
        << errorTexts(*dialogs)[0].toStdString();
    for (const QString &n : shown())
        EXPECT_EQ(status(n), QString()) << n.toStdString();
    EXPECT_EQ(child<QLabel>(s, "lblProgress")->text(), QStringLiteral("Progress: 0 of 3 Exported"));
    EXPECT_TRUE(child<QPushButton>(s, "btnGenerateStatement")->isEnabled());
    EXPECT_TRUE(QDir(out.path()).isEmpty());
}

// ------------------------------------------------------------------ command

namespace {

struct RunResult {
    // Stays -1 when the process does not finish in time.
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

RunResult runCommand(const QStringList &args)
{
    QProcess p;
    // QV_STATEMENTS_EXE is a macro giving the command's path.
    p.start(QStringLiteral(QV_STATEMENTS_EXE), args);
    RunResult r;
    // After 120 s the result keeps exit code -1 and no output.
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitCode();
    // Empty lines are dropped, so a trailing newline adds no entry.
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace

TEST_F(StatementsTest, TheMonthEndCommandWritesTheBook)
{
    const QString dir = out.path();
    // All accounts from opening to a fixed day: 15 account lines plus a summary, and one file for
    // each of the 14 written.
    RunResult r = runCommand({QStringLiteral("--from"), QStringLiteral("opening"), QStringLiteral("--to"),
                              QStringLiteral("2026-12-11"), QStringLiteral("--out"), dir, QStringLiteral("--filter"),
                              QStringLiteral("all")});
    EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
    ASSERT_EQ(r.lines.size(), 16) << r.lines.join(u'\n').toStdString();
    EXPECT_EQ(r.lines.first(), QStringLiteral("DP000001: Done"));
    EXPECT_TRUE(r.lines.contains(QStringLiteral("LN000009: ") + kNoData));
    EXPECT_EQ(r.lines.last(), QStringLiteral("Statements: 14 written, 1 without lines, 0 failed, of 15 accounts"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 14);

    // one borrower, one file that cannot be written: a failure, exit 1
    QTemporaryDir second;
    // A folder named LN000003.pdf makes that account fail, and a failure gives exit 1: three
    // account lines and the summary.
    ASSERT_TRUE(QDir(second.path()).mkdir(QStringLiteral("LN000003.pdf")));
    r = runCommand({QStringLiteral("--borrower"), QStringLiteral("KHMINING"), QStringLiteral("--from"),
                    QStringLiteral("2026-01-01"), QStringLiteral("--to"), QStringLiteral("closing"), QStringLiteral("--out"),
                    second.path()});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.lines.size(), 4) << r.lines.join(u'\n').toStdString();
    EXPECT_EQ(r.lines[0], QStringLiteral("DP000002: Done"));
    EXPECT_TRUE(r.lines[1].startsWith(QStringLiteral("LN000003: PDF not Generated: "))) << r.lines[1].toStdString();
    EXPECT_EQ(r.lines[3], QStringLiteral("Statements: 1 written, 1 without lines, 1 failed, of 3 accounts"));

    // wrong input: a missing folder, a bad date, an unknown borrower
    const QStringList bad[] = {
        {QStringLiteral("--from"), QStringLiteral("opening"), QStringLiteral("--to"), QStringLiteral("closing"),
         QStringLiteral("--out"), dir + QStringLiteral("/nope")},
        {QStringLiteral("--from"), QStringLiteral("2026-13-01"), QStringLiteral("--to"), QStringLiteral("closing"),
         QStringLiteral("--out"), dir},
        {QStringLiteral("--from"), QStringLiteral("opening"), QStringLiteral("--to"), QStringLiteral("closing"),
         QStringLiteral("--out"), dir, QStringLiteral("--borrower"), QStringLiteral("NOBODY")},
        {QStringLiteral("--from"), QStringLiteral("opening"), QStringLiteral("--out"), dir},
    };
    for (const QStringList &args : bad) {
        r = runCommand(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(r.lines.isEmpty()) << args.join(u' ').toStdString();
        EXPECT_FALSE(r.errors.isEmpty()) << args.join(u' ').toStdString();
    }
    // The missing folder is not created.
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/nope")));
}
