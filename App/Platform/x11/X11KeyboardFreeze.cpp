/*
 * Tracks whether a hot-key grab is holding the keyboard, and makes sure the hold ends. frozen()
 * records it with a deadline; ended() only clears the record, while thaw() also tells the X server
 * to let go. The watchdog thread calls thaw() once the deadline passes, claimed or not. State is
 * shared under m_mutex, and m_wake signals a new freeze or a stop.
 */
#include "App/Platform/x11/X11KeyboardFreeze.h"

#include "App/Platform/Logging.h"

#include <xcb/xcb.h>

X11KeyboardFreeze &X11KeyboardFreeze::instance()
{
    static X11KeyboardFreeze freeze;
    return freeze;
}

X11KeyboardFreeze::X11KeyboardFreeze()
    : m_stopAtQuit(WorkerThreads::add([this](std::chrono::milliseconds) {
        stop();
        return true;
    }))
{
}

X11KeyboardFreeze::~X11KeyboardFreeze()
{
    stop();
}

void X11KeyboardFreeze::stop()
{
    {
        // Unlocked before the join, because watch() needs the mutex to leave its wait.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_watchdog.joinable())
        m_watchdog.join();
}

void X11KeyboardFreeze::frozen(xcb_connection_t *connection)
{
    {
        std::lock_guard lock(m_mutex);
        m_connection = connection;
        m_frozen = true;
        m_claimed = false;
        m_deadline = std::chrono::steady_clock::now() + limit;
        // Started by the first freeze and reused for later ones.
        if (!m_watchdog.joinable() && !m_stopping)
            m_watchdog = std::thread([this] { watch(); });
    }
    m_wake.notify_all();
}

void X11KeyboardFreeze::claim()
{
    std::lock_guard lock(m_mutex);
    if (m_frozen)
        m_claimed = true;
}

bool X11KeyboardFreeze::isFrozen() const
{
    std::lock_guard lock(m_mutex);
    return m_frozen;
}

bool X11KeyboardFreeze::isClaimed() const
{
    std::lock_guard lock(m_mutex);
    return m_claimed;
}

void X11KeyboardFreeze::ended()
{
    std::lock_guard lock(m_mutex);
    m_frozen = false;
    m_claimed = false;
}

void X11KeyboardFreeze::thaw()
{
    std::lock_guard lock(m_mutex);
    if (!m_frozen)
        return;
    m_frozen = false;
    m_claimed = false;
    // The connection is Qt's; xcb serialises requests from any thread.
    xcb_allow_events(m_connection, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
}

void X11KeyboardFreeze::thawUnlessClaimed()
{
    if (!isClaimed())
        thaw();
}

void X11KeyboardFreeze::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_frozen) {
            m_wake.wait(lock);
            continue;
        }
        // Rechecked because a newer freeze moves the deadline: presses at 0 and 300 ms thaw at
        // 700, not 400.
        if (m_wake.wait_until(lock, m_deadline) == std::cv_status::timeout && m_frozen
            && std::chrono::steady_clock::now() >= m_deadline) {
            // thaw() takes this non-recursive mutex itself, and rechecks m_frozen in case the
            // freeze ended meanwhile.
            lock.unlock();
            qCWarning(lcIsland) << "the keyboard was still held after a hot key; letting it go";
            thaw();
            lock.lock();
        }
    }
}
