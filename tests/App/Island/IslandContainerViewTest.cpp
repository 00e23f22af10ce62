/*
 * Drives the island's container view with pointer positions, state changes and a fake clock, and
 * checks what it reports, shows and paints. Input goes in through the container's pointer methods
 * or its accessible interface and comes out as a state of AppState; state changes travel back to
 * the container, which shows them at once or animates them frame by frame. Hover delay, long
 * press, watchdog, content hold and animation frames all wait on one FakeScheduler, so time passes
 * only in advance(). Two fixtures share this scheme: the first has no store behind the container,
 * the second adds one and looks at the motion.
 */
#include "App/Island/IslandContainerView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "App/Island/AnimationFrames.h"
#include "App/Island/BlurFadeEffect.h"
#include "App/Island/CompactView.h"
#include "App/Island/FullExpandedView.h"
#include "App/Island/IslandPanel.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Island/AppState.h"
#include "tests/App/Clipboard/CaptureStoreFixture.h"
#include "tests/support/ApplicationTest.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// A container in a panel on a display without a notch, on the fake clock; the island opens after
// the default hover delay (0.3 s).
class IslandContainerViewTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        appState = std::make_unique<AppState>(AppState::Environment{.scheduler = &scheduler,
            .settings = &AppSettings::of(defaults)});
        panel = std::make_unique<IslandPanel>();
        // The panel is the parent and so owns the container, which keeps a pointer to appState;
        // hence appState is made first. The two null pointers are the store and the settings that
        // IslandMotionTest passes.
        container = new IslandContainerView(appState.get(), nullptr, nullptr, &scheduler, panel.get());
        container->resize(1088, 306);
        panel->setRootView(container);
        panel->setFrame(QRect(0, 0, 1088, 306));
        container->setLongPressAction([this] { ++settingsOpened; });
        // Set after the container exists, so it has to take the new style from appState while
        // alive.
        appState->setNotchlessStyle(NotchlessIslandStyle::pill);
    }
    void TearDown() override
    {
        // The panel goes first and takes the container with it while appState still exists; the
        // other order would leave the container pointing at a destroyed object.
        panel.reset();
        appState.reset();
    }

    QPointF surfaceCentre() const { return container->surfaceRect().center(); }
    QPointF besideSurface() const
    {
        // In the view, inside the surface's bounding box's row but outside the rounded outline:
        // the top-left corner of the pill.
        const QRectF surface = container->surfaceRect();
        // Half a pixel in from the left edge and half a pixel up from the bottom one. With the
        // closed pill's bottom radius of 5 the corner's centre is 4.5 away in both directions, so
        // the point is about 6.4 from it and outside the curve.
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
    // Still inside, so it must not signal a second time; the count below stays at 1.
    container->pointerMoved(surfaceCentre() + QPointF(1, 0));
    EXPECT_TRUE(container->isHoveringIslandSurface());
    EXPECT_TRUE(appState->isHovering());
    EXPECT_EQ(hovering.count(), 1);
    scheduler.advance(300ms);
    EXPECT_EQ(appState->currentState(), IslandState::fullExpanded) << "opened after the hover delay";

    container->pointerLeft();
    // A second exit without an entry between them changes nothing: one signal for entering and one
    // for leaving make 2.
    container->pointerLeft();
    EXPECT_FALSE(appState->isHovering());
    EXPECT_EQ(hovering.count(), 2);
}

