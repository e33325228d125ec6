/*
 * Binds the shared party register to the borrower table and the borrower editor form.
 */
#include "parties/TfrmBorrower.h"

namespace qv {

// The Config values are given by position, so they must stay in the declaration order of Config's
// fields.
TfrmBorrower::TfrmBorrower(QWidget *owner)
    : TPartyRegister(owner, Config{QStringLiteral("Borrowers"), QStringLiteral("mtblBorrower"),
                                   QStringLiteral("idBorrower"), QStringLiteral("cBorrowerCode"),
                                   QStringLiteral("cBorrowerName"), QStringLiteral("Borrower Code"),
                                   QStringLiteral("Borrower Name"), QStringLiteral("qryBorrower"),
                                   QStringLiteral("grdBorrower"), QStringLiteral("TfrmBorrowerAddEdit"),
                                   QStringLiteral("idBorrower"), QStringLiteral("B"), QStringLiteral("Borrower")})
{
    setObjectName(QStringLiteral("frmBorrower"));
}

}  // namespace qv
