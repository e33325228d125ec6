#pragma once

#include "common/Decimal.h"

#include <QString>

namespace qv {

// The number formats of grids, labels and the statement. A format has up to
// three sections separated by ";": positive, negative, zero. In a section
// "0" is a digit always shown, "#" a digit shown when significant, "." the
// decimal point, "," (anywhere before the point) asks for thousands
// separators, text in quotes and any other character is written as it
// stands ("%" included: the value is not scaled). An empty negative section
// means the positive one with a leading "-"; the zero section is used for a
// value that rounds to zero, so ";;#" shows zero as an empty text.
// Separators are "," and "." whatever the desktop's locale.
namespace fmt {
inline const QString kAmount = QStringLiteral(",0.00");
inline const QString kAmountBlankZero = QStringLiteral(",0.00;;#");
inline const QString kFour = QStringLiteral(",0.0000");
inline const QString kFourBlankZero = QStringLiteral(",0.0000;;#");
inline const QString kPercentBlankZero = QStringLiteral(",0.00%;;#");
inline const QString kRatePercent = QStringLiteral("0.0000 %");
inline const QString kIntegerBlankZero = QStringLiteral("0;;#");
}  // namespace fmt

QString formatNumber(const Decimal &value, const QString &format);
// Doubles (rates) go through their shortest exact decimal text, so 0.125
// rounds up to 0.13 as a person expects.
QString formatNumber(double value, const QString &format);
QString formatNumber(qint64 value, const QString &format);
// A floating-point number shown without a format: its first 15 significant
// digits, never with an exponent (a factor into a weak currency has its first
// digits far after the point).
QString generalNumber(double value);

}  // namespace qv
