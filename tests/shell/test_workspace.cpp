// The workspace: opening screens by class name with and without
// re-activation, parameter lists, tab captions, closing tabs one by one,
// from a screen, all at once, and with the main window.
#include "ShellTestSupport.h"

#include "common/Errors.h"
#include "common/LoginGlobals.h"
#include "widgets/CaptionPanel.h"

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// Each test gets a new main window over its own connect and login modules, with dialogs answered
// from a script and the test screen classes registered, so tags and parameter-list ids start again
// from 0.
class Workspace : public ::testing::Test {
protected:
    // Shared state is reset before anything opens: the dialog script comes from freshShellState,
    // the record of created screens is emptied, and the registry is filled before show().
    void SetUp() override
    {
        dialogs = &freshShellState();
        TestScreen::created().clear();
        frm.setStartUpOnShow(false);
        // Ending the application only sets ended, which the main-window test reads after
        // frm.close().
        frm.setEndApplicationHandler([this] { ended = true; });
        TestScreen::registerAll(frm.screenRegistry());
        frm.show();
    }
    // Closed screens and panels are deleted later, not at once; posting their deletes here
    // destroys them while the fixture's members are still alive.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QTabBar &tabs() { return *frm.tabBar(); }
    // Captions in the order the tab bar shows them, which after a moveTab is no longer tag order.
    QStringList tabTexts()
    {
        QStringList out;
        for (int i = 0; i < tabs().count(); ++i)
            out << tabs().tabText(i);
        return out;
    }
    // A tag is the index of its record in IntegratedForms, so tag 2 reads record 2; the result is
    // null once that record is freed, and the cast relies on every opened class being a
    // TestScreen.
    TestScreen *screen(int tag)
    {
        return static_cast<TestScreen *>(
            frm.IntegratedForms().at(static_cast<std::size_t>(tag)).tSubForm.data());
    }
    // The tag of the screen whose panel is showing; -1 when none or several.
    int visibleTag()
    {
        // Counting as well as finding makes two panels showing at once read as -1 rather than as
        // one of them.
        int found = -1, count = 0;
        const auto &forms = frm.IntegratedForms();
        for (std::size_t i = 0; i < forms.size(); ++i)
            if (forms[i].tPanel && forms[i].tPanel->isVisible()) {
                found = static_cast<int>(i);
                ++count;
            }
        return count == 1 ? found : -1;
    }
    // ASSERT_NE here only returns from this helper, so a missing button fails the test but the
    // caller carries on with its next step.
    void click(const char *item)
    {
        auto *b = frm.findChild<QPushButton *>(QString::fromLatin1(item));
        ASSERT_NE(b, nullptr) << item;
        b->click();
    }
    // Used mid-test so freed screens are really deleted and QPointers to them read null.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    TdmConnect dmConnect;
    TdmLogin dmLogin;
    // Declared after the two modules it takes, so they are built before it and destroyed after it.
    TfrmMain frm{dmConnect, dmLogin};
    // Points into the state freshShellState returns; set in SetUp.
    ScriptedDialogs *dialogs = nullptr;
    bool ended = false;
};

}  // namespace

