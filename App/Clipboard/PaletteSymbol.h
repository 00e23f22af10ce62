#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// Draws the named symbol centred in `box` at `pointSize`, in `colour`; nothing for a name without
// a glyph or without the symbol font.
void paintPaletteSymbol(QPainter &painter, const QRectF &box, const QString &symbolName, qreal pointSize,
                        const QColor &colour);

// The system UI font at `points` (one point is one device-independent pixel), with a weight;
// `monospaced` gives the system's fixed font.
QFont paletteFont(qreal points, QFont::Weight weight = QFont::Normal, bool monospaced = false);
// The pixel height of a symbol drawn beside text of `points`.
int paletteSymbolPixels(qreal points);
