/*
 * Copies the result rows of a statement's header and lines queries into plain structs the document
 * draws from, and builds the header band's joined captions. The readers take datasets that are
 * already open: the header from its current row, the lines from every row by position. The caption
 * helpers only combine header fields and keep no state.
 */
#include "statements/StatementData.h"

#include "common/DateFormat.h"
#include "data/Dataset.h"

namespace qv {

StatementHeader fncReadStatementHeader(Dataset &header)
{
    // Only the current row is read, so each field is found by name once.
    const Row r = header.currentRow();
    StatementHeader h;
    h.LoanDeposit = r.asInt(u"LoanDeposit");
    h.cLoanNumber = r.asString(u"cLoanNumber");
    h.cAccountNumber = r.asString(u"cAccountNumber");
    h.dMaturityDate = r.asDateTime(u"dMaturityDate");
    h.fCurrentBalance = r.asDecimal(u"fCurrentBalance");
    h.cProductCode = r.asString(u"cProductCode");
    h.cCurrCode = r.asString(u"cCurrCode");
    h.cBorrowerCode = r.asString(u"cBorrowerCode");
    h.cBorrowerName = r.asString(u"cBorrowerName");
    h.cLenderCode = r.asString(u"cLenderCode");
    h.cPartCode = r.asString(u"cPartCode");
    h.cAddress1 = r.asString(u"cAddress1");
    h.cAddress2 = r.asString(u"cAddress2");
    h.cAddress3 = r.asString(u"cAddress3");
    h.cAddress4 = r.asString(u"cAddress4");
    h.cContactPerson = r.asString(u"cContactPerson");
    h.cContactNumber = r.asString(u"cContactNumber");
    h.cFaxNumber = r.asString(u"cFaxNumber");
    h.cEmail = r.asString(u"cEmail");
    h.dStatementFromDate = r.asDateTime(u"dStatementFromDate");
    h.dStatementToDate = r.asDateTime(u"dStatementToDate");
    h.dtStamp = r.asDateTime(u"dtStamp");
    return h;
}

std::vector<StatementLine> fncReadStatementLines(Dataset &lines)
{
    std::vector<StatementLine> out;
    out.reserve(static_cast<std::size_t>(lines.recordCount()));
    // Each line field is looked up by name once, before the loop, and every row is then read by
    // that index.
    const int cDate = lines.requireField(u"dDate");
    const int cOur = lines.requireField(u"cOurReference");
    const int cYour = lines.requireField(u"cYourReference");
    const int cDesc = lines.requireField(u"cDescription");
    const int cValue = lines.requireField(u"fValue");
    const int cBalance = lines.requireField(u"fRunningBalance");
    const int cUpTo = lines.requireField(u"dInterest_DateUpTo");
    const int cDays = lines.requireField(u"iInterestDays");
    const int cRate = lines.requireField(u"fRateTotal");
    const int cInterest = lines.requireField(u"fInterest_onTRN");
    const int cAccumulated = lines.requireField(u"fAccumulated_Interest");
    for (int pos = 0; pos < lines.recordCount(); ++pos) {
        const Row r = lines.row(pos);
        StatementLine l;
        l.dDate = r.asDateTime(cDate);
        l.cOurReference = r.asString(cOur);
        l.cYourReference = r.asString(cYour);
        l.cDescription = r.asString(cDesc);
        l.fValue = r.asDecimal(cValue);
        l.fRunningBalance = r.asDecimal(cBalance);
        l.dInterest_DateUpTo = r.asDateTime(cUpTo);
        l.iInterestDays = r.asInt(cDays);
        // Null is kept apart from the number because the document leaves the rate blank when the
        // flag is set, instead of printing whatever asDouble gives.
        l.bRateTotalNull = r.isNull(cRate);
        l.fRateTotal = r.asDouble(cRate);
        l.fInterest_onTRN = r.asDecimal(cInterest);
        l.fAccumulated_Interest = r.asDecimal(cAccumulated);
        out.push_back(std::move(l));
    }
    return out;
}

QString fncStatementTitle(const StatementHeader &h)
{
    // Name and code are joined with two spaces and uppercased: name "North Farm" and code "n01"
    // give "NORTH FARM  (N01)".
    return (h.cBorrowerName + QStringLiteral("  (") + h.cBorrowerCode + QStringLiteral(")")).toUpper();
}

QString fncStatementNumberCaption(const StatementHeader &h)
{
    // LoanDeposit 1 is a loan and 2 a deposit; any other value, 0 included, shows "N/A".
    switch (h.LoanDeposit) {
    case 1:
        return QStringLiteral("Loan Number:");
    case 2:
        return QStringLiteral("Deposit Number:");
    default:
        return QStringLiteral("N/A");
    }
}

QString fncStatementDates(const StatementHeader &h)
{
    // Only the date parts are shown; any time of day in the stored values is dropped.
    return dateToText(h.dStatementFromDate.date()) + QStringLiteral(" to ") + dateToText(h.dStatementToDate.date());
}

QString fncStatementLenderPair(const StatementHeader &h)
{
    return h.cLenderCode + QStringLiteral(" / ") + h.cPartCode;
}

}  // namespace qv
