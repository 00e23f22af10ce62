/*
 * Runs delayed work from a map of entries as advance() moves the clock, on the caller's thread and
 * before advance() returns.
 */
#include "App/Platform/fake/FakeScheduler.h"

FakeScheduler::FakeScheduler(QObject *parent)
    : FakeScheduler(QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC), parent)
{
}

FakeScheduler::FakeScheduler(QDateTime start, QObject *parent)
    : Scheduler(parent)
    , m_now(start.toUTC())
{
}

void FakeScheduler::advance(Duration duration)
{
    const QDateTime end = m_now.addMSecs(duration.count());
    for (;;) {
        // The earliest due entry; ids grow, so the lowest id wins a tie.
        auto next = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->second.due <= end && (next == m_entries.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_entries.end())
            break;
        // setNow() can put the clock past an entry's due time; such late work runs without turning
        // the clock back.
        if (next->second.due > m_now)
            m_now = next->second.due;
        // Shares the callable, because a one-shot entry is erased before its work runs and
        // repeating work may stop its own entry.
        const std::shared_ptr<std::function<void()>> work = next->second.work;
        // The next due time is set before the call, so the work can stop itself. It is at least 1
        // ms ahead: with an interval of 0 the entry would stay due and the loop would not end.
        if (next->second.repeats)
            next->second.due = m_now.addMSecs(std::max<qint64>(next->second.interval.count(), 1));
        else
            m_entries.erase(next);
        (*work)();
    }
    m_now = end;
}

int FakeScheduler::start(Duration delay, bool repeats, std::function<void()> work)
{
    const int id = m_nextID++;
    m_entries.emplace(id, Entry{m_now.addMSecs(std::max<qint64>(delay.count(), 0)), delay, repeats,
                                std::make_shared<std::function<void()>>(std::move(work))});
    return id;
}

void FakeScheduler::stop(int id)
{
    m_entries.erase(id);
}

bool FakeScheduler::isActive(int id) const
{
    return m_entries.count(id) > 0;
}
