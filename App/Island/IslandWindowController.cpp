/*
 * Keeps one panel per target display and fits its size, place and visibility to the app state, the
 * settings and the desktop. show() builds the panels and wires up the signals; until then
 * rebuildPanels does nothing. Opening resizes the panels synchronously through didChangeState,
 * while the queued handlers run later and delay the shrink. Panels live in m_panels by display id,
 * and m_hiddenForFullscreen marks the ids whose panel must stay hidden.
 */
#include "App/Island/IslandWindowController.h"

#include <QGuiApplication>
#include <QWindow>

#include "App/Island/IslandContainerView.h"
#include "App/Island/ScreenDetector.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/DesktopWindows.h"
#include "App/Platform/Logging.h"
#include "App/Platform/ScreenCaptureExclusion.h"
#include "App/Platform/UserDefaults.h"
#include "App/Island/AppState.h"
#include "App/Shell/IslandScreen.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Becomes null by itself when the controller is destroyed; a controller made later replaces an
// earlier one here.
QPointer<IslandWindowController> s_current;

// A display as AppState's presentation screen.
class PresentedScreen final : public IslandScreen
{
public:
    // Keeps its own copy of the display, so its answers do not depend on the list the display came
    // from.
    explicit PresentedScreen(DisplayScreen screen) : m_screen(std::move(screen)) {}
    QRectF frame() const override { return m_screen.frame; }
    bool hasNotch() const override { return m_screen.hasNotch(); }
    std::optional<QRectF> notchRect() const override { return ScreenDetector::notchRect(m_screen); }

private:
    DisplayScreen m_screen;
};

bool within(qreal a, qreal b, qreal tolerance)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace

IslandWindowController::IslandWindowController(const Environment &environment, QObject *parent)
    : QObject(parent)
    , m_appState(environment.appState)
    , m_screens(environment.screens)
    , m_windows(environment.windows)
    , m_captureExclusion(environment.captureExclusion)
    , m_scheduler(environment.scheduler)
    , m_settings(environment.settings)
    , m_rootViewFactory(environment.rootViewFactory)
{
    Q_ASSERT(m_appState && m_screens && m_windows && m_captureExclusion && m_scheduler && m_settings);
    s_current = this;
    m_appState->setIslandWindows(this);
}

IslandWindowController::~IslandWindowController()
{
    // Signals and timers are cut first, so that no handler runs while the panels below are being
    // deleted.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_fullscreenPoll.cancel();
    m_shrinkWorkItem.cancel();
    m_growSettleWork.clear();
    // The hook captures this controller, so it must be gone before the controller is.
    m_appState->didChangeState = nullptr;
    m_appState->setIslandWindows(nullptr);
    for (auto &[id, panel] : m_panels)
        delete panel;
    m_panels.clear();
}

IslandWindowController *IslandWindowController::current()
{
    return s_current;
}

// --- Geometry --------------------------------------------------------------------------------------

QSizeF IslandWindowController::panelSize(bool expanded, std::optional<QSizeF> notch,
                                         bool compactHoverHint, NotchlessIslandStyle style)
{
    if (expanded) {
        // The notch decides the width only above 624, where adding 464 passes 1088. A 200 x 32
        // notch gives 1088 x 302.
        if (notch)
            return {std::max(1088.0, notch->width() + 464), notch->height() + 270};
        return {1088, 306};
    }
    // A 200 x 32 notch gives a closed panel of 212 x 32, or 324 x 32 with the hover hint. The hint
    // has no effect on the notchless size below.
    if (notch)
        return {notch->width() + 12 + (compactHoverHint ? 112 : 0), notch->height()};
    // Half the content's height is added at either side: content of 100 x 28 gives a panel of 128
    // x 28.
    const QSizeF content = compactContentSize(style);
    return {content.width() + content.height(), content.height()};
}

QRect IslandWindowController::panelFrame(const DisplayScreen &screen, QSizeF size)
{
    // The notch's own centre wins over the display's, as the two side areas may differ in width.
    // Position and size are rounded separately, halves away from zero: a width of 545 around
    // centre 756 starts at 483.5, which becomes 484.
    qreal centre = screen.frame.center().x();
    if (const auto notch = ScreenDetector::notchRect(screen))
        centre = notch->center().x();
    // Whole pixels: the window system places windows on them.
    return QRect(int(std::lround(centre - size.width() / 2)), int(std::lround(screen.frame.top())),
                 int(std::lround(size.width())), int(std::lround(size.height())));
}

