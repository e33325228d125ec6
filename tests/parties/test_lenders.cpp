// The lender register and editor: the "/L" number from the series the
// borrowers use, the tab caption after the first save, the checks before a
// save, the limits and the comment.
#include "PartiesTestSupport.h"

#include "parties/TfrmBorrowerAddEdit.h"
#include "parties/TfrmLenderAddEdit.h"
#include "widgets/DataGrid.h"
#include "widgets/Lamp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

// Shared helpers for the lender tests. They open the add editor from the lender register and fill
// it with values that pass the save's checks.
class Lenders : public PartiesTest {
public:
    // Opens the register through the navigation pane, checks its caption, presses Add and answers
    // the editor now on the current tab. Answers null when that screen is not a TfrmLenderAddEdit.
    TfrmLenderAddEdit *openAdd()
    {
        QWidget *reg = clickNav("btnLenders");
        EXPECT_EQ(currentTabText(), QStringLiteral("Lenders"));
        click(reg, "btnAdd");
        return qobject_cast<TfrmLenderAddEdit *>(currentScreen());
    }
    QLineEdit *edit(QWidget *s, const char *name) { return child<QLineEdit>(s, name); }
    // setCurrentIndex alone does not raise QComboBox::activated, so it is emitted by hand to act
    // like a user's choice. The assertion stops here when the type is not among the items.
    void chooseType(QWidget *s, const QString &type)
    {
        auto *c = child<QComboBox>(s, "cbxLenderType");
        const int i = c->findText(type);
        ASSERT_GE(i, 0);
        c->setCurrentIndex(i);
        emit c->activated(i);
    }
    // Fills the fields ChecksBeforeASaveRunInOrder spoils: a code, a name longer than two
    // characters, the Participant type and the ZAR currency picked from the lookup.
    void fillValid(QWidget *s, const QString &code)
    {
        typeText(edit(s, "edtLenderCode"), code);
        typeText(edit(s, "edtLenderName"), QStringLiteral("Fund Two"));
        chooseType(s, QStringLiteral("Participant"));
        pick(child<LookupControl>(s, "lupCurrency"), QStringLiteral("ZAR"));
    }
    // Counts stored lenders, so a test can see whether a save added a row.
    int lenders() { return scalar(QStringLiteral("select count(*) from mtblLender")).toInt(); }
};

}  // namespace

