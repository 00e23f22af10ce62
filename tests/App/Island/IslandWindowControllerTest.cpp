#include "App/Island/IslandWindowController.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "App/Island/ScreenDetector.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeDesktopWindows.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeScreenCaptureExclusion.h"
#include "App/Platform/fake/FakeScreenList.h"
#include "App/Island/AppState.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Geometry in Qt's y-down coordinates: a display's top edge is frame.top(), so the panel's top
// edge must equal it, also for a display that stands above y = 0.
TEST(IslandPanelGeometryTest, SizesAndPlacesPanelsOnTheTopEdge)
{
    // A 1512-wide notched display above and right of the origin, its 200 x 32 notch off centre.
    const DisplayScreen notched =
        FakeScreenList::notched(u"1"_s, QRectF(1920, -400, 1512, 982), 500, 200, 32);
    const DisplayScreen plain = FakeScreenList::plain(u"2"_s, QRectF(0, 0, 1920, 1080));
    const auto notch = IslandMetrics::measureNotch(notched);
    using S = NotchlessIslandStyle;
    const struct
    {
        const char *name;
        DisplayScreen screen;
        bool expanded, hint;
        S style;
        QRect frame;
    } cases[] = {
        {"NotchCompact", notched, false, false, S::hidden, {1920 + 600 - 106, -400, 212, 32}},
        {"NotchCompactHint", notched, false, true, S::hidden, {1920 + 600 - 162, -400, 324, 32}},
        {"NotchOpen", notched, true, false, S::hidden, {1920 + 600 - 544, -400, 1088, 302}},
        {"PlainCount", plain, false, false, S::count, {960 - 124, 0, 248, 28}},
        {"PlainIcon", plain, false, true, S::icon, {960 - 36, 0, 72, 24}}, // no widening without a notch
        {"PlainHidden", plain, false, false, S::hidden, {960 - 112, 0, 225, 5}},
        {"PlainPill", plain, false, false, S::pill, {960 - 41, 0, 82, 10}},
        {"PlainOpen", plain, true, false, S::count, {960 - 544, 0, 1088, 306}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto screenNotch = IslandMetrics::measureNotch(c.screen);
        const QSizeF size = IslandWindowController::panelSize(c.expanded, screenNotch, c.hint, c.style);
        EXPECT_EQ(IslandWindowController::panelFrame(c.screen, size), c.frame);
    }
    // A wide notch widens the open panel beyond 1088.
    EXPECT_EQ(IslandWindowController::panelSize(true, QSizeF(700, 40), false, S::hidden), QSizeF(1164, 310));
    ASSERT_TRUE(notch);
}

TEST(IslandPanelGeometryTest, FullscreenMatchesPositionAndSize)
{
    const DisplayScreen left = FakeScreenList::plain(u"1"_s, QRectF(0, 0, 1920, 1080));
    const DisplayScreen right = FakeScreenList::plain(u"2"_s, QRectF(1920, 0, 1920, 1080));
    const QList<QRectF> onRight{QRectF(1921, 1, 1919, 1080)};
    EXPECT_TRUE(IslandWindowController::coversScreen(onRight, right));
    EXPECT_FALSE(IslandWindowController::coversScreen(onRight, left)); // same size, elsewhere
    EXPECT_FALSE(IslandWindowController::coversScreen({QRectF(1920, 0, 1916, 1080)}, right));
    EXPECT_FALSE(IslandWindowController::coversScreen({}, right));
}

class IslandWindowControllerTest : public ApplicationTest
{
protected:
    IslandWindowControllerTest()
    {
        screens.setScreens({notched, plainRight});
        screens.setMouseLocation({100, 100});
    }

    void start()
    {
        IslandWindowController::Environment environment;
        environment.appState = &appState;
        environment.screens = &screens;
        environment.windows = &windows;
        environment.captureExclusion = &capture;
        environment.scheduler = &scheduler;
        environment.settings = &AppSettings::of(defaults);
        controller = std::make_unique<IslandWindowController>(environment);
        controller->show();
    }

    // Lets the queued reactions to published state run.
    static void deliver() { QCoreApplication::processEvents(); }

    IslandPanel *panel(const QString &id) const
    {
        const auto found = controller->panels().find(id);
        return found == controller->panels().end() ? nullptr : found->second;
    }
    QRect frame(const QString &id) const { return panel(id) ? panel(id)->geometry() : QRect(); }
    QStringList ids() const
    {
        QStringList result;
        for (const auto &[id, p] : controller->panels())
            result.append(id);
        return result;
    }

    // Two displays of the same size: a notched one at the origin and a plain one to its right.
    const DisplayScreen notched = FakeScreenList::notched(u"1"_s, QRectF(0, 0, 1512, 982), 656, 200, 32);
    const DisplayScreen plainRight = FakeScreenList::plain(u"2"_s, QRectF(1512, 0, 1512, 982));
    UserDefaults defaults;
    FakeScheduler scheduler;
    AppState appState{{.scheduler = &scheduler, .settings = &AppSettings::of(defaults)}};
    FakeScreenList screens;
    FakeDesktopWindows windows;
    FakeScreenCaptureExclusion capture;
    std::unique_ptr<IslandWindowController> controller;
};

TEST_F(IslandWindowControllerTest, ChoosesDisplaysAndFallsBack)
{
    start();
    EXPECT_EQ(IslandWindowController::current(), controller.get());
    EXPECT_EQ(ids(), QStringList{u"1"_s}); // automatic: the display under the pointer
    EXPECT_TRUE(appState.presentationHasNotch());

    appState.settings().displayIdentifier.set(u"all"_s);
    EXPECT_EQ(ids(), (QStringList{u"1"_s, u"2"_s}));
    EXPECT_EQ(frame(u"1"_s), QRect(756 - 106, 0, 212, 32)); // each by its own notch
    EXPECT_EQ(frame(u"2"_s), QRect(1512 + 756 - 112, 0, 225, 5));
    EXPECT_EQ(appState.presentationScreenFrame(), notched.frame); // the notched one presents

    appState.settings().displayIdentifier.set(u"2"_s);
    EXPECT_EQ(ids(), QStringList{u"2"_s});
    EXPECT_FALSE(appState.presentationHasNotch());

    // The chosen display is unplugged: the island goes to the display under the pointer.
    screens.setScreens({notched});
    EXPECT_EQ(ids(), QStringList{u"1"_s});

    // Only a change of the display choice rebuilds: another setting leaves the island where it
    // is even though the pointer moved to the other display.
    appState.settings().displayIdentifier.set(QString());
    screens.setScreens({notched, plainRight});
    IslandPanel *before = panel(u"1"_s);
    screens.setMouseLocation({2000, 400});
    appState.settings().hoverExpandDelay.set(0.5);
    EXPECT_EQ(ids(), QStringList{u"1"_s});
    EXPECT_EQ(panel(u"1"_s), before);
}

TEST_F(IslandWindowControllerTest, GrowsAtOnceAndShrinksLater)
{
    appState.settings().displayIdentifier.set(u"1"_s);
    start();
    const QRect compact(756 - 106, 0, 212, 32);
    EXPECT_EQ(frame(u"1"_s), compact);
    EXPECT_TRUE(panel(u"1"_s)->isVisible());

    appState.setState(IslandState::fullExpanded);
    EXPECT_EQ(frame(u"1"_s), QRect(756 - 544, 0, 1088, 302)); // inside the change
    deliver();

    appState.setState(IslandState::compact);
    deliver();
    scheduler.advance(549ms);
    EXPECT_EQ(frame(u"1"_s).size(), QSize(1088, 302)); // the closing animation runs inside
    scheduler.advance(1ms);
    EXPECT_EQ(frame(u"1"_s), compact);

    // With an overview on screen the shrink waits, retried every 0.25 s.
    appState.setState(IslandState::expanded);
    deliver();
    appState.setState(IslandState::compact);
    deliver();
    windows.setOverviewShowing(true);
    scheduler.advance(1000ms);
    EXPECT_EQ(frame(u"1"_s).size(), QSize(1088, 302));
    windows.setOverviewShowing(false);
    scheduler.advance(250ms);
    EXPECT_EQ(frame(u"1"_s), compact);

    // The hover hint widens the compact island at once and narrows it 0.55 s after it ends.
    appState.setHovering(true);
    deliver();
    EXPECT_EQ(frame(u"1"_s), QRect(756 - 162, 0, 324, 32));
    appState.setHovering(false);
    deliver();
    scheduler.advance(549ms);
    EXPECT_EQ(frame(u"1"_s).width(), 324);
    scheduler.advance(1ms);
    EXPECT_EQ(frame(u"1"_s), compact);
}

TEST_F(IslandWindowControllerTest, StyleChangeResizesTheCompactIslandAtOnce)
{
    appState.settings().displayIdentifier.set(u"2"_s);
    appState.setNotchlessStyle(NotchlessIslandStyle::count);
    start();
    EXPECT_EQ(frame(u"2"_s), QRect(1512 + 756 - 124, 0, 248, 28));
    appState.setNotchlessStyle(NotchlessIslandStyle::icon);
    deliver();
    EXPECT_EQ(frame(u"2"_s), QRect(1512 + 756 - 36, 0, 72, 24));
}

// The peek after a new copy closes 0.8 s (the growth) plus the auto-dismiss delay after it opened.
TEST_F(IslandWindowControllerTest, PeekDismissalIsArmedAfterTheGrowth)
{
    start();
    appState.presentNewItem(true);
    deliver();
    EXPECT_TRUE(appState.suppressDismissScheduling());
    scheduler.advance(1799ms);
    EXPECT_EQ(appState.currentState(), IslandState::expanded);
    EXPECT_FALSE(appState.suppressDismissScheduling());
    scheduler.advance(1ms);
    EXPECT_EQ(appState.currentState(), IslandState::compact);
}

TEST_F(IslandWindowControllerTest, HidesOnlyTheDisplayWithTheFullscreenWindow)
{
    appState.settings().displayIdentifier.set(u"all"_s);
    start();
    // A fullscreen window on the right display, of the same size as the left one.
    windows.setFullscreenWindowFrames({plainRight.frame});
    scheduler.advance(2000ms);
    EXPECT_TRUE(panel(u"1"_s)->isVisible());
    EXPECT_FALSE(panel(u"2"_s)->isVisible());
    EXPECT_EQ(controller->hiddenForFullscreen(), QSet<QString>{u"2"_s});

    // A window of the same size on the left display: the left hides too, at a desktop switch.
    windows.setFullscreenWindowFrames({notched.frame});
    windows.switchDesktop();
    EXPECT_FALSE(panel(u"1"_s)->isVisible());
    EXPECT_TRUE(panel(u"2"_s)->isVisible());

    // With the setting off every panel shows; the state change shows nothing hidden.
    appState.settings().hideOnFullscreen.set(false);
    EXPECT_TRUE(panel(u"1"_s)->isVisible());
    EXPECT_TRUE(controller->hiddenForFullscreen().isEmpty());
}

// Where the window manager announces its changes, fullscreen windows are looked for on each
// announcement and never on a timer.
TEST_F(IslandWindowControllerTest, AnnouncedFullscreenChangesNeedNoPoll)
{
    windows.setAnnouncesFullscreenChanges(true);
    appState.settings().displayIdentifier.set(u"all"_s);
    start();
    const int queries = windows.queryCount();
    windows.setFullscreenWindowFrames({plainRight.frame});
    scheduler.advance(10s);
    EXPECT_EQ(windows.queryCount(), queries);
    EXPECT_TRUE(panel(u"2"_s)->isVisible());

    windows.announce();
    EXPECT_EQ(windows.queryCount(), queries + 1);
    EXPECT_FALSE(panel(u"2"_s)->isVisible());
    windows.setFullscreenWindowFrames({});
    windows.announce();
    EXPECT_TRUE(panel(u"2"_s)->isVisible());
}

// A panel reused after a display change takes its display's notch measured afresh.
TEST_F(IslandWindowControllerTest, ReusedPanelTakesTheFreshNotch)
{
    appState.settings().displayIdentifier.set(u"1"_s);
    start();
    IslandPanel *before = panel(u"1"_s);
    ASSERT_TRUE(before);
    const DisplayScreen wider =
        FakeScreenList::notched(u"1"_s, QRectF(0, 0, 1512, 982), 606, 300, 38);
    screens.setScreens({wider, plainRight});
    EXPECT_EQ(panel(u"1"_s), before);
    EXPECT_EQ(before->islandMetrics().notchSize, QSizeF(300, 38));
    EXPECT_EQ(frame(u"1"_s), QRect(756 - 156, 0, 312, 38));
    EXPECT_EQ(before->rootView()->size(), QSize(1088, 308));
}

TEST_F(IslandWindowControllerTest, PointerQueriesAndCaptureSetting)
{
    appState.settings().displayIdentifier.set(u"all"_s);
    start();
    screens.setMouseLocation({756, 10});
    EXPECT_TRUE(controller->isPointerOverIsland());
    screens.setMouseLocation({756, 32}); // the bottom edge is outside
    EXPECT_FALSE(controller->isPointerOverIsland());

    screens.setMouseLocation({2000, 500});
    EXPECT_EQ(controller->panelForPresentation(), panel(u"2"_s));
    screens.setMouseLocation({-50, -50}); // on no display: the first visible panel
    EXPECT_EQ(controller->panelForPresentation(), panel(u"1"_s));

    EXPECT_EQ(capture.isExcluded(panel(u"1"_s)), false);
    appState.settings().showInScreenRecordings.set(false);
    EXPECT_EQ(capture.isExcluded(panel(u"1"_s)), true);
    EXPECT_EQ(capture.isExcluded(panel(u"2"_s)), true);
}

} // namespace
