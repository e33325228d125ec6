// The data grid over a dataset: what the cells show, the current row both
// ways, links, the title menu, row colours (and that they are worked out
// only for the cells painted), the footer, two title lines and the rows that
// expand into a detail grid.
#include "WidgetTestSupport.h"

#include "common/DisplayFormat.h"
#include "data/Dataset.h"
#include "widgets/DataGrid.h"
#include "widgets/GridParts.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <functional>
#include <set>

using namespace qv;
using namespace qv::test;

namespace {

// Fixture with the six-row accounts table open and a five-column grid bound to it, shown at 640 by
// 260 so that cells have real geometry for clicks and grabs.
class DataGridTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        createAccounts();
        // Ordered by idLoan so row numbers map to fixed loan numbers: row 0 is LN0001, row 2 is
        // LN0003.
        accounts = query(QStringLiteral("select * from tstAccounts order by idLoan"));
        accounts->setObjectName(QStringLiteral("qryAccounts"));
        accounts->open();
        grid = std::make_unique<DataGrid>();
        grid->setObjectName(QStringLiteral("grdAccounts"));
        // The third argument is the column width in characters; setLink makes the loan number a
        // clickable link.
        grid->addColumn(QStringLiteral("cLoanNumber"), QStringLiteral("Loan #"), 10).setLink();
        grid->addColumn(QStringLiteral("cStatus"), QStringLiteral("Status"), 9);
        // Blank-zero amount format, so a zero balance shows as an empty cell.
        grid->addColumn(QStringLiteral("fBalance"), QStringLiteral("Balance"), 13).setDisplayFormat(fmt::kAmountBlankZero);
        grid->addColumn(QStringLiteral("bActive"), QStringLiteral("Active"), 6);
        grid->addColumn(QStringLiteral("dMaturityDate"), QStringLiteral("Maturity Date"), 11);
        grid->setDataset(accounts.get());
        // Laying out and painting here is what lets cellRect, titleRect and grabs in the tests
        // return real pixels.
        showAt(grid.get(), 640, 260);
    }

    // Model index for a row and a field, looked up by field name so the tests do not depend on
    // column order.
    QModelIndex cell(int row, const QString &field) const
    {
        return grid->model()->index(row, grid->columnIndex(field));
    }

    QString shown(int row, const QString &field) const { return cell(row, field).data().toString(); }

    // Sends a mouse context-menu event to the header viewport at the title's centre, the path a
    // right-click takes, then asserts the menu is up. An ASSERT in a void helper returns only from
    // the helper, so the calling test carries on.
    void openTitleMenu(const QString &field)
    {
        QWidget *vp = grid->header()->viewport();
        const QPoint at = grid->titleRect(field).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, vp->mapToGlobal(at));
        QApplication::sendEvent(vp, &event);
        settle();
        ASSERT_NE(grid->titleMenu(), nullptr);
        ASSERT_TRUE(grid->titleMenu()->isVisible());
    }

    // Finds the action by object name and clicks its place in the menu, so it fires as it would
    // for a user.
    void chooseFromTitleMenu(const char *actionName)
    {
        QMenu *menu = grid->titleMenu();
        QAction *action = menu->findChild<QAction *>(QString::fromLatin1(actionName));
        ASSERT_NE(action, nullptr) << actionName;
        ASSERT_TRUE(action->isEnabled()) << actionName;
        click(menu, menu->actionGeometry(action).center());
    }

    std::unique_ptr<Query> accounts;
    std::unique_ptr<DataGrid> grid;
};

}  // namespace

