// A lending firm's day on the demo book, walked through the real main window
// as its two demo users: the clerk issues a loan under the mandate contract
// of KHGROUP with NORTHCAPE in ZAR, the administrator approves it, the clerk
// captures a drawdown and a repayment, the administrator approves them and
// sees the contract's utilisation move, runs the start of day, exports the
// transactions, previews the statement from the loan view and writes the
// borrower's statements as PDFs with the batch screen. Every user signs in
// through a fresh start-up; every screen is reached through the navigation
// pane and the links of the screens; every figure shown is checked against
// the ledger's own.
#include "AccountsTestSupport.h"
#include "PdfText.h"

#include "common/DisplayFormat.h"
#include "data/Query.h"
#include "loanview/TfrmLoanView.h"
#include "statements/TdmPrint.h"
#include "statements/TfrmLoanStatementGenerate.h"
#include "widgets/DataGrid.h"
#include "widgets/FieldEditors.h"

#include <QDir>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProgressBar>
#include <QTimer>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString kBorrower = QStringLiteral("KHGROUP");
const QString kLender = QStringLiteral("NORTHCAPE");

class TypicalDay : public AccountsTest {
protected:
    // The demo book and its own two users; nobody signed in yet.
    void SetUp() override
    {
        dialogs = &freshShellState();
        db.session().script(QStringLiteral("db/seed/demo.sql"));
    }

    // A fresh start-up of the program, signed in with a demo login.
    void startAs(const QString &user, const QString &password)
    {
        if (startUp) {
            startUp.reset();
            settle();
        }
        dialogs = &freshShellState();
        startUp = std::make_unique<StartUp>();
        startUp->run({login(user, password)});
        ASSERT_FALSE(startUp->ended) << boxTexts(*dialogs).join(u'|').toStdString();
        dialogs->clear();
    }

    // "All Accounts" with the borrower picked.
    TfrmLoanDeposits *registerOf(const QString &borrower)
    {
        TfrmLoanDeposits *reg = openRegister();
        if (reg)
            pick(child<LookupControl>(reg, "lupBorrower"), borrower);
        return reg;
    }