TEST_F(IslandContainerViewTest, APanelResizedUnderAStillPointerMeasuresHoverAgain)
{
    // The pointer rests where the surface now is; no pointer event comes.
    QPoint pointer = container->mapToGlobal(surfaceCentre()).toPoint();
    // The lambda reads the variable by reference, in global coordinates, so assigning to it below
    // moves the pointer without an event.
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
    // Far longer than the longest hold of 600 ms, so a state change in a case comes from the click
    // and not from hovering.
    appState->settings().hoverExpandDelay.set(10);   // only clicks open the island here
    // The last two cases bracket how far a held pointer may drift: (6, 6) is about 8.5 pixels from
    // the press and still opens the settings, (11, 0) is 11 and does not. A press held for 600 ms
    // is no click either, so both stay compact.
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
        // Read after setState(), because the surface differs from state to state.
        const QPointF at = surfaceCentre();
        container->pointerPressed(at);
        if (!c.moved.isNull())
            container->pointerMoved(at + c.moved);
        // The long press comes due on the fake clock while the button is still down, before the
        // release below.
        scheduler.advance(c.held);
        container->pointerReleased(at + c.moved);
        EXPECT_EQ(appState->currentState(), c.after);
        EXPECT_EQ(settingsOpened, c.settings);
        appState->setState(IslandState::compact);
        // Ends the hover a case may have begun, so the next one starts without it.
        container->pointerLeft();
    }
    // A press outside the outline is no click.
    container->pointerPressed(besideSurface());
    container->pointerReleased(besideSurface());
    EXPECT_EQ(appState->currentState(), IslandState::compact);
}

TEST_F(IslandContainerViewTest, AScreenReaderPressesTheIslandAsAClickDoes)
{
    const QString press = QAccessibleActionInterface::pressAction();
    const QString settings = u"Open Settings"_s;
    struct Case
    {
        const char *name;
        IslandState state;
        QAccessible::Role role;
        QStringList actions;
        QString action;
        IslandState after;
        int settings;
    };
    // The open palette is a group of controls and no button, so it offers no press action, only
    // the settings. Opening the settings leaves the state as it was.
    const Case cases[] = {
        {"PressCompact", IslandState::compact, QAccessible::Button, {press, settings}, press, IslandState::fullExpanded, 0},
        {"PressPeek", IslandState::expanded, QAccessible::Button, {press, settings}, press, IslandState::fullExpanded, 0},
        {"SettingsFromCompact", IslandState::compact, QAccessible::Button, {press, settings}, settings,
         IslandState::compact, 1},
        {"OpenPalette", IslandState::fullExpanded, QAccessible::Grouping, {settings}, settings,
         IslandState::fullExpanded, 1},
    };
    // Asked for once and used in all cases, so role and actions have to follow the current state.
    // Qt keeps the interface in its cache and owns it; the test must not delete it.
    QAccessibleInterface *island = QAccessible::queryAccessibleInterface(container);
    ASSERT_NE(island, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        appState->setState(c.state);
        settingsOpened = 0;
        EXPECT_EQ(island->role(), c.role);
        EXPECT_EQ(island->text(QAccessible::Name), u"Clipboard history"_s);
        EXPECT_EQ(island->actionInterface()->actionNames(), c.actions);
        island->actionInterface()->doAction(c.action);
        EXPECT_EQ(appState->currentState(), c.after);
        EXPECT_EQ(settingsOpened, c.settings);
        appState->setState(IslandState::compact);
    }
}

TEST_F(IslandContainerViewTest, ClosingContentStaysForAMomentAndReturnsOnReopen)
{
    EXPECT_EQ(container->contentState(), std::nullopt);
    appState->setState(IslandState::fullExpanded);
    EXPECT_EQ(container->contentState(), IslandState::fullExpanded);
    appState->setState(IslandState::compact);
    // The hold is 0.7 s: at 699 ms the closing content is still there, and the next millisecond
    // clears it.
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
    // Passes the moment, 400 ms after the reopening, when the clear from the closing would have
    // come due. Had it not been dropped, the content would vanish under an open island.
    scheduler.advance(1s);
    EXPECT_EQ(container->contentState(), IslandState::expanded);
}

TEST_F(IslandContainerViewTest, WatchdogEndsAMissedHoverExitAndRestsWhenNotHovered)
{
    // Inside the panel's 1088 x 306 but away from the small pill in its middle. The watchdog
    // measures against the panel, so this position keeps the hover alive.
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
    // The watchdog looks once a second. Its first look, at 1 s, found the pointer within the
    // panel; the next is due at 2 s, so the hover outlives 999 ms and ends with the last one.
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
    // Hiding stopped the watchdog but not the hover, so showing the panel has to start it again.
    panel->show();
    EXPECT_TRUE(container->isHoverWatchdogRunning());
    panel->hide();
}

// --- Motion ------------------------------------------------------------------------------------------

