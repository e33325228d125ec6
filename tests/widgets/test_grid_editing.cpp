// Editing in the data grid: check boxes, typing into cells, Insert and
// Delete, a refused row and bad input.
#include "WidgetTestSupport.h"

#include "data/Dataset.h"
#include "widgets/DataGrid.h"
#include "widgets/Lookup.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

class GridEditTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        createAccounts();
        // Ordering by idLoan fixes the row numbers the tests use, and their checks show the
        // mapping: row 0 is LN0001 with balance 1234.5, row 1 is LN0002, row 2 is LN0003 and row 3
        // is LN0004.
        accounts = query(QStringLiteral("select * from tstAccounts order by idLoan"));
        // The required flag is what makes an inserted row without a loan number be refused, and
        // the label set here is the one quoted in that refusal: "Field 'Loan #' must have a
        // value".
        accounts->defineField(QStringLiteral("cLoanNumber")).setLabel(QStringLiteral("Loan #")).setRequired();
        // This label is the name the bad-number error uses, as in "'-,' is not a valid number for
        // Balance".
        accounts->defineField(QStringLiteral("fBalance")).setLabel(QStringLiteral("Balance"));
        // Fields are defined before open(); addSegmentColumn keeps the same order by closing the
        // query before it adds its lookup field.
        accounts->open();
        grid = std::make_unique<DataGrid>();
        grid->addColumn(QStringLiteral("cLoanNumber"), QStringLiteral("Loan #"), 10);
        grid->addColumn(QStringLiteral("bActive"), QStringLiteral("Active"), 8);
        grid->addColumn(QStringLiteral("fBalance"), QStringLiteral("Balance"), 12);
        // The read-only Status column is how TypedValuesArePostedWhenTheRowIsLeft checks that F2
        // opens no editor on such a cell.
        grid->addColumn(QStringLiteral("cStatus"), QStringLiteral("Status"), 10).setReadOnly();
        grid->setDataset(accounts.get());
        showAt(grid.get(), 520, 260);
    }

    // Reads the value straight from the table, not from the dataset, so a test can tell a posted
    // change from one still being edited. coalesce turns NULL into '<null>', and the ::text cast
    // gives the database's own text form; for example, fBalance reads back "2500.7500" for
    // 2500.75.
    QString stored(const QString &column, const QString &loan)
    {
        return scalar(QStringLiteral("select coalesce(%1::text, '<null>') from tstAccounts where cLoanNumber = '%2'")
                          .arg(column, loan));
    }

    // The cell editor open now, if any.
    QLineEdit *openEditor()
    {
        // Only a visible line edit under the viewport counts as open. The first one found is
        // returned, and nullptr is how tests prove that no editor opened.
        settle();
        for (QLineEdit *e : grid->view()->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible())
                return e;
        return nullptr;
    }

    // A "Segment" column that picks the account's market segment from a
    // drop-down list of segments (in code order); returns its index.
    int addSegmentColumn()
    {
        // The segments query is ordered by cCode, so the drop-down lists its rows in code order.
        createSegments();
        segments = query(QStringLiteral("select * from tstSegment order by cCode"));
        segments->open();
        // The accounts query is closed around the lookup definition and reopened, so the new
        // lup_Segment field exists when the rows are read again.
        accounts->close();
        // lup_Segment matches accounts.idMarketSegment against segments.idMarketSegment and shows
        // cCode. The cell therefore displays a code, while the key is what a pick stores.
        accounts->defineLookupField(QStringLiteral("lup_Segment"), QStringLiteral("idMarketSegment"), segments.get(),
                                    QStringLiteral("idMarketSegment"), QStringLiteral("cCode"));
        accounts->open();
        grid->addColumn(QStringLiteral("lup_Segment"), QStringLiteral("Segment"), 12)
            .setLookupDropDown({{QStringLiteral("cCode"), QStringLiteral("Code"), 10},
                                {QStringLiteral("cDesc"), QStringLiteral("Description"), 20}});
        // Editing is switched on here, so every caller can open the Segment editor without setting
        // it again.
        grid->setReadOnly(false);
        return grid->columnIndex(QStringLiteral("lup_Segment"));
    }

    // The grid is declared last, so it is destroyed before the two queries it shows.
    std::unique_ptr<Query> accounts;
    std::unique_ptr<Query> segments;
    std::unique_ptr<DataGrid> grid;
};

}  // namespace

