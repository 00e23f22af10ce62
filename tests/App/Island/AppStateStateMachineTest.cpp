#include "App/Island/AppState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeHapticPerformer.h"
#include "App/Platform/fake/FakeMotionSettings.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Shell/IslandScreen.h"
#include "App/Shell/IslandWindows.h"
#include "App/Shell/MenuTrackingMonitor.h"
#include "tests/support/TestPrinters.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

void PrintTo(IslandState state, std::ostream *os)
{
    *os << name(state).toStdString();
}

namespace {

class FakeIslandScreen final : public IslandScreen
{
public:
    QRectF frame() const override { return screenFrame; }
    bool hasNotch() const override { return notch.has_value(); }
    std::optional<QRectF> notchRect() const override { return notch; }

    QRectF screenFrame{0, 0, 1512, 982};
    std::optional<QRectF> notch = QRectF(656, 0, 200, 32);
};

class FakeIslandWindows final : public IslandWindows
{
public:
    bool isPointerOverIsland() const override { return pointerOverIsland; }
    bool pointerOverIsland = false;
};

class AppStateStateMachineTest : public ::testing::Test
{
protected:
    AppStateStateMachineTest()
    {
        AppState::Environment environment;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        environment.haptics = &haptics;
        environment.motion = &motion;
        environment.menus = &menus;
        state = std::make_unique<AppState>(environment);
        state->setIslandWindows(&windows);
    }

    void advance(std::chrono::milliseconds duration) { scheduler.advance(duration); }

