/*
 * Moves numbers along curves in time, driven by one shared timer. A starting AnimatedValue picks
 * its curve by the motion policy, notes the time and registers a step with the frames under its
 * own address. Each tick calls that step, which works out the value from the time passed and then
 * runs the callbacks. Because the position comes from elapsed time and not from a count of ticks,
 * a late tick makes a bigger jump but does not slow the move. animationProgress does a similar sum
 * without timer or state, for a caller that keeps the start time.
 */
#include "App/Island/AnimationFrames.h"

#include <QPointF>

#include <algorithm>
#include <cmath>

#include "App/Platform/QtScheduler.h"

AnimationFrames::AnimationFrames(Scheduler &scheduler)
    : QObject(&scheduler)
    , m_scheduler(scheduler)
{
}

// The constructor makes the scheduler the parent, which is what lets the next call find the same
// object instead of making a second timer.
AnimationFrames &AnimationFrames::on(Scheduler &scheduler)
{
    if (auto *frames = scheduler.findChild<AnimationFrames *>(QString(), Qt::FindDirectChildrenOnly))
        return *frames;
    return *new AnimationFrames(scheduler);
}

AnimationFrames &AnimationFrames::main()
{
    return on(QtScheduler::main());
}

void AnimationFrames::run(const void *key, Step step)
{
    const auto found = std::find_if(m_steps.begin(), m_steps.end(), [key](const Entry &entry) { return entry.key == key; });
    if (found != m_steps.end()) {
        // A fresh generation tells frame() that this is a new run, while the entry keeps its place
        // in the order.
        found->generation = m_nextGeneration++;
        found->step = std::move(step);
    } else {
        m_steps.push_back(Entry{key, m_nextGeneration++, std::move(step)});
    }
    if (!m_tick.isActive())
        m_tick = m_scheduler.repeating(interval, [this] { frame(); });
}

void AnimationFrames::stop(const void *key)
{
    std::erase_if(m_steps, [key](const Entry &entry) { return entry.key == key; });
    if (m_steps.empty())
        m_tick.cancel();
}

bool AnimationFrames::isRunning(const void *key) const
{
    return std::any_of(m_steps.begin(), m_steps.end(), [key](const Entry &entry) { return entry.key == key; });
}

void AnimationFrames::frame()
{
    const QDateTime now = m_scheduler.now();
    // A step may start, replace or stop animations (its own included): walk this frame's entries
    // by generation and look each one up afresh.
    std::vector<quint64> generations;
    // Runs added during this frame are not in the list, so their first step comes with the next
    // tick.
    generations.reserve(m_steps.size());
    for (const Entry &entry : m_steps)
        generations.push_back(entry.generation);
    for (const quint64 generation : generations) {
        const auto byGeneration = [generation](const Entry &entry) { return entry.generation == generation; };
        auto found = std::find_if(m_steps.begin(), m_steps.end(), byGeneration);
        if (found == m_steps.end())
            continue;
        // A copy, because the call may replace or erase the entry that holds the function being
        // run.
        const Step step = found->step;
        if (step(now))
            continue;
        // Erased by generation, not by key: if onFinished started the value again, the entry has a
        // new generation and stays, although the old step answered false.
        std::erase_if(m_steps, byGeneration);
    }
    if (m_steps.empty())
        m_tick.cancel();
}

AnimationProgress animationProgress(const std::optional<IslandAnimation> &curve, const QDateTime &start,
                                    const QDateTime &now)
{
    if (!curve || curve->duration().count() <= 0)
        return {};
    const qint64 elapsed = start.msecsTo(now);
    const qint64 duration = curve->duration().count();
    if (elapsed >= duration)
        return {};
    // A start later than `now` counts as 0. With 150 of 300 ms gone, the curve is asked for its
    // value at 0.5.
    const qreal progress = std::max<qreal>(0, qreal(elapsed) / qreal(duration));
    return {curve->valueForProgress(progress), false};
}

double MotionPolicy::timeScale() const
{
    double value = speed ? speed() : 1.0;
    if (!std::isfinite(value))
        value = 1.0;
    // Speed 2 gives 0.5, half the duration; speed 0.25 is raised to 0.5 and gives 2, the longest
    // stretch.
    return 1.0 / std::max(value, 0.5);
}

AnimationCurve AnimationCurve::of(const IslandAnimation &animation)
{
    return {animation.duration(), animation.easingCurve()};
}

