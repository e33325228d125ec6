// The facility overview of borrowers: re-activation of its tab, and the
// "All Accounts" link that opens the account register for the row's
// borrower.
#include "PartiesTestSupport.h"

#include "accounts/TfrmLoanDeposits.h"
#include "widgets/DataGrid.h"
#include "widgets/Workspace.h"

#include <QTableView>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

// Stands in for the account register: records the borrower it was given.
class AccountsProbe : public QWidget {
    Q_OBJECT
public:
    // The window title is set to the text the register's tab carries. The tests check that this
    // probe's tab reads "All Accounts" once a link opens it.
    explicit AccountsProbe(QWidget *owner) : QWidget(owner) { setWindowTitle(QStringLiteral("Loan - & Deposit Accounts")); }
    // Stays 0 unless FormShow finds a parameter list for this form. The tests compare it, as a
    // number, with the id the database holds for the clicked borrower's code.
    int idBorrower_Param = 0;
public slots:
    void FormShow()
    {
        const TWorkspace *ws = TWorkspace::instance();
        // fncFormParamList answers -1 when no list was built for this form's tag. The field then
        // keeps its 0.
        const int list = ws->fncFormParamList(fncFormTag(this));
        if (list != -1)
            prcReadParameter(*ws, list, QStringLiteral("idBorrower_Param"), idBorrower_Param);
    }
};

class FacilityBorrowers : public PartiesTest {
protected:
    // Moves the dataset to the borrower with the given code. It then clicks the centre of that
    // row's link_AllAccounts cell in the viewport, so the click takes the grid's own mouse path
    // rather than an emitted signal.
    void clickLink(DataGrid *grid, const QString &code)
    {
        ASSERT_TRUE(grid->dataset()->locate(u"cBorrowerCode", Value(code)));
        const QRect r = grid->linkRect(grid->dataset()->recNo(), QStringLiteral("link_AllAccounts"));
        // An empty rectangle means the link cell of that row is not laid out. A click at its
        // centre would then land on nothing.
        ASSERT_FALSE(r.isEmpty());
        QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, r.center());
        // Opening the register is finished by queued events, so they are run before the caller
        // looks at the tabs.
        settle();
    }
};

}  // namespace

TEST_F(FacilityBorrowers, TheLinkBuildsTheParameterListAndOpensTheAccountRegister)
{
    QWidget *s = clickNav("btnFacility_Borrowers");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("Facility - Borrowers"));
    // A second click on the same navigation item must bring back the existing screen, not open
    // another tab.
    clickNav("btnFacility_Borrowers");
    EXPECT_EQ(tabTexts(), QStringList{QStringLiteral("Facility - Borrowers")});  // re-activated

    auto *grid = child<DataGrid>(s, "grdBorrower");
    // Six borrowers come from the seeded data. The fifth column (index 4) is the link column the
    // clicks below use.
    EXPECT_EQ(grid->dataset()->recordCount(), 6);
    ASSERT_EQ(grid->columnCount(), 5);
    EXPECT_EQ(grid->columnAt(4).title(), QStringLiteral("View"));
    EXPECT_TRUE(grid->columnAt(4).isLink());

    // the account register opens for the row's borrower, with the list built
    clickLink(grid, QStringLiteral("KHMINING"));
    // No message box may have come up; on failure the texts are joined with '|' to show what did.
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    auto *accounts = qobject_cast<TfrmLoanDeposits *>(currentScreen());
    ASSERT_NE(accounts, nullptr);
    EXPECT_EQ(QString::number(accounts->idBorrower()),
              idOf(QStringLiteral("mtblBorrower"), QStringLiteral("cBorrowerCode"), QStringLiteral("KHMINING")));
    EXPECT_EQ(accounts->findChild<QLineEdit *>(QStringLiteral("lupBorrower"))->text(), QStringLiteral("KHMINING"));
    // The main form keeps every parameter list it built. The last one belongs to the screen just
    // opened and must hold exactly one integer parameter with the borrower's id, the same id the
    // register shows.
    const auto &lists = frm().IntegratedFormParams();
    ASSERT_FALSE(lists.empty());
    const auto &params = lists.back();
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].cParamName, QStringLiteral("idBorrower_Param"));
    EXPECT_EQ(params[0].cParamType, kParamInteger);
    EXPECT_EQ(params[0].param.toString(),
              idOf(QStringLiteral("mtblBorrower"), QStringLiteral("cBorrowerCode"), QStringLiteral("KHMINING")));
    // The register opens as a second tab beside the facility screen.
    EXPECT_EQ(tabTexts(), (QStringList{QStringLiteral("Facility - Borrowers"), QStringLiteral("All Accounts")}));
}

