#pragma once

#include "widgets/DataGrid.h"

#include <QList>
#include <QString>

namespace qv {

class Connection;
class LookupControl;
class Query;

// The borrower and lender lists of the register's filters and of the
// editor's party boxes, read-only.
Query *fncNewLupBorrower(Connection *con, QObject *parent);
Query *fncNewLupLender(Connection *con, QObject *parent);
// Binds a box to one of them: the code shown, the key taken, the columns of
// its drop-down.
void prcSetupPartyLookup(LookupControl *box, Query *list, bool borrower);

// Font colour of a trace row by its status: new as window text, approved as
// hot light, declined and cancelled red; invalid for any other status.
QColor fncTraceStatusColor(int iActionStatus);

}  // namespace qv
