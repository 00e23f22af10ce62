#pragma once

#include <QAbstractButton>

#include <functional>

#include "App/Island/AppStyle.h"

class QPainter;
class QRectF;

// The base of the app's painted buttons. It keeps the four states a face is drawn from: hovered
// (the pointer over it), pressed, focused from the keyboard, and disabled; each change calls
// stateChanged(), which repaints. The subclass paints its face in paintEvent() from these states
// and calls paintFocusRing(), so every focusable button shows where the keyboard is the same way.
// A focus that comes from a click shows no ring; one that comes back with the window or after a
// popup shows the ring as before. Clicks, shortcuts, Space and the accessible
// "press" action are QAbstractButton's own: they all run the same click.
class StyledButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit StyledButton(QWidget *parent = nullptr);

    bool isHovering() const { return m_hovering; }
    bool isPressed() const { return isDown(); }
    // Has the focus, given by the keyboard or by the app rather than by a click.
    bool showsFocusRing() const { return (hasFocus() && m_keyboardFocus) || m_keyFocusShown; }
    // The island's window holds the keyboard without ever becoming active, so its buttons never
    // have the focus in Qt's sense: the view that moves the keyboard among them says which one has it.
    void setKeyFocusShown(bool shown);
    bool isKeyFocusShown() const { return m_keyFocusShown; }
    // The face's opacity: the style's disabled opacity while disabled, `pressed` while pressed,
    // else 1.
    qreal stateOpacity(qreal pressed = AppStyle::metrics.pressedOpacity) const;

    // Runs `action` on every click (after the clicked signal's earlier receivers).
    void setAction(std::function<void()> action);

protected:
    // Hover, press, focus or enabled changed. Repaints; a face that animates a state starts it here.
    virtual void stateChanged();
    // Draws the focus ring inside `bounds` (corner radius `radius`) while it shows.
    void paintFocusRing(QPainter &painter, const QRectF &bounds, qreal radius) const;

    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);

    std::function<void()> m_action;
    bool m_hovering = false;
    bool m_keyboardFocus = false;
    bool m_keyFocusShown = false;
};
