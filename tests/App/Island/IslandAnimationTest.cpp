/*
 * Checks how the island's motion settings become an animation, and that the animation's curve can
 * be trusted at each progress from 0 to 1. The settings go through islandAnimationFor() or
 * compactHintFadeFor(), which answer with a spring or an ease-out; the later tests build springs
 * and ease-outs directly from their parameters. Each animation gives its value in two ways,
 * valueForProgress() and the QEasingCurve from easingCurve(), and the tests hold the two against
 * each other. Nothing here runs in time: durations are read as numbers and progress is passed in.
 */
#include "App/Island/IslandAnimation.h"

#include <gtest/gtest.h>

#include <vector>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// One row of settings (level, speed, bounce) with the spring parameters expected from them.
struct SpringCase
{
    const char *name;
    QString level;
    double speed, bounce;
    double response, dampingFraction;
};

TEST(IslandAnimationTest, SpringFollowsLevelSpeedAndBounce)
{
    // The expected responses fit 0.5 / speed with the speed held at 0.5 or more: 2.0 gives 0.25,
    // and 0.25 counts as 0.5 and gives 1.0. The damping fits 0.85 − bounce, 0.12 giving 0.73, but
    // stops at 0.35 for a bounce of 1. The subtle level gives 0.77 for a bounce of 0.12 and of 1.0
    // alike, that is 0.85 − 0.08.
    const SpringCase cases[] = {
        {"Defaults", u"full"_s, 1.0, 0.12, 0.5, 0.73},
        {"SubtleCapsTheBounce", u"subtle"_s, 1.0, 0.12, 0.5, 0.77},
        {"FullWithFullBounce", u"full"_s, 1.0, 1.0, 0.5, 0.35},
        {"SubtleWithFullBounce", u"subtle"_s, 1.0, 1.0, 0.5, 0.77},
        {"UnknownLevelActsAsFull", u"Bouncy"_s, 1.0, 0.12, 0.5, 0.73},
        {"NoBounce", u"full"_s, 1.0, 0.0, 0.5, 0.85},
        // A larger speed is quicker; 0.5 and below all give the slowest spring.
        {"DoubleSpeedHalvesTheResponse", u"full"_s, 2.0, 0.12, 0.25, 0.73},
        {"HalfSpeed", u"full"_s, 0.5, 0.12, 1.0, 0.73},
        {"QuarterSpeedAsHalf", u"full"_s, 0.25, 0.12, 1.0, 0.73},
        {"NegativeSpeedAsHalf", u"full"_s, -3.0, 0.12, 1.0, 0.73},
        // Hand-edited values out of range never reach the spring as they stand.
        {"NegativeBounceClampedToZero", u"full"_s, 1.0, -5.0, 0.5, 0.85},
        {"HugeBounceClampedToOne", u"full"_s, 1.0, 40.0, 0.5, 0.35},
        {"InfiniteBounceClampedToOne", u"full"_s, 1.0, infinity, 0.5, 0.35},
        {"NaNBounceIsTheDefault", u"full"_s, 1.0, nan, 0.5, 0.73},
        {"NaNSpeedIsTheDefault", u"full"_s, nan, 0.12, 0.5, 0.73},
        {"InfiniteSpeedIsTheDefault", u"full"_s, infinity, 0.12, 0.5, 0.73},
    };
    for (const SpringCase &row : cases) {
        SCOPED_TRACE(row.name);
        const IslandAnimation animation = islandAnimationFor(false, row.level, row.speed, row.bounce);
        ASSERT_EQ(animation.kind(), IslandAnimation::Kind::spring);
        EXPECT_DOUBLE_EQ(animation.response(), row.response);
        // Looser than the exact comparison of the response, because 0.85 − 0.12 computed in
        // doubles need not be the same double as the literal 0.73.
        EXPECT_NEAR(animation.dampingFraction(), row.dampingFraction, 1e-12);
        EXPECT_DOUBLE_EQ(animation.blendDuration(), 0.125);
        EXPECT_GT(animation.duration(), 0ms);
        // A NaN or an infinity that got past the clamping would show in the curve's value here.
        EXPECT_TRUE(std::isfinite(animation.valueForProgress(0.5)));
    }
}

