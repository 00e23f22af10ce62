#pragma once

#include <QObject>

#include "App/Platform/Scheduler.h"

class EventPoster;

// Whether the chosen item can be pasted straight into the app in front.
enum class PasteAccess {
    ready,         // trusted and allowed to post keystrokes
    notAllowed,    // not trusted to drive other apps (whatever the event check says)
    restartNeeded, // trusted, but posting keystrokes takes effect only in a new process
};

// The current paste access, published; polled every second while a screen that shows it is open
// and access is still missing. Main thread only.
class PasteAccessWatcher final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PasteAccess access READ access NOTIFY accessChanged)
public:
    static constexpr std::chrono::milliseconds pollInterval{1000};

    // Computes `access` at once. The poster and the scheduler must outlive the watcher.
    PasteAccessWatcher(EventPoster &poster, Scheduler &scheduler, QObject *parent = nullptr);

    PasteAccess access() const { return m_access; }
    int watchers() const { return m_watchers; }
    bool isPolling() const { return m_timer.isActive(); }

    // Recomputes `access` (both checks, event posting first) and starts the poll while access is
    // notAllowed and someone watches; stops it otherwise.
    void refresh();
    // A screen that shows the access came up / went away.
    void beginWatching();
    void endWatching();

    static PasteAccess compute(const EventPoster &poster);

Q_SIGNALS:
    void accessChanged(PasteAccess access);

private:
    EventPoster &m_poster;
    Scheduler &m_scheduler;
    PasteAccess m_access;
    int m_watchers = 0;
    ScheduledWork m_timer;
};
