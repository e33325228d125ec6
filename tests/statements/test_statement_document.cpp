// The statement document read back from its PDF: every item where the layout
// puts it (within 0.5 mm), in its font size, on every page; the computed
// items and formats; texts too long for their boxes; the letterhead setting.
#include "PdfText.h"

#include "ShellTestSupport.h"

#include "common/DateFormat.h"
#include "statements/StatementDocument.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;
using namespace qv::test;

namespace {

// Every position check in this file allows half a millimetre either way; font sizes get their own
// 0.3 point allowance in the checks below.
constexpr double kTol = 0.5;  // mm
constexpr double kMargin = 6.35;
// The detail body starts 52.1 mm below the top margin, at 58.45 mm from the page top.
constexpr double kBodyTop = kMargin + 52.1;
// Each detail line takes 4.2 mm, so the n-th line (from 0) has its box top at kBodyTop + n *
// kLine.
constexpr double kLine = 4.2;
// The text of a detail line sits 0.7 mm below the top of its line box.
constexpr double kLineTextTop = 0.7;
// 210 is the height of the landscape page checked below, so the footer band starts at 210 - 6.35 -
// 7.1 = 196.55 mm.
constexpr double kFooterTop = 210.0 - kMargin - 7.1;

QDateTime day(int y, int m, int d)
{
    // Midnight UTC keeps each date the same whatever the local time zone of the test machine.
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

StatementHeader acmeHeader()
{
    StatementHeader h;
    // Kind 2 is what makes the number caption read "Deposit Number:", as the captions table below
    // confirms.
    h.LoanDeposit = 2;
    h.cLoanNumber = QStringLiteral("DP000042");
    h.cAccountNumber = QStringLiteral("AC01-7781");
    h.dMaturityDate = day(2027, 6, 30);
    // Three decimals are given so the printout must round or cut to two: it is expected as
    // "1,234,567.89".
    h.fCurrentBalance = Decimal::parse(std::string_view("1234567.891"));
    h.cProductCode = QStringLiteral("CALL");
    h.cCurrCode = QStringLiteral("ZAR");
    h.cBorrowerCode = QStringLiteral("AC01");
    h.cBorrowerName = QStringLiteral("Acme Holdings");
    h.cLenderCode = QStringLiteral("L1");
    h.cPartCode = QStringLiteral("P2");
    h.cAddress1 = QStringLiteral("12 Main Road");
    h.cAddress2 = QStringLiteral("Industria");
    h.cAddress3 = QStringLiteral("Gauteng");
    h.cAddress4 = QStringLiteral("2093");
    h.cContactPerson = QStringLiteral("Thandi Nkosi");
    h.cContactNumber = QStringLiteral("011-555-0100");
    h.cFaxNumber = QStringLiteral("011-555-0101");
    h.cEmail = QStringLiteral("accounts@acme.example");
    h.dStatementFromDate = day(2026, 1, 1);
    h.dStatementToDate = day(2026, 6, 30);
    // The only time stamp with a time of day; the footer check expects just its date,
    // "2026-07-01".
    h.dtStamp = QDateTime(QDate(2026, 7, 1), QTime(9, 15, 30), Qt::UTC);
    return h;
}

StatementLine line(int i)
{
    StatementLine l;
    l.dDate = day(2026, 1, 1).addDays(i);
    l.cOurReference = QStringLiteral("OUR%1").arg(i);
    l.cYourReference = QStringLiteral("YOUR%1").arg(i);
    l.cDescription = QStringLiteral("Transfer%1").arg(i);
    l.fValue = Decimal(1000 + i);
    l.fRunningBalance = Decimal(50000 + i);
    l.dInterest_DateUpTo = l.dDate.addDays(1);
    l.iInterestDays = 1;
    l.bRateTotalNull = false;
    // A rate of 7.25 is expected to print as "7.2500" followed by a separate "%" word.
    l.fRateTotal = 7.25;
    l.fInterest_onTRN = Decimal::parse(std::string_view("9.93"));
    l.fAccumulated_Interest = Decimal::parse(std::string_view("19.86"));
    return l;
}

class StatementDocumentTest : public ::testing::Test {
protected:
    // Every call writes the same s.pdf in the fixture's temporary directory, so a second call
    // replaces the first file. An error string from writePdf fails the test but the file is still
    // read back.
    PdfText write(const StatementData &data, const TLetterhead &letterhead = TLetterhead::builtIn())
    {
        const QString file = dir.filePath(QStringLiteral("s.pdf"));
        const QString error = TStatementDocument(data, letterhead).writePdf(file);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return readPdf(file);
    }

    // The word with this text nearest to the expected top is at the expected
    // left edge and top, in the font size.
    static void expectAt(const PdfText &pdf, int page, const char *text, double left, double top, double points)
    {
        // near picks the word with this text nearest the expected top, which tells apart words
        // that occur in several places, such as dates.
        const PdfWord *w = pdf.near(page, QString::fromUtf8(text), top);
        const char *what = text;
        ASSERT_NE(w, nullptr) << what;
        EXPECT_NEAR(w->xMin, left, kTol) << what;
        EXPECT_NEAR(w->yMin, top, kTol) << what;
        // Font size gets a wider allowance of 0.3 points, separate from the millimetre tolerance.
        EXPECT_NEAR(fontPoints(*w), points, 0.3) << what;
    }
    // Right-aligned and numeric items are checked by their right edge and top only; no font size
    // is checked here.
    static void expectRightEdge(const PdfText &pdf, int page, const char *text, double right, double top)
    {
        const PdfWord *w = pdf.near(page, QString::fromUtf8(text), top);
        const char *what = text;
        ASSERT_NE(w, nullptr) << what;
        EXPECT_NEAR(w->xMax, right, kTol) << what;
        EXPECT_NEAR(w->yMin, top, kTol) << what;
    }

    // Destroyed with the fixture, so each test's PDF and letterhead file go with it.
    QTemporaryDir dir;
};

// The two-page statement of the layout: 40 lines, 32 on the first page.
StatementData twoPages()
{
    // Index 32 is the first line of page 2, because 32 lines fit on a page.
    StatementData d{acmeHeader(), {}};
    for (int i = 0; i < 40; ++i)
        d.lines.push_back(line(i));
    // the edge cases of the formats on the second page's first line
    StatementLine &z = d.lines[32];
    // All of these amounts and the day count are zero, so this one line exercises how each format
    // handles zero.
    z.fValue = Decimal(0);
    z.fRunningBalance = Decimal(0);
    z.iInterestDays = 0;
    z.fInterest_onTRN = Decimal(0);
    z.fAccumulated_Interest = Decimal(0);
    return d;
}

}  // namespace

TEST(StatementItems, ComputedItemsOfTheHeader)
{
    // The date format is process-wide state, so it is set before any date is formatted; the
    // expected strings rely on yyyy-mm-dd with '-'.
    setShortDateFormat(QStringLiteral("yyyy-mm-dd"), u'-');
    StatementHeader h = acmeHeader();
    // The borrower's name is upper-cased and followed by two spaces and the code in parentheses.
    EXPECT_EQ(fncStatementTitle(h), QStringLiteral("ACME HOLDINGS  (AC01)"));
    EXPECT_EQ(fncStatementLenderPair(h), QStringLiteral("L1 / P2"));
    EXPECT_EQ(fncStatementDates(h), QStringLiteral("2026-01-01 to 2026-06-30"));
    const std::pair<int, const char *> captions[] = {
        {1, "Loan Number:"}, {2, "Deposit Number:"}, {0, "N/A"}, {3, "N/A"}, {-1, "N/A"}};
    for (const auto &[kind, caption] : captions) {
        h.LoanDeposit = kind;
        EXPECT_EQ(fncStatementNumberCaption(h), QString::fromLatin1(caption)) << kind;
    }
}

TEST(StatementItems, PagesCountTheLinesAndTheClosingRemarks)
{
    const int perPage = TStatementDocument::linesPerPage();
    EXPECT_EQ(perPage, 32);
    const TLetterhead l = TLetterhead::builtIn();
    // lines -> pages: the remarks need 10.3 mm after the last line
    const std::pair<int, int> cases[] = {{1, 1}, {30, 1}, {31, 2}, {32, 2}, {33, 2}, {40, 2}, {62, 2}, {63, 3}, {64, 3}};
    for (const auto &[n, pages] : cases) {
        StatementData d{acmeHeader(), {}};
        for (int i = 0; i < n; ++i)
            d.lines.push_back(line(i));
        EXPECT_EQ(TStatementDocument(d, l).pageCount(), pages) << n << " lines";
    }
}

TEST_F(StatementDocumentTest, TwoPagesReadBackAtTheirPositions)
{
    setShortDateFormat(QStringLiteral("yyyy-mm-dd"), u'-');
    const PdfText pdf = write(twoPages());
    ASSERT_EQ(pdf.pages, 2);
    // 297 by 210 mm is a landscape A4 page.
    EXPECT_NEAR(pdf.pageWidth, 297.0, 0.2);
    EXPECT_NEAR(pdf.pageHeight, 210.0, 0.2);

    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        // header band, on every page
        const PdfWord *acme = pdf.find(page, QStringLiteral("ACME"));
        expectAt(pdf, page, "ACME", kMargin + 1.85, kMargin + 2.12, 12);
        const auto title = pdf.lineFrom(*acme, 3);
        ASSERT_EQ(title.size(), 3u);
        EXPECT_EQ(title[1].text, QStringLiteral("HOLDINGS"));
        EXPECT_EQ(title[2].text, QStringLiteral("(AC01)"));
        // two spaces before the parenthesis: a 12-point space is 1.18 mm
        EXPECT_NEAR(title[2].xMin - title[1].xMax, 2 * 0.278 * 12 * 25.4 / 72, 0.3);
        // The right edge is 6.35 + 255.1 + 26.2 = 287.65 mm, the right end of a 26.2 mm box.
        expectRightEdge(pdf, page, "STATEMENT", kMargin + 255.1 + 26.2, kMargin + 2.12);
        EXPECT_NEAR(fontPoints(*pdf.find(page, QStringLiteral("STATEMENT"))), 12, 0.3);

        expectRightEdge(pdf, page, "Attention:", kMargin + 9.0 + 21.2, kMargin + 12.97);
        expectAt(pdf, page, "Thandi", kMargin + 32.28, kMargin + 12.97, 7);
        expectAt(pdf, page, "Industria", kMargin + 32.28, kMargin + 19.32, 7);
        expectAt(pdf, page, "2093", kMargin + 32.28, kMargin + 25.14, 7);
        expectRightEdge(pdf, page, "Address:", kMargin + 30.2, kMargin + 35.45);
        expectAt(pdf, page, "accounts@acme.example", kMargin + 32.28, kMargin + 35.45, 7);

        // the deposit's caption, right-aligned, bold 7 points
        const PdfWord *deposit = pdf.near(page, QStringLiteral("Deposit"), kMargin + 12.97);
        ASSERT_NE(deposit, nullptr);
        expectRightEdge(pdf, page, "Number:", kMargin + 91.28 + 21.4, kMargin + 12.97);
        EXPECT_NEAR(fontPoints(*deposit), 7, 0.3);
        expectAt(pdf, page, "DP000042", kMargin + 115.09, kMargin + 12.97, 7);
        // The balance appears with thousands separators and two decimals.
        expectAt(pdf, page, "1,234,567.89", kMargin + 115.09, kMargin + 26.72, 7);
        expectAt(pdf, page, "2027-06-30", kMargin + 115.09, kMargin + 30.16, 7);
        const PdfWord *from = pdf.near(page, QStringLiteral("2026-01-01"), kMargin + 33.60);
        expectAt(pdf, page, "2026-01-01", kMargin + 115.09, kMargin + 33.60, 7);
        const auto dates = pdf.lineFrom(*from, 3);
        ASSERT_EQ(dates.size(), 3u);
        // The period is one line of three words, "2026-01-01 to 2026-06-30", read back word by
        // word.
        EXPECT_EQ(dates[1].text + u' ' + dates[2].text, QStringLiteral("to 2026-06-30"));
        const PdfWord *l1 = pdf.near(page, QStringLiteral("L1"), kMargin + 37.04);
        expectAt(pdf, page, "L1", kMargin + 115.09, kMargin + 37.04, 7);
        const auto pair = pdf.lineFrom(*l1, 3);
        ASSERT_EQ(pair.size(), 3u);
        // The slash and "P2" are joined without the space because only their texts matter here.
        EXPECT_EQ(pair[1].text + pair[2].text, QStringLiteral("/P2"));

        // column titles: left ones at their left, numeric ones at their right
        const double titleTop = kMargin + 44.98;
        expectAt(pdf, page, "Date", kMargin + 1.85, titleTop, 7);
        expectAt(pdf, page, "Our", kMargin + 17.46, titleTop, 7);
        expectAt(pdf, page, "Your", kMargin + 59.00, titleTop, 7);
        expectAt(pdf, page, "Description", kMargin + 100.81, titleTop, 7);
        // "Running Balance" is a two-line title: the second word is 2.8 mm lower, and both end at
        // the column's right edge.
        expectRightEdge(pdf, page, "Running", kMargin + 173.83 + 20.9, titleTop);
        expectRightEdge(pdf, page, "Balance", kMargin + 173.83 + 20.9, titleTop + 2.8);
        const PdfWord *days = pdf.find(page, QStringLiteral("Days"));
        ASSERT_NE(days, nullptr);
        // The days column is centred, so its title's centre must be at the middle of the 6.9 mm
        // column.
        EXPECT_NEAR(days->centre(), kMargin + 214.58 + 6.9 / 2, kTol);

        // footer
        const double footerTop = kFooterTop + 4.23;
        expectAt(pdf, page, "Generated", kMargin + 1.85, footerTop, 7);
        expectAt(pdf, page, "2026-07-01", kMargin + 19.32, footerTop, 7);
        const PdfWord *pageWord = pdf.find(page, QStringLiteral("Page"));
        ASSERT_NE(pageWord, nullptr);
        const auto pageOf = pdf.lineFrom(*pageWord, 4);
        ASSERT_EQ(pageOf.size(), 4u);
        // The page number and total are read from the three words after "Page", so page 1 gives "1
        // of 2".
        EXPECT_EQ(pageOf[1].text + u' ' + pageOf[2].text + u' ' + pageOf[3].text, QStringLiteral("%1 of 2").arg(page));
        // The footer's right edge is 6.35 + 261.41 + 19.8 = 287.56 mm.
        EXPECT_NEAR(pageOf[3].xMax, kMargin + 261.41 + 19.8, kTol);
        EXPECT_NEAR(pageWord->yMin, footerTop, kTol);
    }

