#include "App/AppDelegate.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/AppIconCache.h"
#include "App/Content/InstalledApplications.h"
#include "App/ClipboardCoordinator.h"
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
#include "App/Platform/UserDefaults.h"
#include "App/Platform/x11/X11DesktopWindows.h"
#include "App/Platform/x11/X11Pasteboard.h"
#include "App/Platform/x11/X11Workspace.h"
#include "App/Platform/x11/XdgDesktopSettings.h"
#include "App/Platform/x11/X11ScreenCaptureExclusion.h"
#include "App/Platform/x11/X11ScreenList.h"
#include "App/Platform/x11/XdgAutostartLoginItem.h"
#include "App/Preview/ClipboardPreviewController.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Settings/SettingsView.h"
#include "App/Shell/AppState.h"
#include "App/Shell/ClipboardHotKeyPreset.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "App/Sync/CloudSyncController.h"
#include "App/Updates/AutoUpdater.h"
#include "App/Updates/UpdateChecker.h"
#include "App/Updates/UpdateWindowController.h"

using namespace Qt::StringLiterals;

namespace {

AppDelegate *s_current = nullptr;
QPointer<QWidget> s_settingsWindow;

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
    s_current = this;
}

AppDelegate::~AppDelegate()
{
    if (m_quitHotkeyMonitor && qApp)
        qApp->removeEventFilter(this);
    if (m_islandWindowController)
        ClipboardIslandPresenter::shared().setPanelHooks({}, {});
    delete m_statusItem;
    delete m_statusMenu;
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
    if (onboardingCompleted && !alwaysShowOnboarding)
        return LaunchPlan::bootstrap;
    if (!onboardingCompleted && storedSettingsLost && hasHistory)
        return LaunchPlan::bootstrapAndOfferOnboarding;
    return LaunchPlan::onboarding;
}

void AppDelegate::applicationDidFinishLaunching()
{
    installQuitHotkeyMonitor();
    AppState &appState = AppState::shared();
    // Every animated value of the views asks here whether to move, unless its view says otherwise.
    AnimationFrames::main().setMotionPolicy({[&appState] { return appState.prefersReducedMotion(); },
                                             [&appState] { return appState.animationSpeed(); }});
    const UserDefaults &defaults = UserDefaults::standard();
    bool hasHistory = false;
    if (!appState.onboardingCompleted() && defaults.storedValuesLost()) {
        const ClipboardHistoryStore &store = ClipboardHistoryStore::shared();
        hasHistory = !store.items().isEmpty()
            || QFileInfo::exists(store.storageDirectory() + QStringLiteral("/history.json"));
    }
    switch (launchPlan(appState.onboardingCompleted(), appState.debugAlwaysShowOnboarding(),
                       defaults.storedValuesLost(), hasHistory)) {
    case LaunchPlan::bootstrap:
        bootstrapApp();
        break;
    case LaunchPlan::onboarding:
        showOnboarding();
        break;
    case LaunchPlan::bootstrapAndOfferOnboarding:
        qCInfo(lcOnboarding) << "the settings could not be read, but a history is there: starting as set up";
        appState.setOnboardingCompleted(true);
        bootstrapApp();
        showOnboarding();
        break;
    }
}

bool AppDelegate::isOnboardingPending() const
{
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
    ClipboardHistoryStore::shared().flushPendingSave();
    UserDefaults::standard().flush();
}

