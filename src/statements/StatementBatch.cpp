/*
 * Supplies what the batch screen and the month-end run share: a query listing loan accounts with
 * two working columns up front, a filter expression per status choice, the parse of that choice
 * from a parameter, the start and end of each account's statement period, and a PDF path per
 * account. The functions are independent and keep no state; the period and file-name helpers work
 * on values taken from that query's rows.
 */
#include "statements/StatementBatch.h"

#include "common/DateFormat.h"
#include "data/Query.h"

#include <QDir>

namespace qv {

// The working columns first, then the account columns in the order the
// screen's copy declares them.
const QString kQryLoanAccounts = QStringLiteral(
    "with tblResult as (\n"
    "select cast(false as boolean) as bMustGenerate,\n"
    "cast(null as varchar(100)) as cGenerateStatus,\n"
    "idLoan, idBorrower, idLender, idParticipant, cLoanNumber, cAccountNumber,\n"
    "idLoan_ConsolidateTo, idLoan_RefinancedFrom, idLoan_RefinancedTo,\n"
    "dStartDate, dMaturityDate, dClosedDate, iStatus, idProduct, idCurrency, iRateBase_Method,\n"
    "bCapitaliseAuto, iCapitaliseOnDay, iPendingTrns, fPendingDebits, fPendingCredits,\n"
    "fCurrentBalance, fBalance_InclPending, cProductCode, cCurrCode, cStatus,\n"
    "cLoanNum_ConsolTo, cLoanNum_RefinFrom, cLoanNum_RefinTo, cBorrowerCode, cLenderCode, cPartCode\n"
    "From fnViewLoan_Accounts(:idBorrower, :idLender, :idParticipant, 0)\n"
    ")\n"
    "select * From tblResult\n"
    "order by cLoanNumber");

Query *fncNewLoanAccountsQuery(Connection *connection, QObject *parent)
{
    auto *q = new Query(connection, kQryLoanAccounts, parent);
    q->setObjectName(QStringLiteral("qryLoanAccounts"));
    // ticks and results stay in the screen's copy
    q->setBatchMode(true);
    return q;
}

QString fncStatusFilterText(TStatusFilter filter, const QDate &dTodaysDate)
{
    switch (filter) {
    case TStatusFilter::OpenAccounts:
        return QStringLiteral("(iStatus = 1 or iStatus = 2)");
    case TStatusFilter::ClosedAccounts:
        return QStringLiteral("(iStatus = 3 or iStatus = 4 or iStatus = 5)");
    case TStatusFilter::OverdueAccounts:
        // Overdue means status 2 with a maturity date on or before today; the date goes in as a
        // quoted literal written by dateToText.
        return QStringLiteral("(iStatus = 2) and (dMaturityDate <= '%1')").arg(dateToText(dTodaysDate));
    case TStatusFilter::AllAccounts:
        break;
    }
    // AllAccounts, and any value the switch does not name, both give an empty expression.
    return {};
}

bool fncStatusFilterFromParam(const QString &text, TStatusFilter &filter)
{
    // Names match exactly, case included; when nothing matches, filter is left as it was.
    static const std::pair<const char *, TStatusFilter> names[] = {
        {"OpenAccounts", TStatusFilter::OpenAccounts},
        {"ClosedAccounts", TStatusFilter::ClosedAccounts},
        {"AllAccounts", TStatusFilter::AllAccounts},
        {"OverdueAccounts", TStatusFilter::OverdueAccounts},
    };
    for (const auto &[name, value] : names) {
        if (text == QLatin1String(name)) {
            filter = value;
            return true;
        }
    }
    return false;
}

QDate fncStatementPeriodStart(bool bFromOpeningDate, const QDate &dStartDate, const QDate &dChosen)
{
    return bFromOpeningDate ? dStartDate : dChosen;
}

QDate fncStatementPeriodEnd(bool bToClosingDate, const QDate &dClosedDate, const QDate &dTodaysDate,
                            const QDate &dChosen)
{
    if (!bToClosingDate)
        return dChosen;
    // An open account has no valid closed date, so its statement runs to today.
    return dClosedDate.isValid() ? dClosedDate : dTodaysDate;
}

QString fncStatementFileName(const QString &folder, const QString &cLoanNumber)
{
    QString name = cLoanNumber;
    for (QChar &c : name) {
        // Slashes of either kind and control characters such as tab or newline each become an
        // underscore, so "A/1" gives "A_1".
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'_';
    }
    // Names that would mean no file or a folder step are made plain names: empty gives "_", "."
    // gives "__", ".." gives "___".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name.replace(u'.', u'_').append(u'_');
    return folder + QDir::separator() + name + QStringLiteral(".pdf");
}

}  // namespace qv