    // a detail line with a value in each column: the first line of page 1
    const double top = kBodyTop + kLineTextTop;
    struct Cell {
        const char *text;
        double left, width;
        Qt::Alignment align;
    };
    // Offsets are from the left margin. For right-aligned cells the right edge is left + width:
    // "1,000.00" must end at 6.35 + 151.08 + 20.9 = 178.33 mm.
    const Cell cells[] = {
        {"OUR0", 17.46, 40.5, Qt::AlignLeft},        {"YOUR0", 59.00, 40.5, Qt::AlignLeft},
        {"Transfer0", 100.81, 46.6, Qt::AlignLeft},  {"1,000.00", 151.08, 20.9, Qt::AlignRight},
        {"50,000.00", 173.83, 20.9, Qt::AlignRight}, {"7.2500", 223.57, 12.4 - 2.1, Qt::AlignRight},
        {"%", 223.57, 12.4, Qt::AlignRight},         {"9.93", 237.86, 20.9, Qt::AlignRight},
        {"19.86", 260.35, 20.9, Qt::AlignRight},
    };
    for (const Cell &c : cells) {
        const PdfWord *w = pdf.find(1, QString::fromLatin1(c.text));
        ASSERT_NE(w, nullptr) << c.text;
        EXPECT_NEAR(w->yMin, top, kTol) << c.text;
        EXPECT_NEAR(fontPoints(*w), 7, 0.3) << c.text;
        if (c.align == Qt::AlignLeft) {
            EXPECT_NEAR(w->xMin, kMargin + c.left, kTol) << c.text;
        } else if (QLatin1String(c.text) != QLatin1String("7.2500")) {
            EXPECT_NEAR(w->xMax, kMargin + c.left + c.width, kTol) << c.text;
        }
    }
    // the date, the date up to and the days of the first line
    const PdfWord *date = nullptr;
    // "2026-01-01" is also the statement's from date in the header, so the word is taken only on
    // the first detail line's top.
    for (const PdfWord &w : pdf.onPage(1))
        if (w.text == QLatin1String("2026-01-01") && std::abs(w.yMin - top) < kTol)
            date = &w;
    ASSERT_NE(date, nullptr);
    EXPECT_NEAR(date->xMin, kMargin + 1.85, kTol);
    const auto row = pdf.lineFrom(*date, 20);
    QStringList texts;
    for (const PdfWord &w : row)
        texts << w.text;
    EXPECT_EQ(texts.join(u' '),
              QStringLiteral("2026-01-01 OUR0 YOUR0 Transfer0 1,000.00 50,000.00 2026-01-02 1 7.2500 % 9.93 19.86"));
    // Index 6 is the date up to and index 7 the days, counted from the full row listed just above.
    EXPECT_NEAR(row[6].xMax, kMargin + 196.85 + 15.9, kTol);             // date up to, right
    EXPECT_NEAR(row[7].centre(), kMargin + 214.58 + 6.9 / 2, kTol);      // days, centred

