#include "App/Island/AnimationFrames.h"

#include <algorithm>

AnimationFrames::AnimationFrames(Scheduler &scheduler)
    : QObject(&scheduler)
    , m_scheduler(scheduler)
{
}

AnimationFrames &AnimationFrames::on(Scheduler &scheduler)
{
    if (auto *frames = scheduler.findChild<AnimationFrames *>(QString(), Qt::FindDirectChildrenOnly))
        return *frames;
    return *new AnimationFrames(scheduler);
}

void AnimationFrames::run(const void *key, Step step)
{
    const auto found = std::find_if(m_steps.begin(), m_steps.end(), [key](const Entry &entry) { return entry.key == key; });
    if (found != m_steps.end()) {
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
    generations.reserve(m_steps.size());
    for (const Entry &entry : m_steps)
        generations.push_back(entry.generation);
    for (const quint64 generation : generations) {
        const auto byGeneration = [generation](const Entry &entry) { return entry.generation == generation; };
        auto found = std::find_if(m_steps.begin(), m_steps.end(), byGeneration);
        if (found == m_steps.end())
            continue;
        const Step step = found->step;
        if (step(now))
            continue;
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
    const qreal progress = std::max<qreal>(0, qreal(elapsed) / qreal(duration));
    return {curve->valueForProgress(progress), false};
}