void AppDelegate::bootstrapApp()
{
    if (m_didBootstrapApp)
        return;
    m_didBootstrapApp = true;

    // 1. The island's panels.
    m_screens = std::make_unique<X11ScreenList>();
    m_windows = std::make_unique<X11DesktopWindows>();
    m_captureExclusion = std::make_unique<X11ScreenCaptureExclusion>();
    IslandWindowController::Environment environment;
    environment.appState = &AppState::shared();
    environment.screens = m_screens.get();
    environment.windows = m_windows.get();
    environment.captureExclusion = m_captureExclusion.get();
    environment.scheduler = &QtScheduler::main();
    environment.defaults = &UserDefaults::standard();
    environment.rootViewFactory = [](IslandPanel *panel) -> QWidget * {
        ClipboardFullExpandedView::Environment palette = ClipboardIslandContent::appEnvironment();
        palette.showSettings = [] { showSettingsWindow(); };
        auto *container = new IslandContainerView(&AppState::shared(), &ClipboardHistoryStore::shared(),
                                                  &QtScheduler::main(), panel,
                                                  ClipboardIslandContent::app(std::move(palette)));
        container->setLongPressAction([] { showSettingsWindow(); });
        return container;
    };
    m_islandWindowController = std::make_unique<IslandWindowController>(environment);
    m_islandWindowController->show();
    // The palette's keyboard session reaches the panels through the controller.
    IslandWindowController *controller = m_islandWindowController.get();
    ClipboardIslandPresenter::shared().setPanelHooks(
        [controller]() -> QWidget * { return controller->panelForPresentation(); },
        [controller] { controller->refrontKeyPanels(); });

    // 2. Other apps' menus: here "save the selection" and the clip actions, on the session bus.
    ServicesProvider::shared().install();
    OrbelleBusAdaptor::Environment automation;
    automation.store = &ClipboardHistoryStore::shared();
    automation.services = &ServicesProvider::shared();
    automation.chooseClip = [](std::function<void(std::optional<QUuid>)> answer) {
        ClipChooser::ask(ClipQuery(ClipboardHistoryStore::shared()).suggestedEntities(), std::move(answer));
    };
    m_busAdaptor = std::make_unique<OrbelleBusAdaptor>(std::move(automation));
    // Connecting may start a bus of its own when the session names none (libdbus runs dbus-launch
    // and waits for it), so it happens on a worker; the object is exported here once connected.
    QThreadPool::globalInstance()->start([] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [bus] {
                if (AppDelegate *delegate = current(); delegate && delegate->m_busAdaptor)
                    delegate->m_busAdaptor->registerOn(bus);
            },
            Qt::QueuedConnection);
    });
    // 3, 4. The status icon and the settings observer.
    updateStatusItem();
    observeDefaults();
    // 5-8. The paste target, the clipboard, the preview, sync.
    FrontmostAppTracker::shared().start();
    ClipboardCoordinator::shared().start();
    ClipboardPreviewController::shared().start();
    CloudSyncController::shared();
    // 9. A fresh menu with everything up.
    if (m_statusItem)
        setStatusMenu(buildStatusMenu());
    // 10, 11. Updates.
    UpdateChecker::shared().checkIfDue();
    subscribeToUpdates();

    const ClipboardHistoryStore &store = ClipboardHistoryStore::shared();
    qCDebug(lcClipboard).nospace() << "ready: polling the clipboard: " << store.isMonitoring() << "; "
                                   << store.items().size() << " items; "
                                   << m_islandWindowController->panels().size() << " island panels";
    Q_EMIT ready();
}

