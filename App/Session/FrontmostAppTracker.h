#pragma once

#include <QObject>

#include <optional>

#include "App/Platform/Workspace.h"

// The last app other than this one that became active, kept for the whole run: the fallback
// target of a paste started while this app itself is in front. Main thread only.
class FrontmostAppTracker final : public QObject
{
    Q_OBJECT
public:
    // The workspace must outlive the tracker.
    explicit FrontmostAppTracker(Workspace &workspace, QObject *parent = nullptr);

    // Seeds from the frontmost app and follows activations from now on. Idempotent.
    void start();
    bool isStarted() const { return m_started; }

    // The workspace it follows: others that must follow activations share its watch.
    Workspace &workspace() const { return m_workspace; }

    // Never this app; never cleared. It may have quit since: users check before use.
    std::optional<RunningApplication> lastExternalApp() const { return m_lastExternalApp; }

private:
    void noteActivated(const RunningApplication &app);

    Workspace &m_workspace;
    std::optional<RunningApplication> m_lastExternalApp;
    bool m_started = false;
};