using Appearance = IslandContainerView::Appearance;

// A container with its content layers (empty shells) over a store, in a panel on a display without
// a notch, style pill (82 x 10 closed, 984 x 266 open), on the fake clock.
class IslandMotionTest : public CaptureStoreFixture
{
protected:
    void SetUp() override
    {
        // Comes first because it makes the store handed to the container below.
        CaptureStoreFixture::SetUp();
        appState = std::make_unique<AppState>(AppState::Environment{.scheduler = &scheduler,
            .settings = &AppSettings::of(defaults)});
        appState->setNotchlessStyle(NotchlessIslandStyle::pill);
        panel = std::make_unique<IslandPanel>();
        container = new IslandContainerView(appState.get(), store.get(), &AppSettings::of(defaults), &scheduler, panel.get());
        container->resize(1088, 306);
        panel->setRootView(container);
        panel->setFrame(QRect(0, 0, 1088, 306));
        // Shown here, since child views count as visible, and are tested for it, only within a
        // shown window.
        panel->show();
    }
    void TearDown() override
    {
        panel.reset();
        appState.reset();
        // Last, because the container uses the fixture's store until the panel has destroyed it.
        CaptureStoreFixture::TearDown();
    }

    // The change is made inside withIslandAnimation(), which is what lets the container animate
    // it; a bare setState() shows the new state at once.
    void open() { appState->withIslandAnimation([this] { appState->setState(IslandState::fullExpanded); }); }
    Appearance at(IslandState state) const
    {
        // The look of a state at rest, worked out from appState alone; presentedAppearance() is
        // what the container shows now, so comparing the two tells whether it has arrived.
        return IslandContainerView::appearance(*appState, state, std::nullopt, appState->prefersReducedMotion());
    }
    AnimationFrames &frames() { return AnimationFrames::on(scheduler); }
    // Runs frames until the island rests; how long that took.
    std::chrono::milliseconds settle(std::chrono::milliseconds limit = 3s)
    {
        std::chrono::milliseconds waited{0};
        // The limit keeps an island that never rests from hanging the test; the checks after
        // settle() then fail instead.
        while (container->isAnimating() && waited < limit) {
            scheduler.advance(AnimationFrames::interval);
            waited += AnimationFrames::interval;
        }
        return waited;
    }
    // The drawn surface's extent (its opaque pixels; the shadows are translucent): its height down
    // the middle and its width across the row halfway down (where neither the top flares nor the
    // bottom corners reach).
    QSize drawnSurface()
    {
        const QImage image = container->grab().toImage();
        const int middle = image.width() / 2;
        int height = 0;
        // Counts down from the top edge and stops at the first pixel that is not fully opaque, so
        // the surface must touch the top of the view.
        while (height < image.height() && qAlpha(image.pixel(middle, height)) == 255)
            ++height;
        int width = 0;
        for (int x = 0; x < image.width(); ++x)
            width += qAlpha(image.pixel(x, height / 2)) == 255 ? 1 : 0;
        return {width, height};
    }
    BlurFadeEffect *paletteEffect() const
    {
        // An unchecked cast: it holds as long as the container puts a BlurFadeEffect on the
        // palette.
        return static_cast<BlurFadeEffect *>(container->fullExpandedView()->graphicsEffect());
    }

    std::unique_ptr<AppState> appState;
    std::unique_ptr<IslandPanel> panel;
    IslandContainerView *container = nullptr;
};