void AppDelegate::showOnboarding()
{
    updateStatusItem();
    observeDefaults();
    if (!m_onboardingWindowController) {
        if (!m_desktopSettings)
            m_desktopSettings = std::make_unique<XdgDesktopSettings>();
        DesktopSettings *desktopSettings = m_desktopSettings.get();
        OnboardingWindowController::Environment environment;
        environment.view.permissions.poster = &PermissionsManager::systemEventPoster();
        // The store's pasteboard is the X11 one: its XFixes watch is the clipboard access.
        const auto *pasteboard = qobject_cast<const X11Pasteboard *>(ClipboardHistoryStore::shared().pasteboard());
        environment.view.permissions.clipboardWatched = [pasteboard] {
            return !pasteboard || pasteboard->seesOtherAppsCopies();
        };
        environment.view.permissions.scheduler = &QtScheduler::main();
        environment.view.scheduler = &QtScheduler::main();
        environment.view.actions.requestAccessibility = [] { PermissionsManager::shared().requestAccessibility(); };
        environment.view.actions.openDesktopSettings = [desktopSettings](DesktopSettings::Page page) {
            desktopSettings->open(page);
        };
        environment.view.actions.relaunch = [] { PermissionsManager::shared().relaunch(); };
        environment.view.hotKey = [] { return ClipboardHotKeyPreset::stored(); };
        environment.view.reducedMotion = [] { return AppState::shared().prefersReducedMotion(); };
        // The tracker's workspace: one watch of the active window for the whole app.
        environment.workspace = &FrontmostAppTracker::shared().workspace();
        environment.desktopSettings = desktopSettings;
        environment.scheduler = &QtScheduler::main();
        environment.ownApplication = X11Workspace::ownApplication();
        QPointer<AppDelegate> self(this);
        m_onboardingWindowController = std::make_unique<OnboardingWindowController>(
            environment,
            [self] {
                if (self)
                    self->finishOnboarding();
            },
            [] { showSettingsWindow(); });
    }
    QWidget *window = m_onboardingWindowController->window();
    window->resize(OnboardingView::viewWidth, OnboardingView::viewHeight);
    if (window->isMinimized())
        window->showNormal();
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
    AppState::shared().setOnboardingCompleted(true);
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
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (IslandPanel::isQuitKey(*key)) {
            // There is no menu bar whose Quit item would take the key: quit here when allowed,
            // on the press itself (a repeat, or the shortcut check before it, only swallowed).
            if (AppState::isQuitHotkeyAllowed(UserDefaults::standard()) && event->type() == QEvent::KeyPress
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
    if (m_menuBarDefaultsObserver)
        return;
    // The icon follows its switch; the menu, which shows whether the history is paused, follows
    // that setting.
    const AppSettings &settings = AppSettings::of(UserDefaults::standard());
    m_menuBarDefaultsObserver = connect(&settings.showMenuBarIcon, &SettingItem::changed, this,
                                        &AppDelegate::updateStatusItem, Qt::QueuedConnection);
    connect(&settings.paused, &SettingItem::changed, this, [this] {
        if (m_statusItem)
            setStatusMenu(buildStatusMenu());
    }, Qt::QueuedConnection);
}

void AppDelegate::subscribeToUpdates()
{
    if (m_updateSubscribed)
        return;
    m_updateSubscribed = true;
    UpdateChecker &checker = UpdateChecker::shared();
    m_updateCancellable = connect(&checker, &UpdateChecker::checkStateChanged, this,
                                  &AppDelegate::handleUpdateState, Qt::QueuedConnection);
    handleUpdateState(checker.checkState());
}

void AppDelegate::handleUpdateState(const UpdateChecker::CheckState &state)
{
    if (state.kind != UpdateChecker::CheckState::Kind::updateAvailable || !m_updateCancellable)
        return;
    // Only the first report of a run opens a window.
    disconnect(m_updateCancellable);
    m_updateCancellable = {};
    m_updateWindowWork = QtScheduler::main().asyncAfter(updateWindowDelay, [this, state] {
        m_updateWindowController = std::make_unique<UpdateWindowController>(state.release(), AutoUpdater::shared());
        m_updateWindowController->show();
    });
}

// --- Status icon and menu ---------------------------------------------------------------------------

QList<StatusMenuEntry> AppDelegate::statusMenuEntries(bool paused)
{
    using A = StatusMenuEntry::Action;
    return {
        {u"Open Orbelle"_s, A::showClipboardHistory, {}},
        {paused ? u"Resume History"_s : u"Pause History"_s, A::togglePaused, {}},
        {{}, A::none, {}},
        {u"Settings..."_s, A::openSettings, u","_s},
        {{}, A::none, {}},
        {u"Quit Orbelle"_s, A::quitApp, u"q"_s},
    };
}

QIcon AppDelegate::menuBarIcon()
{
    // Drawn, not loaded: two cards, the back one tilted, in one colour like a template image.
    QIcon icon;
    for (const int size : {16, 18, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 18.0, size / 18.0);
        QPen pen(QColor(0xE8, 0xE8, 0xEA), 1.5);
        painter.setPen(pen);
        painter.save();
        painter.translate(9, 9);
        painter.rotate(-12);
        painter.drawRoundedRect(QRectF(-6.5, -7, 10, 12), 2, 2);
        painter.restore();
        painter.setBrush(QColor(0xE8, 0xE8, 0xEA));
        painter.drawRoundedRect(QRectF(6, 4.5, 9, 11), 2, 2);
        icon.addPixmap(pixmap);
    }
    return icon;
}

void AppDelegate::updateStatusItem()
{
    if (AppState::shared().showMenuBarIcon()) {
        makeStatusItem();
        return;
    }
    if (m_statusItem) {
        m_statusItem->hide();
        m_statusItem->setContextMenu(nullptr);
        m_statusItem->deleteLater();
        m_statusItem = nullptr;
        retireMenu(m_statusMenu);
        m_statusMenu = nullptr;
    }
}

void AppDelegate::makeStatusItem()
{
    if (m_statusItem)
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !m_saidNoTray) {
        m_saidNoTray = true;
        qCInfo(lcIsland) << "no system tray on this desktop: the status menu shows once a tray appears";
    }
    m_statusItem = new QSystemTrayIcon(menuBarIcon(), this);
    m_statusItem->setToolTip(u"Orbelle"_s);
    setStatusMenu(buildStatusMenu());
    // The item is its menu: a plain click opens it too (only a right click would, here).
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger || !m_statusItem)
            return;
        if (QMenu *menu = m_statusItem->contextMenu(); menu && !menu->isVisible())
            menu->popup(QCursor::pos());
    });
    m_statusItem->show();
}

