/*
 * Runs submitted jobs in order on one low-priority thread. Callers append to a deque under a mutex
 * and wake the loop, which takes one job at a time. A blocking call queues a wrapper on the same
 * path and sleeps until it signals. Stopping sets a flag under that mutex.
 */
#include "App/Platform/SerialQueue.h"

#include <QThread>

SerialQueue::SerialQueue(const QString &label)
    : m_label(label)
{
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(label);
    // File work in the background: it never competes with the interface.
    m_thread->start(QThread::LowPriority);
    // At quit the jobs still queued (the last saves among them) run, then the thread ends.
    m_stopAtQuit = WorkerThreads::add([this](std::chrono::milliseconds limit) { return finish(limit); });
}

SerialQueue::~SerialQueue()
{
    // May follow the stop at quit: waiting for a thread that has already ended returns at once.
    finish(std::chrono::milliseconds::max());
    delete m_thread;
}

bool SerialQueue::finish(std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    return m_thread->wait(limit == std::chrono::milliseconds::max() ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                                     : QDeadlineTimer(limit.count()));
}

void SerialQueue::async(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(std::function<void()> job)
{
    // The queue's own thread would wait here for a job that only it can run.
    Q_ASSERT(!isCurrent());
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    async([&] {
        if (job)
            job();
        // Signalled under the lock, so the caller cannot return and destroy these locals before
        // notify_all is done.
        std::lock_guard lock(doneMutex);
        done = true;
        doneWake.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneWake.wait(lock, [&] { return done; });
}

void SerialQueue::flush()
{
    sync({});
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == m_thread;
}

qsizetype SerialQueue::waitingCount() const
{
    std::lock_guard lock(m_mutex);
    return qsizetype(m_jobs.size());
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Tests the deque, not the flag: a stop with three jobs waiting still runs all three.
            if (m_jobs.empty())
                return;   // stopping, and everything queued has run
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs without the lock, so the job itself may queue more work.
        job();
    }
}
