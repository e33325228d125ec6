// The mandate contract register: its filters and their refusals, the nested
// traces and the button rules, approving and declining with the database's
// texts, and the editor opened in its modes with its parameters and captions.
#include "MandatesTestSupport.h"

#include "common/LoginGlobals.h"
#include "widgets/NamedColors.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

// Fixture over MandatesTest with three readers: the contract numbers the register grid lists,
// whether a named button is enabled, and a trace's stored status read straight from the database
// rather than from the screen.
class Register : public MandatesTest {
public:
    // Takes cContractNumber from each row that grdMandateContracts shows, in grid order; every
    // test compares it with an ordered list, so row order counts.
    QStringList numbers(TfrmMandateContract *reg) { return shown(reg, "grdMandateContracts", "cContractNumber"); }
    bool enabled(QWidget *s, const char *button) { return child<QPushButton>(s, button)->isEnabled(); }
    QString traceStatus(const QString &number)
    {
        // The status comes back as text through scalar, so an approved trace is compared with "1",
        // not with an integer.
        return scalar(QStringLiteral("select iActionStatus from tblMandate_Trace_Contract where cSystemTraceNumber = $1"),
                      {number});
    }
};

}  // namespace

// The seed gives two contracts, MC000001 and MC000002; on opening, the copy and print buttons
// start disabled.
TEST_F(Register, FiltersAndTheirRefusals)
{
    TfrmMandateContract *reg = openRegister();
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(numbers(reg), QStringList({"MC000001", "MC000002"}));
    for (const char *b : {"btnCopyToNew", "btnPrintMC", "btnPrintTrace"})
        EXPECT_FALSE(enabled(reg, b)) << b;

    // Borrower and then Lender are chosen with nothing picked; each refresh is refused with its
    // own confirmation-kind box, and the grid keeps its earlier rows.
    child<QRadioButton>(reg, "rbBorrower")->click();
    click(reg, "btnRefresh");
    child<QRadioButton>(reg, "rbLender")->click();
    click(reg, "btnRefresh");
    EXPECT_EQ(dialogs->texts(), QStringList({"You must select a Borrower", "You must select a Lender"}));
    for (const auto &shownBox : dialogs->shown())
        EXPECT_EQ(shownBox.kind, BoxKind::Confirmation);
    EXPECT_EQ(numbers(reg), QStringList({"MC000001", "MC000002"})) << "a refusal leaves the list as it was";
    dialogs->clear();

    // A lender pick narrows the list to MC000002. The borrower pick that follows counts only after
    // rbBorrower is selected, so the radio button decides which lookup filters.
    pick(child<LookupControl>(reg, "lupLender"), QStringLiteral("AMARAFUND"));
    click(reg, "btnRefresh");
    EXPECT_EQ(numbers(reg), QStringList({"MC000002"}));
    pick(child<LookupControl>(reg, "lupBorrower"), QStringLiteral("KHGROUP"));
    child<QRadioButton>(reg, "rbBorrower")->click();
    click(reg, "btnRefresh");
    EXPECT_EQ(numbers(reg), QStringList({"MC000001"}));
    child<QRadioButton>(reg, "rbViewAll")->click();
    click(reg, "btnRefresh");
    EXPECT_EQ(numbers(reg), QStringList({"MC000001", "MC000002"})) << "picks are ignored under View All";

    // MC000002 is made inactive in the database, behind the screen's back, so Only Active drops
    // it. The box is unchecked again so the review cases below filter on review date alone.
    exec(QStringLiteral("update tblMandateContract set bActive = false where cContractNumber = 'MC000002'"));
    child<QCheckBox>(reg, "cbxOnlyActive")->setChecked(true);
    click(reg, "btnRefresh");
    EXPECT_EQ(numbers(reg), QStringList({"MC000001"}));
    child<QCheckBox>(reg, "cbxOnlyActive")->setChecked(false);

    // review dates against today's server date: due exactly three months on
    // is kept, a day later is not, overdue is kept, none is not
    struct Case {
        // SQL expression spliced into the update as it stands, so the server works it out against
        // its own current_date.
        const char *review;
        // Whether MC000001 should still be listed under Only To Review.
        bool kept;
    };
    // The first two cases pin the boundary: exactly three months ahead is listed, and one day
    // later is not.
    const Case cases[] = {{"current_date + interval '3 months'", true},
                          {"current_date + interval '3 months' + interval '1 day'", false},
                          {"current_date - 40", true},
                          {"null", false}};
    child<QCheckBox>(reg, "cbxOnlyToReview")->setChecked(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.review);
        exec(QStringLiteral("update tblMandateContract set dReviewDate = %1 where cContractNumber = 'MC000001'")
                 .arg(QString::fromLatin1(c.review)));
        // MC000002 gets a null review date each round, so the expected list is always MC000001
        // alone or empty.
        exec(QStringLiteral("update tblMandateContract set dReviewDate = null where cContractNumber = 'MC000002'"));
        click(reg, "btnRefresh");
        EXPECT_EQ(numbers(reg), c.kept ? QStringList({"MC000001"}) : QStringList());
    }
    // None of the filter steps after the earlier clear raised a box.
    EXPECT_TRUE(dialogs->texts().isEmpty());
}

