#include "App/Island/IslandAnimation.h"

#include <QPointF>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "App/Shell/AnimationLevel.h"

namespace {

// A spring has settled once it stays this close to its target.
constexpr double settleTolerance = 0.001;

constexpr double defaultAnimationSpeed = 1.0;
constexpr double defaultBounceAmount = 0.12;

std::chrono::milliseconds millisecondsFromSeconds(double seconds)
{
    return std::chrono::milliseconds(std::llround(std::max(seconds, 0.0) * 1000.0));
}

double usableSpeed(double speed)
{
    return std::isfinite(speed) ? speed : defaultAnimationSpeed;
}

} // namespace

IslandAnimation IslandAnimation::easeOut(double seconds)
{
    IslandAnimation animation;
    animation.m_kind = Kind::easeOut;
    animation.m_seconds = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    animation.m_duration = millisecondsFromSeconds(animation.m_seconds);
    return animation;
}

IslandAnimation IslandAnimation::spring(double response, double dampingFraction,
                                        double blendDuration)
{
    IslandAnimation animation;
    animation.m_kind = Kind::spring;
    // An undamped spring never settles and an infinite damping never moves: keep both finite.
    animation.m_response = std::isfinite(response) ? std::clamp(response, 1e-3, 60.0) : 0.5;
    animation.m_dampingFraction =
        std::isfinite(dampingFraction) ? std::clamp(dampingFraction, 0.01, 100.0) : 1.0;
    animation.m_blendDuration = blendDuration;

    const double omega = 2 * std::numbers::pi / animation.m_response;
    const double zeta = animation.m_dampingFraction;
    double settle = 0;
    if (zeta < 1) {
        // The oscillation stays inside the envelope e^(−ζω₀t) / √(1 − ζ²).
        settle = std::log(1 / (settleTolerance * std::sqrt(1 - zeta * zeta))) / (zeta * omega);
    } else {
        // No overshoot: the first time within the tolerance is the last.
        double low = 0, high = animation.m_response;
        while (1 - animation.springValue(high) > settleTolerance)
            high *= 2;
        for (int i = 0; i < 50; ++i) {
            const double middle = (low + high) / 2;
            (1 - animation.springValue(middle) > settleTolerance ? low : high) = middle;
        }
        settle = high;
    }
    animation.m_seconds = settle;
    animation.m_duration = std::chrono::milliseconds(std::llround(std::ceil(settle * 1000.0)));
    return animation;
}

double IslandAnimation::springValue(double t) const
{
    const double omega = 2 * std::numbers::pi / m_response;
    const double zeta = m_dampingFraction;
    if (zeta < 1) {
        const double decay = zeta * omega;
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-decay * t)
                       * (std::cos(damped * t) + decay / damped * std::sin(damped * t));
    }
    if (zeta == 1)
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    const double root = omega * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * omega + root, r2 = -zeta * omega - root;
    return 1 + (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r1 - r2);
}

double IslandAnimation::springSlope(double t) const
{
    const double omega = 2 * std::numbers::pi / m_response;
    const double zeta = m_dampingFraction;
    if (zeta < 1) {
        const double damped = omega * std::sqrt(1 - zeta * zeta);
        return std::exp(-zeta * omega * t) * std::sin(damped * t) * omega * omega / damped;
    }
    if (zeta == 1)
        return omega * omega * t * std::exp(-omega * t);
    const double root = omega * std::sqrt(zeta * zeta - 1);
    const double r1 = -zeta * omega + root, r2 = -zeta * omega - root;
    return r1 * r2 * (std::exp(r1 * t) - std::exp(r2 * t)) / (r1 - r2);
}

qreal IslandAnimation::valueForProgress(qreal progress) const
{
    if (progress >= 1)
        return 1;
    if (progress <= 0)
        return 0;
    if (m_kind == Kind::easeOut)
        return easingCurve().valueForProgress(progress);
    return springValue(progress * m_seconds);
}

namespace {

// QEasingCurve takes a custom curve only as a plain function. Each spring in use gets one of a few
// slots, each with its own function reading that slot. Qt's Bézier spline is no way round this: it
// keeps room for ten segments and writes past them when given more, and ten cannot follow a lively
// spring. Springs come from the appearance settings, so only a few are ever alive at once; the
// slots are reused oldest first. Curves are made and run on the main thread.
constexpr int springSlotCount = 16;
std::array<std::optional<IslandAnimation>, springSlotCount> springSlots;
int nextSpringSlot = 0;

template <int Slot>
qreal springSlotValue(qreal progress)
{
    return springSlots[Slot] ? springSlots[Slot]->valueForProgress(progress) : progress;
}

template <int... Slots>
constexpr std::array<QEasingCurve::EasingFunction, sizeof...(Slots)>
springSlotFunctions(std::integer_sequence<int, Slots...>)
{
    return {&springSlotValue<Slots>...};
}

constexpr auto springFunctions = springSlotFunctions(std::make_integer_sequence<int, springSlotCount>());

} // namespace

QEasingCurve IslandAnimation::easingCurve() const
{
    if (m_kind == Kind::easeOut) {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return curve;
    }
    int slot = 0;
    while (slot < springSlotCount && springSlots[slot] != *this)
        ++slot;
    if (slot == springSlotCount) {
        slot = nextSpringSlot;
        nextSpringSlot = (nextSpringSlot + 1) % springSlotCount;
        springSlots[slot] = *this;
    }
    QEasingCurve curve;
    curve.setCustomType(springFunctions[slot]);
    return curve;
}

IslandAnimation islandAnimationFor(bool prefersReducedMotion, QStringView animationLevel,
                                   double animationSpeed, double bounceAmount)
{
    if (prefersReducedMotion)
        return IslandAnimation::easeOut(0.14);
    const double cap = fromRawValue<AnimationLevel>(animationLevel) == AnimationLevel::subtle ? 0.08 : 0.5;
    const double response = 0.5 / std::max(usableSpeed(animationSpeed), 0.5);
    // A hand-edited bounce could otherwise give an infinite or negative damping.
    const double bounceSetting =
        std::isnan(bounceAmount) ? defaultBounceAmount : std::clamp(bounceAmount, 0.0, 1.0);
    const double bounce = std::min(bounceSetting, cap) + 0.15;
    double damping;
    if (bounce > 0)
        damping = 1 - std::min(bounce, 1.0);
    else if (bounce == 0)
        damping = 1;
    else if (bounce > -1)
        damping = 1 / (1 + bounce);
    else
        damping = std::numeric_limits<double>::infinity();
    return IslandAnimation::spring(response, damping, 0.125);
}

IslandAnimation compactHintFadeFor(bool prefersReducedMotion, double animationSpeed)
{
    if (prefersReducedMotion)
        return IslandAnimation::easeOut(0.08);
    return IslandAnimation::easeOut(0.18 / std::max(usableSpeed(animationSpeed), 0.5));
}
