// The reference lists: every member adds, edits and re-reads its rows; a
// cancelled new row, refused input, the sector codes' segment lookup and the
// products' stamps.
#include "SetupTestSupport.h"

#include "data/Query.h"
#include "setup/TfrmReferenceList.h"
#include "widgets/CaptionPanel.h"
#include "widgets/DataGrid.h"
#include "widgets/Lookup.h"
#include "widgets/RecordDialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QThread>

using namespace qv;
using namespace qv::test;

namespace {

// One field of a record dialog. fill picks by the editor's type how text is used: a check box
// ignores it, a lookup picks by it, a line edit takes it.
struct Typed {
    const char *field;
    QString text;  // a check box is clicked; a lookup is picked by what is typed
};

// Describes one reference list from start to end: its class and navigation button, whether the
// access code is asked, the captions, the grid titles, the fields to type and the SQL that reads
// the new row back. It also names the field edited afterwards and an insert made straight on the
// server to test Refresh.
struct MemberCase {
    const char *cls;
    const char *nav;
    bool accessCode;
    const char *caption;
    const char *dialogCaption;
    QStringList titles;
    std::vector<Typed> typed;
    const char *stored;  // SQL giving the new row's values, "|"-separated
    QString expected;
    const char *editField;
    QString expectedAfterEdit;
    const char *serverInsert;  // a row with the code "AAA", sorted first
};

class ReferenceLists : public SetupTest {
protected:
    // Seeds what the cases rely on. CORP and RETAIL let 'RET' and 'CO' each pick one segment. ZAR
    // and TERM are taken again by the duplicate-code test.
    void SetUp() override
    {
        SetupTest::SetUp();
        sql().exec(QStringLiteral("insert into tblLupMarketSegment (cCode, cDesc) values ('CORP', 'Corporate'),"
                                  " ('RETAIL', 'Retail')"));
        sql().exec(QStringLiteral("insert into tblSysCurrency (cCurrCode, cCurrDesc) values ('ZAR', 'Rand')"));
        sql().exec(QStringLiteral("insert into mtblProduct (cProductCode, cProdDescription, iSysTrnType)"
                                  " values ('TERM', 'Term loan', 1)"));
    }

    TfrmReferenceList *open(const char *nav, bool accessCode)
    {
        // Clearing the boxes here leaves each test counting only its own.
        auto *screen = qobject_cast<TfrmReferenceList *>(openFromNav(nav, accessCode));
        EXPECT_NE(screen, nullptr) << nav;
        dialogs->clear();  // the access code's prompt
        return screen;
    }

    // The list screens' Add and Edit bring up RecordDialogs, and the cast gives access to editor()
    // by field name.
    static RecordDialog &rec(QDialog &d) { return static_cast<RecordDialog &>(d); }

