/*
 * Runs poppler's pdftotext -bbox over a PDF and scans its HTML output into a flat list of words,
 * each with its page number and its box converted from points to millimetres. readPdf fills that
 * list and records the page count and the first page's size. onPage, find, near, lineFrom and
 * pageText each filter the same list by page and text, in the order pdftotext wrote it, and keep
 * no state of their own.
 */
#include "PdfText.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace qv::test {

namespace {

// 25.4 mm per inch over 72 points per inch: a page 595.276 pt wide comes out as 210 mm.
constexpr double kMmPerPoint = 25.4 / 72.0;

// Word text arrives HTML-escaped, so an entity such as &amp; is turned back into its character
// here.
QString unescape(const QString &html)
{
    return QTextDocumentFragment::fromHtml(html).toPlainText();
}

}  // namespace

PdfText readPdf(const QString &file)
{
    PdfText out;
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    // After a 60 s timeout or a non-zero exit the test is failed but carries on with an empty
    // result: no words and 0 pages.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << file.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return out;
    }
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const char *const kPage = R"re(<page width="([\d.]+)" height="([\d.]+)">)re";
    static const char *const kWord = R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>)re";
    static const QRegularExpression pageRe(QString::fromLatin1(kPage));
    static const QRegularExpression wordRe(QString::fromLatin1(kWord));
    // Finds only the next page or word opening; the full pattern for that kind of tag is then
    // matched from this point.
    static const QRegularExpression tagRe(QStringLiteral("<page |<word "));
    int page = 0;
    qsizetype pos = 0;
    while (true) {
        const auto tag = tagRe.match(html, pos);
        if (!tag.hasMatch())
            break;
        if (tag.captured() == QLatin1String("<page ")) {
            const auto m = pageRe.match(html, tag.capturedStart());
            ++page;
            // Only the first page's size is kept; later pages just raise the count.
            if (page == 1) {
                out.pageWidth = m.captured(1).toDouble() * kMmPerPoint;
                out.pageHeight = m.captured(2).toDouble() * kMmPerPoint;
            }
            // Moves past the tag alone, not the whole page element, so the page's own words are
            // found next.
            pos = tag.capturedEnd();
            continue;
        }
        // Anchored so the match has to start at this tag and not at a later word; the lazy text
        // group stops at the first closing word tag.
        const auto m = wordRe.match(html, tag.capturedStart(), QRegularExpression::NormalMatch,
                                    QRegularExpression::AnchorAtOffsetMatchOption);
        pos = tag.capturedEnd();
        // A word tag whose attributes do not fit the pattern is skipped and scanning goes on after
        // it.
        if (!m.hasMatch())
            continue;
        PdfWord w;
        w.page = page;
        w.xMin = m.captured(1).toDouble() * kMmPerPoint;
        w.yMin = m.captured(2).toDouble() * kMmPerPoint;
        w.xMax = m.captured(3).toDouble() * kMmPerPoint;
        w.yMax = m.captured(4).toDouble() * kMmPerPoint;
        w.text = unescape(m.captured(5));
        out.words.push_back(w);
    }
    out.pages = page;
    return out;
}

std::vector<PdfWord> PdfText::onPage(int page) const
{
    std::vector<PdfWord> out;
    std::copy_if(words.begin(), words.end(), std::back_inserter(out), [page](const PdfWord &w) { return w.page == page; });
    return out;
}

const PdfWord *PdfText::find(int page, const QString &text) const
{
    for (const PdfWord &w : words)
        if (w.page == page && w.text == text)
            return &w;
    return nullptr;
}

const PdfWord *PdfText::near(int page, const QString &text, double top) const
{
    const PdfWord *best = nullptr;
    // The strict comparison keeps the earlier word when two are equally far from top.
    for (const PdfWord &w : words)
        if (w.page == page && w.text == text && (!best || std::abs(w.yMin - top) < std::abs(best->yMin - top)))
            best = &w;
    return best;
}

std::vector<PdfWord> PdfText::lineFrom(const PdfWord &first, int count) const
{
    std::vector<PdfWord> line;
    // Same line means a top edge within 0.3 mm of the first word's; the first word itself is
    // included, so lineFrom(Dates:, 4) gives Dates: and the three words to its right.
    for (const PdfWord &w : words)
        if (w.page == first.page && std::abs(w.yMin - first.yMin) < 0.3 && w.xMin >= first.xMin - 0.01)
            line.push_back(w);
    std::sort(line.begin(), line.end(), [](const PdfWord &a, const PdfWord &b) { return a.xMin < b.xMin; });
    // A line with fewer words than count comes back whole.
    if (static_cast<int>(line.size()) > count)
        line.resize(static_cast<std::size_t>(count));
    return line;
}

QString PdfText::pageText(int page) const
{
    QStringList t;
    for (const PdfWord &w : words)
        if (w.page == page)
            t << w.text;
    return t.join(u' ');
}

}  // namespace qv::test