    // the 32nd line is the last of page 1; the 33rd opens page 2
    EXPECT_NE(pdf.find(1, QStringLiteral("OUR31")), nullptr);
    EXPECT_EQ(pdf.find(1, QStringLiteral("OUR32")), nullptr);
    const PdfWord *last1 = pdf.find(1, QStringLiteral("OUR31"));
    // The 32nd line, index 31, has its text top at 58.45 + 31 * 4.2 + 0.7 = 189.35 mm.
    EXPECT_NEAR(last1->yMin, kBodyTop + 31 * kLine + kLineTextTop, kTol);

    // the zero line: blank amount, interest and days; a zero balance prints
    const PdfWord *zero = pdf.find(2, QStringLiteral("OUR32"));
    ASSERT_NE(zero, nullptr);
    // The first line of page 2 starts again at the body top, at 59.15 mm.
    EXPECT_NEAR(zero->yMin, kBodyTop + kLineTextTop, kTol);
    QStringList zeroTexts;
    for (const PdfWord &w : pdf.lineFrom(*pdf.find(2, QStringLiteral("2026-02-02")), 20))
        zeroTexts << w.text;
    // A zero amount, zero interest, zero accumulated interest and zero days all print nothing. The
    // zero running balance still prints as "0.00", and the rate still prints.
    EXPECT_EQ(zeroTexts.join(u' '), QStringLiteral("2026-02-02 OUR32 YOUR32 Transfer32 0.00 2026-02-03 7.2500 %"));

