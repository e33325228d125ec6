// The navigation pane: which pages, items and headings each set of rights
// shows, the hidden entries, and the access code of the system settings.
#include "ShellTestSupport.h"

#include "common/LoginGlobals.h"
#include "common/Settings.h"
#include "shell/TNavigationPane.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// The flags are set by position from allRights(), so both lists must keep the same order and
// length. Every right not named is cleared, so each call replaces the whole set. Calling
// setRights({b_MasLenders}) leaves only b_MasLenders true.
void setRights(const QStringList &rights)
{
    bool *flags[] = {&b_SysSystemSettings,  &b_SysGeneralSettings, &b_SetBorrowerLookups,
                     &b_SetGeneralSettings, &b_MasBorrowers,       &b_MasLenders,
                     &b_MasMandates,        &b_TrnAccessAccounts,  &b_TrnManageAccounts};
    for (int i = 0; i < allRights().size(); ++i)
        *flags[i] = rights.contains(allRights()[i]);
}

// The fixture builds a main form with its own data modules. It disables the start-up on show so
// that showing the form does not run the login, and it makes ending the program do nothing.
// Screens are registered as TestScreen so that opening an item records it.
class Navigation : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogs = &freshShellState();
        // Screens created in earlier tests are forgotten, so that each test sees only its own.
        TestScreen::created().clear();
        frm.setStartUpOnShow(false);
        frm.setEndApplicationHandler([] {});
        TestScreen::registerAll(frm.screenRegistry());
        frm.show();
    }
    // Deferred deletes are flushed so that screens closed with deleteLater are destroyed before
    // the next fixture is built.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Every page, item and heading of the pane that is not hidden.
    QSet<QString> shown() const
    {
        QSet<QString> out;
        for (QWidget *page : frm.navigationPane()->pages()) {
            if (page->isHidden())
                continue;
            out << page->objectName();
            for (QWidget *w : page->findChildren<QWidget *>())
                if ((qobject_cast<QPushButton *>(w) || qobject_cast<QLabel *>(w)) &&
                    !w->objectName().endsWith(QLatin1String("_Header")) && !w->isHidden())
                    out << w->objectName();
        }
        return out;
    }

    TdmConnect dmConnect;
    TdmLogin dmLogin;
    TfrmMain frm{dmConnect, dmLogin};
    ScriptedDialogs *dialogs = nullptr;
};

// These entries show with any rights, even with none at all.
const QStringList kAlways{QStringLiteral("pnlTransactions"), QStringLiteral("pnlSetup"),
                          QStringLiteral("lblSet_General"), QStringLiteral("btnSysCurrencyConvRates")};

}  // namespace