TEST_F(IslandMotionTest, OpeningMovesTheSurfaceAndCrossFadesTheLayers)
{
    const Appearance closed = at(IslandState::compact), opened = at(IslandState::fullExpanded);
    ASSERT_EQ(closed.surface, QSizeF(82, 10));
    ASSERT_EQ(opened.surface, QSizeF(984, 266));
    ASSERT_EQ(container->presentedAppearance(), closed);

    open();
    EXPECT_EQ(container->presentedAppearance(), closed) << "the first frame is where the island was";
    EXPECT_TRUE(container->fullExpandedView()->isVisible()) << "there at once, to take the keyboard";
    EXPECT_TRUE(frames().isTicking());

    // The default spring (response 0.5 s, damping fraction 0.73) at a few instants.
    const struct
    {
        std::chrono::milliseconds at;
        // The step response 1 − e^(−ζωt)·(cos ωd·t + ζ/√(1−ζ²)·sin ωd·t) with ω = 2π / 0.5 s. At
        // 96 ms it is 1 − e^(−0.881)·(cos 0.825 + 1.068·sin 0.825) = 0.3935.
        qreal progress;   // of the spring
    } instants[] = {{48ms, 0.1346}, {96ms, 0.3935}, {192ms, 0.8305}, {400ms, 1.0323}};
    std::chrono::milliseconds now{0};
    for (const auto &instant : instants) {
        SCOPED_TRACE(instant.at.count());
        // Advances by the difference from the last instant. The instants are whole multiples of 16
        // ms, so each falls on a frame.
        scheduler.advance(instant.at - now);
        now = instant.at;
        const Appearance shown = container->presentedAppearance();
        const qreal p = instant.progress;
        // Start plus travel times progress, 902 being 984 − 82: at 96 ms the surface is about 437
        // wide and 111 high.
        EXPECT_NEAR(shown.surface.width(), 82 + 902 * p, 0.5);
        EXPECT_NEAR(shown.surface.height(), 10 + 256 * p, 0.5);
        EXPECT_NEAR(shown.shape.bottomLeadingRadius, 5 + 35 * p, 0.05);
        EXPECT_NEAR(shown.shadow, p, 0.001);
        // Opacity and blur stop at their ends while size and shadow follow the overshoot: at 400
        // ms the surface is about 1013 wide, yet the opacity stays 1 and the blur 0.
        EXPECT_NEAR(shown.openLayer.opacity, std::min(p, 1.0), 0.001);
        EXPECT_NEAR(shown.openLayer.blur, std::max(0.0, 14 * (1 - p)), 0.01);
        EXPECT_NEAR(shown.closedLayer.opacity, std::max(0.0, 1 - p), 0.001);
        // The effect draws the palette as the frame says, cut to the outline of the frame.
        EXPECT_TRUE(paletteEffect()->isEnabled());
        EXPECT_EQ(paletteEffect()->blurFade(), shown.openLayer);
        // The effect works in the palette's own coordinates and the surface path is in the
        // container's, hence the shift by the view's position.
        EXPECT_EQ(paletteEffect()->clipPath(),
                  container->presentedSurfacePath().translated(-container->fullExpandedView()->pos()));
        // What is painted is the frame's surface.
        const QSize drawn = drawnSurface();
        const PillShape::Clamped radii = shown.shape.clamped(container->presentedSurfaceRect());
        EXPECT_NEAR(drawn.height(), shown.surface.height(), 1.5);
        // Halfway down, the body is narrower than the surface, whose top corners flare outwards by
        // their radii on both sides.
        EXPECT_NEAR(drawn.width(), shown.surface.width() - radii.topLeading - radii.topTrailing, 2);
    }
    EXPECT_GT(container->presentedAppearance().surface.width(), 984) << "the spring overshoots";

    const std::chrono::milliseconds rest = settle() + now;
    // Frames come every 16 ms, so the island can rest up to one frame after the spring's own
    // duration.
    EXPECT_NEAR(double(rest.count()), double(appState->islandAnimation().duration().count()), 16);
    EXPECT_EQ(container->presentedAppearance(), opened);
    EXPECT_FALSE(paletteEffect()->isEnabled()) << "at rest the palette draws directly";
    EXPECT_FALSE(container->compactView()->isVisible());
    EXPECT_FALSE(frames().isTicking()) << "no timer left once the island rests";
    const QSize drawn = drawnSurface();
    EXPECT_EQ(drawn.height(), 266);
    // 44 is the sum of the two top radii of the open shape.
    EXPECT_NEAR(drawn.width(), 984 - 44, 1);
}

