/*
 * Sets a label's font and its text colour, starting from the label's own palette so that its other
 * colours stay.
 */
#include "App/Palette/PaletteDrawing.h"

#include <QLabel>
#include <QPalette>

#include "App/Island/IslandFont.h"

namespace PaletteDrawing {

void styleLabel(QLabel *label, qreal points, QFont::Weight weight, const QColor &color)
{
    label->setFont(IslandFont::system(points, weight));
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
}

} // namespace PaletteDrawing
