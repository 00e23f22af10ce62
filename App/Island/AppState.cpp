/*
 * Runs the island's state machine and publishes two settings as properties. Hovering, new items,
 * menus and timers lead to expandToFull(), collapse() or setState(); setState() stores the state,
 * notifies observers, then cancels or arms the timers that fit it. Timers are armed only when no
 * hold, lock or open menu forbids it, and the hover and full-state callbacks check the situation
 * again when they fall due, since it may have changed meanwhile. withIslandAnimation() exposes the
 * animation to observers for exactly as long as a change is being delivered. The sizes and the
 * haptic feedback depend on the notch last given to updatePresentationScreen().
 */
#include "App/Island/AppState.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <utility>

#include "App/Platform/AppSettings.h"
#include "App/Platform/HapticPerformer.h"
#include "App/Platform/Logging.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/SystemMotionSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Shell/AnimationLevel.h"
#include "App/Shell/IslandScreen.h"
#include "App/Shell/IslandWindows.h"
#include "App/Shell/MenuTrackingMonitor.h"
#include "App/Shell/NotchHapticIntensity.h"

namespace {

// Seconds from a setting as a scheduler delay: not a number or negative runs on the next turn of
// the main queue, an absurdly long one waits a day.
std::chrono::milliseconds delayFromSeconds(double seconds)
{
    // Negated on purpose: every comparison with NaN is false, so `seconds <= 0` would let it
    // through to llround().
    if (!(seconds > 0))
        return std::chrono::milliseconds(0);
    constexpr double day = 24 * 60 * 60;
    // Capped before the multiplication, which keeps llround() in range even for infinity. 0.25
    // gives 250 ms; 200000 is cut to 86400 seconds.
    return std::chrono::milliseconds(std::llround(std::min(seconds, day) * 1000.0));
}

} // namespace

AppState::AppState(const Environment &environment, QObject *parent)
    : QObject(parent)
    , m_settings(environment.settings)
    , m_scheduler(environment.scheduler)
    , m_haptics(environment.haptics)
    , m_motion(environment.motion)
{
    Q_ASSERT(m_settings && m_scheduler);
    // Taken before connecting, so the first change is compared with what the settings read now and
    // not with the members' initial values.
    m_announcedNotchlessStyle = notchlessStyle();
    m_announcedIslandAccent = islandAccent();
    connect(&m_settings->notchlessStyle, &SettingItem::changed, this, &AppState::publishNotchlessStyle);
    connect(&m_settings->islandAccent, &SettingItem::changed, this, &AppState::publishIslandAccent);
    // The lock used to be kept across launches; it now always starts off.
    if (m_settings->formerLockFullExpandedInPlace.isStored())
        m_settings->formerLockFullExpandedInPlace.reset();
    if (MenuTrackingMonitor *menus = environment.menus) {
        m_menuObservers.append(connect(menus, &MenuTrackingMonitor::didBeginTracking, this,
                                       &AppState::menuDidBeginTracking));
        m_menuObservers.append(connect(menus, &MenuTrackingMonitor::didEndTracking, this,
                                       &AppState::menuDidEndTracking));
    }
}

AppState::~AppState()
{
    // QObject's own destructor would drop these connections only after this class's members are
    // gone.
    for (const QMetaObject::Connection &observer : std::as_const(m_menuObservers))
        disconnect(observer);
}

bool AppState::isQuitHotkeyAllowed(const AppSettings &settings)
{
    return settings.allowQuitHotkey.value();
}

// --- Settings ------------------------------------------------------------------------------------

NotchlessIslandStyle AppState::notchlessStyle() const
{
    return storedNotchlessIslandStyle(*m_settings);
}

// The item's change signal announces the new style.
void AppState::setNotchlessStyle(NotchlessIslandStyle style)
{
    m_settings->notchlessStyle.set(rawValue(style));
}