    // Check boxes are clicked once, turning them from their starting state. Lookups go through
    // pick, which fails when the typed text drops nothing down. Other editors have their text
    // replaced.
    static void fill(RecordDialog &d, const std::vector<Typed> &typed)
    {
        for (const Typed &t : typed) {
            QWidget *editor = d.editor(QString::fromLatin1(t.field));
            ASSERT_NE(editor, nullptr) << t.field;
            if (auto *box = qobject_cast<QCheckBox *>(editor))
                box->click();
            else if (auto *lup = qobject_cast<LookupCombo *>(editor))
                pick(lup, t.text);
            else
                typeInto(editor, t.text);
        }
    }
};

const std::vector<MemberCase> &memberCases()
{
    // Built once, one entry per reference member. A traced case is the sector code: 'RET' picks
    // RETAIL, so the row reads NEW1|New one|RETAIL. Check boxes listed with empty text are clicked
    // once and read true, while those left alone read false. For products, 'Dep' picks the
    // transaction type that the join reads back as Deposit Type.
    static const std::vector<MemberCase> cases{
        {"TfrmLupMarketSegment", "btnLupMarketSegment", false, "Market Segment", "Add/Edit Market Segment",
         {"Code", "Market Segment Description"},
         {{"cCode", "NEW1"}, {"cDesc", "New one"}},
         "select cCode || '|' || cDesc from tblLupMarketSegment where cCode = 'NEW1'", "NEW1|New one",
         "cDesc", "NEW1|Changed",
         "insert into tblLupMarketSegment (cCode, cDesc) values ('AAA', 'Server row')"},
        {"TfrmLupSectorCode", "btnLupSectorCode", false, "Sector Code", "Add/Edit Sector Code",
         {"Code", "Sector Code Description", "Market Segment"},
         {{"cCode", "NEW1"}, {"cDesc", "New one"}, {"idMarketSegment", "RET"}},
         "select s.cCode || '|' || s.cDesc || '|' || m.cCode from tblLupSectorCode s"
         " join tblLupMarketSegment m on m.idMarketSegment = s.idMarketSegment where s.cCode = 'NEW1'",
         "NEW1|New one|RETAIL", "cDesc", "NEW1|Changed|RETAIL",
         "insert into tblLupSectorCode (cCode, cDesc, idMarketSegment)"
         " select 'AAA', 'Server row', idMarketSegment from tblLupMarketSegment where cCode = 'CORP'"},
        {"TfrmLupAdministrator", "btnLupAdministrator", false, "Administrator", "Add/Edit Administrator",
         {"Code", "Administrator Description", "On Hold"},
         {{"cCode", "NEW1"}, {"cDesc", "New one"}, {"bOnHold", {}}},
         "select cCode || '|' || cDesc || '|' || bOnHold from tblLupAdministrator where cCode = 'NEW1'",
         "NEW1|New one|true", "cDesc", "NEW1|Changed|true",
         "insert into tblLupAdministrator (cCode, cDesc) values ('AAA', 'Server row')"},
        {"TfrmLupMarketer", "btnLupMarketer", false, "Marketer", "Add/Edit Marketer",
         {"Code", "Marketer Description"},
         {{"cCode", "NEW1"}, {"cDesc", "New one"}},
         "select cCode || '|' || cDesc from tblLupMarketer where cCode = 'NEW1'", "NEW1|New one", "cDesc",
         "NEW1|Changed", "insert into tblLupMarketer (cCode, cDesc) values ('AAA', 'Server row')"},
        {"TfrmLupBorrowerType", "btnLupBorrowerType", false, "Borrower Type", "Add/Edit Borrower Type",
         {"Borrower Type", "Borrower Type Description", "Is Bank", "Is Offshore"},
         {{"cBorrowerType", "NEW1"}, {"cBorrowerTypeDesc", "New one"}, {"bIsBank", {}}},
         "select cBorrowerType || '|' || cBorrowerTypeDesc || '|' || bIsBank || '|' || bIsOffshore"
         " from tblLupBorrowerType where cBorrowerType = 'NEW1'",
         "NEW1|New one|true|false", "cBorrowerTypeDesc", "NEW1|Changed|true|false",
         "insert into tblLupBorrowerType (cBorrowerType, cBorrowerTypeDesc) values ('AAA', 'Server row')"},
        {"TfrmLupExcoMember", "btnLupExcoMember", false, "Exco Member", "Add/Edit Exco Member",
         {"Code", "Exco Member Description"},
         {{"cCode", "NEW1"}, {"cDesc", "New one"}},
         "select cCode || '|' || cDesc from tblLupExcoMember where cCode = 'NEW1'", "NEW1|New one", "cDesc",
         "NEW1|Changed", "insert into tblLupExcoMember (cCode, cDesc) values ('AAA', 'Server row')"},
        {"TfrmLupCountry", "btnLupCountry", false, "Country", "Add/Edit Country",
         {"Code", "Country Description"},
         {{"cCode", "NEW1"}, {"cDesc", "New one"}},
         "select cCode || '|' || cDesc from tblLupCountry where cCode = 'NEW1'", "NEW1|New one", "cDesc",
         "NEW1|Changed", "insert into tblLupCountry (cCode, cDesc) values ('AAA', 'Server row')"},
        {"TfrmSysCurrencyCodes", "btnCurrencyCodes", false, "Currency Codes", "Add/Edit Currency",
         {"Code", "Currency Description", "Symbol", "Default", "On Hold"},
         {{"cCurrCode", "NEW1"}, {"cCurrDesc", "New one"}, {"cCurrSymbol", "N$"}},
         "select cCurrCode || '|' || cCurrDesc || '|' || cCurrSymbol || '|' || coalesce(bDefault::text, 'null')"
         " || '|' || coalesce(bOnHold::text, 'null') from tblSysCurrency where cCurrCode = 'NEW1'",
         "NEW1|New one|N$|false|false", "cCurrDesc", "NEW1|Changed|N$|false|false",
         "insert into tblSysCurrency (cCurrCode, cCurrDesc) values ('AAA', 'Server row')"},
        {"TfrmSysDefaults", "btnSystemDefaults", true, "System Defaults", "Add/Edit System Defaults",
         {"id", "Name", "String Value", "Integer Value"},
         {{"cName", "NEW1"}, {"cValue", "New one"}, {"iValue", "42"}},
         "select cName || '|' || cValue || '|' || iValue from tblSysDefaults where cName = 'NEW1'",
         "NEW1|New one|42", "cValue", "NEW1|Changed|42",
         "insert into tblSysDefaults (cName, cValue, iValue) values ('AAA', 'Server row', 1)"},
        {"TfrmSysTrnTypes", "btnSysTrnTypes", true, "System Transaction Types",
         "Add/Edit System Transcation Types",
         {"#", "System Type", "System Type Name"},
         {{"cType", "NEW1"}, {"cName", "New one"}},
         "select cType || '|' || cName from tblSysTrnTypes where cType = 'NEW1'", "NEW1|New one", "cName",
         "NEW1|Changed", "insert into tblSysTrnTypes (cType, cName) values ('AAA', 'Server row')"},
        {"TfrmProduct", "btnProducts", true, "Products", "Add/Edit Product",
         {"Product Code", "Product Description", "System Trn Type", "On Hold", "Default", "Default Limit %",
          "Affect Facility"},
         {{"cProductCode", "NEW1"}, {"cProdDescription", "New one"}, {"iSysTrnType", "Dep"},
          {"fDefaultLimitPerc", "12.5"}},
         "select p.cProductCode || '|' || p.cProdDescription || '|' || t.cType || '|' || p.fDefaultLimitPerc"
         " || '|' || p.bOnHold || '|' || p.bDefault || '|' || p.bAffectFacility"
         " from mtblProduct p join tblSysTrnTypes t on t.idSysTrnTypes = p.iSysTrnType"
         " where p.cProductCode = 'NEW1'",
         "NEW1|New one|Deposit Type|12.5|false|false|false", "cProdDescription",
         "NEW1|Changed|Deposit Type|12.5|false|false|false",
         "insert into mtblProduct (cProductCode, cProdDescription, iSysTrnType) values ('AAA', 'Server row', 2)"},
    };
    return cases;
}

}  // namespace

