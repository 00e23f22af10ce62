#include "App/Platform/WorkerThreads.h"

#include <QThreadPool>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "App/Platform/Logging.h"

namespace {

struct Registry
{
    std::mutex mutex;
    quint64 nextID = 1;
    std::map<quint64, WorkerThreads::Stop> stops;
};

// Never destroyed: owners may unregister from their destructors while the exit handlers run.
Registry &registry()
{
    static auto *instance = new Registry;
    return *instance;
}

void unregister(quint64 id)
{
    if (id == 0)
        return;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.stops.erase(id);
}

} // namespace

WorkerThreads::Registration::~Registration()
{
    unregister(m_id);
}

WorkerThreads::Registration::Registration(Registration &&other) noexcept
    : m_id(std::exchange(other.m_id, 0))
{
}

WorkerThreads::Registration &WorkerThreads::Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        unregister(m_id);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

WorkerThreads::Registration WorkerThreads::add(Stop stop)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    const quint64 id = r.nextID++;
    r.stops.emplace(id, std::move(stop));
    return Registration(id);
}

WorkerThreads::Registration WorkerThreads::add(QThreadPool *pool)
{
    return add([pool](std::chrono::milliseconds limit) { return stopPool(*pool, limit); });
}

bool WorkerThreads::stopPool(QThreadPool &pool, std::chrono::milliseconds limit)
{
    pool.clear();
    return pool.waitForDone(int(std::min<qint64>(limit.count(), std::numeric_limits<int>::max())));
}

bool WorkerThreads::stopAll(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto left = [deadline] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    bool ended = true;
    // One at a time, newest first: a stop may end an owner whose work feeds an older one's pool.
    // Each is taken out of the registry before it runs, so a stop that destroys other owners (and
    // so unregisters them) never runs a stop twice or under the lock.
    for (;;) {
        Stop stop;
        {
            Registry &r = registry();
            std::lock_guard lock(r.mutex);
            if (r.stops.empty())
                break;
            auto newest = std::prev(r.stops.end());
            stop = std::move(newest->second);
            r.stops.erase(newest);
        }
        if (!stop(left()))
            ended = false;
    }
    if (!stopPool(*QThreadPool::globalInstance(), left()))
        ended = false;
    if (!ended)
        qCWarning(lcServices) << "a worker thread did not end in time at quit";
    return ended;
}
