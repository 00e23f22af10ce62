#pragma once

#include <QColor>
#include <QFont>

class QLabel;

// Helpers shared by the palette's views. Fonts and symbols come from the island's own tables
// (`IslandFont`, `Symbols`).
namespace PaletteDrawing {

// The label in the system UI font at `points` with the weight, its text in `color`.
void styleLabel(QLabel *label, qreal points, QFont::Weight weight, const QColor &color);

} // namespace PaletteDrawing
