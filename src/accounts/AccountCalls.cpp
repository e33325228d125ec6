/*
 * Helpers shared by the account screens: the column set of a party pick list, a parser that checks
 * typed numbers against limits, a wrapper that shows a command's error in the error box, and a way
 * to run a stored procedure inside a transaction. fncRunIssueAction chains these in order:
 * prcPrepareProc refreshes the parameter list, the inputs are set, and prcExecInTransaction
 * executes, reads the output message and commits.
 */
#include "accounts/AccountCalls.h"

#include "common/Errors.h"
#include "data/Connection.h"
#include "data/StoredProc.h"
#include "parties/PartyEditing.h"

#include <QRegularExpression>

namespace qv {

QList<ListColumn> fncPartyListColumns(const char *kind)
{
    const QString k = QString::fromLatin1(kind);
    return {{QStringLiteral("c%1Code").arg(k), QStringLiteral("%1 Code").arg(k), 15},
            {QStringLiteral("c%1Name").arg(k), QStringLiteral("%1 Name").arg(k), 40},
            {QStringLiteral("cAccountNumber"), QStringLiteral("Account Number"), 16},
            {QStringLiteral("bOnHold"), QStringLiteral("On Hold"), 8}};
}

bool fncReadTypedNumber(const QString &text, const QString &caption, const Decimal &min, const Decimal &max,
                        Decimal &out, QString &message)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        out = Decimal(0);
    } else {
        // plain digits, or digits grouped by threes with commas; one point
        static const QRegularExpression number(
            QStringLiteral(R"(^[-+]?(\d+|\d{1,3}(,\d{3})+)?(\.\d*)?$)"));
        const auto m = number.match(t);
        // Every part of the pattern is optional, so "", "+" or "." would match it; requiring a
        // digit refuses those.
        const bool hasDigit = t.contains(QRegularExpression(QStringLiteral("\\d")));
        if (!m.hasMatch() || !hasDigit) {
            message = QStringLiteral("\"%1\" must be a number: \"%2\" is not one").arg(caption, t);
            return false;
        }
        const QString decimals = m.captured(3);
        // The capture includes the point, so size minus one counts decimals: "1.23456" has 5 and
        // fails. With no point the capture is empty and the count is -1.
        if (decimals.size() - 1 > TLedgerLimits::iMaxDecimals) {
            message = QStringLiteral("\"%1\" takes at most %2 decimals: \"%3\"")
                          .arg(caption)
                          .arg(TLedgerLimits::iMaxDecimals)
                          .arg(t);
            return false;
        }
        // For example, "+1,000." is reduced to "1000" before parsing.
        QString plain = t;
        plain.remove(u',');
        if (plain.startsWith(u'+'))
            plain.remove(0, 1);
        if (plain.endsWith(u'.'))
            plain.chop(1);
        if (!Decimal::tryParse(plain.toStdString(), out)) {
            message = QStringLiteral("\"%1\" must be a number: \"%2\" is not one").arg(caption, t);
            return false;
        }
    }
    // An empty text is checked as 0 too, so an empty field fails whenever min is above 0.
    if (out < min || out > max) {
        message = QStringLiteral("\"%1\" must lie between %2 and %3: %4 does not")
                      .arg(caption, min.toString(), max.toString(), t.isEmpty() ? QStringLiteral("0") : t);
        return false;
    }
    return true;
}

void prcRunAccountCommand(const std::function<void()> &command)
{
    try {
        // Only errors derived from std::exception are caught; any other kind leaves this function.
        command();
    } catch (const std::exception &e) {
        prcShowPartyError(e);
    }
}

QString fncLeadText(const QString &lead, const QString &reason)
{
    return lead + QStringLiteral("\n\r") + reason;
}

void prcPrepareProc(StoredProc &sp)
{
    sp.close();
    sp.clearParams();
    sp.refreshParams();
}

void prcExecInTransaction(Connection &con, StoredProc &sp, const std::function<void()> &readAnswers)
{
    con.begin();
    try {
        sp.execProc();
        readAnswers();
        sp.close();
        con.commit();
    } catch (...) {
        con.rollback();
        throw;
    }
}

QString fncRunIssueAction(Connection &con, StoredProc &sp, const TIssueAction &action)
{
    prcPrepareProc(sp);
    sp.param(u"@iAction").setInt(action.iAction);
    sp.param(u"@idLoan").setInt64(action.idLoan);
    sp.param(u"@idSystemTrace").setInt64(action.idSystemTrace);
    sp.param(u"@idUser").setInt(action.idUser);
    sp.param(u"@cComment").setString(action.cComment);
    sp.param(u"@iTrnType").setInt(action.iTrnType);
    sp.param(u"@Out_ErrorMessage").setString(QString());
    QString cError;
    // The output message is read before close and commit; an empty string means the action was
    // done.
    prcExecInTransaction(con, sp, [&] { cError = sp.param(u"@Out_ErrorMessage").asString(); });
    return cError;
}

}  // namespace qv
