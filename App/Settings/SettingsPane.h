#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The settings window's panes.
enum class SettingsPane { general, clipboard, appearance, advanced };

// "general", "clipboard" (also "modules"), "appearance" or "advanced", exactly as written; anything
// else gives none.
std::optional<SettingsPane> settingsPaneFromRawValue(const QString &rawValue);
QString rawValue(SettingsPane pane);
// The title the window lists the pane under.
QString title(SettingsPane pane);

// The pane someone asked the settings window to show (a link, a command): the window selects it
// and sets the request back to none. Main thread only.
class SettingsNavigation final : public QObject
{
    Q_OBJECT
public:
    static SettingsNavigation &shared();

    std::optional<SettingsPane> requested() const { return m_requested; }
    // Emits requestedChanged when the value changed.
    void setRequested(std::optional<SettingsPane> pane);

Q_SIGNALS:
    void requestedChanged();

private:
    std::optional<SettingsPane> m_requested;
};
