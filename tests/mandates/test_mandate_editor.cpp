// The mandate contract editor: a new contract from the defaults through the
// links to an approval by a second user, a change as a new trace, a new
// trace edited again, the checks before a save in their order, the rules of
// the three lists, and a save that fails half-way leaving nothing behind.
#include "MandatesTestSupport.h"

#include "common/LoginGlobals.h"
#include "widgets/FieldEditors.h"
#include "widgets/NamedColors.h"

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

// Fixture for the editor tests that keeps the register it opened, so a test can return to it after
// saving.
class Editor : public MandatesTest {
public:
    TfrmMandateContractAddEdit *openNew()
    {
        reg = openRegister();
        return reg ? openEditor(reg, "btnAdd") : nullptr;
    }
    // When traceRow is zero or more, the contract is expanded and its trace list moved to that row
    // before the button is clicked, because btnEditTrace acts on the current trace; a negative
    // traceRow clicks with only the contract made current.
    TfrmMandateContractAddEdit *openOn(const QString &contract, const char *button, int traceRow = -1)
    {
        reg = openRegister();
        if (!reg)
            return nullptr;
        // Makes the contract the current register row so the button acts on it.
        query(reg, "qryMandateContracts")->locate(u"cContractNumber", Value(contract));
        if (traceRow >= 0) {
            expand(reg, contract);
            query(reg, "qryMandate_Trace_Contract")->moveTo(traceRow);
            settle();
        }
        return openEditor(reg, button);
    }
    QString id(const char *table, const char *codeColumn, const char *code)
    {
        return idOf(QString::fromLatin1(table), QString::fromLatin1(codeColumn), QString::fromLatin1(code));
    }
    // Turns the code's database id into an integer Value, the form the grid fields take.
    Value lender(const char *code) { return Value(id("mtblLender", "cLenderCode", code).toInt()); }
    Value product(const char *code) { return Value(id("mtblProduct", "cProductCode", code).toInt()); }
    Value currency(const char *code)
    {
        // Currencies are looked up by code in tblSysCurrency, which is not reached through idOf.
        return Value(scalar(QStringLiteral("select idCurrency from tblSysCurrency where cCurrCode = $1"),
                            {QString::fromLatin1(code)})
                         .toInt());
    }
    // Fills the four fields the save checks ask for first (borrower, lender, currency, limit) plus
    // an in-house number typed in lower case.
    void fillHeader(QWidget *e, const QString &limit)
    {
        pick(child<LookupControl>(e, "lupBorrower"), QStringLiteral("DVANWYK"));
        pick(child<LookupControl>(e, "lupLender"), QStringLiteral("NORTHCAPE"));
        pick(child<LookupControl>(e, "lupCurrency"), QStringLiteral("ZAR"));
        typeText(edit(e, "edtLimit"), limit);
        typeText(edit(e, "edtInhouseMandateNo"), QStringLiteral("im-77"));
    }
    // Rows of a trace's list as "a|b|..." lines.
    QStringList traceRows(const QString &sql, const QString &idTrace)
    {
        // The statement must take idTrace as $1, and each row's columns come back joined by '|',
        // as in "RCF|4000000.0000".
        QStringList out;
        for (const QStringList &r : db.session().rows(sql, {idTrace}))
            out << r.join(u'|');
        return out;
    }

    // Set by openNew and openOn, and later used to return to the register for approval.
    TfrmMandateContract *reg = nullptr;
};

}  // namespace