// Borrowers and lenders draw from one account-number series. The borrower saved first takes
// AC000011 and the lender the next, AC000012. Each number then gains a suffix, '/CORP' for the
// borrower (its type) and '/L' for the lender.
TEST_F(Lenders, ALenderTakesTheNextNumberAfterABorrowerWithL)
{
    // a borrower first
    QWidget *breg = clickNav("btnBorrowers");
    click(breg, "btnAdd");
    QWidget *b = currentScreen();
    ASSERT_NE(qobject_cast<TfrmBorrowerAddEdit *>(b), nullptr);
    typeText(edit(b, "edtBorrowerCode"), QStringLiteral("BORR1"));
    typeText(edit(b, "edtBorrowerName"), QStringLiteral("Borrower One"));
    pick(child<LookupControl>(b, "lupBorrowerType"), QStringLiteral("CORP"));
    pick(child<LookupControl>(b, "lupMarketSegment"), QStringLiteral("AGRI"));
    pick(child<LookupControl>(b, "lupSectorCode"), QStringLiteral("LIVE"));
    pick(child<LookupControl>(b, "lupAdministrator"), QStringLiteral("AVISSER"));
    pick(child<LookupControl>(b, "lupMarketer"), QStringLiteral("KGOVENDER"));
    click(b, "btnSave");
    ASSERT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();

    auto *s = openAdd();
    ASSERT_NE(s, nullptr);
    // Before the first save the number has no suffix, and the creation label starts with '*'.
    EXPECT_EQ(currentTabText(), QStringLiteral("Add L"));
    EXPECT_EQ(edit(s, "edtAccountNumber")->text(), QStringLiteral("AC000012"));
    EXPECT_TRUE(child<QLabel>(s, "lblDateCreated")->text().startsWith(u'*'));
    // The code is typed in lower case but stored as FUND2. The lamp shows the code as free.
    fillValid(s, QStringLiteral("fund2"));
    EXPECT_TRUE(child<Lamp>(s, "lmpCodeCheck")->isOn());
    // One click sets the unlimited flag, read back below as 't'.
    child<QCheckBox>(s, "cbxUnlimited")->click();
    // Thousands separators are taken while typing. The value is stored as 1250000.5000 and shown
    // again as 1,250,000.50.
    typeText(edit(s, "edtLimit"), QStringLiteral("1,250,000.50"));
    typeText(edit(s, "edtPartLimit"), QStringLiteral("300"));
    // Markup and an ampersand are stored exactly as typed.
    QTest::keyClicks(child<QPlainTextEdit>(s, "memComment"), QStringLiteral("Pays <b>late</b> & in full"));
    click(s, "btnSave");
    ASSERT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();

    EXPECT_EQ(scalar(QStringLiteral("select cAccountNumber from mtblBorrower where cBorrowerCode = 'BORR1'")),
              QStringLiteral("AC000011/CORP"));
    // The row's first column, idLender, is left out by mid(1) and compared with the screen's id
    // instead. The stored creation date must equal the label's text after the save. The last
    // column is true when dtLastUpdated was stamped.
    const auto row = db.session().rows(QStringLiteral(
        "select idLender, cAccountNumber, cLenderType, bUnlimited, fLimit, fPartLimit, cComment, dDateCreated, "
        "dtLastUpdated is not null from mtblLender where cLenderCode = 'FUND2'"));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].mid(1), (QStringList{QStringLiteral("AC000012/L"), QStringLiteral("Participant"),
                                          QStringLiteral("t"), QStringLiteral("1250000.5000"),
                                          QStringLiteral("300.0000"), QStringLiteral("Pays <b>late</b> & in full"),
                                          child<QLabel>(s, "lblDateCreated")->text(), QStringLiteral("t")}));
    // After the first save the screen works as an edit (iAction 1, where the duplicate test sees 0
    // while adding). The caption switches to "Edit L" plus the code, and the code becomes
    // read-only.
    EXPECT_EQ(s->iAction(), 1);
    EXPECT_EQ(QString::number(s->idLender()), row[0][0]);
    EXPECT_EQ(currentTabText(), QStringLiteral("Edit L FUND2"));
    // Only the lender's tab is renamed.
    EXPECT_TRUE(tabTexts().contains(QStringLiteral("Add B")));  // the borrower's tab kept its caption
    EXPECT_TRUE(edit(s, "edtLenderCode")->isReadOnly());
    EXPECT_FALSE(child<Lamp>(s, "lmpCodeCheck")->isVisible());
    EXPECT_EQ(edit(s, "edtAccountNumber")->text(), QStringLiteral("AC000012/L"));
    EXPECT_EQ(edit(s, "edtLimit")->text(), QStringLiteral("1,250,000.50"));

    // unchanged: nothing; changed: stamped and stored
    const QString stamp = scalar(QStringLiteral("select dtLastUpdated from mtblLender where idLender = $1"), {row[0][0]});
    click(s, "btnSave");
    EXPECT_EQ(scalar(QStringLiteral("select dtLastUpdated from mtblLender where idLender = $1"), {row[0][0]}), stamp);
    typeText(edit(s, "edtLimit"), QStringLiteral("2000"));
    click(s, "btnSave");
    EXPECT_EQ(scalar(QStringLiteral("select fLimit from mtblLender where idLender = $1"), {row[0][0]}),
              QStringLiteral("2000.0000"));
    EXPECT_NE(scalar(QStringLiteral("select dtLastUpdated from mtblLender where idLender = $1"), {row[0][0]}), stamp);
}