TEST_F(DataGridTest, CellsShowTheDatasetsRowsWithTheColumnsFormats)
{
    EXPECT_EQ(grid->model()->rowCount(), 6);
    EXPECT_EQ(grid->model()->columnCount(), 5);
    struct Case {
        int row;
        const char *field;
        const char *text;
    };
    // A zero balance shows blank, a negative one keeps its sign, and a null maturity date shows
    // empty.
    const Case cases[] = {
        {0, "cLoanNumber", "LN0001"},  {0, "fBalance", "1,234.50"},   {1, "fBalance", ""},  // zero is blank
        {2, "fBalance", "98,765.43"},  {3, "fBalance", "-50.25"},     {3, "dMaturityDate", ""},
        {0, "dMaturityDate", "2031-01-31"}, {4, "cStatus", "Deleted"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shown(c.row, QString::fromLatin1(c.field)), QString::fromLatin1(c.text)) << c.row << " " << c.field;

    // Boolean fields come out as check states, not text.
    EXPECT_EQ(cell(0, QStringLiteral("bActive")).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(cell(1, QStringLiteral("bActive")).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Balance"));
    EXPECT_TRUE(cell(0, QStringLiteral("fBalance")).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
    EXPECT_TRUE(cell(0, QStringLiteral("cStatus")).data(Qt::TextAlignmentRole).toInt() & Qt::AlignLeft);

    // widths in characters: the wider column is wider in pixels, in proportion
    const int loan = grid->view()->columnWidth(grid->columnIndex(QStringLiteral("cLoanNumber")));
    const int balance = grid->view()->columnWidth(grid->columnIndex(QStringLiteral("fBalance")));
    EXPECT_GT(balance, loan);
    // Each character of width adds one '0' advance in pixels: balance is 13 characters and loan
    // 10, so their pixel difference divided by 3 must equal the width of '0'.
    EXPECT_EQ((balance - loan) / (13 - 10), grid->fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

TEST_F(DataGridTest, CurrentRowFollowsTheDatasetAndTheDatasetFollowsTheGrid)
{
    // Dataset to grid: moving the dataset moves the current index and selects that row once events
    // settle.
    accounts->moveTo(3);
    settle();
    EXPECT_EQ(grid->view()->currentIndex().row(), 3);
    EXPECT_TRUE(grid->view()->selectionModel()->isRowSelected(3, {}));

    // Grid to dataset: a click and the keys below move the dataset's record; Ctrl+End goes to the
    // last of the six rows, recNo 5.
    click(grid->view()->viewport(), grid->cellRect(1, QStringLiteral("cStatus")).center());
    EXPECT_EQ(accounts->recNo(), 1);
    EXPECT_EQ(accounts->field(u"cLoanNumber").asString(), QStringLiteral("LN0002"));

    QTest::keyClick(grid->view(), Qt::Key_Down);
    EXPECT_EQ(accounts->recNo(), 2);
    QTest::keyClick(grid->view(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(accounts->recNo(), 5);

    // read again: the dataset goes to its first row, and so does the grid
    accounts->requery();
    settle();
    EXPECT_EQ(grid->view()->currentIndex().row(), 0);
    accounts->close();
    settle();
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_EQ(grid->model()->columnCount(), 5);  // the titles stay
}

TEST_F(DataGridTest, ClickOnLinkTextRaisesTheLinkWithItsTextAndField)
{
    QSignalSpy links(grid.get(), &DataGrid::linkClicked);
    // linkRect covers the link text itself, not the whole cell; a click inside it raises
    // linkClicked with the text and the field name.
    const QRect text = grid->linkRect(2, QStringLiteral("cLoanNumber"));
    ASSERT_FALSE(text.isEmpty());
    click(grid->view()->viewport(), text.center());
    ASSERT_EQ(links.count(), 1);
    EXPECT_EQ(links[0][0].toString(), QStringLiteral("LN0003"));
    EXPECT_EQ(links[0][1].toString(), QStringLiteral("cLoanNumber"));
    EXPECT_EQ(accounts->recNo(), 2);  // the row is current when the link is raised

    // beside the text, or in a column that is no link: no link
    const QRect cellRect = grid->cellRect(4, QStringLiteral("cLoanNumber"));
    // A point near the cell's right edge, past the short loan number, moves the row but raises no
    // link.
    click(grid->view()->viewport(), QPoint(cellRect.right() - 2, cellRect.center().y()));
    click(grid->view()->viewport(), grid->cellRect(4, QStringLiteral("cStatus")).center());
    EXPECT_EQ(links.count(), 1);
    EXPECT_EQ(accounts->recNo(), 4);

    // a link reads as one: the hot-light colour, underlined
    EXPECT_EQ(cell(0, QStringLiteral("cLoanNumber")).data(Qt::ForegroundRole).value<QColor>(), namedColor(clHotLight));
    EXPECT_TRUE(cell(0, QStringLiteral("cLoanNumber")).data(Qt::FontRole).value<QFont>().underline());

    // Enter on a link cell raises it too
    grid->view()->setCurrentIndex(cell(4, QStringLiteral("cLoanNumber")));
    // Return on a current link cell raises that row's link too, here row 4, LN0005.
    QTest::keyClick(grid->view(), Qt::Key_Return);
    ASSERT_EQ(links.count(), 2);
    EXPECT_EQ(links[1][0].toString(), QStringLiteral("LN0005"));
}

TEST_F(DataGridTest, TitleMenuFiltersByTheCurrentValueAndClearsTheFilter)
{
    accounts->moveTo(2);  // status "Open"
    openTitleMenu(QStringLiteral("cStatus"));
    EXPECT_EQ(grid->titleMenu()->findChild<QAction *>(QStringLiteral("actFilterByValue"))->text(),
              QStringLiteral("Filter by \"Open\""));
    // The value comes from the dataset's current row: row 2's status gives the three open rows.
    chooseFromTitleMenu("actFilterByValue");
    ASSERT_EQ(grid->model()->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(shown(r, QStringLiteral("cStatus")), QStringLiteral("Open"));
    EXPECT_TRUE(grid->isFilteredBy(QStringLiteral("cStatus")));
    EXPECT_EQ(accounts->recordCount(), 3);  // the dataset is what is filtered

    // filters add up: among the open ones, those that are active and have this balance
    accounts->moveTo(1);
    // Row 1 now indexes the three filtered rows, so its balance narrows them to one.
    openTitleMenu(QStringLiteral("fBalance"));
    chooseFromTitleMenu("actFilterByValue");
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(shown(0, QStringLiteral("cLoanNumber")), QStringLiteral("LN0003"));

    // a screen's own filter applies as well, and stays after the menu's is cleared
    accounts->setFilter(QStringLiteral("bActive = true"));
    accounts->setFiltered(true);
    openTitleMenu(QStringLiteral("cStatus"));
    chooseFromTitleMenu("actClearFilter");
    EXPECT_FALSE(grid->hasTitleFilter());
    EXPECT_EQ(grid->model()->rowCount(), 3);
    accounts->setFiltered(false);
    EXPECT_EQ(grid->model()->rowCount(), 6);

    // a check box column filters by ticked / not ticked
    accounts->moveTo(1);
    // For a check box column the menu text names the state, ticked or not ticked, instead of a raw
    // value.
    openTitleMenu(QStringLiteral("bActive"));
    EXPECT_EQ(grid->titleMenu()->findChild<QAction *>(QStringLiteral("actFilterByValue"))->text(),
              QStringLiteral("Filter by Not Ticked"));
    chooseFromTitleMenu("actFilterByValue");
    EXPECT_EQ(grid->model()->rowCount(), 3);
}

TEST_F(DataGridTest, TitleMenuSortsBothWaysAndBackToTheOrderRead)
{
    // Reads one column's shown text in grid order.
    const auto column = [&](const QString &field) {
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << shown(r, field);
        return out;
    };
    // The order as first read, kept to check that Original Order restores it.
    const QStringList read = column(QStringLiteral("cLoanNumber"));
    // Row 4, LN0005, is current before sorting, to check that the current record follows its row
    // through the sort.
    accounts->moveTo(4);

    openTitleMenu(QStringLiteral("fBalance"));
    chooseFromTitleMenu("actSortDescending");
    EXPECT_EQ(column(QStringLiteral("cLoanNumber")),
              QStringList({"LN0003", "LN0001", "LN0005", "LN0006", "LN0002", "LN0004"}));
    // the row that was current stays current
    EXPECT_EQ(accounts->field(u"cLoanNumber").asString(), QStringLiteral("LN0005"));
    // LN0005 is third by descending balance, so the current index moves to row 2.
    EXPECT_EQ(grid->view()->currentIndex().row(), 2);

    openTitleMenu(QStringLiteral("fBalance"));
    chooseFromTitleMenu("actSortAscending");
    EXPECT_EQ(column(QStringLiteral("cLoanNumber")),
              QStringList({"LN0004", "LN0002", "LN0006", "LN0005", "LN0001", "LN0003"}));

    // Original order is chosen from a different column's menu, showing it undoes a sort set from
    // any column.
    openTitleMenu(QStringLiteral("cStatus"));
    chooseFromTitleMenu("actOriginalOrder");
    EXPECT_EQ(column(QStringLiteral("cLoanNumber")), read);
}

TEST_F(DataGridTest, RowColoursComeFromTheHandlerForEveryCellOfTheRow)
{
    // A fixed today keeps the overdue rule independent of the clock.
    const QDate today(2025, 1, 1);
    // the account register's rule, first match wins
    grid->setCellColorHandler([today](const Row &row, const QString &, CellColors &colors) {
        colors.background = namedColor(clWindow);
        const int status = row.asInt(u"iStatus");
        if (status == 5)
            colors.font = namedColor(clGrayText);
        else if (status == 1)
            colors.font = namedColor(clGreen);
        else if (status == 3 || status == 4)
            colors.font = namedColor(clPurple);
        else if (!row.isNull(u"dMaturityDate") && row.asDate(u"dMaturityDate") <= today)
            colors.font = namedColor(clRed);
        else
            colors.font = namedColor(clWindowText);
    });
    // One expected font colour per account row, by the handler's rules in order; every column of a
    // row gets it because the handler ignores the field argument.
    const NamedColor expected[] = {clWindowText, clGreen, clRed, clPurple, clGrayText, clWindowText};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < grid->columnCount(); ++c) {
            EXPECT_EQ(grid->model()->index(r, c).data(Qt::ForegroundRole).value<QColor>(), namedColor(expected[r]))
                << "row " << r << " column " << c;
            EXPECT_EQ(grid->model()->index(r, c).data(Qt::BackgroundRole).value<QColor>(), namedColor(clWindow));
        }

    // and that is what is painted: red text in the overdue row, none in the others
    accounts->moveTo(5);
    settle();
    const QImage image = grid->view()->viewport()->grab().toImage();
    // Tolerances allow for smoothed text: red must appear in row 2 and not in row 0, and a dark
    // green near (0,128,0) in row 1.
    EXPECT_TRUE(hasColorNear(image, grid->cellRect(2, QStringLiteral("cStatus")), QColor(255, 0, 0), 70));
    EXPECT_FALSE(hasColorNear(image, grid->cellRect(0, QStringLiteral("cStatus")), QColor(255, 0, 0), 70));
    EXPECT_TRUE(hasColorNear(image, grid->cellRect(1, QStringLiteral("cStatus")), QColor(0, 128, 0), 50));
}

TEST_F(DataGridTest, ColoursAndValuesAreReadOnlyForThePaintedCells)
{
    // 100,000 generated rows, far more than fit; iStatus is read only by the colour handler and is
    // not a grid column.
    auto big = query(QStringLiteral("select g as idRow, 'R' || g as cText, (g % 7)::int as iStatus,"
                                    " (g * 1.5)::numeric(19,4) as fAmount from generate_series(1, 100000) g"));
    big->open();
    std::set<int> rowsAsked;
    int calls = 0;
    grid->clearColumns();
    grid->addColumn(QStringLiteral("idRow"), QStringLiteral("#"), 8);
    grid->addColumn(QStringLiteral("cText"), QStringLiteral("Text"), 10);
    grid->addColumn(QStringLiteral("fAmount"), QStringLiteral("Amount"), 12);
    grid->setCellColorHandler([&](const Row &row, const QString &, CellColors &colors) {
        ++calls;
        rowsAsked.insert(row.asInt(u"idRow"));
        if (row.asInt(u"iStatus") == 3)
            colors.font = namedColor(clRed);
    });
    grid->setDataset(big.get());
    settle();
    // Counters are reset after settling so only the single grab below is counted.
    calls = 0;
    rowsAsked.clear();
    grid->view()->viewport()->grab();
    // Rows that fit the viewport plus two for partly shown rows at the edges; with three columns,
    // at most one handler call per painted cell gives the bound below.
    const int visibleRows = grid->view()->viewport()->height() / grid->rowHeight() + 2;
    EXPECT_EQ(grid->model()->rowCount(), 100000);
    EXPECT_GT(calls, 0);
    EXPECT_LE(calls, visibleRows * 3);  // once per painted cell
    // idRow starts at 1, so the highest row asked must stay within the first screenful.
    EXPECT_LE(*rowsAsked.rbegin(), visibleRows);

    // the end of the list: only the rows there are read
    big->last();
    settle();
    calls = 0;
    rowsAsked.clear();
    grid->view()->viewport()->grab();
    EXPECT_LE(calls, visibleRows * 3);
    ASSERT_FALSE(rowsAsked.empty());
    EXPECT_EQ(*rowsAsked.rbegin(), 100000);
    EXPECT_GE(*rowsAsked.begin(), 100000 - visibleRows);
    // The last row, index 99999, must lie inside the viewport after the move.
    EXPECT_TRUE(grid->cellRect(99999, QStringLiteral("cText")).intersects(grid->view()->viewport()->rect()));
}

TEST_F(DataGridTest, FooterShowsItsTextUnderItsColumn)
{
    EXPECT_FALSE(grid->isFooterVisible());
    grid->setFooterVisible(true);
    // the screen's total: the balances of the active rows
    Decimal total;
    for (int r = 0; r < accounts->recordCount(); ++r)
        if (accounts->row(r).asBool(u"bActive"))
            total += accounts->row(r).asDecimal(u"fBalance");
    // The footer only shows text it is given; the total is worked out by the caller.
    grid->setFooterText(QStringLiteral("fBalance"), formatNumber(total, fmt::kAmount));
    settle();
    EXPECT_EQ(grid->footerText(QStringLiteral("fBalance")), QStringLiteral("100,006.93"));
    EXPECT_EQ(grid->footerText(QStringLiteral("cStatus")), QString());

    QWidget *footer = grid->footer();
    ASSERT_TRUE(footer->isVisible());
    // The footer sits below the table view.
    EXPECT_GE(footer->y(), grid->view()->geometry().bottom());
    // painted under the Balance column and nowhere else
    const QImage image = footer->grab().toImage();
    const QRect title = grid->titleRect(QStringLiteral("fBalance"));
    const QRect status = grid->titleRect(QStringLiteral("cStatus"));
    const QColor ink = footer->palette().color(QPalette::WindowText);
    // The ink colour inside the balance title's span, inset 2 pixels on each side, shows text
    // there, while the same strip under the status column has none.
    EXPECT_TRUE(hasColorNear(image, QRect(title.left() + 2, 2, title.width() - 4, footer->height() - 4), ink, 40));
    EXPECT_FALSE(hasColorNear(image, QRect(status.left() + 2, 2, status.width() - 4, footer->height() - 4), ink, 40));

    // a text wider than its column is not cut: it runs on over the empty cell beside it
    grid->setFooterText(QStringLiteral("fBalance"), QStringLiteral("Total of the active accounts: 100,006.93"));
    const QImage longer = footer->grab().toImage();
    EXPECT_TRUE(hasColorNear(longer, QRect(status.left() + 2, 2, status.width() - 4, footer->height() - 4), ink, 40));

    grid->clearFooter();
    EXPECT_EQ(grid->footerText(QStringLiteral("fBalance")), QString());
}

TEST_F(DataGridTest, GroupTitlesGiveASecondTitleLineWithOneBandOverTheGroup)
{
    const int oneLine = grid->header()->height();
    grid->column(QStringLiteral("fBalance"))->setGroup(QStringLiteral("Figures"));
    grid->column(QStringLiteral("bActive"))->setGroup(QStringLiteral("Figures"));
    settle();
    // One group makes the header exactly two lines, the band line above the titles.
    EXPECT_EQ(grid->header()->height(), 2 * oneLine);
    // the band has no divider between its two columns; the titles under it do
    const QImage image = grid->header()->grab().toImage();
    const QRect balance = grid->titleRect(QStringLiteral("fBalance"));
    const int boundary = balance.right();
    // Pixel rows to sample: 1 lies in the band line, oneLine + 1 just inside the title line, above
    // any text.
    const int band = 1, titles = oneLine + 1;  // above the texts
    const auto column = [&](int x, int y) { return image.pixelColor(x, y); };
    // At the balance/active boundary the band pixel equals the one 6 pixels to its left, so no
    // divider is drawn there, while the title line does show one at that x.
    EXPECT_EQ(column(boundary, band), column(boundary - 6, band));
    EXPECT_NE(column(boundary, titles), column(boundary - 6, titles));

    // Clearing both groups returns the header to one line.
    grid->column(QStringLiteral("fBalance"))->setGroup(QString());
    grid->column(QStringLiteral("bActive"))->setGroup(QString());
    settle();
    EXPECT_EQ(grid->header()->height(), oneLine);
}

namespace {

// A register with traces under its rows, as the mandate register has.
class ExpandTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        exec(QStringLiteral("create table tstContract (idContract bigint primary key, cNumber varchar(20))"));
        exec(QStringLiteral("insert into tstContract values (1, 'MC001'), (2, 'MC002'), (3, 'MC003')"));
        exec(QStringLiteral("create table tstTrace (idTrace bigint primary key, idContract bigint,"
                            " cTraceNumber varchar(20), iActionStatus int)"));
        // Contract 1 has one trace, contract 2 three and contract 3 one, so the detail's row count
        // tells which contract was expanded.
        exec(QStringLiteral("insert into tstTrace values (10, 1, 'TR010', 1), (20, 2, 'TR020', 1),"
                            " (21, 2, 'TR021', 2), (22, 2, 'TR022', 0), (30, 3, 'TR030', 0)"));
        contracts = query(QStringLiteral("select * from tstContract order by idContract"));
        // Takes the contract id as a parameter and is opened by the rowExpanded handler below, not
        // here.
        traces = query(QStringLiteral("select * from tstTrace where idContract = :idContract order by idTrace"));
        contracts->open();
        grid = std::make_unique<DataGrid>();
        // The idContract column carries the expand button; clickButton clicks this cell's centre.
        grid->addColumn(QStringLiteral("idContract"), QStringLiteral("Traces"), 7).setExpandButton(QStringLiteral("trace"));
        grid->addColumn(QStringLiteral("cNumber"), QStringLiteral("MC Contract #"), 15).setLink();
        grid->setDataset(contracts.get());
        auto *detail = new DataGrid;
        detail->setObjectName(QStringLiteral("grdTraces"));
        detail->addColumn(QStringLiteral("cTraceNumber"), QStringLiteral("System Trace #"), 15).setLink();
        detail->addColumn(QStringLiteral("iActionStatus"), QStringLiteral("Status"), 8);
        detail->setDataset(traces.get());
        // Attaches the trace grid that opens under an expanded row.
        grid->setDetailGrid(detail);
        // the screen's handlers: expanding opens the trace list, collapsing closes it
        QObject::connect(grid.get(), &DataGrid::rowExpanded, grid.get(), [this](int) {
            traces->close();
            traces->param(u"idContract").setInt64(contracts->field(u"idContract").asInt64());
            traces->open();
        });
        QObject::connect(grid.get(), &DataGrid::rowCollapsed, grid.get(), [this](int) { traces->close(); });
        showAt(grid.get(), 500, 400);
    }

    void clickButton(int row)
    {
        click(grid->view()->viewport(), grid->cellRect(row, QStringLiteral("idContract")).center());
    }

    std::unique_ptr<Query> contracts;
    std::unique_ptr<Query> traces;
    std::unique_ptr<DataGrid> grid;
};

}  // namespace

TEST_F(ExpandTest, TheButtonOpensTheDetailUnderItsRowAndClosesIt)
{
    QSignalSpy expanded(grid.get(), &DataGrid::rowExpanded);
    QSignalSpy collapsed(grid.get(), &DataGrid::rowCollapsed);
    DataGrid *detail = grid->detailGrid();
    EXPECT_FALSE(detail->isVisible());

    clickButton(1);
    ASSERT_EQ(expanded.count(), 1);
    EXPECT_EQ(expanded[0][0].toInt(), 1);
    EXPECT_EQ(grid->expandedRow(), 1);
    EXPECT_EQ(contracts->recNo(), 1);
    ASSERT_TRUE(detail->isVisible());
    // Contract 2 has three traces; the third by id is TR022.
    EXPECT_EQ(detail->model()->rowCount(), 3);
    EXPECT_EQ(detail->model()->index(2, 0).data().toString(), QStringLiteral("TR022"));
    // under its own row, above the next one, indented
    const QRect own = grid->cellRect(1, QStringLiteral("cNumber"));
    const QRect next = grid->cellRect(2, QStringLiteral("cNumber"));
    // The detail lies between the expanded row and the next one, and starts right of the left
    // edge.
    EXPECT_GE(detail->geometry().top(), own.bottom());
    EXPECT_LE(detail->geometry().bottom(), next.top());
    EXPECT_GT(detail->geometry().left(), 0);
    // the detail is a grid of its own: its links work
    QSignalSpy traceLinks(detail, &DataGrid::linkClicked);
    click(detail->view()->viewport(), detail->linkRect(1, QStringLiteral("cTraceNumber")).center());
    ASSERT_EQ(traceLinks.count(), 1);
    EXPECT_EQ(traceLinks[0][0].toString(), QStringLiteral("TR021"));
    EXPECT_EQ(contracts->recNo(), 1);  // the register stays on its row

    clickButton(1);
    ASSERT_EQ(collapsed.count(), 1);
    EXPECT_EQ(collapsed[0][0].toInt(), 1);
    EXPECT_FALSE(detail->isVisible());
    EXPECT_FALSE(traces->isOpen());
    // After collapsing, row 2 sits directly under row 1 again, the room for the detail removed.
    EXPECT_EQ(grid->cellRect(2, QStringLiteral("cNumber")).top(), own.bottom() + 1);
}

TEST_F(ExpandTest, LeavingTheExpandedRowOrReadingTheRowsAgainCollapsesIt)
{
    QSignalSpy collapsed(grid.get(), &DataGrid::rowCollapsed);
    clickButton(0);
    ASSERT_TRUE(traces->isOpen());
    // another row by the mouse
    click(grid->view()->viewport(), grid->cellRect(2, QStringLiteral("cNumber")).center());
    // Moving to row 2 collapses row 0, and the handler closes the traces.
    ASSERT_EQ(collapsed.count(), 1);
    EXPECT_EQ(collapsed[0][0].toInt(), 0);
    EXPECT_FALSE(traces->isOpen());
    EXPECT_EQ(contracts->recNo(), 2);

    // another row by the program
    clickButton(2);
    ASSERT_TRUE(traces->isOpen());
    // Contract 3 has a single trace.
    EXPECT_EQ(traces->recordCount(), 1);
    // Moving the dataset by code collapses the row just as a click does.
    contracts->moveTo(0);
    settle();
    EXPECT_EQ(collapsed.count(), 2);
    EXPECT_FALSE(traces->isOpen());

    // the rows read again
    clickButton(1);
    ASSERT_TRUE(grid->isExpanded());
    // Reading the rows again collapses too, and the detail grid hides.
    contracts->requery();
    settle();
    EXPECT_EQ(collapsed.count(), 3);
    EXPECT_FALSE(grid->isExpanded());
    EXPECT_FALSE(grid->detailGrid()->isVisible());
}

TEST_F(DataGridTest, InspectorButtonListsTheRowsValuesUnderTheirCaptions)
{
    grid->column(QStringLiteral("fBalance"))
        ->setInspector({{QStringLiteral("Loan #"), QStringLiteral("cLoanNumber")},
                        {QStringLiteral("Status"), QStringLiteral("cStatus")},
                        {QStringLiteral("Maturity"), QStringLiteral("dMaturityDate")}});
    // a click in the cell beside the button shows nothing
    click(grid->view()->viewport(), grid->cellRect(2, QStringLiteral("fBalance")).topLeft() + QPoint(3, 3));
    EXPECT_EQ(grid->findChild<QFrame *>(QStringLiteral("inspector")), nullptr);

    // buttonRect is the inspector button inside the balance cell; clicking its centre opens a
    // frame named inspector.
    const QRect button = grid->buttonRect(2, QStringLiteral("fBalance"));
    ASSERT_FALSE(button.isEmpty());
    click(grid->view()->viewport(), button.center());
    auto *inspector = grid->findChild<QFrame *>(QStringLiteral("inspector"));
    ASSERT_NE(inspector, nullptr);
    EXPECT_TRUE(inspector->isVisible());
    const auto value = [&](const char *field) {
        auto *label = inspector->findChild<QLabel *>(QString::fromLatin1(field));
        return label ? label->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(value("cLoanNumber"), QStringLiteral("LN0003"));
    EXPECT_EQ(value("cStatus"), QStringLiteral("Open"));
    EXPECT_EQ(value("dMaturityDate"), QStringLiteral("2020-01-01"));
    // Caption labels have no object name, which tells them apart from the value labels, and they
    // keep the order given to setInspector.
    QStringList captions;
    for (QLabel *l : inspector->findChildren<QLabel *>())
        if (l->objectName().isEmpty())
            captions << l->text();
    EXPECT_EQ(captions, QStringList({"Loan #", "Status", "Maturity"}));
    inspector->close();
}

TEST_F(DataGridTest, SuppressedRepeatsShowAValueOnlyWhereItChanges)
{
    // Sorted by status so equal statuses are adjacent; only the two later Open rows are blanked,
    // and the first Open row shows its value.
    accounts->setSort(QStringLiteral("cStatus"));
    grid->column(QStringLiteral("cStatus"))->setSuppressRepeats();
    QStringList statuses, loans;
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
        statuses << shown(r, QStringLiteral("cStatus"));
        loans << shown(r, QStringLiteral("cLoanNumber"));
    }
    EXPECT_EQ(statuses, QStringList({"Closed", "Deleted", "New", "Open", "", ""}));
    // The loan numbers show that the sort reordered the rows and that blanked cells stay on their
    // rows.
    EXPECT_EQ(loans, QStringList({"LN0004", "LN0005", "LN0002", "LN0001", "LN0003", "LN0006"}));
}

// The lines between the cells are plain fills; they must fall on exactly
// the pixels the table view's own pen puts them on, whatever the grid shows.
TEST_F(DataGridTest, LinesByFillsLieWhereThePenLinesLie)
{
    // 60 rows and wide columns so both scroll bars have range; cText is shown in two columns.
    auto many = query(QStringLiteral("select g as idRow, 'R' || g as cText, (g * 1.5)::numeric(19,4) as fAmount"
                                     " from generate_series(1, 60) g"));
    many->open();
    grid->clearColumns();
    grid->addColumn(QStringLiteral("idRow"), QStringLiteral("#"), 8);
    grid->addColumn(QStringLiteral("cText"), QStringLiteral("Text"), 30);
    grid->addColumn(QStringLiteral("fAmount"), QStringLiteral("Amount"), 40);
    grid->addColumn(QStringLiteral("cText"), QStringLiteral("Again"), 30);
    grid->setDataset(many.get());
    settle();
    auto *view = qobject_cast<GridView *>(grid->view());
    ASSERT_NE(view, nullptr);
    // Fills are the default; each case paints the same region both ways, and the two images must
    // match pixel for pixel.
    EXPECT_TRUE(view->linesByFills());
    QWidget *vp = view->viewport();

    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::function<QRegion()> region;  // empty: the whole viewport
    };
    const auto whole = [] { return QRegion(); };
    const Case cases[] = {
        {"first rows", [] {}, whole},
        {"scrolled part way down and across",
         [&] {
             view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2 + 3);
             view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum() / 2 + 1);
         },
         whole},
        {"the end of the list", [&] { view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum()); },
         whole},
        {"a hidden column and a selected row",
         [&] {
             view->setColumnHidden(1, true);
             many->moveTo(2);
         },
         whole},
        {"two dirty pieces", [] {},
         [&] { return QRegion(QRect(5, 7, 90, 40)) + QRegion(QRect(120, 60, 200, 33)); }},
        {"fewer rows than the height",
         [&] {
             // Only three rows remain, fewer than the viewport holds, so the empty area below the
             // last row is compared too.
             many->setFilter(QStringLiteral("idRow <= 3"));
             many->setFiltered(true);
         },
         whole},
        {"right to left", [&] { grid->setLayoutDirection(Qt::RightToLeft); }, whole},
    };
    // The cases run in turn on the same view and their changes add up: the last one paints right
    // to left with a hidden column and three rows.
    for (const Case &c : cases) {
        c.arrange();
        settle();
        const QRegion region = c.region();
        const auto paint = [&](bool fills) {
            view->setLinesByFills(fills);
            QImage image(vp->size(), QImage::Format_ARGB32_Premultiplied);
            // A magenta background shows any pixel that one method paints and the other leaves.
            image.fill(Qt::magenta);
            // An empty region stands for the whole viewport rectangle.
            vp->render(&image, QPoint(), region.isEmpty() ? QRegion(vp->rect()) : region);
            return image;
        };
        const QImage byPen = paint(false);
        const QImage byFills = paint(true);
        EXPECT_EQ(byFills, byPen) << c.name;
        // On a mismatch, reports the first differing pixel; setting y to the height also ends the
        // outer loop.
        if (byFills != byPen) {
            for (int y = 0; y < byPen.height(); ++y)
                for (int x = 0; x < byPen.width(); ++x)
                    if (byPen.pixel(x, y) != byFills.pixel(x, y)) {
                        ADD_FAILURE() << c.name << ": first difference at " << x << "," << y;
                        y = byPen.height();
                        break;
                    }
        }
    }
}

// A grid built while hidden lays its view out when shown: it ends up as a
// grid built in view, a group title's second title line included, and one
// hidden again takes a change of titles when it shows.
TEST_F(DataGridTest, AGridBuiltHiddenIsLaidOutAsOneBuiltInView)
{
    grid->column(QStringLiteral("fBalance"))->setGroup(QStringLiteral("Figures"));
    grid->column(QStringLiteral("bActive"))->setGroup(QStringLiteral("Figures"));
    settle();
    // Header height of the reference grid with the group's second title line.
    const int twoLines = grid->header()->height();

    DataGrid hidden;
    hidden.addColumn(QStringLiteral("cLoanNumber"), QStringLiteral("Loan #"), 10).setLink();
    hidden.addColumn(QStringLiteral("cStatus"), QStringLiteral("Status"), 9);
    hidden.addColumn(QStringLiteral("fBalance"), QStringLiteral("Balance"), 13).setDisplayFormat(fmt::kAmountBlankZero);
    hidden.addColumn(QStringLiteral("bActive"), QStringLiteral("Active"), 6);
    hidden.addColumn(QStringLiteral("dMaturityDate"), QStringLiteral("Maturity Date"), 11);
    hidden.column(QStringLiteral("fBalance"))->setGroup(QStringLiteral("Figures"));
    hidden.column(QStringLiteral("bActive"))->setGroup(QStringLiteral("Figures"));
    hidden.setDataset(accounts.get());
    // Shown at the reference grid's size, so its geometry can be compared one to one.
    showAt(&hidden, grid->width(), grid->height());
    EXPECT_EQ(hidden.header()->height(), twoLines);
    EXPECT_EQ(hidden.view()->viewport()->geometry(), grid->view()->viewport()->geometry());
    for (const char *field : {"cLoanNumber", "fBalance", "dMaturityDate"})
        EXPECT_EQ(hidden.titleRect(QString::fromLatin1(field)), grid->titleRect(QString::fromLatin1(field))) << field;

    // Groups cleared while hidden must take effect on showing: one title line again, and the
    // viewport starts right under the header plus the frame.
    hidden.hide();
    hidden.column(QStringLiteral("fBalance"))->setGroup(QString());
    hidden.column(QStringLiteral("bActive"))->setGroup(QString());
    hidden.show();
    settle();
    EXPECT_LT(hidden.header()->height(), twoLines);
    EXPECT_EQ(hidden.view()->viewport()->geometry().top(), hidden.header()->height() + hidden.view()->frameWidth());
}
