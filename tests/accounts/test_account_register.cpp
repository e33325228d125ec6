// The account register: its grids, the party selectors, the four status
// filters and the colours over a table of accounts in each status and
// maturity, "View All", the links and the parameters each opens with, the
// issue and statement commands, and the start-of-day run.
#include "AccountsTestSupport.h"

#include "widgets/CaptionPanel.h"
#include "widgets/DataGrid.h"
#include "widgets/NamedColors.h"

#include <QAbstractItemModel>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include <map>

using namespace qv;
using namespace qv::test;

namespace {

// Tests the account register over a book added for the borrower MARULA: one loan per status and
// maturity case, a consolidating loan and two deposits. numbers and fontOf read the grid's dataset
// and model, not its painting. clickLink makes a row current, finds the link rectangle for a field
// and clicks its centre. registerIssueProbe makes the issue screen's class build a ScreenProbe,
// whose record of opened screens (class, tab caption, parameters) is checked. The ids map ties
// each added number to its id for the parameter checks.
class AccountRegister : public AccountsTest {
protected:
    // MARULA's book: one loan in each status and maturity, two deposits.
    void addBook()
    {
        // kind 1 rows land in the loan grid and kind 2 in the deposit grid. Maturities are SQL
        // expressions relative to the server's local date, so the overdue and colour cases hold on
        // any day. null and 9999-12-31 are two forms of no maturity.
        const struct {
            int kind, status;
            const char *number, *maturity;
        } rows[] = {
            {1, 1, "T-NEW", "localtimestamp::date - 10"},
            {1, 2, "T-FUTURE", "localtimestamp::date + 30"},
            {1, 2, "T-TODAY", "localtimestamp::date"},
            {1, 2, "T-PAST", "localtimestamp::date - 1"},
            {1, 2, "T-NOMAT", "timestamp '9999-12-31'"},
            {1, 2, "T-NULL", "null"},
            {1, 3, "T-CLOSED", "localtimestamp::date - 5"},
            {1, 4, "T-REFIN", "localtimestamp::date - 5"},
            {1, 5, "T-DELETED", "localtimestamp::date - 5"},
            {2, 2, "D-PAST", "localtimestamp::date - 3"},
            {2, 1, "D-NEW", "localtimestamp::date + 3"},
        };
        for (const auto &r : rows)
            ids[QString::fromLatin1(r.number)] = addAccount(QStringLiteral("MARULA"), r.kind, r.status,
                                                            QString::fromLatin1(r.number),
                                                            QString::fromLatin1(r.maturity));
        // Added last, because it consolidates to T-FUTURE, whose id must already exist.
        ids[QStringLiteral("T-CONSOL")] = addAccount(QStringLiteral("MARULA"), 1, 2, QStringLiteral("T-CONSOL"),
                                                     QStringLiteral("localtimestamp::date + 9"),
                                                     ids[QStringLiteral("T-FUTURE")]);
    }
    // The loan numbers a grid shows, in its order.
    static QStringList numbers(DataGrid *grid)
    {
        QStringList out;
        Dataset *d = grid->dataset();
        // A closed dataset, as before any borrower or View All is chosen, gives an empty list.
        if (!d->isOpen())
            return out;
        for (int pos = 0; pos < d->recordCount(); ++pos)
            out << d->row(pos).asString(u"cLoanNumber");
        return out;
    }
    static QColor fontOf(DataGrid *grid, const QString &number)
    {
        Dataset *d = grid->dataset();
        for (int pos = 0; pos < d->recordCount(); ++pos)
            if (d->row(pos).asString(u"cLoanNumber") == number)
                return grid->model()->data(grid->model()->index(pos, 0), Qt::ForegroundRole).value<QColor>();
        // An invalid colour when the number is not in the grid, which fails any colour comparison.
        return {};
    }
    void clickLink(DataGrid *grid, const QString &number, const QString &field)
    {
        // locate makes the row current, so recNo below is that row's position.
        ASSERT_TRUE(grid->dataset()->locate(u"cLoanNumber", Value(number))) << number.toStdString();
        const QRect r = grid->linkRect(grid->dataset()->recNo(), field);
        // An empty rectangle means the field shows no link on that row.
        ASSERT_FALSE(r.isEmpty()) << number.toStdString();
        QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, r.center());
        // settle lets the click's handling finish, such as opening a tab or raising a dialog,
        // before the checks.
        settle();
    }
    void registerIssueProbe()
    {
        // Registered under the issue screen's class name, so the register's commands and links
        // open a probe in its place.
        frm().screenRegistry().registerClass(QStringLiteral("TfrmLoanIssueAcc"), [](QWidget *owner) {
            return new ScreenProbe(owner, QStringLiteral("TfrmLoanIssueAcc"));
        });
    }
    static QStringList paramTexts(const ScreenProbe::Opened &o)
    {
        QStringList out;
        for (const auto &p : o.params)
            out << p.cParamName + u':' + p.cParamType + u'=' + p.param.toString();
        return out;
    }
    // Loan number to the id addAccount returned; filled by addBook.
    std::map<QString, qint64> ids;
};

}  // namespace

