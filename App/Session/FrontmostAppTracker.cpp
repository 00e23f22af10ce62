/*
 * Remembers the app a later paste can return to: activations arrive through a queued signal, this
 * process's own are filtered out, and the last one that remains is kept.
 */
#include "App/Session/FrontmostAppTracker.h"

#include <QCoreApplication>
#include <QThread>


namespace {

// With a process id of 0 the bundle identifier decides; with any other id, a second instance
// sharing the bundle identifier counts as external.
bool isThisProcess(const RunningApplication &app)
{
    return app.processIdentifier == QCoreApplication::applicationPid()
           || (app.processIdentifier == 0 && app.bundleIdentifier == Workspace::ownApplication().bundleIdentifier);
}

} // namespace

FrontmostAppTracker::FrontmostAppTracker(Workspace &workspace, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
{
}

void FrontmostAppTracker::start()
{
    if (m_started)
        return;
    m_started = true;
    if (const std::optional<RunningApplication> front = m_workspace.frontmostApplication())
        noteActivated(*front);
    connect(&m_workspace, &Workspace::applicationActivated, this, &FrontmostAppTracker::noteActivated,
            Qt::QueuedConnection);
}

void FrontmostAppTracker::noteActivated(const RunningApplication &app)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!isThisProcess(app))
        m_lastExternalApp = app;
}
