/*
 * Writes an open dataset to an .xlsx workbook through libxlsxwriter and hands the file to the
 * desktop to open. prcExportToExcel reserves a kept temporary file named after the sheet and calls
 * fncWriteXlsx on its path. fncWriteXlsx fills one worksheet: a title row of field names, then one
 * row per record, each cell written according to the value's data type. fncSafeSheetName cleans
 * the name used both for the sheet and for the temporary file. While writing, the workbook sits in
 * a unique_ptr that closes it if anything throws; on success it is released and closed explicitly
 * so the close's own error is checked, and every library error becomes a qv::Error through check.
 */
#include "widgets/ExcelExport.h"

#include "common/Errors.h"
#include "data/Dataset.h"
#include "widgets/Dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <xlsxwriter.h>

#include <memory>

namespace qv {

namespace {

// Deleter for the workbook handle. workbook_close both writes and frees the workbook, so an
// exception thrown mid-export still releases it instead of leaking it.
struct WorkbookCloser {
    void operator()(lxw_workbook *wb) const
    {
        if (wb)
            workbook_close(wb);
    }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookCloser>;

// Copies the date and time fields one by one, with no time-zone conversion; milliseconds become
// the fractional part of the seconds, so 12:30:05.250 gives sec 5.25.
lxw_datetime toLxw(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return lxw_datetime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}

// Any code other than LXW_NO_ERROR throws an Error naming the step (what) together with
// libxlsxwriter's text for the code.
void check(lxw_error error, const char *what)
{
    if (error != LXW_NO_ERROR)
        throw Error(QStringLiteral("The spreadsheet could not be written (%1: %2)")
                        .arg(QLatin1String(what), QString::fromUtf8(lxw_strerror(error))));
}

}  // namespace

QString fncSafeSheetName(const QString &name)
{
    QString safe;
    for (const QChar c : name)
        safe += QStringLiteral("[]:*?/\\").contains(c) ? QChar(u'_') : c;
    while (safe.startsWith(u'\''))
        safe.remove(0, 1);
    safe = safe.left(31);
    while (safe.endsWith(u'\''))
        safe.chop(1);
    return safe.trimmed().isEmpty() ? QStringLiteral("Sheet1") : safe;
}

bool fncWriteXlsx(const Dataset &dataset, const QString &sheetName, const QString &path)
{
    // The false case returns before workbook_new, so no file is touched.
    if (!dataset.isOpen() || dataset.recordCount() == 0)
        return false;
    // encodeName gives the path in the local 8-bit file-name encoding that the C library opens
    // files with.
    const QByteArray file = QFile::encodeName(path);
    WorkbookPtr wb(workbook_new(file.constData()));
    if (!wb)
        throw Error(QStringLiteral("The spreadsheet %1 could not be created").arg(path));
    // The UTF-8 bytes are kept in a named array because the library is given a pointer into them.
    // The error message below uses the name as passed in, not the cleaned one.
    const QByteArray sheetUtf8 = fncSafeSheetName(sheetName).toUtf8();
    lxw_worksheet *ws = workbook_add_worksheet(wb.get(), sheetUtf8.constData());
    if (!ws)
        throw Error(QStringLiteral("The sheet '%1' could not be added").arg(sheetName));
    // Both number formats are registered once with the workbook, which owns them, and are shared
    // by every date cell.
    lxw_format *dateFormat = workbook_add_format(wb.get());
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    lxw_format *dateTimeFormat = workbook_add_format(wb.get());
    format_set_num_format(dateTimeFormat, "yyyy-mm-dd hh:mm:ss");

    // Row 0 holds the field names, so record pos lands on sheet row pos + 1.
    const int fields = dataset.fieldCount();
    for (int c = 0; c < fields; ++c)
        check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), dataset.fieldDef(c).name.toUtf8().constData(),
                                     nullptr),
              "title");
    for (int pos = 0; pos < dataset.recordCount(); ++pos) {
        const auto row = static_cast<lxw_row_t>(pos + 1);
        for (int c = 0; c < fields; ++c) {
            const Value v = dataset.value(pos, c);
            const auto col = static_cast<lxw_col_t>(c);
            // A NULL value is skipped, leaving the cell blank.
            if (v.isNull())
                continue;
            switch (v.type()) {
            case DataType::Int:
            case DataType::Int64:
                // Integers are passed as doubles because worksheet_write_number takes a double.
                check(worksheet_write_number(ws, row, col, static_cast<double>(v.toInt64()), nullptr), "number");
                break;
            case DataType::Double:
                check(worksheet_write_number(ws, row, col, v.toDouble(), nullptr), "number");
                break;
            case DataType::Decimal:
                check(worksheet_write_number(ws, row, col, v.toDecimal().toDouble(), nullptr), "number");
                break;
            case DataType::Bool:
                check(worksheet_write_boolean(ws, row, col, v.toBool() ? 1 : 0, nullptr), "flag");
                break;
            case DataType::Date: {
                // A date gets midnight so that the value is a whole day, which the date-only
                // format then shows.
                lxw_datetime d = toLxw(QDateTime(v.toDate(), QTime(0, 0), Qt::UTC));
                check(worksheet_write_datetime(ws, row, col, &d, dateFormat), "date");
                break;
            }
            case DataType::DateTime: {
                lxw_datetime d = toLxw(v.toDateTime());
                check(worksheet_write_datetime(ws, row, col, &d, dateTimeFormat), "date");
                break;
            }
            // Every other type, texts included, goes in as its string form.
            default:
                check(worksheet_write_string(ws, row, col, v.toString().toUtf8().constData(), nullptr), "text");
                break;
            }
        }
    }
    // The handle is released first so the deleter cannot close it a second time; the error that
    // workbook_close reports, such as a file that cannot be written, then reaches check and
    // throws.
    lxw_workbook *raw = wb.release();
    check(workbook_close(raw), "file");
    return true;
}

void prcExportToExcel(const Dataset &dataset, const QString &sheetName)
{
    if (!dataset.isOpen() || dataset.recordCount() == 0)
        return;
    // The template is the cleaned sheet name with spaces turned to underscores; QTemporaryFile
    // replaces XXXXXX with a unique part, and the .xlsx ending lets the desktop choose a
    // spreadsheet program.
    QTemporaryFile temp(QDir::temp().filePath(fncSafeSheetName(sheetName).replace(u' ', u'_') +
                                              QStringLiteral("_XXXXXX.xlsx")));
    // Auto-removal is off because the file must outlive this function for the other program to
    // open it.
    temp.setAutoRemove(false);
    if (!temp.open())
        throw Error(QStringLiteral("No temporary file could be made for the spreadsheet"));
    // The real name is known only after open has filled in the XXXXXX; closing then frees the file
    // so libxlsxwriter can write to the same path.
    const QString path = temp.fileName();
    temp.close();
    // The false result cannot occur here because the check above already returned for a closed or
    // empty dataset; write errors arrive as exceptions.
    fncWriteXlsx(dataset, sheetName, path);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        Dialogs::instance().info(
            QStringLiteral("No spreadsheet program could open the export. The file is here:\n\r%1").arg(path));
}

}  // namespace qv
