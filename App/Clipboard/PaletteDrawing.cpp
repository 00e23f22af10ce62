/*
 * Forwards the palette's text and symbol drawing to the island's font and symbol helpers, and
 * renders a symbol into a small pixmap for menus.
 */
#include "App/Clipboard/PaletteDrawing.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include "App/Island/IslandFont.h"
#include "App/Island/Symbols.h"

using namespace Qt::StringLiterals;

namespace PaletteDrawing {

QFont systemFont(qreal points, QFont::Weight weight)
{
    return IslandFont::system(points, weight);
}

void drawSymbol(QPainter &painter, const QRectF &rect, const QString &symbol, qreal points, const QColor &color)
{
    Symbols::draw(painter, rect, symbol, points, color);
}

QIcon symbolIcon(const QString &symbol)
{
    QPixmap pixmap(32, 32);
    // Set before the painter opens: 32 pixels at ratio 2 give it a canvas of 16 × 16 points.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, QRectF(0, 0, 16, 16), symbol, 12, QColor(255, 255, 255, 217));
    return QIcon(pixmap);
}

} // namespace PaletteDrawing