IslandAccent AppState::islandAccent() const
{
    return storedIslandAccent(*m_settings);
}

// The item's change signal announces the new accent.
void AppState::setIslandAccent(IslandAccent accent)
{
    m_settings->islandAccent.set(rawValue(accent));
}

void AppState::publishNotchlessStyle()
{
    const NotchlessIslandStyle style = notchlessStyle();
    if (style == m_announcedNotchlessStyle)
        return;
    // Remembered before the signal, so a slot that writes the setting again is compared with the
    // style just announced.
    m_announcedNotchlessStyle = style;
    Q_EMIT notchlessStyleChanged(style);
}

void AppState::publishIslandAccent()
{
    const IslandAccent accent = islandAccent();
    if (accent == m_announcedIslandAccent)
        return;
    // Same order as in publishNotchlessStyle(), for the same reason.
    m_announcedIslandAccent = accent;
    Q_EMIT islandAccentChanged(accent);
}

void AppState::resetAllSettings()
{
    // Removed, not assigned: assigning would store the defaults again. The items' change signals
    // announce the two published settings.
    m_settings->resetAll();
}

// --- Motion --------------------------------------------------------------------------------------

bool AppState::prefersReducedMotion() const
{
    if (m_settings->reduceMotion.value()
        || m_settings->animationLevel.value() == rawValue(AnimationLevel::reduced))
        return true;
    return m_motion && (m_motion->isLowPowerModeEnabled() || m_motion->reduceMotionEnabled());
}

IslandAnimation AppState::islandAnimation() const
{
    const bool reduced = prefersReducedMotion();
    // With reduced motion the level, speed and bounce settings are not read; the other arguments
    // are only fillers.
    if (reduced)
        return islandAnimationFor(true, {}, 0, 0);
    return islandAnimationFor(false, m_settings->animationLevel.value(), m_settings->animationSpeed.value(),
                              m_settings->bounceAmount.value());
}

IslandAnimation AppState::compactHintFadeAnimation() const
{
    return compactHintFadeFor(prefersReducedMotion(), m_settings->animationSpeed.value());
}

void AppState::withIslandAnimation(const std::function<void()> &change)
{
    // Calls nest: expandToFull() reaches updateHoverHint() through setState(), and both come here.
    // The inner call puts the outer animation back, so the rest of the outer change still sees it.
    // Work that `change` merely schedules runs later, without this animation.
    const std::optional<IslandAnimation> outer = std::exchange(m_changeAnimation, islandAnimation());
    change();
    m_changeAnimation = outer;
}

// --- State machine -------------------------------------------------------------------------------

void AppState::setState(IslandState state)
{
    const IslandState old = m_currentState;
    if (old == state)
        return;
    // Assigned before anyone is told, so observers read the new state and a nested setState() with
    // the same value returns at once.
    m_currentState = state;
    if (didChangeState)
        didChangeState(old, state);
    Q_EMIT currentStateChanged(state);
    qCDebug(lcIsland).nospace() << "state " << qUtf8Printable(name(old)) << " -> "
                                << qUtf8Printable(name(state)) << " hovering=" << m_isHovering;
    // The hint exists only in compact, so leaving that state drops it, and returning with the
    // pointer still inside brings it back.
    updateHoverHint();
    switch (state) {
    case IslandState::expanded:
        // This timer belongs to the full state, which has just been left or was never entered.
        m_fullExpandedDismissWorkItem.cancel();
        if (!m_suppressDismissScheduling)
            scheduleAutoDismiss(0, true);
        break;
    case IslandState::fullExpanded:
        // Nothing is armed here: the full state's dismissal starts when the pointer leaves, a menu
        // closes or the lock is released.
        m_autoDismissWorkItem.cancel();
        break;
    case IslandState::compact:
        m_autoDismissWorkItem.cancel();
        m_fullExpandedDismissWorkItem.cancel();
        break;
    }
}