    // the closing remarks: once, centred under the last line of page 2
    const double remarksTop = kBodyTop + 8 * kLine;
    for (int page = 1; page <= 2; ++page) {
        const PdfWord *deemed = pdf.find(page, QStringLiteral("DEEMED"));
        const PdfWord *inclusive = pdf.find(page, QStringLiteral("INCLUSIVE"));
        if (page == 1) {
            EXPECT_EQ(deemed, nullptr);
            EXPECT_EQ(inclusive, nullptr);
            continue;
        }
        const PdfWord *statements = pdf.find(2, QStringLiteral("STATEMENTS"));
        const PdfWord *all = pdf.find(2, QStringLiteral("ALL"));
        ASSERT_NE(statements, nullptr);
        ASSERT_NE(all, nullptr);
        const auto one = pdf.lineFrom(*statements, 20);
        const auto two = pdf.lineFrom(*all, 20);
        QStringList a, b;
        for (const PdfWord &w : one)
            a << w.text;
        for (const PdfWord &w : two)
            b << w.text;
        EXPECT_EQ(a.join(u' '), QStringLiteral("STATEMENTS ARE DEEMED CORRECT UNLESS QUERIED WITHIN 14 DAYS."));
        EXPECT_EQ(b.join(u' '), QStringLiteral("ALL BALANCES ARE INCLUSIVE OF OUTSTANDING INTEREST."));
        EXPECT_NEAR(statements->yMin, remarksTop + 2.91, kTol);
        EXPECT_NEAR(all->yMin, remarksTop + 6.88, kTol);
        EXPECT_NEAR(fontPoints(*statements), 8, 0.3);
        // 148.5 mm is half the 297 mm page width, so both remark lines are centred on the page and
        // not in the body.
        EXPECT_NEAR((one.front().xMin + one.back().xMax) / 2, 148.5, kTol);
        EXPECT_NEAR((two.front().xMin + two.back().xMax) / 2, 148.5, kTol);
    }
}

