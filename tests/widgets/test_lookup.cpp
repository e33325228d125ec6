// Lookup boxes: the drop-down combo and the pick dialog, the key a pick
// stores, the clear key, the close-up's "modified" and the chosen test.
#include "WidgetTestSupport.h"

#include "data/Dataset.h"
#include "widgets/Lookup.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace qv;
using namespace qv::test;

namespace {

// The fixture opens both tables, segments by cCode and accounts by idLoan; a box is only built
// when lookupOverSegments is called.
class LookupTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        createSegments();
        createAccounts();
        segments = query(QStringLiteral("select * from tstSegment order by cCode"));
        segments->open();
        accounts = query(QStringLiteral("select * from tstAccounts order by idLoan"));
        accounts->open();
    }

    // Returns a segment's key as text from the table, for comparison with the bound field's
    // asString().
    QString segmentId(const char *code)
    {
        return scalar(QStringLiteral("select idMarketSegment from tstSegment where cCode = '%1'").arg(QLatin1String(code)));
    }

    // Builds a box of type T over segments: it shows cCode and takes idMarketSegment as the key.
    // When bound is true, a pick writes the key into accounts.idMarketSegment; otherwise the key
    // is only kept in the box, as chosenKey().
    template <typename T>
    std::unique_ptr<T> lookupOverSegments(bool bound)
    {
        auto box = std::make_unique<T>();
        box->setObjectName(QStringLiteral("lupMarketSegment"));
        box->setList(segments.get(), QStringLiteral("cCode"), QStringLiteral("idMarketSegment"));
        box->setListColumns({{QStringLiteral("cCode"), QStringLiteral("Code"), 15},
                             {QStringLiteral("cDesc"), QStringLiteral("Market Segment Description"), 50}});
        if (bound)
            box->setDataField(accounts.get(), QStringLiteral("idMarketSegment"));
        // The box is returned to the caller, and a loop that builds one per case destroys it at
        // the end of that case.
        showAt(box.get(), 160, box->sizeHint().height());
        return box;
    }

    std::unique_ptr<Query> segments;
    std::unique_ptr<Query> accounts;
};

}  // namespace