    UserDefaults defaults;
    FakeScheduler scheduler;
    FakeHapticPerformer haptics;
    FakeMotionSettings motion;
    MenuTrackingMonitor menus;
    FakeIslandWindows windows;
    FakeIslandScreen notchedScreen;
    std::unique_ptr<AppState> state;
};

// --- The transition table ----------------------------------------------------------------------

enum class Start {
    compact,           // closed, pointer outside
    compactHovering,   // closed, pointer on it: the hover activation runs
    peek,              // expanded by a new copy: its auto-dismiss runs
    peekHovering,      // the peek with the pointer on it: the hover activation runs
    palette,           // fullExpanded, pointer outside, nothing armed
    paletteHovering,   // fullExpanded, pointer on it
    paletteLeft,       // fullExpanded, the pointer just left: its dismissal runs
    paletteLocked,     // fullExpanded and locked, pointer on it
    paletteHeld,       // fullExpanded under a keyboard session, pointer on it
    paletteUnderMenu,  // fullExpanded, a menu open, pointer gone elsewhere
};

enum class Event { enter, leave, tap, collapse, newItem, hotKey, menuBegin, menuEnd, toggleLock };

struct Pending
{
    bool autoDismiss = false, fullExpandedDismiss = false, hoverActivation = false;
    friend bool operator==(const Pending &, const Pending &) = default;
};
constexpr Pending none{};
constexpr Pending autoDismiss{true, false, false};
constexpr Pending fullDismiss{false, true, false};
constexpr Pending hoverActivation{false, false, true};

struct TransitionCase
{
    const char *name;
    Start start;
    Event event;
    std::chrono::milliseconds elapsed;
    IslandState next;
    Pending pending;   // what is still armed afterwards: the rest was cancelled, or ran
};

class AppStateTransitionTest : public AppStateStateMachineTest,
                               public ::testing::WithParamInterface<TransitionCase>
{
protected:
    void reach(Start start)
    {
        switch (start) {
        case Start::compact: break;
        case Start::compactHovering: state->setHovering(true); break;
        case Start::peek: state->presentNewItem(true); break;
        case Start::peekHovering: state->presentNewItem(true); state->setHovering(true); break;
        case Start::palette: state->expandToFull(); break;
        case Start::paletteHovering: state->expandToFull(); state->setHovering(true); break;
        case Start::paletteLeft:
            state->expandToFull();
            state->setHovering(true);
            state->setHovering(false);
            break;
        case Start::paletteLocked:
            state->expandToFull();
            state->setHovering(true);
            state->toggleLockFullExpanded();
            break;
        case Start::paletteHeld:
            state->expandToFull();
            state->setHovering(true);
            state->holdPresentation();
            break;
        case Start::paletteUnderMenu:
            state->expandToFull();
            state->setHovering(true);
            Q_EMIT menus.didBeginTracking();
            state->setHovering(false);
            break;
        }
    }

    void send(Event event)
    {
        switch (event) {
        case Event::enter: state->setHovering(true); break;
        case Event::leave: state->setHovering(false); break;
        case Event::tap: state->expandToFull(); break;
        case Event::collapse: state->collapse(); break;
        case Event::newItem: state->presentNewItem(true); break;
        case Event::hotKey:
            state->withIslandAnimation([this] { state->setState(IslandState::fullExpanded); });
            break;
        case Event::menuBegin: Q_EMIT menus.didBeginTracking(); break;
        case Event::menuEnd: Q_EMIT menus.didEndTracking(); break;
        case Event::toggleLock: state->toggleLockFullExpanded(); break;
        }
    }

    Pending pending() const
    {
        return {state->isAutoDismissPending(), state->isFullExpandedDismissPending(),
                state->isHoverActivationPending()};
    }
};

TEST_P(AppStateTransitionTest, MovesAndCancelsAsTheTableSays)
{
    const TransitionCase &row = GetParam();
    reach(row.start);
    send(row.event);
    advance(row.elapsed);
    EXPECT_EQ(state->currentState(), row.next);
    const Pending now = pending();
    EXPECT_EQ(now.autoDismiss, row.pending.autoDismiss) << "auto-dismiss";
    EXPECT_EQ(now.fullExpandedDismiss, row.pending.fullExpandedDismiss) << "palette dismissal";
    EXPECT_EQ(now.hoverActivation, row.pending.hoverActivation) << "hover activation";
}

using IS = IslandState;
INSTANTIATE_TEST_SUITE_P(Table, AppStateTransitionTest, ::testing::Values(
    // A new copy opens the peek, which closes itself after the setting's 1.0 s.
    TransitionCase{"CopyOpensThePeek", Start::compact, Event::newItem, 0ms, IS::expanded, autoDismiss},
    TransitionCase{"PeekStaysJustUnderItsDelay", Start::compact, Event::newItem, 999ms, IS::expanded, autoDismiss},
    TransitionCase{"PeekClosesAfterItsDelay", Start::compact, Event::newItem, 1000ms, IS::compact, none},
    // Hover opens the palette after 0.3 s, from compact and from the peek.
    TransitionCase{"HoverWaitsForItsDelay", Start::compact, Event::enter, 299ms, IS::compact, hoverActivation},
    TransitionCase{"HoverOpensThePalette", Start::compact, Event::enter, 300ms, IS::fullExpanded, none},
    TransitionCase{"LeavingCancelsTheHover", Start::compactHovering, Event::leave, 300ms, IS::compact, none},
    TransitionCase{"HoveringThePeekCancelsItsDismissal", Start::peek, Event::enter, 0ms, IS::expanded, hoverActivation},
    TransitionCase{"HoveringThePeekOpensThePalette", Start::peek, Event::enter, 300ms, IS::fullExpanded, none},
    TransitionCase{"LeavingThePeekRestartsItsDismissal", Start::peekHovering, Event::leave, 0ms, IS::expanded, autoDismiss},
    TransitionCase{"LeftPeekClosesAfterTheSettingDelay", Start::peekHovering, Event::leave, 1000ms, IS::compact, none},
    // Taps and the hot key open the palette at once.
    TransitionCase{"TapOnThePeek", Start::peek, Event::tap, 0ms, IS::fullExpanded, none},
    // A tap leaves the hover activation running; it finds the palette open and does nothing.
    TransitionCase{"TapWhileHovering", Start::compactHovering, Event::tap, 0ms, IS::fullExpanded, hoverActivation},
    TransitionCase{"TapWhileHoveringLater", Start::compactHovering, Event::tap, 300ms, IS::fullExpanded, none},
    TransitionCase{"HotKey", Start::peek, Event::hotKey, 0ms, IS::fullExpanded, none},
    TransitionCase{"CollapseThePeek", Start::peekHovering, Event::collapse, 0ms, IS::compact, none},
    // The palette closes 0.4 s after the pointer left.
    TransitionCase{"PaletteWaitsAfterExit", Start::paletteHovering, Event::leave, 399ms, IS::fullExpanded, fullDismiss},
    TransitionCase{"PaletteClosesAfterExit", Start::paletteHovering, Event::leave, 400ms, IS::compact, none},
    TransitionCase{"ReturningKeepsThePalette", Start::palette, Event::enter, 5000ms, IS::fullExpanded, none},
    TransitionCase{"CopyUnderThePaletteDoesNothing", Start::palette, Event::newItem, 5000ms, IS::fullExpanded, none},
    TransitionCase{"CollapseClosesThePalette", Start::paletteHovering, Event::collapse, 0ms, IS::compact, none},
    // Lock, hold and menus keep it open.
    TransitionCase{"LockedPaletteIgnoresExit", Start::paletteLocked, Event::leave, 5000ms, IS::fullExpanded, none},
    TransitionCase{"LockedPaletteIgnoresCollapse", Start::paletteLocked, Event::collapse, 0ms, IS::fullExpanded, none},
    TransitionCase{"HeldPaletteIgnoresExit", Start::paletteHeld, Event::leave, 5000ms, IS::fullExpanded, none},
    TransitionCase{"HeldPaletteStillCollapses", Start::paletteHeld, Event::collapse, 0ms, IS::compact, none},
    TransitionCase{"MenuKeepsThePaletteOpen", Start::paletteUnderMenu, Event::menuBegin, 5000ms, IS::fullExpanded, none},
    TransitionCase{"ClosingTheMenuArmsTheDismissal", Start::paletteUnderMenu, Event::menuEnd, 0ms, IS::fullExpanded, fullDismiss},
    TransitionCase{"ClosedMenuThenThePaletteCloses", Start::paletteUnderMenu, Event::menuEnd, 400ms, IS::compact, none},
    TransitionCase{"MenuCancelsTheDismissal", Start::paletteLeft, Event::menuBegin, 5000ms, IS::fullExpanded, none},
    TransitionCase{"ReturningCancelsTheDismissal", Start::paletteLeft, Event::enter, 5000ms, IS::fullExpanded, none},
    TransitionCase{"LockingCancelsTheDismissal", Start::paletteLeft, Event::toggleLock, 5000ms, IS::fullExpanded, none}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Delays and holds ----------------------------------------------------------------------------

TEST_F(AppStateStateMachineTest, AssigningTheCurrentStateDoesNothing)
{
    state->presentNewItem(true);
    advance(600ms);
    int callbacks = 0;
    state->didChangeState = [&](IslandState, IslandState) { ++callbacks; };
    QSignalSpy changes(state.get(), &AppState::currentStateChanged);
    state->setState(IslandState::expanded);
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(changes.count(), 0);
    // The running auto-dismiss was not restarted: it falls due 1.0 s after the copy.
    advance(400ms);
    EXPECT_EQ(state->currentState(), IslandState::compact);
    EXPECT_EQ(callbacks, 1);
}

TEST_F(AppStateStateMachineTest, ReenteringWithinTheHoverDelayRestartsItButARepeatedEntryDoesNot)
{
    state->setHovering(true);
    advance(200ms);
    state->setHovering(true);   // no leave in between: the running delay goes on
    advance(100ms);
    EXPECT_EQ(state->currentState(), IslandState::fullExpanded);

    state->collapse();
    state->setHovering(false);
    state->setHovering(true);
    advance(200ms);
    state->setHovering(false);
    state->setHovering(true);   // a new entry: the delay starts again
    advance(299ms);
    EXPECT_EQ(state->currentState(), IslandState::compact);
    advance(1ms);
    EXPECT_EQ(state->currentState(), IslandState::fullExpanded);
}

TEST_F(AppStateStateMachineTest, LeavingThePeekBeforeTheHoverDelayRestartsTheFullDismissDelay)
{
    state->presentNewItem(true);
    advance(700ms);
    state->setHovering(true);
    advance(200ms);
    state->setHovering(false);
    advance(999ms);
    EXPECT_EQ(state->currentState(), IslandState::expanded);
    advance(1ms);
    EXPECT_EQ(state->currentState(), IslandState::compact);
}

TEST_F(AppStateStateMachineTest, NewCopyRestartsThePeekTimer)
{
    state->presentNewItem(true);
    advance(800ms);
    state->presentNewItem(true);
    advance(800ms);
    EXPECT_EQ(state->currentState(), IslandState::expanded);
    advance(200ms);
    EXPECT_EQ(state->currentState(), IslandState::compact);

    // Without scheduleDismiss the peek still gets the after-change dismissal of reaching expanded.
    state->presentNewItem(false);
    EXPECT_TRUE(state->isAutoDismissPending());
}

TEST_F(AppStateStateMachineTest, AutoDismissDelaysThatMeanNever)
{
    const double delays[] = {0, -1, std::numeric_limits<double>::infinity()};
    for (const double delay : delays) {
        SCOPED_TRACE(delay);
        state->collapse();
        state->settings().expandedAutoDismissDelay.set(delay);
        state->presentNewItem(true);
        advance(24h);
        EXPECT_EQ(state->currentState(), IslandState::expanded);
        EXPECT_FALSE(state->isAutoDismissPending());
    }
    state->scheduleAutoDismiss(std::nan(""), false);
    EXPECT_FALSE(state->isAutoDismissPending());
    // A given delay instead of the setting's.
    state->scheduleAutoDismiss(0.25, false);
    advance(250ms);
    EXPECT_EQ(state->currentState(), IslandState::compact);
}

TEST_F(AppStateStateMachineTest, ZeroHoverDelayOpensOnTheNextTurn)
{
    state->settings().hoverExpandDelay.set(0);
    state->setHovering(true);
    EXPECT_EQ(state->currentState(), IslandState::compact);
    EXPECT_TRUE(state->isHoverActivationPending());
    advance(0ms);
    EXPECT_EQ(state->currentState(), IslandState::fullExpanded);
}

TEST_F(AppStateStateMachineTest, CopiesAreIgnoredWhileTheClipboardIsOff)
{
    state->settings().clipboardEnabled.set(false);
    state->presentNewItem(true);
    EXPECT_EQ(state->currentState(), IslandState::compact);
    EXPECT_FALSE(state->isAutoDismissPending());
}

TEST_F(AppStateStateMachineTest, HoldBlocksTimedDismissalUntilReleased)
{
    state->presentNewItem(true);
    state->holdPresentation();
    EXPECT_FALSE(state->isAutoDismissPending());
    state->scheduleAutoDismiss(0, true);
    EXPECT_FALSE(state->isAutoDismissPending());
    state->releasePresentation();
    state->scheduleAutoDismiss(0, true);
    advance(1s);
    EXPECT_EQ(state->currentState(), IslandState::compact);
}

TEST_F(AppStateStateMachineTest, UnlockingWithThePointerOutsideClosesThePaletteLater)
{
    state->expandToFull();
    state->toggleLockFullExpanded();
    QSignalSpy lockChanges(state.get(), &AppState::lockFullExpandedInPlaceChanged);
    state->setHovering(true);
    state->setHovering(false);
    advance(5s);
    EXPECT_EQ(state->currentState(), IslandState::fullExpanded);
    state->toggleLockFullExpanded();
    EXPECT_EQ(lockChanges.count(), 1);
    advance(399ms);
    EXPECT_EQ(state->currentState(), IslandState::fullExpanded);
    advance(1ms);
    EXPECT_EQ(state->currentState(), IslandState::compact);
}

TEST_F(AppStateStateMachineTest, NestedMenusAllHaveToClose)
{
    state->expandToFull();
    Q_EMIT menus.didBeginTracking();
    Q_EMIT menus.didBeginTracking();
    Q_EMIT menus.didEndTracking();
    EXPECT_EQ(state->menuTrackingCount(), 1);
    advance(5s);
    EXPECT_EQ(state->currentState(), IslandState::fullExpanded);
    Q_EMIT menus.didEndTracking();
    EXPECT_EQ(state->menuTrackingCount(), 0);
    advance(400ms);
    EXPECT_EQ(state->currentState(), IslandState::compact);
    // A stray end (more ends than begins) leaves the count at 0.
    Q_EMIT menus.didEndTracking();
    EXPECT_EQ(state->menuTrackingCount(), 0);
}

TEST_F(AppStateStateMachineTest, StaleExitWithThePointerStillOverTheIslandKeepsItOpen)
{
    state->updatePresentationScreen(&notchedScreen);
    state->expandToFull();
    state->setHovering(true);
    state->setHovering(false);
    windows.pointerOverIsland = true;
    QSignalSpy hoverChanges(state.get(), &AppState::isHoveringChanged);
    advance(400ms);
    EXPECT_EQ(state->currentState(), IslandState::fullExpanded);
    EXPECT_TRUE(state->isHovering());
    EXPECT_EQ(hoverChanges.count(), 1);

    // Without the island's windows the exit counts.
    state->setIslandWindows(nullptr);
    state->setHovering(false);
    advance(400ms);
    EXPECT_EQ(state->currentState(), IslandState::compact);
}

TEST_F(AppStateStateMachineTest, SuppressedSchedulingArmsNoDismissal)
{
    state->setSuppressDismissScheduling(true);
    state->presentNewItem(false);
    EXPECT_EQ(state->currentState(), IslandState::expanded);
    EXPECT_FALSE(state->isAutoDismissPending());
    state->expandToFull();
    state->setHovering(true);
    state->setHovering(false);
    EXPECT_FALSE(state->isFullExpandedDismissPending());
    // The window controller re-arms it once the panels have grown.
    state->setSuppressDismissScheduling(false);
    state->scheduleFullExpandedDismiss();
    advance(400ms);
    EXPECT_EQ(state->currentState(), IslandState::compact);
}

// The window controller hears of a change first, and the animated operations deliver it inside
// the island animation.
TEST_F(AppStateStateMachineTest, ChangesReachTheControllerFirstWithTheirAnimation)
{
    QStringList heard;
    std::optional<IslandAnimation> animationSeen;
    state->didChangeState = [&](IslandState from, IslandState to) {
        heard.append(name(from) + u"->" + name(to));
        animationSeen = state->changeAnimation();
    };
    QObject::connect(state.get(), &AppState::currentStateChanged, state.get(), [&] { heard.append(u"signal"_s); });

    state->setState(IslandState::expanded);
    EXPECT_FALSE(animationSeen);
    state->expandToFull();
    ASSERT_TRUE(animationSeen);
    EXPECT_EQ(*animationSeen, state->islandAnimation());
    EXPECT_FALSE(state->changeAnimation());
    EXPECT_EQ(heard, QStringList({u"compact->expanded"_s, u"signal"_s, u"expanded->fullExpanded"_s,
                                  u"signal"_s}));
}

TEST_F(AppStateStateMachineTest, HoverHintWidensTheCompactIslandOnlyOnANotchedScreen)
{
    QSignalSpy hints(state.get(), &AppState::compactHoverHintChanged);
    std::optional<IslandAnimation> hintAnimation;
    QObject::connect(state.get(), &AppState::compactHoverHintChanged, state.get(),
            [&] { hintAnimation = state->changeAnimation(); });
    state->setHovering(true);
    EXPECT_FALSE(state->compactHoverHint());
    EXPECT_EQ(state->islandSize(IslandState::compact), QSizeF(220, 5));   // the notchless style alone
    state->setHovering(false);

    state->updatePresentationScreen(&notchedScreen);
    state->setHovering(true);
    EXPECT_TRUE(state->compactHoverHint());
    EXPECT_TRUE(hintAnimation.has_value());
    EXPECT_EQ(state->islandSize(IslandState::compact), QSizeF(312, 32));
    advance(300ms);   // opening the palette drops the hint
    EXPECT_FALSE(state->compactHoverHint());
    EXPECT_EQ(hints.count(), 2);
}

TEST_F(AppStateStateMachineTest, IslandSizesForNotchedAndNotchlessScreens)
{
    struct Row { IslandState island; std::optional<QSizeF> notch; NotchlessIslandStyle style; QSizeF size; };
    const Row rows[] = {
        {IslandState::fullExpanded, QSizeF(200, 32), NotchlessIslandStyle::count, {940, 262}},
        {IslandState::expanded, QSizeF(200, 32), NotchlessIslandStyle::count, {540, 32}},
        {IslandState::compact, QSizeF(200, 32), NotchlessIslandStyle::count, {200, 32}},
        {IslandState::fullExpanded, std::nullopt, NotchlessIslandStyle::count, {940, 266}},
        {IslandState::expanded, std::nullopt, NotchlessIslandStyle::count, {480, 36}},
        {IslandState::compact, std::nullopt, NotchlessIslandStyle::hidden, {220, 5}},
        {IslandState::compact, std::nullopt, NotchlessIslandStyle::pill, {72, 10}},
        {IslandState::compact, std::nullopt, NotchlessIslandStyle::count, {220, 28}},
        {IslandState::compact, std::nullopt, NotchlessIslandStyle::icon, {48, 24}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(name(row.island).toStdString() + (row.notch ? " notched" : " notchless"));
        state->setNotchlessStyle(row.style);
        EXPECT_EQ(state->islandSize(row.island, row.notch), row.size);
    }

    // Nothing given: the presentation screen's notch, or none.
    EXPECT_EQ(state->islandSize(IslandState::expanded), QSizeF(480, 36));
    state->updatePresentationScreen(&notchedScreen);
    EXPECT_EQ(state->presentationScreenFrame(), notchedScreen.screenFrame);
    EXPECT_TRUE(state->presentationHasNotch());
    EXPECT_EQ(state->islandSize(IslandState::expanded), QSizeF(540, 32));
    state->updatePresentationScreen(nullptr);
    EXPECT_EQ(state->presentationScreenFrame(), QRectF());
    EXPECT_FALSE(state->presentationNotchRect());
    EXPECT_EQ(state->islandSize(IslandState::expanded), QSizeF(480, 36));
}

// --- Haptics -------------------------------------------------------------------------------------

TEST_F(AppStateStateMachineTest, NotchEntryHapticIsSpacedAndOnlyOnACompactNotch)
{
    auto enterAndLeave = [&] {
        state->setHovering(true);
        state->setHovering(false);
        advance(0ms);   // the steps run on the next turn of the main queue
    };
    enterAndLeave();
    EXPECT_TRUE(haptics.performed().isEmpty()) << "no notch";

    state->updatePresentationScreen(&notchedScreen);
    enterAndLeave();
    advance(500ms);
    enterAndLeave();
    EXPECT_EQ(haptics.performed(), QList<HapticPattern>({HapticPattern::alignment}));
    advance(101ms);   // 0.601 s after the first
    enterAndLeave();
    EXPECT_EQ(haptics.performed().size(), 2);

    haptics.clear();
    state->presentNewItem(false);
    advance(700ms);   // the peek is still open
    state->setHovering(true);
    advance(0ms);
    EXPECT_TRUE(haptics.performed().isEmpty()) << "expanded";
}

TEST_F(AppStateStateMachineTest, HapticIntensityChoosesThePatternAndOffKeepsTheSpacing)
{
    state->updatePresentationScreen(&notchedScreen);
    struct Row { qint64 intensity; std::optional<HapticPattern> pattern; };
    const Row rows[] = {
        {1, HapticPattern::generic},
        {2, HapticPattern::alignment},
        {3, HapticPattern::levelChange},
        {7, HapticPattern::alignment},
        {-1, HapticPattern::alignment},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intensity);
        haptics.clear();
        state->settings().notchHapticIntensity.set(row.intensity);
        state->setHovering(true);
        state->setHovering(false);
        advance(1s);
        EXPECT_EQ(haptics.performed(), QList<HapticPattern>({*row.pattern}));
    }

    // Off plays nothing and does not restart the spacing: 0.3 s later, turned on again, it plays.
    state->settings().notchHapticIntensity.set(0);
    haptics.clear();
    state->setHovering(true);
    state->setHovering(false);
    advance(100ms);
    EXPECT_TRUE(haptics.performed().isEmpty());
    state->settings().notchHapticIntensity.set(3);
    advance(200ms);
    state->setHovering(true);
    advance(0ms);
    EXPECT_EQ(haptics.performed(), QList<HapticPattern>({HapticPattern::levelChange}));
}

} // namespace
