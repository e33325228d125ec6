#pragma once

#include <QDate>
#include <QString>

namespace qv {

class Connection;
class Query;

// What the batch screen and the month-end command share: the account list,
// its status filters, the period and file name of each account's statement.

// The account list of a borrower (0: every borrower), lender and
// participant (0: any), with the working columns bMustGenerate (false) and
// cGenerateStatus (empty), ordered by cLoanNumber. Parameters idBorrower,
// idLender, idParticipant.
extern const QString kQryLoanAccounts;
Query *fncNewLoanAccountsQuery(Connection *connection, QObject *parent);

enum class TStatusFilter { OpenAccounts, ClosedAccounts, AllAccounts, OverdueAccounts };

// The filter expression of a status filter; empty for all accounts.
QString fncStatusFilterText(TStatusFilter filter, const QDate &dTodaysDate);
// "OpenAccounts" ... as the screen parameter names them; false for any other text.
bool fncStatusFilterFromParam(const QString &text, TStatusFilter &filter);

// The statement period of an account: from its opening date or the given
// one, to its closing date (today while it is open) or the given one.
QDate fncStatementPeriodStart(bool bFromOpeningDate, const QDate &dStartDate, const QDate &dChosen);
QDate fncStatementPeriodEnd(bool bToClosingDate, const QDate &dClosedDate, const QDate &dTodaysDate,
                            const QDate &dChosen);

// The statement file of an account: the folder, the platform's separator,
// the loan number and ".pdf". Separators and control characters in the
// number become "_", so the file always lands in the folder.
QString fncStatementFileName(const QString &folder, const QString &cLoanNumber);

}  // namespace qv