TEST_F(ReferenceLists, EveryMemberAddsEditsAndRefreshes)
{
    // The table must cover every reference member, so a new member needs an entry here.
    ASSERT_EQ(memberCases().size(), fncReferenceMembers().size());
    for (const MemberCase &c : memberCases()) {
        SCOPED_TRACE(c.cls);
        dialogs->clear();
        TfrmReferenceList *screen = open(c.nav, c.accessCode);
        ASSERT_NE(screen, nullptr);
        // The meta-object's class name carries the qv namespace.
        EXPECT_EQ(QString::fromLatin1(screen->metaObject()->className()), QStringLiteral("qv::") + c.cls);
        EXPECT_EQ(screen->windowTitle(), QString::fromLatin1(c.caption));
        // The tab caption matches the screen's window title.
        EXPECT_EQ(frm().tabBar()->tabText(frm().tabBar()->currentIndex()), QString::fromLatin1(c.caption));
        Query *qry = screen->mainQuery();
        ASSERT_TRUE(qry->isOpen());
        QStringList titles;
        for (int i = 0; i < screen->grid()->columnCount(); ++i)
            titles << screen->grid()->columnAt(i).title();
        EXPECT_EQ(titles, c.titles);
        const int before = qry->recordCount();

        // Add
        const bool came = withModal([&] { child<QPushButton>(screen, "btnAdd")->click(); }, [&](QDialog &d) {
            EXPECT_EQ(d.windowTitle(), QString::fromLatin1(c.dialogCaption));
            EXPECT_EQ(qry->state(), DatasetState::Insert);
            fill(rec(d), c.typed);
            press(d, "btnOK");
        });
        ASSERT_TRUE(came);
        EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'\n').toStdString();
        // OK posts the row. The query is back in Browse with one more record, and the current
        // record is the new one.
        EXPECT_EQ(qry->state(), DatasetState::Browse);
        EXPECT_EQ(qry->recordCount(), before + 1);
        EXPECT_EQ(scalar(QString::fromLatin1(c.stored)), c.expected);
        EXPECT_EQ(qry->field(QString::fromLatin1(c.typed[0].field)).asString(), QStringLiteral("NEW1"));

        // Edit the current row
        withModal([&] { child<QPushButton>(screen, "btnEdit")->click(); }, [&](QDialog &d) {
            // The edited field still holds the text typed when the row was added.
            auto *edit = qobject_cast<QLineEdit *>(rec(d).editor(QString::fromLatin1(c.editField)));
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text(), QStringLiteral("New one"));
            typeInto(edit, QStringLiteral("Changed"));
            press(d, "btnOK");
        });
        EXPECT_EQ(scalar(QString::fromLatin1(c.stored)), c.expectedAfterEdit);
        EXPECT_EQ(qry->recordCount(), before + 1);

        // Refresh reads what the server holds and goes to the first row
        sql().exec(QString::fromLatin1(c.serverInsert));
        EXPECT_EQ(qry->recordCount(), before + 1);
        child<QPushButton>(screen, "btnRefresh")->click();
        EXPECT_EQ(qry->recordCount(), before + 2);
        EXPECT_EQ(qry->recNo(), 0);
        EXPECT_EQ(qry->field(QString::fromLatin1(c.typed[0].field)).asString(), QStringLiteral("AAA"));
        EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'\n').toStdString();
    }
}

