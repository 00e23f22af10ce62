#include "App/Island/IslandContainerView.h"

#include <QApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "App/Island/IslandPanel.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Shell/AppState.h"
#include "tests/support/ApplicationTest.h"

using namespace std::chrono_literals;

namespace {

// A container in a panel on a display without a notch, on the fake clock; the island opens after
// the default hover delay (0.3 s).
class IslandContainerViewTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        appState = std::make_unique<AppState>(AppState::Environment{&defaults, &scheduler});
        panel = std::make_unique<IslandPanel>();
        container = new IslandContainerView(appState.get(), nullptr, &scheduler, panel.get());
        container->resize(1088, 306);
        panel->setRootView(container);
        panel->setFrame(QRect(0, 0, 1088, 306));
        container->setLongPressAction([this] { ++settingsOpened; });
        appState->setNotchlessStyle(NotchlessIslandStyle::pill);
    }
    void TearDown() override
    {
        panel.reset();
        appState.reset();
    }

    QPointF surfaceCentre() const { return container->surfaceRect().center(); }
    QPointF besideSurface() const
    {
        // In the view, inside the surface's bounding box's row but outside the rounded outline:
        // the top-left corner of the pill.
        const QRectF surface = container->surfaceRect();
        return {surface.left() + 0.5, surface.bottom() - 0.5};
    }

    UserDefaults defaults;
    FakeScheduler scheduler;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<IslandPanel> panel;
    IslandContainerView *container = nullptr;
    int settingsOpened = 0;
};

TEST_F(IslandContainerViewTest, HoverCountsOnlyInsideTheOutlineAndIsReportedOnce)
{
    QSignalSpy hovering(appState.get(), &AppState::isHoveringChanged);
    container->pointerMoved(QPointF(2, 200));   // in the view, far from the surface
    container->pointerMoved(besideSurface());   // in the box, outside the rounded corner
    EXPECT_FALSE(container->isHoveringIslandSurface());
    EXPECT_EQ(hovering.count(), 0);

    container->pointerMoved(surfaceCentre());
    container->pointerMoved(surfaceCentre() + QPointF(1, 0));
    EXPECT_TRUE(container->isHoveringIslandSurface());
    EXPECT_TRUE(appState->isHovering());
    EXPECT_EQ(hovering.count(), 1);
    scheduler.advance(300ms);
    EXPECT_EQ(appState->currentState(), IslandState::fullExpanded) << "opened after the hover delay";

    container->pointerLeft();
    container->pointerLeft();
    EXPECT_FALSE(appState->isHovering());
    EXPECT_EQ(hovering.count(), 2);
}

TEST_F(IslandContainerViewTest, APanelResizedUnderAStillPointerMeasuresHoverAgain)
{
    // The pointer rests where the surface now is; no pointer event comes.
    QPoint pointer = container->mapToGlobal(surfaceCentre()).toPoint();
    container->setPointerLocator([&] { return pointer; });
    container->refreshHover();
    EXPECT_TRUE(container->isHoveringIslandSurface());
    EXPECT_TRUE(appState->isHovering());

    // The surface moved away from under it (outside the panel now).
    pointer = container->mapToGlobal(QPointF(-50, -50)).toPoint();
    container->refreshHover();
    EXPECT_FALSE(container->isHoveringIslandSurface());
    EXPECT_FALSE(appState->isHovering());
}

TEST_F(IslandContainerViewTest, ClicksOpenThePaletteAndLongPressesTheSettings)
{
    struct Case
    {
        const char *name;
        IslandState state;
        std::chrono::milliseconds held;
        QPointF moved;
        IslandState after;
        int settings;
    };
    appState->setHoverExpandDelay(10);   // only clicks open the island here
    const Case cases[] = {
        {"ClickCompact", IslandState::compact, 100ms, {}, IslandState::fullExpanded, 0},
        {"ClickExpanded", IslandState::expanded, 100ms, {}, IslandState::fullExpanded, 0},
        {"ClickFull", IslandState::fullExpanded, 100ms, {}, IslandState::fullExpanded, 0},
        {"LongPress", IslandState::compact, 600ms, QPointF(6, 6), IslandState::compact, 1},
        {"LongPressMovedAway", IslandState::compact, 600ms, QPointF(11, 0), IslandState::compact, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        appState->setState(c.state);
        settingsOpened = 0;
        const QPointF at = surfaceCentre();
        container->pointerPressed(at);
        if (!c.moved.isNull())
            container->pointerMoved(at + c.moved);
        scheduler.advance(c.held);
        container->pointerReleased(at + c.moved);
        EXPECT_EQ(appState->currentState(), c.after);
        EXPECT_EQ(settingsOpened, c.settings);
        appState->setState(IslandState::compact);
        container->pointerLeft();
    }
    // A press outside the outline is no click.
    container->pointerPressed(besideSurface());
    container->pointerReleased(besideSurface());
    EXPECT_EQ(appState->currentState(), IslandState::compact);
}

TEST_F(IslandContainerViewTest, ClosingContentStaysForAMomentAndReturnsOnReopen)
{
    EXPECT_EQ(container->contentState(), std::nullopt);
    appState->setState(IslandState::fullExpanded);
    EXPECT_EQ(container->contentState(), IslandState::fullExpanded);
    appState->setState(IslandState::compact);
    scheduler.advance(699ms);
    EXPECT_EQ(container->contentState(), IslandState::fullExpanded) << "kept while it fades";
    scheduler.advance(1ms);
    EXPECT_EQ(container->contentState(), std::nullopt);

    // Reopened within the 0.7 s: no gap, and the pending clear is dropped.
    appState->setState(IslandState::fullExpanded);
    appState->setState(IslandState::compact);
    scheduler.advance(300ms);
    appState->setState(IslandState::expanded);
    EXPECT_EQ(container->contentState(), IslandState::expanded);
    scheduler.advance(1s);
    EXPECT_EQ(container->contentState(), IslandState::expanded);
}

TEST_F(IslandContainerViewTest, WatchdogEndsAMissedHoverExitAndRestsWhenNotHovered)
{
    QPoint pointer(10, 10);
    container->setPointerLocator([&pointer] { return pointer; });
    panel->show();
    EXPECT_FALSE(container->isHoverWatchdogRunning()) << "no wake-ups while nothing is hovered";

    container->pointerMoved(surfaceCentre());
    ASSERT_TRUE(appState->isHovering());
    EXPECT_TRUE(container->isHoverWatchdogRunning());
    scheduler.advance(1s);
    EXPECT_TRUE(appState->isHovering()) << "the pointer is within the panel";

    // The exit never arrives; the pointer is elsewhere.
    pointer = panel->frameGeometry().bottomRight() + QPoint(5, 5);
    scheduler.advance(999ms);
    EXPECT_TRUE(appState->isHovering());
    scheduler.advance(1ms);
    EXPECT_FALSE(appState->isHovering());
    EXPECT_FALSE(container->isHoveringIslandSurface());
    EXPECT_FALSE(container->isHoverWatchdogRunning());

    // A hidden panel (a fullscreen window on its display) runs no watchdog, hovered or not.
    container->pointerMoved(surfaceCentre());
    ASSERT_TRUE(appState->isHovering());
    panel->hide();
    EXPECT_FALSE(container->isHoverWatchdogRunning());
    panel->show();
    EXPECT_TRUE(container->isHoverWatchdogRunning());
    panel->hide();
}

} // namespace