// Each case sets the grid's read-only flag and the column's toggle-on-click mode, clicks row 1's
// box on or beside the box, and expects either a toggle plus an edit in progress, or no change.
TEST_F(GridEditTest, CheckBoxClicksToggleAsTheColumnAsks)
{
    struct Case {
        const char *name;
        bool gridReadOnly;
        bool toggleOnClick;
        // An off-box click lands 3 pixels inside the cell's left edge, at the same height as the
        // centre.
        bool onTheBox;  // the click on the box itself, else beside it
        bool toggles;
    };
    const Case cases[] = {
        {"single click anywhere", false, true, false, true},
        {"single click on the box", false, false, true, true},
        {"beside the box without single click", false, false, false, false},
        {"read-only grid", true, true, true, false},
    };
    // Cancelling at the start of each case drops the previous case's toggle, so that `before` and
    // the isEditing check see an unedited row.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        accounts->cancel();
        grid->setReadOnly(c.gridReadOnly);
        grid->column(QStringLiteral("bActive"))->setToggleOnClick(c.toggleOnClick);
        const bool before = accounts->row(1).asBool(u"bActive");
        const QRect cell = grid->cellRect(1, QStringLiteral("bActive"));
        const QPoint at = c.onTheBox ? cell.center() : QPoint(cell.left() + 3, cell.center().y());
        click(grid->view()->viewport(), at);
        // The click also makes row 1 the dataset's current record, whether or not it toggles.
        EXPECT_EQ(accounts->recNo(), 1);
        EXPECT_EQ(accounts->row(1).asBool(u"bActive"), c.toggles ? !before : before);
        // A toggle puts the dataset into editing; a refused click leaves it browsing.
        EXPECT_EQ(accounts->isEditing(), c.toggles);
    }
    // the tick stays in editing until the row is left; then it is stored
    EXPECT_EQ(stored(QStringLiteral("bActive"), QStringLiteral("LN0002")), QStringLiteral("false"));
    // The pending tick is dropped, then one is ticked again and the row is left with Down; only
    // then does the table hold "true".
    accounts->cancel();
    grid->setReadOnly(false);
    grid->column(QStringLiteral("bActive"))->setToggleOnClick(true);
    click(grid->view()->viewport(), grid->cellRect(1, QStringLiteral("bActive")).center());
    QTest::keyClick(grid->view(), Qt::Key_Down);
    EXPECT_FALSE(accounts->isEditing());
    EXPECT_EQ(stored(QStringLiteral("bActive"), QStringLiteral("LN0002")), QStringLiteral("true"));
    // Space toggles the current cell's box
    grid->view()->setCurrentIndex(grid->model()->index(2, grid->columnIndex(QStringLiteral("bActive"))));
    // Space toggles the box, so the expected false shows that row 2 started ticked.
    QTest::keyClick(grid->view(), Qt::Key_Space);
    EXPECT_FALSE(accounts->row(2).asBool(u"bActive"));
}

TEST_F(GridEditTest, TypedValuesArePostedWhenTheRowIsLeft)
{
    grid->setReadOnly(false);
    grid->view()->setCurrentIndex(grid->model()->index(0, grid->columnIndex(QStringLiteral("fBalance"))));
    // F2 opens the editor with the stored number as text, "1234.5".
    QTest::keyClick(grid->view(), Qt::Key_F2);
    QLineEdit *edit = openEditor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("1234.5"));
    // Selecting everything makes the typed text replace the old value instead of adding to it.
    edit->selectAll();
    // The typed text has a group separator; it is read as 2500.75, which the model shows as
    // "2500.75".
    QTest::keyClicks(edit, QStringLiteral("2,500.75"));
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    // Return only closes the cell editor; the row stays in editing until it is left.
    EXPECT_TRUE(accounts->isEditing());
    EXPECT_EQ(grid->model()->index(0, grid->columnIndex(QStringLiteral("fBalance"))).data().toString(),
              QStringLiteral("2500.75"));
    QTest::keyClick(grid->view(), Qt::Key_Down);
    // Leaving the row posts it; the table returns the value with four decimals.
    EXPECT_EQ(stored(QStringLiteral("fBalance"), QStringLiteral("LN0001")), QStringLiteral("2500.7500"));

    // a read-only column opens no editor
    grid->view()->setCurrentIndex(grid->model()->index(1, grid->columnIndex(QStringLiteral("cStatus"))));
    QTest::keyClick(grid->view(), Qt::Key_F2);
    EXPECT_EQ(openEditor(), nullptr);
}