TEST_F(Editor, ANewContractWithDefaultsLinksAndLimitsIsApprovedByASecondUser)
{
    TfrmMandateContractAddEdit *e = openNew();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->iAction(), 0);
    // The contract and trace numbers are shown before the save, and they stay the same once it is
    // stored.
    EXPECT_EQ(edit(e, "edtContractNumber")->text(), QStringLiteral("MC000003"));
    EXPECT_EQ(edit(e, "edtSystemTraceNumber")->text(), QStringLiteral("MCT0000004"));
    // A leading '*' marks the created date of a contract that has not been saved yet.
    EXPECT_TRUE(child<QLabel>(e, "lblDateCreated")->text().startsWith(u'*'));
    // the default products are listed at once, without limits while the box is empty
    EXPECT_EQ(shown(e, "grdMCProducts", "lup_ProductCode"), QStringList({"RCF", "TERM"}));
    EXPECT_EQ(shown(e, "grdMCProducts", "fLimit"), QStringList({"", ""}));

    fillHeader(e, QStringLiteral("10,000,000.00"));
    EXPECT_EQ(child<QLabel>(e, "lblLenderName")->text(), QStringLiteral("Northcape Bank Ltd"));
    click(e, "btnReloadProducts");
    // The default products share the limit 40% and 60%: 10,000,000 × 0.4 = 4,000,000 and × 0.6 =
    // 6,000,000.
    EXPECT_EQ(shown(e, "grdMCProducts", "fLimit"), QStringList({"4,000,000.00", "6,000,000.00"}));
    click(e, "btnReloadParticipants");
    EXPECT_EQ(shown(e, "grdMCParticipants", "lup_Type"), QStringList({"Total", "Lend"}));
    // The Total line takes the whole limit, while the Lend line stays empty until a share is
    // typed.
    EXPECT_EQ(shown(e, "grdMCParticipants", "fLimit"), QStringList({"10,000,000.00", ""}));
    // the Lend line takes its share, a risk participant the rest
    Query *parts = gridSet(e, "grdMCParticipants");
    // Row 1 is the Lend line.
    parts->moveTo(1);
    parts->edit();
    parts->field(u"fLimit").setDecimal(Decimal(7000000));
    parts->post();
    addRow(e, "grdMCParticipants", {{QStringLiteral("iType"), Value(3)},
                                    {QStringLiteral("idLender_Participant"), lender("SILVERREEF")},
                                    {QStringLiteral("idCurrency"), currency("ZAR")},
                                    {QStringLiteral("fLimit"), Value(Decimal(3000000))}});
    // The footer is 7,000,000 + 3,000,000 = 10,000,000, so the Total line's 10,000,000 is left out
    // of the sum.
    EXPECT_EQ(grid(e, "grdMCParticipants")->footerText(QStringLiteral("fLimit")), QStringLiteral("10,000,000.00"));

    // Creating the sub-limits moves to the overview page, locks the products and participants
    // lists, disables itself and enables the limits recalculation.
    click(e, "btnCreateSubLimits");
    EXPECT_EQ(child<QTabWidget>(e, "pgcMain")->currentWidget()->objectName(), QStringLiteral("tsOverview"));
    EXPECT_TRUE(grid(e, "grdMCProducts")->isReadOnly());
    EXPECT_TRUE(grid(e, "grdMCParticipants")->isReadOnly());
    EXPECT_FALSE(child<QPushButton>(e, "btnCreateSubLimits")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(e, "btnRecalcLimits_Limits")->isEnabled());
    // Six lines: each of the three participant lines gets one limit row per product.
    EXPECT_EQ(shown(e, "grdMCLimits", "lup_Type"), QStringList({"Total", "Total", "Lend", "Lend", "Part", "Part"}));
    Query *lims = gridSet(e, "grdMCLimits");
    // Row 4 is the Part line's RCF limit, which is stored as 1,200,000 below.
    lims->moveTo(4);
    lims->edit();
    lims->field(u"fLimit").setDecimal(Decimal(1200000));
    lims->post();

    click(e, "btnSave");
    ASSERT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    // After the save the editor reports 4, and the tab is retitled, but the contract and trace
    // numbers are unchanged.
    EXPECT_EQ(e->iAction(), 4);
    EXPECT_EQ(currentTabText(), QStringLiteral("New MC"));
    EXPECT_EQ(edit(e, "edtContractNumber")->text(), QStringLiteral("MC000003"));
    EXPECT_EQ(edit(e, "edtSystemTraceNumber")->text(), QStringLiteral("MCT0000004"));
    EXPECT_FALSE(child<QPushButton>(e, "btnSave")->isEnabled());
    // the stored version takes no change in its header, and looks it
    for (const char *box : {"edtInhouseMandateNo", "edtLimit", "edtNote"})
        EXPECT_TRUE(edit(e, box)->isReadOnly()) << box;
    auto *review = child<DateEdit>(e, "dtpReviewDate");
    EXPECT_TRUE(review->isReadOnly());
    // A read-only date box is painted in cl3DLight so it looks locked like the text boxes.
    EXPECT_EQ(review->palette().color(QPalette::Active, QPalette::Base), namedColor(cl3DLight));
    const QString trace = QString::number(e->idMandateTraceContract());
    // The in-house number typed as "im-77" is stored upper-cased, and the limit is stored with
    // four decimals.
    EXPECT_EQ(scalar(QStringLiteral("select iActionStatus || ' ' || fLimit || ' ' || cInhouseMandateNo"
                                    " from tblMandate_Trace_Contract where idMandateTraceContract = $1"),
                     {trace}),
              QStringLiteral("0 10000000.0000 IM-77"));
    EXPECT_EQ(traceRows(QStringLiteral("select p.cProductCode, t.fLimit from tblMandate_Trace_Products t join"
                                       " mtblProduct p using (idProduct) where idMandateTraceContract = $1"
                                       " order by 1"),
                        trace),
              QStringList({"RCF|4000000.0000", "TERM|6000000.0000"}));
    // iType 1, 2 and 3 are the lines the grids label Total, Lend and Part.
    EXPECT_EQ(traceRows(QStringLiteral("select t.iType, l.cLenderCode, t.fLimit from tblMandate_Trace_Participants t"
                                       " join mtblLender l on l.idLender = t.idLender_Participant"
                                       " where idMandateTraceContract = $1 order by 1"),
                        trace),
              QStringList({"1|NORTHCAPE|10000000.0000", "2|NORTHCAPE|7000000.0000", "3|SILVERREEF|3000000.0000"}));
    EXPECT_EQ(traceRows(QStringLiteral("select t.iType, p.cProductCode, coalesce(t.fLimit::text, '-')"
                                       " from tblMandate_Trace_Limits t join mtblProduct p using (idProduct)"
                                       " where idMandateTraceContract = $1 order by 1, 2"),
                        trace),
              QStringList({"1|RCF|4000000.0000", "1|TERM|6000000.0000", "2|RCF|4000000.0000", "2|TERM|6000000.0000",
                           "3|RCF|1200000.0000", "3|TERM|6000000.0000"}));

    // four eyes: the submitter is refused, a second user approves
    frm().tabBar()->setCurrentIndex(0);
    // Back on the register, a refresh is needed before the new contract can be expanded.
    settle();
    click(reg, "btnRefresh");
    expand(reg, QStringLiteral("MC000003"));
    click(reg, "btnApproveTrace");
    EXPECT_EQ(dialogs->texts(), QStringList({"You submitted this Trace; another user must approve it."}));
    // the second user: the server acts for the user the session is bound to
    iCurrentUserID = userId(QStringLiteral("admin"));
    // No where clause is used, so every session row is bound to the admin, including this test's
    // own.
    db.session().exec(QStringLiteral("update tblSysSessions set idUser = $1"), {QString::number(iCurrentUserID)});
    click(reg, "btnApproveTrace");
    EXPECT_EQ(dialogs->texts().size(), 1);
    // Approval sets the contract's status and limit and copies the trace's six limit rows under
    // the contract itself.
    EXPECT_EQ(scalar(QStringLiteral("select cStatus || ' ' || fLimit || ' ' || bActive || ' ' ||"
                                    " (select count(*) from tblMandateLimits x where x.idMandateContract ="
                                    " c.idMandateContract) from tblMandateContract c where cContractNumber = 'MC000003'")),
              QStringLiteral("Approved 10000000.0000 false 6"));
}

