#pragma once

#include <QDateTime>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include "App/Island/BlurFadeEffect.h"
#include "App/Island/IslandContent.h"
#include "App/Island/PillShape.h"
#include "App/Platform/Scheduler.h"
#include "App/Island/IslandAnimation.h"
#include "App/Island/IslandState.h"
#include "App/Shell/NotchlessIslandStyle.h"

class AnimationFrames;
class AppSettings;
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
// To a screen reader the island is a button, "Clipboard history", while a click opens the palette,
// with the long press as a second action; once open it is the group that holds the palette.
//
// Pointer: hover, a click and a long press count only inside the outline. Entering and leaving
// the surface are reported to AppState (changes only); a click on the closed island or the peek
// opens the palette; a press of 0.5 s that moves at most 10 points opens the settings. While
// AppState says the island is hovered (and the view is on screen), a watchdog checks every second that the pointer is still
// within an island panel (grown by 1 point), and reports the exit that never came.
//
// The open content stays in the view for 0.7 s after the island closed (the closing state), and
// shows again at once when the island reopens meanwhile.
//
// Motion. A change that AppState makes inside the island animation (changeAnimation()) moves
// everything that differs between the two states along that animation: the surface's size and
// corner radii, its shadows and fill, and the two content layers' blur and opacity (the closed
// island's view fades out blurred as the open one fades in sharp, and back). Frames come from the
// scheduler's AnimationFrames, whose timer exists only while something moves. A change made
// without an animation, or with one of no duration, is drawn at once. Without a compositor nothing
// can be blended: the outline (the window's shape) still moves, the layers and shadows take their
// new look at once. Hover and clicks count inside the outline of the state, not of a frame.
//
// The panel's outline (the window shape without a compositor) is handed to the panel at each
// frame.
class IslandContainerView : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds closingContentDelay{700};
    static constexpr std::chrono::milliseconds longPressDuration{500};
    static constexpr qreal longPressSlop = 10;
    static constexpr std::chrono::milliseconds hoverWatchdogInterval{1000};

    // `appState`, `store`, `settings` and `scheduler` are observed and must outlive the view; `store`
    // may be absent (no content views then; `settings` is needed only with it). `content` makes what
    // the island shows inside its outline.
    IslandContainerView(AppState *appState, ClipboardHistoryStore *store, AppSettings *settings,
                        Scheduler *scheduler, IslandPanel *panel, const IslandContent &content = {});
    ~IslandContainerView() override;

    // The surface's size for `state` on a display with `notch` (none: without a notch).
    static QSizeF surfaceSize(const AppState &appState, IslandState state, std::optional<QSizeF> notch);

    // Everything an island state change moves, as drawn at one moment.
    struct Appearance
    {
        QSizeF surface;
        PillShape shape;
        qreal fillOpacity = 1;   // 0.012 for the closed "hidden" sliver
        qreal shadow = 0;        // 0 closed, 1 open: both shadows' opacity, radius and offset scale by it
        BlurFade closedLayer;    // the closed island's view
        BlurFade openLayer;      // the open island's view

        // Every number between `from` and `to` at `progress` (a spring overshoots on its way):
        // opacities kept within 0...1, blur, shadow and sizes at least 0.
        static Appearance interpolated(const Appearance &from, const Appearance &to, qreal progress);
        friend bool operator==(const Appearance &, const Appearance &) = default;
    };
    static constexpr qreal layerBlur = 14;
    // How the island looks at rest in `state`; under reduced motion the layers fade without blur.
    static Appearance appearance(const AppState &appState, IslandState state, std::optional<QSizeF> notch,
                                 bool reducedMotion);
    // How it looks now, on its way or at rest.
    const Appearance &presentedAppearance() const { return m_presented; }
    bool isAnimating() const;
    // The surface and its outline as drawn now, in this view's coordinates.
    QRectF presentedSurfaceRect() const;
    QPainterPath presentedSurfacePath() const;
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
    // What a click on the surface does: opens the palette unless it is open. A screen reader's
    // press comes here too, and its "Open Settings" to the long press.
    void click();
    void longPress();
    // Whether a click would open the palette now (it is not open).
    bool clickOpensPalette() const;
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
    // Moves the look to the state's, along AppState's changeAnimation() when it has one.
    void follow();
    bool animationStep(const QDateTime &now);
    void present(const Appearance &appearance);
    void placeLayers();
    void updateLayers();
    bool isCompositing() const;
    std::optional<QSizeF> notch() const;
    QRectF surfaceRectFor(const QSizeF &size) const;
    void handleHoveringChange(bool hovering);
    void setSurfaceHover(bool hovering);
    void watchWindow();

    AppState *m_appState;
    ClipboardHistoryStore *m_store;
    AppSettings *m_settings;
    Scheduler *m_scheduler;
    QPointer<AnimationFrames> m_frames;
    QPointer<IslandPanel> m_panel;
    CompactView *m_compact = nullptr;
    ExpandedView *m_expanded = nullptr;
    FullExpandedView *m_fullExpanded = nullptr;
    // Owned by their layers; enabled only while the island moves.
    BlurFadeEffect *m_closedEffect = nullptr;
    BlurFadeEffect *m_expandedEffect = nullptr;
    BlurFadeEffect *m_fullExpandedEffect = nullptr;

    // The animation under way: from where, to where, since when, along what (none: at rest).
    Appearance m_from;
    Appearance m_to;
    QDateTime m_animationStart;
    std::optional<IslandAnimation> m_curve;
    Appearance m_presented;
    QRegion m_presentedRegion;   // the drawn outline's pixels, without a compositor
    bool m_presentedOnce = false;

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