TEST_F(ReferenceLists, CancellingANewRowLeavesNone)
{
    const struct {
        const char *nav;
        bool accessCode;
        const char *codeField;
        const char *count;
    } cases[] = {
        {"btnLupMarketSegment", false, "cCode", "select count(*) from tblLupMarketSegment"},
        {"btnLupSectorCode", false, "cCode", "select count(*) from tblLupSectorCode"},
        {"btnCurrencyCodes", false, "cCurrCode", "select count(*) from tblSysCurrency"},
        {"btnProducts", true, "cProductCode", "select count(*) from mtblProduct"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nav);
        dialogs->clear();
        TfrmReferenceList *screen = open(c.nav, c.accessCode);
        ASSERT_NE(screen, nullptr);
        Query *qry = screen->mainQuery();
        const int rows = qry->recordCount();
        const QString stored = scalar(QString::fromLatin1(c.count));
        // The first Cancel asks whether to discard and is answered Cancel, so the dialog stays
        // open in Insert. The second is answered Yes, which closes the dialog and drops the new
        // row.
        withModal([&] { child<QPushButton>(screen, "btnAdd")->click(); }, [&](QDialog &d) {
            typeInto(rec(d).editor(QString::fromLatin1(c.codeField)), QStringLiteral("GONE"));
            // answered Cancel, the dialog stays with what was typed
            dialogs->answer(BoxAnswer::Cancel);
            press(d, "btnCancel");
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(qry->state(), DatasetState::Insert);
            dialogs->answer(BoxAnswer::Yes);
            press(d, "btnCancel");
        });
        // Both Cancels asked the same question.
        EXPECT_EQ(dialogs->texts(), QStringList(2, QStringLiteral("Discard the changes to this record?")));
        EXPECT_EQ(qry->state(), DatasetState::Browse);
        // Neither the query nor the table keeps the cancelled row.
        EXPECT_EQ(qry->recordCount(), rows);
        EXPECT_FALSE(qry->locate(QString::fromLatin1(c.codeField), Value(QStringLiteral("GONE"))));
        EXPECT_EQ(scalar(QString::fromLatin1(c.count)), stored);
    }
}

