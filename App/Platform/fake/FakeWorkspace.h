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

    void setFrontmostApplication(std::optional<RunningApplication> app) { m_frontmost = std::move(app); }
    void setFrontmostApplication(const QString &bundleIdentifier, const QString &name)
    {
        m_frontmost = RunningApplication{bundleIdentifier, name};
    }
    // While set, open() records the URL but reports that no handler took it.
    void setFailOpens(bool fail) { m_failOpens = fail; }

    const QList<QUrl> &openedURLs() const { return m_opened; }
    int beepCount() const { return m_beeps; }

private:
    std::optional<RunningApplication> m_frontmost;
    QList<QUrl> m_opened;
    int m_beeps = 0;
    bool m_failOpens = false;
};
