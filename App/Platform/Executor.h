#pragma once

#include <functional>
#include <memory>

#include <QString>

class SerialQueue;

// Where a service runs its work: one job at a time, in the order posted.
class Executor
{
public:
    virtual ~Executor() = default;
    // Any thread.
    virtual void post(std::function<void()> job) = 0;
};

// Jobs on a worker thread of their own.
class SerialQueueExecutor final : public Executor
{
public:
    explicit SerialQueueExecutor(const QString &label);
    ~SerialQueueExecutor() override;
    void post(std::function<void()> job) override;
    // Waits until every job posted before has run. Never from the executor itself.
    void flush();

private:
    std::unique_ptr<SerialQueue> m_queue;
};