TEST_F(ReferenceLists, ARequiredFieldLeftEmptyIsRefusedAndTheRowStaysInEditing)
{
    const struct {
        const char *nav;
        std::vector<Typed> typed;
        const char *clear;  // a lookup cleared with the clear key
        const char *message;
        Typed completion;
        const char *count;
    } cases[] = {
        {"btnLupMarketSegment", {{"cCode", "NEW1"}}, nullptr,
         "Field 'Market Segment Description' must have a value", {"cDesc", "Filled"},
         "select count(*) from tblLupMarketSegment"},
        {"btnLupCountry", {{"cDesc", "Namibia"}}, nullptr, "Field 'Code' must have a value", {"cCode", "NA"},
         "select count(*) from tblLupCountry"},
        {"btnLupSectorCode", {{"cCode", "NEW1"}, {"cDesc", "New one"}, {"idMarketSegment", "CO"}},
         "idMarketSegment", "Field 'Market Segment' must have a value", {"idMarketSegment", "CO"},
         "select count(*) from tblLupSectorCode"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nav);
        dialogs->clear();
        TfrmReferenceList *screen = open(c.nav, false);
        ASSERT_NE(screen, nullptr);
        Query *qry = screen->mainQuery();
        const QString stored = scalar(QString::fromLatin1(c.count));
        withModal([&] { child<QPushButton>(screen, "btnAdd")->click(); }, [&](QDialog &d) {
            fill(rec(d), c.typed);
            if (c.clear)
                QTest::keyClick(rec(d).editor(QString::fromLatin1(c.clear)), Qt::Key_Delete, Qt::ControlModifier);
            press(d, "btnOK");
            // The refused OK leaves the dialog open with a single Error box, the query in Insert
            // and the table unchanged.
            EXPECT_TRUE(d.isVisible());
            ASSERT_EQ(dialogs->shown().size(), 1u);
            EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Error);
            EXPECT_EQ(dialogs->shown()[0].text, QString::fromLatin1(c.message));
            EXPECT_EQ(qry->state(), DatasetState::Insert);
            EXPECT_EQ(scalar(QString::fromLatin1(c.count)), stored);
            // nothing typed is lost
            for (const Typed &t : c.typed) {
                auto *line = qobject_cast<QLineEdit *>(rec(d).editor(QString::fromLatin1(t.field)));
                if (line && !qobject_cast<LookupCombo *>(line)) {
                    EXPECT_EQ(line->text(), t.text) << t.field;
                }
            }
            // Filling the missing field lets the second OK post, and the table grows by one.
            fill(rec(d), {c.completion});
            press(d, "btnOK");
        });
        EXPECT_EQ(qry->state(), DatasetState::Browse);
        EXPECT_EQ(scalar(QString::fromLatin1(c.count)).toInt(), stored.toInt() + 1);
    }
}