void AppState::expandToFull()
{
    if (m_currentState == IslandState::fullExpanded)
        return;
    // The hover activation may stay pending; if it fires later, hoverActivationFired() finds the
    // full state and does nothing.
    m_autoDismissWorkItem.cancel();
    m_fullExpandedDismissWorkItem.cancel();
    withIslandAnimation([this] { setState(IslandState::fullExpanded); });
}

void AppState::collapse()
{
    // The lock counts only in the full state; an island that is merely expanded still closes with
    // the lock on.
    if (m_currentState == IslandState::fullExpanded && m_lockFullExpandedInPlace) {
        m_fullExpandedDismissWorkItem.cancel();
        return;
    }
    cancelAllWorkItems();
    withIslandAnimation([this] { setState(IslandState::compact); });
}

void AppState::holdPresentation()
{
    // The flag keeps both schedule functions from arming a new dismissal, while the cancel removes
    // what is already pending, including a hover activation.
    m_isPresentationHeld = true;
    cancelAllWorkItems();
}

void AppState::releasePresentation()
{
    m_isPresentationHeld = false;
}

void AppState::presentNewItem(bool scheduleDismiss)
{
    if (!m_settings->clipboardEnabled.value() || m_currentState == IslandState::fullExpanded)
        return;
    // With `scheduleDismiss` false, an island that is already expanded is left without a timer by
    // this cancel. One opened from compact still gets a timer from setState(), unless scheduling
    // is suppressed.
    m_autoDismissWorkItem.cancel();
    withIslandAnimation([this] {
        if (m_currentState == IslandState::compact)
            setState(IslandState::expanded);
    });
    // Needed when the island was already expanded, because setState() did not run then. After an
    // opening it just replaces the timer setState() armed, as scheduleAutoDismiss() cancels first.
    if (scheduleDismiss)
        scheduleAutoDismiss(0, true);
}

void AppState::setHovering(bool entered)
{
    const bool wasHovering = m_isHovering;
    if (entered != wasHovering)
        qCDebug(lcIsland).nospace() << "hover " << entered << " state=" << qUtf8Printable(name(m_currentState));
    // Must come before updateHoverHint(), which computes the hint from this flag.
    assignHovering(entered);
    updateHoverHint();

    if (entered) {
        // Repeated entries give no second haptic.
        if (!wasHovering)
            playNotchEntryHaptic();
        // An island under the pointer is not dismissed; the next leave arms the timer afresh.
        m_autoDismissWorkItem.cancel();
        m_fullExpandedDismissWorkItem.cancel();
        if (m_currentState == IslandState::fullExpanded) {
            m_hoverActivationWorkItem.cancel();
        } else if (!wasHovering) {
            // A repeated entry without a leave keeps the running activation timer.
            const auto delay = delayFromSeconds(m_settings->hoverExpandDelay.value());
            m_hoverActivationWorkItem = m_scheduler->asyncAfter(delay, [this] { hoverActivationFired(); });
        }
        return;
    }

    // Leaving before the hover delay has run out means the island does not open.
    m_hoverActivationWorkItem.cancel();
    if (m_suppressDismissScheduling)
        return;
    // The expanded state waits for the delay from the settings, the full state for the fixed 400
    // ms. Compact has nothing to dismiss.
    if (m_currentState == IslandState::expanded)
        scheduleAutoDismiss(0, true);
    else if (m_currentState == IslandState::fullExpanded)
        scheduleFullExpandedDismiss();
}

void AppState::hoverActivationFired()
{
    // Both conditions are checked again, as the island may have been opened by other means during
    // the delay.
    if (m_isHovering && m_currentState != IslandState::fullExpanded)
        expandToFull();
}

