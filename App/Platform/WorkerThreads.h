#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

class QThreadPool;

// Every thread the app starts ends before `main` returns. Owners of pools and worker threads
// register how to stop them; `stopAll` runs those stops (queued work dropped, running work waited
// for) and then empties the global pool, so no worker is left reading what the exit handlers free.
// Owners that are destroyed first unregister, and their own destructor stops what they own.
class WorkerThreads
{
public:
    // Stops the workers of one owner and says whether they all ended within `limit`.
    using Stop = std::function<bool(std::chrono::milliseconds limit)>;

    // Unregisters on destruction. Move-only; empty when default-made.
    class Registration
    {
    public:
        Registration() = default;
        ~Registration();
        Registration(Registration &&other) noexcept;
        Registration &operator=(Registration &&other) noexcept;
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;

    private:
        friend class WorkerThreads;
        explicit Registration(quint64 id) : m_id(id) {}
        quint64 m_id = 0;
    };

    [[nodiscard]] static Registration add(Stop stop);
    // A pool: its queued work is dropped, its running work waited for.
    [[nodiscard]] static Registration add(QThreadPool *pool);

    // Main thread, once the event loop has ended. Stops every registered owner, newest first, then
    // the global pool. False when some worker did not end within `limit` (it may be stuck in a
    // library call): the caller must not run the exit handlers under it.
    static bool stopAll(std::chrono::milliseconds limit = std::chrono::seconds(5));

    // Drops queued work of `pool` and waits for its running work, at most until `limit`.
    static bool stopPool(QThreadPool &pool, std::chrono::milliseconds limit);
};