TEST_F(GridEditTest, InsertAddsARowThatARefusedPostKeepsAndDeleteAsksFirst)
{
    grid->setReadOnly(false);
    // The new row goes in at the current position: the grid grows from 6 to 7 rows and row 2
    // becomes current.
    accounts->moveTo(2);
    QTest::keyClick(grid->view(), Qt::Key_Insert);
    ASSERT_EQ(accounts->state(), DatasetState::Insert);
    EXPECT_EQ(grid->model()->rowCount(), 7);
    EXPECT_EQ(grid->view()->currentIndex().row(), 2);

    // a new row left as it came is dropped, and the row below it is current
    QTest::keyClick(grid->view(), Qt::Key_Down);
    settle();
    EXPECT_TRUE(dialogs->texts().isEmpty()) << dialogs->texts().join(u'\n').toStdString();
    EXPECT_EQ(accounts->state(), DatasetState::Browse);
    EXPECT_EQ(grid->model()->rowCount(), 6);
    EXPECT_EQ(accounts->field(u"cLoanNumber").asString(), QStringLiteral("LN0003"));
    EXPECT_EQ(grid->view()->currentIndex().row(), accounts->recNo());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tstAccounts")), QStringLiteral("6"));

    // one left with a balance typed but without its required loan number is refused
    QTest::keyClick(grid->view(), Qt::Key_Insert);
    ASSERT_EQ(accounts->state(), DatasetState::Insert);
    // The balance cell of the new row, which is still at index 2, is chosen so that a value is
    // typed but the loan number is left empty.
    grid->view()->setCurrentIndex(grid->model()->index(2, grid->columnIndex(QStringLiteral("fBalance"))));
    QTest::keyClick(grid->view(), '5');
    QLineEdit *balance = openEditor();
    ASSERT_NE(balance, nullptr);
    QTest::keyClick(balance, Qt::Key_Return);
    settle();
    QTest::keyClick(grid->view(), Qt::Key_Down);
    settle();
    // The refusal keeps the row in Insert state and keeps both the dataset and the grid on row 2,
    // so the user can fill in the field.
    ASSERT_EQ(dialogs->texts(), QStringList({"Field 'Loan #' must have a value"}));
    EXPECT_EQ(accounts->state(), DatasetState::Insert);
    EXPECT_EQ(accounts->recNo(), 2);
    EXPECT_EQ(grid->view()->currentIndex().row(), 2);

    // Going back to the loan-number cell of the same pending row.
    grid->view()->setCurrentIndex(grid->model()->index(2, grid->columnIndex(QStringLiteral("cLoanNumber"))));
    // the first key typed opens the editor with it; the rest goes into the editor
    QTest::keyClick(grid->view(), 'L');
    QLineEdit *edit = openEditor();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QStringLiteral("N0099"));
    // "LN0099" shows that the 'L' which opened the editor was kept, not lost.
    EXPECT_EQ(edit->text(), QStringLiteral("LN0099"));
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    QTest::keyClick(grid->view(), Qt::Key_Down);
    // The complete row posts, and the table now has 7 rows.
    EXPECT_EQ(accounts->state(), DatasetState::Browse);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tstAccounts where cLoanNumber = 'LN0099'")),
              QStringLiteral("1"));

    // Delete: Cancel keeps the row, Yes deletes it
    accounts->locate(u"cLoanNumber", Value(QStringLiteral("LN0099")));
    // The answer is set before the key, so the confirmation box gets Cancel and the row count
    // stays 7.
    dialogs->answer(BoxAnswer::Cancel);
    QTest::keyClick(grid->view(), Qt::Key_Delete);
    EXPECT_EQ(dialogs->shown().back().text, QStringLiteral("Delete record?"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tstAccounts")), QStringLiteral("7"));
    // With Yes the same key deletes the row, leaving 6 in both the table and the grid.
    dialogs->answer(BoxAnswer::Yes);
    QTest::keyClick(grid->view(), Qt::Key_Delete);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from tstAccounts")), QStringLiteral("6"));
    EXPECT_EQ(grid->model()->rowCount(), 6);

    // a read-only grid, or one that allows neither, does nothing on the keys
    grid->setAllowInsert(false);
    grid->setAllowDelete(false);
    QTest::keyClick(grid->view(), Qt::Key_Insert);
    QTest::keyClick(grid->view(), Qt::Key_Delete);
    EXPECT_EQ(accounts->state(), DatasetState::Browse);
    EXPECT_EQ(grid->model()->rowCount(), 6);
}

TEST_F(GridEditTest, EscapeCancelsTheRowsChanges)
{
    grid->setReadOnly(false);
    grid->view()->setCurrentIndex(grid->model()->index(3, grid->columnIndex(QStringLiteral("cLoanNumber"))));
    // Typing on a cell that is not being edited opens the editor with the key as its whole text.
    QTest::keyClick(grid->view(), 'X');
    QLineEdit *edit = openEditor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("X"));  // typing replaces the value
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    // After Return the row buffer holds "X", but nothing is posted yet.
    EXPECT_EQ(accounts->row(3).asString(u"cLoanNumber"), QStringLiteral("X"));
    EXPECT_TRUE(accounts->isEditing());
    // Escape on the grid cancels the whole row's changes and puts back LN0004.
    QTest::keyClick(grid->view(), Qt::Key_Escape);
    EXPECT_FALSE(accounts->isEditing());
    EXPECT_EQ(accounts->row(3).asString(u"cLoanNumber"), QStringLiteral("LN0004"));
}

