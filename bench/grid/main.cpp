// A data grid over a 1,000,000-row dataset: the time to its first paint and
// to a paint at the end of the list, against the dataset's own open time in
// the same run. The grid reads only the rows it paints, so opening and
// showing should cost little more than opening. The server comes from
// QUORVANE_DB_*; widgets on Qt's offscreen platform unless another is set.
#include "common/DisplayFormat.h"
#include "common/Settings.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "widgets/AppStyle.h"
#include "widgets/DataGrid.h"
#include "widgets/NamedColors.h"

#include <QApplication>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

using namespace qv;

namespace {

constexpr int kRows = 1000000;
// Each figure is the best of three runs.
constexpr int kRuns = 3;

// The rows are generated by the server from a series, with no table: for g = 6, cStatus is the
// third entry, Closed, and iStatus is 1 + 6 % 5 = 2.
const char *const kSelect =
    "select g as idLoan, 'LN' || lpad(g::text, 7, '0') as cLoanNumber,"
    " (array['Open','New','Closed','Deleted'])[1 + g % 4] as cStatus, 1 + g % 5 as iStatus,"
    " round(g * 12.3456 - 500000, 4)::numeric(19,4) as fCurrentBalance, (g % 3)::int as iPendingTrns,"
    " round(g / 7.0, 4)::numeric(19,4) as fPendingDebits, date '2020-01-01' + g % 4000 as dMaturityDate,"
    " (array['ZAR','USD','EUR'])[1 + g % 3] as cCurrCode, g % 2 = 0 as bCapitaliseAuto"
    " from generate_series(1, 1000000) g";

using Clock = std::chrono::steady_clock;

// Wall time of one call in milliseconds on the steady clock.
double millisecondsOf(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Builds the same grid for each run: eight columns with widths, two amount columns that blank
// zeros, a Pending group over the count and debits columns, and a colour rule per row.
std::unique_ptr<DataGrid> makeGrid(const QDate &today)
{
    auto grid = std::make_unique<DataGrid>();
    grid->addColumn(QStringLiteral("cStatus"), QStringLiteral("Status"), 9);
    grid->addColumn(QStringLiteral("cLoanNumber"), QStringLiteral("Loan #"), 13).setLink();
    grid->addColumn(QStringLiteral("dMaturityDate"), QStringLiteral("Maturity Date"), 11);
    grid->addColumn(QStringLiteral("cCurrCode"), QStringLiteral("CCY"), 5);
    grid->addColumn(QStringLiteral("fCurrentBalance"), QStringLiteral("Balance"), 13).setDisplayFormat(fmt::kAmountBlankZero);
    grid->addColumn(QStringLiteral("iPendingTrns"), QStringLiteral("count"), 5).setGroup(QStringLiteral("Pending"));
    grid->addColumn(QStringLiteral("fPendingDebits"), QStringLiteral("Debits"), 12)
        .setGroup(QStringLiteral("Pending"))
        .setDisplayFormat(fmt::kAmountBlankZero);
    grid->addColumn(QStringLiteral("bCapitaliseAuto"), QStringLiteral("Capitalise"), 8);
    // Status 5 is grey, 1 green, 3 or 4 purple; any other status is red when a maturity date is
    // set and not after today, otherwise the window text colour. For g = 6, iStatus 2 falls
    // through to the date test.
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
    grid->resize(1200, 700);
    return grid;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppStyle();  // the program's look
    try {
        Connection con(DbSettings::load());
        con.open();
        Query query(&con, QString::fromLatin1(kSelect));
        // A fixed day keeps the colours the same in each run.
        const QDate today(2025, 6, 30);

        double open = 1e300, firstPaint = 1e300, endPaint = 1e300, reopenShown = 1e300;
        for (int run = 0; run < kRuns; ++run) {
            // Closed first so each timed open reads the whole result again.
            query.close();
            open = std::min(open, millisecondsOf([&] { query.open(); }));
            // A wrong row count throws, ending with status 1.
            if (query.recordCount() != kRows)
                throw std::runtime_error("unexpected row count");

            // from the open dataset to a painted grid over it
            std::unique_ptr<DataGrid> grid;
            QPixmap first;
            // The figure covers building the grid, attaching the open dataset and grabbing its
            // first paint.
            firstPaint = std::min(firstPaint, millisecondsOf([&] {
                grid = makeGrid(today);
                grid->setDataset(&query);
                first = grid->grab();
            }));
            if (first.isNull())
                throw std::runtime_error("nothing painted");

            // to the last row, painted there
            QPixmap last;
            endPaint = std::min(endPaint, millisecondsOf([&] {
                // Moving the dataset to its last row should move the grid's current row; the check
                // below requires index kRows - 1.
                query.last();
                last = grid->grab();
            }));
            if (grid->view()->currentIndex().row() != kRows - 1)
                throw std::runtime_error("the grid did not follow to the last row");

            // the dataset read again under a grid that shows it
            grid->show();
            QApplication::processEvents();
            query.close();
            // Reopening while the shown grid is attached, then repainting it at once, measures
            // what a shown grid adds to an open.
            reopenShown = std::min(reopenShown, millisecondsOf([&] {
                query.open();
                grid->repaint();
            }));
        }

        std::printf("grid over a dataset of %d rows (best of %d runs)\n\n", kRows, kRuns);
        std::printf("%-44s %10s %9s\n", "measure", "ms", "vs open");
        std::printf("%-44s %10.1f %9.3f\n", "dataset open (reference)", open, 1.0);
        std::printf("%-44s %10.1f %9.3f\n", "first paint of a new grid over it", firstPaint, firstPaint / open);
        std::printf("%-44s %10.1f %9.3f\n", "go to the last row and paint", endPaint, endPaint / open);
        std::printf("%-44s %10.1f %9.3f\n", "open again under a shown grid, repaint", reopenShown, reopenShown / open);
        // The sum of two separate minima, not a timed run of its own.
        std::printf("%-44s %10.1f %9.3f\n", "open + first paint", open + firstPaint, (open + firstPaint) / open);
        // A fixed-shape line of name, measured time, reference, ratio and a target of 1.1.
        std::printf("figure: grid open + first paint, 1,000,000 rows | %.1f ms | %.1f ms | %.3f | 1.1\n",
                    open + firstPaint, open, (open + firstPaint) / open);
        std::printf("headline ratio: %.3f\n", (open + firstPaint) / open);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_grid: %s\n", e.what());
        return 1;
    }
    return 0;
}
