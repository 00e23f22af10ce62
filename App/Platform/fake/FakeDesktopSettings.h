/*
 * Stands in for the desktop's settings, with answers the test sets beforehand and a log of the
 * requests it received.
 */
#pragma once

#include <QList>
#include <QStringList>

#include "App/Platform/DesktopSettings.h"

// Records the pages opened; the settings app is the one whose identifier the test names.
class FakeDesktopSettings final : public DesktopSettings
{
    Q_OBJECT
public:
    using DesktopSettings::DesktopSettings;

    bool open(Page page) override
    {
        // Logged even when the call is set to report failure, so a test can check the attempt.
        m_opened.append(page);
        return m_canOpen;
    }
    bool isSettingsApp(const RunningApplication &app) const override
    {
        // An app without an identifier never matches, even if the test sets an empty one.
        return !app.bundleIdentifier.isEmpty() && app.bundleIdentifier == m_settingsAppID;
    }

    void setSettingsAppID(const QString &id) { m_settingsAppID = id; }
    void setCanOpen(bool canOpen) { m_canOpen = canOpen; }
    const QList<Page> &opened() const { return m_opened; }

private:
    QString m_settingsAppID = QStringLiteral("org.example.Settings");
    bool m_canOpen = true;
    QList<Page> m_opened;
};