TEST_F(GridEditTest, TextThatIsNoNumberIsRefusedAndKeptInTheEditor)
{
    struct Case {
        const char *how;
        Qt::Key key;  // ends the edit
    };
    // Enter ends the edit inside the cell, while Down tries to leave the row; both must refuse the
    // text in the same way.
    const Case cases[] = {{"Enter", Qt::Key_Return}, {"leaving the row", Qt::Key_Down}};
    grid->setReadOnly(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        // Clearing earlier boxes makes the size check count only this case's dialog.
        dialogs->clear();
        // Each case returns to row 0's balance cell, since the previous case ended there with its
        // editor open.
        accounts->first();
        grid->view()->setCurrentIndex(grid->model()->index(0, grid->columnIndex(QStringLiteral("fBalance"))));
        QTest::keyClick(grid->view(), Qt::Key_F2);
        QLineEdit *edit = openEditor();
        ASSERT_NE(edit, nullptr);
        // The whole value is replaced by "-,", which cannot be read as a number.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("-,"));
        QTest::keyClick(edit, c.key);
        settle();
        ASSERT_EQ(dialogs->texts().size(), 1);
        EXPECT_EQ(dialogs->texts()[0], QStringLiteral("'-,' is not a valid number for Balance"));
        EXPECT_EQ(dialogs->shown()[0].kind, BoxKind::Error);
        // the cursor stays on the row, and the editor is back with the text as typed
        EXPECT_EQ(accounts->recNo(), 0);
        EXPECT_EQ(grid->view()->currentIndex().row(), 0);
        edit = openEditor();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QStringLiteral("-,"));
        // The field keeps its stored value, "1234.5000", so the refused text never reached the
        // row.
        EXPECT_EQ(accounts->row(0).asString(u"fBalance"), QStringLiteral("1234.5000"));
        // Escape closes the reopened editor, so the next case starts without one open.
        QTest::keyClick(edit, Qt::Key_Escape);
        settle();
    }
}