    // Clicks the loan number of an account in the register's loan grid; the
    // screen the link opened.
    QWidget *followLoanLink(TfrmLoanDeposits *reg, const QString &number)
    {
        auto *grid = child<DataGrid>(reg, "grdLoanAccounts");
        if (!grid || !grid->dataset()->locate(u"cLoanNumber", Value(number))) {
            ADD_FAILURE() << "the register does not list " << number.toStdString();
            return nullptr;
        }
        const QRect r = grid->linkRect(grid->dataset()->recNo(), QStringLiteral("cLoanNumber"));
        EXPECT_FALSE(r.isEmpty()) << number.toStdString();
        QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, r.center());
        settle();
        return currentScreen();
    }

    TfrmLoanView *openView(const QString &number)
    {
        auto *v = qobject_cast<TfrmLoanView *>(followLoanLink(registerOf(kBorrower), number));
        EXPECT_NE(v, nullptr) << boxTexts(*dialogs).join(u'|').toStdString();
        EXPECT_EQ(currentTabText(), number);
        return v;
    }

    Query *transactions(TfrmLoanView *v) { return child<Query>(v, "qryLoanTransactions"); }

    // Clicks the grid row of the transaction with this reference.
    void selectRow(TfrmLoanView *v, const QString &ourReference)
    {
        Query *q = transactions(v);
        auto *grid = child<DataGrid>(v, "grdLoanTransactions");
        ASSERT_NE(grid, nullptr);
        for (int i = 0; i < q->recordCount(); ++i) {
            if (q->row(i).asString(u"cOurReference") != ourReference)
                continue;
            QTableView *view = grid->view();
            view->scrollTo(view->model()->index(i, 0));
            const QRect r = view->visualRect(view->model()->index(i, 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
            settle();
            ASSERT_EQ(q->field(u"cOurReference").asString(), ourReference);
            return;
        }
        FAIL() << "no row " << ourReference.toStdString();
    }

    void capture(TfrmLoanView *v, const char *button, const QString &ours, const QString &value)
    {
        click(v, button);
        typeText(child<QLineEdit>(v, "edtOurReference"), ours);
        typeText(child<QLineEdit>(v, "edtYourReference"), QStringLiteral("DAY-1"));
        typeText(child<QLineEdit>(v, "edtValue"), value);
        dialogs->clear();
        click(v, "btnDrCrSave");
        EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    }

    QString idLoan(const QString &number)
    {
        return scalar(QStringLiteral("select idLoan from tblLoans where cLoanNumber = $1"), {number});
    }
    // The ledger's approved balance as at today, as a number and as shown.
    QString ledgerBalance(const QString &number)
    {
        return scalar(QStringLiteral("select b.fCurrentBalance from fnViewLoan_GetBalanceOnDay($1::bigint,"
                                     " localtimestamp::date::timestamp) b"),
                      {idLoan(number)});
    }
    static QString shown(const QString &amount)
    {
        return formatNumber(Decimal::parse(amount.toStdString()), QStringLiteral(",0.00"));
    }
    QString difference(const QString &a, const QString &b)
    {
        return scalar(QStringLiteral("select ($1::numeric - $2::numeric)::numeric(19,2)::text"), {a, b});
    }
    // The day's mandate contract as "Mandate Contracts" shows it, opened from
    // the navigation pane: "utilised|pending"; and as the database keeps it.
    QString contractShown()
    {
        QWidget *reg = clickNav("btnMandateContracts");
        auto *q = child<Query>(reg, "qryMandateContracts");
        if (!q)
            return {};
        for (int i = 0; i < q->recordCount(); ++i) {
            const Row r = q->row(i);
            if (r.asString(u"cBorrowerCode") == kBorrower && r.asString(u"cLenderCode") == kLender &&
                r.asString(u"cCurrCode") == QLatin1String("ZAR"))
                return r.asString(u"fUtilized") + u'|' + r.asString(u"fPending");
        }
        ADD_FAILURE() << "the register does not list the contract";
        return {};
    }
    QString contractStored()
    {
        return scalar(QStringLiteral("select mc.fUtilized || '|' || mc.fPending from tblMandateContract mc"
                                     " join mtblBorrower b on b.idBorrower = mc.idBorrower join mtblLender l on"
                                     " l.idLender = mc.idLender join tblSysCurrency c on c.idCurrency ="
                                     " mc.idCurrency where b.cBorrowerCode = $1 and l.cLenderCode = $2 and"
                                     " c.cCurrCode = 'ZAR'"),
                      {kBorrower, kLender});
    }
    // How far the contract's "utilised|pending" moved from one reading to the next.
    QString useMoved(const QString &from, const QString &to)
    {
        return difference(to.section(u'|', 0, 0), from.section(u'|', 0, 0)) + u'|' +
               difference(to.section(u'|', 1, 1), from.section(u'|', 1, 1));
    }

    QString statusOf(const QString &number, const QString &ourReference)
    {
        return scalar(QStringLiteral("select t.iTrnStatus from tblLoansTransactions t join tblLoans l on l.idLoan ="
                                     " t.idLoan where l.cLoanNumber = $1 and t.cOurReference = $2"),
                      {number, ourReference});
    }
};

QString isoToday()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

}  // namespace