TEST(IslandAnimationTest, ReducedMotionIsAShortEaseOutWhateverTheSettings)
{
    for (const double bounce : {0.0, 1.0, -3.0}) {
        const IslandAnimation animation = islandAnimationFor(true, u"full"_s, 3.0, bounce);
        EXPECT_EQ(animation.kind(), IslandAnimation::Kind::easeOut);
        EXPECT_EQ(animation.duration(), 140ms);
    }
    // The fades fit 180 ms / speed with the same floor of 0.5: speed 2 gives 90 ms, 0.1 counts as
    // 0.5 and gives 360 ms, NaN counts as 1. Reduced motion ignores the speed; 180 / 3 would be 60
    // ms, not 80.
    EXPECT_EQ(compactHintFadeFor(true, 3.0).duration(), 80ms);
    EXPECT_EQ(compactHintFadeFor(false, 1.0).duration(), 180ms);
    EXPECT_EQ(compactHintFadeFor(false, 2.0).duration(), 90ms);
    EXPECT_EQ(compactHintFadeFor(false, 0.1).duration(), 360ms);
    EXPECT_EQ(compactHintFadeFor(false, nan).duration(), 180ms);
}

// The spring starts at rest, overshoots when underdamped, settles within 0.1 % by its duration, and
// its easing curve follows the exact response closely enough to drive a property animation.
TEST(IslandAnimationTest, SpringCurveSettlesAndItsEasingCurveFollowsIt)
{
    struct Case { const char *name; double response, damping; bool overshoots; };
    const Case cases[] = {
        {"Default", 0.5, 0.73, true},
        {"Lively", 0.5, 0.35, true},
        {"Critical", 0.5, 1.0, false},
        {"Overdamped", 1.0, 2.5, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const IslandAnimation spring = IslandAnimation::spring(row.response, row.damping, 0.125);
        const QEasingCurve curve = spring.easingCurve();
        // Both ends are exact, although at its duration the spring itself is only within 0.1 % of
        // 1; a property driven by it must land on its target. The check at 0.999 below keeps that
        // last step small.
        EXPECT_EQ(spring.valueForProgress(0), 0);
        EXPECT_EQ(spring.valueForProgress(1), 1);
        EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
        EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1);
        double peak = 0, previous = 0;
        bool monotonic = true;
        for (int i = 1; i < 400; ++i) {
            const qreal progress = i / 400.0;
            const qreal value = spring.valueForProgress(progress);
            peak = std::max(peak, value);
            monotonic = monotonic && value >= previous;
            previous = value;
            EXPECT_NEAR(curve.valueForProgress(progress), value, 0.002) << "at " << progress;
        }
        // 1.001 is the settling band, so rounding near 1 is no overshoot. A damping of 0.73 peaks
        // near 1.035 and 0.35 near 1.31, while 1.0 and above approach 1 from below.
        EXPECT_EQ(peak > 1.001, row.overshoots);
        EXPECT_EQ(monotonic, !row.overshoots);
        EXPECT_NEAR(spring.valueForProgress(0.999), 1, 0.0011);
    }
    // The default spring: response 0.5 s, settled in about 0.8 s.
    const IslandAnimation defaults = islandAnimationFor(false, u"full"_s, 1.0, 0.12);
    EXPECT_GT(defaults.duration(), 600ms);
    EXPECT_LT(defaults.duration(), 900ms);
}

// Curves of several springs alive at once each keep following their own spring.
TEST(IslandAnimationTest, SpringCurvesMadeTogetherStayTheirOwn)
{
    // Six springs with response and damping both running from 0.3 to 0.8. The curves are read only
    // after the last one is made, so a curve that took on a later spring's parameters would fail.
    std::vector<std::pair<IslandAnimation, QEasingCurve>> springs;
    for (int i = 0; i < 6; ++i) {
        const IslandAnimation spring = IslandAnimation::spring(0.3 + 0.1 * i, 0.3 + 0.1 * i, 0.125);
        springs.emplace_back(spring, spring.easingCurve());
    }
    // A second curve of the spring with 0.5 and 0.5: equal parameters must work twice as well.
    springs.emplace_back(springs[2].first, springs[2].first.easingCurve());
    for (const auto &[spring, curve] : springs) {
        for (const qreal progress : {0.1, 0.25, 0.6})
            EXPECT_DOUBLE_EQ(curve.valueForProgress(progress), spring.valueForProgress(progress));
    }
}

TEST(IslandAnimationTest, EaseOutIsTheCubicBezierCurve)
{
    // The 0.14 s is only the duration; the values below depend on progress alone.
    const IslandAnimation animation = IslandAnimation::easeOut(0.14);
    const QEasingCurve curve = animation.easingCurve();
    // Controls (0, 0) and (0.58, 1): at the curve parameter ½ the point is ⅜·(0.58, 1) + ⅛·(1, 1),
    // that is x = 0.3425, y = 0.5.
    EXPECT_NEAR(curve.valueForProgress(0.3425), 0.5, 1e-3);
    EXPECT_NEAR(animation.valueForProgress(0.3425), 0.5, 1e-3);
    EXPECT_GT(curve.valueForProgress(0.5), 0.5);   // eases out: ahead of linear
}

} // namespace