TEST_F(Workspace, OpeningAScreenMakesItsRecordPanelAndTab)
{
    // The first screen opened gets tag 0; -1 as the list means no parameters.
    const int tag =
        frm.fncCreateForm_(QStringLiteral("TfrmLoanDeposits"), false, QStringLiteral("All Accounts"), -1);
    EXPECT_EQ(tag, 0);
    ASSERT_EQ(frm.IntegratedForms().size(), 1u);
    const TIntegratedForms &rec = frm.IntegratedForms()[0];
    EXPECT_EQ(rec.cClassName, QStringLiteral("TfrmLoanDeposits"));
    EXPECT_EQ(rec.sTabCaption, QStringLiteral("All Accounts"));
    EXPECT_EQ(rec.Index_ParamArray, -1);
    // ASSERT rather than EXPECT because the lines below dereference both pointers.
    ASSERT_TRUE(rec.tPanel && rec.tSubForm);
    // The screen is embedded in its panel, not a separate top-level window.
    EXPECT_EQ(rec.tSubForm->parentWidget(), rec.tPanel.data());
    EXPECT_FALSE(rec.tSubForm->isWindow());
    EXPECT_EQ(fncFormTag(rec.tSubForm), 0);
    // the panel's caption is the screen's own, the tab's the one asked for
    EXPECT_EQ(static_cast<CaptionPanel *>(rec.tPanel.data())->caption(),
              QStringLiteral("Loan - & Deposit Accounts"));
    EXPECT_EQ(tabTexts(), QStringList{QStringLiteral("All Accounts")});
    EXPECT_EQ(frm.tabTag(0), 0);
    EXPECT_EQ(tabs().currentIndex(), 0);
    // The show handler ran once and already saw the screen visible, with its tag set and its list
    // (-1) in place.
    EXPECT_EQ(screen(0)->shows, 1);
    EXPECT_TRUE(screen(0)->visibleAtShow);
    EXPECT_EQ(screen(0)->tagAtShow, 0);
    EXPECT_EQ(screen(0)->paramListAtShow, -1);
    EXPECT_EQ(visibleTag(), 0);

    // without a caption of its own the tab shows the screen's
    EXPECT_EQ(frm.fncCreateForm_(QStringLiteral("TfrmBorrower"), false, QString(), -1), 1);
    EXPECT_EQ(tabTexts(), (QStringList{QStringLiteral("All Accounts"), QStringLiteral("Borrowers")}));
    EXPECT_EQ(tabs().currentIndex(), 1);
    EXPECT_EQ(visibleTag(), 1);
    EXPECT_EQ(screen(0)->shows, 1);  // hidden, alive, not shown again
    // Switching tabs swaps which panel is visible without loading either screen again.
    tabs().setCurrentIndex(0);
    EXPECT_EQ(visibleTag(), 0);
    EXPECT_EQ(screen(0)->shows, 1);  // selecting a tab does not load its screen again
    EXPECT_EQ(screen(1)->shows, 1);
}

TEST_F(Workspace, ReactivatingItemsOpenOnceOthersEveryTime)
{
    // The rights flags are set first and then applied, before any toolbar button is clicked.
    b_SetBorrowerLookups = b_MasBorrowers = b_SysGeneralSettings = true;
    frm.prcApplyRights();
    click("btnLupMarketSegment");
    click("btnBorrowers");
    // The second market-segment click re-activates tab 0 instead of opening a copy, while
    // borrowers and users open a new tab on every click.
    click("btnLupMarketSegment");
    EXPECT_EQ(tabTexts(), (QStringList{QStringLiteral("Market Segment"), QStringLiteral("Borrowers")}));
    EXPECT_EQ(tabs().currentIndex(), 0);
    EXPECT_EQ(visibleTag(), 0);
    EXPECT_EQ(screen(0)->shows, 1);
    click("btnBorrowers");
    click("btnUsers");
    click("btnUsers");
    EXPECT_EQ(tabTexts(), (QStringList{QStringLiteral("Market Segment"), QStringLiteral("Borrowers"),
                                       QStringLiteral("Borrowers"), QStringLiteral("User Management"),
                                       QStringLiteral("User Management")}));
    // Five records: one market segment, two borrowers and two user management.
    EXPECT_EQ(frm.IntegratedForms().size(), 5u);

    // re-activation answers the open screen's tag and ignores caption and list
    const int list = frm.fncCreateParamList();
    // The new list and the caption are offered but not attached to the re-activated screen.
    EXPECT_EQ(frm.fncCreateForm_(QStringLiteral("TfrmLupMarketSegment"), true, QStringLiteral("Other"), list),
              0);
    EXPECT_EQ(tabs().tabText(0), QStringLiteral("Market Segment"));
    EXPECT_EQ(frm.IntegratedForms()[0].Index_ParamArray, -1);

    // after its tab closed, the same item opens a fresh screen
    frm.prcCloseForm_FromTagNo(0);
    click("btnLupMarketSegment");
    EXPECT_EQ(frm.IntegratedForms().size(), 6u);
    // A closed record stays in place under a FREE_ name, so later tags keep their meaning; the
    // fresh screen is appended as tag 5 and the dead record is not re-activated.
    EXPECT_EQ(frm.IntegratedForms()[0].cClassName, QStringLiteral("FREE_TfrmLupMarketSegment"));
    EXPECT_EQ(frm.IntegratedForms()[5].cClassName, QStringLiteral("TfrmLupMarketSegment"));
    EXPECT_EQ(tabs().tabText(tabs().currentIndex()), QStringLiteral("Market Segment"));
    EXPECT_EQ(visibleTag(), 5);
}

