/*
 * Wraps the id that a backend's start returns in a move-only handle, which passes that id back to
 * query the work or to stop it when cancelled, overwritten or destroyed.
 */
#include "App/Platform/Scheduler.h"

#include <utility>

ScheduledWork::ScheduledWork(Scheduler *scheduler, int id)
    : m_scheduler(scheduler)
    , m_id(id)
{
}

ScheduledWork::ScheduledWork(ScheduledWork &&other) noexcept
    : m_scheduler(std::exchange(other.m_scheduler, nullptr))
    , m_id(std::exchange(other.m_id, 0))
{
}

ScheduledWork &ScheduledWork::operator=(ScheduledWork &&other) noexcept
{
    if (this != &other) {
        // A handle with id 3 that takes over id 7 stops 3 first; otherwise 3 would stay scheduled
        // with no handle to stop it.
        cancel();
        m_scheduler = std::exchange(other.m_scheduler, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

ScheduledWork::~ScheduledWork()
{
    cancel();
}

void ScheduledWork::cancel()
{
    // The pointer turns null when the scheduler is destroyed, so a handle may outlive it.
    if (m_scheduler && m_id != 0)
        m_scheduler->stop(m_id);
    m_scheduler = nullptr;
    m_id = 0;
}

bool ScheduledWork::isActive() const
{
    return m_scheduler && m_id != 0 && m_scheduler->isActive(m_id);
}

ScheduledWork Scheduler::asyncAfter(Duration delay, std::function<void()> work)
{
    return ScheduledWork(this, start(delay, false, std::move(work)));
}

ScheduledWork Scheduler::repeating(Duration interval, std::function<void()> work)
{
    return ScheduledWork(this, start(interval, true, std::move(work)));
}
