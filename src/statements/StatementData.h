#pragma once

#include "common/Decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <vector>

namespace qv {

class Dataset;

// What the statement prints of the header row of frepLoanStatement_Header.
struct StatementHeader {
    int LoanDeposit = 0;  // 1 loan, 2 deposit
    QString cLoanNumber;
    QString cAccountNumber;
    QDateTime dMaturityDate;
    Decimal fCurrentBalance;
    QString cProductCode;
    QString cCurrCode;
    QString cBorrowerCode;
    QString cBorrowerName;
    QString cLenderCode;
    QString cPartCode;
    QString cAddress1, cAddress2, cAddress3, cAddress4;
    QString cContactPerson;
    QString cContactNumber;
    QString cFaxNumber;
    QString cEmail;
    QDateTime dStatementFromDate;
    QDateTime dStatementToDate;
    QDateTime dtStamp;
};

// What the statement prints of one row of frepLoanStatement_Lines.
struct StatementLine {
    QDateTime dDate;
    QString cOurReference;
    QString cYourReference;
    QString cDescription;
    Decimal fValue;
    Decimal fRunningBalance;
    QDateTime dInterest_DateUpTo;
    int iInterestDays = 0;
    double fRateTotal = 0;
    bool bRateTotalNull = true;
    Decimal fInterest_onTRN;
    Decimal fAccumulated_Interest;
};

struct StatementData {
    StatementHeader header;
    std::vector<StatementLine> lines;
};

// The current row of an open header query, and every row of an open lines
// query in the order it holds them.
StatementHeader fncReadStatementHeader(Dataset &header);
std::vector<StatementLine> fncReadStatementLines(Dataset &lines);

// The computed items of the header band.
QString fncStatementTitle(const StatementHeader &h);          // "NAME  (CODE)"
QString fncStatementNumberCaption(const StatementHeader &h);  // "Loan Number:" ...
QString fncStatementDates(const StatementHeader &h);          // "from to to"
QString fncStatementLenderPair(const StatementHeader &h);     // "L1 / P2"

}  // namespace qv