TEST_F(IslandMotionTest, ClosingFadesThePaletteOutWhileTheSurfaceShrinks)
{
    appState->setState(IslandState::fullExpanded);   // without motion: at once
    ASSERT_EQ(container->presentedAppearance(), at(IslandState::fullExpanded));
    ASSERT_FALSE(frames().isTicking());

    // collapse() animates by itself, unlike the bare setState() above.
    appState->collapse();
    EXPECT_TRUE(container->fullExpandedView()->isVisible()) << "it fades out, it does not vanish";
    EXPECT_TRUE(container->compactView()->isVisible());
    scheduler.advance(96ms);
    const Appearance shown = container->presentedAppearance();
    // The opening in reverse: after 96 ms the palette is at 0.6065 opacity with a blur of about
    // 5.5, and the surface has shrunk from 984 to about 629.
    EXPECT_NEAR(shown.openLayer.opacity, 1 - 0.3935, 0.001);
    EXPECT_NEAR(shown.openLayer.blur, 14 * 0.3935, 0.01);
    EXPECT_NEAR(shown.closedLayer.opacity, 0.3935, 0.001);
    EXPECT_NEAR(shown.surface.width(), 984 - 902 * 0.3935, 0.5);
    EXPECT_TRUE(container->fullExpandedView()->isVisible());
    EXPECT_EQ(paletteEffect()->blurFade(), shown.openLayer);

    settle();
    EXPECT_EQ(container->presentedAppearance(), at(IslandState::compact));
    EXPECT_FALSE(container->fullExpandedView()->isVisible()) << "faded out for good";
    EXPECT_FALSE(frames().isTicking());
}

TEST_F(IslandMotionTest, AChangeHalfwayStartsFromTheFrameShown)
{
    open();
    scheduler.advance(96ms);
    const Appearance halfway = container->presentedAppearance();
    appState->collapse();
    EXPECT_EQ(container->presentedAppearance(), halfway) << "no jump back or ahead";
    scheduler.advance(16ms);
    // The new spring starts from the shown frame; the one pixel is slack for the first step, in
    // which the surface must not go on growing.
    EXPECT_LT(container->presentedAppearance().surface.width(), halfway.surface.width() + 1);
    settle();
    EXPECT_EQ(container->presentedAppearance(), at(IslandState::compact));
}

TEST_F(IslandMotionTest, ReducedMotionEasesOutWithoutBlurOrBounce)
{
    appState->settings().reduceMotion.set(true);
    appState->settings().bounceAmount.set(1.0);
    appState->settings().animationSpeed.set(0.25);   // neither counts under reduced motion
    open();
    std::chrono::milliseconds waited{0};
    qreal widest = 0;
    while (container->isAnimating() && waited < 1s) {
        scheduler.advance(16ms);
        waited += 16ms;
        const Appearance shown = container->presentedAppearance();
        widest = std::max(widest, shown.surface.width());
        EXPECT_EQ(shown.openLayer.blur, 0);
        EXPECT_EQ(shown.closedLayer.blur, 0);
    }
    // 140 ms is no whole number of frames: eight end at 128 ms, so the ninth, at 144 ms, is the
    // one that finishes.
    EXPECT_EQ(waited, 144ms) << "the 0.14 s ease-out, to the frame";
    EXPECT_EQ(widest, 984) << "an ease-out does not overshoot";
    EXPECT_EQ(container->presentedAppearance(), at(IslandState::fullExpanded));
}

