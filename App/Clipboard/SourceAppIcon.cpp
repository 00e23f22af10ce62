/*
 * Paints an app's icon centred in the given bounds, or a half-transparent generic glyph when the
 * cache has no icon to give.
 */
#include "App/Clipboard/SourceAppIcon.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "App/Clipboard/AppIconCache.h"

namespace {

// The "apps" glyph of the Material Design icon font.
constexpr char16_t appGlyph = 0xE5C3;

} // namespace

void SourceAppIcon::paint(QPainter &painter, const QRectF &bounds, const std::optional<QString> &bundleID,
                          qreal size, AppIconCache &icons)
{
    const QRectF frame(bounds.center().x() - size / 2, bounds.center().y() - size / 2, size, size);
    // The hint, font and pen set below must not leak into the caller's later drawing.
    painter.save();
    if (const std::optional<QImage> icon = icons.icon(bundleID)) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(frame, *icon);
    } else {
        QFont font(QStringLiteral("Material Icons"));
        // A size of 20 gives a glyph of 16 pixels; tiny sizes stop at 1, since QFont refuses zero.
        font.setPixelSize(std::max(1, int(std::lround(size * 0.8))));
        painter.setFont(font);
        painter.setPen(QColor::fromRgbF(1, 1, 1, 0.5f));
        painter.drawText(frame, Qt::AlignCenter, QString(QChar(appGlyph)));
    }
    painter.restore();
}
