/*
 * Draws a round colour swatch that behaves as a radio button, and gives it and its group their
 * accessible roles. A click changes nothing by itself, because nextCheckState is empty: the owner
 * reacts to the click and calls setChosen, which turns the ring on or off. The checked state of
 * the button is the only record of the choice, read by painting and by isChosen alike.
 */
#include "App/Settings/AccentSwatch.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include "App/Settings/CheckableButtonAccessible.h"
#include "App/Settings/SettingsText.h"

namespace {

QAccessibleInterface *swatchAccessibleFactory(const QString &className, QObject *object)
{
    // One of the radio buttons: checked while chosen; pressing or toggling it chooses it.
    if (className == QLatin1String("AccentSwatch") && object && object->isWidgetType())
        return new CheckableButtonAccessible(static_cast<AccentSwatch *>(object), QAccessible::RadioButton);
    // The group is a plain container, so the stock widget interface with the Grouping role is
    // enough.
    if (className == QLatin1String("AccentSwatchGroup") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
    // A null result leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

AccentSwatchGroup::AccentSwatchGroup(const QString &name, QWidget *parent)
    : QWidget(parent)
{
    // Both constructors install the same factory, since either widget may be created first; Qt
    // ignores a factory that is already installed.
    QAccessible::installFactory(swatchAccessibleFactory);
    setAccessibleName(name);
}

AccentSwatch::AccentSwatch(IslandAccent accent, QWidget *parent)
    : StyledButton(parent)
    , m_accent(accent)
{
    QAccessible::installFactory(swatchAccessibleFactory);
    setCheckable(true);
    setFixedSize(side, side);
    setToolTip(caption(accent));
    setAccessibleName(caption(accent));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void AccentSwatch::setChosen(bool chosen)
{
    if (isChecked() == chosen)
        return;
    // The owner already knows its choice, so toggled must not be emitted back to it.
    const QSignalBlocker blocker(this);
    setChecked(chosen);   // tells a screen reader too
    update();
}

bool AccentSwatch::hitButton(const QPoint &pos) const
{
    // Only the disc takes clicks: with side 26 the limit is 13 squared, 169. The corner (0, 0)
    // lies (-13, -13) from the centre, giving 338, and is refused.
    const QPointF offset = QPointF(pos) - QRectF(rect()).center();
    return offset.x() * offset.x() + offset.y() * offset.y() <= (side / 2.0) * (side / 2.0);
}

void AccentSwatch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, side, side);
    // (26 - 20) / 2 leaves 3 points on each side for the ring.
    const qreal inset = (side - circle) / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(m_accent));
    painter.drawEllipse(bounds.adjusted(inset, inset, -inset, -inset));
    if (isChecked()) {
        QColor ring = SettingsText::primary();
        ring.setAlphaF(ring.alphaF() * 0.9f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(bounds.adjusted(1, 1, -1, -1));   // the stroke's centre line, 26 across outside
    }
    paintFocusRing(painter, bounds, side / 2.0);
}
