/*
 * Draws a source app's icon, or a neutral symbol without one, centred in the given bounds; the
 * bundle ID overload only looks the icon up and hands over to the other.
 */
#include "App/Content/SourceAppIcon.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "App/Content/AppIconCache.h"
#include "App/Island/Symbols.h"

void SourceAppIcon::paint(QPainter &painter, const QRectF &bounds, const std::optional<QString> &bundleID,
                          qreal size, AppIconCache &icons)
{
    paint(painter, bounds, icons.icon(bundleID), size);
}

void SourceAppIcon::paint(QPainter &painter, const QRectF &bounds, const std::optional<QImage> &icon, qreal size)
{
    // Bounds of 100 by 40 at the origin with size 20 give a square at (40, 10).
    const QRectF frame(bounds.center().x() - size / 2, bounds.center().y() - size / 2, size, size);
    painter.save();
    if (icon) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(frame, *icon);
    } else {
        // Size 20 gives 16 pixels; the lower limit of 1 keeps a tiny size from rounding to 0.
        Symbols::drawAtPixelSize(painter, frame, QStringLiteral("app.fill"),
                                 std::max(1, int(std::lround(size * 0.8))), QColor::fromRgbF(1, 1, 1, 0.5f));
    }
    painter.restore();
}
