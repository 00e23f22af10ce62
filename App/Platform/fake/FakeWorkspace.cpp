/*
 * Logs what callers ask for and answers from flags and lists the test sets; only bringToFront()
 * emits a signal.
 */
#include "App/Platform/fake/FakeWorkspace.h"

bool FakeWorkspace::open(const QUrl &url)
{
    m_opened.append(url);
    return !m_failOpens;
}

bool FakeWorkspace::activate(const RunningApplication &app)
{
    m_activations.append(app);
    if (m_activationBringsToFront)
        bringToFront(app);
    return true;
}

bool FakeWorkspace::isRunning(const RunningApplication &app) const
{
    for (const RunningApplication &gone : m_terminated) {
        if (gone.isSameProcess(app))
            return false;
    }
    return true;
}

void FakeWorkspace::bringToFront(const RunningApplication &app)
{
    // Set before the signal, so a slot that asks for the frontmost app gets this one.
    m_frontmost = app;
    Q_EMIT applicationActivated(app);
}
