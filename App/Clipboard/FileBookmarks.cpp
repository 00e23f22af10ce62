#include "App/Clipboard/FileBookmarks.h"

#include "App/Platform/QtScheduler.h"

FileBookmarks::FileBookmarks(Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
}

void FileBookmarks::holdAccess(const QStringList &paths, std::chrono::seconds duration)
{
    const quint64 id = ++m_nextID;
    Hold &hold = m_holds[id];
    hold.paths = paths;
    hold.release = m_scheduler.asyncAfter(duration, [this, id] {
        // One release per path, in path order; with nothing acquired there is nothing to end.
        m_holds.erase(id);
    });
}

QStringList FileBookmarks::heldPaths() const
{
    QStringList paths;
    for (const auto &[id, hold] : m_holds)
        paths += hold.paths;
    return paths;
}