TEST_F(Editor, AnEditIsANewTraceAndEditingANewTraceCancelsIt)
{
    // mode 1: the contract's lists copied into a new trace
    TfrmMandateContractAddEdit *e = openOn(QStringLiteral("MC000001"), "btnEdit");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(edit(e, "edtLimit")->text(), QStringLiteral("250,000,000.00"));
    // Editing a stored contract starts a new trace, so it gets the next trace number rather than
    // the current one.
    EXPECT_EQ(edit(e, "edtSystemTraceNumber")->text(), QStringLiteral("MCT0000004"));
    edit(e, "edtLimit")->clear();
    typeText(edit(e, "edtLimit"), QStringLiteral("260000000"));
    typeText(edit(e, "edtNote"), QStringLiteral("limit up"));
    click(e, "btnSave");
    ASSERT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    const QString first = QString::number(e->idMandateTraceContract());
    // The new trace starts with status 0, points through idFromTrace at the contract's last
    // updated trace, and carries a copy of all six limit rows.
    EXPECT_EQ(scalar(QStringLiteral("select iActionStatus || ' ' || fLimit || ' ' || cNote || ' ' ||"
                                    " (idFromTrace = (select idLastUpdatedTrace from tblMandateContract c where"
                                    " c.idMandateContract = t.idMandateContract)) || ' ' ||"
                                    " (select count(*) from tblMandate_Trace_Limits x where"
                                    " x.idMandateTraceContract = t.idMandateTraceContract)"
                                    " from tblMandate_Trace_Contract t where idMandateTraceContract = $1"),
                     {first}),
              QStringLiteral("0 260000000.0000 LIMIT UP true 6"));
    // the Total lines follow the new main limit
    EXPECT_EQ(scalar(QStringLiteral("select fLimit from tblMandate_Trace_Participants where iType = 1 and"
                                    " idMandateTraceContract = $1"),
                     {first}),
              QStringLiteral("260000000.0000"));
    // The contract's own limit is unchanged until the new trace is approved.
    EXPECT_EQ(scalar(QStringLiteral("select fLimit from tblMandateContract where cContractNumber = 'MC000001'")),
              QStringLiteral("250000000.0000"));

    // mode 2 on that new trace: "*" while editing, the old trace cancelled
    TfrmMandateContractAddEdit *e2 = openOn(QStringLiteral("MC000001"), "btnEditTrace", 1);
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(e2->iAction(), 2);
    // While a trace is being edited, its number is shown with '*' appended.
    EXPECT_EQ(edit(e2, "edtSystemTraceNumber")->text(), QStringLiteral("MCT0000004*"));
    EXPECT_EQ(edit(e2, "edtLimit")->text(), QStringLiteral("260,000,000.00"));
    // a second editor of the same trace, saved later
    TfrmMandateContractAddEdit *late = openOn(QStringLiteral("MC000001"), "btnEditTrace", 1);
    ASSERT_NE(late, nullptr);
    click(e2, "btnSave");
    ASSERT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    // Saving over a pending trace marks the old one with status 3 and writes a fresh trace, which
    // takes the next number.
    EXPECT_EQ(scalar(QStringLiteral("select iActionStatus from tblMandate_Trace_Contract where"
                                    " idMandateTraceContract = $1"),
                     {first}),
              QStringLiteral("3"));
    EXPECT_EQ(edit(e2, "edtSystemTraceNumber")->text(), QStringLiteral("MCT0000005"));
    // Counted now so the refused save of the late editor can be shown to add no trace and no list
    // rows.
    const int traces = count(QStringLiteral("tblMandate_Trace_Contract"));
    const int limitRows = count(QStringLiteral("tblMandate_Trace_Limits"));
    click(late, "btnSave");
    EXPECT_EQ(dialogs->texts(), QStringList({"This Trace is already actioned, it can no longer be edited."}));
    EXPECT_EQ(count(QStringLiteral("tblMandate_Trace_Contract")), traces);
    EXPECT_EQ(count(QStringLiteral("tblMandate_Trace_Limits")), limitRows) << "no lists after a refusal";
    EXPECT_EQ(late->iAction(), 2) << "the screen keeps what was typed";
}