TEST_F(TypicalDay, IssueApproveCaptureApproveStartOfDayAndExport)
{
    const QDate today = QDate::currentDate();
    const QString number = seriesNext(QStringLiteral("LoanAccountNumber"));

    // --- the clerk issues a loan for the contract's borrower, lender and currency
    startAs(QStringLiteral("clerk"), QStringLiteral("clerk123"));
    TfrmLoanIssueAcc *issue = openIssue(1, kBorrower);
    ASSERT_NE(issue, nullptr);
    IssueInput in;
    in.lender = kLender;
    in.participant = kLender;
    in.currency = QStringLiteral("ZAR");
    in.product = QStringLiteral("TERM");
    in.account = QStringLiteral("6201 4471 0099");
    in.description = QStringLiteral("EXPANSION FACILITY");
    in.start = today.addDays(-20);
    in.maturity = today.addYears(3);
    in.opening = QStringLiteral("2,500,000");
    fill(issue, in);
    ASSERT_EQ(save(issue), QStringList());
    EXPECT_EQ(scalar(QStringLiteral("select l.iStatus || ' ' || b.cBorrowerCode || ' ' || le.cLenderCode || ' ' ||"
                                    " c.cCurrCode from tblLoans l join mtblBorrower b on b.idBorrower = l.idBorrower"
                                    " join mtblLender le on le.idLender = l.idLender join tblSysCurrency c on"
                                    " c.idCurrency = l.idCurrency where l.cLoanNumber = $1"),
                     {number}),
              QStringLiteral("1 KHGROUP NORTHCAPE ZAR"));
    // the register lists it as new, with nothing on it yet
    TfrmLoanDeposits *reg = registerOf(kBorrower);
    ASSERT_NE(reg, nullptr);
    auto *loans = child<DataGrid>(reg, "grdLoanAccounts");
    ASSERT_TRUE(loans->dataset()->locate(u"cLoanNumber", Value(number)));

    // --- the administrator approves the issue; the account's view takes its place
    startAs(QStringLiteral("admin"), QStringLiteral("admin123"));
    const QString useAtIssue = contractShown();
    EXPECT_EQ(useAtIssue, contractStored());
    auto *action = qobject_cast<TfrmLoanIssueAcc *>(followLoanLink(registerOf(kBorrower), number));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("Action Loan ") + number);
    click(action, "btnApprove");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select iStatus from tblLoans where cLoanNumber = $1"), {number}),
              QStringLiteral("2"));
    auto *view = qobject_cast<TfrmLoanView *>(currentScreen());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(currentTabText(), number);
    const QString opened = ledgerBalance(number);
    // a loan's balance is what the borrower owes, kept as a negative figure
    EXPECT_EQ(difference(opened, QStringLiteral("-2500000")), QStringLiteral("0.00"));
    EXPECT_EQ(child<QLabel>(view, "lblBalance")->text(), shown(opened));
    // the opening amount, pending on the contract while the issue waited,
    // is now used
    const QString useOpened = contractShown();
    EXPECT_EQ(useOpened, contractStored());
    EXPECT_EQ(useMoved(useAtIssue, useOpened), QStringLiteral("2500000.00|-2500000.00"));

    // --- the clerk captures a drawdown and a repayment: pending, the balance stays
    startAs(QStringLiteral("clerk"), QStringLiteral("clerk123"));
    view = openView(number);
    ASSERT_NE(view, nullptr);
    capture(view, "btnDebit", QStringLiteral("DRAWDOWN 1"), QStringLiteral("400,000.25"));
    capture(view, "btnCredit", QStringLiteral("REPAYMENT 1"), QStringLiteral("125,000"));
    EXPECT_EQ(statusOf(number, QStringLiteral("DRAWDOWN 1")), QStringLiteral("1"));
    EXPECT_EQ(statusOf(number, QStringLiteral("REPAYMENT 1")), QStringLiteral("1"));
    EXPECT_EQ(child<QLabel>(view, "lblBalance")->text(), shown(opened));
    EXPECT_EQ(ledgerBalance(number), opened);
    // four eyes: the clerk may not approve the clerk's own capture
    selectRow(view, QStringLiteral("DRAWDOWN 1"));
    dialogs->clear();
    click(view, "btnApprove");
    ASSERT_EQ(dialogs->texts().size(), 1);
    EXPECT_TRUE(dialogs->texts()[0].startsWith(QStringLiteral("Could not action transaction:\n\r")));
    EXPECT_EQ(statusOf(number, QStringLiteral("DRAWDOWN 1")), QStringLiteral("1"));

    // --- the administrator sees the drawdown pending on the contract, approves
    // both, and the balance and the contract's use move by exactly them
    startAs(QStringLiteral("admin"), QStringLiteral("admin123"));
    const QString useCaptured = contractShown();
    EXPECT_EQ(useCaptured, contractStored());
    EXPECT_EQ(useMoved(useOpened, useCaptured), QStringLiteral("0.00|400000.25"));
    view = openView(number);
    ASSERT_NE(view, nullptr);
    for (const QString &ref : {QStringLiteral("DRAWDOWN 1"), QStringLiteral("REPAYMENT 1")}) {
        SCOPED_TRACE(ref.toStdString());
        selectRow(view, ref);
        dialogs->clear();
        click(view, "btnApprove");
        EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
        EXPECT_EQ(statusOf(number, ref), QStringLiteral("2"));
    }
    const QString approvedBalance = ledgerBalance(number);
    EXPECT_EQ(difference(approvedBalance, opened), QStringLiteral("-275000.25"));
    EXPECT_EQ(child<QLabel>(view, "lblBalance")->text(), shown(approvedBalance));
    const QString useApproved = contractShown();
    EXPECT_EQ(useApproved, contractStored());
    EXPECT_EQ(useMoved(useCaptured, useApproved), QStringLiteral("275000.25|-400000.25"));
    // the register shows the ledger's balance of the account too
    reg = registerOf(kBorrower);
    ASSERT_NE(reg, nullptr);
    loans = child<DataGrid>(reg, "grdLoanAccounts");
    ASSERT_TRUE(loans->dataset()->locate(u"cLoanNumber", Value(number)));
    EXPECT_EQ(loans->dataset()->field(u"fCurrentBalance").asString(),
              scalar(QStringLiteral("select fCurrentBalance from tblLoans where cLoanNumber = $1"), {number}));
    EXPECT_EQ(difference(loans->dataset()->field(u"fCurrentBalance").asString(), approvedBalance),
              QStringLiteral("0.00"));

    // --- start of day: every open account's figures as at today, the balance unchanged
    dialogs->clear();
    click(reg, "BitBtn1");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tblLoans where iStatus = 2 and"
                                    " dFigures_AsAt is distinct from $1::date"),
                     {isoToday()}),
              QStringLiteral("0"));
    EXPECT_EQ(ledgerBalance(number), approvedBalance);

    // --- the view, opened again from the register, exports what it shows
    view = openView(number);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(child<QLabel>(view, "lblBalance")->text(), shown(approvedBalance));
    Query *rows = transactions(view);
    EXPECT_EQ(QString::number(rows->recordCount()),
              scalar(QStringLiteral("select count(*) from fnViewLoan_Transactions($1::bigint,"
                                    " localtimestamp::date::timestamp) where iTrnStatus <> 4"),
                     {idLoan(number)}));
    QTemporaryDir temp;
    EnvGuard env;
    env.set("TMPDIR", temp.path());
    dialogs->clear();
    click(view, "btnExportToExcel");
    const QStringList files = QDir(temp.path()).entryList({number + QStringLiteral("_*.xlsx")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << dialogs->texts().join(u'|').toStdString();
    const QString path = QDir(temp.path()).filePath(files.first());
    // no spreadsheet program on a test machine: the box names the file
    for (const QString &text : dialogs->texts())
        EXPECT_TRUE(text.endsWith(path)) << text.toStdString();
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(zip, "xl/worksheets/sheet1.xml", 0, &st), 0);
    QByteArray sheet(static_cast<qsizetype>(st.size), '\0');
    zip_file_t *f = zip_fopen(zip, "xl/worksheets/sheet1.xml", 0);
    ASSERT_NE(f, nullptr);
    zip_fread(f, sheet.data(), st.size);
    zip_fclose(f);
    zip_close(zip);
    EXPECT_EQ(sheet.count("<row "), rows->recordCount() + 1);
    const QString runningEnd =
        rows->row(rows->recordCount() - 1).asDecimal(rows->fieldIndex(u"fRunningBalance")).normalized().toString();
    EXPECT_TRUE(sheet.contains(QByteArray("<v>") + runningEnd.toLatin1() + "</v>")) << runningEnd.toStdString();

    // --- "Statement" asks for the period and previews it
    TdmPrint dmPrint;
    int previewPages = 0;
    QObject::connect(&dmPrint, &TdmPrint::previewOpened, &dmPrint, [&](QPrintPreviewDialog *preview) {
        QTimer::singleShot(0, preview, [&, preview] {
            if (auto *w = preview->findChild<QPrintPreviewWidget *>())
                previewPages = w->pageCount();
            preview->reject();
        });
    });
    QString accountAsked;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<TfrmLoanStatementGenerate *>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible() || !accountAsked.isEmpty())
            return;
        accountAsked = dlg->findChild<QLineEdit *>(QStringLiteral("edtLoanNumber"))->text();
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("btnGenerateStatement")), Qt::LeftButton);
        QTimer::singleShot(0, dlg, [dlg] {
            QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
        });
    });
    driver.start();
    dialogs->clear();
    click(view, "btnStatement");
    driver.stop();
    EXPECT_EQ(accountAsked, number);
    EXPECT_GE(previewPages, 1);
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();

    // --- "Statement Batch" from the register writes the borrower's statements
    reg = registerOf(kBorrower);
    ASSERT_NE(reg, nullptr);
    click(reg, "btnStatementBatch");
    QWidget *batch = currentScreen();
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->objectName(), QStringLiteral("frmLoanStatementBatch"));
    QTemporaryDir out;
    child<QLineEdit>(batch, "edtPath")->setText(out.path());
    click(batch, "btnSelectAll");
    click(batch, "btnGenerateStatement");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    QStringList expected;
    for (const auto &r : db.session().rows(
             QStringLiteral("select l.cLoanNumber || '.pdf' from tblLoans l join mtblBorrower b on b.idBorrower ="
                            " l.idBorrower where b.cBorrowerCode = $1 and l.iStatus = 2 order by 1"),
             {kBorrower}))
        expected << r.first();
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_EQ(child<QProgressBar>(batch, "pbProgress")->value(), expected.size());
    // the day's account: its statement closes on the balance the view shows
    const PdfText pdf = readPdf(out.filePath(number + QStringLiteral(".pdf")));
    QString all;
    for (int page = 1; page <= pdf.pages; ++page)
        all += pdf.pageText(page) + u'\n';
    EXPECT_TRUE(all.contains(number)) << all.toStdString();
    EXPECT_TRUE(all.contains(formatNumber(Decimal::parse(approvedBalance.toStdString()), QStringLiteral(",0.00"))) ||
                all.contains(formatNumber(-Decimal::parse(approvedBalance.toStdString()), QStringLiteral(",0.00"))))
        << all.toStdString();
}
