#include "App/Island/AnimationFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "App/Platform/fake/FakeScheduler.h"

using namespace std::chrono_literals;

namespace {

class AnimatedValueTest : public ::testing::Test
{
protected:
    FakeScheduler scheduler;
    AnimationFrames &frames = AnimationFrames::on(scheduler);
    bool reduced = false;
    double speed = 1.0;
    int framesSeen = 0;
    int finishes = 0;
    AnimatedValue value{&frames, [this] { ++framesSeen; }, [this] { ++finishes; }};

    void SetUp() override
    {
        frames.setMotionPolicy({[this] { return reduced; }, [this] { return speed; }});
    }

    static Motion linear(std::chrono::milliseconds duration, bool followsSpeed = false)
    {
        return {{duration, QEasingCurve(QEasingCurve::Linear)}, std::nullopt, followsSpeed};
    }
};

TEST_F(AnimatedValueTest, MovesOnTheSharedFramesAndAnswersTheEndWhenIdle)
{
    EXPECT_EQ(value.value(), 0) << "never started";
    value.start(10, 20, linear(160ms));
    EXPECT_TRUE(value.isRunning());
    EXPECT_TRUE(frames.isTicking());
    EXPECT_EQ(value.value(), 10) << "nothing moves before the first frame";
    scheduler.advance(80ms);
    EXPECT_NEAR(value.value(), 15, 0.01);
    scheduler.advance(100ms);
    EXPECT_FALSE(value.isRunning());
    EXPECT_EQ(value.value(), 20);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(frames.isTicking()) << "the clock stops with the last move: no wake-ups at rest";
    const int seen = framesSeen;
    scheduler.advance(1s);
    EXPECT_EQ(framesSeen, seen);
}

TEST_F(AnimatedValueTest, ReducedMotionTakesTheReducedCurveOrEndsAtOnce)
{
    reduced = true;
    value.start(0, 1, linear(500ms));
    EXPECT_FALSE(value.isRunning()) << "no reduced curve: at the end at once";
    EXPECT_EQ(value.value(), 1);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(framesSeen, 1) << "one repaint for the jump";
    EXPECT_FALSE(frames.isTicking());

    Motion motion = linear(500ms);
    motion.reduced = AnimationCurve{100ms, QEasingCurve(QEasingCurve::Linear)};
    value.start(0, 1, motion);
    scheduler.advance(112ms);
    EXPECT_FALSE(value.isRunning()) << "the short curve replaced the long one";

    value.startRepeating(0, 1, 1s);
    EXPECT_FALSE(value.isRunning()) << "no endless motion under reduced motion";
}

TEST_F(AnimatedValueTest, SpeedScalesOnlyTheMovesThatFollowIt)
{
    const struct
    {
        const char *name;
        double speed;
        bool follows;
        std::chrono::milliseconds lasts;
    } cases[] = {
        {"ignored", 2.0, false, 400ms},
        {"quicker", 2.0, true, 200ms},
        {"slowest is half speed", 0.25, true, 800ms},
        {"not a number is 1", std::nan(""), true, 400ms},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        speed = row.speed;
        value.start(0, 1, linear(400ms, row.follows));
        scheduler.advance(row.lasts - 20ms);
        EXPECT_TRUE(value.isRunning());
        scheduler.advance(36ms);
        EXPECT_FALSE(value.isRunning());
    }
}

TEST_F(AnimatedValueTest, RestartStopAndRepeat)
{
    value.start(0, 100, linear(160ms));
    scheduler.advance(80ms);
    value.startTo(0, linear(160ms));
    EXPECT_NEAR(value.value(), 50, 0.01) << "a new move starts where the old one stood";
    value.stop();
    EXPECT_EQ(value.value(), 0);
    EXPECT_EQ(finishes, 0) << "a stop is not an end";

    value.startRepeating(0, 1, 160ms);
    scheduler.advance(1s);
    EXPECT_TRUE(value.isRunning());
    EXPECT_GE(value.value(), 0);
    EXPECT_LT(value.value(), 1);
    value.stop();
    EXPECT_FALSE(frames.isTicking());
}

TEST_F(AnimatedValueTest, AnOwnerGoneMidMoveStopsTheClock)
{
    auto other = std::make_unique<AnimatedValue>(&frames);
    other->start(0, 1, linear(1s));
    value.start(0, 1, linear(1s));
    other.reset();
    value.stop();
    EXPECT_FALSE(frames.isTicking());

    // A value whose callback deletes it on the end frame.
    auto *self = new AnimatedValue(&frames);
    self->setCallbacks({}, [&self] { delete std::exchange(self, nullptr); });
    self->start(0, 1, linear(32ms));
    scheduler.advance(64ms);
    EXPECT_EQ(self, nullptr);
    EXPECT_FALSE(frames.isTicking());
}

TEST_F(AnimatedValueTest, SpringsFollowTheDampedResponseAndSettle)
{
    const IslandAnimation spring = IslandAnimation::spring(0.5, 0.5, 0);
    value.start(0, 1, {AnimationCurve::of(spring)});
    bool overshot = false;
    while (value.isRunning()) {
        scheduler.advance(16ms);
        overshot = overshot || value.value() > 1.0;
    }
    EXPECT_TRUE(overshot) << "an underdamped spring passes its target";
    EXPECT_EQ(value.value(), 1);
}

} // namespace
