#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "App/Platform/Scheduler.h"
#include "App/Shell/IslandAccent.h"
#include "App/Island/IslandAnimation.h"
#include "App/Island/IslandState.h"
#include "App/Shell/NotchlessIslandStyle.h"

class AppSettings;
class HapticPerformer;
class IslandScreen;
class IslandWindows;
class MenuTrackingMonitor;
class SystemMotionSettings;
class UserDefaults;

// The application's own settings and the island's state machine.
//
// Settings. The app's settings are the items of settings() (key, default, valid values and change
// signal are the item's): callers read and write the items themselves, and the state machine and
// the motion below read them on every use. `notchlessStyle` and `islandAccent` are published as
// properties over their items: read from the item on every call, written to it on every
// assignment, and announced after any write of the item that changed what it reads as, whoever
// made it (an assignment here, a settings row, "Reset Settings", the settings file changed by
// another program). Reading writes nothing.
//
// State machine. `currentState` moves between compact, expanded and fullExpanded on hover (after the
// hover delay), taps, the hot key, new copies and timed dismissals. Every timed transition is a
// cancellable work item on the scheduler, owned here (so none outlives this object); "cancel" below
// means stop and drop it. Changes of state and of the compact hover hint are made inside the island
// animation: observers read changeAnimation() while they are notified.
//
// Seams for the island's windows (built elsewhere):
// - didChangeState: the window controller's callback, called on each real change of state before
//   anything else reacts (grow the panels, then re-arm dismissals with suppressDismissScheduling);
// - updatePresentationScreen: the screen the island is presented on (an IslandScreen);
// - setIslandWindows: asked, when the palette's dismissal falls due, whether the pointer is still
//   over an island panel;
// - islandSize: the content size per state for the panels and the island container.
//
// Main thread only.
class AppState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(IslandState currentState READ currentState WRITE setState NOTIFY currentStateChanged)
    Q_PROPERTY(bool isHovering READ isHovering NOTIFY isHoveringChanged)
    Q_PROPERTY(bool compactHoverHint READ compactHoverHint NOTIFY compactHoverHintChanged)
    Q_PROPERTY(NotchlessIslandStyle notchlessStyle READ notchlessStyle WRITE setNotchlessStyle
                   NOTIFY notchlessStyleChanged)
    Q_PROPERTY(IslandAccent islandAccent READ islandAccent WRITE setIslandAccent
                   NOTIFY islandAccentChanged)
    Q_PROPERTY(QRectF presentationScreenFrame READ presentationScreenFrame
                   NOTIFY presentationScreenFrameChanged)
    Q_PROPERTY(bool presentationHasNotch READ presentationHasNotch NOTIFY presentationHasNotchChanged)
    Q_PROPERTY(bool lockFullExpandedInPlace READ lockFullExpandedInPlace
                   NOTIFY lockFullExpandedInPlaceChanged)

