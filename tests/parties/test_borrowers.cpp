// The borrower register and editor: adding a borrower with its number and
// stamps, editing its parent and the hierarchy, viewing, the code lamp, the
// checks before a save, and failed saves that keep what was typed.
#include "PartiesTestSupport.h"

#include "common/DateFormat.h"
#include "data/DataRoutines.h"
#include "parties/TfrmBorrowerAddEdit.h"
#include "widgets/DataGrid.h"
#include "widgets/Lamp.h"

#include <QCheckBox>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

// Borrower fixture. It opens the register or editor through the navigation pane and the buttons,
// fills a valid borrower, lists the hierarchy grid, and counts stored borrowers.
class Borrowers : public PartiesTest {
public:
    TfrmBorrowerAddEdit *openAdd()
    {
        // Each click on Borrowers opens a new register tab, so every call works on a fresh
        // register.
        QWidget *reg = clickNav("btnBorrowers");
        EXPECT_EQ(currentTabText(), QStringLiteral("Borrowers"));
        click(reg, "btnAdd");
        return qobject_cast<TfrmBorrowerAddEdit *>(currentScreen());
    }
    // Opens the register, puts it on the borrower and presses Edit or View.
    TfrmBorrowerAddEdit *openExisting(const QString &code, const char *button)
    {
        QWidget *reg = clickNav("btnBorrowers");
        auto *grid = child<DataGrid>(reg, "grdBorrower");
        // locate makes the borrower the grid's current row, so Edit or View acts on it; a code
        // that is not found fails here.
        EXPECT_TRUE(grid->dataset()->locate(u"cBorrowerCode", Value(code)));
        click(reg, button);
        return qobject_cast<TfrmBorrowerAddEdit *>(currentScreen());
    }
    LookupControl *lup(QWidget *s, const char *name) { return child<LookupControl>(s, name); }
    QLineEdit *edit(QWidget *s, const char *name) { return child<QLineEdit>(s, name); }
    // Fills each field that a save requires, with seeded codes; the code is the only part a caller
    // varies.
    void fillValid(QWidget *s, const QString &code = QStringLiteral("NEWCO"))
    {
        typeText(edit(s, "edtBorrowerCode"), code);
        typeText(edit(s, "edtBorrowerName"), QStringLiteral("New Company"));
        pick(lup(s, "lupBorrowerType"), QStringLiteral("SME"));
        pick(lup(s, "lupMarketSegment"), QStringLiteral("CORP"));
        pick(lup(s, "lupSectorCode"), QStringLiteral("MANU"));
        pick(lup(s, "lupAdministrator"), QStringLiteral("LMOLOI"));
        pick(lup(s, "lupMarketer"), QStringLiteral("RBOTHA"));
    }
    QStringList hierarchyRows(QWidget *s)
    {
        QStringList out;
        Dataset *h = child<DataGrid>(s, "grdHierarchy")->dataset();
        // Each row becomes "Type Code", for example "Co-Borrower KHMINING".
        for (int i = 0; i < h->recordCount(); ++i)
            out << h->row(i).asString(u"cType") + QStringLiteral(" ") + h->row(i).asString(u"cBorrowerCode");
        return out;
    }
    int borrowers() { return scalar(QStringLiteral("select count(*) from mtblBorrower")).toInt(); }
    // With false, the next number is only previewed: the preview stays at AC000011 until a call
    // with true takes it.
    QString nextNumber() { return dm().fncNewBorrowerAccountNumber(false); }
};

}  // namespace

