// The ledger tests' fixture: a small book (two users, a borrower, lenders,
// a loan and a deposit product) and the calls a screen makes, each returning
// the procedure's answer.
#pragma once

#include "TestDatabase.h"

#include <gtest/gtest.h>

namespace qv::test {

// User 1 captures work and user 2 approves it, the two sides that four eyes keeps apart.
inline constexpr int kMaker = 1;
inline constexpr int kChecker = 2;

// Rows of a query as "a|b|c" lines, NULL as empty.
inline QStringList lines(PgSession &s, const QString &sql, const QStringList &params = {})
{
    // Each row is a copy, so clearing "<null>" cells leaves the session's result untouched; a real
    // text "<null>" is emptied the same way.
    QStringList out;
    for (QStringList row : s.rows(sql, params)) {
        for (QString &v : row)
            if (v == QStringLiteral("<null>"))
                v.clear();
        out << row.join(u'|');
    }
    return out;
}

class Ledger : public ::testing::Test {
protected:
    // Every test starts from the book this script loads.
    void SetUp() override { s().script(QStringLiteral("tests/db/ledger_fixture.sql")); }

    // Whatever a test did, an account whose figures the ledger holds as
    // whole as at a day shows the same rows read from them as figured afresh.
    void TearDown() override
    {
        // Skipped after a fatal failure or when no loan exists, so an aborted test does not add a
        // second, misleading failure.
        if (HasFatalFailure() || s().scalar(QStringLiteral("select count(*) from tblLoans")) == QStringLiteral("0"))
            return;
        // For each loan where fnLedgerStoredHold is true at its dFigures_AsAt, one EXCEPT ALL
        // lists stored rows with no figured match ("kept") and the other figured rows with no
        // stored match ("figured"); EXCEPT ALL keeps duplicates, so a doubled row shows too, and
        // the expected list is empty.
        EXPECT_EQ(lines(s(), QStringLiteral(
                                 "select l.idLoan, l.dFigures_AsAt::date, d.side, d.r from tblLoans l cross join lateral ("
                                 "  (select 'kept' as side, k::text as r from ("
                                 "     select * from fnViewLoan_TransactionsStored(l.idLoan) except all "
                                 "     select * from fnViewLoan_TransactionsFigured(l.idLoan, l.dFigures_AsAt)) k) "
                                 "  union all "
                                 "  (select 'figured', f::text from ("
                                 "     select * from fnViewLoan_TransactionsFigured(l.idLoan, l.dFigures_AsAt) except all "
                                 "     select * from fnViewLoan_TransactionsStored(l.idLoan)) f)) d "
                                 "where fnLedgerStoredHold(l.idLoan, l.dFigures_AsAt) order by 1, 4, 3")),
                  QStringList())
            << "the stored figures of these accounts differ from the figured ones";
    }

    PgSession &s() { return db_.session(); }

    // Issues an account (loan: kind 1, deposit: kind 2) and returns its key.
    qint64 issueAccount(int kind, const QString &start, const QString &amount, double rate,
                        bool capitaliseAuto = false, int capDay = 0, const QString &maturity = "2030-12-31")
    {
        // The kind goes in twice as $1; the amount goes into $7 for a loan and $8 for a deposit,
        // with "0" in the other; the rate is sent as rate minus 3, then 3, then the rate, so 10
        // gives 7, 3 and 10.
        const auto r = s().rows(
            QStringLiteral("call spLoanAccount_IssueNew(0, 0, 0, $1::int, $2::int, 1, 1, 1, 'ACC-1', 0, null, "
                           "$3::timestamp, $4::timestamp, $1::int, 1, 2, $5::boolean, $6::int, 'OUR', 'YOUR', "
                           "'ISSUE', 1, $7::numeric, $8::numeric, $9::float8 - 3, 3, 0, $9::float8, 0, 0, 0, "
                           "'1 Main Road', null, null, null, 'Jane', null, null, null, 0, 0, 0, 0, '')"),
            {QString::number(kind), QString::number(kMaker), start, maturity, capitaliseAuto ? "true" : "false",
             QString::number(capDay), kind == 1 ? amount : "0", kind == 1 ? "0" : amount,
             QString::number(rate)});
        // Column 4 holds the refusal text, empty on success.
        EXPECT_EQ(r.front()[4], QString()) << "issue refused";
        // Column 0 is the new account's key and column 3 its trace, which the checker then
        // approves with action 0.
        const qint64 idLoan = r.front()[0].toLongLong();
        EXPECT_EQ(issueAction(0, idLoan, r.front()[3].toLongLong(), kChecker), QString());
        return idLoan;
    }