bool IslandWindowController::coversScreen(const QList<QRectF> &windowFrames, const DisplayScreen &screen)
{
    // One single window must match the display on all four values. A window one point short still
    // counts, but one that leaves room for a 28-point bar does not, nor does one stretched over
    // two displays.
    constexpr qreal tolerance = 1.5;
    const QRectF &s = screen.frame;
    return std::any_of(windowFrames.begin(), windowFrames.end(), [&](const QRectF &w) {
        return within(w.x(), s.x(), tolerance) && within(w.y(), s.y(), tolerance)
            && within(w.width(), s.width(), tolerance) && within(w.height(), s.height(), tolerance);
    });
}

// Reads the notch from the panel, so the panel's metrics must be set before this is called.
QSizeF IslandWindowController::sizeFor(const IslandPanel *panel, bool expanded) const
{
    return panelSize(expanded, panel->islandMetrics().notchSize, m_appState->compactHoverHint(),
                     m_appState->notchlessStyle());
}

// --- Screens and panels ----------------------------------------------------------------------------

QList<DisplayScreen> IslandWindowController::targetScreens() const
{
    const QString choice = m_appState->settings().displayIdentifier.value();
    if (choice == u"all")
        return m_screens->screens();
    // An id that matches no connected display falls through to the automatic choice, so the island
    // still appears somewhere.
    if (!choice.isEmpty()) {
        if (auto screen = ScreenDetector::screenWithID(*m_screens, choice))
            return {*screen};
    }
    // Automatic, or the chosen display is gone: the display under the pointer, chosen afresh at
    // every rebuild.
    if (auto screen = ScreenDetector::screenUnderMouse(*m_screens))
        return {*screen};
    if (auto screen = m_screens->mainScreen())
        return {*screen};
    const QList<DisplayScreen> all = m_screens->screens();
    if (!all.isEmpty())
        return {all.first()};
    return {};
}

std::optional<DisplayScreen> IslandWindowController::presentationScreen(
    const QList<DisplayScreen> &targets) const
{
    if (targets.isEmpty())
        return std::nullopt;
    // With several targets the order is the first with a notch, then the main display if it is
    // among them, then the first in the list.
    if (targets.size() == 1)
        return targets.first();
    for (const DisplayScreen &screen : targets) {
        if (screen.hasNotch())
            return screen;
    }
    if (const auto main = m_screens->mainScreen()) {
        for (const DisplayScreen &screen : targets) {
            if (screen.id == main->id)
                return screen;
        }
    }
    return targets.first();
}

IslandPanel *IslandWindowController::makePanel(const DisplayScreen &screen)
{
    const auto main = m_screens->mainScreen();
    // The main display's notch only gives the starting size; the metrics set next come from the
    // panel's own display, and sizeFor below relies on them.
    auto *panel = new IslandPanel(main ? IslandMetrics::measureNotch(*main) : std::nullopt);
    panel->setIslandMetrics({IslandMetrics::measureNotch(screen)});
    // The settings are read at each key press, so a changed hotkey setting applies without
    // rebuilding the panel.
    panel->setQuitKeyAllowed(
        [settings = m_settings] { return AppState::isQuitHotkeyAllowed(*settings); });
    panel->setShapeSender([windows = m_windows] { windows->sendPendingRequests(); });
    QWidget *root = m_rootViewFactory ? m_rootViewFactory(panel) : new QWidget;
    // The root keeps the open size in every state; the compact panel crops it.
    root->resize(sizeFor(panel, true).toSize());
    // Handed over only after its resize: the panel centres the root at this moment and does not
    // watch the root's later size changes.
    panel->setRootView(root);
    return panel;
}