TEST_F(Borrowers, AddTakesTheNumberWithTheTypeCodeAndTurnsToEditMode)
{
    auto *s = openAdd();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("Add B"));
    EXPECT_EQ(s->iAction(), 0);
    // On the fresh seed the preview is AC000011, shown in a read-only field.
    const QString preview = nextNumber();
    EXPECT_EQ(preview, QStringLiteral("AC000011"));
    EXPECT_EQ(edit(s, "edtAccountNumber")->text(), preview);
    EXPECT_TRUE(edit(s, "edtAccountNumber")->isReadOnly());
    const QString today = dateToText(fncGetServerDate(*dm().conSystem(), true).date());
    // Before a save, the created date and the parent label carry a leading "*".
    EXPECT_EQ(child<QLabel>(s, "lblDateCreated")->text(), QStringLiteral("*") + today);
    EXPECT_EQ(child<QLabel>(s, "lblCoBorrowerOf")->text(), QStringLiteral("*None"));
    // Sector stays disabled until a market segment is picked.
    EXPECT_FALSE(lup(s, "lupSectorCode")->isEnabled());
    EXPECT_TRUE(child<Lamp>(s, "lmpCodeCheck")->isVisible());
    EXPECT_FALSE(child<Lamp>(s, "lmpCodeCheck")->isOn());

    // The code is typed in lower case and shown in upper case; the lamp lights because NEWCO is
    // free.
    fillValid(s, QStringLiteral("newco"));
    EXPECT_EQ(edit(s, "edtBorrowerCode")->text(), QStringLiteral("NEWCO"));
    EXPECT_TRUE(child<Lamp>(s, "lmpCodeCheck")->isOn());
    pick(lup(s, "lupBorrowerParent"), QStringLiteral("KHGROUP"));
    pick(lup(s, "lupCurrency"), QStringLiteral("USD"));
    typeText(edit(s, "edtEmail"), QStringLiteral("a@b.example"));
    // Picking KHGROUP as parent shows KHGROUP's three co-borrowers before the save.
    EXPECT_EQ(hierarchyRows(s), (QStringList{QStringLiteral("Co-Borrower KHFREIGHT"),
                                             QStringLiteral("Co-Borrower KHLOGIST"),
                                             QStringLiteral("Co-Borrower KHMINING")}));

    // someone else takes the previewed number meanwhile
    EXPECT_EQ(dm().fncNewBorrowerAccountNumber(true), preview);
    click(s, "btnSave");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();

    // Columns by index: 0 id, 1 account number, 2 created date, 3 stamp-present flag (a PostgreSQL
    // boolean as "t"), 4 parent id, 5 email, 6 currency id.
    const auto row = db.session().rows(QStringLiteral(
        "select idBorrower, cAccountNumber, dDateCreated, dtStamp_LastUpdated is not null, idBorrowerParent, "
        "cEmail, idCurrency from mtblBorrower where cBorrowerCode = 'NEWCO'"));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][1], QStringLiteral("AC000012/SME"));
    EXPECT_EQ(row[0][2], today);
    EXPECT_EQ(row[0][3], QStringLiteral("t"));
    EXPECT_EQ(row[0][4], idOf(QStringLiteral("mtblBorrower"), QStringLiteral("cBorrowerCode"), QStringLiteral("KHGROUP")));
    EXPECT_EQ(row[0][5], QStringLiteral("a@b.example"));
    EXPECT_EQ(row[0][6], idOf(QStringLiteral("tblSysCurrency"), QStringLiteral("cCurrCode"), QStringLiteral("USD")));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from mtblBorrowerHierarchy where idCoBorrower = $1"), {row[0][0]}),
              QStringLiteral("1"));

    // the screen goes on editing the stored borrower; its tab keeps its caption
    EXPECT_EQ(s->iAction(), 1);
    EXPECT_EQ(QString::number(s->idBorrower()), row[0][0]);
    EXPECT_EQ(currentTabText(), QStringLiteral("Add B"));
    EXPECT_EQ(edit(s, "edtAccountNumber")->text(), QStringLiteral("AC000012/SME"));
    EXPECT_EQ(child<QLabel>(s, "lblDateCreated")->text(), today);
    EXPECT_TRUE(edit(s, "edtBorrowerCode")->isReadOnly());
    EXPECT_TRUE(edit(s, "edtBorrowerName")->isReadOnly());
    EXPECT_TRUE(lup(s, "lupBorrowerType")->isReadOnly());
    EXPECT_FALSE(child<Lamp>(s, "lmpCodeCheck")->isVisible());
    EXPECT_TRUE(lup(s, "lupSectorCode")->isEnabled());
    EXPECT_EQ(child<QLabel>(s, "lblCoBorrowerOf")->text(), QStringLiteral("KHGROUP - Kestrel Holdings Ltd"));
    EXPECT_TRUE(hierarchyRows(s).contains(QStringLiteral("Co-Borrower NEWCO")));
    // AC000011 and AC000012 are both taken, so the next preview is AC000013.
    EXPECT_EQ(nextNumber(), QStringLiteral("AC000013"));
}

