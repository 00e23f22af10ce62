/*
 * Turns Qt's pointer, focus and enabled events into the state flags that subclasses paint from. A
 * handler updates its flag, lets QAbstractButton process the event and calls stateChanged(), which
 * by default asks for a repaint. Press and click arrive through signals connected in the
 * constructor, and the click runs the stored action if there is one.
 */
#include "App/Island/StyledButton.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>

StyledButton::StyledButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::pressed, this, [this] { stateChanged(); });
    connect(this, &QAbstractButton::released, this, [this] { stateChanged(); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

qreal StyledButton::stateOpacity(qreal pressed) const
{
    // Disabled wins over pressed, so the `pressed` opacity counts only on an enabled button.
    if (!isEnabled())
        return AppStyle::metrics.disabledOpacity;
    return isDown() ? pressed : 1.0;
}

void StyledButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
}

void StyledButton::stateChanged()
{
    update();
}

void StyledButton::paintFocusRing(QPainter &painter, const QRectF &bounds, qreal radius) const
{
    if (showsFocusRing())
        AppStyle::paintFocusRing(painter, bounds, radius);
}

void StyledButton::setHovering(bool hovering)
{
    // Repeated reports of the same state stop here, so an override that starts an animation isn't
    // restarted.
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    stateChanged();
}

void StyledButton::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void StyledButton::leaveEvent(QEvent *event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

namespace {

// The focus comes back with its window or after a popup: the ring stays as it was.
bool returns(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

} // namespace

void StyledButton::focusInEvent(QFocusEvent *event)
{
    // The flag is set before stateChanged() runs, so the repaint sees the new value: Tab sets it,
    // a click clears it, and a returning window leaves it alone.
    if (!returns(event->reason()))
        m_keyboardFocus = event->reason() != Qt::MouseFocusReason;
    QAbstractButton::focusInEvent(event);
    stateChanged();
}

void StyledButton::focusOutEvent(QFocusEvent *event)
{
    if (!returns(event->reason()))
        m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    stateChanged();
}

void StyledButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // Disabling drops the hover, so the face isn't drawn as hovered while it can't be used.
        if (!isEnabled())
            setHovering(false);
        stateChanged();
    }
}

void StyledButton::setKeyFocusShown(bool shown)
{
    if (m_keyFocusShown == shown)
        return;
    m_keyFocusShown = shown;
    stateChanged();
}
