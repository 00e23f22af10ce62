#pragma once

#include <QEasingCurve>
#include <QStringView>

#include <chrono>

// The animation of an island state change: an ease-out curve, or a spring given, as the appearance
// settings describe it, by its response (seconds) and damping fraction. A spring is the step
// response of a damped oscillator with natural frequency 2π / response and that damping ratio; it
// ends when it has settled (within 0.1 % of its target for good).
//
// Views move an AnimatedValue with duration() and easingCurve(), or read valueForProgress()
// themselves.
class IslandAnimation
{
public:
    enum class Kind { easeOut, spring };

    // The cubic Bézier ease-out (0, 0, 0.58, 1) over `seconds`.
    static IslandAnimation easeOut(double seconds);
    // A spring; `response` and `dampingFraction` are kept within a usable range (above 0), so that
    // the spring always settles.
    static IslandAnimation spring(double response, double dampingFraction, double blendDuration);

    Kind kind() const { return m_kind; }
    // Spring only: response (s), damping fraction, and how long a new target blends with a running
    // animation (s). 0 for ease-out.
    double response() const { return m_response; }
    double dampingFraction() const { return m_dampingFraction; }
    double blendDuration() const { return m_blendDuration; }

    // Ease-out: its length. Spring: the time until it has settled.
    std::chrono::milliseconds duration() const { return m_duration; }
    // The animated fraction at `progress` (0 to 1) of duration(): 0 at 0, exactly 1 from 1 on; a
    // spring overshoots 1 in between.
    qreal valueForProgress(qreal progress) const;
    // The same curve as an easing curve over duration(); a spring's is its exact response. Main
    // thread only.
    QEasingCurve easingCurve() const;

    friend bool operator==(const IslandAnimation &, const IslandAnimation &) = default;

private:
    IslandAnimation() = default;
    // Spring: the response at t seconds, and its slope.
    double springValue(double t) const;
    double springSlope(double t) const;

    Kind m_kind = Kind::easeOut;
    double m_seconds = 0;
    double m_response = 0;
    double m_dampingFraction = 0;
    double m_blendDuration = 0;
    std::chrono::milliseconds m_duration{0};
};

// The island animation for the appearance settings, as stored (a hand-edited file may hold anything):
// - reduced motion: a 0.14 s ease-out, whatever else is set;
// - otherwise a spring of response 0.5 / max(speed, 0.5) s (a larger speed is quicker; a speed that
//   is not finite counts as the default 1.0) and damping fraction 1 − (min(bounce, cap) + 0.15),
//   with the bounce clamped to 0...1 (not a number: the default 0.12) and the cap 0.08 for the
//   level "subtle", 0.5 for "full" and any other string; blend duration 0.125 s.
IslandAnimation islandAnimationFor(bool prefersReducedMotion, QStringView animationLevel,
                                   double animationSpeed, double bounceAmount);

// The fade of the compact island's hover hint: ease-out of 0.08 s under reduced motion, else of
// 0.18 / max(speed, 0.5) s (speed as above).
IslandAnimation compactHintFadeFor(bool prefersReducedMotion, double animationSpeed);