TEST_F(Navigation, EachSetOfRightsShowsItsPagesAndItems)
{
    const QStringList lookups{QStringLiteral("lblSet_BorrowerLUP"), QStringLiteral("btnLupMarketSegment"),
                              QStringLiteral("btnLupSectorCode"),   QStringLiteral("btnLupAdministrator"),
                              QStringLiteral("btnLupMarketer"),     QStringLiteral("btnLupBorrowerType"),
                              QStringLiteral("btnLupExcoMember"),   QStringLiteral("btnLupCountry")};
    const QStringList sysGeneral{QStringLiteral("pnlSystem"), QStringLiteral("lblSys_GenSettings"),
                                 QStringLiteral("btnUsers"), QStringLiteral("btnCurrencyCodes")};
    const QStringList sysSystem{QStringLiteral("pnlSystem"), QStringLiteral("lblSys_SysSettings"),
                                QStringLiteral("btnSystemDefaults"), QStringLiteral("btnSysTrnTypes"),
                                QStringLiteral("btnProducts")};
    const QStringList accounts{QStringLiteral("btnFacility_Borrowers"),
                               QStringLiteral("btnLoanDepositAccounts")};
    const QStringList all =
        QStringList() << accounts << QStringLiteral("pnlMasterFiles") << QStringLiteral("btnBorrowers")
                      << QStringLiteral("btnLenders") << QStringLiteral("btnMandateContracts") << lookups
                      << QStringLiteral("btnSysCurrencyExchRates") << sysGeneral << sysSystem;
    const struct {
        const char *what;
        QStringList rights;
        QStringList extra;  // shown beyond the entries that are always there
    } cases[] = {
        {"no rights", {}, {}},
        {"only managing accounts", {QStringLiteral("b_TrnManageAccounts")}, {}},
        {"every right", allRights(), all},
        {"accounts", {QStringLiteral("b_TrnAccessAccounts")}, accounts},
        {"borrowers",
         {QStringLiteral("b_MasBorrowers")},
         {QStringLiteral("pnlMasterFiles"), QStringLiteral("btnBorrowers")}},
        {"lenders",
         {QStringLiteral("b_MasLenders")},
         {QStringLiteral("pnlMasterFiles"), QStringLiteral("btnLenders")}},
        {"mandates",
         {QStringLiteral("b_MasMandates")},
         {QStringLiteral("pnlMasterFiles"), QStringLiteral("btnMandateContracts")}},
        {"borrower lookups", {QStringLiteral("b_SetBorrowerLookups")}, lookups},
        {"general settings of setup",
         {QStringLiteral("b_SetGeneralSettings")},
         {QStringLiteral("btnSysCurrencyExchRates")}},
        {"general settings of the system", {QStringLiteral("b_SysGeneralSettings")}, sysGeneral},
        {"system settings", {QStringLiteral("b_SysSystemSettings")}, sysSystem},
        {"the demo clerk",
         {QStringLiteral("b_MasBorrowers"), QStringLiteral("b_TrnAccessAccounts"),
          QStringLiteral("b_TrnManageAccounts")},
         QStringList() << accounts << QStringLiteral("pnlMasterFiles") << QStringLiteral("btnBorrowers")},
    };
    // The cases share one form. So prcApplyRights must hide what an earlier case showed and reset
    // the active page to pnlTransactions.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setRights(c.rights);
        frm.prcApplyRights();
        QSet<QString> expected(kAlways.begin(), kAlways.end());
        for (const QString &e : c.extra)
            expected << e;
        EXPECT_EQ(shown(), expected);
        EXPECT_EQ(frm.navigationPane()->activePage()->objectName(), QStringLiteral("pnlTransactions"));
    }
}

TEST_F(Navigation, HiddenEntriesStayHiddenWhateverTheRights)
{
    setRights(allRights());
    frm.prcApplyRights();
    for (const char *name : {"pnlReports",
                             "btnCollateralIssue",
                             "btnCollateralView",
                             "btnCollateral",
                             "btnOPSTemplates",
                             "btnStatusReport",
                             "btnITTemplates",
                             "btnCRDTemplates",
                             "btnMKGTemplates",
                             "btnRAHTemplates",
                             "btnDebtors",
                             "btnWarehouses",
                             "btnWarehouseBorrowers",
                             "btnCreditors",
                             "btnServiceProviders",
                             "btnCommodities",
                             "lblSet_CommodityLUP",
                             "btnLupDebtorInsurers",
                             "btnLupCommoditySource",
                             "btnSysUOMCat",
                             "btnSysUOM"}) {
        const QWidget *w = frm.findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(w->isHidden()) << name;
    }
}

TEST_F(Navigation, PagesAndItemsHaveTheirCaptionsInOrder)
{
    QStringList pages;
    for (QWidget *p : frm.navigationPane()->pages())
        pages << frm.navigationPane()->headerOf(p)->text();
    EXPECT_EQ(pages, (QStringList{QStringLiteral("Facility Overview"), QStringLiteral("Reports"),
                                  QStringLiteral("Master Files"), QStringLiteral("Setup"),
                                  QStringLiteral("System")}));
    const auto text = [this](const char *name) {
        if (auto *b = frm.findChild<QPushButton *>(QString::fromLatin1(name)))
            return b->text();
        return frm.findChild<QLabel *>(QString::fromLatin1(name))->text();
    };
    EXPECT_EQ(text("btnFacility_Borrowers"), QStringLiteral("Borrowers"));
    EXPECT_EQ(text("btnLoanDepositAccounts"), QStringLiteral("All Accounts"));
    EXPECT_EQ(text("btnSysCurrencyConvRates"), QStringLiteral("Conversion Rates (Currency)"));
    EXPECT_EQ(text("lblSys_SysSettings"), QStringLiteral("System Settings"));
    EXPECT_EQ(text("btnSysTrnTypes"), QStringLiteral("System Transaction Types"));
    EXPECT_EQ(text("btnWarehouseBorrowers"), QStringLiteral("Warehouse (Borrower)"));

    // a header makes its page the active one
    setRights(allRights());
    frm.prcApplyRights();
    QWidget *system = frm.findChild<QWidget *>(QStringLiteral("pnlSystem"));
    frm.navigationPane()->headerOf(system)->click();
    EXPECT_EQ(frm.navigationPane()->activePage(), system);
}

