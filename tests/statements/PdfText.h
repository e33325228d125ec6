#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace qv::test {

// A word of a PDF as poppler's pdftotext -bbox reads it, in millimetres from
// the page's top left corner.
struct PdfWord {
    int page = 0;  // from 1
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    double height() const { return yMax - yMin; }
    double centre() const { return (xMin + xMax) / 2; }
};

struct PdfText {
    std::vector<PdfWord> words;
    int pages = 0;
    double pageWidth = 0, pageHeight = 0;  // of the first page, mm

    // The words of a page, in reading order.
    std::vector<PdfWord> onPage(int page) const;
    // The first word of a page with this text; nullptr when there is none.
    const PdfWord *find(int page, const QString &text) const;
    // The word of a page with this text nearest to a top edge; nullptr when
    // the page has no such word.
    const PdfWord *near(int page, const QString &text, double top) const;
    // The words of a page that start at this word and follow it on its line.
    std::vector<PdfWord> lineFrom(const PdfWord &first, int count) const;
    QString pageText(int page) const;
};

// Reads a PDF with pdftotext -bbox; fails the test when it cannot.
PdfText readPdf(const QString &file);

// Liberation Sans (Arial's metric twin): a word's box is its font size times
// ascent plus descent.
constexpr double kSansBoxPerPoint = (1854.0 + 434.0) / 2048.0;
// The font size in points of a word whose box pdftotext measured.
inline double fontPoints(const PdfWord &w)
{
    return w.height() / (25.4 / 72.0) / kSansBoxPerPoint;
}

}  // namespace qv::test