TEST_F(AccountRegister, TheGridsTheirColumnsAndTheStateAtOpening)
{
    TfrmLoanDeposits *s = openRegister();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("All Accounts"));
    openRegister();
    EXPECT_EQ(tabTexts().size(), 2);  // every click a further tab

    auto *loans = child<DataGrid>(s, "grdLoanAccounts");
    auto *deposits = child<DataGrid>(s, "grdDepositAccounts");
    // Per column: field, title in the loan and the deposit grid, width, link or not, and header
    // group. The two grids differ only in two titles.
    const struct {
        const char *field, *loanTitle, *depositTitle;
        int width;
        bool link;
        const char *group;
    } columns[] = {
        {"cProductCode", "Loan Type", "Deposit Type", 12, false, ""},
        {"cStatus", "Status", "Status", 9, false, ""},
        {"cLoanNumber", "Loan #", "Deposit #", 13, true, ""},
        {"cAccountNumber", "Account #", "Account #", 15, false, ""},
        {"dStartDate", "Start Date", "Start Date", 10, false, ""},
        {"dMaturityDate", "Maturity Date", "Maturity Date", 11, false, ""},
        {"dClosedDate", "Closed Date", "Closed Date", 11, false, ""},
        {"cCurrCode", "CCY", "CCY", 5, false, ""},
        {"fCurrentBalance", "Balance", "Balance", 13, false, ""},
        {"iPendingTrns", "count", "count", 5, false, "Pending"},
        {"fPendingDebits", "Debits", "Debits", 12, false, "Pending"},
        {"fPendingCredits", "Credits", "Credits", 12, false, "Pending"},
        {"fBalance_InclPending", "Incl Pending Balance", "Incl Pending Balance", 16, false, "Pending"},
        {"cLoanNum_ConsolTo", "Consolidates", "Consolidates", 12, true, ""},
        {"cLoanNum_RefinFrom", "Refinanced Fr", "Refinanced Fr", 12, true, ""},
        {"cLoanNum_RefinTo", "Refinanced To", "Refinanced To", 12, true, ""},
        {"cBorrowerCode", "Borrower", "Borrower", 9, false, ""},
        {"cLenderCode", "Lender", "Lender", 9, false, ""},
        {"cPartCode", "Participant", "Participant", 9, false, ""},
    };
    ASSERT_EQ(loans->columnCount(), 19);
    ASSERT_EQ(deposits->columnCount(), 19);
    // Entry i of the table is column i of both grids, so the column order is checked too.
    for (int i = 0; i < 19; ++i) {
        const auto &c = columns[i];
        SCOPED_TRACE(c.field);
        for (DataGrid *g : {loans, deposits}) {
            EXPECT_EQ(g->columnAt(i).field(), QString::fromLatin1(c.field));
            EXPECT_EQ(g->columnAt(i).title(),
                      QString::fromLatin1(g == loans ? c.loanTitle : c.depositTitle));
            EXPECT_EQ(g->columnAt(i).width(), c.width);
            EXPECT_EQ(g->columnAt(i).isLink(), c.link);
            EXPECT_EQ(g->columnAt(i).group(), QString::fromLatin1(c.group));
        }
    }
    EXPECT_EQ(loans->column(QStringLiteral("fCurrentBalance"))->displayFormat(), QStringLiteral(",0.00;;#"));
    EXPECT_EQ(child<DataGrid>(s, "grdCollateralAccounts")->columnCount(), 9);
    EXPECT_EQ(child<CaptionPanel>(s, "pnlLoanAccounts")->caption(), QStringLiteral("Loan Accounts"));
    EXPECT_EQ(child<CaptionPanel>(s, "pnlLoanAccounts")->captionColor(), namedColor(clMaroon));
    EXPECT_EQ(child<CaptionPanel>(s, "pnlDepositAccounts")->captionColor(), namedColor(clHighlight));
    EXPECT_EQ(child<CaptionPanel>(s, "pnlCollateralAccounts")->captionColor(), namedColor(clGreen));

    // Grids start closed and the lender and participant lookups disabled until a borrower is
    // chosen; Open Accounts is the default filter.
    EXPECT_FALSE(loans->dataset()->isOpen());
    EXPECT_FALSE(deposits->dataset()->isOpen());
    EXPECT_FALSE(child<QWidget>(s, "lupLender")->isEnabled());
    EXPECT_FALSE(child<QWidget>(s, "lupParticipants")->isEnabled());
    EXPECT_TRUE(child<QRadioButton>(s, "rbtnOpenAccounts")->isChecked());
    EXPECT_FALSE(child<QWidget>(s, "pnlCommands")->isHidden());
}

