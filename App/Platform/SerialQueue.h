#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "App/Platform/WorkerThreads.h"

class QThread;

// One worker thread that runs jobs one at a time in the order they were submitted. Jobs touch only
// what they are handed. Destroying the queue runs the jobs still queued, then ends the thread.
class SerialQueue
{
public:
    explicit SerialQueue(const QString &label);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    QString label() const { return m_label; }

    // Any thread.
    void async(std::function<void()> job);
    // Runs `job` after every job queued before it and waits for it. Never from the queue itself.
    void sync(std::function<void()> job);
    // Waits until every job queued before this call has run. Never from the queue itself.
    void flush();
    // True on the queue's own thread.
    bool isCurrent() const;
    // Jobs submitted and not yet started. Any thread; a snapshot.
    qsizetype waitingCount() const;

private:
    void run();
    // Runs what is queued, ends the thread; false when it did not end within `limit`.
    bool finish(std::chrono::milliseconds limit);

    QString m_label;
    QThread *m_thread = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    WorkerThreads::Registration m_stopAtQuit;
};
