#pragma once

#include <QDateTime>

namespace qv {

class Connection;
class Query;

// The server's clock, the only source of "today" for business dates. With
// dateOnly the server's date is read back as text in the process date
// format (time 00:00); otherwise the server's date and time.
QDateTime fncGetServerDate(Connection &connection, bool dateOnly);

// Re-runs an open query and returns to the row that was current (found by
// its key; its position when the row is gone).
void prcRequeryKeepPosition(Query &query);

}  // namespace qv