TEST_F(Borrowers, EditMovesTheBorrowerUnderAnotherParentAndTheHierarchyFollows)
{
    auto *s = openExisting(QStringLiteral("KHMINING"), "btnEdit");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("Edit B KHMINING"));
    EXPECT_EQ(s->iAction(), 1);
    EXPECT_EQ(lup(s, "lupBorrowerParent")->text(), QStringLiteral("KHGROUP"));
    EXPECT_EQ(lup(s, "lupSectorCode")->text(), QStringLiteral("MINE"));
    EXPECT_EQ(child<QLabel>(s, "lblDateCreated")->text(), QStringLiteral("2025-11-10"));
    EXPECT_EQ(hierarchyRows(s).size(), 3);
    {
        // Pins each hierarchy column's title and width.
        auto *g = child<DataGrid>(s, "grdHierarchy");
        QStringList columns;
        for (int i = 0; i < g->columnCount(); ++i)
            columns << g->columnAt(i).title() + u' ' + QString::number(g->columnAt(i).width());
        EXPECT_EQ(columns, QStringList({"Type 15", "Borrower Code 15", "Borrower Name 25", "Account # 15",
                                        "On Hold 8"}));
    }

    const QString kh = idOf(QStringLiteral("mtblBorrower"), QStringLiteral("cBorrowerCode"), QStringLiteral("KHMINING"));
    const QString marula = idOf(QStringLiteral("mtblBorrower"), QStringLiteral("cBorrowerCode"), QStringLiteral("MARULA"));
    pick(lup(s, "lupBorrowerParent"), QStringLiteral("MARULA"));
    // The new parent's group is listed before the save; MARULA has no co-borrowers yet, so it is
    // empty.
    EXPECT_TRUE(hierarchyRows(s).isEmpty());  // MARULA's group before the save
    click(s, "btnSave");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select idBorrowerParent from mtblBorrower where idBorrower = $1"), {kh}), marula);
    // string_agg over KHMINING's hierarchy rows equals MARULA's id alone, which means exactly one
    // row, pointing at the new parent.
    EXPECT_EQ(scalar(QStringLiteral("select string_agg(idBorrower::text, ',') from mtblBorrowerHierarchy "
                                    "where idCoBorrower = $1"),
                     {kh}),
              marula);
    EXPECT_EQ(hierarchyRows(s), QStringList{QStringLiteral("Co-Borrower KHMINING")});
    EXPECT_EQ(child<QLabel>(s, "lblCoBorrowerOf")->text(), QStringLiteral("MARULA - Marula Agri Co-operative Ltd"));

    // MARULA under KHGROUP: the borrower's group now reaches up two levels
    exec(QStringLiteral("update mtblBorrower set idBorrowerParent = $1 where idBorrower = $2"),
         {idOf(QStringLiteral("mtblBorrower"), QStringLiteral("cBorrowerCode"), QStringLiteral("KHGROUP")), marula});
    exec(QStringLiteral("call spAddEditBorrowerParent($1)"), {marula});
    click(s, "btnRefresh");
    EXPECT_EQ(hierarchyRows(s), (QStringList{QStringLiteral("Borrower KHGROUP"), QStringLiteral("Co-Borrower KHMINING")}));
}