TEST_F(StatementDocumentTest, LongAndUnusualNamesPrintWholeOrCutAtTheirBox)
{
    setShortDateFormat(QStringLiteral("yyyy-mm-dd"), u'-');
    StatementData d{acmeHeader(), {line(0)}};
    // Kind 1 switches the caption to "Loan Number:", which is checked below.
    d.header.LoanDeposit = 1;
    // quotes, an ampersand and Cyrillic and Greek letters print whole
    d.header.cBorrowerName = QStringLiteral("O'Brien \"Ωμέγα\" & Жуков");
    d.header.cContactPerson = QString(100, u'W');  // far wider than its 47.6 mm
    d.lines[0].cDescription = QStringLiteral("Description ") + QString(88, u'M');
    PdfText pdf = write(d);
    // Either one or two spaces before "(AC01)" is accepted in the read-back text. The upper-casing
    // has to cover Greek and Cyrillic letters as well.
    EXPECT_TRUE(pdf.pageText(1).contains(QStringLiteral("O'BRIEN \"ΩΜΈΓΑ\" & ЖУКОВ  (AC01)")) ||
                pdf.pageText(1).contains(QStringLiteral("O'BRIEN \"ΩΜΈΓΑ\" & ЖУКОВ (AC01)")))
        << pdf.pageText(1).toStdString();
    EXPECT_NE(pdf.find(1, QStringLiteral("Loan")), nullptr);
    const PdfWord *contact = pdf.near(1, QStringLiteral("Attention:"), kMargin + 12.97);
    ASSERT_NE(contact, nullptr);
    for (const PdfWord &w : pdf.lineFrom(*contact, 3)) {
        if (w.text.startsWith(u'W')) {
            // A cut contact name has to end inside its 47.6 mm box starting at 38.63 mm; 0.2 mm of
            // slack is allowed.
            EXPECT_LE(w.xMax, kMargin + 32.28 + 47.6 + 0.2) << "contact runs into the next block";
        }
    }
    const PdfWord *description = pdf.near(1, QStringLiteral("Description"), kBodyTop);
    ASSERT_NE(description, nullptr);
    for (const PdfWord &w : pdf.lineFrom(*description, 3)) {
        if (w.text.startsWith(u'M')) {
            EXPECT_LE(w.xMax, kMargin + 100.81 + 46.6 + 0.2) << "description runs into the amount";
        }
    }
    // The cut must end in an ellipsis character, either after several W's or after one.
    EXPECT_TRUE(pdf.pageText(1).contains(QStringLiteral("WWW…")) || pdf.pageText(1).contains(QStringLiteral("W…")))
        << "the cut shows";

    // a 100-character name in the title stops before "STATEMENT"
    d.header.cBorrowerName = QString(100, u'N');
    pdf = write(d);
    for (const PdfWord &w : pdf.onPage(1)) {
        // Only N words near the page top belong to the title line; each must end inside the 246.1
        // mm title box.
        if (w.text.startsWith(u'N') && w.yMin < kMargin + 5) {
            EXPECT_LE(w.xMax, kMargin + 1.85 + 246.1 + 0.2);
        }
    }
    // The title's cut keeps the "STATEMENT" caption on the page.
    EXPECT_NE(pdf.find(1, QStringLiteral("STATEMENT")), nullptr);
}