// The "Limit" box shows 2 decimals of a limit stored with up to 4: saving
// with the box as it was filled keeps the stored limit (and the Total lines
// that follow it); a limit typed is saved as typed.
TEST_F(Editor, TheLimitIsSavedAsStoredUnlessTheUserRetypesIt)
{
    // A limit with four decimals, which the box can only show rounded to two.
    db.session().exec(QStringLiteral("update tblMandateContract set fLimit = 250000000.1250"
                                     " where cContractNumber = 'MC000001'"));
    const QString traceLimits = QStringLiteral(
        "select t.fLimit || ' ' || p.fLimit from tblMandate_Trace_Contract t"
        " join tblMandate_Trace_Participants p on p.idMandateTraceContract = t.idMandateTraceContract"
        " and p.iType = 1 where t.idMandateTraceContract = $1");

    // mode 1, only the note typed
    TfrmMandateContractAddEdit *e = openOn(QStringLiteral("MC000001"), "btnEdit");
    ASSERT_NE(e, nullptr);
    // .1250 shows as .13 after rounding to two places.
    EXPECT_EQ(edit(e, "edtLimit")->text(), QStringLiteral("250,000,000.13"));
    typeText(edit(e, "edtNote"), QStringLiteral("note only"));
    click(e, "btnSave");
    ASSERT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    // The trace and its Total line keep .1250 because the box was not retyped.
    EXPECT_EQ(scalar(traceLimits, {QString::number(e->idMandateTraceContract())}),
              QStringLiteral("250000000.1250 250000000.1250"));

    // mode 2 on that trace: left as filled, then a limit typed
    const struct {
        const char *name;
        QString typed;
        QString stored;
    } cases[] = {
        {"left as filled", {}, QStringLiteral("250000000.1250 250000000.1250")},
        {"typed", QStringLiteral("250000000.5"), QStringLiteral("250000000.5000 250000000.5000")},
    };
    for (const auto &c : cases) {
        // the newest trace, the last in the list
        const int newest = scalar(QStringLiteral("select count(*) - 1 from tblMandate_Trace_Contract"
                                                 " where idMandateContract = $1"),
                                  {contractId(QStringLiteral("MC000001"))})
                               .toInt();
        TfrmMandateContractAddEdit *e2 = openOn(QStringLiteral("MC000001"), "btnEditTrace", newest);
        ASSERT_NE(e2, nullptr) << c.name;
        ASSERT_EQ(e2->iAction(), 2) << c.name;
        // Each case opens on a trace holding .1250, shown rounded as .13.
        EXPECT_EQ(edit(e2, "edtLimit")->text(), QStringLiteral("250,000,000.13")) << c.name;
        if (!c.typed.isEmpty()) {
            edit(e2, "edtLimit")->clear();
            typeText(edit(e2, "edtLimit"), c.typed);
        }
        click(e2, "btnSave");
        ASSERT_TRUE(dialogs->texts().isEmpty()) << c.name << dialogs->texts().join(u'|').toStdString();
        EXPECT_EQ(scalar(traceLimits, {QString::number(e2->idMandateTraceContract())}), c.stored) << c.name;
        if (c.typed.isEmpty())
            db.session().exec(QStringLiteral("update tblMandate_Trace_Contract set fLimit = 250000000.1250"
                                             " where idMandateTraceContract = $1"),
                              {QString::number(e2->idMandateTraceContract())});
    }
}