TEST_F(AccountRegister, FiltersAndColoursOverEveryStatusAndMaturity)
{
    addBook();
    TfrmLoanDeposits *s = openRegister();
    ASSERT_NE(s, nullptr);
    pick(child<LookupControl>(s, "lupBorrower"), QStringLiteral("MARULA"));
    auto *loans = child<DataGrid>(s, "grdLoanAccounts");
    auto *deposits = child<DataGrid>(s, "grdDepositAccounts");
    // Picking a borrower opens the grids and enables the lender lookup.
    EXPECT_TRUE(child<QWidget>(s, "lupLender")->isEnabled());

    // Keeps only the T- and D- numbers, so other accounts of the same borrower do not change the
    // comparison.
    const auto mine = [](const QStringList &all) {
        QStringList out;
        for (const QString &n : all)
            if (n.startsWith(QLatin1String("T-")) || n.startsWith(QLatin1String("D-")))
                out << n;
        return out;
    };
    // Lists are in loan-number order. Open holds statuses 1 and 2, closed holds 3 to 5, and all
    // holds every status. Overdue holds only status 2 with a maturity today or earlier, so T-NEW,
    // T-NOMAT and T-NULL are left out.
    const struct {
        const char *radio;
        QStringList loans, deposits;
    } cases[] = {
        {"rbtnOpenAccounts",
         {"T-CONSOL", "T-FUTURE", "T-NEW", "T-NOMAT", "T-NULL", "T-PAST", "T-TODAY"},
         {"D-NEW", "D-PAST"}},
        {"rbtnClosedAccounts", {"T-CLOSED", "T-DELETED", "T-REFIN"}, {}},
        {"rbtnAllAccounts",
         {"T-CLOSED", "T-CONSOL", "T-DELETED", "T-FUTURE", "T-NEW", "T-NOMAT", "T-NULL", "T-PAST", "T-REFIN",
          "T-TODAY"},
         {"D-NEW", "D-PAST"}},
        {"rbtnOverdueAccounts", {"T-PAST", "T-TODAY"}, {"D-PAST"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.radio);
        QTest::mouseClick(child<QRadioButton>(s, c.radio), Qt::LeftButton, {}, QPoint(4, 4));
        settle();
        EXPECT_TRUE(child<QRadioButton>(s, c.radio)->isChecked());
        EXPECT_EQ(mine(numbers(loans)), c.loans);
        EXPECT_EQ(mine(numbers(deposits)), c.deposits);
    }

    // Colours are read under All Accounts, so every row is present.
    QTest::mouseClick(child<QRadioButton>(s, "rbtnAllAccounts"), Qt::LeftButton, {}, QPoint(4, 4));
    settle();
    // New rows are green, closed and refinanced purple, deleted grey. Status 2 is red when due
    // today or earlier and window text otherwise, with both no-maturity forms in window text;
    // D-PAST and D-NEW follow the same rules.
    const struct {
        const char *number;
        NamedColor color;
    } colours[] = {{"T-NEW", clGreen},        {"T-FUTURE", clWindowText}, {"T-TODAY", clRed},
                   {"T-PAST", clRed},         {"T-NOMAT", clWindowText},  {"T-NULL", clWindowText},
                   {"T-CLOSED", clPurple},    {"T-REFIN", clPurple},      {"T-DELETED", clGrayText}};
    for (const auto &c : colours)
        EXPECT_EQ(fontOf(loans, QString::fromLatin1(c.number)), namedColor(c.color)) << c.number;
    EXPECT_EQ(fontOf(deposits, QStringLiteral("D-PAST")), namedColor(clRed));
    EXPECT_EQ(fontOf(deposits, QStringLiteral("D-NEW")), namedColor(clGreen));
    // The register's date is the server's local date, the same one the relative maturities were
    // built from.
    EXPECT_EQ(s->todaysDate(), QDate::fromString(scalar(QStringLiteral("select localtimestamp::date")), Qt::ISODate));

    // narrowed to a lender, widened again; emptying the borrower closes all
    pick(child<LookupControl>(s, "lupLender"), QStringLiteral("AMARAFUND"));
    EXPECT_EQ(mine(numbers(loans)), QStringList());
    clearLookup(child<LookupControl>(s, "lupLender"));
    // Ten T- rows under All Accounts: dropping the lender restores the borrower-only list under
    // the same filter.
    EXPECT_EQ(mine(numbers(loans)).size(), 10);  // the filter in force stays
    // Emptying the borrower closes both grids and disables the lender again.
    clearLookup(child<LookupControl>(s, "lupBorrower"));
    EXPECT_FALSE(loans->dataset()->isOpen());
    EXPECT_FALSE(deposits->dataset()->isOpen());
    EXPECT_FALSE(child<QWidget>(s, "lupLender")->isEnabled());
}

TEST_F(AccountRegister, ViewAllShowsEveryAccountUntilAPartyIsChosen)
{
    addBook();
    TfrmLoanDeposits *s = openRegister();
    // View All needs no borrower chosen.
    click(s, "btnViewAll");
    auto *loans = child<DataGrid>(s, "grdLoanAccounts");
    const QStringList all = numbers(loans);
    // It lists every loan in the table, whatever its status.
    EXPECT_EQ(all.size(), scalar(QStringLiteral("select count(*) from tblLoans where LoanDeposit = 1")).toInt());
    EXPECT_TRUE(all.contains(QStringLiteral("T-DELETED")));  // never filtered yet
    // amounts line up on the right, texts on the left, as in every grid
    for (const char *grid : {"grdLoanAccounts", "grdDepositAccounts"}) {
        const DataGrid *g = child<DataGrid>(s, grid);
        EXPECT_EQ(g->columnAt(g->columnIndex(QStringLiteral("fCurrentBalance"))).alignment() &
                      Qt::AlignHorizontal_Mask,
                  Qt::AlignRight)
            << grid;
        EXPECT_EQ(g->columnAt(g->columnIndex(QStringLiteral("cLoanNumber"))).alignment() & Qt::AlignHorizontal_Mask,
                  Qt::AlignLeft)
            << grid;
    }
    // a row changed on the server shows after "Refresh", the filter kept
    QTest::mouseClick(child<QRadioButton>(s, "rbtnOpenAccounts"), Qt::LeftButton, {}, QPoint(4, 4));
    settle();
    EXPECT_FALSE(numbers(loans).contains(QStringLiteral("T-DELETED")));
    // Changed behind the screen; the grid shows the change only after Refresh.
    exec(QStringLiteral("update tblLoans set iStatus = 3 where cLoanNumber = 'T-PAST'"));
    click(s, "btnRefresh");
    // Status 3 is closed, so under Open Accounts T-PAST drops out while T-FUTURE stays.
    EXPECT_FALSE(numbers(loans).contains(QStringLiteral("T-PAST")));
    EXPECT_TRUE(numbers(loans).contains(QStringLiteral("T-FUTURE")));
}

TEST_F(AccountRegister, TheLinksOpenTheIssueScreenOrTheViewWithTheirParameters)
{
    addBook();
    registerIssueProbe();
    // Gives T-NEW an issue transaction, whose id the action link must pass.
    exec(QStringLiteral("insert into tblLoansTransactions (idLoan, dDate, iTrnStatus, iTrnType) "
                        "select idLoan, dStartDate, 1, 1 from tblLoans where cLoanNumber = 'T-NEW'"));
    TfrmLoanDeposits *s = openRegister();
    pick(child<LookupControl>(s, "lupBorrower"), QStringLiteral("MARULA"));
    auto *loans = child<DataGrid>(s, "grdLoanAccounts");
    const QString loanNumber = QStringLiteral("cLoanNumber");

    // A new account's number opens the issue screen (the probe) in action mode.
    clickLink(loans, QStringLiteral("T-NEW"), loanNumber);
    ASSERT_EQ(ScreenProbe::opened().size(), 1u);
    EXPECT_EQ(ScreenProbe::opened().back().cTabCaption, QStringLiteral("Action Loan T-NEW"));
    const QString idNew = QString::number(ids[QStringLiteral("T-NEW")]);
    // Kind 1, action 2, the loan id, trace id 0, and the id of T-NEW's issue transaction.
    EXPECT_EQ(paramTexts(ScreenProbe::opened().back()),
              (QStringList{QStringLiteral("iLoanOrDeposit_Param:Integer=1"), QStringLiteral("iAction_Param:Integer=2"),
                           QStringLiteral("idLoan_Load_Param:LargeInt=") + idNew,
                           QStringLiteral("idLoanTrace_Load_Param:LargeInt=0"),
                           QStringLiteral("idLoanTrn_Load_Param:LargeInt=") +
                               scalar(QStringLiteral("select idLoanTrn from tblLoansTransactions where idLoan = $1"),
                                      {idNew})}));

    // Back to the register tab, so the next click reaches its grid.
    frm().tabBar()->setCurrentIndex(0);
    settle();
    clickLink(loans, QStringLiteral("T-FUTURE"), loanNumber);
    // An open account's number opens the view, captioned with the number and given only the loan
    // id.
    EXPECT_EQ(ScreenProbe::opened().back().cClassName, QStringLiteral("TfrmLoanView"));
    EXPECT_EQ(ScreenProbe::opened().back().cTabCaption, QStringLiteral("T-FUTURE"));
    EXPECT_EQ(paramTexts(ScreenProbe::opened().back()),
              QStringList{QStringLiteral("idLoan_Load_Param:LargeInt=") +
                          QString::number(ids[QStringLiteral("T-FUTURE")])});

    // the consolidation link opens the account it names; a row with none, nothing
    frm().tabBar()->setCurrentIndex(0);
    settle();
    // T-CONSOL's consolidation link opens the view of the account it names, T-FUTURE.
    clickLink(loans, QStringLiteral("T-CONSOL"), QStringLiteral("cLoanNum_ConsolTo"));
    EXPECT_EQ(ScreenProbe::opened().back().cTabCaption, QStringLiteral("T-FUTURE"));
    EXPECT_EQ(ScreenProbe::opened().size(), 3u);
    frm().tabBar()->setCurrentIndex(0);
    settle();
    ASSERT_TRUE(loans->dataset()->locate(u"cLoanNumber", Value(QStringLiteral("T-FUTURE"))));
    // Emitted directly with an empty value, because a row without a target has no link rectangle
    // to click; nothing must open.
    emit loans->linkClicked(QString(), QStringLiteral("cLoanNum_ConsolTo"));
    settle();
    EXPECT_EQ(ScreenProbe::opened().size(), 3u);

    // rows out of date
    dialogs->clear();
    // The grid still shows T-NEW as new; the click meets the changed status, refuses and opens
    // nothing.
    exec(QStringLiteral("update tblLoans set iStatus = 2 where cLoanNumber = 'T-NEW'"));
    clickLink(loans, QStringLiteral("T-NEW"), loanNumber);
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("The Loan Status have changed, please reload the grid")});
    EXPECT_EQ(ScreenProbe::opened().size(), 3u);
    dialogs->clear();
    // A changed status on an open account only warns; the view still opens.
    exec(QStringLiteral("update tblLoans set iStatus = 3 where cLoanNumber = 'T-PAST'"));
    clickLink(loans, QStringLiteral("T-PAST"), loanNumber);
    EXPECT_EQ(dialogs->texts(),
              QStringList{QStringLiteral("Please note the loan status have changed, please reload the grid")});
    EXPECT_EQ(ScreenProbe::opened().size(), 4u);  // opened anyway
    frm().tabBar()->setCurrentIndex(0);
    settle();
    dialogs->clear();
    // Deleted accounts appear under the Closed filter.
    QTest::mouseClick(child<QRadioButton>(s, "rbtnClosedAccounts"), Qt::LeftButton, {}, QPoint(4, 4));
    settle();
    clickLink(loans, QStringLiteral("T-DELETED"), loanNumber);
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("This Loan is \"Deleted\", cant view it")});
    EXPECT_EQ(ScreenProbe::opened().size(), 4u);

    // the deposit grid speaks of deposits
    dialogs->clear();
    // A deleted deposit gets the same refusal in deposit wording.
    exec(QStringLiteral("update tblLoans set iStatus = 5 where cLoanNumber = 'D-PAST'"));
    QTest::mouseClick(child<QRadioButton>(s, "rbtnAllAccounts"), Qt::LeftButton, {}, QPoint(4, 4));
    settle();
    clickLink(child<DataGrid>(s, "grdDepositAccounts"), QStringLiteral("D-PAST"), loanNumber);
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("This Deposit is \"Deleted\", cant view it")});
    clickLink(child<DataGrid>(s, "grdDepositAccounts"), QStringLiteral("D-NEW"), loanNumber);
    EXPECT_EQ(ScreenProbe::opened().back().cTabCaption, QStringLiteral("Action Deposit D-NEW"));
    EXPECT_EQ(paramTexts(ScreenProbe::opened().back()).first(), QStringLiteral("iLoanOrDeposit_Param:Integer=2"));
}