TEST_F(Borrowers, AnUnchangedSaveInEditModeDoesNothing)
{
    auto *s = openExisting(QStringLiteral("KHLOGIST"), "btnEdit");
    ASSERT_NE(s, nullptr);
    const QString id = idOf(QStringLiteral("mtblBorrower"), QStringLiteral("cBorrowerCode"), QStringLiteral("KHLOGIST"));
    const QString stamp = scalar(QStringLiteral("select dtStamp_LastUpdated from mtblBorrower where idBorrower = $1"), {id});
    // a stale hierarchy would be put right by the parent procedure: it must not run
    exec(QStringLiteral("delete from mtblBorrowerHierarchy where idCoBorrower = $1"), {id});
    click(s, "btnSave");
    EXPECT_TRUE(dialogs->texts().isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select dtStamp_LastUpdated from mtblBorrower where idBorrower = $1"), {id}), stamp);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from mtblBorrowerHierarchy where idCoBorrower = $1"), {id}),
              QStringLiteral("0"));

    // one change: stamped and the hierarchy brought in line
    typeText(edit(s, "edtContactPerson"), QStringLiteral("Someone Else"));
    click(s, "btnSave");
    EXPECT_NE(scalar(QStringLiteral("select dtStamp_LastUpdated from mtblBorrower where idBorrower = $1"), {id}), stamp);
    EXPECT_EQ(scalar(QStringLiteral("select cContactPerson from mtblBorrower where idBorrower = $1"), {id}),
              QStringLiteral("Someone Else"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from mtblBorrowerHierarchy where idCoBorrower = $1"), {id}),
              QStringLiteral("1"));
}

TEST_F(Borrowers, ViewShowsTheBorrowerReadOnly)
{
    auto *s = openExisting(QStringLiteral("KHFREIGHT"), "btnView");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("View B KHFREIGHT"));
    // View is mode 2, and Save and Cancel are both disabled.
    EXPECT_EQ(s->iAction(), 2);
    EXPECT_FALSE(child<QPushButton>(s, "btnSave")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(s, "btnCancel")->isEnabled());
    EXPECT_EQ(edit(s, "edtBorrowerCode")->text(), QStringLiteral("KHFREIGHT"));
    EXPECT_EQ(lup(s, "lupCurrency")->text(), QStringLiteral("USD"));
    for (const char *name : {"edtBorrowerCode", "edtBorrowerName", "edtAccountNumber", "lupBorrowerType",
                             "lupMarketSegment", "lupSectorCode", "lupAdministrator", "lupMarketer", "lupExcoMember",
                             "lupCountryDomicile", "lupCountryGeographical", "lupBorrowerParent", "edtEmail"})
        EXPECT_TRUE(edit(s, name)->isReadOnly()) << name;
    EXPECT_FALSE(child<Lamp>(s, "lmpCodeCheck")->isVisible());
    EXPECT_EQ(hierarchyRows(s).size(), 3);
    // Typing into the read-only email and clicking the disabled Save leaves the stored email as it
    // was.
    QTest::keyClicks(edit(s, "edtEmail"), QStringLiteral("xyz"));
    QTest::mouseClick(child<QPushButton>(s, "btnSave"), Qt::LeftButton);
    EXPECT_EQ(scalar(QStringLiteral("select cEmail from mtblBorrower where cBorrowerCode = 'KHFREIGHT'")),
              QStringLiteral("kagiso.sebego@kestrelfreight.example.com"));
}

