/*
 * Draws a loan statement as A4 landscape pages on a paged device, with everything laid out in
 * millimetres. The constructor splits the lines into pages once; render then walks those pages,
 * drawing the header band, that page's lines, the closing remarks after the last line and the
 * footer through a Canvas that turns millimetres into device units and keeps each font's character
 * widths. pdf renders into memory, writePdf stores that result under a temporary name and renames
 * it, and print renders onto a printer.
 */
#include "statements/StatementDocument.h"

#include "common/DateFormat.h"
#include "common/DisplayFormat.h"
#include "common/Settings.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryFile>
#include <QBuffer>
#include <QDir>
#include <QTextDocument>
#include <QTextOption>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>

namespace qv {

namespace {

// The sheet and its bands, in millimetres.
constexpr double kPageWidth = 297.0;
constexpr double kPageHeight = 210.0;
constexpr double kMargin = 6.35;
constexpr double kHeaderHeight = 52.1;
constexpr double kLineHeight = 4.2;
constexpr double kFooterHeight = 7.1;
constexpr double kSummaryHeight = 10.3;
constexpr double kBodyTop = kMargin + kHeaderHeight;
constexpr double kFooterTop = kPageHeight - kMargin - kFooterHeight;
constexpr double kBandWidth = kPageWidth - 2 * kMargin;
constexpr double kPoint = 25.4 / 72.0;  // one point in millimetres
// Where a detail line's text starts below the line's top.
constexpr double kLineTextTop = 0.7;

const QColor kButtonShadow(160, 160, 160);

// At 72 dots per inch, Canvas's k is 72 / 25.4, about 2.835 device units per millimetre, so one
// unit is one point.
constexpr int kPdfResolution = 72;

const QString kBuiltInLetterhead = QStringLiteral(
    "<b>Loan and Deposit Administration</b><br>"
    "Account statement<br>"
    "Please quote the account number<br>"
    "with every enquiry.");

QFont statementFont(double points, bool bold)
{
    QFont f;
    // Arial is tried first and Liberation Sans after it; kerning is off so a text's width is the
    // plain sum of its characters' advances, which MeasuredFont's width cache relies on.
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setKerning(false);
    // outlines as designed: the PDF needs no hinting, and hinting is slow
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// A font on the painter's device with the widths of its characters kept: a
// statement measures the same few characters thousands of times.
class MeasuredFont {
public:
    MeasuredFont(const QFont &font, QPaintDevice *device) : font_(font), fm_(font, device), ascent_(fm_.ascent()) {}

    const QFont &font() const { return font_; }
    const QFontMetricsF &metrics() const { return fm_; }
    double ascent() const { return ascent_; }

    // Sums cached per-character advances: in "10.00" the digits and the point are measured once
    // each and the repeated 0 reuses its entry.
    double width(const QString &text)
    {
        double w = 0;
        for (const QChar c : text) {
            // outside Latin, letters may join or combine: measure the whole text
            if (c.unicode() >= 0x250 || c.isSurrogate())
                return fm_.horizontalAdvance(text);
            double &cached = widths_[c.unicode()];
            if (cached == 0)
                cached = fm_.horizontalAdvance(c);
            w += cached;
        }
        return w;
    }

private:
    QFont font_;
    QFontMetricsF fm_;
    double ascent_;
    std::array<double, 0x250> widths_{};
};

}  // namespace

// The painter of one rendering, in millimetres, with its fonts measured once.
class TStatementDocument::Canvas {
public:
    // k comes from the device's horizontal resolution, and the four fonts are measured against
    // that same device, so widths and positions share units.
    Canvas(QPainter &painter)
        : p(painter), k(painter.device()->logicalDpiX() / 25.4),
          plain(statementFont(7, false), painter.device()), bold(statementFont(7, true), painter.device()),
          title(statementFont(12, true), painter.device()), summary(statementFont(8, true), painter.device())
    {
    }

    QRectF rect(double left, double top, double width, double height) const
    {
        return QRectF(left * k, top * k, width * k, height * k);
    }