TEST_F(AccountRegister, IssueAndStatementBatchHandOverTheChosenParties)
{
    registerIssueProbe();
    TfrmLoanDeposits *s = openRegister();
    click(s, "btnIssueLoan");
    ASSERT_EQ(ScreenProbe::opened().size(), 1u);
    EXPECT_EQ(ScreenProbe::opened().back().cTabCaption, QStringLiteral("Issue Loan"));
    // With no party chosen, only the kind parameter is passed.
    EXPECT_EQ(paramTexts(ScreenProbe::opened().back()), QStringList{QStringLiteral("iLoanOrDeposit_Param:Integer=1")});

    frm().tabBar()->setCurrentIndex(0);
    settle();
    click(s, "btnStatementBatch");
    EXPECT_EQ(ScreenProbe::opened().back().cClassName, QStringLiteral("TfrmLoanStatementBatch"));
    EXPECT_EQ(ScreenProbe::opened().back().cTabCaption, QStringLiteral("TfrmLoanStatementBatch"));
    // Each party not chosen is passed as 0, followed by the name of the current filter.
    EXPECT_EQ(paramTexts(ScreenProbe::opened().back()),
              (QStringList{"idBorrower_Param:Integer=0", "idLender_Param:Integer=0", "idParticipant_Param:Integer=0",
                           "sFilter_Param:String=OpenAccounts"}));

    frm().tabBar()->setCurrentIndex(0);
    settle();
    pick(child<LookupControl>(s, "lupBorrower"), QStringLiteral("MARULA"));
    pick(child<LookupControl>(s, "lupLender"), QStringLiteral("AMARAFUND"));
    // With borrower and lender chosen, their ids are passed, with action 0 and participant 0.
    click(s, "btnIssueDeposit");
    const QString marula = idOf(QStringLiteral("mtblBorrower"), QStringLiteral("cBorrowerCode"), QStringLiteral("MARULA"));
    const QString amara = idOf(QStringLiteral("mtblLender"), QStringLiteral("cLenderCode"), QStringLiteral("AMARAFUND"));
    EXPECT_EQ(ScreenProbe::opened().back().cTabCaption, QStringLiteral("Issue Deposit MARULA"));
    EXPECT_EQ(paramTexts(ScreenProbe::opened().back()),
              (QStringList{"iLoanOrDeposit_Param:Integer=2", "iAction_Param:Integer=0",
                           "idBorrower_Param:Integer=" + marula, "idLender_Param:Integer=" + amara,
                           "idParticipant_Param:Integer=0"}));

    const struct {
        const char *radio, *word;
    } filters[] = {{"rbtnClosedAccounts", "ClosedAccounts"},
                   {"rbtnAllAccounts", "AllAccounts"},
                   {"rbtnOverdueAccounts", "OverdueAccounts"}};
    // Under each other filter, the batch gets that filter's name last and the borrower id still
    // first.
    for (const auto &f : filters) {
        frm().tabBar()->setCurrentIndex(0);
        settle();
        QTest::mouseClick(child<QRadioButton>(s, f.radio), Qt::LeftButton, {}, QPoint(4, 4));
        click(s, "btnStatementBatch");
        EXPECT_EQ(paramTexts(ScreenProbe::opened().back()).last(),
                  QStringLiteral("sFilter_Param:String=") + QString::fromLatin1(f.word));
        EXPECT_EQ(paramTexts(ScreenProbe::opened().back()).first(), "idBorrower_Param:Integer=" + marula);
    }
    EXPECT_TRUE(dialogs->texts().isEmpty());
}

