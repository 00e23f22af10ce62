#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The settings window's panes.
enum class SettingsPane { general, clipboard, appearance, advanced };

// "general", "clipboard" (also "modules"), "appearance" or "advanced", exactly as written; anything
// else gives none.
std::optional<SettingsPane> settingsPaneFromRawValue(const QString &rawValue);
QString rawValue(SettingsPane pane);
// The title the window lists the pane under, also the pane's page title.
QString title(SettingsPane pane);
// The symbol of the pane's sidebar tile, and the tile's colour.
QString systemImage(SettingsPane pane);
QColor tint(SettingsPane pane);
// general, clipboard, appearance, advanced: the sidebar's order.
const QList<SettingsPane> &allSettingsPanes();

// The pane someone asked the settings window to show (a link, a command): the window selects it
// and sets the request back to none. Main thread only.
class SettingsNavigation final : public QObject
{
    Q_OBJECT
public:
    std::optional<SettingsPane> requested() const { return m_requested; }
    // Emits requestedChanged when the value changed.
    void setRequested(std::optional<SettingsPane> pane);

Q_SIGNALS:
    void requestedChanged();

private:
    std::optional<SettingsPane> m_requested;
};