    // One line of text in a box. A text wider than its box is cut at the
    // box's edge with an ellipsis, so it never runs into the next item and
    // the cut shows.
    void text(MeasuredFont &f, double left, double top, double width, const QString &text,
              Qt::Alignment align = Qt::AlignLeft)
    {
        // Nothing is drawn for empty text, and the painter's font is left as it was.
        if (text.isEmpty())
            return;
        const double boxWidth = width * k;
        double w = f.width(text);
        QString shown = text;
        // A cut text is measured again so alignment uses the width of what is shown, ellipsis
        // included.
        if (w > boxWidth) {
            shown = f.metrics().elidedText(text, Qt::ElideRight, boxWidth);
            w = f.metrics().horizontalAdvance(shown);
        }
        // Right alignment puts the text's end on the box's edge: at 2.835 units per millimetre a
        // 20.9 mm box is 59.25 units, so a 30-unit amount starts 29.25 units in.
        double x = left * k;
        if (align & Qt::AlignRight)
            x += boxWidth - w;
        else if (align & Qt::AlignHCenter)
            x += (boxWidth - w) / 2;
        // The font is switched only when it changes, since a detail line draws eleven values in
        // the same font.
        if (current_ != &f) {
            p.setFont(f.font());
            current_ = &f;
        }
        // The given top is the text's top edge: the baseline sits one ascent below it.
        p.drawText(QPointF(x, top * k + f.ascent()), shown);
    }

    // A title that may wrap inside its box.
    void wrapped(MeasuredFont &f, double left, double top, double width, double height, const QString &text,
                 Qt::Alignment align)
    {
        p.setFont(f.font());
        current_ = &f;
        p.drawText(rect(left, top, width, height), static_cast<int>(align | Qt::AlignTop | Qt::TextWordWrap), text);
    }

    void rule(double left, double top, double width, double points, const QColor &color)
    {
        QPen pen(color);
        // Width in points goes to millimetres and then to device units: 0.5 points is about 0.176
        // mm.
        pen.setWidthF(points * kPoint * k);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(QPointF(left * k, top * k), QPointF((left + width) * k, top * k));
        p.setPen(Qt::black);
    }