public:
    // Collaborators; not owned, and they must outlive this object.
    struct Environment
    {
        Scheduler *scheduler = nullptr;          // required: the clock and every timed transition
        HapticPerformer *haptics = nullptr;      // notch-entry feedback; none: nothing is played
        SystemMotionSettings *motion = nullptr;  // the system's motion flags; none: both off
        MenuTrackingMonitor *menus = nullptr;    // the app's menus; none: no menu is ever tracked
        AppSettings *settings = nullptr;         // required
    };

    // The built-in delays.
    static constexpr std::chrono::milliseconds fullExpandedDismissDelay{400};
    static constexpr std::chrono::milliseconds notchEntryHapticSpacing{600};

    // Sets the initial state (compact, not hovering, no presentation screen, unlocked), removes the
    // former palette-lock setting and watches the menus and the two published settings. Writes
    // nothing else.
    explicit AppState(const Environment &environment, QObject *parent = nullptr);
    ~AppState() override;

    // Whether Ctrl+Q may quit: the allowQuitHotkey item. For callers without an AppState (the
    // quit-key filter, the panel).
    static bool isQuitHotkeyAllowed(const AppSettings &settings);

    // --- Settings ------------------------------------------------------------------------------

    // Every setting of the app as an item, with its change signal.
    AppSettings &settings() const { return *m_settings; }

    // The notchless style and the accent, as their items read now: every assignment writes the raw
    // value, also when it is unchanged; the change signal follows the item, and only when what it
    // reads as changed.
    NotchlessIslandStyle notchlessStyle() const;
    void setNotchlessStyle(NotchlessIslandStyle style);
    IslandAccent islandAccent() const;
    void setIslandAccent(IslandAccent accent);

    // Removes every setting of the defaults; the items then read their defaults (the two published
    // ones announce it where that changed them), without writing them back, so what is drawn
    // matches what is stored.
    void resetAllSettings();

    // --- Motion --------------------------------------------------------------------------------

    // True when the reduceMotion setting is on, or the level is "reduced", or else the system asks
    // for less motion (low-power mode, then the desktop's switch; read only when the settings did
    // not decide).
    bool prefersReducedMotion() const;
    // The animation of every island state change, computed afresh from the settings.
    IslandAnimation islandAnimation() const;
    // The fade of the compact island's hover hint.
    IslandAnimation compactHintFadeAnimation() const;
    // Runs `change` inside the island animation: changes of state it makes are delivered with
    // changeAnimation() set. The status menu's open entry and the hot key wrap setState in it.
    void withIslandAnimation(const std::function<void()> &change);
    // While a change is being delivered (didChangeState, the change signals): the animation it is
    // made with, or none when it is made without one.
    std::optional<IslandAnimation> changeAnimation() const { return m_changeAnimation; }

    // --- State machine -------------------------------------------------------------------------

    IslandState currentState() const { return m_currentState; }
    bool isHovering() const { return m_isHovering; }
    bool compactHoverHint() const { return m_compactHoverHint; }
    bool lockFullExpandedInPlace() const { return m_lockFullExpandedInPlace; }
    bool isPresentationHeld() const { return m_isPresentationHeld; }
    int menuTrackingCount() const { return m_menuTrackingCount; }
    // While true, leaving the island or reaching expanded arms no dismissal (set by the window
    // controller while the panels grow).
    bool suppressDismissScheduling() const { return m_suppressDismissScheduling; }
    void setSuppressDismissScheduling(bool suppress) { m_suppressDismissScheduling = suppress; }

    // Pending timed transitions.
    bool isAutoDismissPending() const { return m_autoDismissWorkItem.isActive(); }
    bool isFullExpandedDismissPending() const { return m_fullExpandedDismissWorkItem.isActive(); }
    bool isHoverActivationPending() const { return m_hoverActivationWorkItem.isActive(); }

    // Called on each real change of state, before the change signal and the state machine's own
    // steps. Installed by the island window controller.
    std::function<void(IslandState oldState, IslandState newState)> didChangeState;

    // Assigns the state, without an animation of its own. Assigning the current state does
    // nothing at all.
    void setState(IslandState state);
    // Unless already fullExpanded: cancels the two dismissals and opens the palette (animated).
    void expandToFull();
    // Closes the island (animated) and cancels every timed transition; while the palette is locked
    // open it only cancels the palette's pending dismissal.
    void collapse();
    // The palette's keyboard session holds the island open: no timed dismissal until released.
    void holdPresentation();
    // The session's end lets go (no timer is armed here).
    void releasePresentation();
    // New-copy feedback, when the clipboard module is on and the palette is not open: the peek
    // opens (or stays open) and, with `scheduleDismiss`, its auto-dismiss restarts.
    void presentNewItem(bool scheduleDismiss);
    // The pointer entered (true) or left (false) the island's surface.
    void setHovering(bool entered);
    // Arms the peek's collapse after `delay` seconds, or after the setting's delay when
    // `useSetting`; a delay that is not above 0, or infinite, arms nothing; so does a held
    // presentation.
    void scheduleAutoDismiss(double delay, bool useSetting);
    // Arms the palette's collapse 0.4 s after the pointer left (unless locked, held or under a
    // menu). When it falls due and the island windows still have the pointer, the exit was stale:
    // the island counts as hovered again instead.
    void scheduleFullExpandedDismiss();
    // Locking cancels the palette's pending dismissal; unlocking with the pointer outside arms it.
    void toggleLockFullExpanded();

    // The screen the island is presented on; none: a zero frame and no notch.
    void updatePresentationScreen(const IslandScreen *screen);
    QRectF presentationScreenFrame() const { return m_presentationScreenFrame; }
    bool presentationHasNotch() const { return m_presentationHasNotch; }
    std::optional<QRectF> presentationNotchRect() const { return m_presentationNotchRect; }

    // The live island windows, or none. Not owned: the controller clears it before it goes.
    void setIslandWindows(IslandWindows *windows) { m_islandWindows = windows; }

    // The island's content size for `state` on the presentation screen, and for a screen with the
    // given notch size (none: a screen without a notch). Points.
    QSizeF islandSize(IslandState state) const;
    QSizeF islandSize(IslandState state, std::optional<QSizeF> notch) const;

    // The feedback when the pointer enters the notch: only on a screen with a notch, while compact,
    // and more than 0.6 s after the last one played.
    void playNotchEntryHaptic();

