#pragma once

#include "common/Decimal.h"
#include "widgets/DataGrid.h"

#include <QDate>
#include <QString>

#include <functional>

namespace qv {

class Connection;
class StoredProc;

// The limits the ledger holds its values to. The screens refuse input
// outside them, naming the field, before anything is sent.
struct TLedgerLimits {
    static Decimal fncMinRate() { return Decimal(-100); }
    static Decimal fncMaxRate() { return Decimal(1000); }
    static Decimal fncMaxAmount() { return Decimal(100000000000000LL); }  // 10^14
    static constexpr int iMaxDecimals = 4;
    static QDate fncMinDate() { return QDate(1900, 1, 1); }
    static QDate fncMaxDate() { return QDate(9999, 12, 31); }
};

// The pick columns of a party list: code, name, account number, on hold
// ("Borrower" or "Lender").
QList<ListColumn> fncPartyListColumns(const char *kind);

// Reads a number as a user types it: an optional sign, digits with
// thousands separators in groups of three, at most one decimal point and at
// most four decimals. An empty text is 0. Answers false with the message to
// show (naming the field by its caption) when the text is no such number
// or lies outside [min, max].
bool fncReadTypedNumber(const QString &text, const QString &caption, const Decimal &min, const Decimal &max,
                        Decimal &out, QString &message);

// Runs a command of an account screen; an error it raises ends the command
// and is shown in the error box with its own text.
void prcRunAccountCommand(const std::function<void()> &command);

// The box texts of a procedure's refusal and of an error raised by a call:
// the lead text, a line feed, a carriage return and the reason.
QString fncLeadText(const QString &lead, const QString &reason);

// The inputs of an action on an account's issue.
struct TIssueAction {
    int iAction = 0;  // 0 approve, 1 decline, 2 delete
    qint64 idLoan = 0;
    qint64 idSystemTrace = 0;
    int idUser = 0;
    QString cComment;
    int iTrnType = 1;
};

// Runs spLoanAccount_IssueAction through sp (its list fetched anew) inside
// a transaction of con; answers the procedure's refusal, empty when the
// action was done. An error raised by the call rolls back and is rethrown.
QString fncRunIssueAction(Connection &con, StoredProc &sp, const TIssueAction &action);

// Runs sp, whose inputs are set, inside a transaction of con: begin,
// execute, read the answers (readAnswers), commit; rollback and rethrow when
// any of it raises.
void prcExecInTransaction(Connection &con, StoredProc &sp, const std::function<void()> &readAnswers);

// Closes sp, clears its parameter list and fetches it from the server.
void prcPrepareProc(StoredProc &sp);

}  // namespace qv
