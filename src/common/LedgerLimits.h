#pragma once

#include <QDate>

namespace qv {

// The program's limits for every screen that captures rates, amounts and
// dates. The database refuses anything past them (the fnLimit… functions of
// the ledger); an editor uses them for its range and decimals so that the
// user meets the limit while typing rather than at the save.
namespace limits {

// Amounts and balances, in absolute value: numeric(19,4) keeps room for the
// interest on the largest balance.
inline constexpr long long kMaxAmount = 100'000'000'000'000LL;  // 10^14
// Decimals an amount or a rate may carry; more are refused, not rounded.
inline constexpr int kDecimals = 4;
// Rates in percent a year; negative margins are allowed.
inline constexpr double kMinRatePercent = -100.0;
inline constexpr double kMaxRatePercent = 1000.0;
// Dates; 9999-12-31 also means "no maturity".
inline QDate minDate() { return QDate(1900, 1, 1); }
inline QDate maxDate() { return QDate(9999, 12, 31); }

}  // namespace limits

}  // namespace qv