TEST_F(ReferenceLists, ADuplicateCodeShowsTheDatabasesTextAndKeepsWhatWasTyped)
{
    const struct {
        const char *nav;
        bool accessCode;
        std::vector<Typed> typed;  // the first is the code, taken already
        const char *freeCode;
        const char *count;
    } cases[] = {
        {"btnLupMarketSegment", false, {{"cCode", "CORP"}, {"cDesc", "Second corporate"}}, "CORP2",
         "select count(*) from tblLupMarketSegment"},
        {"btnCurrencyCodes", false, {{"cCurrCode", "ZAR"}, {"cCurrDesc", "Rand again"}}, "ZAR2",
         "select count(*) from tblSysCurrency"},
        {"btnSystemDefaults", true, {{"cName", "VAT"}, {"cValue", "14"}, {"iValue", "14"}}, "VAT2",
         "select count(*) from tblSysDefaults"},
        {"btnProducts", true, {{"cProductCode", "TERM"}, {"cProdDescription", "Term again"}, {"iSysTrnType", "Loan"}},
         "TERM2", "select count(*) from mtblProduct"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nav);
        dialogs->clear();
        TfrmReferenceList *screen = open(c.nav, c.accessCode);
        ASSERT_NE(screen, nullptr);
        Query *qry = screen->mainQuery();
        const QString stored = scalar(QString::fromLatin1(c.count));
        withModal([&] { child<QPushButton>(screen, "btnAdd")->click(); }, [&](QDialog &d) {
            fill(rec(d), c.typed);
            press(d, "btnOK");
            // A code already taken keeps the dialog open in Insert and raises one Error box.
            EXPECT_TRUE(d.isVisible());
            ASSERT_EQ(dialogs->shown().size(), 1u);
            EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Error);
            // in words: the field's label and the value, no constraint name
            EXPECT_TRUE(dialogs->shown()[0].text.endsWith(QStringLiteral("' is already used")))
                << dialogs->shown()[0].text.toStdString();
            // The server's raw error text must not show.
            EXPECT_FALSE(dialogs->shown()[0].text.contains(QStringLiteral("duplicate key")));
            EXPECT_EQ(qry->state(), DatasetState::Insert);
            for (const Typed &t : c.typed) {
                auto *line = qobject_cast<QLineEdit *>(rec(d).editor(QString::fromLatin1(t.field)));
                if (line && !qobject_cast<LookupCombo *>(line)) {
                    EXPECT_EQ(line->text(), t.text) << t.field;
                }
            }
            // Only the code is retyped, with a free one. The second OK then posts, and the new row
            // becomes current.
            typeInto(rec(d).editor(QString::fromLatin1(c.typed[0].field)), QString::fromLatin1(c.freeCode));
            press(d, "btnOK");
        });
        EXPECT_EQ(qry->state(), DatasetState::Browse);
        EXPECT_EQ(scalar(QString::fromLatin1(c.count)).toInt(), stored.toInt() + 1);
        EXPECT_EQ(qry->field(QString::fromLatin1(c.typed[0].field)).asString(), QString::fromLatin1(c.freeCode));
    }
}

TEST_F(ReferenceLists, EditOnAnEmptyListDoesNothingAndAddStillOpensTheDialog)
{
    TfrmReferenceList *screen = open("btnLupMarketer", false);
    ASSERT_NE(screen, nullptr);
    // SetUp seeds no marketers, so the list starts empty.
    ASSERT_TRUE(screen->mainQuery()->isEmpty());
    // Edit with no row brings up no dialog, so withModal answers false. The rejecting step would
    // only run if one came.
    EXPECT_FALSE(withModal([&] { child<QPushButton>(screen, "btnEdit")->click(); }, [](QDialog &d) { d.reject(); }));
    EXPECT_EQ(screen->mainQuery()->state(), DatasetState::Browse);
    EXPECT_TRUE(withModal([&] { child<QPushButton>(screen, "btnAdd")->click(); }, [&](QDialog &d) {
        fill(rec(d), {{"cCode", "M1"}, {"cDesc", "First marketer"}});
        press(d, "btnOK");
    }));
    // The single row is the one just added.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(cCode, ',') from tblLupMarketer")), QStringLiteral("M1"));
}