TEST_F(LookupTest, ChosenMeansTheTextIsTheCodeOfTheListsCurrentRow)
{
    // RETAIL is made the list's current row; every case compares its text with that row's code.
    segments->locate(u"cCode", Value(QStringLiteral("RETAIL")));
    struct Case {
        const char *text;
        bool chosen;
    };
    // Only an exact, case-sensitive match counts: a prefix, lower case, an empty text, another
    // code or a trailing space all give false.
    const Case cases[] = {
        {"RETAIL", true}, {"RET", false}, {"retail", false}, {"", false}, {"CORP", false}, {"RETAIL ", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lookupIsChosen(QString::fromLatin1(c.text), segments.get(), QStringLiteral("cCode")), c.chosen)
            << c.text;
    // A field the list lacks, a null dataset and a closed dataset all give false, even for the
    // right text.
    EXPECT_FALSE(lookupIsChosen(QStringLiteral("RETAIL"), segments.get(), QStringLiteral("cNoSuchField")));
    EXPECT_FALSE(lookupIsChosen(QStringLiteral("RETAIL"), nullptr, QStringLiteral("cCode")));
    segments->close();
    EXPECT_FALSE(lookupIsChosen(QStringLiteral("RETAIL"), segments.get(), QStringLiteral("cCode")));
}

TEST_F(LookupTest, TypingDropsTheGridDownAndEnterPicksStoringTheKey)
{
    auto combo = lookupOverSegments<LookupCombo>(true);
    // Row 3 has no segment, so the box starts empty.
    accounts->moveTo(3);  // no segment yet
    settle();
    EXPECT_EQ(combo->text(), QString());
    // The spy counts closings; each one carries a flag, which the checks below show is true only
    // when a pick changed the value.
    QSignalSpy closeUps(combo.get(), &LookupControl::closeUp);
    QSignalSpy changes(combo.get(), &QLineEdit::textChanged);

    // Typing drops the list down and moves it to the first code that starts with the typed text,
    // so "m" finds MARINE.
    QTest::keyClicks(combo.get(), QStringLiteral("m"));
    ASSERT_TRUE(combo->isDroppedDown());
    EXPECT_EQ(segments->field(u"cCode").asString(), QStringLiteral("MARINE"));  // searched as typed
    DataGrid *list = combo->dropDownGrid();
    // Column 1 of the drop-down takes its title from setListColumns.
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Market Segment Description"));
    // The drop-down grid follows the segments dataset's current row.
    EXPECT_EQ(list->view()->currentIndex().row(), segments->recNo());
    EXPECT_FALSE(combo->isChosen());  // "m" is no code

    // typing on while the list is down goes on into the box
    QTest::keyClick(list->view(), Qt::Key_I);
    // A letter sent to the open list goes into the box, and "mi" moves the list on to MINING.
    EXPECT_EQ(combo->text(), QStringLiteral("mi"));
    EXPECT_EQ(segments->field(u"cCode").asString(), QStringLiteral("MINING"));
    // Up moves the list row itself, and Return picks that row (MARINE), not the text as typed.
    QTest::keyClick(list->view(), Qt::Key_Up);  // the user moves in the list
    EXPECT_EQ(segments->field(u"cCode").asString(), QStringLiteral("MARINE"));
    QTest::keyClick(list->view(), Qt::Key_Return);

    EXPECT_FALSE(combo->isDroppedDown());
    EXPECT_EQ(combo->text(), QStringLiteral("MARINE"));
    EXPECT_TRUE(combo->isChosen());
    // The pick writes MARINE's key and leaves accounts in editing; nothing is posted.
    EXPECT_EQ(accounts->field(u"idMarketSegment").asString(), segmentId("MARINE"));
    EXPECT_TRUE(accounts->isEditing());
    ASSERT_EQ(closeUps.count(), 1);
    EXPECT_TRUE(closeUps[0][0].toBool());
    EXPECT_EQ(changes.last()[0].toString(), QStringLiteral("MARINE"));

    // Escape closes without a pick
    QTest::keyClick(combo.get(), Qt::Key_F4);
    ASSERT_TRUE(combo->isDroppedDown());
    // F4 opens the list; moving it and pressing Escape closes it with a false flag and changes
    // neither the text nor the field.
    QTest::keyClick(list->view(), Qt::Key_Down);
    QTest::keyClick(list->view(), Qt::Key_Escape);
    ASSERT_EQ(closeUps.count(), 2);
    EXPECT_FALSE(closeUps[1][0].toBool());
    EXPECT_EQ(combo->text(), QStringLiteral("MARINE"));
    EXPECT_EQ(accounts->field(u"idMarketSegment").asString(), segmentId("MARINE"));
}

TEST_F(LookupTest, ClickingARowOfTheDropDownPicksItAndModifiedTellsAChange)
{
    auto combo = lookupOverSegments<LookupCombo>(true);
    accounts->moveTo(0);  // segment CORP
    settle();
    EXPECT_EQ(combo->text(), QStringLiteral("CORP"));
    QSignalSpy closeUps(combo.get(), &LookupControl::closeUp);

    // Opens the list with the box's tool button, moves the list to the given code, and clicks that
    // row's Description cell; a click anywhere on a row picks it.
    const auto pickRow = [&](const char *code) {
        combo->findChild<QToolButton *>()->click();
        settle();
        ASSERT_TRUE(combo->isDroppedDown());
        ASSERT_TRUE(segments->locate(u"cCode", Value(QString::fromLatin1(code))));
        DataGrid *list = combo->dropDownGrid();
        // the drop-down shows its columns with titles and follows the list
        EXPECT_EQ(list->view()->currentIndex().row(), segments->recNo());
        click(list->view()->viewport(), list->cellRect(segments->recNo(), QStringLiteral("cDesc")).center());
    };
    // Picking the code the box already shows closes the list with a false flag, because nothing
    // changed.
    pickRow("CORP");  // the same again
    ASSERT_EQ(closeUps.count(), 1);
    EXPECT_FALSE(closeUps[0][0].toBool());
    EXPECT_FALSE(combo->isDroppedDown());

    // A different row closes the list with a true flag and writes SME's key.
    pickRow("SME");
    ASSERT_EQ(closeUps.count(), 2);
    EXPECT_TRUE(closeUps[1][0].toBool());
    EXPECT_EQ(combo->text(), QStringLiteral("SME"));
    EXPECT_EQ(accounts->field(u"idMarketSegment").asString(), segmentId("SME"));
}

TEST_F(LookupTest, TheClearKeyEmptiesTheBoxAndTheBoundField)
{
    struct Case {
        const char *name;
        std::function<void(LookupCombo &)> clear;
    };
    const Case cases[] = {
        {"Ctrl+Del", [](LookupCombo &c) { QTest::keyClick(&c, Qt::Key_Delete, Qt::ControlModifier); }},
        {"deleting the text", [](LookupCombo &c) {
             // end(false) puts the cursor after the text without selecting it. Ten Backspaces are
             // more than the 6 letters of RETAIL, so the text ends empty.
             c.end(false);
             for (int i = 0; i < 10; ++i)
                 QTest::keyClick(&c, Qt::Key_Backspace);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cancelling drops the previous case's cleared field, so row 1 shows RETAIL again in the
        // new box.
        accounts->cancel();
        auto combo = lookupOverSegments<LookupCombo>(true);
        accounts->moveTo(1);  // RETAIL
        settle();
        ASSERT_EQ(combo->text(), QStringLiteral("RETAIL"));
        QSignalSpy changes(combo.get(), &QLineEdit::textChanged);
        c.clear(*combo);
        EXPECT_EQ(combo->text(), QString());
        // Clearing the box also clears the bound field to null, and the last text change reported
        // is the empty string.
        EXPECT_TRUE(accounts->field(u"idMarketSegment").isNull());
        ASSERT_FALSE(changes.isEmpty());
        EXPECT_EQ(changes.last()[0].toString(), QString());
        EXPECT_FALSE(combo->isChosen());
    }
    // read-only: nothing is cleared
    accounts->cancel();
    auto combo = lookupOverSegments<LookupCombo>(true);
    accounts->moveTo(0);
    settle();
    // In a read-only box, Ctrl+Del leaves CORP and F4 does not drop the list down.
    combo->setReadOnly(true);
    QTest::keyClick(combo.get(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(combo->text(), QStringLiteral("CORP"));
    QTest::keyClick(combo.get(), Qt::Key_F4);
    EXPECT_FALSE(combo->isDroppedDown());
}

TEST_F(LookupTest, BoundBoxShowsTheCodeOfTheRowsKey)
{
    auto combo = lookupOverSegments<LookupCombo>(true);
    // The expected codes for accounts rows 0 to 5; row 3 has no segment, so its box is empty and
    // not chosen.
    const char *expected[] = {"CORP", "RETAIL", "CORP", "", "SME", "RETAIL"};
    for (int r = 0; r < 6; ++r) {
        accounts->moveTo(r);
        settle();
        EXPECT_EQ(combo->text(), QString::fromLatin1(expected[r])) << r;
        // A non-empty expected code, with a first character that is not zero, means the box must
        // count as chosen.
        EXPECT_EQ(combo->isChosen(), expected[r][0] != 0) << r;
    }
    // the list read again shows the code anew
    exec(QStringLiteral("update tstSegment set cCode = 'RETAIL2' where cCode = 'RETAIL'"));
    segments->requery();
    settle();
    EXPECT_EQ(combo->text(), QStringLiteral("RETAIL2"));
}

TEST_F(LookupTest, UnboundBoxPicksIntoTheListOnly)
{
    // An unbound box: a pick sets its text and chosenKey() but leaves accounts browsing.
    auto combo = lookupOverSegments<LookupCombo>(false);
    QTest::keyClicks(combo.get(), QStringLiteral("sm"));
    QTest::keyClick(combo->dropDownGrid()->view(), Qt::Key_Return);
    EXPECT_EQ(combo->text(), QStringLiteral("SME"));
    EXPECT_TRUE(combo->isChosen());
    EXPECT_EQ(combo->chosenKey().toString(), segmentId("SME"));
    EXPECT_FALSE(accounts->isEditing());
}

TEST_F(LookupTest, PickDialogOpensOnTypingWithItsTitleAndOkStoresTheKey)
{
    auto edit = lookupOverSegments<LookupEdit>(true);
    edit->setDialogTitle(QStringLiteral("Market Segments"));
    accounts->moveTo(3);
    settle();
    QSignalSpy closeUps(edit.get(), &LookupControl::closeUp);

    // Typing in a LookupEdit opens a modal pick dialog. The typed text moves into its search box,
    // and "s" finds SME.
    QTest::keyClicks(edit.get(), QStringLiteral("s"));
    settle();
    PickDialog *dialog = edit->pickDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Market Segments"));
    EXPECT_EQ(dialog->searchEdit()->text(), QStringLiteral("s"));
    EXPECT_EQ(segments->field(u"cCode").asString(), QStringLiteral("SME"));
    EXPECT_EQ(dialog->grid()->columnCount(), 2);

    // typing goes on in the search box, which moves the list; OK picks
    QTest::keyClicks(dialog->searchEdit(), QStringLiteral("m"));
    EXPECT_EQ(dialog->searchEdit()->text(), QStringLiteral("sm"));
    EXPECT_EQ(segments->field(u"cCode").asString(), QStringLiteral("SME"));
    dialog->searchEdit()->clear();
    QTest::keyClicks(dialog->searchEdit(), QStringLiteral("ret"));
    EXPECT_EQ(segments->field(u"cCode").asString(), QStringLiteral("RETAIL"));
    click(dialog->findChild<QPushButton *>(QStringLiteral("btnOK")), {});
    settle();
    // The dialog is gone after OK, and the pick writes RETAIL's key with a true flag.
    EXPECT_EQ(edit->pickDialog(), nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("RETAIL"));
    EXPECT_EQ(accounts->field(u"idMarketSegment").asString(), segmentId("RETAIL"));
    ASSERT_EQ(closeUps.count(), 1);
    EXPECT_TRUE(closeUps[0][0].toBool());
}

TEST_F(LookupTest, PickDialogCancelKeepsTheTypedTextAndADoubleClickPicks)
{
    auto edit = lookupOverSegments<LookupEdit>(true);
    accounts->moveTo(3);
    settle();
    QSignalSpy closeUps(edit.get(), &LookupControl::closeUp);
    QTest::keyClicks(edit.get(), QStringLiteral("x"));
    settle();
    ASSERT_NE(edit->pickDialog(), nullptr);
    // With no title set, the dialog is titled "Lookup".
    EXPECT_EQ(edit->pickDialog()->windowTitle(), QStringLiteral("Lookup"));
    click(edit->pickDialog()->findChild<QPushButton *>(QStringLiteral("btnCancel")), {});
    settle();
    ASSERT_EQ(closeUps.count(), 1);
    EXPECT_FALSE(closeUps[0][0].toBool());
    // Cancel keeps the typed "x"; it is no code, so the box is not chosen and the field stays
    // null.
    EXPECT_EQ(edit->text(), QStringLiteral("x"));  // typed text that is no pick
    EXPECT_FALSE(edit->isChosen());
    EXPECT_TRUE(accounts->field(u"idMarketSegment").isNull());

    // the button opens it; a double click on a row picks that row
    edit->findChild<QToolButton *>()->click();
    settle();
    PickDialog *dialog = edit->pickDialog();
    ASSERT_NE(dialog, nullptr);
    DataGrid *grid = dialog->grid();
    // Row 0 is CORP because the list is in code order.
    const int row = 0;  // CORP, in code order
    // a double click as it arrives: press, release, double click, release
    const QPoint at = grid->cellRect(row, QStringLiteral("cDesc")).center();
    QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->view()->viewport(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_EQ(edit->pickDialog(), nullptr);
    // The double click picks CORP and closes the dialog with a true flag.
    EXPECT_EQ(edit->text(), QStringLiteral("CORP"));
    EXPECT_EQ(accounts->field(u"idMarketSegment").asString(), segmentId("CORP"));
    ASSERT_EQ(closeUps.count(), 2);
    EXPECT_TRUE(closeUps[1][0].toBool());
}

// The drop-down's search as the dialog's: a code by its start, else any text
// the list shows; Enter after a search that found nothing picks nothing.
TEST_F(LookupTest, DropDownSearchFindsTextsAndEnterAfterAMissPicksNothing)
{
    auto combo = lookupOverSegments<LookupCombo>(true);
    accounts->moveTo(3);  // no segment yet
    settle();
    // "usin" starts no code but is found in SME's description.
    QTest::keyClicks(combo.get(), QStringLiteral("usin"));  // "Small business"
    ASSERT_TRUE(combo->isDroppedDown());
    EXPECT_EQ(segments->field(u"cCode").asString(), QStringLiteral("SME"));
    QTest::keyClick(combo->dropDownGrid()->view(), Qt::Key_Return);
    EXPECT_EQ(combo->text(), QStringLiteral("SME"));
    EXPECT_EQ(accounts->field(u"idMarketSegment").asString(), segmentId("SME"));

    // Selecting all makes "zq" replace SME. "zq" matches nothing, so Return closes the list
    // without a pick.
    combo->selectAll();
    QTest::keyClicks(combo.get(), QStringLiteral("zq"));
    ASSERT_TRUE(combo->isDroppedDown());
    QTest::keyClick(combo->dropDownGrid()->view(), Qt::Key_Return);
    EXPECT_FALSE(combo->isDroppedDown());
    EXPECT_EQ(combo->text(), QStringLiteral("zq"));  // as typed, no pick
    EXPECT_FALSE(combo->isChosen());
    // After the miss, the text "zq" and the field, which still holds SME's key, no longer agree.
    EXPECT_EQ(accounts->field(u"idMarketSegment").asString(), segmentId("SME"));

    // after a miss, a row walked to is the choice
    QTest::keyClick(combo.get(), Qt::Key_F4);
    ASSERT_TRUE(combo->isDroppedDown());
    // Walking one row after a miss makes that row the choice again, and Return picks it.
    QTest::keyClick(combo->dropDownGrid()->view(), Qt::Key_Down);
    const QString reached = segments->field(u"cCode").asString();
    QTest::keyClick(combo->dropDownGrid()->view(), Qt::Key_Return);
    EXPECT_EQ(combo->text(), reached);
    EXPECT_EQ(accounts->field(u"idMarketSegment").asString(), segmentId(reached.toLatin1().constData()));
}

// The search finds a code by its start, else a row by any text it shows; a
// search that finds nothing picks nothing until the user moves to a row.
TEST_F(LookupTest, PickDialogSearchFindsCodesThenTextsAndAMissPicksNothing)
{
    auto edit = lookupOverSegments<LookupEdit>(true);
    accounts->moveTo(3);
    settle();
    edit->findChild<QToolButton *>()->click();
    settle();
    PickDialog *dialog = edit->pickDialog();
    ASSERT_NE(dialog, nullptr);
    QPushButton *ok = dialog->findChild<QPushButton *>(QStringLiteral("btnOK"));
    // For each typed text, the row the list lands on, or null when nothing matches. As the cases
    // show, matching ignores case and looks at codes and descriptions.
    const struct {
        const char *typed;
        const char *row;  // the list's row after typing; null: no match
    } cases[] = {
        {"min", "MINING"},      // a code's start, in any case
        {"business", "SME"},    // in a description
        {"ail", "RETAIL"},      // inside a code
        {"xyz", nullptr},       // nowhere: the row stays, but it is no pick
        {"corp", "CORP"},       // found again
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        dialog->searchEdit()->clear();
        QTest::keyClicks(dialog->searchEdit(), QString::fromLatin1(c.typed));
        EXPECT_EQ(dialog->hasMatch(), c.row != nullptr);
        // OK is enabled exactly when the search has a match.
        EXPECT_EQ(ok->isEnabled(), c.row != nullptr);
        if (c.row)
            EXPECT_EQ(segments->field(u"cCode").asString(), QString::fromLatin1(c.row));
    }
    // a miss: Enter and OK leave the dialog open, nothing taken
    dialog->searchEdit()->clear();
    QTest::keyClicks(dialog->searchEdit(), QStringLiteral("xyz"));
    QTest::keyClick(dialog->searchEdit(), Qt::Key_Return);
    // With no match, neither Return nor accept() closes the dialog; it stays the same object and
    // the field stays null.
    dialog->accept();
    settle();
    ASSERT_EQ(edit->pickDialog(), dialog);
    EXPECT_TRUE(accounts->field(u"idMarketSegment").isNull());
    // walking the list from the search box chooses the row it reaches
    QTest::keyClick(dialog->searchEdit(), Qt::Key_Down);
    EXPECT_TRUE(dialog->hasMatch());
    const QString reached = segments->field(u"cCode").asString();
    QTest::keyClick(dialog->searchEdit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(edit->pickDialog(), nullptr);
    EXPECT_EQ(edit->text(), reached);
    EXPECT_EQ(accounts->field(u"idMarketSegment").asString(), segmentId(reached.toLatin1().constData()));
}

// Browsing a list and then cancelling must leave the list on the row it was
// on, so that an untouched box still counts as chosen; a pick leaves it on
// the picked row. Each kind of closing, for both kinds of box.
TEST_F(LookupTest, BrowsingThenCancellingLeavesTheListWhereItWas)
{
    enum class Close { Escape, ClickElsewhere, CancelButton, Pick };
    struct Case {
        const char *name;
        bool dialog;
        Close close;
    };
    const Case cases[] = {
        {"drop-down, Escape", false, Close::Escape},
        {"drop-down, click elsewhere", false, Close::ClickElsewhere},
        {"drop-down, Enter picks", false, Close::Pick},
        {"pick dialog, Cancel", true, Close::CancelButton},
        {"pick dialog, Escape", true, Close::Escape},
        {"pick dialog, OK picks", true, Close::Pick},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both kinds are held through LookupControl, so the same steps work on either.
        std::unique_ptr<LookupControl> box;
        if (c.dialog)
            box = lookupOverSegments<LookupEdit>(true);
        else
            box = lookupOverSegments<LookupCombo>(true);
        // the row that holds CORP: the box shows it and the list is on it
        ASSERT_TRUE(accounts->locate(u"idMarketSegment", Value(segmentId("CORP"))));
        settle();
        ASSERT_EQ(box->text(), QStringLiteral("CORP"));
        ASSERT_TRUE(box->isChosen());

        QTest::keyClick(box.get(), Qt::Key_F4);
        settle();
        QWidget *browse = nullptr;
        // The keys go to the dialog's search box, or to the combo's list view.
        if (auto *edit = qobject_cast<LookupEdit *>(box.get())) {
            ASSERT_NE(edit->pickDialog(), nullptr);
            browse = edit->pickDialog()->searchEdit();
        } else {
            auto *combo = qobject_cast<LookupCombo *>(box.get());
            ASSERT_TRUE(combo->isDroppedDown());
            browse = combo->dropDownGrid()->view();
        }
        // Two Downs move the list off CORP, as the assertion below confirms.
        QTest::keyClick(browse, Qt::Key_Down);
        QTest::keyClick(browse, Qt::Key_Down);
        const QString browsed = segments->field(u"cCode").asString();
        ASSERT_NE(browsed, QStringLiteral("CORP"));

        switch (c.close) {
        case Close::Escape:
            QTest::keyClick(browse, Qt::Key_Escape);
            break;
        case Close::ClickElsewhere:
            // Hiding the popup stands in for a click outside it; the case table uses this only
            // with the drop-down.
            qobject_cast<LookupCombo *>(box.get())->popup()->hide();
            break;
        // The Cancel button exists only on the dialog, and the table uses this case only there.
        case Close::CancelButton:
            click(qobject_cast<LookupEdit *>(box.get())->pickDialog()->findChild<QPushButton *>(
                      QStringLiteral("btnCancel")),
                  {});
            break;
        case Close::Pick:
            if (auto *edit = qobject_cast<LookupEdit *>(box.get()))
                click(edit->pickDialog()->findChild<QPushButton *>(QStringLiteral("btnOK")), {});
            else
                QTest::keyClick(browse, Qt::Key_Return);
            break;
        }
        settle();
        EXPECT_FALSE(box->isDroppedDown());
        // Only a pick leaves the list on the browsed row; every other way of closing returns it to
        // CORP.
        const QString expected = c.close == Close::Pick ? browsed : QStringLiteral("CORP");
        EXPECT_EQ(segments->field(u"cCode").asString(), expected);
        EXPECT_EQ(box->text(), expected);
        // In every case the box stays chosen, because its text and the list's current code agree.
        EXPECT_TRUE(box->isChosen());
        EXPECT_EQ(accounts->field(u"idMarketSegment").asString(), segmentId(expected.toLatin1().constData()));
        // Cancelling drops the pick's edit, so the next case finds CORP's row unchanged.
        accounts->cancel();
    }
}