TEST_F(Register, TracesUnderTheExpandedRowAndTheButtonRules)
{
    TfrmMandateContract *reg = openRegister();
    ASSERT_NE(reg, nullptr);
    // With a contract current but nothing expanded, Edit is enabled and every trace command is
    // disabled.
    EXPECT_TRUE(enabled(reg, "btnEdit"));
    for (const char *b : {"btnEditTrace", "btnViewTrace", "btnApproveTrace", "btnDeclineTrace"})
        EXPECT_FALSE(enabled(reg, b)) << b;

    // Expanding MC000002 opens its trace query. The seed gives it two traces, approved first and
    // new second, both submitted by clerk.
    expand(reg, QStringLiteral("MC000002"));
    Query *traces = query(reg, "qryMandate_Trace_Contract");
    ASSERT_TRUE(traces->isOpen());
    EXPECT_EQ(shown(reg, "grdMandate_Trace_Contract", "cActionStatus"), QStringList({"Approved", "New"}));
    EXPECT_EQ(shown(reg, "grdMandate_Trace_Contract", "cUserSubmitted"), QStringList({"clerk", "clerk"}));
    // an approved trace can only be viewed
    EXPECT_TRUE(enabled(reg, "btnViewTrace"));
    // On the approved trace at row 0, View is the only trace command enabled.
    for (const char *b : {"btnEditTrace", "btnApproveTrace", "btnDeclineTrace"})
        EXPECT_FALSE(enabled(reg, b)) << b;
    // Moving to the new trace and settling lets the button states follow the current trace, so all
    // four become enabled.
    traces->moveTo(1);
    settle();
    for (const char *b : {"btnEditTrace", "btnViewTrace", "btnApproveTrace", "btnDeclineTrace"})
        EXPECT_TRUE(enabled(reg, b)) << b;

    // colours by status: approved in the hot-light colour, new as window text
    DataGrid *tg = grid(reg, "grdMandate_Trace_Contract");
    // The colour is read through the grid model's ForegroundRole for each row and compared with
    // the named system colours.
    const int status = tg->columnIndex(QStringLiteral("cActionStatus"));
    EXPECT_EQ(tg->model()->index(0, status).data(Qt::ForegroundRole).value<QBrush>().color(), namedColor(clHotLight));
    EXPECT_EQ(tg->model()->index(1, status).data(Qt::ForegroundRole).value<QBrush>().color(), namedColor(clWindowText));

    // collapsing closes the traces and disables their commands
    grid(reg, "grdMandateContracts")->collapseRow();
    // Settling after the collapse lets the trace query close before the checks below.
    settle();
    EXPECT_FALSE(traces->isOpen());
    for (const char *b : {"btnEditTrace", "btnViewTrace", "btnApproveTrace", "btnDeclineTrace"})
        EXPECT_FALSE(enabled(reg, b)) << b;
    // The handlers are called directly because their buttons are disabled; this reaches each
    // handler's own guard and its "no records" message.
    reg->btnApproveTraceClick();
    reg->btnEditTraceClick();
    EXPECT_EQ(dialogs->texts(), QStringList({"There is no Records to Approve. Please Expand and select a Trace",
                                             "There is no Records to Edit. Please Expand and select a Trace"}));
}