QMenu *AppDelegate::buildStatusMenu()
{
    auto *menu = new QMenu;
    using A = StatusMenuEntry::Action;
    for (const StatusMenuEntry &entry : statusMenuEntries(ClipboardHistoryStore::shared().isPaused())) {
        if (entry.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.title);
        if (!entry.shortcut.isEmpty())
            action->setShortcut(QKeySequence(u"Ctrl+"_s + entry.shortcut));
        switch (entry.action) {
        case A::showClipboardHistory:
            connect(action, &QAction::triggered, this, &AppDelegate::showClipboardHistory);
            break;
        case A::togglePaused:
            connect(action, &QAction::triggered, this, &AppDelegate::togglePaused);
            break;
        case A::openSettings:
            connect(action, &QAction::triggered, this, &AppDelegate::openSettings);
            break;
        case A::quitApp:
            connect(action, &QAction::triggered, this, &AppDelegate::quitApp);
            break;
        case A::none:
            break;
        }
    }
    // The island holds off its dismissals while a menu of the app is open.
    connect(menu, &QMenu::aboutToShow, &AppState::shared(), &AppState::menuDidBeginTracking);
    connect(menu, &QMenu::aboutToHide, &AppState::shared(), &AppState::menuDidEndTracking);
    return menu;
}

void AppDelegate::setStatusMenu(QMenu *menu)
{
    QMenu *old = m_statusMenu;
    m_statusMenu = menu;
    if (m_statusItem)
        m_statusItem->setContextMenu(menu);
    if (old != menu)
        retireMenu(old);
}

void AppDelegate::retireMenu(QMenu *menu)
{
    if (!menu)
        return;
    // A menu on screen (its action may be what changed the settings) goes once it has closed.
    if (menu->isVisible())
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    else
        menu->deleteLater();
}

void AppDelegate::showClipboardHistory()
{
    // Nothing runs before the setup is done: its window is what there is to open.
    if (isOnboardingPending()) {
        showOnboarding();
        return;
    }
    // The hot key's opening, also over a palette that is open already: afresh, search focused.
    QMetaObject::invokeMethod(this, [] { ClipboardIslandPresenter::shared().presentPalette(); },
                              Qt::QueuedConnection);
}

void AppDelegate::togglePaused()
{
    ClipboardHistoryStore &store = ClipboardHistoryStore::shared();
    store.setPaused(!store.isPaused());
    if (m_statusItem)
        setStatusMenu(buildStatusMenu());
}

void AppDelegate::openSettings()
{
    QMetaObject::invokeMethod(this, [] { showSettingsWindow(); }, Qt::QueuedConnection);
}

void AppDelegate::quitApp()
{
    QCoreApplication::quit();
}

// --- Links and the settings window -----------------------------------------------------------------

