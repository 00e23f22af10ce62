#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "App/Island/IslandFont.h"

class QPainter;
class QRectF;

// Text as the clip cards draw it: laid out once and kept (shaped glyph runs), because a strip draws
// the same texts at every frame and laying them out again would cost most of a frame's budget.
// Main thread only.
namespace CardText {

// How a block of text is drawn: wrapped at word boundaries (anywhere inside a long word), from the
// top of its box, at most `maxLines` lines (0: as many as fit), the last one cut with an ellipsis
// when text remains.
struct Style
{
    QFont font;
    QColor color;
    int maxLines = 0;
    qreal lineSpacing = 0;
    Qt::TextElideMode elide = Qt::ElideRight;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// Draws the block and answers the height it took.
qreal drawBlock(QPainter &painter, const QRectF &box, const QString &text, const Style &style);
// One line, cut at the end (or in the middle) when too long.
void drawLine(QPainter &painter, const QRectF &box, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, Qt::TextElideMode elide = Qt::ElideRight);
qreal lineHeight(const QFont &font);

} // namespace CardText
