// The account register for one borrower with 5,000 accounts: from opening
// the screen to the first paint of its loan and deposit grids, against
// reading the borrower's loans and deposits from fnViewLoan_Accounts alone
// in the same run. The server comes from QUORVANE_DB_*; widgets on Qt's
// offscreen platform unless another is set.
#include "accounts/TfrmLoanDeposits.h"
#include "common/LoginGlobals.h"
#include "data/Query.h"
#include "data/TdmConnect.h"
#include "widgets/AppStyle.h"
#include "widgets/DataGrid.h"
#include "widgets/Workspace.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

using namespace qv;

namespace {

// Each figure printed is the fastest of this many runs.
constexpr int kRuns = 9;

using Clock = std::chrono::steady_clock;

// Wall time of one call in milliseconds, on the steady clock so clock changes cannot skew it.
double millisecondsOf(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A workspace of one screen whose only parameter is the borrower.
class BenchWorkspace : public TWorkspace {
public:
    // The workspace registers itself as the instance while it lives, so it must outlive the screen
    // built in each run.
    explicit BenchWorkspace(int idBorrower) : idBorrower_(idBorrower) { setInstance(this); }
    ~BenchWorkspace() override { setInstance(nullptr); }

    // Creating forms and parameter lists is refused or does nothing; the screen is only given a
    // parameter to read.
    int fncCreateForm_(const QString &, bool, const QString &, int) override { return -1; }
    int fncCreateParamList() override { return 0; }
    int fncCreateParameter(int, const QString &, const QString &, const QVariant &) override { return -1; }
    // Only list 0, the name idBorrower_Param and the integer type yield the borrower; any other
    // request leaves param null and returns false.
    bool fncGetParameter(int ListID, const QString &cParamName, const QString &cParamType,
                         QVariant &param) const override
    {
        param = QVariant();
        if (ListID != 0 || cParamName != QLatin1String("idBorrower_Param") || cParamType != kParamInteger)
            return false;
        param = idBorrower_;
        return true;
    }
    void prcClearParamList(int) override {}
    // Form tag 0 maps to list 0, and the screen below is given Tag 0.
    int fncFormParamList(int FormTagNo) const override { return FormTagNo == 0 ? 0 : -1; }
    void prcUpdateTabCaption(int, const QString &) override {}
    void prcCloseForm_FromTagNo(int) override {}

private:
    int idBorrower_;
};

// The same statement serves both lists; main passes kind 1 for the loans query and 2 for the
// deposits query.
QString accountsSql(int kind)
{
    return QStringLiteral("select * from fnViewLoan_Accounts(:idBorrower, 0, 0, %1) "
                          "order by cBorrowerCode, cLenderCode, cPartCode, cLoanNumber")
        .arg(kind);
}

}  // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppStyle();  // the program's look
    try {
        TdmConnect dm;
        dm.conSystem()->open();
        b_TrnManageAccounts = true;
        // Picks the borrower with the most loan rows; fewer than 5,000 ends the bench with status
        // 1 through the catch below.
        Query big(dm.conSystem(), QStringLiteral("select idBorrower, count(*) as n from tblLoans "
                                                 "group by idBorrower order by count(*) desc limit 1"));
        big.open();
        const int idBorrower = big.field(u"idBorrower").asInt();
        const int accounts = big.field(u"n").asInt();
        if (accounts < 5000)
            throw std::runtime_error("no borrower with 5,000 accounts: run bench/accounts/run.sh");
        BenchWorkspace ws(idBorrower);

        Query loans(dm.conSystem(), accountsSql(1));
        Query deposits(dm.conSystem(), accountsSql(2));
        // Each holds the lowest time seen so far, starting above any real time.
        double reference = 1e300, screen = 1e300, shown = 1e300, paint = 1e300;
        int rows = 0;
        for (int run = 0; run < kRuns; ++run) {
            // The reference closes and reopens both queries, so each run reads from the server
            // again.
            reference = std::min(reference, millisecondsOf([&] {
                for (Query *q : {&loans, &deposits}) {
                    q->close();
                    q->param(u"idBorrower").setInt(idBorrower);
                    q->open();
                }
            }));
            // The reference's row count is what the screen's two grids must show between them.
            rows = loans.recordCount() + deposits.recordCount();

            // Declared inside the loop, so each run builds and destroys a fresh screen.
            std::unique_ptr<TfrmLoanDeposits> s;
            QPixmap painted;
            double showMs = 0, paintMs = 0;
            // The screen total and its two parts keep separate minima, so the parts need not add
            // up to it.
            screen = std::min(screen, millisecondsOf([&] {
                showMs = millisecondsOf([&] {
                    s = std::make_unique<TfrmLoanDeposits>();
                    s->setProperty("Tag", 0);
                    s->resize(1400, 900);
                    s->FormShow();
                });
                // grab renders the widget into a pixmap, which forces the first paint even
                // offscreen.
                paintMs = millisecondsOf([&] { painted = s->grab(); });
            }));
            shown = std::min(shown, showMs);
            paint = std::min(paint, paintMs);
            auto *grid = s->findChild<DataGrid *>(QStringLiteral("grdLoanAccounts"));
            auto *depositGrid = s->findChild<DataGrid *>(QStringLiteral("grdDepositAccounts"));
            // A null pixmap, a missing grid or a row count that differs from the reference aborts
            // the bench.
            if (painted.isNull() || !grid || !depositGrid ||
                grid->dataset()->recordCount() + depositGrid->dataset()->recordCount() != rows)
                throw std::runtime_error("the register did not show the borrower's accounts");
        }

        std::printf("account register of one borrower with %d accounts (%d open), best of %d runs\n\n", accounts,
                    rows, kRuns);
        std::printf("%-52s %10s %9s\n", "measure", "ms", "vs ref");
        std::printf("%-52s %10.1f %9.3f\n", "fnViewLoan_Accounts, loans and deposits (reference)", reference, 1.0);
        std::printf("%-52s %10.1f %9.3f\n", "register: open + first paint of both grids", screen,
                    screen / reference);
        std::printf("%-52s %10.1f %9.3f\n", "  of which: create and show (lists read)", shown, shown / reference);
        std::printf("%-52s %10.1f %9.3f\n", "  of which: first paint", paint, paint / reference);
        // A fixed-shape line of name, measured time, reference, ratio and a target of 1.3.
        std::printf("figure: account register, open + first paint | %.1f ms | %.1f ms | %.3f | 1.3\n", screen,
                    reference, screen / reference);
        std::printf("headline ratio: %.3f\n", screen / reference);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_accounts: %s\n", e.what());
        return 1;
    }
    return 0;
}
