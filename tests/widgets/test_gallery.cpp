// Renders the widgets as a screen shows them into gallery.png beside the
// test program, to be looked at.
#include "WidgetTestSupport.h"

#include "common/DisplayFormat.h"
#include "data/Dataset.h"
#include "widgets/CaptionPanel.h"
#include "widgets/DataGrid.h"
#include "widgets/FieldEditors.h"
#include "widgets/Lamp.h"
#include "widgets/Lookup.h"
#include "widgets/NamedColors.h"
#include "widgets/ReadOnlyLook.h"
#include "widgets/RecordDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

using namespace qv;
using namespace qv::test;

namespace {

class GalleryTest : public WidgetTest {
protected:
    void SetUp() override
    {
        // Fixing the style to Fusion keeps the rendered picture from depending on the host
        // platform's native style.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        WidgetTest::SetUp();
        createSegments();
        // The iStatus column, not the cStatus text, drives the grid colours later, and
        // dMaturityDate feeds the overdue check.
        exec(QStringLiteral(
            "create table tstLoans (idLoan bigint primary key, cProductCode varchar(12), cStatus varchar(9),"
            " iStatus int, cLoanNumber varchar(13), dStartDate date, dMaturityDate date, cCurrCode varchar(5),"
            " fCurrentBalance numeric(19,4), iPendingTrns int, fPendingDebits numeric(19,4),"
            " fPendingCredits numeric(19,4), fBalance_InclPending numeric(19,4), bCapitaliseAuto boolean,"
            " cLoanNum_RefinTo varchar(12))"));
        // The seven rows cover every colour branch of the register's handler, and row 4 is
        // refinanced to LN000107, which exists as row 7, so the second link column has a value to
        // show.
        exec(QStringLiteral(
            "insert into tstLoans values"
            " (1, 'TERM', 'Open', 2, 'LN000101', '2023-02-01', '2028-01-31', 'ZAR', 1250000, 0, 0, 0, 1250000, true, null),"
            " (2, 'TERM', 'New', 1, 'LN000102', '2025-01-15', '2027-01-14', 'ZAR', 0, 1, 500000, 0, 500000, false, null),"
            " (3, 'BRIDGE', 'Open', 2, 'LN000103', '2022-06-01', '2024-05-31', 'USD', 84210.55, 2, 1200, 300.5, 85110.05, false, null),"
            " (4, 'TERM', 'Closed', 3, 'LN000104', '2019-03-01', '2022-02-28', 'ZAR', 0, 0, 0, 0, 0, true, 'LN000107'),"
            " (5, 'REVOLVE', 'Deleted', 5, 'LN000105', '2024-09-09', '2026-09-09', 'EUR', 0, 0, 0, 0, 0, false, null),"
            " (6, 'REVOLVE', 'Open', 2, 'LN000106', '2024-04-01', '2030-03-31', 'ZAR', 3400750.2, 1, 0, 25000, 3375750.2, true, null),"
            " (7, 'TERM', 'Open', 2, 'LN000107', '2022-03-01', '2029-02-28', 'ZAR', 612000, 0, 0, 0, 612000, false, null)"));
        exec(QStringLiteral("create table tstContract (idContract bigint primary key, cNumber varchar(15),"
                            " cBorrower varchar(15), bActive boolean, fLimit numeric(19,4))"));
        exec(QStringLiteral("insert into tstContract values (1, 'MC000011', 'ACME', true, 5000000),"
                            " (2, 'MC000012', 'BOLT', true, 1250000), (3, 'MC000013', 'CRANE', false, 800000)"));
        // Every trace row belongs to contract 2, so only that contract's expansion shows any
        // traces.
        exec(QStringLiteral("create table tstTrace (idTrace bigint primary key, idContract bigint, cTrace varchar(15),"
                            " cStatus varchar(20), iActionStatus int, cUserSubmitted varchar(13),"
                            " dtSubmitted timestamp(0), cUserActioned varchar(13), dtActioned timestamp(0))"));
        // The iActionStatus values 1, 3 and 0 select three different font colours in the detail
        // grid's handler.
        exec(QStringLiteral(
            "insert into tstTrace values"
            " (1, 2, 'TR000041', 'Approved', 1, 'ANNA', '2025-01-03 09:12', 'PIETER', '2025-01-03 11:40'),"
            " (2, 2, 'TR000044', 'Cancelled (Edited)', 3, 'ANNA', '2025-02-10 08:05', null, null),"
            " (3, 2, 'TR000045', 'New', 0, 'THABO', '2025-02-11 14:30', null, null)"));
    }
};

// Wraps an image in a grey margin with a bold title strip above it. The pad is 10 and the strip is
// one font height plus 8, and the image is drawn 4 px up into the strip. For a 100x50 image and a
// font 16 px high, the strip is 24, the output is 120x94, the text rect starts at y 5, and the
// image sits at (10, 30).
QImage framed(const QImage &image, const QString &title, const QFont &font)
{
    const int pad = 10, titleHeight = QFontMetrics(font).height() + 8;
    QImage out(image.width() + 2 * pad, image.height() + titleHeight + 2 * pad, QImage::Format_ARGB32);
    out.fill(QColor(0xEE, 0xEE, 0xEE));
    QPainter p(&out);
    p.setFont(font);
    p.setPen(QColor(0x44, 0x44, 0x44));
    p.drawText(QRect(pad, pad / 2, out.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.drawImage(pad, pad + titleHeight - 4, image);
    return out;
}

}  // namespace

// Builds five tiles in a fixed order (register, expanded row, record dialog, small pieces, pick
// dialog), and the layout at the end indexes them by that order.
TEST_F(GalleryTest, RendersTheWidgetsToAPicture)
{
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    std::vector<QImage> tiles;

    // an account register: caption panel, two title lines, link, check box,
    // colours by status, footer
    auto loans = query(QStringLiteral("select * from tstLoans order by idLoan"));
    // The dataset is opened before it is bound to the grid or summed for the footer.
    loans->open();
    CaptionPanel panel(QStringLiteral("Loan Accounts"), namedColor(clMaroon));
    auto *grid = new DataGrid;
    grid->setObjectName(QStringLiteral("grdLoanAccounts"));
    grid->addColumn(QStringLiteral("cProductCode"), QStringLiteral("Loan Type"), 10);
    grid->addColumn(QStringLiteral("cStatus"), QStringLiteral("Status"), 8);
    grid->addColumn(QStringLiteral("cLoanNumber"), QStringLiteral("Loan #"), 11).setLink();
    grid->addColumn(QStringLiteral("dMaturityDate"), QStringLiteral("Maturity Date"), 11);
    grid->addColumn(QStringLiteral("cCurrCode"), QStringLiteral("CCY"), 5);
    grid->addColumn(QStringLiteral("fCurrentBalance"), QStringLiteral("Balance"), 13).setDisplayFormat(fmt::kAmountBlankZero);
    // The four columns sharing the group name "Pending" are the ones the register's two title
    // lines gather under one heading.
    grid->addColumn(QStringLiteral("iPendingTrns"), QStringLiteral("count"), 5).setGroup(QStringLiteral("Pending"));
    grid->addColumn(QStringLiteral("fPendingDebits"), QStringLiteral("Debits"), 11)
        .setGroup(QStringLiteral("Pending"))
        .setDisplayFormat(fmt::kAmountBlankZero);
    grid->addColumn(QStringLiteral("fPendingCredits"), QStringLiteral("Credits"), 11)
        .setGroup(QStringLiteral("Pending"))
        .setDisplayFormat(fmt::kAmountBlankZero);
    grid->addColumn(QStringLiteral("fBalance_InclPending"), QStringLiteral("Incl Pending Balance"), 16)
        .setGroup(QStringLiteral("Pending"))
        .setDisplayFormat(fmt::kAmountBlankZero);
    grid->addColumn(QStringLiteral("bCapitaliseAuto"), QStringLiteral("Capitalise"), 8);
    grid->addColumn(QStringLiteral("cLoanNum_RefinTo"), QStringLiteral("Refinanced To"), 11).setLink();
    // A fixed date keeps the red overdue colour independent of the day the test runs.
    const QDate today(2025, 3, 1);
    // Status is tested before maturity, so closed row 4 (matured 2022-02-28) is purple, not red.
    // Row 3 is status 2 and matured 2024-05-31, which is on or before 2025-03-01, so it is red.
    // Row 1 matures in 2028 and keeps the window text colour. The null check avoids reading a date
    // from a null field.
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
    grid->setDataset(loans.get());
    grid->setFooterVisible(true);
    // The footer total sums every record regardless of currency or status: 1250000 + 84210.55 +
    // 3400750.2 + 612000 = 5346960.75.
    Decimal total;
    for (int r = 0; r < loans->recordCount(); ++r)
        total += loans->row(r).asDecimal(u"fCurrentBalance");
    // The footer text is keyed by field name, so it lands under the Balance column.
    grid->setFooterText(QStringLiteral("fCurrentBalance"), formatNumber(total, fmt::kAmount));
    panel.setWidget(grid);
    loans->moveTo(5);
    showAt(&panel, 1190, 250);
    tiles.push_back(framed(panel.grab().toImage(), QStringLiteral("Account register"), titleFont));

    // a contract register with one row expanded into its traces
    auto contracts = query(QStringLiteral("select * from tstContract order by idContract"));
    // The trace query is parameterised and stays closed until a row is expanded.
    auto traces = query(QStringLiteral("select * from tstTrace where idContract = :idContract order by idTrace"));
    contracts->open();
    DataGrid master;
    // The expand button sits on the idContract column, which is the key the detail query filters
    // on.
    master.addColumn(QStringLiteral("idContract"), QStringLiteral("Traces"), 7).setExpandButton(QStringLiteral("trace"));
    master.addColumn(QStringLiteral("cNumber"), QStringLiteral("MC Contract #"), 15).setLink();
    master.addColumn(QStringLiteral("cBorrower"), QStringLiteral("Borrower"), 15);
    master.addColumn(QStringLiteral("bActive"), QStringLiteral("Active"), 6);
    master.addColumn(QStringLiteral("fLimit"), QStringLiteral("Limit"), 15).setDisplayFormat(fmt::kAmount);
    master.setDataset(contracts.get());
    auto *detail = new DataGrid;
    detail->addColumn(QStringLiteral("cTrace"), QStringLiteral("System Trace #"), 12).setLink();
    detail->addColumn(QStringLiteral("cStatus"), QStringLiteral("Status"), 15);
    detail->addColumn(QStringLiteral("cUserSubmitted"), QStringLiteral("User"), 8).setGroup(QStringLiteral("Submitted"));
    detail->addColumn(QStringLiteral("dtSubmitted"), QStringLiteral("Timestamp"), 17).setGroup(QStringLiteral("Submitted"));
    detail->addColumn(QStringLiteral("cUserActioned"), QStringLiteral("User"), 8).setGroup(QStringLiteral("Actioned"));
    detail->addColumn(QStringLiteral("dtActioned"), QStringLiteral("Timestamp"), 17).setGroup(QStringLiteral("Actioned"));
    // Unlike the register handler, this one sets no background, and any status outside 0 to 3
    // leaves the colours as they were passed in.
    detail->setCellColorHandler([](const Row &row, const QString &, CellColors &colors) {
        switch (row.asInt(u"iActionStatus")) {
        case 0:
            colors.font = namedColor(clWindowText);
            break;
        case 1:
            colors.font = namedColor(clHotLight);
            break;
        case 2:
        case 3:
            colors.font = namedColor(clRed);
            break;
        default:
            break;
        }
    });
    detail->setDataset(traces.get());
    master.setDetailGrid(detail);
    // The handler closes the trace query before changing its parameter. It then takes the id from
    // the contracts dataset's current record and reopens the query. It captures both datasets by
    // reference, which holds only while this test body is running.
    QObject::connect(&master, &DataGrid::rowExpanded, &master, [&](int) {
        traces->close();
        traces->param(u"idContract").setInt64(contracts->field(u"idContract").asInt64());
        traces->open();
    });
    showAt(&master, 700, 250);
    // Expanding before settling lets the rowExpanded handler load the traces before the grab.
    master.expandRow(1);
    // Pending events are processed so the detail grid is laid out and painted before it is
    // grabbed.
    settle();
    tiles.push_back(framed(master.grab().toImage(), QStringLiteral("Expanded row with its traces"), titleFont));

    // a record dialog
    auto segments = query(QStringLiteral("select * from tstSegment order by cCode"));
    segments->open();
    // The identity key lets the appended record be shown without the test supplying an
    // idSectorCode.
    exec(QStringLiteral("create table tstSector (idSectorCode int generated by default as identity primary key,"
                        " cCode varchar(15), cDesc varchar(50), idMarketSegment int, bOnHold boolean, dReview date)"));
    auto sectors = query(QStringLiteral("select * from tstSector"));
    // Labels are defined before open so the dialog can use them as captions.
    sectors->defineField(QStringLiteral("cCode")).setLabel(QStringLiteral("Code"));
    sectors->defineField(QStringLiteral("cDesc")).setLabel(QStringLiteral("Sector Code Description"));
    sectors->defineField(QStringLiteral("bOnHold")).setLabel(QStringLiteral("On Hold"));
    sectors->defineField(QStringLiteral("dReview")).setLabel(QStringLiteral("Review Date"));
    sectors->open();
    // Appending puts the dataset on a new, empty record for the dialog to edit.
    sectors->append();
    RecordDialog dialog(sectors.get());
    dialog.setWindowTitle(QStringLiteral("Add/Edit Sector Code"));
    auto *lup = new LookupCombo;
    lup->setList(segments.get(), QStringLiteral("cCode"), QStringLiteral("idMarketSegment"));
    dialog.addField(QStringLiteral("cCode"), 15)
        .addField(QStringLiteral("cDesc"), 40)
        .addLookup(QStringLiteral("idMarketSegment"), lup, 10, QStringLiteral("Market Segment"))
        .addField(QStringLiteral("bOnHold"))
        .addField(QStringLiteral("dReview"));
    // Opening here returns at once, so the test can type into the editors afterwards.
    dialog.open();
    settle();
    // qobject_cast yields null if the editor for that field is not a QLineEdit.
    QTest::keyClicks(qobject_cast<QLineEdit *>(dialog.editor(QStringLiteral("cCode"))), QStringLiteral("MINE"));
    QTest::keyClicks(qobject_cast<QLineEdit *>(dialog.editor(QStringLiteral("cDesc"))), QStringLiteral("Mining and quarrying"));
    // Typing "mi" drops the combo's grid open, and Return on its view takes the highlighted match.
    QTest::keyClicks(lup, QStringLiteral("mi"));
    QTest::keyClick(lup->dropDownGrid()->view(), Qt::Key_Return);
    // The static_cast assumes the dReview editor is a DateEdit; nothing checks this.
    static_cast<DateEdit *>(dialog.editor(QStringLiteral("dReview")))->setDateValue(QDate(2026, 6, 30));
    settle();
    tiles.push_back(framed(dialog.grab().toImage(), QStringLiteral("Record dialog"), titleFont));

    // small pieces: caption band, lamps, read-only look, lookups; the combo dropped down
    QWidget small;
    auto *layout = new QGridLayout(&small);
    auto *banner = new CaptionPanel(QStringLiteral("Dont change anything !!! The System use this to map to transaction screens"),
                                    namedColor(clHighlight));
    // The banner spans all four grid columns across the top row.
    layout->addWidget(banner, 0, 0, 1, 4);
    auto *red = new Lamp;
    auto *green = new Lamp;
    // Only the second lamp is switched on, so the picture shows both states side by side.
    green->setOn(true);
    layout->addWidget(new QLabel(QStringLiteral("Code check")), 1, 0);
    auto *lamps = new QHBoxLayout;
    lamps->addWidget(red);
    lamps->addWidget(green);
    lamps->addStretch();
    layout->addLayout(lamps, 1, 1);
    auto *readOnly = new QLineEdit(QStringLiteral("BR000123/CORP"));
    // prcSetReadOnlyLook is applied to a QLineEdit, which is then placed in the grid next to its
    // label.
    prcSetReadOnlyLook(readOnly, true);
    layout->addWidget(new QLabel(QStringLiteral("Account Number")), 2, 0);
    layout->addWidget(readOnly, 2, 1);
    auto *pick = new LookupEdit;
    pick->setList(segments.get(), QStringLiteral("cCode"), QStringLiteral("idMarketSegment"));
    // Each entry gives field, column title and width, so the drop-down lists code and description
    // side by side.
    pick->setListColumns({{QStringLiteral("cCode"), QStringLiteral("Code"), 15},
                          {QStringLiteral("cDesc"), QStringLiteral("Market Segment Description"), 30}});
    pick->setText(QStringLiteral("RETAIL"));
    layout->addWidget(new QLabel(QStringLiteral("Market Segment")), 3, 0);
    layout->addWidget(pick, 3, 1);
    auto *combo = new LookupCombo;
    combo->setList(segments.get(), QStringLiteral("cCode"), QStringLiteral("idMarketSegment"));
    combo->setListColumns({{QStringLiteral("cCode"), QStringLiteral("Code"), 10},
                           {QStringLiteral("cDesc"), QStringLiteral("Market Segment Description"), 26}});
    layout->addWidget(new QLabel(QStringLiteral("Segment")), 4, 0);
    layout->addWidget(combo, 4, 1);
    // Stretching the empty row 5 and column 3 keeps the widgets packed at the top left of the
    // 520x330 area.
    layout->setRowStretch(5, 1);
    layout->setColumnStretch(3, 1);
    showAt(&small, 520, 330);
    // Typing a character must drop the combo down, which the assert confirms before the popup is
    // captured.
    QTest::keyClicks(combo, QStringLiteral("r"));
    settle();
    ASSERT_TRUE(combo->isDroppedDown());
    QImage smallImage = small.grab().toImage();
    {
        QPainter p(&smallImage);
        // The popup is a separate window and is not part of small's grab, so it is painted in by
        // hand. It is placed at the combo's bottom-left corner, mapped into small's coordinates.
        p.drawImage(combo->mapTo(&small, QPoint(0, combo->height())), combo->popup()->grab().toImage());
    }
    combo->closeDropDown(false);
    // The dropped-down combo is closed before the tile is framed, so it does not stay open for the
    // pick-dialog step.
    tiles.push_back(framed(smallImage, QStringLiteral("Caption band, lamps, read-only look, lookups"), titleFont));

    // the pick dialog of a lookup edit
    pick->clear();
    QTest::keyClicks(pick, QStringLiteral("m"));
    settle();
    ASSERT_NE(pick->pickDialog(), nullptr);
    // The pick dialog is resized to a fixed size and settled again so its tile has a predictable
    // size.
    pick->pickDialog()->resize(420, 300);
    settle();
    tiles.push_back(framed(pick->pickDialog()->grab().toImage(), QStringLiteral("Pick dialog"), titleFont));
    // Rejecting closes the pick dialog without choosing a value.
    pick->pickDialog()->reject();

    // lay the tiles out: the register across, then two columns
    const int gap = 8;
    // The register runs across the top. Tiles 1 and 3 stack in the left column and tiles 2 and 4
    // in the right, which starts at the wider left tile plus the gap. The canvas width is the
    // larger of the register and both columns. Its height is the register plus the taller column.
    const int leftWidth = std::max(tiles[1].width(), tiles[3].width());
    const int width = std::max(tiles[0].width(), leftWidth + gap + std::max(tiles[2].width(), tiles[4].width()));
    const int height = tiles[0].height() + gap +
                       std::max(tiles[1].height() + gap + tiles[3].height(), tiles[2].height() + gap + tiles[4].height());
    QImage canvas(width, height, QImage::Format_ARGB32);
    // Areas that no tile covers keep the same grey that framed uses.
    canvas.fill(QColor(0xEE, 0xEE, 0xEE));
    {
        QPainter p(&canvas);
        p.drawImage(0, 0, tiles[0]);
        const int y = tiles[0].height() + gap;
        p.drawImage(0, y, tiles[1]);
        p.drawImage(0, y + tiles[1].height() + gap, tiles[3]);
        p.drawImage(leftWidth + gap, y, tiles[2]);
        p.drawImage(leftWidth + gap, y + tiles[2].height() + gap, tiles[4]);
    }
    // The picture is saved next to the test executable, and its path is printed so it can be
    // found.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery.png");
    ASSERT_TRUE(canvas.save(path));
    // A file over 10000 bytes is taken as evidence that real content was rendered.
    EXPECT_GT(QFileInfo(path).size(), 10000);
    std::printf("gallery: %s\n", qPrintable(path));

    // Yes is set up in advance as the answer to any message box that rejecting the record dialog,
    // with its unsaved appended record, may raise.
    dialogs->answer(BoxAnswer::Yes);
    dialog.reject();
}
