#pragma once

#include "App/Platform/Scheduler.h"

#include <QHash>

#include <memory>

// The real main queue: Qt timers of the thread the scheduler lives in (precise for one-shot work,
// coarse for repeating timers) and the system clock.
class QtScheduler final : public Scheduler
{
    Q_OBJECT
public:
    using Scheduler::Scheduler;
    ~QtScheduler() override;

    // The app's main-queue scheduler. Tests use their own (or the fake).
    static QtScheduler &main();

    QDateTime now() const override;

protected:
    int start(Duration delay, bool repeats, std::function<void()> work) override;
    void stop(int id) override;
    bool isActive(int id) const override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct Entry
    {
        int timerId = 0;
        bool repeats = false;
        std::shared_ptr<std::function<void()>> work;
    };
    // Keyed by ids of our own that are never handed out twice: Qt reuses the id of a stopped
    // timer, and a handle whose work has run must not reach the timer that got its id next.
    QHash<int, Entry> m_entries;
    QHash<int, int> m_idOfTimer;
    int m_nextId = 1;
};