    QPainter &p;
    const double k;  // device units per millimetre
    MeasuredFont plain, bold, title, summary;
    std::unique_ptr<QTextDocument> letterhead;  // laid out at its first page

private:
    // The font last set on the painter through this canvas; null at first, so the first text
    // always sets one.
    const MeasuredFont *current_ = nullptr;
};

namespace {

QString dateText(const QDateTime &d)
{
    return d.isValid() ? dateToText(d.date()) : QString();
}

// The detail columns and their titles.
struct Column {
    double left;
    double width;
    double titleWidth;
    Qt::Alignment align;
    QString title;
};

const std::vector<Column> &columns()
{
    // Left edges are measured from the left margin; the reference and description titles get a
    // titleWidth narrower than their cells, so their title boxes are narrower than the values
    // below.
    static const std::vector<Column> c{
        {1.85, 14.0, 14.0, Qt::AlignLeft, QStringLiteral("Date")},
        {17.46, 40.5, 28.8, Qt::AlignLeft, QStringLiteral("Our\nReference")},
        {59.00, 40.5, 30.4, Qt::AlignLeft, QStringLiteral("Your\nReference")},
        {100.81, 46.6, 24.3, Qt::AlignLeft, QStringLiteral("Description")},
        {151.08, 20.9, 20.9, Qt::AlignRight, QStringLiteral("Transaction Amount")},
        {173.83, 20.9, 20.9, Qt::AlignRight, QStringLiteral("Running\nBalance")},
        {196.85, 15.9, 15.9, Qt::AlignRight, QStringLiteral("Date Up To")},
        {214.58, 6.9, 6.9, Qt::AlignHCenter, QStringLiteral("Days")},
        {223.57, 12.4, 12.4, Qt::AlignRight, QStringLiteral("Interest Rate")},
        {237.86, 20.9, 20.9, Qt::AlignRight, QStringLiteral("Interest\nOn Balance")},
        {260.35, 20.9, 20.9, Qt::AlignRight, QStringLiteral("Accumulated Interest")},
    };
    return c;
}

QString readTextFile(const QString &path)
{
    // A file that cannot be opened gives empty text; fromSettings treats any empty result, an
    // empty file included, as unreadable.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

}  // namespace

// ------------------------------------------------------------------ letterhead

TLetterhead TLetterhead::builtIn()
{
    return TLetterhead{kBuiltInLetterhead, QImage()};
}

TLetterhead TLetterhead::fromSettings()
{
    const auto settings = openAppSettings();
    settings->beginGroup(QStringLiteral("Statement"));
    // A non-empty environment variable wins over the settings key of the same item.
    const auto pick = [&](const char *env, const char *key) {
        const QString fromEnv = qEnvironmentVariable(env);
        return fromEnv.isEmpty() ? settings->value(QLatin1String(key)).toString() : fromEnv;
    };
    // Starting from the built-in letterhead keeps its text and the empty logo wherever nothing
    // usable is configured.
    TLetterhead l = builtIn();
    const QString letterheadFile = pick("QUORVANE_STATEMENT_LETTERHEAD", "Letterhead");
    if (!letterheadFile.isEmpty()) {
        const QString text = readTextFile(letterheadFile);
        if (!text.isEmpty())
            l.text = text;
        else
            qWarning("statement letterhead %s could not be read; the built-in one is used",
                     qPrintable(letterheadFile));
    }
    const QString logoFile = pick("QUORVANE_STATEMENT_LOGO", "Logo");
    if (!logoFile.isEmpty()) {
        QImage logo(logoFile);
        if (logo.isNull())
            qWarning("statement logo %s could not be read; the slot stays empty", qPrintable(logoFile));
        else
            l.logo = logo.convertToFormat(QImage::Format_ARGB32);
    }
    return l;
}

// ------------------------------------------------------------------ document

TStatementDocument::TStatementDocument(const StatementData &data, const TLetterhead &letterhead)
    : data_(data), letterhead_(letterhead)
{
    const std::size_t perPage = static_cast<std::size_t>(linesPerPage());
    const std::size_t n = data_.lines.size();
    // The first == 0 test makes at least one page even with no lines. With 32 lines per page, 40
    // lines give page starts 0 and 32.
    for (std::size_t first = 0; first == 0 || first < n; first += perPage)
        pageStarts_.push_back(first);
    const std::size_t onLast = n - pageStarts_.back();
    // The remarks need 10.3 mm after the last page's lines. 8 lines end at 92.05 mm and fit; 32
    // lines end at 192.85 mm and would reach 203.15, past the footer at 196.55, so an extra page
    // starting at n holds only the remarks.
    summaryOnOwnPage_ = kBodyTop + static_cast<double>(onLast) * kLineHeight + kSummaryHeight > kFooterTop + 1e-9;
    if (summaryOnOwnPage_)
        pageStarts_.push_back(n);
}

int TStatementDocument::linesPerPage()
{
    // (196.55 - 58.45) / 4.2 is about 32.9, so 32 lines; the tiny addition keeps an exact quotient
    // from rounding down one line.
    return static_cast<int>(std::floor((kFooterTop - kBodyTop) / kLineHeight + 1e-9));
}

void TStatementDocument::render(QPainter &painter, QPagedPaintDevice &device) const
{
    painter.setPen(Qt::black);
    Canvas c(painter);
    const std::size_t n = data_.lines.size();
    for (int page = 0; page < pageCount(); ++page) {
        // The device already stands on its first page, so a new page is started only before the
        // second and later ones.
        if (page > 0)
            device.newPage();
        drawHeader(c, kMargin);
        const std::size_t first = pageStarts_[static_cast<std::size_t>(page)];
        // A page's lines run to the next page's start and the last page's to n, so a remarks-only
        // page draws no lines.
        const std::size_t end =
            page + 1 < pageCount() ? pageStarts_[static_cast<std::size_t>(page) + 1] : n;
        double top = kBodyTop;
        for (std::size_t i = first; i < end; ++i, top += kLineHeight)
            drawLine(c, top, data_.lines[i]);
        // The remarks go just below the last line drawn, where the constructor has made sure they
        // fit above the footer.
        if (page + 1 == pageCount())
            drawSummary(c, top);
        drawFooter(c, kFooterTop, page + 1);
    }
}

void TStatementDocument::drawHeader(Canvas &c, double top) const
{
    const StatementHeader &h = data_.header;
    const double x = kMargin;
    // Positions here are offsets from the left margin and from top, the sheet's top margin.
    c.text(c.title, x + 1.85, top + 2.12, 246.1, fncStatementTitle(h));
    c.text(c.title, x + 255.1, top + 2.12, 26.2, QStringLiteral("STATEMENT"), Qt::AlignRight);
    c.rule(x + 1.85, top + 9.26, 279.4, 0.5, kButtonShadow);

    struct Item {
        double top;
        QString label;
        QString value;
    };
    // values run up to the next block's labels
    const auto block = [&](double labelLeft, double labelWidth, double valueLeft, double valueWidth,
                           const std::vector<Item> &items) {
        for (const Item &i : items) {
            c.text(c.bold, x + labelLeft, top + i.top, labelWidth, i.label, Qt::AlignRight);
            c.text(c.plain, x + valueLeft, top + i.top, valueWidth, i.value);
        }
    };
    block(9.0, 21.2, 32.28, 47.6,
          {{12.97, QStringLiteral("Attention:"), h.cContactPerson},
           {16.40, QStringLiteral("Address:"), h.cAddress1},
           {19.32, QString(), h.cAddress2},
           {22.23, QString(), h.cAddress3},
           {25.14, QString(), h.cAddress4},
           {28.58, QStringLiteral("Contact Number:"), h.cContactNumber},
           {32.02, QStringLiteral("Fax Number:"), h.cFaxNumber},
           {35.45, QStringLiteral("Email Address:"), h.cEmail}});
    block(91.28, 21.4, 115.09, 31.75,
          {{12.97, fncStatementNumberCaption(h), h.cLoanNumber},
           {16.40, QStringLiteral("Account Number:"), h.cAccountNumber},
           {19.84, QStringLiteral("Account Type:"), h.cProductCode},
           {23.28, QStringLiteral("Currency:"), h.cCurrCode},
           {26.72, QStringLiteral("Account Balance:"), formatNumber(h.fCurrentBalance, fmt::kAmount)},
           {30.16, QStringLiteral("Maturity Date:"), dateText(h.dMaturityDate)},
           {33.60, QStringLiteral("Statement Dates:"), fncStatementDates(h)},
           {37.04, QStringLiteral("Lender:"), fncStatementLenderPair(h)}});

    // the lender's letterhead and logo
    const QRectF letterBox = c.rect(x + 166.95, top + 12.97, 72.5, 22.5);
    // The letterhead is laid out once, on the first page a canvas draws, and reused for the later
    // pages of that rendering.
    if (!letterhead_.text.isEmpty()) {
        if (!c.letterhead) {
            c.letterhead = std::make_unique<QTextDocument>();
            QTextDocument &doc = *c.letterhead;
            doc.documentLayout()->setPaintDevice(c.p.device());
            doc.setDefaultFont(c.plain.font());
            doc.setDocumentMargin(0);
            QTextOption option;
            option.setAlignment(Qt::AlignRight);
            doc.setDefaultTextOption(option);
            if (Qt::mightBeRichText(letterhead_.text))
                doc.setHtml(letterhead_.text);
            else
                doc.setPlainText(letterhead_.text);
            // With the width set to the box, right alignment puts each line's end on the box's
            // right edge.
            doc.setTextWidth(letterBox.width());
        }
        c.p.save();
        c.p.translate(letterBox.topLeft());
        // Contents are clipped to the 72.5 by 22.5 mm box, so a longer letterhead is cut off at
        // its bottom.
        c.letterhead->drawContents(&c.p, QRectF(QPointF(0, 0), letterBox.size()));
        c.p.restore();
    }
    // The logo is scaled to fill its 38.9 by 23.8 mm slot, whatever its own proportions.
    if (!letterhead_.logo.isNull())
        c.p.drawImage(c.rect(x + 242.36, top + 14.02, 38.9, 23.8), letterhead_.logo);

    c.rule(x + 1.85, top + 43.92, 279.4, 1.0, Qt::black);
    // Column titles sit in a 6.1 mm band between the two rules and wrap within titleWidth.
    for (const Column &col : columns())
        c.wrapped(c.bold, kMargin + col.left, top + 44.98, col.titleWidth, 6.1, col.title, col.align);
    c.rule(x + 1.85, top + 50.54, 279.4, 0.5, Qt::black);
}

void TStatementDocument::drawLine(Canvas &c, double top, const StatementLine &l) const
{
    const auto &cols = columns();
    // The values must stay in the order of columns(); the blank-zero formats leave zero amounts
    // and zero days empty.
    const QString values[] = {
        dateText(l.dDate),
        l.cOurReference,
        l.cYourReference,
        l.cDescription,
        formatNumber(l.fValue, fmt::kAmountBlankZero),
        formatNumber(l.fRunningBalance, fmt::kAmount),
        dateText(l.dInterest_DateUpTo),
        formatNumber(static_cast<qint64>(l.iInterestDays), fmt::kIntegerBlankZero),
        l.bRateTotalNull ? QString() : formatNumber(l.fRateTotal, fmt::kRatePercent),
        formatNumber(l.fInterest_onTRN, fmt::kAmountBlankZero),
        formatNumber(l.fAccumulated_Interest, fmt::kAmountBlankZero),
    };
    for (std::size_t i = 0; i < cols.size(); ++i)
        c.text(c.plain, kMargin + cols[i].left, top + kLineTextTop, cols[i].width, values[i], cols[i].align);
}

void TStatementDocument::drawFooter(Canvas &c, double top, int page) const
{
    c.rule(kMargin + 1.85, top + 1.59, 279.4, 0.5, kButtonShadow);
    c.text(c.plain, kMargin + 1.85, top + 4.23, 17.0, QStringLiteral("Generated on:"));
    c.text(c.plain, kMargin + 19.32, top + 4.23, 27.5,
           data_.header.dtStamp.isValid() ? dateTimeToText(data_.header.dtStamp) : QString());
    // page counts from 1 here, and the total includes any remarks-only page.
    c.text(c.plain, kMargin + 261.41, top + 4.23, 19.8, QStringLiteral("Page %1 of %2").arg(page).arg(pageCount()),
           Qt::AlignRight);
}

void TStatementDocument::drawSummary(Canvas &c, double top) const
{
    c.text(c.summary, kMargin, top + 2.91, kBandWidth,
           QStringLiteral("STATEMENTS ARE DEEMED CORRECT UNLESS QUERIED WITHIN 14 DAYS."), Qt::AlignHCenter);
    c.text(c.summary, kMargin, top + 6.88, kBandWidth,
           QStringLiteral("ALL BALANCES ARE INCLUSIVE OF OUTSTANDING INTEREST."), Qt::AlignHCenter);
}

QByteArray TStatementDocument::pdf() const
{
    QByteArray bytes;
    bytes.reserve(64 * 1024);  // a two-page statement is about 30 KiB
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kPdfResolution);
    // Zero margins put the painter's origin at the sheet's top left corner, which render requires.
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    writer.setCreator(QStringLiteral("QuorVane"));
    writer.setTitle(QStringLiteral("Statement %1").arg(data_.header.cLoanNumber));
    QPainter painter;
    // If painting cannot begin, an empty array is returned, which writePdf reports as a drawing
    // failure.
    if (!painter.begin(&writer))
        return {};
    render(painter, writer);
    painter.end();
    return bytes;
}

QString TStatementDocument::writePdf(const QString &fileName) const
{
    const QFileInfo target(fileName);
    // A folder is refused before any drawing is done.
    if (target.isDir())
        return QStringLiteral("%1 is a folder").arg(QDir::toNativeSeparators(fileName));
    const QByteArray bytes = pdf();
    if (bytes.isEmpty())
        return QStringLiteral("the PDF could not be drawn");

    // a hidden temporary name beside the target, renamed over it when whole
    QTemporaryFile file(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!file.open())
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(target.absolutePath()), file.errorString());
    // An existing target's permissions carry over; a new file gets read and write for the owner
    // and read for group and others.
    file.setPermissions(target.exists() ? target.permissions()
                                        : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // A short write or failed flush returns early; the temporary file still removes itself when
    // the object goes out of scope.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        return error.isEmpty() ? QStringLiteral("the file could not be written") : error;
    }
    file.close();
    std::error_code ec;
    // std::filesystem::rename replaces an existing file of the target name; on error the temporary
    // file is still removed when the object is destroyed.
    std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(), QFile::encodeName(fileName).toStdString(),
                            ec);
    if (ec)
        return QString::fromLocal8Bit(ec.message().c_str());
    // Auto-removal is turned off once the file lives under its final name, so destroying the
    // object leaves it alone.
    file.setAutoRemove(false);
    return {};
}

void TStatementDocument::print(QPrinter *printer) const
{
    // Full page puts the painter's origin at the paper's corner rather than the printable area's,
    // as render expects; orientation and size are set before painting begins.
    printer->setFullPage(true);
    printer->setPageOrientation(QPageLayout::Landscape);
    printer->setPageSize(QPageSize(QPageSize::A4));
    QPainter painter;
    // If painting cannot begin, nothing is printed and no error is reported.
    if (!painter.begin(printer))
        return;
    render(painter, *printer);
    painter.end();
}

}  // namespace qv
