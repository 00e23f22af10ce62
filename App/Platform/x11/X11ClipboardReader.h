#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "App/Platform/PasteboardContent.h"

// Reads the CLIPBOARD selection of other apps on a thread of its own, over an X connection of its
// own, so that an app that answers slowly or never holds up nothing but this thread.
//
// XFixes tells it of each new owner at once; it then asks the owner for TARGETS and runs the read
// plan's rule against the offer, fetching only the types the rule asks for, each within its byte
// limit (a larger transfer, INCR included, is abandoned without reading the rest) and its time
// limit. The new owner is announced at once (before its content is read), and each finished
// content is delivered as a Notice. A content whose owner stops answering is
// delivered with what did arrive; a new owner abandons the read in progress at once. When TARGETS
// come after the time limit (the content was delivered without types meanwhile), they are still
// taken and the content is read and delivered again, so a slow owner's copy is not lost.
//
// Owners whose window belongs to `ownClient` (the X client that writes our own copies) are ours:
// their content is never read.
//
// On request it also reads the PRIMARY selection (the text selected in any app) once, under the
// same plan and limits, on the same thread: after a read in progress, before the next copy.
class X11ClipboardReader
{
public:
    struct Timing
    {
        std::chrono::milliseconds answer{2000};        // each request, and each INCR chunk
        std::chrono::milliseconds lateTargets{30000};  // TARGETS still taken after the limit
    };

    // A window's X client: the window id with the client's resource mask cleared.
    struct Client
    {
        quint32 resourceBase = 0;
        quint32 resourceMask = 0;
        bool owns(quint32 window) const
        {
            return resourceMask != 0 && (window & ~resourceMask) == resourceBase;
        }
    };

    struct Notice
    {
        enum class Kind {
            newOwner,   // another app took the clipboard; its content is being read
            copied,     // another app's new content, as read
            ownerGone,  // the owner quit and the clipboard is empty: no copy
        };
        Kind kind = Kind::copied;
        quint32 owner = 0;          // newOwner, copied: the new owner; ownerGone: the owner that quit
        PasteboardContent content;  // copied only
        // How many of our own clipboard takeovers the reader had seen when it sent the notice: a
        // notice from before one of our writes is out of date.
        quint64 ownTakeoversSeen = 0;
    };

    // `deliver` is called on the reader's thread.
    X11ClipboardReader(PasteboardReadPlan plan, Client ownClient, Timing timing,
                       std::function<void(Notice)> deliver);
    // Stops the thread and waits for it: a read in progress is abandoned.
    ~X11ClipboardReader();
    X11ClipboardReader(const X11ClipboardReader &) = delete;
    X11ClipboardReader &operator=(const X11ClipboardReader &) = delete;

    // Connects to the display ($DISPLAY) and starts the thread. False without a display or XFixes.
    bool start();
    // Ends the thread and waits for it, abandoning a read in progress. Main thread; idempotent.
    void stop();

    // Reads the PRIMARY selection as it is now. `done` is called once, on the reader's thread, with
    // what was read: an empty content when nothing is selected, and what arrived (marked
    // incomplete) when the owner did not answer in time. Without a running reader (or while it
    // ends) it is called with an empty content, at once on the calling thread. Any thread.
    void readPrimary(std::function<void(PasteboardContent)> done);

private:
    void run();
    std::deque<std::function<void(PasteboardContent)>> takePrimaryRequests();

    struct Connection;
    PasteboardReadPlan m_plan;
    Client m_ownClient;
    Timing m_timing;
    std::function<void(Notice)> m_deliver;
    Connection *m_connection = nullptr;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping{false};
    std::mutex m_requestMutex;
    int m_requestFd = -1;   // counts the requests waiting in m_primaryRequests
    std::deque<std::function<void(PasteboardContent)>> m_primaryRequests;
    std::thread m_thread;
};
