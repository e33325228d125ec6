/*
 * Builds the read-only borrower and lender lists, binds a lookup box to one of them, and maps a
 * trace's action status to a font colour. Both list builders go through one helper that names the
 * query, gives it to the parent and marks it read-only. prcSetupPartyLookup picks its code, name
 * and key column names from the borrower flag, so the flag must match the list passed in.
 */
#include "mandates/MandateCommon.h"

#include "data/Query.h"
#include "widgets/Lookup.h"
#include "widgets/NamedColors.h"

namespace qv {

namespace {

// Shared by both list builders, so the borrower and lender lists differ only in their object name
// and SQL.
Query *newPartyList(Connection *con, QObject *parent, const char *name, const QString &sql)
{
    auto *q = new Query(con, sql, parent);
    q->setObjectName(QString::fromLatin1(name));
    q->setReadOnly(true);
    return q;
}

}  // namespace

Query *fncNewLupBorrower(Connection *con, QObject *parent)
{
    return newPartyList(con, parent, "qryLupBorrower",
                        QStringLiteral("select idBorrower, cBorrowerCode, cBorrowerName, cAccountNumber, bOnHold\n"
                                       "From mtblBorrower\n"
                                       "order by cBorrowerCode"));
}

Query *fncNewLupLender(Connection *con, QObject *parent)
{
    return newPartyList(con, parent, "qryLupLender",
                        QStringLiteral("select idLender, cLenderCode, cLenderName, cAccountNumber, bOnHold\n"
                                       "From mtblLender\n"
                                       "order by cLenderCode"));
}

void prcSetupPartyLookup(LookupControl *box, Query *list, bool borrower)
{
    // All four names switch on the same flag; passing a lender list with borrower true would bind
    // borrower column names to it.
    const QString code = borrower ? QStringLiteral("cBorrowerCode") : QStringLiteral("cLenderCode");
    const QString name = borrower ? QStringLiteral("cBorrowerName") : QStringLiteral("cLenderName");
    const QString key = borrower ? QStringLiteral("idBorrower") : QStringLiteral("idLender");
    const QString word = borrower ? QStringLiteral("Borrower") : QStringLiteral("Lender");
    box->setList(list, code, key);
    // The account number and on-hold columns have the same names in both tables, so only the code
    // and name columns change with the flag.
    box->setListColumns({{code, word + QStringLiteral(" Code"), 15},
                         {name, word + QStringLiteral(" Name"), 50},
                         {QStringLiteral("cAccountNumber"), QStringLiteral("Account Number"), 16},
                         {QStringLiteral("bOnHold"), QStringLiteral("On Hold"), 9}});
}

QColor fncTraceStatusColor(int iActionStatus)
{
    // Declined (2) and cancelled (3) share red. The invalid default lets callers test isValid and
    // keep the grid's own font.
    switch (iActionStatus) {
    case 0:
        return namedColor(clWindowText);
    case 1:
        return namedColor(clHotLight);
    case 2:
    case 3:
        return namedColor(clRed);
    default:
        return QColor();
    }
}

}  // namespace qv
