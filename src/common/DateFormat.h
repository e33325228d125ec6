#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace qv {

// The process-wide short date format in which the program writes and reads
// dates as text: captions, messages, the status bar, filter expressions and
// the server's date-only text. Written as "yyyy-mm-dd": "yyyy"/"yy" year,
// "mm"/"m" month, "dd"/"d" day, "/" the date separator, anything else as it
// stands. The start-up sets "yyyy-mm-dd" with "-"; that is also the default.
void setShortDateFormat(const QString &format, QChar separator);
QString shortDateFormat();
QChar dateSeparator();

QString dateToText(const QDate &date);
// Raises ConversionError naming the text when it does not follow the format.
QDate textToDate(QStringView text);

// Date and time as the program shows them: the short date, then the time
// "hh:mm:ss" unless it is midnight.
QString dateTimeToText(const QDateTime &dateTime);

}  // namespace qv
