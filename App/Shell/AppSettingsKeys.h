#pragma once

#include <QLatin1String>

// The user-defaults keys of the application's own settings (the history store keeps its
// "module.clipboard." settings itself, apart from the module switch).
struct AppSettingsKeys
{
    static constexpr QLatin1String clipboardEnabled{"module.clipboard.enabled"};
    static constexpr QLatin1String animationSpeed{"appearance.animationSpeed"};
    static constexpr QLatin1String bounceAmount{"appearance.bounceAmount"};
    static constexpr QLatin1String animationLevel{"appearance.animationLevel"};
    static constexpr QLatin1String reduceMotion{"appearance.reduceMotion"};
    static constexpr QLatin1String islandAccent{"appearance.islandAccent"};
    static constexpr QLatin1String showMenuBarIcon{"general.showMenuBarIcon"};
    static constexpr QLatin1String showOnAllSpaces{"general.showOnAllSpaces"};
    static constexpr QLatin1String launchAtLogin{"general.launchAtLogin"};
    static constexpr QLatin1String showInScreenRecordings{"general.showInScreenRecordings"};
    static constexpr QLatin1String expandedAutoDismissDelay{"general.expandedAutoDismissDelay"};
    static constexpr QLatin1String hoverExpandDelay{"general.hoverExpandDelay"};
    static constexpr QLatin1String notchHapticIntensity{"general.notchHapticIntensity"};
    static constexpr QLatin1String allowQuitHotkey{"general.allowQuitHotkey"};
    static constexpr QLatin1String hideOnFullscreen{"general.hideOnFullscreen"};
    static constexpr QLatin1String displayIdentifier{"general.displayIdentifier"};
    static constexpr QLatin1String onboardingCompleted{"onboarding.completed"};
    static constexpr QLatin1String debugAlwaysShowOnboarding{"debug.alwaysShowOnboarding"};
    static constexpr QLatin1String notchlessStyle{"island.notchlessStyle"};
    // A former setting: the palette lock is no longer kept across launches, and the key is removed
    // whenever the settings object is created.
    static constexpr QLatin1String legacyLockFullExpandedInPlace{"general.lockFullExpandedInPlace"};
};
