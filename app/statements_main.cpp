// The month-end statement run: one PDF per account into a folder, as the
// batch screen writes them, without a desktop session.
//
//   QuorVaneStatements --from DATE|opening --to DATE|closing --out DIR
//                      [--borrower CODE] [--filter open|closed|all|overdue]
//
// One line per account ("<loan number>: <result>"), then a summary line.
// Exit status: 0 when every account was written or had no lines for the
// period, 1 when any account failed (or a database error ended the run),
// 2 for wrong arguments or a database that cannot be reached.
#include "common/DateFormat.h"
#include "common/Errors.h"
#include "common/Settings.h"
#include "data/DataRoutines.h"
#include "data/Query.h"
#include "data/TdmConnect.h"
#include "statements/StatementBatch.h"
#include "statements/StatementPipeline.h"
#include "statements/TdmPrint.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <map>
#include <optional>

namespace {

// Each line is flushed at once so that a caller reading a pipe sees each account's result as it is
// reached, not when the buffer fills.
void say(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

// Errors go to stderr with a fixed prefix, apart from the per-account lines on stdout.
void complain(const QString &text)
{
    std::fputs(qPrintable(QStringLiteral("statements: ") + text + u'\n'), stderr);
}

constexpr const char *kUsage =
    "usage: statements --from DATE|opening --to DATE|closing --out DIR "
    "[--borrower CODE] [--filter open|closed|all|overdue]";

// When fromOpening or toClosing is set, the matching QDate stays invalid and each account's own
// dates decide that end of the period instead.
struct Options {
    bool fromOpening = false;
    bool toClosing = false;
    QDate from, to;
    QString out;
    QString borrower;
    qv::TStatusFilter filter = qv::TStatusFilter::OpenAccounts;
};

// Only the yyyy-MM-dd form is read; a value in another form or a day that does not exist yields an
// invalid QDate and so nullopt.
std::optional<QDate> parseDate(const QString &text)
{
    const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

// Reads the arguments; a message on stderr and nullopt when they are wrong.
std::optional<Options> parse(const QStringList &args)
{
    std::map<QString, QString> given;
    // Arguments are read as key/value pairs from index 1, past the program name, so each key must
    // be followed by its value.
    for (int i = 1; i < args.size(); i += 2) {
        const QString &key = args[i];
        static const QStringList known{QStringLiteral("--from"), QStringLiteral("--to"), QStringLiteral("--out"),
                                       QStringLiteral("--borrower"), QStringLiteral("--filter")};
        // An unknown key, a key with nothing after it (such as --out as the last argument) or a
        // key given twice ends the parse.
        if (!known.contains(key) || i + 1 >= args.size() || given.count(key)) {
            complain(QStringLiteral("unexpected argument %1").arg(key));
            return std::nullopt;
        }
        given[key] = args[i + 1];
    }
    for (const char *needed : {"--from", "--to", "--out"}) {
        if (!given.count(QString::fromLatin1(needed))) {
            complain(QStringLiteral("%1 is missing").arg(QLatin1String(needed)));
            return std::nullopt;
        }
    }
    Options o;
    const QString from = given[QStringLiteral("--from")];
    const QString to = given[QStringLiteral("--to")];
    // The words opening and closing are matched exactly and case-sensitively; anything else must
    // parse as a date.
    o.fromOpening = from == QLatin1String("opening");
    o.toClosing = to == QLatin1String("closing");
    if (!o.fromOpening) {
        const auto d = parseDate(from);
        if (!d) {
            complain(QStringLiteral("--from %1 is not a date (yyyy-mm-dd) or \"opening\"").arg(from));
            return std::nullopt;
        }
        o.from = *d;
    }
    if (!o.toClosing) {
        const auto d = parseDate(to);
        if (!d) {
            complain(QStringLiteral("--to %1 is not a date (yyyy-mm-dd) or \"closing\"").arg(to));
            return std::nullopt;
        }
        o.to = *d;
    }
    o.out = given[QStringLiteral("--out")];
    // An absent --borrower leaves an empty code, and run then skips the borrower lookup.
    o.borrower = given.count(QStringLiteral("--borrower")) ? given[QStringLiteral("--borrower")] : QString();
    if (given.count(QStringLiteral("--filter"))) {
        static const std::map<QString, qv::TStatusFilter> filters{
            {QStringLiteral("open"), qv::TStatusFilter::OpenAccounts},
            {QStringLiteral("closed"), qv::TStatusFilter::ClosedAccounts},
            {QStringLiteral("all"), qv::TStatusFilter::AllAccounts},
            {QStringLiteral("overdue"), qv::TStatusFilter::OverdueAccounts}};
        const auto it = filters.find(given[QStringLiteral("--filter")]);
        if (it == filters.end()) {
            complain(QStringLiteral("--filter must be open, closed, all or overdue"));
            return std::nullopt;
        }
        o.filter = it->second;
    }
    return o;
}

int run(const Options &o)
{
    // The folder is checked before any connection is made, so a bad --out exits 2 without touching
    // the database.
    if (o.out.isEmpty() || !QFileInfo(o.out).isDir()) {
        complain(QStringLiteral("The Directory you specified, does not exists. Cannot Export Statements"));
        return 2;
    }
    qv::TdmConnect dmConnect;
    qv::TdmPrint dmPrint;
    qv::Connection *con = dmConnect.conSystem();
    int idBorrower = 0;
    QDate today;
    qv::Query *accounts = nullptr;
    // A database error while connecting or opening the account list exits 2, as does an unknown
    // borrower code.
    try {
        con->open();
        // Today is read through the connection and feeds both the status filter and each account's
        // period end.
        today = qv::fncGetServerDate(*con, true).date();
        if (!o.borrower.isEmpty()) {
            qv::Query q(con, QStringLiteral("select idBorrower from mtblBorrower where cBorrowerCode = :cBorrowerCode"));
            q.param(u"cBorrowerCode").setString(o.borrower);
            q.open();
            if (q.isEmpty()) {
                complain(QStringLiteral("no borrower has the code %1").arg(o.borrower));
                return 2;
            }
            idBorrower = q.field(u"idBorrower").asInt();
        }
        accounts = qv::fncNewLoanAccountsQuery(con, &dmConnect);
        // idBorrower stays 0 when no --borrower was given; lender and participant are set to 0 in
        // each case.
        accounts->param(u"idBorrower").setInt(idBorrower);
        accounts->param(u"idLender").setInt(0);
        accounts->param(u"idParticipant").setInt(0);
        accounts->open();
        // The status filter is applied to the rows already read; an empty filter text turns
        // filtering off rather than setting an empty filter.
        const QString filter = qv::fncStatusFilterText(o.filter, today);
        accounts->setFilter(filter);
        accounts->setFiltered(!filter.isEmpty());
    } catch (const qv::Error &e) {
        complain(e.message());
        return 2;
    }

    int written = 0, noLines = 0, failed = 0;
    const int total = accounts->recordCount();
    // Sorts each finished result: empty text counts as written and prints as Done, the no-data
    // message counts as without lines and does not fail the run, any other text counts as failed.
    // r.tag is the loop position given to add, used to find the account's loan number.
    const auto land = [&](const std::vector<qv::TStatementPipeline::Result> &results) {
        for (const auto &r : results) {
            QString text = r.text;
            if (text.isEmpty()) {
                ++written;
                text = QStringLiteral("Done");
            } else if (text == QLatin1String("Could Not Load Statement Data")) {
                ++noLines;
            } else {
                ++failed;
            }
            say(QStringLiteral("%1: %2").arg(accounts->row(r.tag).asString(u"cLoanNumber"), text));
        }
    };
    // each statement is drawn while the next one is read
    qv::TStatementPipeline pipeline(dmPrint);
    for (int pos = 0; pos < total; ++pos) {
        const qv::Row r = accounts->row(pos);
        const QString number = r.asString(u"cLoanNumber");
        // Both ends of the period are worked out per account from the flags, the account's start
        // and closed dates, today and the given dates.
        const QDate from = qv::fncStatementPeriodStart(o.fromOpening, r.asDate(u"dStartDate"), o.from);
        const QDate closed = r.isNull(u"dClosedDate") ? QDate() : r.asDate(u"dClosedDate");
        const QDate to = qv::fncStatementPeriodEnd(o.toClosing, closed, today, o.to);
        try {
            // add returns a list of finished results, which are counted and printed as soon as
            // they come back.
            land(pipeline.add(pos, r.asInt64(u"idLoan"), from, to, qv::fncStatementFileName(o.out, number)));
        } catch (const qv::Error &e) {
            // as on the batch screen, a database error ends the run
            land(pipeline.finish());
            // Statements already in the pipeline are landed first so the summary counts them; the
            // account whose read failed is then reported as failed.
            say(QStringLiteral("%1: %2").arg(number, e.message()));
            ++failed;
            // Accounts after the failing one are not run: with 10 accounts and a failure at
            // position 3, 6 are reported as not run.
            say(QStringLiteral("Statements: %1 written, %2 without lines, %3 failed, %4 not run, of %5 accounts")
                    .arg(written).arg(noLines).arg(failed).arg(total - pos - 1).arg(total));
            return 1;
        }
    }
    // finish collects the statements still in the pipeline after the last account was added.
    land(pipeline.finish());
    say(QStringLiteral("Statements: %1 written, %2 without lines, %3 failed, of %4 accounts")
            .arg(written).arg(noLines).arg(failed).arg(total));
    // Accounts without lines do not raise the exit status; only failures do.
    return failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Without a display the program still starts, on Qt's offscreen platform, unless the caller
    // chose another.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Tandrel"));
    QGuiApplication::setApplicationName(QStringLiteral("QuorVane"));
    qv::setShortDateFormat(QStringLiteral("yyyy-mm-dd"), u'-');
    const auto options = parse(QGuiApplication::arguments());
    if (!options) {
        std::fputs(kUsage, stderr);
        std::fputc('\n', stderr);
        return 2;
    }
    return run(*options);
}