std::optional<std::optional<SettingsPane>> AppDelegate::settingsRequest(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    if (url.scheme().toLower() != u"orbelle" || url.host().toLower() != u"settings")
        return std::nullopt;
    std::optional<SettingsPane> pane;
    const QUrlQuery query(url);
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (name != u"pane")
            continue;
        pane = settingsPaneFromRawValue(value);
        break;
    }
    return pane;
}

void AppDelegate::handleURL(const QString &text)
{
    const auto request = settingsRequest(text);
    if (!request)
        return;
    if (*request)
        SettingsNavigation::shared().setRequested(**request);
    showSettingsWindow();
}

QWidget *AppDelegate::settingsWindow()
{
    return s_settingsWindow;
}

SettingsEnvironment AppDelegate::settingsEnvironment()
{
    SettingsEnvironment environment;
    environment.appState = &AppState::shared();
    environment.defaults = &UserDefaults::standard();
    environment.scheduler = &QtScheduler::main();
    static auto *loginItem = new XdgAutostartLoginItem;   // lives for the process
    environment.loginItem = loginItem;
    // The island's displays once the bootstrap made them; before that (the first-run setup's
    // "Open Settings") a list of the settings' own.
    AppDelegate *delegate = current();
    if (delegate && delegate->m_screens) {
        environment.screens = delegate->m_screens.get();
    } else {
        static auto *ownScreens = new X11ScreenList;   // lives for the process
        environment.screens = ownScreens;
    }
    environment.updateChecker = &UpdateChecker::shared();
    environment.store = &ClipboardHistoryStore::shared();
    environment.pasteAccess = &PasteAccessWatcher::shared();
    environment.applications = &InstalledApplications::shared();
    environment.appIcons = &AppIconCache::shared();
    environment.hotKeyStatus = &ClipboardCoordinator::shared();
    environment.cloudSync = &CloudSyncController::shared();
    environment.isAccessibilityTrusted = [] { return PermissionsManager::systemEventPoster().isAccessibilityTrusted(); };
    environment.canPostEvents = [] { return PermissionsManager::systemEventPoster().canPostEvents(); };
    environment.requestAccessibility = [] { PermissionsManager::shared().requestAccessibility(); };
    // The store's pasteboard is the X11 one: its XFixes watch is the clipboard access.
    environment.clipboardAccess = [] {
        const auto *pasteboard = qobject_cast<const X11Pasteboard *>(ClipboardHistoryStore::shared().pasteboard());
        return !pasteboard || pasteboard->seesOtherAppsCopies() ? ClipboardAccessState::allowed
                                                                : ClipboardAccessState::denied;
    };
    environment.relaunch = [] { PermissionsManager::shared().relaunch(); };
    // The normal end: aboutToQuit writes the pending history save.
    environment.quit = [] { QCoreApplication::quit(); };
    environment.checkForUpdates = [] { UpdateChecker::shared().check(); };
    environment.installUpdate = [](const UpdateServiceClient::Release &release) {
        // A release without an archive for this system, or a copy that may not replace itself (a
        // package manager's or a build tree's), is installed by hand from the release page.
        if (release.downloadURL && AutoUpdater::shared().canInstall()) {
            AutoUpdater::shared().install(release);
        } else if (release.releaseURL.scheme() == u"https") {
            QDesktopServices::openUrl(release.releaseURL);
        }
    };
    environment.resetAllSettings = [] {
        AppState::shared().resetAllSettings();
        ClipboardHistoryStore::shared().reloadSettings();
    };
    if (const QString version = QCoreApplication::applicationVersion(); !version.isEmpty())
        environment.version = version;
    return environment;
}

void AppDelegate::showSettingsWindow()
{
    if (!s_settingsWindow) {
        // The apps the Clipboard pane names, read on a worker while the window comes up.
        InstalledApplications::shared().loadIfNeeded();
        auto *window = new SettingsView(SettingsPane::general, SettingsNavigation::shared(), settingsEnvironment());
        window->setWindowTitle(u"Orbelle Settings"_s);
        window->setAttribute(Qt::WA_DeleteOnClose, false);   // closing hides it; it is kept for the run
        window->resize(SettingsView::idealSize);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        s_settingsWindow = window;
    }
    s_settingsWindow->show();
    s_settingsWindow->raise();
    s_settingsWindow->activateWindow();
}
