#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// Deletes what a path names: a file, or a folder with everything in it. The
// last part of the path may be a wildcard pattern ("*", "*.tmp"), and then
// every file and folder of that folder matching it goes, hidden ones too.
// Silent: nothing is asked, shown or reported; what cannot be deleted stays.
void prcDeleteFiles(const QString &pathOrPattern);

// When the folder exists, deletes everything in it (the folder stays).
void prcEmptyFolder(const QString &folder);

// Empties the folder and removes it. True when it is gone afterwards or was
// never there; false when something in it or the folder itself stayed.
bool fncRemoveFolder(const QString &folder);

// Full paths (native separators) of the files in a folder matching a mask
// ("*.*" and "*" take every file), sorted by name; with bSubFolders the files
// of its sub-folders follow, folder by folder. Links are not followed.
QStringList fncListFiles(const QString &folder, const QString &mask, bool bSubFolders);

// True when both files exist with the same size and the same bytes (read in
// blocks of 65536 bytes); false when either cannot be read.
bool fncSameFileContent(const QString &fileA, const QString &fileB);

// A folder path ending in the platform's separator.
QString fncWithSeparator(const QString &folder);

}  // namespace qv