TEST_F(Borrowers, RegisterEditAndViewOnAnEmptyListSayWhyAndRefresh)
{
    QWidget *reg = clickNav("btnBorrowers");
    auto *grid = child<DataGrid>(reg, "grdBorrower");
    // The seed gives six borrowers.
    EXPECT_EQ(grid->dataset()->recordCount(), 6);
    EXPECT_FALSE(child<QLineEdit>(reg, "edtSearch")->isEnabled());
    // Closing the dataset makes the list look empty. Edit then shows its information box and
    // reopens the list with the same six rows.
    grid->dataset()->close();
    click(reg, "btnEdit");
    EXPECT_EQ(dialogs->texts(),
              QStringList{QStringLiteral("There is no records to Edit. Please Refresh then select a Borrower")});
    EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Information);
    EXPECT_TRUE(grid->dataset()->isOpen());  // refreshed
    EXPECT_EQ(grid->dataset()->recordCount(), 6);
    dialogs->clear();
    grid->dataset()->close();
    click(reg, "btnView");
    EXPECT_EQ(dialogs->texts(),
              QStringList{QStringLiteral("There is no records to View. Please Refresh then select a Borrower")});
    EXPECT_TRUE(grid->dataset()->isOpen());
    EXPECT_EQ(tabTexts(), QStringList{QStringLiteral("Borrowers")});
    // Borrowers opens a new register each time
    clickNav("btnBorrowers");
    EXPECT_EQ(tabTexts(), (QStringList{QStringLiteral("Borrowers"), QStringLiteral("Borrowers")}));
}

TEST_F(Borrowers, CodeLampNeedsThreeCharactersAndACodeNotTakenInAnyCase)
{
    // a code stored in lower case by another program
    exec(QStringLiteral("insert into mtblBorrower (cBorrowerCode, cBorrowerName, idBorrowerType, idMarketSegment, "
                        "idSectorCode, idAdministrator, idMarketer) select 'lowco', 'Lower', idBorrowerType, "
                        "idMarketSegment, idSectorCode, idAdministrator, idMarketer from mtblBorrower "
                        "where cBorrowerCode = 'MARULA'"));
    auto *s = openAdd();
    ASSERT_NE(s, nullptr);
    auto *lamp = child<Lamp>(s, "lmpCodeCheck");
    // A separate Lamp gives the on and off colours, so the test does not hard-code them; they must
    // differ for the colour checks to mean anything.
    Lamp probe;
    probe.setOn(true);
    const QColor onColor = probe.color();
    probe.setOn(false);
    const QColor offColor = probe.color();
    ASSERT_NE(onColor, offColor);
    const struct {
        const char *typed;
        bool green;
    } cases[] = {
        {"", false},      {"A", false},       {"AB", false},     {"ABC", true},     {"KHG", true},
        {"KHGROUP", false}, {"khgroup", false}, {"KHGROUP1", true}, {"LOWCO", false}, {"LOWC", true},
    };
    for (const auto &c : cases) {
        typeText(edit(s, "edtBorrowerCode"), QString::fromLatin1(c.typed));
        EXPECT_EQ(lamp->isOn(), c.green) << c.typed;
        EXPECT_EQ(lamp->color(), c.green ? onColor : offColor) << c.typed;
    }
}

