/*
 * Draws a lock symbol on a faint white disc in the middle of the area it is given. The widget
 * passes its own rectangle and the size from its constructor to paint, which takes all it needs as
 * arguments; layouts may stretch the widget, but the disc keeps its size.
 */
#include "App/Content/LockedContent.h"

#include <QFont>
#include <QPainter>

#include "App/Island/Symbols.h"

#include <cmath>

LockedContent::LockedContent(qreal size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setAccessibleName(QStringLiteral("Hidden"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize LockedContent::sizeHint() const
{
    // Rounded up so that a fractional size is not cut off.
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void LockedContent::paint(QPainter &painter, const QRectF &bounds, qreal size)
{
    const QRectF frame(bounds.center().x() - size / 2, bounds.center().y() - size / 2, size, size);
    // The caller's pen, brush and render hints are put back by the restore at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.10f));
    painter.drawEllipse(frame);
    // The symbol takes 44 percent of the disc: a size of 40 gives 17.6, rounded to 18 pixels. The
    // minimum of 1 keeps tiny sizes from asking for a symbol of 0 pixels.
    Symbols::drawAtPixelSize(painter, frame, QStringLiteral("lock.fill"),
                             std::max(1, int(std::lround(size * 0.44))), QColor::fromRgbF(1, 1, 1, 0.70f));
    painter.restore();
}

void LockedContent::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), m_size);
}
