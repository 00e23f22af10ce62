#pragma once

#include "App/Platform/Scheduler.h"

#include <map>
#include <memory>
#include <utility>

// A scheduler on a settable clock: nothing runs until the test advances time.
class FakeScheduler final : public Scheduler
{
    Q_OBJECT
public:
    // The clock starts at 2024-05-01T09:00:00Z unless set.
    explicit FakeScheduler(QObject *parent = nullptr);
    explicit FakeScheduler(QDateTime start, QObject *parent = nullptr);

    QDateTime now() const override { return m_now; }
    void setNow(const QDateTime &now) { m_now = now.toUTC(); }

    // Moves the clock forward, running every piece of work that falls due on the way in order of
    // its due time (ties in the order it was scheduled), with the clock set to that time. Work
    // scheduled meanwhile runs too when it falls due within the span.
    void advance(Duration duration);
    // Work waiting to run (one-shot and repeating).
    int pendingCount() const { return int(m_entries.size()); }

protected:
    int start(Duration delay, bool repeats, std::function<void()> work) override;
    void stop(int id) override;
    bool isActive(int id) const override;

private:
    struct Entry
    {
        QDateTime due;
        Duration interval{0};
        bool repeats = false;
        std::shared_ptr<std::function<void()>> work;
    };
    QDateTime m_now;
    int m_nextID = 1;
    std::map<int, Entry> m_entries;
};
