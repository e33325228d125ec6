#pragma once

#include <QString>

namespace qv {

class Dataset;

// The rows of a dataset as a spreadsheet: row 1 the field names, then every
// record in the dataset's current (filtered) order, one column per field in
// field order, hidden fields included. Numbers are numeric cells at full
// precision, dates and date-times date cells, texts texts, NULL an empty
// cell. The sheet is named after sheetName, made safe for a sheet name.
// Answers false, writing nothing, for a closed or empty dataset.
bool fncWriteXlsx(const Dataset &dataset, const QString &sheetName, const QString &path);

// A sheet name the spreadsheet format accepts: no []:*?/\, not empty, at
// most 31 characters, not starting or ending with an apostrophe.
QString fncSafeSheetName(const QString &name);

// Writes the dataset to a new .xlsx file in the temporary folder and opens it
// with the desktop's spreadsheet program; where nothing can open it, a
// message gives the file's path. A closed or empty dataset exports nothing.
void prcExportToExcel(const Dataset &dataset, const QString &sheetName);

}  // namespace qv
