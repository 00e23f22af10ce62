/*
 * Draws palette symbols as text in the island's symbol font, and sizes the fonts for symbols and
 * for the text beside them.
 */
#include "App/Clipboard/PaletteSymbol.h"

#include <QFontDatabase>
#include <QHash>
#include <QPainter>

#include "App/Island/CompactView.h"

using namespace Qt::StringLiterals;

void paintPaletteSymbol(QPainter &painter, const QRectF &box, const QString &symbolName, qreal pointSize,
                        const QColor &colour)
{
    // Consulted only for names CompactView gives no glyph for, so its own table wins where both
    // know a name.
    static const QHash<QString, QString> extra{
        {u"magnifyingglass"_s, u"search"_s},
        {u"pin"_s, u"push_pin"_s},
        {u"text.quote"_s, u"format_quote"_s},
        {u"arrow.clockwise"_s, u"refresh"_s},
    };
    const QString family = CompactView::symbolFontFamily();
    QString glyph = CompactView::glyphName(symbolName);
    if (glyph.isEmpty())
        glyph = extra.value(symbolName);
    if (family.isEmpty() || glyph.isEmpty())
        return;
    QFont font(family);
    font.setPixelSize(paletteSymbolPixels(pointSize));
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, glyph);
    painter.restore();
}

QFont paletteFont(qreal points, QFont::Weight weight, bool monospaced)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // QFont accepts only pixel sizes above zero, so 0.4 points, which rounds to 0, becomes 1.
    font.setPixelSize(std::max(1, qRound(points)));
    font.setWeight(weight);
    return font;
}

int paletteSymbolPixels(qreal points)
{
    // Text of 13 points gets a symbol of 17 pixels (16.9 rounded).
    return qRound(points * 1.3);
}