void AppState::scheduleAutoDismiss(double delay, bool useSetting)
{
    // Cancelled before the checks, so a call that ends up arming nothing still removes the earlier
    // timer.
    m_autoDismissWorkItem.cancel();
    if (m_isPresentationHeld)
        return;
    const double seconds = useSetting ? m_settings->expandedAutoDismissDelay.value() : delay;
    // 0, negative and not a number mean never; so does an infinite delay.
    if (!(seconds > 0) || std::isinf(seconds))
        return;
    // Infinity had to be turned away above, since delayFromSeconds() would make it one day. A
    // delay of 2.5 collapses the island after 2500 ms.
    m_autoDismissWorkItem = m_scheduler->asyncAfter(delayFromSeconds(seconds), [this] { collapse(); });
}

void AppState::scheduleFullExpandedDismiss()
{
    m_fullExpandedDismissWorkItem.cancel();
    if ((m_currentState == IslandState::fullExpanded && m_lockFullExpandedInPlace)
        || m_isPresentationHeld || m_menuTrackingCount != 0)
        return;
    m_fullExpandedDismissWorkItem =
        m_scheduler->asyncAfter(fullExpandedDismissDelay, [this] { fullExpandedDismissFired(); });
}

void AppState::fullExpandedDismissFired()
{
    // The lock is not tested here: toggleLockFullExpanded() cancels this timer when locking, and
    // collapse() refuses while locked.
    if (m_currentState != IslandState::fullExpanded || m_isHovering || m_menuTrackingCount != 0
        || m_isPresentationHeld)
        return;
    if (m_islandWindows && m_islandWindows->isPointerOverIsland()) {
        // The leave event was stale (the panel moved or grew under the pointer).
        qCDebug(lcIsland) << "ignoring stale hover exit: pointer still over the island";
        // Sets the flag without going through setHovering(), so there is no haptic and no
        // activation timer. No dismissal is armed either; that waits for the next leave.
        assignHovering(true);
        updateHoverHint();
        return;
    }
    collapse();
}

void AppState::toggleLockFullExpanded()
{
    // Flipped first, because scheduleFullExpandedDismiss() refuses to arm while the lock is set.
    m_lockFullExpandedInPlace = !m_lockFullExpandedInPlace;
    Q_EMIT lockFullExpandedInPlaceChanged(m_lockFullExpandedInPlace);
    if (m_lockFullExpandedInPlace)
        m_fullExpandedDismissWorkItem.cancel();
    else if (m_currentState == IslandState::fullExpanded && !m_isHovering
             && !m_suppressDismissScheduling)
        scheduleFullExpandedDismiss();
}

void AppState::menuDidBeginTracking()
{
    ++m_menuTrackingCount;
    m_fullExpandedDismissWorkItem.cancel();
}

void AppState::menuDidEndTracking()
{
    // With a menu and its submenu open the count is 2: the first end makes it 1 and returns, the
    // second makes it 0 and goes on. An end without a begin leaves 0, not -1, which would block
    // dismissal because the checks test for nonzero.
    if (m_menuTrackingCount >= 2) {
        --m_menuTrackingCount;
        return;
    }
    m_menuTrackingCount = 0;
    // A leave during menu tracking armed nothing, so the dismissal it would have started is armed
    // now.
    if (!m_isHovering && m_currentState == IslandState::fullExpanded)
        scheduleFullExpandedDismiss();
}

void AppState::updatePresentationScreen(const IslandScreen *screen)
{
    const QRectF frame = screen ? screen->frame() : QRectF();
    const bool hasNotch = screen && screen->hasNotch();
    const std::optional<QRectF> notch = screen ? screen->notchRect() : std::nullopt;
    // Each value is stored and announced in turn, so a slot on the frame's signal still reads the
    // previous notch values.
    if (m_presentationScreenFrame != frame) {
        m_presentationScreenFrame = frame;
        Q_EMIT presentationScreenFrameChanged(frame);
    }
    if (m_presentationHasNotch != hasNotch) {
        m_presentationHasNotch = hasNotch;
        Q_EMIT presentationHasNotchChanged(hasNotch);
    }
    if (m_presentationNotchRect != notch) {
        m_presentationNotchRect = notch;
        Q_EMIT presentationNotchRectChanged();
    }
}