TEST_F(Borrowers, ADuplicateCodeIsRefusedByTheDatabaseAndNothingTypedIsLost)
{
    auto *s = openAdd();
    ASSERT_NE(s, nullptr);
    const int before = borrowers();
    // The code becomes KHGROUP, so the lamp is off, but Save is still attempted and it is the
    // database that refuses.
    fillValid(s, QStringLiteral("khgroup"));
    pick(lup(s, "lupExcoMember"), QStringLiteral("YPATEL"));
    typeText(edit(s, "edtAddress1"), QStringLiteral("1 Main Road"));
    EXPECT_FALSE(child<Lamp>(s, "lmpCodeCheck")->isOn());
    click(s, "btnSave");
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Error);
    // One error box carrying the database's duplicate text.
    EXPECT_EQ(dialogs->shown()[0].text, QStringLiteral("Borrower Code 'KHGROUP' is already used"));
    EXPECT_EQ(borrowers(), before);
    // The refusal leaves the preview at AC000011, so the failed save consumed no number.
    EXPECT_EQ(nextNumber(), QStringLiteral("AC000011"));  // the number was not taken
    EXPECT_EQ(s->iAction(), 0);
    EXPECT_EQ(edit(s, "edtBorrowerCode")->text(), QStringLiteral("KHGROUP"));
    // The name comes back upper-cased; the screen keeps everything that was typed and stays in
    // mode 0.
    EXPECT_EQ(edit(s, "edtBorrowerName")->text(), QStringLiteral("NEW COMPANY"));
    EXPECT_EQ(edit(s, "edtAddress1")->text(), QStringLiteral("1 Main Road"));
    EXPECT_EQ(lup(s, "lupSectorCode")->text(), QStringLiteral("MANU"));
    EXPECT_EQ(lup(s, "lupExcoMember")->text(), QStringLiteral("YPATEL"));
    EXPECT_EQ(edit(s, "edtAccountNumber")->text(), QStringLiteral("AC000011"));

    // with another code the same input saves
    dialogs->clear();
    // Only the code changes; the same entries then save and take AC000011.
    typeText(edit(s, "edtBorrowerCode"), QStringLiteral("KHGROUP2"));
    click(s, "btnSave");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    const auto row = db.session().rows(QStringLiteral(
        "select cAccountNumber, cAddress1, idExcoMember is not null, cBorrowerName from mtblBorrower "
        "where cBorrowerCode = 'KHGROUP2'"));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], (QStringList{QStringLiteral("AC000011/SME"), QStringLiteral("1 Main Road"), QStringLiteral("t"),
                                   QStringLiteral("NEW COMPANY")}));
    EXPECT_EQ(borrowers(), before + 1);
}

TEST_F(Borrowers, AParentThatWouldMakeACycleIsRefusedAndTheEditStays)
{
    // KHMINING is already KHGROUP's co-borrower, so making it KHGROUP's parent would form a cycle.
    // The database refuses, the parent stays null, and the lookup keeps its text.
    auto *s = openExisting(QStringLiteral("KHGROUP"), "btnEdit");
    ASSERT_NE(s, nullptr);
    pick(lup(s, "lupBorrowerParent"), QStringLiteral("KHMINING"));
    click(s, "btnSave");
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Error);
    EXPECT_EQ(scalar(QStringLiteral("select idBorrowerParent is null from mtblBorrower where cBorrowerCode = 'KHGROUP'")),
              QStringLiteral("t"));
    EXPECT_EQ(lup(s, "lupBorrowerParent")->text(), QStringLiteral("KHMINING"));
    // putting it back and saving works
    dialogs->clear();
    // Clearing the parent restores the stored state, and that save goes through.
    clearLookup(lup(s, "lupBorrowerParent"));
    click(s, "btnSave");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
}