public Q_SLOTS:
    // A menu of the app began or ended tracking (nested menus count).
    void menuDidBeginTracking();
    void menuDidEndTracking();

Q_SIGNALS:
    void currentStateChanged(IslandState state);
    void isHoveringChanged(bool hovering);
    void compactHoverHintChanged(bool hint);
    void notchlessStyleChanged(NotchlessIslandStyle style);
    void islandAccentChanged(IslandAccent accent);
    void presentationScreenFrameChanged(const QRectF &frame);
    void presentationHasNotchChanged(bool hasNotch);
    void presentationNotchRectChanged();
    void lockFullExpandedInPlaceChanged(bool locked);

private:
    void assignHovering(bool hovering);
    void updateHoverHint();
    void hoverActivationFired();
    void fullExpandedDismissFired();
    void cancelAllWorkItems();
    void publishNotchlessStyle();
    void publishIslandAccent();

    AppSettings *m_settings;
    Scheduler *m_scheduler;
    HapticPerformer *m_haptics;
    SystemMotionSettings *m_motion;
    IslandWindows *m_islandWindows = nullptr;

    IslandState m_currentState = IslandState::compact;
    bool m_isHovering = false;
    bool m_compactHoverHint = false;
    // What the change signals last announced: a write that leaves the reading alone announces
    // nothing. Never read in place of the items.
    NotchlessIslandStyle m_announcedNotchlessStyle = NotchlessIslandStyle::hidden;
    bool m_suppressDismissScheduling = false;
    QRectF m_presentationScreenFrame;
    bool m_presentationHasNotch = false;
    std::optional<QRectF> m_presentationNotchRect;
    IslandAccent m_announcedIslandAccent = IslandAccent::yellow;
    bool m_lockFullExpandedInPlace = false;
    ScheduledWork m_autoDismissWorkItem;
    ScheduledWork m_fullExpandedDismissWorkItem;
    ScheduledWork m_hoverActivationWorkItem;
    bool m_isPresentationHeld = false;
    std::optional<QDateTime> m_lastNotchEntryHapticDate;   // none: never
    int m_menuTrackingCount = 0;
    QList<QMetaObject::Connection> m_menuObservers;
    // The scheduled steps of the notch-entry feedback, by a fresh identifier each.
    std::map<std::uint64_t, ScheduledWork> m_pendingHapticSteps;
    std::uint64_t m_nextHapticStepID = 1;
    std::optional<IslandAnimation> m_changeAnimation;
};