TEST_F(Workspace, TheAllAccountsItemUsesItsOwnTabCaption)
{
    b_TrnAccessAccounts = true;
    frm.prcApplyRights();
    // Both clicks open a new tab captioned All Accounts rather than the screen's own caption seen
    // in the first test.
    click("btnLoanDepositAccounts");
    click("btnLoanDepositAccounts");
    EXPECT_EQ(tabTexts(), (QStringList{QStringLiteral("All Accounts"), QStringLiteral("All Accounts")}));
    // The second click re-activates, so only one tab is added: three in all.
    click("btnFacility_Borrowers");
    click("btnFacility_Borrowers");
    EXPECT_EQ(tabs().count(), 3);
    EXPECT_EQ(tabs().tabText(2), QStringLiteral("Facility - Borrowers"));
}

TEST_F(Workspace, AScreenReadsTheParametersOfItsTypeAndKeepsItsDefaultsOtherwise)
{
    const int list = frm.fncCreateParamList();
    EXPECT_EQ(list, 0);
    // Indexes within a list count up from 0 whatever the name or type.
    EXPECT_EQ(frm.fncCreateParameter(list, QStringLiteral("iAction"), kParamInteger, 2), 0);
    EXPECT_EQ(frm.fncCreateParameter(list, QStringLiteral("idBorrower"), kParamInteger, 17), 1);
    // Stored at index 2, but the screen reads the first idBorrower, 17.
    EXPECT_EQ(frm.fncCreateParameter(list, QStringLiteral("idBorrower"), kParamInteger, 99),
              2);  // second: ignored
    // The type given is not the one the screen reads this name with, so it keeps its default 0.
    EXPECT_EQ(frm.fncCreateParameter(list, QStringLiteral("idLoan_Load_Param"), kParamInteger, 5),
              3);  // wrong tag
    EXPECT_EQ(
        frm.fncCreateParameter(list, QStringLiteral("sfilter_param"), kParamString, QStringLiteral("x")),
        4);  // wrong case
    const int tag =
        frm.fncCreateForm_(QStringLiteral("TfrmBorrowerAddEdit"), false, QStringLiteral("Edit B KH1"), list);
    TestScreen *s = screen(tag);
    EXPECT_EQ(s->paramListAtShow, list);  // in place before the show handler ran
    EXPECT_EQ(s->iAction, 2);
    EXPECT_EQ(s->idBorrower, 17);
    EXPECT_EQ(s->idLoan_Load_Param, 0);
    EXPECT_EQ(s->sFilter_Param, QStringLiteral("<none>"));

    // a 64-bit key as LargeInt, a filter as String
    const int list2 = frm.fncCreateParamList();
    EXPECT_EQ(list2, 1);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so reading back the same
    // number shows all 64 bits were kept.
    frm.fncCreateParameter(list2, QStringLiteral("idLoan_Load_Param"), kParamLargeInt,
                           qint64(9007199254740993));
    frm.fncCreateParameter(list2, QStringLiteral("sFilter_Param"), kParamString,
                           QStringLiteral("cLoanNumber = 'LN1'"));
    // Sent as LargeInt where the screen reads iAction as Integer, so iAction stays -1.
    frm.fncCreateParameter(list2, QStringLiteral("iAction"), kParamLargeInt, qint64(3));  // wrong tag
    TestScreen *v = screen(frm.fncCreateForm_(QStringLiteral("TfrmLoanView"), false, QString(), list2));
    EXPECT_EQ(v->idLoan_Load_Param, qint64(9007199254740993));
    EXPECT_EQ(v->sFilter_Param, QStringLiteral("cLoanNumber = 'LN1'"));
    EXPECT_EQ(v->iAction, -1);

    // opened without a list: all defaults
    TestScreen *n = screen(frm.fncCreateForm_(QStringLiteral("TfrmBorrowerAddEdit"), false, QString(), -1));
    EXPECT_EQ(n->paramListAtShow, -1);
    EXPECT_EQ(n->iAction, -1);
    EXPECT_EQ(n->idBorrower, 0);
}