TEST_F(IslandMotionTest, TheAppearanceSettingsShapeTheMotion)
{
    const struct
    {
        const char *name;
        QString level;
        double speed;
        double bounce;
        // The durations scale with the response: speed 2 halves 795 to 398, and 0.25 counts as 0.5
        // and doubles it to 1590. More bounce means less damping and a longer settling. The
        // reduced level brings the 140 ms ease-out, whatever speed and bounce say.
        std::chrono::milliseconds duration;   // until the island rests, within a frame
        bool overshoots;
    } cases[] = {
        {"Defaults", u"full"_s, 1.0, 0.12, 795ms, true},
        {"Quicker", u"full"_s, 2.0, 0.12, 398ms, true},
        {"SlowestSpeed", u"full"_s, 0.25, 0.12, 1590ms, true},
        {"Bouncy", u"full"_s, 1.0, 1.0, 1586ms, true},
        {"SubtleCapsTheBounce", u"subtle"_s, 1.0, 1.0, 761ms, true},
        {"UnknownLevelIsFull", u"lively"_s, 1.0, 1.0, 1586ms, true},
        {"ReducedLevel", u"reduced"_s, 1.0, 1.0, 140ms, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        appState->settings().animationLevel.set(c.level);
        appState->settings().animationSpeed.set(c.speed);
        appState->settings().bounceAmount.set(c.bounce);
        EXPECT_NEAR(double(appState->islandAnimation().duration().count()), double(c.duration.count()), 2);

        open();
        qreal widest = 0;
        std::chrono::milliseconds waited{0};
        while (container->isAnimating() && waited < 5s) {
            scheduler.advance(16ms);
            waited += 16ms;
            widest = std::max(widest, container->presentedAppearance().surface.width());
        }
        // The loop counts whole frames, so 795 ms is measured as 800.
        EXPECT_NEAR(double(waited.count()), double(c.duration.count()), 16);
        // Half a pixel above the open width keeps rounding from passing as overshoot. Even the
        // subtle spring, damped at 0.77, goes about 2 % of the 902 pixels too far, some 20 pixels.
        EXPECT_EQ(widest > 984.5, c.overshoots) << widest;
        appState->setState(IslandState::compact);
        // Lets the 0.7 s hold of the closing content run out, so the next case opens from a closed
        // island with nothing pending.
        scheduler.advance(1s);
    }
}

TEST_F(IslandMotionTest, WithoutACompositorOnlyTheOutlineMoves)
{
    panel->setCompositing(false);
    int shapesSent = 0;
    // Counts the shapes the panel would send to the window system.
    panel->setShapeSender([&shapesSent] { ++shapesSent; });
    open();
    // Nothing can be blended: the layers take their new look at once.
    const Appearance first = container->presentedAppearance();
    EXPECT_EQ(first.openLayer, at(IslandState::fullExpanded).openLayer);
    EXPECT_EQ(first.closedLayer, at(IslandState::fullExpanded).closedLayer);
    EXPECT_FALSE(container->compactView()->isVisible());
    EXPECT_TRUE(container->fullExpandedView()->isVisible());
    // Layers and outline part ways here: the layers already have their final look while the
    // outline still has the closed size and grows with the frames.
    EXPECT_EQ(first.surface, QSizeF(82, 10));

    scheduler.advance(96ms);
    // The window's shape is the outline of the frame.
    const QRectF shape = panel->surfaceOutline().boundingRect();
    EXPECT_NEAR(shape.width(), 82 + 902 * 0.3935, 0.5);
    EXPECT_NEAR(shape.height(), 10 + 256 * 0.3935, 0.5);
    EXPECT_FALSE(paletteEffect()->isEnabled());
    // The mask consists of whole pixels, so a height of about 110.7 is rounded up to 111; rounding
    // down would cut off the lowest row.
    EXPECT_EQ(panel->mask().boundingRect().height(), int(std::ceil(shape.height())));
    // 96 ms hold six frames of 16 ms; five sent shapes are enough, but a single late one is not.
    EXPECT_GE(shapesSent, 5) << "each frame's shape is sent at once, not with a later paint";
    settle();
    EXPECT_EQ(panel->surfaceOutline().boundingRect().size(), QSizeF(984, 266));
    EXPECT_FALSE(frames().isTicking());
}

TEST_F(IslandMotionTest, ChangesWithoutAnAnimationShowAtOnceAndWakeNothing)
{
    // Taken as a baseline, since the scheduler may already hold work that has nothing to do with
    // these changes.
    const int pending = scheduler.pendingCount();
    appState->setState(IslandState::expanded);
    EXPECT_EQ(container->presentedAppearance(), at(IslandState::expanded));
    EXPECT_FALSE(frames().isTicking());
    appState->setNotchlessStyle(NotchlessIslandStyle::count);
    appState->setState(IslandState::compact);
    // The count style has its own closed size, 248 x 28 where the pill has 82 x 10, and it applies
    // without a frame passing.
    EXPECT_EQ(container->presentedAppearance().surface, QSizeF(248, 28));
    // The 0.7 s hold of the closing content is the only work waiting.
    EXPECT_EQ(scheduler.pendingCount(), pending + 1);
}

} // namespace
