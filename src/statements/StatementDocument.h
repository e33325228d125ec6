#pragma once

#include "statements/StatementData.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace qv {

// The lender's own block at the top right of every page: a rich-text (or
// plain-text) letterhead, right-aligned in 7-point Arial, and a logo picture
// stretched over its slot. Read from the settings group "Statement":
// Letterhead (a file of rich text) and Logo (a PNG file), each overridden by
// QUORVANE_STATEMENT_LETTERHEAD and QUORVANE_STATEMENT_LOGO. A value left
// out, or a file that cannot be read, gives the neutral built-in default
// (a short administration block, no logo).
struct TLetterhead {
    QString text;  // rich text or plain text
    QImage logo;   // null: the slot stays empty

    static TLetterhead builtIn();
    static TLetterhead fromSettings();
};

// The loan statement of one account for a period (it keeps references to the
// data and the letterhead, which must outlive it): A4 landscape, laid out in
// millimetres, the header band and column titles on every page, one detail
// line per statement line, the footer with "Generated on:" and "Page n of m"
// on every page, and the two closing remarks once after the last line.
class TStatementDocument {
public:
    TStatementDocument(const StatementData &data, const TLetterhead &letterhead);

    int pageCount() const { return static_cast<int>(pageStarts_.size()); }
    // Lines on a full page.
    static int linesPerPage();

    // Draws every page on a painter begun on a device whose page is A4
    // landscape with the painter's origin at the sheet's top left corner.
    void render(QPainter &painter, QPagedPaintDevice &device) const;

    // Writes the PDF under a temporary name in the target's folder and then
    // renames it, so no half-written file ever carries the final name (an
    // existing file of that name is replaced). Empty on success, otherwise
    // the reason.
    QString writePdf(const QString &fileName) const;

    // The PDF in memory; empty when it cannot be drawn.
    QByteArray pdf() const;

    // Sends the document to a printer (full page, A4 landscape).
    void print(QPrinter *printer) const;

private:
    class Canvas;
    void drawHeader(Canvas &c, double top) const;
    void drawLine(Canvas &c, double top, const StatementLine &line) const;
    void drawFooter(Canvas &c, double top, int page) const;
    void drawSummary(Canvas &c, double top) const;

    const StatementData &data_;
    const TLetterhead &letterhead_;
    std::vector<std::size_t> pageStarts_;  // first line of each page
    bool summaryOnOwnPage_ = false;
};

}  // namespace qv