TEST_F(Workspace, ParameterListsRefuseListsThatDoNotExist)
{
    // v starts at 5 so the test can see a failed read leave it invalid rather than untouched.
    QVariant v = 5;
    // No list exists yet, so id 0 is refused.
    EXPECT_FALSE(frm.fncGetParameter(0, QStringLiteral("iAction"), kParamInteger, v));
    EXPECT_FALSE(v.isValid());
    EXPECT_EQ(frm.fncCreateParameter(0, QStringLiteral("iAction"), kParamInteger, 1), -1);
    EXPECT_EQ(frm.fncCreateParameter(-1, QStringLiteral("iAction"), kParamInteger, 1), -1);
    const int a = frm.fncCreateParamList();
    const int b = frm.fncCreateParamList();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    // With ids 0 and 1 taken, 2 is still out of range.
    EXPECT_EQ(frm.fncCreateParameter(2, QStringLiteral("iAction"), kParamInteger, 1), -1);
    EXPECT_EQ(frm.fncCreateParameter(-5, QStringLiteral("iAction"), kParamInteger, 1), -1);
    // A repeated name is stored again under the next index rather than replacing the first.
    EXPECT_EQ(frm.fncCreateParameter(b, QStringLiteral("iAction"), kParamInteger, 7), 0);
    EXPECT_EQ(frm.fncCreateParameter(b, QStringLiteral("iAction"), kParamInteger, 8), 1);
    v = 5;
    EXPECT_FALSE(frm.fncGetParameter(a, QStringLiteral("iAction"), kParamInteger, v));  // empty list
    EXPECT_FALSE(v.isValid());
    EXPECT_FALSE(frm.fncGetParameter(-3, QStringLiteral("iAction"), kParamInteger, v));
    // The name matches but the type does not, so the read fails.
    EXPECT_FALSE(frm.fncGetParameter(b, QStringLiteral("iAction"), kParamString, v));
    EXPECT_FALSE(v.isValid());
    // Of the two iAction entries the first, 7, is returned.
    EXPECT_TRUE(frm.fncGetParameter(b, QStringLiteral("iAction"), kParamInteger, v));
    EXPECT_EQ(v.toInt(), 7);
    // Clearing empties the list but keeps its id; the out-of-range clears below are ignored, and
    // the next list still gets id 2.
    frm.prcClearParamList(b);
    EXPECT_FALSE(frm.fncGetParameter(b, QStringLiteral("iAction"), kParamInteger, v));
    EXPECT_EQ(frm.IntegratedFormParams().size(), 2u);  // the id stays taken
    frm.prcClearParamList(-1);
    frm.prcClearParamList(17);
    EXPECT_EQ(frm.fncCreateParamList(), 2);
}

