#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class Scheduler;

// A pending piece of main-queue work. Move-only; destroying the handle cancels the work.
// Cancelling stops and drops it: work that has not run never runs.
class ScheduledWork
{
public:
    ScheduledWork() = default;
    ScheduledWork(Scheduler *scheduler, int id);
    ScheduledWork(ScheduledWork &&other) noexcept;
    ScheduledWork &operator=(ScheduledWork &&other) noexcept;
    ScheduledWork(const ScheduledWork &) = delete;
    ScheduledWork &operator=(const ScheduledWork &) = delete;
    ~ScheduledWork();

    void cancel();
    // True while one-shot work waits to run, and while a repeating timer runs.
    bool isActive() const;

private:
    QPointer<Scheduler> m_scheduler;
    int m_id = 0;
};

// The main run loop's clock and timers. Work runs on the scheduler's thread, from its event loop
// (or from the fake's advance). The work function may cancel or destroy its own handle.
class Scheduler : public QObject
{
    Q_OBJECT
public:
    using Duration = std::chrono::milliseconds;
    using QObject::QObject;

    // The current date, UTC.
    virtual QDateTime now() const = 0;

    // Runs `work` once, `delay` after now.
    [[nodiscard]] ScheduledWork asyncAfter(Duration delay, std::function<void()> work);
    // Runs `work` every `interval` until cancelled; coarse: a few percent of slack is allowed.
    [[nodiscard]] ScheduledWork repeating(Duration interval, std::function<void()> work);

protected:
    friend class ScheduledWork;
    // Backends: start work and answer a positive id; stop it; tell whether it is still pending.
    virtual int start(Duration delay, bool repeats, std::function<void()> work) = 0;
    virtual void stop(int id) = 0;
    virtual bool isActive(int id) const = 0;
};
