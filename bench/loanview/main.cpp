// The loan view of an account with 5,000 transactions: from opening the
// screen to the first paint of its transaction grid, against reading the
// rows from fnViewLoan_Transactions alone in the same run; the export of
// those rows to .xlsx against writing them as CSV with plain file output;
// and fnViewLoan_Transactions against a plain ordered select with a running
// sum. The account is first brought up to today by the start-of-day run, as
// every open account is each morning, so the view reads the figures the
// ledger keeps; the same view as at yesterday, which works every figure out
// again, is timed beside it. The server comes from QUORVANE_DB_*; widgets on
// Qt's offscreen platform unless another is set.
#include "common/LoginGlobals.h"
#include "data/Query.h"
#include "data/TdmConnect.h"
#include "loanview/TfrmLoanView.h"
#include "widgets/AppStyle.h"
#include "widgets/DataGrid.h"
#include "widgets/ExcelExport.h"
#include "widgets/Workspace.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

using namespace qv;

namespace {

// Each measure keeps the fastest of these 15 runs, so one slow moment of a busy machine does not
// raise a figure.
constexpr int kRuns = 15;

using Clock = std::chrono::steady_clock;

// Times one call of work on the steady clock, which never jumps with wall-clock changes, and
// returns milliseconds as a double: 2,500 microseconds come back as 2.5.
double millisecondsOf(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A workspace of one screen whose only parameter is the account.
class BenchWorkspace : public TWorkspace {
public:
    // Registers itself as the workspace instance and clears that on destruction, so it must
    // outlive every form that asks it for parameters; in main it is made before any form and lasts
    // to the end of the try block.
    explicit BenchWorkspace(qint64 idLoan) : idLoan_(idLoan) { setInstance(this); }
    ~BenchWorkspace() override { setInstance(nullptr); }

    // Creating forms and building parameter lists are refused or do nothing, because the bench
    // makes its form itself.
    int fncCreateForm_(const QString &, bool, const QString &, int) override { return -1; }
    int fncCreateParamList() override { return 0; }
    int fncCreateParameter(int, const QString &, const QString &, const QVariant &) override { return -1; }
    // Answers only list 0, the name idLoan_Load_Param and type kParamLargeInt; any other request
    // leaves param as an empty QVariant and returns false.
    bool fncGetParameter(int ListID, const QString &cParamName, const QString &cParamType,
                         QVariant &param) const override
    {
        param = QVariant();
        if (ListID != 0 || cParamName != QLatin1String("idLoan_Load_Param") || cParamType != kParamLargeInt)
            return false;
        param = idLoan_;
        return true;
    }
    void prcClearParamList(int) override {}
    // Tag 0 maps to list 0 and every other tag to -1; the form is given Tag 0 in main, which is
    // how it reaches the account above.
    int fncFormParamList(int FormTagNo) const override { return FormTagNo == 0 ? 0 : -1; }
    void prcUpdateTabCaption(int, const QString &) override {}
    void prcCloseForm_FromTagNo(int) override {}

private:
    qint64 idLoan_;
};

// Writes the field names on one line, then each record on its own line, values made text by
// QVariant::toString and joined by commas.
void writeCsv(const Dataset &ds, const QString &path)
{
    QFile f(path);
    // Truncate makes each run replace the previous run's file instead of appending to it; the
    // exception is caught in main, which exits with 1.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("the CSV file could not be written");
    QTextStream out(&f);
    for (int c = 0; c < ds.fieldCount(); ++c)
        out << (c ? "," : "") << ds.fieldDef(c).name;
    out << '\n';
    for (int pos = 0; pos < ds.recordCount(); ++pos) {
        for (int c = 0; c < ds.fieldCount(); ++c)
            out << (c ? "," : "") << ds.value(pos, c).toString();
        out << '\n';
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Must run before QApplication is built, since the platform is read then; offscreen lets
    // widgets be made and grabbed without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppStyle();  // the program's look
    try {
        TdmConnect dm;
        dm.conSystem()->open();
        b_TrnManageAccounts = true;
        // The account with the most transactions; limit 1 leaves a single row to read.
        Query big(dm.conSystem(), QStringLiteral("select idLoan, count(*) as n from tblLoansTransactions "
                                                 "group by idLoan order by count(*) desc limit 1"));
        big.open();
        const qint64 idLoan = big.field(u"idLoan").asInt64();
        const int transactions = big.field(u"n").asInt();
        if (transactions < 5000)
            throw std::runtime_error("no account with 5,000 transactions: run bench/loanview/run.sh");
        // Made once the account is known and before any form asks for its parameter.
        BenchWorkspace ws(idLoan);
        // Runs once, outside every timed lambda, so its cost is in no figure.
        dm.conSystem()->exec("call sysspRecalcLoan_Interest_AllOpen(localtimestamp::date)");

        Query figured(dm.conSystem(), QStringLiteral("select * from fnViewLoan_Transactions(:idLoan, "
                                                     "localtimestamp - interval '1 day')"));
        // Each best time starts at 1e300, so the first run's time always replaces it through
        // std::min.
        double figuredMs = 1e300;

        Query view(dm.conSystem(), QStringLiteral("select * from fnViewLoan_Transactions(:idLoan, localtimestamp)"));
        // The running sum is ordered by date and then idLoanTrn, so rows on the same date get a
        // fixed order and the same totals every run.
        Query plain(dm.conSystem(),
                    QStringLiteral("select t.*, sum(t.fValue) over (order by t.dDate, t.idLoanTrn) as fRunning "
                                   "from tblLoansTransactions t where t.idLoan = :idLoan "
                                   "order by t.dDate, t.idLoanTrn"));
        // The folder and both export files are removed when dir leaves scope at the end of the try
        // block.
        QTemporaryDir dir;
        double reference = 1e300, screen = 1e300, plainMs = 1e300, xlsx = 1e300, csv = 1e300;
        int rows = 0;
        for (int run = 0; run < kRuns; ++run) {
            reference = std::min(reference, millisecondsOf([&] {
                // Closing first makes open run the query again with the parameter just set, rather
                // than keep the previous run's rows.
                view.close();
                view.param(u"idLoan").setInt64(idLoan);
                view.open();
            }));
            // The row count printed is the one from the last run.
            rows = view.recordCount();
            figuredMs = std::min(figuredMs, millisecondsOf([&] {
                figured.close();
                figured.param(u"idLoan").setInt64(idLoan);
                figured.open();
            }));
            plainMs = std::min(plainMs, millisecondsOf([&] {
                plain.close();
                plain.param(u"idLoan").setInt64(idLoan);
                plain.open();
            }));

            // A new form each run puts construction inside the time; the previous form is
            // destroyed when s leaves scope at the end of the loop body.
            std::unique_ptr<TfrmLoanView> s;
            QPixmap painted;
            screen = std::min(screen, millisecondsOf([&] {
                s = std::make_unique<TfrmLoanView>();
                s->setProperty("Tag", 0);
                s->resize(1400, 900);
                s->FormShow();
                // Grabbing renders the whole form into a pixmap, which forces its paint; this
                // stands for the first paint.
                painted = s->grab();
            }));
            // The check runs after the timed lambda, so looking up the grid costs nothing in the
            // figure.
            auto *grid = s->findChild<DataGrid *>(QStringLiteral("grdLoanTransactions"));
            if (painted.isNull() || !grid || grid->dataset()->recordCount() == 0)
                throw std::runtime_error("the view did not show the account's transactions");
            // Both exports read the dataset the grid shows, so they write the same rows; each run
            // overwrites the same two files.
            const Dataset &shown = *grid->dataset();
            xlsx = std::min(xlsx, millisecondsOf([&] {
                fncWriteXlsx(shown, QStringLiteral("LN"), dir.filePath(QStringLiteral("t.xlsx")));
            }));
            csv = std::min(csv, millisecondsOf([&] { writeCsv(shown, dir.filePath(QStringLiteral("t.csv"))); }));
        }

        std::printf("loan view of one account with %d transactions (%d rows shown), best of %d runs\n\n",
                    transactions, rows, kRuns);
        std::printf("%-56s %10s %9s\n", "measure", "ms", "vs ref");
        std::printf("%-56s %10.1f %9.3f\n", "fnViewLoan_Transactions (reference)", reference, 1.0);
        std::printf("%-56s %10.1f %9.3f\n", "view: open + first paint of the transaction grid", screen,
                    screen / reference);
        std::printf("%-56s %10.1f %9.3f\n", "plain ordered select with a running sum", plainMs, plainMs / reference);
        std::printf("%-56s %10.1f %9.3f\n", "fnViewLoan_Transactions as at yesterday (figured afresh)", figuredMs,
                    figuredMs / reference);
        // This ratio is inverted against the column above: reference over plain, so 30 ms against
        // 12 ms prints 2.50.
        std::printf("fnViewLoan_Transactions / plain select: %.2f (target at most 3)\n", reference / plainMs);
        std::printf("export: .xlsx %.1f ms, CSV %.1f ms (xlsx / csv %.2f)\n", xlsx, csv, xlsx / csv);
        // Fields are separated by pipes: measure, its time, the reference time, their ratio and a
        // fixed number printed as it stands.
        std::printf("figure: loan view, open + first paint | %.1f ms | %.1f ms | %.3f | 1.3\n", screen, reference,
                    screen / reference);
        std::printf("figure: fnViewLoan_Transactions against a running sum | %.1f ms | %.1f ms | %.2f | 3\n",
                    reference, plainMs, reference / plainMs);
        std::printf("headline ratio: %.3f\n", screen / reference);
    } catch (const std::exception &e) {
        // Any std::exception ends the run with exit code 1 before anything is printed.
        std::fprintf(stderr, "bench_loanview: %s\n", e.what());
        return 1;
    }
    return 0;
}
