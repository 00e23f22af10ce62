/*
 * Runs the app's start and end and the commands of its status icon.
 * applicationDidFinishLaunching() picks a launch plan: straight to bootstrapApp(), or the setup
 * window first, whose finish leads to bootstrapApp() as well. That method brings up panels,
 * clipboard, preview, sync and updates, once per delegate; the status icon, the settings observer
 * and the bus interface may already be there from the setup, so their steps can be repeated.
 * m_didBootstrapApp and m_onboardingWindowController together tell whether the setup is still
 * pending. The working objects come from the AppComposition, which has to outlive the delegate.
 */
#include "App/AppDelegate.h"
#include "App/AppComposition.h"
#include "App/AppWindows.h"
#include "App/StatusItem.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/ClipboardCoordinator.h"
#include "App/Intents/CallerApplication.h"
#include "App/Intents/ClipChooser.h"
#include "App/Intents/ClipQuery.h"
#include "App/Intents/OrbelleBusAdaptor.h"
#include "App/Intents/ServicesProvider.h"
#include "App/Island/AnimationFrames.h"
#include "App/Island/IslandContainerView.h"
#include "App/Island/IslandPanel.h"
#include "App/Island/IslandWindowController.h"
#include "App/Onboarding/OnboardingLogging.h"
#include "App/Onboarding/OnboardingWindowController.h"
#include "App/Palette/ClipboardIslandContent.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/EventPoster.h"
#include "App/Platform/Logging.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/SessionBus.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/Pasteboard.h"
#include "App/Preview/ClipboardPreviewController.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Island/AppState.h"
#include "App/Shell/ClipboardHotKeyPreset.h"
#include "App/Shell/DesktopEntry.h"
#include "App/Shell/PermissionsManager.h"
#include "App/Sync/CloudSyncController.h"
#include "App/Updates/UpdateChecker.h"

using namespace Qt::StringLiterals;

namespace {

// Does not own the delegate. The constructor sets it, and the destructor clears it only while it
// still points to the delegate being destroyed, so the entry of a newer one stays.
AppDelegate *s_current = nullptr;

} // namespace

AppDelegate::AppDelegate(AppComposition &composition, QObject *parent)
    : QObject(parent)
    , m_composition(composition)
    , m_windows(std::make_unique<AppWindows>(composition))
{
    s_current = this;
}

AppDelegate::~AppDelegate()
{
    if (m_quitHotkeyMonitor && qApp)
        qApp->removeEventFilter(this);
    // The hooks hold a bare pointer to the controller, which is destroyed after this body ends, so
    // they are emptied now. The test also keeps presenter() from making a presenter here when the
    // app was never bootstrapped.
    if (m_islandWindowController)
        m_composition.presenter().setPanelHooks({}, {});
    m_statusItem.reset();
    if (s_current == this)
        s_current = nullptr;
}

AppDelegate *AppDelegate::current()
{
    return s_current;
}

// --- Start and end ---------------------------------------------------------------------------------

AppDelegate::LaunchPlan AppDelegate::launchPlan(bool onboardingCompleted, bool alwaysShowOnboarding,
                                                bool storedSettingsLost, bool hasHistory)
{
    // The debug switch overrides a finished setup: completed true with alwaysShowOnboarding true
    // fails both tests, as the second asks for an incomplete setup, and ends in onboarding. With
    // completed false, settings lost and a history present, the user counts as set up and the app
    // starts at once; without a history the same loss is treated as a first run.
    if (onboardingCompleted && !alwaysShowOnboarding)
        return LaunchPlan::bootstrap;
    if (!onboardingCompleted && storedSettingsLost && hasHistory)
        return LaunchPlan::bootstrapAndOfferOnboarding;
    return LaunchPlan::onboarding;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Installed before the plan is chosen, so the quit key is handled during the setup too.
    installQuitHotkeyMonitor();
    AppState &appState = m_composition.appState();
    AppSettings &settings = appState.settings();
    // Every animated value of the views asks here whether to move, unless its view says otherwise.
    m_composition.frames().setMotionPolicy({[&appState] { return appState.prefersReducedMotion(); },
                                             [&settings] { return settings.animationSpeed.value(); }});
    const UserDefaults &defaults = m_composition.defaults();
    bool hasHistory = false;
    // Looked up only when it can matter: launchPlan() uses hasHistory just for an incomplete setup
    // with lost settings, and asking for the store makes it, which the other starts should not do
    // this early.
    if (!settings.onboardingCompleted.value() && defaults.storedValuesLost()) {
        const ClipboardHistoryStore &store = m_composition.store();
        // The file counts as well as the loaded items, so a history that is on disk but not in
        // memory is still recognised.
        hasHistory = !store.items().isEmpty()
            || QFileInfo::exists(store.storageDirectory() + QStringLiteral("/history.json"));
    }
    switch (launchPlan(settings.onboardingCompleted.value(), settings.debugAlwaysShowOnboarding.value(),
                       defaults.storedValuesLost(), hasHistory)) {
    case LaunchPlan::bootstrap:
        bootstrapApp();
        break;
    case LaunchPlan::onboarding:
        showOnboarding();
        break;
    case LaunchPlan::bootstrapAndOfferOnboarding:
        qCInfo(lcOnboarding) << "the settings could not be read, but a history is there: starting as set up";
        // Set before bootstrapApp(), so that the next start can find the setup completed. The
        // window opened below is only an offer: the app already runs behind it, and
        // isOnboardingPending() stays false.
        settings.onboardingCompleted.set(true);
        bootstrapApp();
        showOnboarding();
        break;
    }
}

