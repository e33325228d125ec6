/*
 * Keeps laid-out QStaticText texts per font and draws them where QPainter::drawText would put the
 * same text. The private kept function holds up to eight fonts, each with a hash of texts. laidOut
 * and drawLaidOutText both read through it. drawLaidOutText first tests every condition under
 * which its result could differ from drawText. It then measures the advance only when the
 * alignment needs it, fills it into the cached entry, and draws the static text at the computed
 * point.
 */
#include "widgets/LaidOutText.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintEngine>
#include <QPainter>
#include <QRect>
#include <QThread>

#include <algorithm>
#include <vector>

namespace qv {

namespace {

// A text as laid out once for a font, with its advance when asked for
struct Kept {
    QStaticText laid;
    // Stays -1 until a right or centred alignment first needs it, so texts only ever drawn
    // left-aligned are never measured.
    qreal advance = -1;
};

Kept &kept(const QString &text, const QFont &font)
{
    struct Texts {
        QFont font;
        QHash<QString, Kept> byText;
    };
    static std::vector<Texts> cache;
    auto fonts = std::find_if(cache.begin(), cache.end(), [&](const Texts &t) { return t.font == font; });
    if (fonts == cache.end()) {
        // A ninth font empties the whole cache rather than evicting one font: with eight fonts
        // kept, the next new font leaves a cache holding only itself.
        if (cache.size() >= 8)
            cache.clear();
        cache.push_back({font, {}});
        fonts = cache.end() - 1;
    }
    QHash<QString, Kept> &texts = fonts->byText;
    // A font's hash is dropped whole once it passes 20000 texts, before the lookup, so the text
    // asked for starts the fresh hash.
    if (texts.size() > 20000)
        texts.clear();
    auto it = texts.find(text);
    if (it == texts.end()) {
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        // Laid out once, with an identity transform, in the given font; drawing later places it by
        // translation only.
        laid.prepare(QTransform(), font);
        it = texts.insert(text, Kept{laid});
    }
    return *it;
}

bool isRightToLeft(QChar c)
{
    switch (c.direction()) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirRLI:
        return true;
    default:
        return false;
    }
}

}  // namespace

const QStaticText &laidOut(const QString &text, const QFont &font)
{
    return kept(text, font).laid;
}

bool drawLaidOutText(QPainter *painter, const QRect &rect, int flags, const QString &text)
{
    constexpr int kPlacing = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignTop | Qt::AlignBottom |
                             Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip | Qt::TextShowMnemonic |
                             Qt::TextHideMnemonic | Qt::AlignAbsolute | Qt::TextExpandTabs | Qt::TextForceLeftToRight;
    // (left to right only, and with no tab: see below, so those flags change nothing)
    if (text.isEmpty() || (flags & ~kPlacing) != 0 || QThread::currentThread() != QCoreApplication::instance()->thread())
        return false;
    // Only the raster engine and a pure translation are accepted, since under scaling or rotation
    // the kept layout could place glyphs apart from drawText.
    const QPaintEngine *engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter->transform().type() > QTransform::TxTranslate ||
        painter->layoutDirection() != Qt::LeftToRight || text.isRightToLeft())
        return false;
    // Any character that drawText treats specially, or one that runs right to left, sends the text
    // back; the range test comes first so characters below it skip the direction lookup.
    for (const QChar c : text)
        if (c == u'&' || c == u'\t' || c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == QChar::Nbsp || (c.unicode() >= 0x0590 && isRightToLeft(c)))
            return false;
    Kept &known = kept(text, painter->font());
    const QSizeF size = known.laid.size();
    // A text larger than the rectangle would be clipped or placed differently by drawText, so it
    // is refused.
    if (size.width() > rect.width() || size.height() > rect.height())
        return false;
    // placed as drawText places its one line: by the line's advance (which
    // the laid-out size rounds) and the text's height
    qreal x = rect.left();
    if (flags & (Qt::AlignRight | Qt::AlignHCenter)) {
        if (known.advance < 0)
            known.advance = QFontMetricsF(painter->font()).horizontalAdvance(text);
        const qreal advance = known.advance;
        // Example: a rect 100 wide at x 10 with an advance of 40.5 puts right-aligned text at 69.5
        // and centred text at 39.75.
        x = (flags & Qt::AlignRight) ? rect.left() + rect.width() - advance
                                     : rect.left() + (rect.width() - advance) / 2;
    }
    qreal y = rect.top();
    // Vertically by the laid-out height: top by default, flush with the bottom, or centred.
    if (flags & Qt::AlignBottom)
        y = rect.top() + rect.height() - size.height();
    else if (flags & Qt::AlignVCenter)
        y = rect.top() + (rect.height() - size.height()) / 2;
    painter->drawStaticText(QPointF(x, y), known.laid);
    return true;
}

}  // namespace qv
