/*
 * Draws wrapped blocks and single lines of text through a shared cache of laid-out texts.
 * drawBlock and drawLine build a key from everything that shapes the text, ask prepared() for the
 * finished lines, and run the layout only on a miss. Offsets are stored relative to the box and
 * colour is left out of the key, so moving or recolouring a text reuses its entry. The pen and
 * font set on the painter stay set after the call.
 */
#include "App/Palette/CardText.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QTextLayout>

#include <functional>
#include <utility>
#include <vector>

namespace CardText {

namespace {

// Text laid out once: its visible lines as static texts (shaped once, drawn as prepared glyph
// runs) at their offsets in the box. Cards draw the same texts at every frame; laying them out and
// shaping them again each time would cost most of a frame budget.
struct PreparedText
{
    std::vector<std::pair<QPointF, QStaticText>> lines;
    qreal height = 0;
};

// Prepared texts by what they are made of, for all cards (main thread only), dropped wholesale
// when too many have gathered.
const PreparedText &prepared(const QString &key, const std::function<PreparedText()> &make)
{
    static QHash<QString, PreparedText> cache;
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    // The size is checked before inserting, so 4001 entries can gather; the next new text empties
    // the cache and starts again from one.
    if (cache.size() > 4000)
        cache.clear();
    return *cache.insert(key, make());
}

QStaticText staticLine(const QString &text, const QFont &font)
{
    QStaticText line(text);
    // Without this, Qt guesses the format, and copied text that looks like markup would be drawn
    // as rich text instead of as written.
    line.setTextFormat(Qt::PlainText);
    line.setPerformanceHint(QStaticText::AggressiveCaching);
    // Prepared for this exact font and no transform. Callers set the same font on the painter
    // before drawing, as another one would force a new layout.
    line.prepare(QTransform(), font);
    return line;
}

// The kind keeps blocks and lines apart, since they give `a` and `b` different meanings. The text
// goes last, so a '|' inside it cannot be mistaken for a separator between the other fields.
// Anything new that changes the layout must be added here, or stale entries will be drawn.
QString textKey(char kind, const QString &text, const QFont &font, const QSizeF &box, int a, int b, qreal c)
{
    return QString::number(int(kind)) + u'|' + font.key() + u'|' + QString::number(box.width()) + u'x'
           + QString::number(box.height()) + u'|' + QString::number(a) + u'|' + QString::number(b) + u'|'
           + QString::number(c) + u'|' + text;
}

// Breaks the text into lines with QTextLayout, then makes a static text of each. The layout
// decides only the breaks and the vertical positions; horizontal offsets are worked out afterwards
// from the final pieces.
PreparedText layOutBlock(const QSizeF &box, const QString &text, const Style &style)
{
    PreparedText result;
    const QFontMetricsF metrics(style.font);
    QString shown = text;
    if (style.elide == Qt::ElideMiddle && style.maxLines > 0) {
        // A middle cut keeps both ends: cut the whole text to what the allowed lines hold.
        const qreal room = box.width() * style.maxLines - metrics.averageCharWidth() * 2 * style.maxLines;
        shown = metrics.elidedText(text, Qt::ElideMiddle, room);
    }
    // QTextLayout breaks at a line separator, not at a newline. One character replaces one, so
    // positions in the string stay the same.
    shown.replace(u'\n', QChar::LineSeparator);

    QTextLayout layout(shown, style.font);
    QTextOption option(style.alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int lines = 0;
    int cutAt = -1;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, y));
        ++lines;
        y += line.height();
        // The height is checked after a line is placed, so even a box of height 0 gets one line,
        // and the last line may reach below the box. Lines of 15 with spacing 1.5 in a box of 40
        // end at 15, 31.5 and 48, so three are kept.
        const bool last = (style.maxLines > 0 && lines == style.maxLines) || y >= box.height();
        if (last) {
            if (line.textStart() + line.textLength() < shown.size())
                cutAt = line.textStart();
            break;
        }
        y += style.lineSpacing;
    }
    layout.endLayout();
    result.height = y;

    const int count = layout.lineCount();
    for (int i = 0; i < count; ++i) {
        const QTextLine line = layout.lineAt(i);
        QString piece;
        // The last line takes all the remaining text, not just its wrapped part, so that the
        // elision can fill the full width. With `maxLines` 0 no ellipsis is added and the line
        // keeps what it holds.
        if (i == count - 1 && cutAt >= 0 && style.maxLines > 0) {
            piece = shown.mid(cutAt);
            piece.replace(QChar::LineSeparator, u' ');
            // A middle cut has already been made on the whole text, so what still overflows is cut
            // at the end.
            piece = metrics.elidedText(piece, style.elide == Qt::ElideMiddle ? Qt::ElideRight : style.elide,
                                       box.width());
        } else {
            piece = shown.mid(line.textStart(), line.textLength());
            // Trailing blanks and the separator would count in the advance and push a centred line
            // to the left.
            while (!piece.isEmpty() && (piece.back() == QChar::LineSeparator || piece.back().isSpace()))
                piece.chop(1);
        }
        qreal x = 0;
        if (style.alignment & Qt::AlignHCenter)
            x = (box.width() - metrics.horizontalAdvance(piece)) / 2;
        result.lines.emplace_back(QPointF(x, line.y()), staticLine(piece, style.font));
    }
    return result;
}

} // namespace

qreal drawBlock(QPainter &painter, const QRectF &box, const QString &text, const Style &style)
{
    // The 0 lets a caller that stacks blocks go on from the same top.
    if (text.isEmpty() || box.width() <= 0)
        return 0;
    const PreparedText &text_ = prepared(
        textKey('b', text, style.font, box.size(), style.maxLines, int(style.elide) * 64 + int(style.alignment),
                style.lineSpacing),
        [&] { return layOutBlock(box.size(), text, style); });
    painter.setPen(style.color);
    painter.setFont(style.font);
    for (const auto &[offset, line] : text_.lines)
        painter.drawStaticText(box.topLeft() + offset, line);
    return text_.height;
}

void drawLine(QPainter &painter, const QRectF &box, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment alignment, Qt::TextElideMode elide)
{
    if (text.isEmpty())
        return;
    // The lambda captures by reference, which holds because prepared() runs it before returning,
    // if at all.
    const PreparedText &text_ = prepared(textKey('l', text, font, box.size(), int(alignment), int(elide), 0), [&] {
        QString line = text;
        line.replace(u'\n', u' ');
        const QFontMetricsF metrics(font);
        const QString cut = metrics.elidedText(line, elide, box.width());
        const qreal width = metrics.horizontalAdvance(cut);
        // A cut text 60 wide in a box of 180 starts at 60 when centred and at 120 when
        // right-aligned.
        qreal x = 0;
        if (alignment & Qt::AlignHCenter)
            x = (box.width() - width) / 2;
        else if (alignment & Qt::AlignRight)
            x = box.width() - width;
        qreal y = 0;
        if (alignment & Qt::AlignVCenter)
            y = (box.height() - metrics.height()) / 2;
        PreparedText result;
        result.lines.emplace_back(QPointF(x, y), staticLine(cut, font));
        result.height = metrics.height();
        return result;
    });
    painter.setPen(color);
    painter.setFont(font);
    for (const auto &[offset, line] : text_.lines)
        painter.drawStaticText(box.topLeft() + offset, line);
}

// The same metrics drawLine centres with, so a box of this height puts the line exactly at its
// top.
qreal lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

} // namespace CardText
