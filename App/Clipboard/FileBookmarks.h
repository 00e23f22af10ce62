#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>
#include <map>

#include "App/Platform/Scheduler.h"

// Holds access to files handed to other apps (on the clipboard, opened) for a while, then lets it
// go. This app runs unconfined and hands files out by path, so nothing is acquired: what is kept
// is the timing, one release per path on the main queue after the hold, for a confined build to
// fill in. Main thread.
class FileBookmarks final : public QObject
{
    Q_OBJECT
public:
    explicit FileBookmarks(Scheduler &scheduler, QObject *parent = nullptr);

    // Schedules the release of `paths`, in order, `duration` from now. Each call has its own
    // release; calls neither cancel nor extend one another.
    void holdAccess(const QStringList &paths, std::chrono::seconds duration);

    // Holds whose release has not run yet.
    int heldCount() const { return int(m_holds.size()); }
    // The paths of every hold not yet released, in the order they were held.
    QStringList heldPaths() const;

private:
    struct Hold
    {
        QStringList paths;
        ScheduledWork release;
    };
    Scheduler &m_scheduler;
    std::map<quint64, Hold> m_holds;
    quint64 m_nextID = 0;
};