TEST_F(Workspace, ClosingATabFreesItsScreenAndEmptiesItsList)
{
    // List 0 goes to the second screen, tag 1, opened after a borrowers screen at tag 0.
    const int list = frm.fncCreateParamList();
    frm.fncCreateParameter(list, QStringLiteral("iAction"), kParamInteger, 1);
    frm.fncCreateForm_(QStringLiteral("TfrmBorrower"), false, QString(), -1);
    const int tag =
        frm.fncCreateForm_(QStringLiteral("TfrmBorrowerAddEdit"), false, QStringLiteral("Edit"), list);
    // QPointers show when the screen and panel are really deleted.
    const QPointer<TestScreen> s = screen(tag);
    const QPointer<QWidget> panel = frm.IntegratedForms()[1].tPanel;
    // Emitted as the tab's close button would; nothing has moved, so tab index 1 holds tag 1.
    emit tabs().tabCloseRequested(1);
    EXPECT_EQ(s->closes, 1);
    const TIntegratedForms &rec = frm.IntegratedForms()[1];
    // The record stays at index 1, renamed FREE_ with caption and pointers cleared, while the
    // objects themselves wait for the deferred delete.
    EXPECT_EQ(rec.cClassName, QStringLiteral("FREE_TfrmBorrowerAddEdit"));
    EXPECT_TRUE(rec.sTabCaption.isEmpty());
    EXPECT_FALSE(rec.tPanel);
    EXPECT_FALSE(rec.tSubForm);
    // The screen's parameter list is emptied along with it.
    EXPECT_TRUE(frm.IntegratedFormParams()[static_cast<std::size_t>(list)].empty());
    flushDeletes();
    EXPECT_FALSE(s);
    EXPECT_FALSE(panel);
    EXPECT_EQ(tabTexts(), QStringList{QStringLiteral("Borrowers")});
    EXPECT_EQ(visibleTag(), 0);
    // a dead record never re-activates
    EXPECT_EQ(frm.fncCreateForm_(QStringLiteral("TfrmBorrowerAddEdit"), true, QString(), -1), 2);
}

TEST_F(Workspace, ClosingTheLastTabEmptiesTheWorkspace)
{
    // List 0 is left unused; list 1 goes to the second screen.
    frm.fncCreateParamList();
    const int list = frm.fncCreateParamList();
    frm.fncCreateForm_(QStringLiteral("TfrmBorrower"), false, QString(), -1);
    frm.fncCreateForm_(QStringLiteral("TfrmBorrowerAddEdit"), false, QString(), list);
    // Closing tag 0 while tag 1 still lives keeps both records.
    frm.prcCloseForm_FromTagNo(0);
    EXPECT_EQ(frm.IntegratedForms().size(), 2u);
    // Closing the last live screen empties both the records and the parameter lists, so tags and
    // list ids start again at 0.
    frm.prcCloseForm_FromTagNo(1);
    EXPECT_EQ(tabs().count(), 0);
    EXPECT_TRUE(frm.IntegratedForms().empty());
    EXPECT_TRUE(frm.IntegratedFormParams().empty());
    EXPECT_EQ(frm.fncCreateParamList(), 0);
    EXPECT_EQ(frm.fncCreateForm_(QStringLiteral("TfrmLoanView"), false, QString(), 0), 0);
    EXPECT_EQ(frm.tabTag(0), 0);
}