TEST_F(FacilityBorrowers, EachLinkOpensAnAccountRegisterForItsBorrower)
{
    // Registering the probe under the register's class name makes the link create an
    // AccountsProbe. That way the test can read back the parameter the screen received.
    frm().screenRegistry().registerClass(QStringLiteral("TfrmLoanDeposits"),
                                         [](QWidget *owner) { return new AccountsProbe(owner); });
    QWidget *s = clickNav("btnFacility_Borrowers");
    auto *grid = child<DataGrid>(s, "grdBorrower");
    clickLink(grid, QStringLiteral("MARULA"));
    auto *first = qobject_cast<AccountsProbe *>(currentScreen());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("All Accounts"));
    EXPECT_EQ(QString::number(first->idBorrower_Param),
              idOf(QStringLiteral("mtblBorrower"), QStringLiteral("cBorrowerCode"), QStringLiteral("MARULA")));

    // Back on the first tab, so the grid can take a second click.
    frm().tabBar()->setCurrentIndex(0);
    settle();
    clickLink(grid, QStringLiteral("DVANWYK"));
    auto *second = qobject_cast<AccountsProbe *>(currentScreen());
    ASSERT_NE(second, nullptr);
    // A link for another borrower opens a new screen rather than re-activating the first one, so
    // two "All Accounts" tabs end up open.
    EXPECT_NE(second, first);
    EXPECT_EQ(QString::number(second->idBorrower_Param),
              idOf(QStringLiteral("mtblBorrower"), QStringLiteral("cBorrowerCode"), QStringLiteral("DVANWYK")));
    EXPECT_EQ(tabTexts(), (QStringList{QStringLiteral("Facility - Borrowers"), QStringLiteral("All Accounts"),
                                       QStringLiteral("All Accounts")}));
    EXPECT_TRUE(dialogs->texts().isEmpty());
}

TEST_F(FacilityBorrowers, OnlyTheAllAccountsLinkOfARowOpensSomething)
{
    frm().screenRegistry().registerClass(QStringLiteral("TfrmLoanDeposits"),
                                         [](QWidget *owner) { return new AccountsProbe(owner); });
    QWidget *s = clickNav("btnFacility_Borrowers");
    auto *grid = child<DataGrid>(s, "grdBorrower");
    // Counted before any emit, so only the lists built by this test's links are compared.
    const auto paramLists = frm().IntegratedFormParams().size();
    // Emitting linkClicked skips the mouse. The first argument is the shown text and the second
    // the column's field name, and a screen opens only when both match the All Accounts link.
    emit grid->linkClicked(QStringLiteral("All Accounts"), QStringLiteral("link_AllAccounts"));
    settle();
    EXPECT_EQ(tabTexts().size(), 2);
    // another column or text opens nothing
    frm().tabBar()->setCurrentIndex(0);
    // Wrong text with the right column, then the right text with a wrong column. Neither may add a
    // tab, so the count stays at the two from the first emit.
    emit grid->linkClicked(QStringLiteral("Templates"), QStringLiteral("link_AllAccounts"));
    emit grid->linkClicked(QStringLiteral("All Accounts"), QStringLiteral("cBorrowerName"));
    settle();
    EXPECT_EQ(tabTexts().size(), 2);
    // Only the one accepted link built a parameter list.
    EXPECT_EQ(frm().IntegratedFormParams().size(), paramLists + 1);
    // an empty list: nothing
    grid->dataset()->setFilter(QStringLiteral("idBorrower = -1"));
    grid->dataset()->setFiltered(true);
    ASSERT_TRUE(grid->dataset()->isEmpty());
    emit grid->linkClicked(QStringLiteral("All Accounts"), QStringLiteral("link_AllAccounts"));
    settle();
    EXPECT_EQ(tabTexts().size(), 2);
}

#include "test_facility_borrowers.moc"
