/*
 * Opens the settings and update windows on demand, taking every service from the composition. A
 * link is first parsed without side effects; if it is accepted, its pane request goes into the
 * shared navigation object and the settings window is then shown. That window gets a bundle of
 * borrowed pointers and callbacks instead of the composition itself. Update reports pass through
 * one handler, which uses the stored connection as its "still waiting" flag and drops it at the
 * first available update.
 */
#include "App/AppWindows.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QUrlQuery>

#include "App/AppComposition.h"
#include "App/ClipboardCoordinator.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Island/AccessibleWindow.h"
#include "App/Content/AppIconCache.h"
#include "App/Content/InstalledApplications.h"
#include "App/Platform/EventPoster.h"
#include "App/Platform/Pasteboard.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Settings/SettingsView.h"
#include "App/Island/AppState.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "App/Sync/CloudSyncController.h"
#include "App/Updates/AutoUpdater.h"
#include "App/Updates/UpdateWindowController.h"

using namespace Qt::StringLiterals;

AppWindows::AppWindows(AppComposition &composition, QObject *parent)
    : QObject(parent)
    , m_composition(composition)
{
}

// Defined here because the unique_ptr member needs the full UpdateWindowController type to delete
// it, and the header only declares that class.
AppWindows::~AppWindows() = default;

// --- Links and the settings window -----------------------------------------------------------------

std::optional<std::optional<SettingsPane>> AppWindows::settingsRequest(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    if (url.scheme().toLower() != u"orbelle" || url.host().toLower() != u"settings")
        return std::nullopt;
    std::optional<SettingsPane> pane;
    const QUrlQuery query(url);
    // The first "pane" item decides, even when its value names no pane: "?pane=bogus&pane=general"
    // ends the loop with no pane, and the window opens without a request.
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name != u"pane")
            continue;
        pane = settingsPaneFromRawValue(value);
        break;
    }
    // An empty pane is still wrapped in a filled outer optional, which tells "open the window"
    // apart from the nullopt returned for a foreign link.
    return pane;
}

void AppWindows::handleURL(const QString &text)
{
    const auto request = settingsRequest(text);
    if (!request)
        return;
    // With no pane named, an earlier request in the navigation is left as it was.
    if (*request)
        m_composition.settingsNavigation().setRequested(**request);
    showSettingsWindow();
}

SettingsEnvironment AppWindows::settingsEnvironment()
{
    // The callbacks below capture this reference or pointers taken from it, never the AppWindows
    // object, so they stay valid as long as the composition lives.
    AppComposition &composition = m_composition;
    SettingsEnvironment environment;
    environment.appState = &composition.appState();
    environment.settings = &composition.settings();
    environment.scheduler = &composition.scheduler();
    environment.loginItem = &composition.loginItem();
    environment.screens = &composition.screens();
    environment.updateChecker = &composition.updateChecker();
    environment.store = &composition.store();
    environment.pasteAccess = &composition.pasteAccess();
    environment.applications = &composition.installedApplications();
    environment.appIcons = &composition.appIcons();
    environment.hotKeyStatus = &composition.coordinator();
    environment.cloudSync = &composition.cloudSync();
    EventPoster *poster = &composition.eventPoster();
    PermissionsManager *permissions = &composition.permissions();
    environment.isAccessibilityTrusted = [poster] { return poster->isAccessibilityTrusted(); };
    environment.canPostEvents = [poster] { return poster->canPostEvents(); };
    environment.requestAccessibility = [permissions] { permissions->requestAccessibility(); };
    // Worked out anew at each call; only allowed and denied are reported here, never asks.
    environment.clipboardAccess = [pasteboard = &composition.pasteboard()] {
        return pasteboard->seesOtherAppsCopies() ? ClipboardAccessState::allowed : ClipboardAccessState::denied;
    };
    environment.relaunch = [permissions] { permissions->relaunch(); };
    // The normal end: aboutToQuit writes the pending history save.
    environment.quit = [] { QCoreApplication::quit(); };
    environment.checkForUpdates = [checker = &composition.updateChecker()] { checker->check(); };
    environment.installUpdate = [&composition](const UpdateServiceClient::Release &release) {
        // A release without an archive for this system, or a copy that may not replace itself (a
        // package manager's or a build tree's), is installed by hand from the release page.
        AutoUpdater &updater = composition.autoUpdater();
        // Both conditions are needed; otherwise a release page is opened only over https, and any
        // other link does nothing.
        if (release.downloadURL && updater.canInstall()) {
            updater.install(release);
        } else if (release.releaseURL.scheme() == u"https") {
            QDesktopServices::openUrl(release.releaseURL);
        }
    };
    // The store follows the reset through its settings' change signals.
    environment.resetAllSettings = [&composition] { composition.appState().resetAllSettings(); };
    return environment;
}

void AppWindows::showSettingsWindow()
{
    // The QPointer turns null if the widget is destroyed, so the next call builds a new window
    // instead of using a dangling one.
    if (!m_settingsWindow) {
        // The apps the Clipboard pane names, read on a worker while the window comes up.
        m_composition.installedApplications().loadIfNeeded();
        auto *window = new SettingsView(SettingsPane::general, m_composition.settingsNavigation(), settingsEnvironment());
        exposeAccessibleWindow(window, QAccessible::Window);
        window->setWindowTitle(u"Orbelle Settings"_s);
        window->setAttribute(Qt::WA_DeleteOnClose, false);   // closing hides it; it is kept for the run
        window->resize(SettingsView::idealSize);
        // Centres on the area free of panels: an 800x600 frame in 1920x1080 at the origin lands at
        // (560, 240). Without a screen the position is left alone.
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        m_settingsWindow = window;
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

// --- The update window -----------------------------------------------------------------------------

void AppWindows::subscribeToUpdates()
{
    if (m_updateSubscribed)
        return;
    m_updateSubscribed = true;
    UpdateChecker &checker = m_composition.updateChecker();
    // The connection must be stored before the direct call below, since the handler ignores
    // reports while it is empty. Being queued, later reports arrive from the event loop, not
    // inside the checker's emit.
    m_updateCancellable = connect(&checker, &UpdateChecker::checkStateChanged, this,
                                  &AppWindows::handleUpdateState, Qt::QueuedConnection);
    // An update found before subscribing sends no further signal for it here, so the current state
    // is handled once by hand.
    handleUpdateState(checker.checkState());
}

void AppWindows::handleUpdateState(const UpdateChecker::CheckState &state)
{
    if (state.kind != UpdateChecker::CheckState::Kind::updateAvailable || !m_updateCancellable)
        return;
    // Only the first report of a run opens a window.
    disconnect(m_updateCancellable);
    // Clearing the handle also turns away a report that was already queued when the connection was
    // cut.
    m_updateCancellable = {};
    // The state is captured by value because the reference ends with this call, well before the
    // delay runs out.
    m_updateWindowWork = m_composition.scheduler().asyncAfter(updateWindowDelay, [this, state] {
        m_updateWindowController = std::make_unique<UpdateWindowController>(state.release(), m_composition.autoUpdater());
        m_updateWindowController->show();
    });
}