TEST_F(Editor, TheChecksBeforeASaveRunInTheirOrder)
{
    TfrmMandateContractAddEdit *e = openNew();
    ASSERT_NE(e, nullptr);
    auto *pages = child<QTabWidget>(e, "pgcMain");
    // One save check: the message expected, the control that must get focus, the page that must be
    // shown, and the input that clears it so the next check is reached.
    struct Step {
        const char *message;
        const char *focus;
        const char *page;
        std::function<void()> mend;
    };
    const std::vector<Step> steps = {
        {"You must select a Borrower", "lupBorrower", "tsFacilities",
         [&] { pick(child<LookupControl>(e, "lupBorrower"), QStringLiteral("MARULA")); }},
        {"You must select a Lender", "lupLender", "tsFacilities",
         [&] { pick(child<LookupControl>(e, "lupLender"), QStringLiteral("AMARAFUND")); }},
        {"You must select a Currency", "lupCurrency", "tsFacilities",
         [&] { pick(child<LookupControl>(e, "lupCurrency"), QStringLiteral("ZAR")); }},
        {"You must enter a Limit", "edtLimit", "tsFacilities",
         [&] { typeText(edit(e, "edtLimit"), QStringLiteral("500")); }},
        {"Risk Participant Facilities not Complete, please add some Participants", "grdMCParticipants",
         "tsFacilities", [&] { click(e, "btnReloadParticipants"); }},
        {"Mandate Limits not Complete, please add some Mandate Limits", "grdMCLimits", "tsOverview",
         [&] { click(e, "btnCreateSubLimits"); }},
    };
    const int traces = count(QStringLiteral("tblMandate_Trace_Contract"));
    for (const Step &s : steps) {
        SCOPED_TRACE(s.message);
        dialogs->clear();
        // Back to the first page before each try, so a switch to the check's page can be seen.
        pages->setCurrentIndex(0);
        click(e, "btnSave");
        EXPECT_EQ(dialogs->texts(), QStringList({QString::fromLatin1(s.message)}));
        EXPECT_TRUE(!dialogs->shown().empty() && dialogs->shown()[0].kind == BoxKind::Confirmation);
        EXPECT_EQ(pages->currentWidget()->objectName(), QString::fromLatin1(s.page));
        QWidget *focus = child<QWidget>(e, s.focus);
        QWidget *has = e->window()->focusWidget();
        // The focus may land on a child of the named control, so a widget inside it also counts.
        EXPECT_TRUE(focus && (has == focus || focus->isAncestorOf(has))) << (has ? has->objectName().toStdString() : "");
        // A refused save writes no trace.
        EXPECT_EQ(count(QStringLiteral("tblMandate_Trace_Contract")), traces);
        s.mend();
    }
    // products first: a closed products list is the check before the participants
    gridSet(e, "grdMCProducts")->close();
    dialogs->clear();
    click(e, "btnSave");
    EXPECT_EQ(dialogs->texts(), QStringList({"Product Facilities not Complete, please add some Products"}));
    // The reload button is disabled once the sub-limits are created, so its slot is called
    // directly.
    e->btnReloadProductsClick();  // its button is locked while the links stand
    dialogs->clear();
    click(e, "btnSave");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    // With every check passed, the save writes exactly one trace.
    EXPECT_EQ(count(QStringLiteral("tblMandate_Trace_Contract")), traces + 1);
}