TEST_F(Workspace, TabsFindTheirScreensByTagAfterBeingMoved)
{
    for (const char *cls : {"TfrmBorrower", "TfrmSysUsers", "TfrmLoanView"})
        frm.fncCreateForm_(QString::fromLatin1(cls), false, QString(), -1);
    // Tab index and tag now differ: tab 0 holds tag 2.
    tabs().moveTab(2, 0);  // as a drag does
    EXPECT_EQ(tabTexts(), (QStringList{QStringLiteral("Loan/Deposit View"), QStringLiteral("Borrowers"),
                                       QStringLiteral("User Management")}));
    tabs().setCurrentIndex(0);
    EXPECT_EQ(visibleTag(), 2);
    tabs().setCurrentIndex(2);
    EXPECT_EQ(visibleTag(), 1);
    // prcUpdateTabCaption takes a tag, not a tab index: tag 0 sits at tab 1, and its panel keeps
    // the screen's caption.
    frm.prcUpdateTabCaption(0, QStringLiteral("Borrowers (2)"));
    EXPECT_EQ(tabs().tabText(1), QStringLiteral("Borrowers (2)"));
    EXPECT_EQ(frm.IntegratedForms()[0].sTabCaption, QStringLiteral("Borrowers (2)"));
    EXPECT_EQ(static_cast<CaptionPanel *>(frm.IntegratedForms()[0].tPanel.data())->caption(),
              QStringLiteral("Borrowers"));
    // Tag 1 is at tab 2; freeing it leaves the other records, and so their tags, where they were.
    frm.prcCloseForm_FromTagNo(1);
    EXPECT_EQ(tabTexts(),
              (QStringList{QStringLiteral("Loan/Deposit View"), QStringLiteral("Borrowers (2)")}));
    EXPECT_EQ(frm.IntegratedForms()[1].cClassName, QStringLiteral("FREE_TfrmSysUsers"));
    EXPECT_EQ(frm.IntegratedForms()[0].cClassName, QStringLiteral("TfrmBorrower"));
    EXPECT_EQ(frm.IntegratedForms()[2].cClassName, QStringLiteral("TfrmLoanView"));
}

TEST_F(Workspace, TabCaptionsChangeOnlyForLiveScreens)
{
    frm.fncCreateForm_(QStringLiteral("TfrmBorrower"), false, QString(), -1);
    frm.fncCreateForm_(QStringLiteral("TfrmSysUsers"), false, QString(), -1);
    frm.prcCloseForm_FromTagNo(0);
    // Updates for a freed tag, a tag past the end and a negative tag change nothing and raise no
    // error.
    frm.prcUpdateTabCaption(0, QStringLiteral("dead"));
    frm.prcUpdateTabCaption(7, QStringLiteral("none"));
    frm.prcUpdateTabCaption(-1, QStringLiteral("none"));
    EXPECT_EQ(tabTexts(), QStringList{QStringLiteral("User Management")});
    EXPECT_TRUE(frm.IntegratedForms()[0].sTabCaption.isEmpty());
}

TEST_F(Workspace, AScreenCanCloseItsOwnTab)
{
    const int tag = frm.fncCreateForm_(QStringLiteral("TfrmLoanStatementBatch"), false, QString(), -1);
    frm.fncCreateForm_(QStringLiteral("TfrmBorrower"), false, QString(), -1);
    QPointer<TestScreen> s = screen(tag);
    // The button is a child of the screen, so it goes when the screen is deleted.
    auto *btnClose = new QPushButton(s);
    // The screen is the connection's context, so the connection ends with it; the close runs
    // inside the screen's own click handler, and since deletion is deferred the screen outlives
    // the call.
    QObject::connect(btnClose, &QPushButton::clicked, s,
                     [s] { TWorkspace::instance()->prcCloseForm_FromTagNo(fncFormTag(s)); });
    btnClose->click();
    EXPECT_EQ(tabTexts(), QStringList{QStringLiteral("Borrowers")});
    flushDeletes();
    EXPECT_FALSE(s);
}