void IslandWindowController::rebuildPanels()
{
    if (!m_isShowing)
        return;
    const QList<DisplayScreen> targets = targetScreens();
    QSet<QString> targetIDs;
    for (const DisplayScreen &screen : targets) {
        if (!screen.id.isEmpty())
            targetIDs.insert(screen.id);
    }
    // Panels whose display is no longer a target go first. deleteLater keeps such a panel alive
    // until control is back in the event loop, so code still running inside it can finish.
    for (auto it = m_panels.begin(); it != m_panels.end();) {
        if (targetIDs.contains(it->first)) {
            ++it;
            continue;
        }
        it->second->orderOut();
        it->second->deleteLater();
        // A mark left behind would keep a new panel for the same id from being shown at the end of
        // this method.
        m_hiddenForFullscreen.remove(it->first);
        it = m_panels.erase(it);
    }
    // Without a target the app state keeps the presentation screen it had.
    if (const auto screen = presentationScreen(targets)) {
        const PresentedScreen presented(*screen);
        m_appState->updatePresentationScreen(&presented);
    }
    if (targets.isEmpty())
        return;

    // The peek and the palette share the open panel size, so only compact matters here.
    const bool expanded = m_appState->currentState() != IslandState::compact;
    const bool compositing = m_windows->hasCompositingManager();
    const bool excluded = !m_appState->settings().showInScreenRecordings.value();
    for (const DisplayScreen &screen : targets) {
        if (screen.id.isEmpty())
            continue; // no identity, no panel
        // A new id inserts a null entry, which makePanel fills through the reference at once; the
        // other loops over m_panels use the pointers without a check.
        IslandPanel *&panel = m_panels[screen.id];
        if (!panel) {
            panel = makePanel(screen);
        } else {
            // The display may have changed under the same id (another mode, another monitor on
            // the port): measure again, so that the panel and the surface inside agree.
            panel->setIslandMetrics({IslandMetrics::measureNotch(screen)});
            // The resize alone does not re-centre the root; setFrame below does, even for a hidden
            // panel.
            if (QWidget *root = panel->rootView())
                root->resize(sizeFor(panel, true).toSize());
        }
        panel->setCompositing(compositing);
        panel->setFrame(panelFrame(screen, sizeFor(panel, expanded)));
        m_captureExclusion->setExcluded(panel, excluded);
        if (!m_hiddenForFullscreen.contains(screen.id))
            panel->orderFront();
    }
}

void IslandWindowController::resizePanels(bool expanded)
{
    for (auto &[id, panel] : m_panels) {
        // A panel whose display is gone keeps its old frame until rebuildPanels removes it.
        const auto screen = ScreenDetector::screenWithID(*m_screens, id);
        if (!screen)
            continue;
        panel->setFrame(panelFrame(*screen, sizeFor(panel, expanded)));
    }
}

void IslandWindowController::applyCaptureSetting()
{
    // The setting says shown while the platform call wants excluded, hence the negation.
    const bool excluded = !m_appState->settings().showInScreenRecordings.value();
    for (auto &[id, panel] : m_panels)
        m_captureExclusion->setExcluded(panel, excluded);
}

void IslandWindowController::refreshTrackingAreas()
{
    // A panel that grew or shrank under a still pointer gets no enter or leave event from the
    // window system: its surface asks where the pointer is now.
    for (auto &[id, panel] : m_panels) {
        // The plain widget used when there is no root view factory fails this cast and is skipped.
        if (auto *container = qobject_cast<IslandContainerView *>(panel->rootView()))
            container->refreshHover();
    }
    Q_EMIT trackingAreasRefreshed();
}

// --- Following the state ---------------------------------------------------------------------------

void IslandWindowController::show()
{
    if (m_isShowing)
        return;
    m_isShowing = true;
    // The values the panels are built from are recorded first, so that a later signal repeating
    // one of them is recognised and dropped.
    m_lastState = m_appState->currentState();
    m_lastHoverHint = m_appState->compactHoverHint();
    m_lastStyle = m_appState->notchlessStyle();
    m_lastDisplayIdentifier = m_appState->settings().displayIdentifier.value();
    m_lastHideOnFullscreen = m_appState->settings().hideOnFullscreen.value();
    rebuildPanels();

    // Opening grows the panels inside the change itself, before the island's content animates.
    m_appState->didChangeState = [this](IslandState oldState, IslandState newState) {
        // Going from the peek to the palette needs no resize, as the panel already has its open
        // size.
        if (oldState == IslandState::compact && newState != IslandState::compact) {
            resizePanels(true);
            refreshTrackingAreas();
        }
    };

    m_connections.append(connect(m_screens, &ScreenList::screensChanged, this, [this] {
        rebuildPanels();
        resizePanels(m_appState->currentState() != IslandState::compact);
    }));
    const AppSettings &settings = *m_settings;
    m_connections.append(connect(&settings.showInScreenRecordings, &SettingItem::changed, this,
                                 &IslandWindowController::applyCaptureSetting));
    m_connections.append(connect(&settings.displayIdentifier, &SettingItem::changed, this,
                                 &IslandWindowController::handleDisplayChoice));
    m_connections.append(connect(&settings.hideOnFullscreen, &SettingItem::changed, this,
                                 &IslandWindowController::handleHideOnFullscreen));
    // The reactions to published state run on a later pass of the event loop, after the change
    // and whatever the changing code did next; repeats are dropped.
    m_connections.append(connect(
        m_appState, &AppState::currentStateChanged, this,
        [this](IslandState state) {
            if (state == m_lastState)
                return;
            m_lastState = state;
            handleStateChange(state);
        },
        Qt::QueuedConnection));
    m_connections.append(connect(
        m_appState, &AppState::compactHoverHintChanged, this,
        [this](bool hint) {
            if (hint == m_lastHoverHint)
                return;
            m_lastHoverHint = hint;
            handleCompactHoverHint(hint);
        },
        Qt::QueuedConnection));
    m_connections.append(connect(
        m_appState, &AppState::notchlessStyleChanged, this,
        [this](NotchlessIslandStyle style) {
            if (style == m_lastStyle)
                return;
            m_lastStyle = style;
            handleNotchlessStyle();
        },
        Qt::QueuedConnection));
    m_connections.append(connect(m_windows, &DesktopWindows::currentDesktopChanged, this,
                                 &IslandWindowController::updateFullscreenVisibility));
    if (m_windows->announcesFullscreenChanges()) {
        // The window manager tells of every change: nothing needs to be asked while none comes.
        m_connections.append(connect(m_windows, &DesktopWindows::fullscreenWindowsMayHaveChanged, this,
                                     &IslandWindowController::updateFullscreenVisibility));
    } else {
        m_fullscreenPoll =
            m_scheduler->repeating(fullscreenPollInterval, [this] { updateFullscreenVisibility(); });
    }
    // A fullscreen window may already be there at the start, before any signal or poll reports it.
    updateFullscreenVisibility();
}

