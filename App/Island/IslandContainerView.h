#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include "App/Island/IslandContent.h"
#include "App/Island/PillShape.h"
#include "App/Platform/Scheduler.h"
#include "App/Shell/IslandState.h"
#include "App/Shell/NotchlessIslandStyle.h"

class AppState;
class ClipboardHistoryStore;
class CompactView;
class ExpandedView;
class FullExpandedView;
class IslandPanel;
class UserDefaults;

// The root view of an island panel: the island surface, black in the island's outline, at the
// top centre of the panel, sized for the island's state and the panel's notch, with two shadows
// while open (when the desktop blends windows). Inside it the closed island's view (CompactView)
// and the open island's shell of the state (ExpandedView or FullExpandedView).
//
// Pointer: hover, a click and a long press count only inside the outline. Entering and leaving
// the surface are reported to AppState (changes only); a click on the closed island or the peek
// opens the palette; a press of 0.5 s that moves at most 10 points opens the settings. While
// AppState says the island is hovered (and the view is on screen), a watchdog checks every second that the pointer is still
// within an island panel (grown by 1 point), and reports the exit that never came.
//
// The open content stays in the view for 0.7 s after the island closed (the closing state), and
// shows again at once when the island reopens meanwhile. State changes are drawn at once, without
// the cross-fade.
//
// The panel's outline (the window shape without a compositor) is handed to the panel.
class IslandContainerView : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds closingContentDelay{700};
    static constexpr std::chrono::milliseconds longPressDuration{500};
    static constexpr qreal longPressSlop = 10;
    static constexpr std::chrono::milliseconds hoverWatchdogInterval{1000};

    // `appState`, `store` and `scheduler` are observed and must outlive the view; `store` may be
    // absent (no content views then). `content` makes what the island shows inside its outline.
    IslandContainerView(AppState *appState, ClipboardHistoryStore *store, Scheduler *scheduler,
                        IslandPanel *panel, const IslandContent &content = {});
    ~IslandContainerView() override;

    // The surface's size for `state` on a display with `notch` (none: without a notch).
    static QSizeF surfaceSize(const AppState &appState, IslandState state, std::optional<QSizeF> notch);
    // The surface's outline measures for `state`.
    static PillShape surfaceShape(IslandState state, bool hasNotch, NotchlessIslandStyle style);
    // The surface in this view's coordinates: centred, on the top edge.
    QRectF surfaceRect() const;
    // The outline in this view's coordinates: what hover and clicks are tested against.
    QPainterPath surfacePath() const;

    // The open state whose content the view holds: the current one, or the last open one while
    // the island closes; none once closed for 0.7 s.
    std::optional<IslandState> contentState() const;
    std::optional<IslandState> closingState() const { return m_closingState; }
    bool isHoveringIslandSurface() const { return m_isHoveringIslandSurface; }
    bool isHoverWatchdogRunning() const { return m_watchdog.isActive(); }

    // What a long press does (the app opens its settings); by default nothing.
    void setLongPressAction(std::function<void()> action) { m_longPressAction = std::move(action); }
    // Where the pointer is (global coordinates); by default QCursor::pos().
    void setPointerLocator(std::function<QPoint()> locator) { m_pointer = std::move(locator); }

    // Pointer input in this view's coordinates (the panel's window events come here).
    void pointerMoved(const QPointF &position);
    void pointerLeft();
    void pointerPressed(const QPointF &position);
    void pointerReleased(const QPointF &position);
    // One tick of the hover watchdog.
    void checkHover();
    // Hover measured again where the pointer is now, after the panel changed under it.
    void refreshHover();

    CompactView *compactView() const { return m_compact; }
    ExpandedView *expandedView() const { return m_expanded; }
    FullExpandedView *fullExpandedView() const { return m_fullExpanded; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void handleStateChange(IslandState state);
    void handleHoveringChange(bool hovering);
    void setSurfaceHover(bool hovering);
    void watchWindow();

    AppState *m_appState;
    ClipboardHistoryStore *m_store;
    Scheduler *m_scheduler;
    QPointer<IslandPanel> m_panel;
    CompactView *m_compact = nullptr;
    ExpandedView *m_expanded = nullptr;
    FullExpandedView *m_fullExpanded = nullptr;

    bool m_isHoveringIslandSurface = false;
    std::optional<IslandState> m_closingState;
    ScheduledWork m_closingWork;
    ScheduledWork m_watchdog;
    ScheduledWork m_longPressWork;
    std::optional<QPointF> m_pressOrigin;
    bool m_longPressFired = false;
    std::function<void()> m_longPressAction;
    std::function<QPoint()> m_pointer;
    QPointer<QObject> m_watchedWindow;
};
