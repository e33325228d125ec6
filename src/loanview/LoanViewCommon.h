#pragma once

// Pieces the loan view's source files share.

#include "common/Errors.h"
#include "data/StoredProc.h"
#include "data/TransactionGuard.h"

#include <QString>

#include <exception>

namespace qv::loanview {

// The seven rates of a rate-bearing row: field and caption, in the order
// the screen shows them.
struct RateField {
    const char *field;
    const char *caption;
};
inline constexpr RateField kRateFields[] = {
    {"fRateBase", "Base Rate"},       {"fRateMargin", "Margin Rate"},   {"fRatePenalty", "Penalty Rate"},
    {"fRateTotal", "All In Rate"},    {"fRateCOF", "COF Rate"},         {"fBrokeragePerc", "Brokerage Rate"},
    {"fCommPerc", "Commision %"},
};
inline constexpr int kRateTotalIndex = 3;

// Transaction statuses and types the screen tests.
enum TrnStatus { Pending = 1, Approved = 2, PendingChanged = 3, Deleted = 4 };

// The text that leads a message box's server text.
inline QString withServerText(const QString &lead, const QString &text)
{
    return lead + QStringLiteral("\n\r") + text;
}

// An error's text as the user is shown it.
inline QString errorText(const std::exception &e)
{
    if (const auto *err = dynamic_cast<const Error *>(&e))
        return err->message();
    return QString::fromUtf8(e.what());
}

// Runs a writing procedure in a transaction of the connection and answers
// its "@Out_ErrorMessage" (empty: done). A call that raises is rolled back.
inline QString fncCallInTransaction(Connection &con, StoredProc &sp)
{
    TransactionGuard transaction(con);
    sp.execProc();
    const QString refusal = sp.param(u"@Out_ErrorMessage").asString();
    sp.close();
    transaction.commit();
    return refusal;
}

// No maturity.
inline constexpr int kNoMaturityYear = 9999;

}  // namespace qv::loanview
