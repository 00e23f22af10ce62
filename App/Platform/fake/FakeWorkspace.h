#pragma once

#include "App/Platform/Workspace.h"

#include <QList>

// A workspace whose frontmost app the test sets; records what was opened and each beep.
class FakeWorkspace final : public Workspace
{
    Q_OBJECT
public:
    using Workspace::Workspace;

    std::optional<RunningApplication> frontmostApplication() const override { return m_frontmost; }
    bool open(const QUrl &url) override;
    void beep() override { ++m_beeps; }
    // Records the request; the app comes to the front only when the test says so (or at once with
    // setActivationBringsToFront).
    bool activate(const RunningApplication &app) override;
    bool isRunning(const RunningApplication &app) const override;

    void setFrontmostApplication(std::optional<RunningApplication> app) { m_frontmost = std::move(app); }
    void setFrontmostApplication(const QString &bundleIdentifier, const QString &name)
    {
        m_frontmost = RunningApplication{bundleIdentifier, name};
    }
    // The app comes to the front as a window manager would bring it: frontmost, and announced.
    void bringToFront(const RunningApplication &app);
    void setActivationBringsToFront(bool brings) { m_activationBringsToFront = brings; }
    // The app's process has ended (compared with isSameProcess).
    void terminate(const RunningApplication &app) { m_terminated.append(app); }
    const QList<RunningApplication> &activations() const { return m_activations; }

    // While set, open() records the URL but reports that no handler took it.
    void setFailOpens(bool fail) { m_failOpens = fail; }

    const QList<QUrl> &openedURLs() const { return m_opened; }
    int beepCount() const { return m_beeps; }

private:
    std::optional<RunningApplication> m_frontmost;
    QList<QUrl> m_opened;
    int m_beeps = 0;
    bool m_activationBringsToFront = false;
    QList<RunningApplication> m_activations;
    QList<RunningApplication> m_terminated;
    bool m_failOpens = false;
};
