// The mandate contract register and the cost of live utilisation.
//
// 1. The register over every contract (2,000 with 5 traces each): showing
//    the screen and painting it, against opening its contract query alone.
// 2. Approving a captured debit with the utilisation triggers in place,
//    against the same approval with them switched off, on the same book
//    (each approval runs in a transaction that is rolled back, so every run
//    approves the same rows).
// The server comes from QUORVANE_DB_*; widgets on Qt's offscreen platform.
#include "common/LoginGlobals.h"
#include "common/Settings.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/TdmConnect.h"
#include "mandates/TfrmMandateContract.h"
#include "widgets/AppStyle.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMetaObject>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qv;

namespace {

constexpr int kRuns = 15;  // the register's runs: single runs of its figure vary widely on a busy machine
constexpr int kApprovals = 40;
constexpr int kApprovalRuns = 15;

using Clock = std::chrono::steady_clock;

double millisecondsOf(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string scalar(Connection &con, const char *sql)
{
    const ResultPtr r = con.exec(sql);
    return PQntuples(r.get()) > 0 ? std::string(PQgetvalue(r.get(), 0, 0)) : std::string();
}

// The register's contract query as the screen runs it, all filters off.
const char *const kContracts =
    "select mc.*, b.cBorrowerCode, b.cBorrowerName, l.cLenderCode, c.cCurrCode"
    " From tblMandateContract mc"
    " inner join mtblBorrower b on b.idBorrower = mc.idBorrower"
    " inner join mtblLender l on l.idLender = mc.idLender"
    " inner join tblSysCurrency c on c.idCurrency = mc.idCurrency"
    " where (mc.idBorrower = case when 0 = 0 then mc.idBorrower else 0 end)"
    " and (mc.idLender = case when 0 = 0 then mc.idLender else 0 end)"
    " and (mc.bActive = case when false = false then mc.bActive else true end)"
    " and (1 = (case when false = false then 1 else 0 end))"
    " order by mc.idMandateContract";

// Approves, one at a time, debits captured on loans that draw on contracts;
// each in a transaction rolled back afterwards. Keeps each approval's best
// time in best (one entry per debit).
void approvals(Connection &con, const std::vector<std::pair<std::string, std::string>> &debits,
               const QByteArray &checker, std::vector<double> &best)
{
    best.resize(debits.size(), 1e300);
    for (std::size_t i = 0; i < debits.size(); ++i) {
        const auto &[idLoan, idTrn] = debits[i];
        con.exec("begin");
        const ResultPtr trace = con.exec("select idLast_SysTrace from tblLoansTransactions where idLoanTrn = $1",
                                         {{0, QByteArray::fromStdString(idTrn)}});
        const QByteArray idTrace(PQgetvalue(trace.get(), 0, 0));
        const double ms = millisecondsOf([&] {
            const ResultPtr r = con.exec("call spLoanTransaction_Action(0, $1::bigint, $2::bigint, $3::bigint,"
                                         " $4::int, '', 2, '')",
                                         {{0, QByteArray::fromStdString(idLoan)},
                                          {0, QByteArray::fromStdString(idTrn)},
                                          {0, idTrace},
                                          {0, checker}});
            if (std::string(PQgetvalue(r.get(), 0, 0)) != "")
                throw std::runtime_error(std::string("approval refused: ") + PQgetvalue(r.get(), 0, 0));
        });
        best[i] = std::min(best[i], ms);
        con.exec("rollback");
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installAppStyle();  // the program's look
    try {
        ScriptedDialogs::installNew();
        TdmConnect dm(DbSettings::load(), nullptr);
        Connection &con = *dm.conSystem();
        con.open();
        const std::string contracts = scalar(con, "select count(*) from tblMandateContract");
        const std::string traces = scalar(con, "select count(*) from tblMandate_Trace_Contract");
        const std::string rows = scalar(con, "select count(*) from tblLoansTransactions");

        // --- 1. the register
        // The screen is made and shown once (its lookup lists read); each run
        // then reads the contracts again as "Refresh" does and paints the grid.
        double queryAlone = 1e300, screen = 1e300, firstShow = 0, paintOnly = 1e300, refreshOnly = 1e300;
        TfrmMandateContract reg;
        reg.resize(1500, 900);
        firstShow = millisecondsOf([&] { QMetaObject::invokeMethod(&reg, "FormShow"); });
        auto *grid = reg.findChild<DataGrid *>(QStringLiteral("grdMandateContracts"));
        if (!grid)
            throw std::runtime_error("no contract grid");
        for (int run = 0; run < kRuns; ++run) {
            Query q(&con, QString::fromLatin1(kContracts));
            queryAlone = std::min(queryAlone, millisecondsOf([&] { q.open(); }));
            screen = std::min(screen, millisecondsOf([&] {
                reg.btnRefreshClick();
                const QPixmap shot = grid->grab();
                if (shot.isNull() || grid->model()->rowCount() != q.recordCount())
                    throw std::runtime_error("the register shows other rows than its query");
            }));
            paintOnly = std::min(paintOnly, millisecondsOf([&] { grid->grab(); }));
            refreshOnly = std::min(refreshOnly, millisecondsOf([&] { reg.btnRefreshClick(); }));
        }

        // --- 2. approving with and without the utilisation triggers
        const QByteArray maker = QByteArray::fromStdString(scalar(con, "select min(idUser) from tblSysUsers"));
        const QByteArray checker = QByteArray::fromStdString(scalar(con, "select max(idUser) from tblSysUsers"));
        iCurrentUserID = maker.toInt();
        std::vector<std::pair<std::string, std::string>> debits;
        {
            // pending debits on loans of contracted borrowers, captured once
            const ResultPtr loans = con.exec(
                "select l.idLoan from tblLoans l"
                " where l.LoanDeposit = 1 and l.iStatus = 2"
                " and exists (select 1 from tblMandateContract mc where mc.idBorrower = l.idBorrower)"
                " and not exists (select 1 from tblLoansTransactions t where t.idLoan = l.idLoan"
                "                 and t.iTrnStatus in (1, 3))"
                " order by l.idLoan limit " + QByteArray::number(kApprovals));
            for (int i = 0; i < PQntuples(loans.get()); ++i) {
                const QByteArray idLoan(PQgetvalue(loans.get(), i, 0));
                const ResultPtr last = con.exec("select max(dDate) from tblLoansTransactions where idLoan = $1",
                                                {{0, idLoan}});
                const ResultPtr r = con.exec(
                    "call spLoanTransaction_Issue(0, $1::bigint, 0, 0, null, $2::int, $3::timestamp, 'BENCH', 'BENCH', 'BENCH',"
                    " 2, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '')",
                    {{0, idLoan}, {0, maker}, {0, QByteArray(PQgetvalue(last.get(), 0, 0))}});
                if (std::string(PQgetvalue(r.get(), 0, 2)) != "")
                    throw std::runtime_error(std::string("capture refused: ") + PQgetvalue(r.get(), 0, 2));
                debits.emplace_back(idLoan.toStdString(), PQgetvalue(r.get(), 0, 0));
            }
        }
        if (debits.empty())
            throw std::runtime_error("no loan of a contracted borrower to approve on");
        // each approval's best time over the runs, with and without the
        // triggers in turn, summed: one slow moment of the machine does not
        // count against either side
        std::vector<double> bestWith, bestWithout, warm;
        approvals(con, debits, checker, warm);  // warm the caches
        const char *const triggers[] = {"trgLoansMandateUse_Insert", "trgLoansMandateUse_Update",
                                        "trgLoansMandateUse_Delete"};
        for (int run = 0; run < kApprovalRuns; ++run) {
            approvals(con, debits, checker, bestWith);
            for (const char *t : triggers)
                con.exec(QByteArray("alter table tblLoans disable trigger ") + t);
            try {
                approvals(con, debits, checker, bestWithout);
            } catch (...) {
                for (const char *t : triggers)
                    con.exec(QByteArray("alter table tblLoans enable trigger ") + t);
                throw;
            }
            for (const char *t : triggers)
                con.exec(QByteArray("alter table tblLoans enable trigger ") + t);
        }
        const double with = std::accumulate(bestWith.begin(), bestWith.end(), 0.0);
        const double without = std::accumulate(bestWithout.begin(), bestWithout.end(), 0.0);
        // the captured debits go again
        for (const auto &[idLoan, idTrn] : debits) {
            const ResultPtr trace = con.exec("select idLast_SysTrace from tblLoansTransactions where idLoanTrn = $1",
                                             {{0, QByteArray::fromStdString(idTrn)}});
            con.exec("call spLoanTransaction_Action(2, $1::bigint, $2::bigint, $3::bigint, $4::int, '', 2, '')",
                     {{0, QByteArray::fromStdString(idLoan)}, {0, QByteArray::fromStdString(idTrn)},
                      {0, QByteArray(PQgetvalue(trace.get(), 0, 0))}, {0, checker}});
        }

        std::printf("mandate contracts: %s contracts, %s traces; book of %s transactions\n\n", contracts.c_str(),
                    traces.c_str(), rows.c_str());
        std::printf("%-52s %10s %9s\n", "measure", "ms", "ratio");
        std::printf("%-52s %10.1f %9.3f\n", "contract query alone (reference)", queryAlone, 1.0);
        std::printf("%-52s %10.1f %9s\n", "register made and shown once (lookups read)", firstShow, "");
        std::printf("%-52s %10.1f %9.3f\n", "register refreshed and its grid painted", screen, screen / queryAlone);
        std::printf("%-52s %10.1f %9.3f\n", "  the grid painted again alone", paintOnly, paintOnly / queryAlone);
        std::printf("%-52s %10.1f %9.3f\n", "  the register refreshed alone", refreshOnly, refreshOnly / queryAlone);
        std::printf("%-52s %10.1f %9.3f\n", "approvals without utilisation (reference)",
                    without / static_cast<double>(debits.size()), 1.0);
        std::printf("%-52s %10.1f %9.3f\n", "approvals with utilisation", with / static_cast<double>(debits.size()),
                    with / without);
        std::printf("figure: mandate register, refresh + paint | %.1f ms | %.1f ms | %.3f | 1.3\n", screen, queryAlone,
                    screen / queryAlone);
        std::printf("figure: approval with utilisation kept | %.1f ms | %.1f ms | %.3f | 1.2\n",
                    with / static_cast<double>(debits.size()), without / static_cast<double>(debits.size()),
                    with / without);
        std::printf("headline ratio: %.3f\n", std::max(screen / queryAlone, with / without));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_mandates: %s\n", e.what());
        return 1;
    }
    return 0;
}
