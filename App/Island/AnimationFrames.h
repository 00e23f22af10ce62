#pragma once

#include <QDateTime>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "App/Platform/Scheduler.h"
#include "App/Island/IslandAnimation.h"

// The frame clock of the island's animations: one repeating timer on the scheduler, about 60
// frames a second, that exists only while some animation asks for frames. The last animation to
// finish stops it, so an island at rest wakes nothing up. Each frame calls every running animation
// once, in the order they started, with the scheduler's time; tests drive it with the fake clock.
// Animations that share a scheduler share its frames, so the views they move are painted once a
// frame, together.
//
// Main thread only.
// How much the app may move, asked each time an animation starts: whether reduced motion is
// preferred, and the settings' animation speed (larger is quicker). Either may be left out: full
// motion at speed 1.
struct MotionPolicy
{
    std::function<bool()> reduced;
    std::function<double()> speed;

    bool isReduced() const { return reduced && reduced(); }
    // What a duration that follows the speed is multiplied by: 1 / max(speed, 0.5); a speed that is
    // not a finite number counts as 1.
    double timeScale() const;
};

class AnimationFrames final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds interval{16};

    // A step answers whether it wants another frame.
    using Step = std::function<bool(const QDateTime &now)>;

    // The frames of `scheduler`: made on first use, owned by the scheduler.
    static AnimationFrames &on(Scheduler &scheduler);
    // The frames of the app's main queue, for views that are given no scheduler of their own. The
    // app's composition makes them at the start, with the motion policy; below it they are only
    // looked up.
    static AnimationFrames &main();

    QDateTime now() const { return m_scheduler.now(); }

    // Runs `step` on every frame from the next one on, until it answers false or is stopped.
    // `key` names the animation: running a key that runs already replaces its step in place.
    void run(const void *key, Step step);
    void stop(const void *key);
    bool isRunning(const void *key) const;
    // The frame timer exists.
    bool isTicking() const { return m_tick.isActive(); }

    // The policy of the values that run on these frames and bring none of their own.
    const MotionPolicy &motionPolicy() const { return m_motion; }
    void setMotionPolicy(MotionPolicy policy) { m_motion = std::move(policy); }

private:
    explicit AnimationFrames(Scheduler &scheduler);
    void frame();

    Scheduler &m_scheduler;
    struct Entry
    {
        const void *key;
        quint64 generation;   // new at every run, so a step that replaced itself is kept
        Step step;
    };
    std::vector<Entry> m_steps;
    quint64 m_nextGeneration = 1;
    ScheduledWork m_tick;
    MotionPolicy m_motion;
};

// A curve in time: how long, and how the value goes from its start (0) to its end (1).
struct AnimationCurve
{
    std::chrono::milliseconds duration{0};
    QEasingCurve easing{QEasingCurve::Linear};

    // An island curve: the ease-out (0, 0, 0.58, 1), or a spring until it settles.
    static AnimationCurve of(const IslandAnimation &animation);
    static AnimationCurve easeOut(std::chrono::milliseconds duration);
};

// How one animation moves: its curve; under reduced motion another curve, or none (the value is at
// its end at once); and whether its length follows the settings' animation speed.
struct Motion
{
    AnimationCurve curve;
    std::optional<AnimationCurve> reduced;
    bool followsSpeed = false;
};

// A number that moves from one value to another on the frames of an AnimationFrames. Paint code
// reads value(), which is the end value once the animation is over (or when none ever ran), so a
// view holds a few of these and repaints from them; no timer runs and nothing is allocated while
// it stands still. The motion policy (reduced motion, speed) is applied here, once, when a move
// starts.
//
// `onFrame` runs after each step of the value (and once when a move ends at once); `onFinished`
// when a move reaches its end, not when it is stopped or replaced. Both run on the main thread
// from the frame timer. Without frames every move ends at once. Not copyable; the frames may go
// before the value.
class AnimatedValue
{
public:
    using Callback = std::function<void()>;

    explicit AnimatedValue(AnimationFrames *frames, Callback onFrame = {}, Callback onFinished = {});
    AnimatedValue(const AnimatedValue &) = delete;
    AnimatedValue &operator=(const AnimatedValue &) = delete;
    ~AnimatedValue();

    // Replaces the policy of the frames for this value.
    void setMotionPolicy(MotionPolicy policy) { m_policy = std::move(policy); }
    void setCallbacks(Callback onFrame, Callback onFinished = {});

    // Moves from `from` to `to` along `motion`, from the next frame on; replaces a move under way.
    void start(qreal from, qreal to, const Motion &motion);
    // From where the value stands now to `to`.
    void startTo(qreal to, const Motion &motion) { start(value(), to, motion); }
    // Goes from `from` to `to` in `period`, linearly, over and over until stopped. Under reduced
    // motion it does not start.
    void startRepeating(qreal from, qreal to, std::chrono::milliseconds period);
    // Puts the value at the end of its move at once (no callbacks).
    void stop();
    // Puts the value at `value` at once (no callbacks).
    void jumpTo(qreal value);

    bool isRunning() const { return m_running; }
    // Where the value stands: the end value when it is not moving.
    qreal value() const;
    qreal target() const { return m_to; }

private:
    bool step(const QDateTime &now);
    const MotionPolicy &policy() const;

    QPointer<AnimationFrames> m_frames;
    Callback m_onFrame;
    Callback m_onFinished;
    std::optional<MotionPolicy> m_policy;
    qreal m_from = 0;
    qreal m_to = 0;
    qreal m_current = 0;
    AnimationCurve m_curve;
    bool m_repeats = false;
    bool m_running = false;
    QDateTime m_start;
};

// Where an animation that started at `start` stands at `now`: the curve's value (a spring
// overshoots 1 on its way), and whether it has ended (then the value is exactly 1). No curve: ended.
struct AnimationProgress
{
    qreal value = 1;
    bool ended = true;
};
AnimationProgress animationProgress(const std::optional<IslandAnimation> &curve, const QDateTime &start,
                                    const QDateTime &now);