TEST_F(AccountRegister, StartOfDayRecalculatesTheOpenBookWithoutAWord)
{
    // The lowest-numbered open account.
    const QString idLoan = scalar(QStringLiteral("select min(idLoan) from tblLoans where iStatus = 2"));
    // Running balances in transaction order, with - for null, joined into one text to compare.
    const QString figures = QStringLiteral("select string_agg(coalesce(fRunningBalance::text, '-'), ',' "
                                           "order by idLoanTrn) from tblLoansTransactions where idLoan = $1");
    const QString good = scalar(figures, {idLoan});
    // Spoils every balance of that account and flags each row for recalculation.
    exec(QStringLiteral("update tblLoansTransactions set fRunningBalance = 1, bMustRecalc = true where idLoan = $1"),
         {idLoan});
    ASSERT_NE(scalar(figures, {idLoan}), good);
    TfrmLoanDeposits *s = openRegister();
    // The run must raise no dialog, restore the balances and clear every flag.
    click(s, "BitBtn1");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    EXPECT_EQ(scalar(figures, {idLoan}), good);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tblLoansTransactions where idLoan = $1 and bMustRecalc"),
                     {idLoan}),
              QStringLiteral("0"));
}

TEST_F(AccountRegister, TheFacilityOverviewOpensTheRegisterForItsBorrower)
{
    // Reached from the navigation rather than from the register.
    QWidget *f = clickNav("btnFacility_Borrowers");
    auto *grid = child<DataGrid>(f, "grdBorrower");
    ASSERT_TRUE(grid->dataset()->locate(u"cBorrowerCode", Value(QStringLiteral("KHGROUP"))));
    // The borrower grid's link to all accounts, clicked at its centre as clickLink does.
    const QRect r = grid->linkRect(grid->dataset()->recNo(), QStringLiteral("link_AllAccounts"));
    QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, r.center());
    settle();
    auto *s = qobject_cast<TfrmLoanDeposits *>(currentScreen());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(child<LookupControl>(s, "lupBorrower")->text(), QStringLiteral("KHGROUP"));
    const QStringList loans = numbers(child<DataGrid>(s, "grdLoanAccounts"));
    // The register opens with the borrower chosen under Open Accounts, so only loans with statuses
    // 1 and 2 appear.
    EXPECT_EQ(loans.size(), scalar(QStringLiteral("select count(*) from tblLoans l join mtblBorrower b using "
                                                  "(idBorrower) where b.cBorrowerCode = 'KHGROUP' and "
                                                  "l.LoanDeposit = 1 and l.iStatus in (1, 2)"))
                                .toInt());
    EXPECT_FALSE(loans.isEmpty());
}