bool AppDelegate::isOnboardingPending() const
{
    // A window alone is not enough: in the bootstrapAndOfferOnboarding plan it is open while the
    // app already runs.
    return m_onboardingWindowController && !m_didBootstrapApp;
}

void AppDelegate::handleLaunchRequest(const QString &text)
{
    if (isOnboardingPending())
        showOnboarding();
    handleURL(text);
}

void AppDelegate::applicationWillTerminate()
{
    // Sync stops first, so that no new one begins while the history is being written out; the
    // settings file follows last.
    m_composition.stopCloudSync();
    m_composition.store().flushPendingSave();
    m_composition.defaults().flush();
}

void AppDelegate::bootstrapApp()
{
    if (m_didBootstrapApp)
        return;
    // Set before the work, so a call that comes in while the steps run returns above.
    // finishOnboarding() relies on the guard too: after bootstrapAndOfferOnboarding it calls this
    // method a second time.
    m_didBootstrapApp = true;

    // 1. The island's panels.
    IslandWindowController::Environment environment;
    environment.appState = &m_composition.appState();
    environment.screens = &m_composition.screens();
    environment.windows = &m_composition.desktopWindows();
    environment.captureExclusion = &m_composition.captureExclusion();
    environment.scheduler = &m_composition.scheduler();
    environment.settings = &m_composition.settings();
    // Makes a new view for the panel it is called with, while the services behind the views are
    // shared. The accessors run when the factory does, so cloudSync() may be called here before
    // step 8 below, which then finds the controller already made.
    environment.rootViewFactory = [this](IslandPanel *panel) -> QWidget * {
        AppComposition &composition = m_composition;
        ClipboardFullExpandedView::Environment palette;
        palette.scroller = &composition.stripScroller();
        // Started and not waited for.
        palette.refreshSync = [sync = &composition.cloudSync()] {
            QMetaObject::invokeMethod(sync, &CloudSyncController::refreshIfStale, Qt::QueuedConnection);
        };
        palette.relaunch = [permissions = &composition.permissions()] { permissions->relaunch(); };
        palette.cardServices = &composition.cardServices();
        palette.showSettings = [this] { m_windows->showSettingsWindow(); };
        ClipboardIslandContent::Services services;
        services.store = &composition.store();
        services.settings = &composition.settings();
        services.scheduler = &composition.scheduler();
        services.icons = &composition.appIcons();
        services.presenter = &composition.presenter();
        services.appState = &composition.appState();
        services.pasteAccess = &composition.pasteAccess();
        auto *container = new IslandContainerView(&composition.appState(), &composition.store(),
                                                  &composition.settings(), &composition.scheduler(), panel,
                                                  ClipboardIslandContent::app(services, std::move(palette)));
        container->setLongPressAction([this] { m_windows->showSettingsWindow(); });
        return container;
    };
    m_islandWindowController = std::make_unique<IslandWindowController>(environment);
    m_islandWindowController->show();
    // The palette's keyboard session reaches the panels through the controller.
    IslandWindowController *controller = m_islandWindowController.get();
    m_composition.presenter().setPanelHooks(
        [controller]() -> QWidget * { return controller->panelForPresentation(); },
        [controller] { controller->refrontKeyPanels(); });

    // 2. Other apps' menus: here "save the selection" and the clip actions, on the session bus.
    m_composition.services().install();
    exportAutomation();
    // 3, 4. The status icon and the settings observer.
    updateStatusItem();
    observeDefaults();
    // 5-8. The paste target, the clipboard, the preview, sync.
    m_composition.frontmostAppTracker().start();
    m_composition.coordinator().start();
    m_composition.preview().start();
    // Called for its effect: it makes the controller, connects it to the library's writes and,
    // with sync on, starts the launcher.
    m_composition.cloudSync();
    // 9. A fresh menu with everything up.
    if (m_statusItem)
        setStatusMenu(buildStatusMenu());
    // 10, 11. Updates.
    m_composition.updateChecker().checkIfDue();
    subscribeToUpdates();

    const ClipboardHistoryStore &store = m_composition.store();
    qCDebug(lcClipboard).nospace() << "ready: polling the clipboard: " << store.isMonitoring() << "; "
                                   << store.items().size() << " items; "
                                   << m_islandWindowController->panels().size() << " island panels; workspaces made: "
                                   << AppComposition::workspacesMade();
    // Comes after the steps above, but sync and the registration on the bus may still be under
    // way, as neither is waited for here.
    Q_EMIT ready();
}