TEST_F(Editor, TheListsFollowTheirRules)
{
    // "Recalc Limits" leaves a product added by hand as it is
    TfrmMandateContractAddEdit *e = openNew();
    ASSERT_NE(e, nullptr);
    fillHeader(e, QStringLiteral("1000"));
    // A product added by hand, with a limit of its own.
    addRow(e, "grdMCProducts", {{QStringLiteral("idProduct"), product("BRIDGE")},
                                {QStringLiteral("fLimit"), Value(Decimal(123))}});
    click(e, "btnRecalcLimits_Products");
    EXPECT_EQ(shown(e, "grdMCProducts", "lup_ProductCode"), QStringList({"RCF", "TERM", "BRIDGE"}));
    // The defaults are shared again from 1000 (400 and 600), while the hand-added BRIDGE keeps
    // 123.
    EXPECT_EQ(shown(e, "grdMCProducts", "fLimit"), QStringList({"400.00", "600.00", "123.00"}));
    // a default share keeps the four places of the column, not the two shown
    edit(e, "edtLimit")->clear();
    typeText(edit(e, "edtLimit"), QStringLiteral("1000.0101"));
    click(e, "btnRecalcLimits_Products");
    {
        Query *pr = gridSet(e, "grdMCProducts");
        QStringList stored;
        for (int pos = 0; pos < pr->recordCount(); ++pos)
            stored << pr->row(pos).asDecimal(u"fLimit").normalized().toString();
        // Shares are stored to four places: 1000.0101 × 0.4 = 400.00404 gives 400.004, and × 0.6 =
        // 600.00606 gives 600.0061, while the grid would show 400.00 and 600.01.
        EXPECT_EQ(stored, QStringList({"400.004", "600.0061", "123"}));
    }
    // the footer: 0.00 once one line is in another currency; the Total row is fixed
    click(e, "btnReloadParticipants");
    Query *parts = gridSet(e, "grdMCParticipants");
    DataGrid *pg = grid(e, "grdMCParticipants");
    // On the Total line, delete is refused and its lender and limit cannot be changed.
    parts->first();
    settle();
    EXPECT_FALSE(pg->allowDelete());
    EXPECT_TRUE(pg->column(QStringLiteral("fLimit"))->isReadOnly());
    EXPECT_TRUE(pg->column(QStringLiteral("lup_LenderCode"))->isReadOnly());
    addRow(e, "grdMCParticipants", {{QStringLiteral("iType"), Value(3)},
                                    {QStringLiteral("idLender_Participant"), lender("SILVERREEF")},
                                    {QStringLiteral("idCurrency"), currency("ZAR")},
                                    {QStringLiteral("fLimit"), Value(Decimal(250))}});
    // The footer is 250 alone, since the Total line is not summed and the Lend line is empty.
    EXPECT_EQ(pg->footerText(QStringLiteral("fLimit")), QStringLiteral("250.00"));
    // The current row is now the added Part line, which can be deleted and have its lender
    // changed.
    EXPECT_TRUE(pg->allowDelete());
    EXPECT_FALSE(pg->column(QStringLiteral("lup_LenderCode"))->isReadOnly());
    addRow(e, "grdMCParticipants", {{QStringLiteral("iType"), Value(3)},
                                    {QStringLiteral("idLender_Participant"), lender("HARBOURDF")},
                                    {QStringLiteral("idCurrency"), currency("USD")},
                                    {QStringLiteral("fLimit"), Value(Decimal(10))}});
    // Once a USD line sits among ZAR lines, the footer shows 0.00 instead of a mixed sum.
    EXPECT_EQ(pg->footerText(QStringLiteral("fLimit")), QStringLiteral("0.00"));
    // Cancel: the lists as they were when the screen opened
    click(e, "btnCreateSubLimits");
    EXPECT_TRUE(pg->isReadOnly());
    // Cancel unlocks the lists and restores them, and the limit box, to how the screen opened, so
    // the hand-added BRIDGE is gone.
    click(e, "btnCancel");
    EXPECT_FALSE(pg->isReadOnly());
    EXPECT_EQ(shown(e, "grdMCProducts", "lup_ProductCode"), QStringList({"RCF", "TERM"}));
    EXPECT_EQ(edit(e, "edtLimit")->text(), QString());
}

