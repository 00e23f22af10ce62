#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "App/Platform/WorkerThreads.h"

struct xcb_connection_t;

// The keyboard freeze of our synchronous hot-key grabs. A hot key grabbed in synchronous mode
// holds every key typed after it in the X server until we let go, so keys typed right after the
// hot key reach the palette instead of the app in front. Whoever handles the press ends the freeze:
// the island's keyboard grab (which releases the held keys to the island), or a plain thaw (which
// releases them to the focused app). If the app stalls and neither happens, a watchdog thread thaws
// the keyboard after `limit`, so a hung app never freezes the desktop's keyboard.
class X11KeyboardFreeze
{
public:
    static X11KeyboardFreeze &instance();
    ~X11KeyboardFreeze();

    static constexpr std::chrono::milliseconds limit{400};

    // Our grab froze the keyboard on this connection (main thread).
    void frozen(xcb_connection_t *connection);
    // A keyboard grab is being taken and will end the freeze (main thread).
    void claim();
    bool isFrozen() const;
    bool isClaimed() const;
    // The freeze ended by itself (our keyboard grab thawed it).
    void ended();
    // Releases held keys to the focused app now, if the keyboard is frozen (any thread).
    void thaw();
    // thaw, unless a keyboard grab claimed the freeze.
    void thawUnlessClaimed();

private:
    X11KeyboardFreeze();
    void watch();
    void stop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_watchdog;
    xcb_connection_t *m_connection = nullptr;
    bool m_frozen = false;
    bool m_claimed = false;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_deadline;
    WorkerThreads::Registration m_stopAtQuit;
};