void AppDelegate::exportAutomation()
{
    if (m_busAdaptor)
        return;
    OrbelleBusAdaptor::Environment automation;
    automation.store = &m_composition.store();
    automation.capture = {&m_composition.settings(), &m_composition.scheduler(), &m_composition.pasteboard(),
                          &m_composition.workspace(), &m_composition.imageText()};
    automation.services = &m_composition.services();
    automation.chooseClip = [store = &m_composition.store()](std::function<void(std::optional<QUuid>)> answer) {
        ClipChooser::ask(ClipQuery(*store).suggestedEntities(), std::move(answer));
    };
    // Served from the setup on, so that a command hears that the app waits for it.
    automation.isSetupPending = [this] { return isOnboardingPending(); };
    automation.identifyCaller = CallerApplication::identifier(m_composition.appCatalog(), DesktopEntry::id, this);
    m_busAdaptor = std::make_unique<OrbelleBusAdaptor>(std::move(automation));
    // Exported once the session bus has answered, which a bus that accepts and stays silent never
    // does: asking it is never this thread's wait.
    SessionBus::whenAnswered(m_busAdaptor.get(), [adaptor = m_busAdaptor.get()](QDBusConnection bus) {
        adaptor->registerOn(bus);
    });
}

void AppDelegate::showOnboarding()
{
    updateStatusItem();
    observeDefaults();
    exportAutomation();
    // Made on the first call and reused, so calling again only brings the window back.
    // finishOnboarding() empties the pointer, after which another call would build a new one.
    if (!m_onboardingWindowController) {
        DesktopSettings *desktopSettings = &m_composition.desktopSettings();
        OnboardingWindowController::Environment environment;
        environment.view.permissions.poster = &m_composition.eventPoster();
        m_composition.store();   // the capture side is made with the setup window, as it always was
        const Pasteboard *pasteboard = &m_composition.pasteboard();
        environment.view.permissions.clipboardWatched = [pasteboard] { return pasteboard->seesOtherAppsCopies(); };
        environment.view.permissions.scheduler = &m_composition.scheduler();
        environment.view.scheduler = &m_composition.scheduler();
        PermissionsManager *permissions = &m_composition.permissions();
        environment.view.actions.requestAccessibility = [permissions] { permissions->requestAccessibility(); };
        environment.view.actions.openDesktopSettings = [desktopSettings](DesktopSettings::Page page) {
            desktopSettings->open(page);
        };
        environment.view.actions.relaunch = [permissions] { permissions->relaunch(); };
        environment.view.hotKey = [settings = &m_composition.settings()] { return ClipboardHotKeyPreset::stored(*settings); };
        environment.view.reducedMotion = [appState = &m_composition.appState()] { return appState->prefersReducedMotion(); };
        // The tracker's workspace: one watch of the active window for the whole app.
        environment.workspace = &m_composition.frontmostAppTracker().workspace();
        environment.desktopSettings = desktopSettings;
        environment.scheduler = &m_composition.scheduler();
        environment.ownApplication = Workspace::ownApplication();
        // finishOnboarding() leaves the controller to deleteLater(), so it can outlive its place
        // in this delegate; the callbacks check the QPointer before they touch the delegate.
        QPointer<AppDelegate> self(this);
        m_onboardingWindowController = std::make_unique<OnboardingWindowController>(
            environment,
            [self] {
                if (self)
                    self->finishOnboarding();
            },
            [self] {
                if (self)
                    self->m_windows->showSettingsWindow();
            });
    }
    QWidget *window = m_onboardingWindowController->window();
    window->resize(OnboardingView::viewWidth, OnboardingView::viewHeight);
    if (window->isMinimized())
        window->showNormal();
    // Centres the window with its frame in the area left free by panels, as move() places the
    // frame's corner. With a free area of 1920 by 1040 at the origin and a frame of 800 by 600,
    // the centre is (959, 519) and the corner lands at (560, 220). Without a screen the position
    // is left alone.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void AppDelegate::finishOnboarding()
{
    m_composition.appState().settings().onboardingCompleted.set(true);
    if (m_onboardingWindowController) {
        m_onboardingWindowController->window()->hide();
        // Called from the window's own timer: the window goes once that call has returned.
        m_onboardingWindowController.release()->deleteLater();
    }
    bootstrapApp();
}

void AppDelegate::installQuitHotkeyMonitor()
{
    if (m_quitHotkeyMonitor || !qApp)
        return;
    qApp->installEventFilter(this);
    m_quitHotkeyMonitor = true;
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends ShortcutOverride before the KeyPress. When the quit key is held down, the override
    // is swallowed, the first press quits if the setting allows it, and the repeats are swallowed.
    // With the setting off the key is still taken, so no widget gets to see it.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (IslandPanel::isQuitKey(*key)) {
            // There is no menu bar whose Quit item would take the key: quit here when allowed,
            // on the press itself (a repeat, or the shortcut check before it, only swallowed).
            if (AppState::isQuitHotkeyAllowed(m_composition.settings()) && event->type() == QEvent::KeyPress
                && !key->isAutoRepeat())
                quitApp();
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::observeDefaults()
{
    // One guard stands for both connections, as they are made together. showOnboarding() and
    // bootstrapApp() both call this, and a second pair would run the handlers twice for a change.
    if (m_menuBarDefaultsObserver)
        return;
    // The icon follows its switch; the menu, which shows whether the history is paused, follows
    // that setting.
    const AppSettings &settings = m_composition.settings();
    m_menuBarDefaultsObserver = connect(&settings.showMenuBarIcon, &SettingItem::changed, this,
                                        &AppDelegate::updateStatusItem, Qt::QueuedConnection);
    connect(&settings.paused, &SettingItem::changed, this, [this] {
        if (m_statusItem)
            setStatusMenu(buildStatusMenu());
    }, Qt::QueuedConnection);
}

void AppDelegate::subscribeToUpdates()
{
    m_windows->subscribeToUpdates();
}

// --- Status icon and menu ---------------------------------------------------------------------------

void AppDelegate::updateStatusItem()
{
    if (!m_composition.appState().settings().showMenuBarIcon.value()) {
        m_statusItem.reset();
        return;
    }
    if (m_statusItem)
        return;
    // Only the log line depends on the tray: the item is made either way, and the flag limits the
    // line to once per delegate.
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !m_saidNoTray) {
        m_saidNoTray = true;
        qCInfo(lcIsland) << "no system tray on this desktop: the status menu shows once a tray appears";
    }
    StatusItem::Actions actions;
    actions.isPaused = [settings = &m_composition.settings()] { return settings->paused.value(); };
    actions.showClipboardHistory = [this] { showClipboardHistory(); };
    actions.togglePaused = [this] { togglePaused(); };
    actions.openSettings = [this] { openSettings(); };
    actions.quitApp = [this] { quitApp(); };
    m_statusItem = std::make_unique<StatusItem>(std::move(actions), &m_composition.appState());
    m_statusItem->show();
}

QMenu *AppDelegate::buildStatusMenu()
{
    return m_statusItem ? m_statusItem->buildMenu() : nullptr;
}

// The caller gives the menu up in either case: it goes to the icon or, without one, is deleted.
// Deleting the null that buildStatusMenu() returns when there is no icon does nothing.
void AppDelegate::setStatusMenu(QMenu *menu)
{
    if (m_statusItem)
        m_statusItem->setMenu(menu);
    else
        delete menu;
}

void AppDelegate::showClipboardHistory()
{
    // Nothing runs before the setup is done: its window is what there is to open.
    if (isOnboardingPending()) {
        showOnboarding();
        return;
    }
    // The hot key's opening, also over a palette that is open already: afresh, search focused.
    QMetaObject::invokeMethod(this, [this] { m_composition.presenter().presentPalette(); },
                              Qt::QueuedConnection);
}

// Rebuilds the menu at once; the observer on the same setting is queued and covers changes made
// elsewhere.
void AppDelegate::togglePaused()
{
    Setting<bool> &paused = m_composition.settings().paused;
    paused.set(!paused.value());
    if (m_statusItem)
        setStatusMenu(buildStatusMenu());
}

void AppDelegate::openSettings()
{
    // Queued, so the window opens from the event loop, after the menu action that asked for it has
    // returned.
    QMetaObject::invokeMethod(this, [this] { m_windows->showSettingsWindow(); }, Qt::QueuedConnection);
}

void AppDelegate::quitApp()
{
    // Windows are asked to close first and may refuse, unlike with the exit(0) that autoUpdater()
    // hands to the updater.
    QCoreApplication::quit();
}

// --- Links -----------------------------------------------------------------------------------------

void AppDelegate::handleURL(const QString &text)
{
    m_windows->handleURL(text);
}
