/*
 * Drives the strip's wheel handling against real Qt scroll areas and a fake clock, so each easing
 * step can be checked exactly. A wheel event is handed straight to the animator along with the
 * widget under it; the animator looks for a horizontal strip around that widget and either moves
 * its scroll bar at once or sets a target. With a target set, the offset changes only when the
 * test advances the scheduler, so the order is wheel, advance, then read the offset. The
 * scheduler's pending count shows whether a tick is still queued.
 */
#include "App/Island/StripScrollAnimator.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "App/Island/IslandPanel.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "tests/support/ApplicationTest.h"

using namespace std::chrono_literals;

namespace {

// A strip of `contentWidth` x `contentHeight` in a 300 x 100 area, in an island panel.
struct Strip
{
    Strip(int contentWidth, int contentHeight = 100)
    {
        // Without frame or visible bars the viewport is the full 300 x 100, so the range is
        // exactly the content's excess: 2000 wide gives offsets 0 to 1700, and a height of 100
        // gives no vertical range. The bars still hold values while hidden.
        panel.resize(400, 200);
        area = new QScrollArea(&panel);
        area->setGeometry(50, 50, 300, 100);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        content = new QWidget;
        content->resize(contentWidth, contentHeight);
        area->setWidget(content);
        panel.show();
        // Lets the pending layout and show events run, so the scroll ranges are set before a test
        // reads them.
        QApplication::processEvents();
    }
    int offset() const { return area->horizontalScrollBar()->value(); }
    int maxOffset() const { return area->horizontalScrollBar()->maximum(); }
    // Null `pixels` stands for a notched wheel, 120 angle units a notch; a non-null value stands
    // for a precise device.
    QWheelEvent wheel(QPoint angle, QPoint pixels = {}) const
    {
        const QPointF local(100, 60);
        return QWheelEvent(local, panel.mapToGlobal(local), pixels, angle, Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
    }

    // Owns the area, which owns the content, so the two raw pointers below are never deleted by
    // hand and die with the panel.
    IslandPanel panel;
    QScrollArea *area = nullptr;
    QWidget *content = nullptr;
};

class StripScrollAnimatorTest : public ApplicationTest
{
protected:
    // Declared before the animator, which is built from it and must be destroyed first.
    FakeScheduler scheduler;
    StripScrollAnimator animator{scheduler};
};

TEST_F(StripScrollAnimatorTest, NotchesAddUpAndTheStripEasesThereThenStops)
{
    Strip strip(2000);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(animator.handleWheelEvent(strip.content, strip.wheel({0, -120})));
    // 36 pixels a notch, each added to the previous target; counted from the unmoved offset, three
    // notches would give only 36.
    EXPECT_EQ(animator.targetX(), 108);
    EXPECT_EQ(strip.offset(), 0) << "nothing moves before the first tick";

    // Each 1/60 s tick leaves 0.8 of the way (scaled to the 16 ms tick), rounded to whole pixels.
    qreal expected = 0;
    // `expected` stays unrounded between ticks: 20.83, 37.64, 51.20, seen as offsets 21, 38, 51.
    for (int tick = 0; tick < 3; ++tick) {
        scheduler.advance(16ms);
        expected += (108 - expected) * (1 - std::pow(0.8, 0.016 * 60));
        EXPECT_EQ(strip.offset(), std::lround(expected)) << "tick " << tick;
    }
    EXPECT_TRUE(animator.isAnimating());
    // About 20 ticks bring the rest below 1.5 pixels, so two seconds are ample.
    scheduler.advance(2s);
    EXPECT_EQ(strip.offset(), 108) << "snapped in the last 1.5 pixels";
    EXPECT_FALSE(animator.isAnimating());
    EXPECT_EQ(scheduler.pendingCount(), 0) << "no tick while the strip is still";
}

TEST_F(StripScrollAnimatorTest, TheTargetStaysWithinTheStrip)
{
    Strip strip(400);   // 100 pixels to scroll
    animator.handleWheelEvent(strip.content, strip.wheel({0, 120}));
    EXPECT_EQ(animator.targetX(), 0) << "a notch towards the start at 0 stays at 0";
    scheduler.advance(1s);
    for (int i = 0; i < 5; ++i)
        animator.handleWheelEvent(strip.content, strip.wheel({0, -120}));
    // Five notches ask for 180, but the range ends at 100.
    EXPECT_EQ(animator.targetX(), strip.maxOffset());
    scheduler.advance(2s);
    EXPECT_EQ(strip.offset(), strip.maxOffset());

    // A negative bound counts as 0.
    animator.scroll(strip.area, -1, -5, 50);
    EXPECT_EQ(animator.targetX(), 0);
}

TEST_F(StripScrollAnimatorTest, PreciseDeltasMoveAtOnceAndStopAnEasing)
{
    Strip strip(2000);
    animator.handleWheelEvent(strip.content, strip.wheel({0, -240}));
    scheduler.advance(16ms);
    ASSERT_TRUE(animator.isAnimating());
    const int before = strip.offset();
    ASSERT_TRUE(animator.handleWheelEvent(strip.content, strip.wheel({0, -30}, {0, -30})));
    // Counted from the current offset, not the target: two notches aim at 72, one tick reaches 14,
    // and the precise 30 lands on 44.
    EXPECT_EQ(strip.offset(), before + 30);
    EXPECT_FALSE(animator.isAnimating());
}

TEST_F(StripScrollAnimatorTest, OnlyVerticalWheelsOverAHorizontalStripAreTaken)
{
    struct
    {
        const char *name;
        int contentWidth;
        int contentHeight;
        QPoint angle;
        bool taken;
    } cases[] = {
        {"mainly horizontal movement", 2000, 100, {-120, 60}, false},
        {"content that fits (1 pixel to spare)", 301, 100, {0, -120}, false},
        {"a strip that also scrolls vertically", 2000, 400, {0, -120}, false},
        {"a horizontal strip", 2000, 100, {0, -120}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Strip strip(c.contentWidth, c.contentHeight);
        EXPECT_EQ(animator.handleWheelEvent(strip.content, strip.wheel(c.angle)), c.taken);
    }

    // Outside an island panel nothing is taken.
    QScrollArea loose;
    loose.setWidget(new QWidget);
    loose.widget()->resize(2000, 10);
    loose.resize(300, 100);
    const QPointF local(10, 10);
    const QWheelEvent event(local, local, {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_FALSE(animator.handleWheelEvent(loose.widget(), event));
}

TEST_F(StripScrollAnimatorTest, AVerticalAreaInsideTheStripIsPassedOver)
{
    Strip strip(2000);
    auto *inner = new QScrollArea(strip.content);
    inner->setGeometry(0, 0, 200, 100);
    inner->setWidget(new QWidget);
    inner->widget()->resize(150, 600);   // scrolls up and down only
    // A child added to a panel already on screen stays hidden until shown.
    inner->show();
    QApplication::processEvents();
    EXPECT_EQ(StripScrollAnimator::horizontalStripAt(inner->widget()), strip.area);
}

TEST_F(StripScrollAnimatorTest, AStripThatGoesAwayStopsTheTick)
{
    // On the heap, so the strip can be destroyed while the animator lives on with a tick queued;
    // that tick must end the easing without queuing another.
    auto strip = std::make_unique<Strip>(2000);
    animator.handleWheelEvent(strip->content, strip->wheel({0, -120}));
    strip.reset();
    scheduler.advance(16ms);
    EXPECT_FALSE(animator.isAnimating());
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

} // namespace