TEST_F(Workspace, AClassThatIsNotRegisteredLeavesNothingBehind)
{
    frm.fncCreateForm_(QStringLiteral("TfrmBorrower"), false, QString(), -1);
    try {
        frm.fncCreateForm_(QStringLiteral("TfrmCollateral"), false, QString(), -1);
        // Reached only when no Error is thrown.
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Class TfrmCollateral not found"));
    }
    // The failed attempt adds no record, tab or CaptionPanel, keeps tag 0 showing and uses up no
    // tag: the next screen gets 1.
    EXPECT_EQ(frm.IntegratedForms().size(), 1u);
    EXPECT_EQ(tabs().count(), 1);
    EXPECT_EQ(visibleTag(), 0);
    EXPECT_EQ(frm.findChildren<CaptionPanel *>().size(), 1);
    EXPECT_EQ(frm.fncCreateForm_(QStringLiteral("TfrmSysUsers"), false, QString(), -1), 1);
}

TEST_F(Workspace, CloseAllTabsAsksFirst)
{
    // with nothing open the question is still asked
    dialogs->answer(BoxAnswer::Yes);
    // Triggered through the menu action found by object name; later steps call the slot directly.
    frm.findChild<QAction *>(QStringLiteral("CloseAllTabs1"))->trigger();
    EXPECT_EQ(dialogs->texts(), QStringList{QStringLiteral("Are you sure you want to Close All Tabs?")});
    EXPECT_EQ(dialogs->shown().back().kind, BoxKind::Confirmation);

    // One list is shared by all three screens.
    const int list = frm.fncCreateParamList();
    for (const char *cls : {"TfrmBorrower", "TfrmSysUsers", "TfrmLoanView"})
        frm.fncCreateForm_(QString::fromLatin1(cls), false, QString(), list);
    // Held as QPointers so their deletion can be seen after the flush.
    std::vector<QPointer<TestScreen>> screens{screen(0), screen(1), screen(2)};

    dialogs->clear();
    // Cancel: one question, nothing closed.
    dialogs->answer(BoxAnswer::Cancel);
    frm.CloseAllTabs1Click();
    EXPECT_EQ(dialogs->texts().size(), 1);
    EXPECT_EQ(tabs().count(), 3);
    for (const auto &s : screens)
        EXPECT_EQ(s->closes, 0);

    // Yes: every close handler runs once and, with no live screen left, both vectors are emptied,
    // so the next tag is 0.
    dialogs->answer(BoxAnswer::Yes);
    frm.CloseAllTabs1Click();
    EXPECT_EQ(tabs().count(), 0);
    for (const auto &s : screens)
        EXPECT_EQ(s->closes, 1);
    EXPECT_TRUE(frm.IntegratedForms().empty());
    EXPECT_TRUE(frm.IntegratedFormParams().empty());
    flushDeletes();
    for (const auto &s : screens)
        EXPECT_FALSE(s);
    EXPECT_EQ(frm.fncCreateForm_(QStringLiteral("TfrmBorrower"), false, QString(), -1), 0);
}

TEST_F(Workspace, ClosingTheMainWindowClosesEveryScreenAndEnds)
{
    for (const char *cls : {"TfrmBorrower", "TfrmSysUsers"})
        frm.fncCreateForm_(QString::fromLatin1(cls), false, QString(), -1);
    // Tag 0 is freed beforehand, so the window close meets one live screen and one freed record.
    frm.prcCloseForm_FromTagNo(0);
    QPointer<TestScreen> live = screen(1);
    // Unlike closing the last tab, closing the window frees every record but leaves them in the
    // vector, and calls the end handler.
    frm.close();
    EXPECT_TRUE(ended);
    EXPECT_EQ(live->closes, 1);
    EXPECT_EQ(frm.IntegratedForms()[0].cClassName, QStringLiteral("FREE_TfrmBorrower"));
    EXPECT_EQ(frm.IntegratedForms()[1].cClassName, QStringLiteral("FREE_TfrmSysUsers"));
    EXPECT_FALSE(frm.IntegratedForms()[1].tPanel);
    EXPECT_TRUE(frm.IntegratedForms()[1].sTabCaption.isEmpty());
    flushDeletes();
    EXPECT_FALSE(live);
}