void IslandWindowController::handleDisplayChoice()
{
    // Panels are rebuilt only when the display choice changed, not on every write of it.
    const QString choice = m_appState->settings().displayIdentifier.value();
    if (choice != m_lastDisplayIdentifier) {
        m_lastDisplayIdentifier = choice;
        rebuildPanels();
        if (m_appState->currentState() == IslandState::compact)
            resizePanels(false);
    }
}

void IslandWindowController::handleHideOnFullscreen()
{
    const bool hide = m_appState->settings().hideOnFullscreen.value();
    if (hide != m_lastHideOnFullscreen) {
        // Switching the setting off brings hidden panels back too, because nothing then counts as
        // covered.
        m_lastHideOnFullscreen = hide;
        updateFullscreenVisibility();
    }
}

void IslandWindowController::handleStateChange(IslandState state)
{
    if (m_panels.empty())
        return;
    // A shrink left from an earlier closing would otherwise fire early after a quick reopen and
    // close, and cut into the second closing animation.
    m_shrinkWorkItem.cancel();
    if (state == IslandState::compact) {
        // The island can close before the growth has settled, so the suppression is lifted here
        // without waiting for that work.
        m_appState->setSuppressDismissScheduling(false);
        refrontKeyPanels();
        scheduleShrink(shrinkDelay);
        return;
    }
    // While the panels grow, no dismissal is armed; the one the change armed is taken back and
    // armed afresh once the growth has settled.
    m_appState->setSuppressDismissScheduling(true);
    m_appState->scheduleAutoDismiss(0, false); // cancels the pending auto-dismiss, arms nothing
    if (m_appState->isFullExpandedDismissPending()) {
        // Locking cancels the palette's pending dismissal; unlocking while dismissals are
        // suppressed arms none.
        m_appState->toggleLockFullExpanded();
        m_appState->toggleLockFullExpanded();
    }
    // Finished items are dropped so the list does not grow with every opening. Several may be
    // active at once, since a new opening leaves the earlier ones running.
    std::erase_if(m_growSettleWork, [](const ScheduledWork &work) { return !work.isActive(); });
    m_growSettleWork.push_back(m_scheduler->asyncAfter(growSettleDelay, [this, state] {
        m_appState->setSuppressDismissScheduling(false);
        refreshTrackingAreas();
        // Only the state that scheduled this work may arm its dismissal. If the peek became the
        // palette meanwhile, the peek's item arms nothing and the palette's own item does; a
        // hovering pointer prevents both.
        if (m_appState->currentState() != state || m_appState->isHovering())
            return;
        if (state == IslandState::expanded)
            m_appState->scheduleAutoDismiss(0, true);
        else
            m_appState->scheduleFullExpandedDismiss();
    }));
}

void IslandWindowController::handleCompactHoverHint(bool hint)
{
    // An open panel's size ignores the hint, and the shrink after closing reads the hint's value
    // at that time.
    if (m_appState->currentState() != IslandState::compact)
        return;
    m_shrinkWorkItem.cancel();
    if (hint)
        resizePanels(false); // wider at once
    else
        scheduleShrink(shrinkDelay);
    refreshTrackingAreas();
}