QSizeF AppState::islandSize(IslandState state) const
{
    // Both are required: a screen that reports a notch but gives no rectangle gets the notchless
    // sizes.
    if (!m_presentationHasNotch || !m_presentationNotchRect)
        return islandSize(state, std::nullopt);
    return islandSize(state, m_presentationNotchRect->size());
}

QSizeF AppState::islandSize(IslandState state, std::optional<QSizeF> notch) const
{
    // For a notch of 200 by 32 this gives 940 by 262 in full, 540 by 32 expanded, and in compact
    // 200 by 32, or 312 by 32 with the hover hint.
    switch (state) {
    case IslandState::fullExpanded:
        return notch ? QSizeF(940, notch->height() + 230) : QSizeF(940, 266);
    case IslandState::expanded:
        return notch ? QSizeF(notch->width() + 340, notch->height()) : QSizeF(480, 36);
    case IslandState::compact:
        // Without a notch there is no hover widening: the notchless style decides alone.
        if (!notch)
            return compactContentSize(notchlessStyle());
        // The hint is the live one, even when the caller asks about another notch.
        return QSizeF(notch->width() + (m_compactHoverHint ? 112 : 0), notch->height());
    }
    // Reached only by a value outside the three states; the result is an invalid size.
    return {};
}

void AppState::playNotchEntryHaptic()
{
    const QDateTime now = m_scheduler->now();
    if (!m_presentationHasNotch || m_currentState != IslandState::compact)
        return;
    // Exactly 600 ms is still too soon; 601 ms plays.
    if (m_lastNotchEntryHapticDate
        && m_lastNotchEntryHapticDate->msecsTo(now) <= notchEntryHapticSpacing.count())
        return;
    const qint64 intensity = m_settings->notchHapticIntensity.value();
    if (intensity == rawValue(NotchHapticIntensity::off))
        return;
    // Recorded only past all the checks, so an entry that was refused or switched off does not
    // delay the next one.
    m_lastNotchEntryHapticDate = now;
    m_pendingHapticSteps.clear();
    for (const HapticStep &step : notchEntryHapticSteps(intensity)) {
        // Identifiers are not reused when the map is cleared, so a step can erase only its own
        // entry, not one of a later entry into the notch.
        const std::uint64_t id = m_nextHapticStepID++;
        const HapticPattern pattern = step.pattern;
        m_pendingHapticSteps[id] = m_scheduler->asyncAfter(step.delay, [this, id, pattern] {
            // Erasing drops this step's own handle; the work itself stays alive until it returns.
            m_pendingHapticSteps.erase(id);
            if (m_haptics)
                m_haptics->perform(pattern);
        });
    }
}

// --- Helpers -------------------------------------------------------------------------------------

void AppState::assignHovering(bool hovering)
{
    if (m_isHovering == hovering)
        return;
    // Set before the signal, so slots that call isHovering() see the new value.
    m_isHovering = hovering;
    Q_EMIT isHoveringChanged(hovering);
}

void AppState::updateHoverHint()
{
    // On a screen without a notch the hint stays off, in line with the compact size there, which
    // ignores it.
    const bool hint = m_isHovering && m_currentState == IslandState::compact && m_presentationHasNotch;
    if (hint == m_compactHoverHint)
        return;
    withIslandAnimation([this, hint] {
        m_compactHoverHint = hint;
        Q_EMIT compactHoverHintChanged(hint);
    });
}

// Haptic steps are not touched here; feedback that has begun plays to its end.
void AppState::cancelAllWorkItems()
{
    m_autoDismissWorkItem.cancel();
    m_fullExpandedDismissWorkItem.cancel();
    m_hoverActivationWorkItem.cancel();
}
