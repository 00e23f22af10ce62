#pragma once

#include "App/Island/IslandMetrics.h"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

// The island's window on one display: frameless, above everything, never in a taskbar, on every
// desktop, shown without taking focus, and outside the window manager's placement (an
// override-redirect window), so that a top panel's strut never pushes it down. The window
// controller places, sizes, shows and hides it; a panel is made once per display and reused.
//
// With a compositing manager the window is translucent and the root view draws antialiased
// shapes and shadows. Without one, translucent pixels would show black: the panel then clips
// itself to the island's outline with a shape mask, and the root view paints the outline opaque.
//
// Keyboard: the panel never asks the window manager for focus (a click does not activate it
// either). A keyboard session grabs the keyboard on this window while it runs and gives it back
// at its end; the app in front keeps its focus throughout.
//
// Views inside read the panel's IslandMetrics (the notch of its display) through
// IslandPanel::of(view) and follow islandMetricsChanged().
class IslandPanel : public QWidget
{
    Q_OBJECT
public:
    // Starts at the size of the main display's notch, or 220 x 28 without one; the controller
    // replaces the frame at once. Not shown.
    explicit IslandPanel(std::optional<QSizeF> mainNotchSize = std::nullopt);
    ~IslandPanel() override;

    // The panel of a widget inside one; nullptr when it is in none.
    static IslandPanel *of(const QWidget *widget);

    // The root view, owned by the panel. It keeps its own size, centred horizontally and pinned
    // to the panel's top edge, so a compact panel crops a root made for the open island.
    void setRootView(QWidget *view);
    QWidget *rootView() const { return m_root; }

    IslandMetrics islandMetrics() const { return m_metrics; }
    // Emits islandMetricsChanged() when the value changed.
    void setIslandMetrics(const IslandMetrics &metrics);

    // Whether pixels are blended (a compositing manager runs). Without, the shape mask applies.
    bool isCompositing() const { return m_compositing; }
    void setCompositing(bool compositing);

    // The island surface's outline in the root view's coordinates, as the root view last drew
    // it; the window's shape without a compositor. An empty path leaves the whole panel visible.
    void setSurfaceOutline(const QPainterPath &outline);
    QPainterPath surfaceOutline() const { return m_outline; }
    // Sends a new window shape to the window system at once (the shape moves on every frame of
    // the island's animation, often with nothing to paint); unset: it goes with the next paint.
    void setShapeSender(std::function<void()> send) { m_sendShape = std::move(send); }

    // Places the panel (global coordinates) and lays out its root at once, shown or not.
    void setFrame(const QRect &frame);

    // Shows the panel without activating it and raises it above other windows.
    void orderFront();
    // Hides the panel.
    void orderOut();

    // Asked at each Ctrl+Q: false means the key is consumed, so the app does not quit from the
    // island. Unset: Ctrl+Q is passed on.
    void setQuitKeyAllowed(std::function<bool()> allowed) { m_quitAllowed = std::move(allowed); }
    // Whether `event` is a press of exactly Ctrl+Q: the Q key position, no Shift, Alt, Super, keypad
    // or Caps Lock with it.
    static bool isQuitKey(const QKeyEvent &event);
    // Whether `event` is exactly Ctrl+Q while quitting by key is not allowed.
    static bool consumesQuitKey(const QKeyEvent &event, bool quitAllowed);

Q_SIGNALS:
    void islandMetricsChanged();
    void compositingChanged();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutRoot();
    void applyShape();

    QPointer<QWidget> m_root;
    IslandMetrics m_metrics;
    QPainterPath m_outline;
    bool m_compositing = true;
    std::function<bool()> m_quitAllowed;
    std::function<void()> m_sendShape;
};