TEST_F(Borrowers, ChecksBeforeASaveRunInOrderWithTheirMessagesAndFocus)
{
    struct Case {
        const char *what;
        // Applied after fillValid to spoil exactly one thing, or two where the order of the checks
        // is being tested.
        std::function<void(Borrowers &, QWidget *)> spoil;
        // The expected box text; nullptr means the save must succeed.
        const char *message;  // nullptr: passes
        // Object name of the widget that must hold focus after the refusal.
        const char *focus;
    };
    const auto set = [](const char *name, const char *text) {
        return [name, text](Borrowers &t, QWidget *s) { typeText(t.edit(s, name), QString::fromLatin1(text)); };
    };
    const auto clear = [](const char *name) {
        return [name](Borrowers &t, QWidget *s) { clearLookup(t.lup(s, name)); };
    };
    // Clears the lookup and then types "QX" without picking, so the box has text but no chosen
    // row.
    const auto junk = [](const char *name) {
        return [name](Borrowers &t, QWidget *s) {
            clearLookup(t.lup(s, name));
            typeNoPick(t.lup(s, name), QStringLiteral("QX"));
        };
    };
    // The two-fault cases pin the order of the checks: the code is checked before the segment, and
    // the exco member before the currency.
    const std::vector<Case> cases{
        {"code of two", set("edtBorrowerCode", "AB"), "Borrower Code must be at least 3 characters long.", "edtBorrowerCode"},
        {"code of two before a missing segment",
         [](Borrowers &t, QWidget *s) {
             typeText(t.edit(s, "edtBorrowerCode"), QStringLiteral("AB"));
             clearLookup(t.lup(s, "lupMarketSegment"));
         },
         "Borrower Code must be at least 3 characters long.", "edtBorrowerCode"},
        {"name of two", set("edtBorrowerName", "XY"), "Borrower Name must be at least 3 characters long.", "edtBorrowerName"},
        {"no type", clear("lupBorrowerType"), "You must select a Borrower Type", "lupBorrowerType"},
        {"typed type", junk("lupBorrowerType"), "You must select a Borrower Type", "lupBorrowerType"},
        {"no segment", clear("lupMarketSegment"), "You must select a Market Segment", "lupMarketSegment"},
        {"typed segment", junk("lupMarketSegment"), "You must select a Market Segment", "lupMarketSegment"},
        {"no sector", clear("lupSectorCode"), "You must select a Sector Code", "lupSectorCode"},
        {"no administrator", clear("lupAdministrator"), "You must select an Administrator", "lupAdministrator"},
        {"typed administrator", junk("lupAdministrator"), "You must select an Administrator", "lupAdministrator"},
        {"no marketer", clear("lupMarketer"), "You must enter a Marketer", "lupMarketer"},
        {"typed exco member", junk("lupExcoMember"), "Make sure you have selected the Exco Member Correctly", "lupExcoMember"},
        {"typed domicile", junk("lupCountryDomicile"), "Make sure you have selected the Domocile Country Correctly",
         "lupCountryDomicile"},
        {"typed geography", junk("lupCountryGeographical"),
         "Make sure you have selected the Geographical Country Correctly", "lupCountryGeographical"},
        {"typed parent", junk("lupBorrowerParent"), "Make sure you have selected the Parent Borrower Correctly",
         "lupBorrowerParent"},
        {"typed currency", junk("lupCurrency"), "Make sure you have selected the Currency Correctly", "lupCurrency"},
        {"exco before currency",
         [](Borrowers &t, QWidget *s) {
             typeNoPick(t.lup(s, "lupCurrency"), QStringLiteral("QX"));
             typeNoPick(t.lup(s, "lupExcoMember"), QStringLiteral("QX"));
         },
         "Make sure you have selected the Exco Member Correctly", "lupExcoMember"},
        {"code of exactly three, optional boxes empty", set("edtBorrowerCode", "ABC"), nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *s = openAdd();
        ASSERT_NE(s, nullptr);
        // Gives each case its own code, VAL0, VAL1 and so on, from its index, so a code never
        // clashes and always has at least three characters.
        fillValid(s, QStringLiteral("VAL") + QString::number(&c - cases.data()));
        c.spoil(*this, s);
        dialogs->clear();
        const int before = borrowers();
        click(s, "btnSave");
        if (!c.message) {
            EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
            EXPECT_EQ(borrowers(), before + 1);
            continue;
        }
        ASSERT_EQ(dialogs->shown().size(), 1u) << dialogs->texts().join(u'|').toStdString();
        EXPECT_EQ(dialogs->shown()[0].text, QString::fromLatin1(c.message));
        // A refusal shows one confirmation box, moves focus to the offending widget, saves nothing
        // and stays in Add mode.
        EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Confirmation);
        EXPECT_EQ(s->window()->focusWidget(), s->findChild<QWidget *>(QString::fromLatin1(c.focus)));
        EXPECT_EQ(borrowers(), before);
        EXPECT_EQ(s->iAction(), 0);
    }
}

TEST_F(Borrowers, TheTextChecksSelectTheirText)
{
    auto *s = openAdd();
    ASSERT_NE(s, nullptr);
    typeText(edit(s, "edtBorrowerCode"), QStringLiteral("AB"));
    click(s, "btnSave");
    // A failed text check also selects the field's text.
    EXPECT_EQ(edit(s, "edtBorrowerCode")->selectedText(), QStringLiteral("AB"));
}

