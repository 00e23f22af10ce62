#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

// Drawing helpers shared by the palette's views, over the island's font and symbol tables: the
// system font at a size in points (one point is one device-independent pixel), the symbols by their
// names, and the icons of menu entries.
namespace PaletteDrawing {

// The system UI font at `points` with the weight.
QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal);
// The symbol named `symbol` centred in `rect`, `points` high, in `color`.
void drawSymbol(QPainter &painter, const QRectF &rect, const QString &symbol, qreal points, const QColor &color);
// The symbol as a menu icon (16 points, white at 85 %).
QIcon symbolIcon(const QString &symbol);

} // namespace PaletteDrawing
