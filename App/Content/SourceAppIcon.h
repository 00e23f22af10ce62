#pragma once

#include <QImage>
#include <QString>

#include <optional>

class AppIconCache;
class QPainter;
class QRectF;

// A source app's icon in a square of `size` points, or, while there is none (no app, or its
// lookup still running), a neutral app symbol at 80 % of the size in white at 50 %. For cards and
// the preview, which paint their content themselves.
namespace SourceAppIcon {

void paint(QPainter &painter, const QRectF &bounds, const std::optional<QString> &bundleID, qreal size,
           AppIconCache &icons);
// The same with the icon already at hand (none: the neutral symbol).
void paint(QPainter &painter, const QRectF &bounds, const std::optional<QImage> &icon, qreal size);

} // namespace SourceAppIcon