TEST_F(Editor, LinkingAgainFollowsTypeChangesAndRemovedProducts)
{
    // mode 1: the main lender's line becomes a participant's
    TfrmMandateContractAddEdit *e = openOn(QStringLiteral("MC000001"), "btnEdit");
    ASSERT_NE(e, nullptr);
    Query *parts = gridSet(e, "grdMCParticipants");
    // iType 2 is the Lend line, which is retyped as a Part line.
    ASSERT_TRUE(parts->locate(u"iType", Value(2)));
    parts->edit();
    parts->field(u"iType").setInt(3);
    parts->post();
    click(e, "btnCreateSubLimits");
    // With no Lend line left, the limits list has no Lend rows, and only two of the four Part rows
    // carry figures.
    EXPECT_EQ(shown(e, "grdMCLimits", "lup_Type"), QStringList({"Total", "Total", "Part", "Part", "Part", "Part"}));
    EXPECT_EQ(shown(e, "grdMCLimits", "fLimit"),
              QStringList({"100,000,000.00", "150,000,000.00", "30,000,000.00", "45,000,000.00", "", ""}));
    click(e, "btnCancel");
    // Cancel brings back the Lend line that was retyped.
    EXPECT_EQ(shown(e, "grdMCParticipants", "lup_Type"), QStringList({"Total", "Lend", "Part"}));

    // mode 2: a product removed from the pending trace loses its limit rows
    TfrmMandateContractAddEdit *e2 = openOn(QStringLiteral("MC000002"), "btnEditTrace", 1);
    ASSERT_NE(e2, nullptr);
    Query *prods = gridSet(e2, "grdMCProducts");
    // The pending trace of MC000002 lists ASSETFIN, and it is deleted here before linking again.
    ASSERT_TRUE(prods->locate(u"idProduct", product("ASSETFIN")));
    prods->deleteRecord();
    click(e2, "btnCreateSubLimits");
    // Linking again drops the deleted product's limit rows, leaving only TERM for each line.
    EXPECT_EQ(shown(e2, "grdMCLimits", "lup_ProductCode"), QStringList({"TERM", "TERM"}));
    click(e2, "btnSave");
    ASSERT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tblMandate_Trace_Limits where idMandateTraceContract = $1"),
                     {QString::number(e2->idMandateTraceContract())}),
              QStringLiteral("2"));
}

