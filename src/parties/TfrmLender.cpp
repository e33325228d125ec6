/*
 * Builds the lender register from the shared party register, passing only a configuration of
 * lender table, field, caption and object names plus the add/edit form name; this class itself
 * adds just its object name.
 */
#include "parties/TfrmLender.h"

namespace qv {

TfrmLender::TfrmLender(QWidget *owner)
    : TPartyRegister(owner, Config{QStringLiteral("Lenders"), QStringLiteral("mtblLender"),
                                   QStringLiteral("idLender"), QStringLiteral("cLenderCode"),
                                   QStringLiteral("cLenderName"), QStringLiteral("Lender Code"),
                                   QStringLiteral("Lender Name"), QStringLiteral("qryLender"),
                                   QStringLiteral("grdLender"), QStringLiteral("TfrmLenderAddEdit"),
                                   QStringLiteral("idLender"), QStringLiteral("L"), QStringLiteral("Lender")})
{
    setObjectName(QStringLiteral("frmLender"));
}

}  // namespace qv