TEST_F(ReferenceLists, TheSectorCodesSeeANewSegmentOnlyAfterTheirRefresh)
{
    // A sector linked to CORP, so the first row's segment lookup reads CORP.
    sql().exec(QStringLiteral("insert into tblLupSectorCode (cCode, cDesc, idMarketSegment)"
                              " select 'BANK', 'Banking', idMarketSegment from tblLupMarketSegment where cCode = 'CORP'"));
    TfrmReferenceList *sectors = open("btnLupSectorCode", false);
    ASSERT_NE(sectors, nullptr);
    EXPECT_EQ(sectors->lookupQuery()->objectName(), QStringLiteral("qryLupMarketSegment"));
    EXPECT_EQ(sectors->mainQuery()->field(u"lup_MarketSegment").asString(), QStringLiteral("CORP"));

    // a segment added on its own screen
    TfrmReferenceList *segments = open("btnLupMarketSegment", false);
    ASSERT_NE(segments, nullptr);
    withModal([&] { child<QPushButton>(segments, "btnAdd")->click(); }, [&](QDialog &d) {
        fill(rec(d), {{"cCode", "PUBLIC"}, {"cDesc", "Public sector"}});
        press(d, "btnOK");
    });
    // and the segment's code changed on the server
    sql().exec(QStringLiteral("update tblLupMarketSegment set cCode = 'CORPORATE' where cCode = 'CORP'"));

    // back on the sector codes (re-activated, still the same screen)
    EXPECT_EQ(openFromNav("btnLupSectorCode"), sectors);
    // Opens Add, types the code into the segment lookup and takes the drop-down row if one
    // appears. The segment counts as offered only when a row was chosen and its text equals what
    // was typed. The dialog is then cancelled, with Yes to the discard question, so no sector is
    // saved.
    const auto segmentOffered = [&](const QString &typed) {
        bool offered = false;
        withModal([&] { child<QPushButton>(sectors, "btnAdd")->click(); }, [&](QDialog &d) {
            auto *lup = qobject_cast<LookupCombo *>(rec(d).editor(QStringLiteral("idMarketSegment")));
            ASSERT_NE(lup, nullptr);
            EXPECT_EQ(lup->objectName(), QStringLiteral("lupMarketSegment"));
            lup->setFocus();
            QTest::keyClicks(lup, typed);
            if (lup->isDroppedDown())
                QTest::keyClick(lup->dropDownGrid()->view(), Qt::Key_Return);
            offered = lup->isChosen() && lup->text() == typed;
            dialogs->answer(BoxAnswer::Yes);
            press(d, "btnCancel");
        });
        return offered;
    };
    // Before Refresh the lookup query still holds the old segments. PUBLIC is not offered, and the
    // row still shows the old code.
    EXPECT_FALSE(segmentOffered(QStringLiteral("PUBLIC")));
    EXPECT_EQ(sectors->mainQuery()->field(u"lup_MarketSegment").asString(), QStringLiteral("CORP"));

    // Refresh reads both the lookup and the main query again. The new segment is offered, and the
    // renamed code shows in the field and in the grid's third column.
    child<QPushButton>(sectors, "btnRefresh")->click();
    EXPECT_TRUE(segmentOffered(QStringLiteral("PUBLIC")));
    EXPECT_EQ(sectors->mainQuery()->field(u"lup_MarketSegment").asString(), QStringLiteral("CORPORATE"));
    EXPECT_EQ(sectors->grid()->model()->index(0, 2).data().toString(), QStringLiteral("CORPORATE"));
}