TEST_F(Register, ApproveAndDeclineShowTheDatabasesTexts)
{
    TfrmMandateContract *reg = openRegister();
    ASSERT_NE(reg, nullptr);
    expand(reg, QStringLiteral("MC000002"));
    Query *traces = query(reg, "qryMandate_Trace_Contract");
    traces->moveTo(1);
    // The pending trace's number is kept before approving, because both lists are read again
    // afterwards and the current row may move.
    const QString pending = traces->field(u"cSystemTraceNumber").asString();
    click(reg, "btnApproveTrace");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    // Approving raised no box and stored status 1 for that trace.
    EXPECT_EQ(traceStatus(pending), QStringLiteral("1"));
    // both lists read again: the new limit shows, the trace is still in view
    Query *contracts = query(reg, "qryMandateContracts");
    // After the approval, the contract list, read again, shows the limit the trace carried.
    EXPECT_EQ(contracts->field(u"fLimit").displayText(), QStringLiteral("45000000"));
    ASSERT_TRUE(traces->isOpen());
    EXPECT_EQ(traces->field(u"cActionStatus").asString(), QStringLiteral("Approved"));
    EXPECT_FALSE(enabled(reg, "btnApproveTrace"));
    // Decline is called directly because its button is off for an actioned trace; the handler's
    // own check refuses it.
    reg->btnDeclineTraceClick();
    EXPECT_EQ(dialogs->texts(), QStringList({"This Trace is already actioned, you cannot action it again."}));
    dialogs->clear();

    // a trace this user submitted: four eyes, in the database's words
    const QString contract = contractId(QStringLiteral("MC000001"));
    // Adds a new trace on MC000001 submitted under iCurrentUserID, the signed-in user, so
    // approving or declining it must be refused.
    exec(QStringLiteral("call spMandateContractAddEditTrace(1, $1::bigint, 0, $2::int, null, null, null, 'A', 'B',"
                        " 'C', true, null, 5000, 'mine', '', 0, 0, '')"),
         {contract, QString::number(iCurrentUserID)});
    expand(reg, QStringLiteral("MC000001"));
    // Moves to the last trace, which is expected to be the one just added, and settles so its
    // buttons are enabled.
    traces->last();
    settle();
    click(reg, "btnDeclineTrace");
    click(reg, "btnApproveTrace");
    // The refusal texts come from the database, in the order of the clicks (decline, then
    // approve), and each is an information box.
    EXPECT_EQ(dialogs->texts(), QStringList({"You submitted this Trace; another user must decline it.",
                                             "You submitted this Trace; another user must approve it."}));
    for (const auto &shownBox : dialogs->shown())
        EXPECT_EQ(shownBox.kind, BoxKind::Information);
    // The refused trace keeps status 0.
    EXPECT_EQ(traces->field(u"iActionStatus").asInt(), 0);
}

TEST_F(Register, TheEditorOpensInItsModesWithItsParametersAndCaptions)
{
    TfrmMandateContract *reg = openRegister();
    ASSERT_NE(reg, nullptr);
    // The id is converted to qint64 so it can be compared with idMandateContract.
    const qint64 mc1 = contractId(QStringLiteral("MC000001")).toLongLong();
    struct Case {
        const char *button;
        bool trace;
        int mode;
        const char *caption;
    };
    // Modes: 0 Add, 1 Edit, 3 View and 4 trace View. Add opens with contract id 0, the others with
    // MC000001's id, and only trace View carries a trace id.
    const Case cases[] = {{"btnAdd", false, 0, "New MC"},
                          {"btnEdit", false, 1, "Edit MC000001"},
                          {"btnView", false, 3, "View MC000001"},
                          {"btnViewTrace", true, 4, "View MCT0000001"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        QWidget *regTab = reg;
        // Each round goes back to tab 0, the register, because the previous round left the
        // editor's tab current.
        frm().tabBar()->setCurrentIndex(0);
        settle();
        // Trace View needs an expanded contract with a current trace.
        if (c.trace)
            expand(reg, QStringLiteral("MC000001"));
        TfrmMandateContractAddEdit *e = openEditor(reg, c.button);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(currentTabText(), QString::fromLatin1(c.caption));
        EXPECT_EQ(e->iAction(), c.mode);
        EXPECT_EQ(e->idMandateContract(), c.mode == 0 ? 0 : mc1);
        EXPECT_EQ(e->idMandateTraceContract() != 0, c.trace);
        (void)regTab;
    }
    // a link does what View does; a click counts only on the current row's own text
    frm().tabBar()->setCurrentIndex(0);
    settle();
    DataGrid *g = grid(reg, "grdMandateContracts");
    // Collapsing first puts contract row 1 directly under row 0, so the link rectangle for row 1
    // is its own row and not a trace band.
    g->collapseRow();
    settle();
    // Clicks the centre of row 1's contract-number link; this opens View on MC000002, the same as
    // the View button would.
    QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, g->linkRect(1, QStringLiteral("cContractNumber")).center());
    settle();
    EXPECT_EQ(currentTabText(), QStringLiteral("View MC000002"));

    // Edit with nothing listed: the message, then the register refreshes
    frm().tabBar()->setCurrentIndex(0);
    settle();
    // DVANWYK has no contracts, so the list is empty and Edit is disabled. The handler is then
    // called directly to reach its message.
    pick(child<LookupControl>(reg, "lupBorrower"), QStringLiteral("DVANWYK"));
    child<QRadioButton>(reg, "rbBorrower")->click();
    click(reg, "btnRefresh");
    EXPECT_TRUE(numbers(reg).isEmpty());
    EXPECT_FALSE(enabled(reg, "btnEdit"));
    reg->btnEditClick();
    EXPECT_EQ(dialogs->texts(),
              QStringList({"There is no records to Edit. Please Refresh then select a Mandate Contract"}));
}