AnimationCurve AnimationCurve::easeOut(std::chrono::milliseconds duration)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return {duration, curve};
}

AnimatedValue::AnimatedValue(AnimationFrames *frames, Callback onFrame, Callback onFinished)
    : m_frames(frames)
    , m_onFrame(std::move(onFrame))
    , m_onFinished(std::move(onFinished))
{
}

AnimatedValue::~AnimatedValue()
{
    // The registered step captures `this`, so it must be removed before the value goes. The
    // pointer is null if the frames went first.
    if (m_frames)
        m_frames->stop(this);
}

void AnimatedValue::setCallbacks(Callback onFrame, Callback onFinished)
{
    m_onFrame = std::move(onFrame);
    m_onFinished = std::move(onFinished);
}

const MotionPolicy &AnimatedValue::policy() const
{
    // Static because a reference is returned. It has neither function set, so it means full motion
    // at speed 1.
    static const MotionPolicy fullMotion;
    if (m_policy)
        return *m_policy;
    return m_frames ? m_frames->motionPolicy() : fullMotion;
}

qreal AnimatedValue::value() const
{
    return m_running ? m_current : m_to;
}

void AnimatedValue::start(qreal from, qreal to, const Motion &motion)
{
    const MotionPolicy &rules = policy();
    std::optional<AnimationCurve> curve = motion.curve;
    if (rules.isReduced())
        curve = motion.reduced;
    // Applied after the choice of curve, so a reduced curve is scaled as well: 300 ms at speed 2
    // becomes 150 ms.
    if (curve && motion.followsSpeed)
        curve->duration = std::chrono::milliseconds(qRound64(double(curve->duration.count()) * rules.timeScale()));
    m_from = from;
    m_to = to;
    m_current = from;
    m_repeats = false;
    // stop() comes before the callbacks, so that value() already reads the end value in them; it
    // also removes the step of a move this one replaces.
    if (!m_frames || !curve || curve->duration.count() <= 0) {
        stop();
        if (m_onFrame)
            m_onFrame();
        if (m_onFinished)
            m_onFinished();
        return;
    }
    m_curve = *curve;
    m_running = true;
    m_start = m_frames->now();
    m_frames->run(this, [this](const QDateTime &now) { return step(now); });
}

void AnimatedValue::startRepeating(qreal from, qreal to, std::chrono::milliseconds period)
{
    stop();
    // Set before the test below: when the repetition does not start, value() reads `to`.
    m_from = from;
    m_to = to;
    if (!m_frames || period.count() <= 0 || policy().isReduced())
        return;
    m_curve = {period, QEasingCurve(QEasingCurve::Linear)};
    m_repeats = true;
    m_running = true;
    m_current = from;
    m_start = m_frames->now();
    m_frames->run(this, [this](const QDateTime &now) { return step(now); });
}

void AnimatedValue::stop()
{
    m_running = false;
    m_repeats = false;
    m_current = m_to;
    if (m_frames)
        m_frames->stop(this);
}

void AnimatedValue::jumpTo(qreal value)
{
    // The target is set first because stop() puts the current value on it.
    m_to = value;
    stop();
}

bool AnimatedValue::step(const QDateTime &now)
{
    const qint64 elapsed = std::max<qint64>(0, m_start.msecsTo(now));
    const qint64 duration = m_curve.duration.count();
    bool ended = false;
    qreal progress = 0;
    if (m_repeats) {
        // The remainder starts each round again at `from`: 2250 ms in a period of 1000 gives 0.25,
        // which between 10 and 20 is 12.5. The period is above 0 here, as startRepeating refuses
        // others.
        progress = qreal(elapsed % duration) / qreal(duration);
    } else if (elapsed >= duration) {
        ended = true;
    } else {
        progress = m_curve.easing.valueForProgress(qreal(elapsed) / qreal(duration));
    }
    // The end takes m_to itself, so no rounding or curve value is left in the result.
    m_current = ended ? m_to : m_from + (m_to - m_from) * progress;
    if (ended)
        m_running = false;
    // The callbacks may start the value again, or destroy its owner: nothing of this runs after them.
    const bool more = !ended;
    // Copied to locals, as is the answer, so that they outlive this object if a callback destroys
    // it.
    const Callback onFrame = m_onFrame;
    const Callback onFinished = ended ? m_onFinished : Callback();
    if (onFrame)
        onFrame();
    if (onFinished)
        onFinished();
    return more;
}