// The code is compared with exact case and with no trimming, and an empty answer or Cancel
// refuses. Each click shows exactly one masked input box, and only an accepted code adds a tab.
TEST_F(Navigation, TheSystemSettingsAskForTheAccessCode)
{
    setRights({QStringLiteral("b_SysSystemSettings")});
    frm.prcApplyRights();
    const struct {
        const char *item;
        std::optional<QString> entered;
        bool opens;
    } cases[] = {
        {"btnSystemDefaults", QStringLiteral("TANDREL"), false},
        {"btnSystemDefaults", QStringLiteral("Tandrel"), false},
        {"btnSystemDefaults", QStringLiteral("tandrel "), false},
        {"btnSystemDefaults", QString(), false},
        {"btnSystemDefaults", std::nullopt, false},  // Cancel
        {"btnSystemDefaults", QStringLiteral("tandrel"), true},
        {"btnSysTrnTypes", QStringLiteral("TANDREL"), false},
        {"btnSysTrnTypes", QStringLiteral("tandrel"), true},
        {"btnProducts", QStringLiteral("tandre"), false},
        {"btnProducts", QStringLiteral("tandrel"), true},
    };
    int expectedTabs = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " +
                     c.entered.value_or(QStringLiteral("<cancel>")).toStdString());
        dialogs->clear();
        dialogs->answerInput(c.entered);
        frm.findChild<QPushButton *>(QString::fromLatin1(c.item))->click();
        ASSERT_EQ(dialogs->shown().size(), 1u);  // the input box and nothing else
        const auto &box = dialogs->shown().front();
        EXPECT_TRUE(box.isInput);
        EXPECT_TRUE(box.masked);
        EXPECT_EQ(box.caption, QStringLiteral("System Setting"));
        EXPECT_EQ(box.text, QStringLiteral("This is a system setting, please enter password"));
        if (c.opens)
            ++expectedTabs;
        EXPECT_EQ(frm.tabBar()->count(), expectedTabs);
    }
    QStringList tabs;
    for (int i = 0; i < frm.tabBar()->count(); ++i)
        tabs << frm.tabBar()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("System Defaults"),
                                 QStringLiteral("System Transaction Types"), QStringLiteral("Products")}));
    // they re-activate
    dialogs->answerInput(QStringLiteral("tandrel"));
    frm.findChild<QPushButton *>(QStringLiteral("btnSystemDefaults"))->click();
    EXPECT_EQ(frm.tabBar()->count(), 3);
    EXPECT_EQ(frm.tabBar()->currentIndex(), 0);
}

// Without a setting the code is tandrel. Security/AccessCode replaces it, the old code then fails,
// and the value is read at the time of the click.
TEST_F(Navigation, TheAccessCodeComesFromTheSettings)
{
    EXPECT_EQ(fncSystemSettingAccessCode(), QStringLiteral("tandrel"));
    openAppSettings()->setValue(QStringLiteral("Security/AccessCode"), QStringLiteral("qvsetup"));
    EXPECT_EQ(fncSystemSettingAccessCode(), QStringLiteral("qvsetup"));
    setRights({QStringLiteral("b_SysSystemSettings")});
    frm.prcApplyRights();
    dialogs->answerInput(QStringLiteral("tandrel"));
    frm.findChild<QPushButton *>(QStringLiteral("btnProducts"))->click();
    EXPECT_EQ(frm.tabBar()->count(), 0);
    dialogs->answerInput(QStringLiteral("qvsetup"));
    frm.findChild<QPushButton *>(QStringLiteral("btnProducts"))->click();
    EXPECT_EQ(frm.tabBar()->count(), 1);
}

// The item is hidden, but a click still only shows the message and opens no tab.
TEST_F(Navigation, TheTemplatesItemOnlyShowsAMessage)
{
    frm.findChild<QPushButton *>(QStringLiteral("btnITTemplates"))->click();
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral(
                                    "This will be a place to add/link/manage Template Documents; users will "
                                    "click a link to open its file")});
    EXPECT_EQ(frm.tabBar()->count(), 0);
}
