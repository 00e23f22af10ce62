#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "App/Platform/Scheduler.h"
#include "App/Shell/IslandAnimation.h"

// The frame clock of the island's animations: one repeating timer on the scheduler, about 60
// frames a second, that exists only while some animation asks for frames. The last animation to
// finish stops it, so an island at rest wakes nothing up. Each frame calls every running animation
// once, in the order they started, with the scheduler's time; tests drive it with the fake clock.
// Animations that share a scheduler share its frames, so the views they move are painted once a
// frame, together.
//
// Main thread only.
class AnimationFrames final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds interval{16};

    // A step answers whether it wants another frame.
    using Step = std::function<bool(const QDateTime &now)>;

    // The frames of `scheduler`: made on first use, owned by the scheduler.
    static AnimationFrames &on(Scheduler &scheduler);

    QDateTime now() const { return m_scheduler.now(); }

    // Runs `step` on every frame from the next one on, until it answers false or is stopped.
    // `key` names the animation: running a key that runs already replaces its step in place.
    void run(const void *key, Step step);
    void stop(const void *key);
    bool isRunning(const void *key) const;
    // The frame timer exists.
    bool isTicking() const { return m_tick.isActive(); }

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