    QString issueAction(int action, qint64 idLoan, qint64 idTrace, int user, const QString &comment = {})
    {
        return s().scalar(QStringLiteral("call spLoanAccount_IssueAction($1::int, $2::bigint, $3::bigint, $4::int, "
                                         "$5, 1, '')"),
                          {QString::number(action), QString::number(idLoan), QString::number(idTrace),
                           QString::number(user), comment});
    }

    // What a capture answers: the transaction's key, its trace and the refusal text, empty on
    // success.
    struct Submitted {
        qint64 idLoanTrn = 0;
        qint64 idTrace = 0;
        QString error;
    };

    // Captures a transaction (iAction 0) or a change of one (iAction 1).
    Submitted submit(qint64 idLoan, const QString &date, int type, const QString &debit,
                     const QString &credit, double rate = 0, qint64 idLoanTrn = 0, qint64 idTrace = 0,
                     const QString &description = QStringLiteral("TRN"), int user = kMaker)
    {
        // a change is read just before it is sent: the trace's action as it stands
        const QString actionRead =
            idLoanTrn ? s().scalar(QStringLiteral("select coalesce(max(coalesce(iTraceAction, 1)), 0) "
                                                  "from tblLoanSystemTrace where idSystemTrace = $1"),
                                   {QString::number(idTrace)})
                      : QString();
        const auto r = s().rows(
            QStringLiteral("call spLoanTransaction_Issue($1::int, $2::bigint, $3::bigint, $4::bigint, $12::int, "
                           "$5::int, $6::timestamp, 'OUR', 'YOUR', $7, $8::int, $9::numeric, $10::numeric, "
                           "$11::float8 - 3, 3, 0, $11::float8, 0, 0, 0, 0, 0, '')"),
            {idLoanTrn ? "1" : "0", QString::number(idLoan), QString::number(idLoanTrn), QString::number(idTrace),
             QString::number(user), date, description, QString::number(type), debit, credit,
             QString::number(rate), actionRead});
        // Columns 0, 1 and 2 of the first row carry the key, the trace and the error.
        return {r.front()[0].toLongLong(), r.front()[1].toLongLong(), r.front()[2]};
    }

    QString decide(int action, qint64 idLoan, qint64 idLoanTrn, qint64 idTrace, int user = kChecker,
                   const QString &comment = {})
    {
        // The arguments are action, account, transaction, trace, acting user and comment; the
        // acting user defaults to the checker.
        return s().scalar(QStringLiteral("call spLoanTransaction_Action($1::int, $2::bigint, $3::bigint, "
                                         "$4::bigint, $5::int, $6, 2, '')"),
                          {QString::number(action), QString::number(idLoan), QString::number(idLoanTrn),
                           QString::number(idTrace), QString::number(user), comment});
    }

    // Captures and approves in one go.
    qint64 post(qint64 idLoan, const QString &date, int type, const QString &debit, const QString &credit,
                double rate = 0, const QString &description = QStringLiteral("TRN"))
    {
        // Captured by the maker and decided by the checker, so four eyes is met; both answers must
        // be empty.
        const Submitted t = submit(idLoan, date, type, debit, credit, rate, 0, 0, description);
        EXPECT_EQ(t.error, QString());
        EXPECT_EQ(decide(0, idLoan, t.idLoanTrn, t.idTrace), QString());
        return t.idLoanTrn;
    }

    // Everything the ledger keeps about an account, to show that a refusal
    // changed nothing.
    QString snapshot(qint64 idLoan)
    {
        // The loan row, its transactions by key and its trace rows by key, each as row text,
        // joined into one string, so two snapshots are equal only if none of them changed.
        return lines(s(),
                     QStringLiteral("select l::text from tblLoans l where idLoan = $1 union all "
                                    "(select t::text from tblLoansTransactions t where idLoan = $1 order by idLoanTrn) "
                                    "union all (select tr::text from tblLoanSystemTrace tr where idLoan = $1 "
                                    "order by idSystemTrace)"),
                     {QString::number(idLoan)})
            .join(u'\n');
    }

    TestDatabase db_;
};


}  // namespace qv::test