TEST_F(GridEditTest, LookupColumnIsPickedFromItsListAndStoresTheKey)
{
    // Row 0 belongs to segment CORP, so its Segment cell shows that code.
    addSegmentColumn();
    EXPECT_EQ(grid->model()->index(0, grid->columnIndex(QStringLiteral("lup_Segment"))).data().toString(),
              QStringLiteral("CORP"));

    grid->view()->setCurrentIndex(grid->model()->index(0, grid->columnIndex(QStringLiteral("lup_Segment"))));
    QTest::keyClick(grid->view(), Qt::Key_F2);
    settle();
    // The cast fails, and the assertion stops the test, if the open editor is a plain line edit
    // rather than a lookup box.
    auto *combo = qobject_cast<LookupCombo *>(openEditor());
    ASSERT_NE(combo, nullptr);
    // Ctrl+Del clears the box before searching, so "mar" is searched alone and drops the list down
    // on MARINE.
    QTest::keyClick(combo, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClicks(combo, QStringLiteral("mar"));
    ASSERT_TRUE(combo->isDroppedDown());
    // Return in the drop-down's list picks MARINE into the cell.
    QTest::keyClick(combo->dropDownGrid()->view(), Qt::Key_Return);
    settle();
    EXPECT_EQ(grid->model()->index(0, grid->columnIndex(QStringLiteral("lup_Segment"))).data().toString(),
              QStringLiteral("MARINE"));
    QTest::keyClick(grid->view(), Qt::Key_Down);
    // After the row is left, the table holds MARINE's key, not its code.
    EXPECT_EQ(stored(QStringLiteral("idMarketSegment"), QStringLiteral("LN0001")),
              scalar(QStringLiteral("select idMarketSegment from tstSegment where cCode = 'MARINE'")));
}

// The in-grid lookup is a lookup box too: browsing its list and cancelling
// leaves the list on the cell's code, so the cell is not refused.
TEST_F(GridEditTest, InGridLookupBrowsedThenCancelledLeavesTheListOnTheCellsCode)
{
    const int column = addSegmentColumn();
    ASSERT_EQ(grid->model()->index(0, column).data().toString(), QStringLiteral("CORP"));

    // The cancel round runs first and must store CORP unchanged; the pick round then stores the
    // code it browsed to.
    for (const bool pick : {false, true}) {
        SCOPED_TRACE(pick ? "pick" : "cancel");
        grid->view()->setCurrentIndex(grid->model()->index(0, column));
        QTest::keyClick(grid->view(), Qt::Key_F2);
        settle();
        auto *combo = qobject_cast<LookupCombo *>(openEditor());
        ASSERT_NE(combo, nullptr);
        // The list's current code before dropping down is what a cancel must restore.
        const QString before = segments->field(u"cCode").asString();
        QTest::keyClick(combo, Qt::Key_F4);
        ASSERT_TRUE(combo->isDroppedDown());
        // Moving down in the open list moves the segments dataset, so `browsed` differs from
        // `before`.
        QTest::keyClick(combo->dropDownGrid()->view(), Qt::Key_Down);
        const QString browsed = segments->field(u"cCode").asString();
        ASSERT_NE(browsed, before);
        QTest::keyClick(combo->dropDownGrid()->view(), pick ? Qt::Key_Return : Qt::Key_Escape);
        settle();
        EXPECT_EQ(segments->field(u"cCode").asString(), pick ? browsed : before);
        if (!pick) {
            // After the cancel the list is back on the cell's code, so the box still counts as
            // chosen and Return is accepted.
            EXPECT_TRUE(combo->isChosen());
            QTest::keyClick(combo, Qt::Key_Return);  // the unchanged cell is accepted
            settle();
        }
        // Leaving row 0 posts it, and Up returns to it, so the pick round starts from the same
        // cell.
        QTest::keyClick(grid->view(), Qt::Key_Down);
        settle();
        EXPECT_EQ(stored(QStringLiteral("idMarketSegment"), QStringLiteral("LN0001")),
                  scalar(QStringLiteral("select idMarketSegment from tstSegment where cCode = '%1'")
                             .arg(pick ? browsed : QStringLiteral("CORP"))));
        QTest::keyClick(grid->view(), Qt::Key_Up);
    }
}
