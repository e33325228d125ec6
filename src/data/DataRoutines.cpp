/*
 * Two helpers on top of Query: one reads the server's current date or date and time, the other
 * re-runs an open query and returns to the row that was current via a bookmark.
 */
#include "data/DataRoutines.h"

#include "common/DateFormat.h"
#include "data/Query.h"

namespace qv {

QDateTime fncGetServerDate(Connection &connection, bool dateOnly)
{
    // With dateOnly, the server formats the date as YYYY-MM-DD text, which textToDate reads back.
    // Otherwise the server's local timestamp comes back as a date-time field.
    Query query(&connection,
                dateOnly ? QStringLiteral("select to_char(localtimestamp, 'YYYY-MM-DD') as dDateTime")
                         : QStringLiteral("select localtimestamp as dDateTime"));
    query.open();
    const Field field = query.field(u"dDateTime");
    // The date gets time 00:00 and is marked UTC, so no time-zone shift can move it to another
    // day.
    if (dateOnly)
        return QDateTime(textToDate(field.asString()), QTime(0, 0), Qt::UTC);
    return field.asDateTime();
}

void prcRequeryKeepPosition(Query &query)
{
    const Bookmark mark = query.bookmark();
    query.requery();
    query.gotoBookmark(mark);
}

}  // namespace qv