// The limits hold numeric(19,4): more digits than that before or after the
// point are refused as they are typed, so the save cannot fail on them.
TEST_F(Lenders, ALimitTakesNoMoreDigitsThanItsColumnHolds)
{
    auto *s = openAdd();
    ASSERT_NE(s, nullptr);
    fillValid(s, QStringLiteral("fund3"));
    // Each text replaces the field's contents, traced against numeric(19,4). Twenty digits keep
    // the first 15, since 19 less 4 decimals leaves 15. With commas the digits past 15 are dropped
    // but the comma typed after them stays. Decimals past the fourth are dropped. A second point
    // is ignored, so 1.5.6 gives 1.56. Letters are dropped.
    const struct {
        const char *typed;
        const char *shown;
    } cases[] = {
        {"12345678901234567890", "123456789012345"},
        {"123,456,789,012,345,678", "123,456,789,012,345,"},
        {"-0.123456", "-0.1234"},
        {"1.5.6", "1.56"},
        {"12a3", "123"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        typeText(edit(s, "edtLimit"), QString::fromLatin1(c.typed));
        EXPECT_EQ(edit(s, "edtLimit")->text(), QString::fromLatin1(c.shown));
    }
    // Fifteen integer and four decimal digits, the column's largest value, save without a box and
    // read back exactly.
    typeText(edit(s, "edtLimit"), QStringLiteral("999999999999999.9999"));
    click(s, "btnSave");
    ASSERT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select fLimit from mtblLender where cLenderCode = 'FUND3'")),
              QStringLiteral("999999999999999.9999"));
}

TEST_F(Lenders, ChecksBeforeASaveRunInOrder)
{
    struct Case {
        const char *what;
        std::function<void(Lenders &, QWidget *)> spoil;
        const char *message;
        const char *focus;
    };
    // Each case spoils one field of an otherwise valid form. It names the box text expected and
    // the widget that must get focus. The last case spoils nothing and must save.
    const std::vector<Case> cases{
        {"code of two", [](Lenders &t, QWidget *s) { typeText(t.edit(s, "edtLenderCode"), QStringLiteral("AB")); },
         "Lender Code must be at least 3 characters long.", "edtLenderCode"},
        {"name of two", [](Lenders &t, QWidget *s) { typeText(t.edit(s, "edtLenderName"), QStringLiteral("AB")); },
         "Lender Name must be at least 3 characters long.", "edtLenderName"},
        {"no type",
         [](Lenders &t, QWidget *s) {
             auto *c = t.child<QComboBox>(s, "cbxLenderType");
             // Index -1 leaves no type chosen.
             c->setCurrentIndex(-1);
         },
         "You must select a Lender Type", "cbxLenderType"},
        {"no currency", [](Lenders &t, QWidget *s) { clearLookup(t.child<LookupControl>(s, "lupCurrency")); },
         "You must select a Currency", "lupCurrency"},
        {"typed currency",
         [](Lenders &t, QWidget *s) {
             clearLookup(t.child<LookupControl>(s, "lupCurrency"));
             // Text typed without picking a row leaves the currency neither empty nor chosen, and
             // that state has its own message.
             typeNoPick(t.child<LookupControl>(s, "lupCurrency"), QStringLiteral("QX"));
         },
         "Make sure you have selected the Currency Correctly", "lupCurrency"},
        {"all fine", [](Lenders &, QWidget *) {}, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *s = openAdd();
        ASSERT_NE(s, nullptr);
        // Each case gets its own code, LND0 to LND5, from the element's index, so no save meets an
        // earlier code.
        fillValid(s, QStringLiteral("LND") + QString::number(&c - cases.data()));
        c.spoil(*this, s);
        // Cleared so only the boxes raised by this save are counted.
        dialogs->clear();
        const int before = lenders();
        click(s, "btnSave");
        if (!c.message) {
            EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'|').toStdString();
            EXPECT_EQ(lenders(), before + 1);
            continue;
        }
        ASSERT_EQ(dialogs->shown().size(), 1u) << dialogs->texts().join(u'|').toStdString();
        EXPECT_EQ(dialogs->shown()[0].text, QString::fromLatin1(c.message));
        // The refused checks show a Confirmation box and put focus on the field at fault. No
        // lender row is added.
        EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Confirmation);
        EXPECT_EQ(s->window()->focusWidget(), s->findChild<QWidget *>(QString::fromLatin1(c.focus)));
        EXPECT_EQ(lenders(), before);
    }
}