TEST_F(StatementDocumentTest, LetterheadComesFromTheSettingsAndStaysText)
{
    const QString html = dir.filePath(QStringLiteral("letterhead.html"));
    QFile f(html);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The letterhead file is HTML: a bold first line and three more lines separated by <br>.
    f.write("<b>Northwind Capital Ltd</b><br>PO Box 100<br>Sandton 2146<br>Tel 010 555 0000");
    f.close();
    EnvGuard env;
    env.set("QUORVANE_STATEMENT_LETTERHEAD", html);
    // The logo path names a file that is never created, to show how an unreadable logo is handled.
    env.set("QUORVANE_STATEMENT_LOGO", dir.filePath(QStringLiteral("missing.png")));
    const TLetterhead letterhead = TLetterhead::fromSettings();
    EXPECT_TRUE(letterhead.logo.isNull());  // an unreadable logo leaves the slot empty
    const PdfText pdf = write(StatementData{acmeHeader(), {line(0)}}, letterhead);
    const PdfWord *ltd = pdf.find(1, QStringLiteral("Ltd"));
    ASSERT_NE(ltd, nullptr);
    // Letterhead text is laid out as real words, right-aligned at 6.35 + 166.95 + 72.5 = 245.8 mm,
    // at the same top as the contact block.
    EXPECT_NEAR(ltd->xMax, kMargin + 166.95 + 72.5, kTol);  // right-aligned in its box
    EXPECT_NEAR(ltd->yMin, kMargin + 12.97, kTol);
    EXPECT_NEAR(fontPoints(*ltd), 7, 0.3);
    const PdfWord *sandton = pdf.find(1, QStringLiteral("2146"));
    ASSERT_NE(sandton, nullptr);
    EXPECT_NEAR(sandton->xMax, kMargin + 166.95 + 72.5, kTol);

    // nothing set: the built-in block
    env.unset("QUORVANE_STATEMENT_LETTERHEAD");
    env.unset("QUORVANE_STATEMENT_LOGO");
    // With both settings unset, fromSettings gives the same text block as builtIn.
    EXPECT_EQ(TLetterhead::fromSettings().text, TLetterhead::builtIn().text);
}

TEST_F(StatementDocumentTest, AFullDiskLeavesNoPartialFile)
{
    // a tiny tmpfs, where the machine allows mounting one (CI runs as root)
    QTemporaryDir mnt;
    QProcess mount;
    // A 12 KB tmpfs is used, which this two-page statement is expected to fill.
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=12k"), QStringLiteral("tmpfs"), mnt.path()});
    // The test is skipped, not failed, where the mount times out after 10 seconds or exits
    // non-zero.
    if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const StatementData data = twoPages();
    const QString error = TStatementDocument(data, TLetterhead::builtIn()).writePdf(mnt.filePath(QStringLiteral("s.pdf")));
    // The listing includes hidden files so that a dot-named temporary file would also count. It is
    // taken before unmounting, because afterwards the path shows the empty directory underneath.
    const QStringList left = QDir(mnt.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QProcess::execute(QStringLiteral("umount"), {mnt.path()});
    // Writing must both report an error and leave no file behind, complete or partial.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}