TEST_F(ReferenceLists, AProductIsStampedByTheServerCreatedOnceAndUpdatedOnEveryPost)
{
    TfrmReferenceList *screen = open("btnProducts", true);
    ASSERT_NE(screen, nullptr);
    Query *qry = screen->mainQuery();
    // coalesce turns a missing stamp into the text 'null', so the split always yields two parts.
    const QString stamps = QStringLiteral(
        "select coalesce(dDateCreated, 'null') || '|' || coalesce(dtLastUpdated::text, 'null')"
        " from mtblProduct where cProductCode = 'NEW1'");
    // Server time before the add. The stamp must lie between this and the time read after it.
    const QString t0 = scalar(QStringLiteral("select localtimestamp(3)::text"));
    withModal([&] { child<QPushButton>(screen, "btnAdd")->click(); }, [&](QDialog &d) {
        // a new product starts neither on hold, default nor affecting the facility
        for (const char *flag : {"bOnHold", "bDefault", "bAffectFacility"}) {
            // A new row starts with these flags false in the query and unchecked in the dialog.
            EXPECT_EQ(qry->field(QString::fromLatin1(flag)).value(), Value(false)) << flag;
            auto *box = qobject_cast<QCheckBox *>(rec(d).editor(QString::fromLatin1(flag)));
            ASSERT_NE(box, nullptr);
            EXPECT_FALSE(box->isChecked());
        }
        fill(rec(d), {{"cProductCode", "NEW1"}, {"cProdDescription", "New one"}, {"iSysTrnType", "Loan"}});
        press(d, "btnOK");
    });
    const QString t1 = scalar(QStringLiteral("select localtimestamp(3)::text"));
    QStringList first = scalar(stamps).split(u'|');
    ASSERT_EQ(first.size(), 2);
    // The creation day is the server's current date, written YYYY-MM-DD.
    EXPECT_EQ(first[0], scalar(QStringLiteral("select to_char(current_date, 'YYYY-MM-DD')")));
    // The update stamp lies within the server times read around the add, so the server set it.
    EXPECT_EQ(scalar(QStringLiteral("select '%1'::timestamp between '%2'::timestamp and '%3'::timestamp")
                         .arg(first[1], t0, t1)),
              QStringLiteral("t"));
    EXPECT_EQ(scalar(QStringLiteral("select bOnHold || '|' || bDefault || '|' || bAffectFacility"
                                    " from mtblProduct where cProductCode = 'NEW1'")),
              QStringLiteral("false|false|false"));

    // a creation day kept from before must never be stamped again
    sql().exec(QStringLiteral("update mtblProduct set dDateCreated = '2001-02-03' where cProductCode = 'NEW1'"));
    child<QPushButton>(screen, "btnRefresh")->click();
    ASSERT_TRUE(qry->locate(u"cProductCode", Value(QStringLiteral("NEW1"))));
    // Each later post must stamp a time after the previous one, starting from the add's stamp.
    QString last = first[1];
    for (int post = 0; post < 2; ++post) {
        SCOPED_TRACE(post);
        // A short pause keeps two posts from falling on the same instant, so the stamp can grow
        // strictly.
        QThread::msleep(5);
        // edited without changing anything, OK still posts and stamps
        withModal([&] { child<QPushButton>(screen, "btnEdit")->click(); }, [&](QDialog &d) { press(d, "btnOK"); });
        const QStringList now = scalar(stamps).split(u'|');
        ASSERT_EQ(now.size(), 2);
        // The day written on the server is kept through every post.
        EXPECT_EQ(now[0], QStringLiteral("2001-02-03"));
        EXPECT_EQ(scalar(QStringLiteral("select '%1'::timestamp > '%2'::timestamp").arg(now[1], last)),
                  QStringLiteral("t"));
        last = now[1];
    }
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'\n').toStdString();
}

TEST_F(ReferenceLists, TheSystemSettingsOpenOnlyWithTheAccessCodeAndOnce)
{
    const int tabs = tabCount();
    // A wrong code is queued. The click then opens nothing and the tab count stays the same.
    dialogs->answerInput(QStringLiteral("wrong"));
    child<QPushButton>(&frm(), "btnProducts")->click();
    EXPECT_EQ(tabCount(), tabs);
    // Each opening answers the correct code. The second re-activates the same screen, so only one
    // tab is added.
    QWidget *first = openFromNav("btnProducts", true);
    QWidget *again = openFromNav("btnProducts", true);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_EQ(tabCount(), tabs + 1);
    // Three prompts in all, one for the wrong code and one for each correct opening, so even a
    // re-activation asks for the code.
    EXPECT_EQ(dialogs->texts(), QStringList(3, QStringLiteral("This is a system setting, please enter password")));
    // The screen's banner opens with the warning about system transaction types.
    auto *banner = child<CaptionPanel>(first, "pnlBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->caption().startsWith(QStringLiteral("Be carefull when changing System Transaction Type!!!")));
}