TEST_F(Editor, AFailedListWriteLeavesNothingBehind)
{
    // A trigger that refuses every insert into the trace limits, the list written after the
    // contract, trace, products and participants.
    exec(QStringLiteral("create function tstRefuseLimits() returns trigger language plpgsql as"
                        " $$ begin raise exception 'limits refused for the test'; end $$"));
    exec(QStringLiteral("create trigger refuse before insert on tblMandate_Trace_Limits for each row"
                        " execute function tstRefuseLimits()"));
    TfrmMandateContractAddEdit *e = openNew();
    ASSERT_NE(e, nullptr);
    fillHeader(e, QStringLiteral("2000"));
    click(e, "btnReloadParticipants");
    click(e, "btnCreateSubLimits");
    // Row counts of the tables a save writes, plus the contract number series' next value.
    const QString counts = QStringLiteral("select (select count(*) from tblMandateContract) || ' ' ||"
                                          " (select count(*) from tblMandate_Trace_Contract) || ' ' ||"
                                          " (select count(*) from tblMandate_Trace_Products) || ' ' ||"
                                          " (select count(*) from tblMandate_Trace_Participants) || ' ' ||"
                                          " (select iNextValue from tblSysNumberSeries where"
                                          " cSeriesName = 'MandateContractNumber')");
    const QString before = scalar(counts);
    click(e, "btnSave");
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Error);
    EXPECT_TRUE(dialogs->texts()[0].contains(QStringLiteral("limits refused for the test")));
    // The counts and the series value are unchanged, so nothing written before the failing insert
    // remains and no contract number is used up.
    EXPECT_EQ(scalar(counts), before);
    // the screen keeps everything: a second try after the cause is gone saves it all
    EXPECT_EQ(e->iAction(), 0);
    EXPECT_EQ(edit(e, "edtLimit")->text(), QStringLiteral("2000"));
    // Four limit rows: two products for each of the Total and Lend lines.
    EXPECT_EQ(gridSet(e, "grdMCLimits")->recordCount(), 4);
    exec(QStringLiteral("drop trigger refuse on tblMandate_Trace_Limits"));
    dialogs->clear();
    // With the trigger dropped, the same screen saves without being filled in again.
    click(e, "btnSave");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    // All four limit rows are stored under the new trace.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tblMandate_Trace_Limits where idMandateTraceContract = $1"),
                     {QString::number(e->idMandateTraceContract())}),
              QStringLiteral("4"));
}

// Each grid's titles and widths in characters, in order, for a new contract
// and for one viewed (which adds the figures of its use).
TEST_F(Editor, GridsShowTheirColumnsByMode)
{
    // Each column as "title width", for example "Limit 15".
    const auto columns = [this](QWidget *e, const char *name) {
        QStringList out;
        DataGrid *g = grid(e, name);
        for (int i = 0; i < g->columnCount(); ++i)
            out << g->columnAt(i).title() + u' ' + QString::number(g->columnAt(i).width());
        return out;
    };
    const struct {
        const char *button;
        const char *grid;
        QStringList expected;
    } cases[] = {
        {"btnAdd", "grdMCProducts", {"Product 25", "Tenor Days 9", "Limit 15", "Notes 40"}},
        {"btnAdd", "grdMCParticipants",
         {"Type 5", "Party/Participant 28", "Tenor Days 9", "Currency 13", "Limit 15", "Notes 30"}},
        {"btnAdd", "grdMCLimits",
         {"Type 5", "Party/Participant 28", "Tenor Days 9", "Currency 13", "Product Code 25", "Limit 15",
          "Notes 30"}},
        {"btnView", "grdMCProducts",
         {"Product Code 25", "Tenor Days 9", "Limit 15", "Utilized 15", "Pending 15", "Notes 21"}},
        {"btnView", "grdMCParticipants",
         {"Type 5", "Party/Participant 14", "Tenor Days 9", "Currency 8", "Limit 15", "Utilized 15", "Pending 15",
          "Notes 18"}},
        {"btnView", "grdMCLimits",
         {"Type 5", "Party/Participant 28", "Tenor Days 9", "Currency 13", "Product Code 25", "Limit 15",
          "Utilized 15", "Pending 15", "Notes 30"}},
    };
    for (const auto &c : cases) {
        // btnAdd still opens a new contract even though MC000001 was located first.
        TfrmMandateContractAddEdit *e = openOn(QStringLiteral("MC000001"), c.button);
        ASSERT_NE(e, nullptr) << c.button;
        EXPECT_EQ(columns(e, c.grid), c.expected) << c.button << ' ' << c.grid;
    }
}