void IslandWindowController::handleNotchlessStyle()
{
    if (m_appState->currentState() != IslandState::compact)
        return;
    resizePanels(false);
    refreshTrackingAreas();
}

void IslandWindowController::scheduleShrink(std::chrono::milliseconds delay)
{
    // Growing happens at once and shrinking later, so the closing animation runs inside the
    // large panel.
    m_shrinkWorkItem = m_scheduler->asyncAfter(delay, [this] {
        // The state is read again when the delay ends, as the island may have been reopened
        // meanwhile.
        if (m_appState->currentState() != IslandState::compact)
            return;
        if (m_windows->isOverviewShowing()) {
            qCDebug(lcIsland) << "desktop overview is open: deferring the window shrink";
            // The retry replaces the finished item in m_shrinkWorkItem, so a reopening can still
            // cancel it.
            scheduleShrink(shrinkRetryDelay);
            return;
        }
        resizePanels(false);
        refreshTrackingAreas();
    });
}

// --- Fullscreen ------------------------------------------------------------------------------------

void IslandWindowController::updateFullscreenVisibility()
{
    // A compositor that started or stopped is noticed here; for an unchanged value setCompositing
    // returns at once.
    const bool compositing = m_windows->hasCompositingManager();
    for (auto &[id, panel] : m_panels)
        panel->setCompositing(compositing);

    // With the setting off the window frames are not asked for, and the empty list leaves no
    // display covered.
    const bool hide = m_appState->settings().hideOnFullscreen.value();
    const QList<QRectF> fullscreen = hide ? m_windows->fullscreenWindowFrames() : QList<QRectF>();
    for (auto &[id, panel] : m_panels) {
        const auto screen = ScreenDetector::screenWithID(*m_screens, id);
        if (!screen)
            continue;
        const bool covered = hide && coversScreen(fullscreen, *screen);
        // Only a change of cover shows or hides a panel. Without the mark, every poll would raise
        // the visible panels again.
        if (m_hiddenForFullscreen.contains(id)) {
            if (covered)
                continue;
            qCDebug(lcIsland).noquote() << "fullscreen: showing panel on" << id;
            m_hiddenForFullscreen.remove(id);
            panel->orderFront();
        } else if (covered) {
            qCDebug(lcIsland).noquote() << "fullscreen: hiding panel on" << id;
            m_hiddenForFullscreen.insert(id);
            panel->orderOut();
        }
    }
}

// --- Seams for the session, the paste and the preview ---------------------------------------------

IslandPanel *IslandWindowController::panelForPresentation() const
{
    // The panel with the keyboard focus comes first, then the one on the display under the
    // pointer, then the first visible one.
    if (const QWindow *focus = QGuiApplication::focusWindow()) {
        for (const auto &[id, panel] : m_panels) {
            if (panel->windowHandle() == focus)
                return panel;
        }
    }
    const QPointF mouse = m_screens->mouseLocation();
    const QList<DisplayScreen> all = m_screens->screens();
    for (const DisplayScreen &screen : all) {
        if (!screen.contains(mouse))
            continue;
        const auto found = m_panels.find(screen.id);
        // This panel is returned even when it is hidden, unlike in the fallback below.
        if (!screen.id.isEmpty() && found != m_panels.end())
            return found->second;
        break; // only the first display under the pointer is tried
    }
    for (const auto &[id, panel] : m_panels) {
        if (panel->isVisible())
            return panel;
    }
    return nullptr;
}

void IslandWindowController::refrontKeyPanels()
{
    for (auto &[id, panel] : m_panels) {
        if (!panel->isActiveWindow())
            continue;
        // Hiding gives up the active window, and orderFront shows the panel again without
        // activating it.
        panel->orderOut();
        panel->orderFront();
    }
}

bool IslandWindowController::isPointerOverIsland() const
{
    const QPointF mouse = m_screens->mouseLocation();
    for (const auto &[id, panel] : m_panels) {
        if (!panel->isVisible())
            continue;
        const QRectF frame(panel->geometry());
        // The right and bottom edges are outside: a panel at x 100 with width 212 holds 100 up to,
        // but not including, 312. Neighbouring areas therefore never both claim a point on their
        // shared edge.
        if (mouse.x() >= frame.left() && mouse.x() < frame.right() && mouse.y() >= frame.top()
            && mouse.y() < frame.bottom())
            return true;
    }
    return false;
}