// AMARAFUND is already stored. Typed in lower case it still clashes, so codes are compared without
// regard to case.
TEST_F(Lenders, ADuplicateCodeInAnyCaseIsRedAndRefusedWithNothingLost)
{
    auto *s = openAdd();
    ASSERT_NE(s, nullptr);
    fillValid(s, QStringLiteral("amarafund"));
    // The lamp is already off before any save is tried.
    EXPECT_FALSE(child<Lamp>(s, "lmpCodeCheck")->isOn());
    typeText(edit(s, "edtContactPerson"), QStringLiteral("Kept Person"));
    const int before = lenders();
    click(s, "btnSave");
    ASSERT_EQ(dialogs->shown().size(), 1u);
    // The clash comes as an Error box naming the code in upper case. The screen stays in add mode
    // (iAction 0) with its caption unchanged.
    EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Error);
    EXPECT_EQ(dialogs->shown()[0].text, QStringLiteral("Lender Code 'AMARAFUND' is already used"));
    EXPECT_EQ(lenders(), before);
    EXPECT_EQ(s->iAction(), 0);
    EXPECT_EQ(currentTabText(), QStringLiteral("Add L"));
    // Everything typed, chosen and picked is still on the screen after the refusal.
    EXPECT_EQ(edit(s, "edtContactPerson")->text(), QStringLiteral("Kept Person"));
    EXPECT_EQ(child<QComboBox>(s, "cbxLenderType")->currentText(), QStringLiteral("Participant"));
    EXPECT_EQ(child<LookupControl>(s, "lupCurrency")->text(), QStringLiteral("ZAR"));
}

TEST_F(Lenders, ViewIsReadOnlyAndTheAmountsTheDatabaseKeepsAlwaysAre)
{
    QWidget *reg = clickNav("btnLenders");
    auto *grid = child<DataGrid>(reg, "grdLender");
    // The register's grid is moved to NORTHCAPE so that View opens that lender.
    ASSERT_TRUE(grid->dataset()->locate(u"cLenderCode", Value(QStringLiteral("NORTHCAPE"))));
    click(reg, "btnView");
    auto *s = qobject_cast<TfrmLenderAddEdit *>(currentScreen());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(currentTabText(), QStringLiteral("View L NORTHCAPE"));
    // In view mode Save and the type combo are disabled.
    EXPECT_FALSE(child<QPushButton>(s, "btnSave")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(s, "cbxLenderType")->isEnabled());
    // Stored limits are shown with thousands separators and two decimals.
    EXPECT_EQ(edit(s, "edtLimit")->text(), QStringLiteral("500,000,000.00"));
    // Every listed edit is read-only in view mode, the utilized and pending amounts included.
    for (const char *name : {"edtLenderCode", "edtLenderName", "edtAccountNumber", "edtUtilized", "edtPending",
                             "edtPartUtilized", "edtPartPending", "edtLimit"})
        EXPECT_TRUE(edit(s, name)->isReadOnly()) << name;
    EXPECT_EQ(child<QPlainTextEdit>(s, "memComment")->toPlainText(),
              QStringLiteral("Main funder of the corporate book. Annual review each March."));
}
