#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "App/Updates/UpdateServiceClient.h"
#include "Kit/Support/BuildVersion.h"

enum class ClipboardAccessState;

class AppIconCache;
class AppSettings;
class AppState;
class ClipboardHistoryStore;
class CloudSyncController;
class InstalledApplications;
class LoginItem;
class PasteAccessWatcher;
class QObject;
class Scheduler;
class ScreenList;
class UpdateChecker;

// What the settings panes work with: the owners of the settings they bind to and the services
// their buttons call. Pointers are not owned and must outlive the window; the app's are made by
// the bootstrap, tests pass fakes. A pane never applies a setting itself: it hands the value to
// the owner, which stores it and reacts.
struct SettingsEnvironment
{
    AppState *appState = nullptr;              // required: the island's settings
    AppSettings *settings = nullptr;           // required: every setting (changes, the accent)
    Scheduler *scheduler = nullptr;            // required: the permission checks' timers
    LoginItem *loginItem = nullptr;            // launch at login; none: the switch stays off
    ScreenList *screens = nullptr;             // the display choice; none: only "Automatic"
    UpdateChecker *updateChecker = nullptr;    // the update row; none: the row offers no check

    // The Clipboard pane's; the first three are required by it.
    ClipboardHistoryStore *store = nullptr;          // the history and its settings
    PasteAccessWatcher *pasteAccess = nullptr;       // whether direct paste can work
    InstalledApplications *applications = nullptr;   // the apps the ignored list names and offers
    AppIconCache *appIcons = nullptr;                // their icons; none: placeholders
    // Optional for it: the owner of the palette hot key, publishing whether the desktop refused it
    // as its "hotKeyConflict" property with that property's change signal (none: never refused);
    // the sync controller, whose "enabled" words the clear-all question (none: sync off).
    QObject *hotKeyStatus = nullptr;
    CloudSyncController *cloudSync = nullptr;

    // Whether this app may post the paste keystroke into other apps (asked without prompting).
    std::function<bool()> isAccessibilityTrusted;
    // Whether keystrokes posted now would arrive (none: as isAccessibilityTrusted says).
    std::function<bool()> canPostEvents;
    // Asks for that access (nothing when it is there already).
    std::function<void()> requestAccessibility;
    // Whether other apps' copies reach the history in the background (none: allowed).
    std::function<ClipboardAccessState()> clipboardAccess;
    // Starts the app anew, so that paste access granted since takes effect.
    std::function<void()> relaunch;
    // The application's normal end: writes the pending history save, then quits.
    std::function<void()> quit;
    // Starts a release check; its result arrives as the checker's new state.
    std::function<void()> checkForUpdates;
    // Installs the release the checker found (its archive, checked against its version and file
    // name); without an archive, or where this copy can't install, opens the release page.
    std::function<void(const UpdateServiceClient::Release &release)> installUpdate;
    // Every setting back to its default, and each owner re-reads its values as a fresh start would.
    std::function<void()> resetAllSettings;

    // The About rows: the build's version, and its build number.
    QString version = BuildVersion::version();
    QString build = QStringLiteral("1");
};
