#pragma once

#include "App/Platform/SystemMotionSettings.h"

#include <QStringList>

// The desktop's animation switch from its configuration files:
// - GTK's "gtk-enable-animations" in the [Settings] group of gtk-4.0/settings.ini or
//   gtk-3.0/settings.ini (false, 0, no or off turns animations off);
// - KDE's "AnimationDurationFactor" in the [KDE] group of kdeglobals (0 turns them off).
// Each file is looked up in the configuration folders in order ($XDG_CONFIG_HOME, then
// $XDG_CONFIG_DIRS); the first file that has the key decides for its toolkit. Missing or unreadable
// files, and values that are no Boolean or number, say nothing. GNOME's own switch lives in dconf,
// which is not read: without a file saying so, motion is not reduced.
// There is no readable low-power mode: isLowPowerModeEnabled() is always false.
class XdgMotionSettings final : public SystemMotionSettings
{
    Q_OBJECT
public:
    // The folders from the environment (as QStandardPaths' GenericConfigLocation lists them).
    explicit XdgMotionSettings(QObject *parent = nullptr);
    // Given folders, first one first: for tests.
    explicit XdgMotionSettings(QStringList configFolders, QObject *parent = nullptr);

    bool isLowPowerModeEnabled() const override { return false; }
    bool reduceMotionEnabled() const override;

private:
    QStringList m_configFolders;
};