TEST_F(Borrowers, ChangingTheSegmentClearsTheSectorAndTheSectorListShowsOnlyThatSegment)
{
    auto *s = openExisting(QStringLiteral("KHMINING"), "btnEdit");
    ASSERT_NE(s, nullptr);
    auto *sector = qobject_cast<LookupEdit *>(lup(s, "lupSectorCode"));
    ASSERT_NE(sector, nullptr);
    pick(lup(s, "lupMarketSegment"), QStringLiteral("COMM"));
    EXPECT_TRUE(sector->text().isEmpty());
    EXPECT_TRUE(sector->isEnabled());
    // Changing the segment clears the sector's stored idSectorCode as well as its text.
    EXPECT_TRUE(sector->dataDataset()->field(u"idSectorCode").isNull());

    sector->dropDown();
    settle();
    ASSERT_NE(sector->pickDialog(), nullptr);
    QStringList shown;
    // The pick list shows only the new segment's sectors. It is sorted before the compare because
    // the test does not rely on list order.
    for (int i = 0; i < sector->list()->recordCount(); ++i)
        shown << sector->list()->row(i).asString(u"cCode");
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("LOGI"), QStringLiteral("PROP"), QStringLiteral("RETL")}));
    QTest::keyClicks(sector->pickDialog()->searchEdit(), QStringLiteral("PRO"));
    sector->pickDialog()->accept();
    settle();
    EXPECT_EQ(sector->text(), QStringLiteral("PROP"));
    // After the pick the list is back to all 11 sectors, so the segment filter lasts only while
    // the dialog is open.
    EXPECT_EQ(sector->list()->recordCount(), 11);  // the filter is gone
    EXPECT_TRUE(sector->isChosen());
    click(s, "btnSave");
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select s.cCode from mtblBorrower b join tblLupSectorCode s using (idSectorCode) "
                                    "where b.cBorrowerCode = 'KHMINING'")),
              QStringLiteral("PROP"));

    // a segment that is typed but not picked disables the sector
    clearLookup(lup(s, "lupMarketSegment"));
    typeNoPick(lup(s, "lupMarketSegment"), QStringLiteral("QX"));
    EXPECT_FALSE(sector->isEnabled());
}

TEST_F(Borrowers, CancelDropsTheChangesAndAFreshAddGetsAFreshPreview)
{
    auto *s = openExisting(QStringLiteral("MARULA"), "btnEdit");
    ASSERT_NE(s, nullptr);
    typeText(edit(s, "edtContactPerson"), QStringLiteral("Changed"));
    // An unpicked "Q" leaves the exco lookup with text but no chosen row.
    typeNoPick(lup(s, "lupExcoMember"), QStringLiteral("Q"));
    // Cancel restores the stored values, so the save that follows stores the same contact person.
    click(s, "btnCancel");
    EXPECT_EQ(edit(s, "edtContactPerson")->text(), QStringLiteral("Hendrik Louw"));
    EXPECT_EQ(lup(s, "lupExcoMember")->text(), QStringLiteral("YPATEL"));
    click(s, "btnSave");
    EXPECT_TRUE(dialogs->texts().isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select cContactPerson from mtblBorrower where cBorrowerCode = 'MARULA'")),
              QStringLiteral("Hendrik Louw"));

    auto *a = openAdd();
    ASSERT_NE(a, nullptr);
    typeText(edit(a, "edtBorrowerCode"), QStringLiteral("ZZZ"));
    // Another taker uses AC000011. Cancel clears the form and previews again, which gives
    // AC000012.
    dm().fncNewBorrowerAccountNumber(true);
    click(a, "btnCancel");
    EXPECT_TRUE(edit(a, "edtBorrowerCode")->text().isEmpty());
    EXPECT_EQ(edit(a, "edtAccountNumber")->text(), QStringLiteral("AC000012"));
    EXPECT_FALSE(child<Lamp>(a, "lmpCodeCheck")->isOn());
}
