// Statements written as PDFs by the batch routine (the statement pipeline
// over TdmPrint, as the batch screen and the month-end command run it) against the same layout drawn by ReportLab from the same rows
// (peer_reportlab.py, run with /usr/bin/python3 in the same run). Both read
// every statement from the database functions while they run.
//
//   bench_statements [--accounts N]     (default 1000; QUORVANE_DB_* name the database)
//
// Prints each side's time, the database's share of it, pages per second and
// the mean file size, and ends with "headline ratio: <ours / peer's>".
#include "common/Errors.h"
#include "common/Settings.h"
#include "data/DataRoutines.h"
#include "data/Query.h"
#include "data/TdmConnect.h"
#include "statements/StatementBatch.h"
#include "statements/StatementPipeline.h"
#include "statements/TdmPrint.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// One open account: the id its statement is read by, the number its file is named from, and the
// start date its statement begins at.
struct Account {
    qint64 id;
    QString number;
    QDate start;
};

// One side's figures: wall time and database reading time in seconds, then files, pages and mean
// size as counted from its folder.
struct Side {
    double seconds = 0;
    double dbSeconds = 0;
    int files = 0;
    int pages = 0;
    double meanBytes = 0;
};

// Pages and sizes of the PDFs in a folder.
void measureFiles(const QString &folder, Side &side)
{
    // The negative lookahead matches each /Type /Page object but not /Type /Pages tree nodes;
    // static, so the pattern is compiled once.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    qint64 bytes = 0;
    QDirIterator it(folder, {QStringLiteral("*.pdf")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        // A file that cannot be opened is skipped and counts toward neither files nor bytes.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = f.readAll();
        bytes += data.size();
        ++side.files;
        // Latin-1 maps each byte to one character, so binary streams in the file do not stop the
        // search.
        side.pages += static_cast<int>(QString::fromLatin1(data).count(page));
    }
    // An empty folder gives a mean of 0 rather than a division by zero.
    side.meanBytes = side.files ? static_cast<double>(bytes) / side.files : 0;
}

void report(const char *name, const Side &s)
{
    // With zero seconds the database share and pages per second both print as 0.
    std::printf("%-10s %5d statements %6d pages  %8.2f s  database %5.1f %%  %7.1f pages/s  mean file %7.1f KiB\n", name,
                s.files, s.pages, s.seconds, s.seconds > 0 ? 100.0 * s.dbSeconds / s.seconds : 0.0,
                s.seconds > 0 ? s.pages / s.seconds : 0.0, s.meanBytes / 1024.0);
}

}  // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int count = 1000;
    const QStringList args = QGuiApplication::arguments();
    // Only the exact form --accounts N is read; any other arguments keep 1000. A non-number makes
    // toInt return 0, which the check below turns into exit code 2.
    if (args.size() == 3 && args[1] == QLatin1String("--accounts"))
        count = args[2].toInt();
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench_statements [--accounts N]\n");
        return 2;
    }
    // The first 20 accounts are drawn beforehand into a separate folder, outside the timing; the
    // peer is handed the same count.
    constexpr int kWarmup = 20;

    const qv::DbSettings settings = qv::DbSettings::load();
    qv::TdmConnect dm(settings, nullptr);
    qv::TdmPrint dmPrint(dm.conSystem(), nullptr);
    dmPrint.setLetterhead(qv::TLetterhead::builtIn());
    std::vector<Account> accounts;
    QDate today;
    try {
        dm.conSystem()->open();
        // The server's date is the end date of every statement drawn here.
        today = qv::fncGetServerDate(*dm.conSystem(), true).date();
        qv::Query q(dm.conSystem(),
                    QStringLiteral("select idLoan, cLoanNumber, dStartDate from tblLoans where iStatus = 2\n"
                                   "order by idLoan limit :n"));
        q.param(u"n").setInt(count);
        q.open();
        for (; !q.eof(); q.next())
            accounts.push_back({q.field(u"idLoan").asInt64(), q.field(u"cLoanNumber").asString(),
                                q.field(u"dStartDate").asDate()});
    } catch (const qv::Error &e) {
        std::fprintf(stderr, "bench_statements: %s\n", e.what());
        return 2;
    }
    // Fewer open accounts than asked for ends with exit code 2 before any timing.
    if (static_cast<int>(accounts.size()) < count) {
        std::fprintf(stderr, "bench_statements: the book has %zu open accounts, %d wanted\n", accounts.size(), count);
        return 2;
    }

    // All statements are read first and then drawn, each half timed alone; no files are written
    // and the bench returns before the comparison.
    if (qEnvironmentVariableIsSet("QV_BENCH_RENDER_ONLY")) {
        // drawing alone, in memory, for profiling
        std::vector<qv::StatementData> data;
        QElapsedTimer clock;
        clock.start();
        for (const Account &a : accounts)
            if (auto d = dmPrint.fncLoadStatementData(a.id, a.start, today))
                data.push_back(std::move(*d));
        std::printf("reading alone: %.2f ms a statement\n",
                    static_cast<double>(clock.nsecsElapsed()) / 1e6 / static_cast<double>(data.size()));
        clock.restart();
        qint64 bytes = 0;
        for (const auto &d : data)
            bytes += qv::TStatementDocument(d, dmPrint.letterhead()).pdf().size();
        std::printf("drawing alone: %.2f ms a statement, %.1f KiB\n",
                    static_cast<double>(clock.nsecsElapsed()) / 1e6 / static_cast<double>(data.size()),
                    static_cast<double>(bytes) / 1024.0 / static_cast<double>(data.size()));
        return 0;
    }

    QTemporaryDir ours, peer, warm;
    // as the batch screen runs: one statement drawn while the next is read
    const bool sequential = qEnvironmentVariableIsSet("QV_BENCH_SEQUENTIAL");
    // Writes the first n accounts' statements into folder; a non-empty result text is printed as
    // an error but the run goes on.
    const auto runOurs = [&](std::size_t n, const QString &folder) {
        if (sequential) {
            // the plain PDF operation, one account after another
            for (std::size_t i = 0; i < n; ++i) {
                const Account &a = accounts[i];
                const QString r = dmPrint.fncPrint_LoanStatement_PDF(a.id, a.start, today,
                                                                     qv::fncStatementFileName(folder, a.number));
                if (!r.isEmpty())
                    std::fprintf(stderr, "%s: %s\n", qPrintable(a.number), qPrintable(r));
            }
            return;
        }
        // Each result carries the tag given to add, the account's index here, so an error names
        // its account; finish returns the statements still outstanding.
        qv::TStatementPipeline pipeline(dmPrint);
        const auto check = [&](const std::vector<qv::TStatementPipeline::Result> &results) {
            for (const auto &r : results)
                if (!r.text.isEmpty())
                    std::fprintf(stderr, "%s: %s\n", qPrintable(accounts[static_cast<std::size_t>(r.tag)].number),
                                 qPrintable(r.text));
        };
        for (std::size_t i = 0; i < n; ++i) {
            const Account &a = accounts[i];
            check(pipeline.add(static_cast<int>(i), a.id, a.start, today, qv::fncStatementFileName(folder, a.number)));
        }
        check(pipeline.finish());
    };
    // The warm-up is capped by the account count, so a run of fewer than 20 accounts still works.
    runOurs(std::min<std::size_t>(kWarmup, accounts.size()), warm.path());

    Side us;
    // The database time is the difference of this counter across the timed run, so reading done
    // during the warm-up is excluded.
    const qint64 readBefore = dmPrint.readNanoseconds();
    QElapsedTimer clock;
    clock.start();
    runOurs(accounts.size(), ours.path());
    us.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    us.dbSeconds = static_cast<double>(dmPrint.readNanoseconds() - readBefore) / 1e9;
    // Files are counted after the clock is read, so listing and reading them is not in the time.
    measureFiles(ours.path(), us);

    // the peer, on the same database through libpq's variables
    QProcess python;
    // libpq takes its connection from these PG variables; the password is set only when one is
    // configured.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGHOST"), settings.host);
    env.insert(QStringLiteral("PGPORT"), QString::number(settings.port));
    env.insert(QStringLiteral("PGDATABASE"), settings.name);
    env.insert(QStringLiteral("PGUSER"), settings.user);
    if (!settings.password.isEmpty())
        env.insert(QStringLiteral("PGPASSWORD"), settings.password);
    python.setProcessEnvironment(env);
    // The script path comes from the QV_STATEMENT_PEER macro; the peer writes its PDFs into its
    // own temporary folder.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(QV_STATEMENT_PEER), QStringLiteral("--accounts"), QString::number(count),
                  QStringLiteral("--out"), peer.path(), QStringLiteral("--warmup"), QString::number(kWarmup)});
    // A wait of -1 has no time limit; a failed start or non-zero exit ends with exit code 1 and
    // the script's standard error.
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        std::fprintf(stderr, "bench_statements: the peer failed: %s\n", python.readAllStandardError().constData());
        return 1;
    }
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput().trimmed()).object();
    Side them;
    them.seconds = result.value(QStringLiteral("seconds")).toDouble();
    them.dbSeconds = result.value(QStringLiteral("db_seconds")).toDouble();
    // Both sides' pages and sizes come from the same routine, so the file figures are counted
    // alike.
    measureFiles(peer.path(), them);

    std::printf("statements of %zu accounts, each from its start to %s\n", accounts.size(),
                qPrintable(today.toString(Qt::ISODate)));
    report("QuorVane", us);
    report("ReportLab", them);
    // Our time over the peer's: 40 s against 50 s prints 0.800, and a peer time of zero prints 0.
    std::printf("headline ratio: %.3f\n", them.seconds > 0 ? us.seconds / them.seconds : 0.0);
    return 0;
}
