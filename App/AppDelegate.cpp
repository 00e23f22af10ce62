#include "App/AppDelegate.h"
#include "App/AppComposition.h"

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
#include "App/Platform/EventPoster.h"
#include "App/Platform/Logging.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/Pasteboard.h"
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

} // namespace

AppDelegate::AppDelegate(AppComposition &composition, QObject *parent)
    : QObject(parent)
    , m_composition(composition)
{
    s_current = this;
}

AppDelegate::~AppDelegate()
{
    if (m_quitHotkeyMonitor && qApp)
        qApp->removeEventFilter(this);
    if (m_islandWindowController)
        m_composition.presenter().setPanelHooks({}, {});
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
    AppState &appState = m_composition.appState();
    // Every animated value of the views asks here whether to move, unless its view says otherwise.
    AnimationFrames::main().setMotionPolicy({[&appState] { return appState.prefersReducedMotion(); },
                                             [&appState] { return appState.animationSpeed(); }});
    const UserDefaults &defaults = m_composition.defaults();
    bool hasHistory = false;
    if (!appState.onboardingCompleted() && defaults.storedValuesLost()) {
        const ClipboardHistoryStore &store = m_composition.store();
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
    m_composition.store().flushPendingSave();
    m_composition.defaults().flush();
}

void AppDelegate::bootstrapApp()
{
    if (m_didBootstrapApp)
        return;
    m_didBootstrapApp = true;

    // 1. The island's panels.
    IslandWindowController::Environment environment;
    environment.appState = &m_composition.appState();
    environment.screens = &m_composition.screens();
    environment.windows = &m_composition.desktopWindows();
    environment.captureExclusion = &m_composition.captureExclusion();
    environment.scheduler = &m_composition.scheduler();
    environment.defaults = &m_composition.defaults();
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
        palette.showSettings = [this] { showSettingsWindow(); };
        ClipboardIslandContent::Services services;
        services.store = &composition.store();
        services.scheduler = &composition.scheduler();
        services.icons = &composition.appIcons();
        services.presenter = &composition.presenter();
        services.appState = &composition.appState();
        services.pasteAccess = &composition.pasteAccess();
        auto *container = new IslandContainerView(&composition.appState(), &composition.store(),
                                                  &composition.scheduler(), panel,
                                                  ClipboardIslandContent::app(services, std::move(palette)));
        container->setLongPressAction([this] { showSettingsWindow(); });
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
    OrbelleBusAdaptor::Environment automation;
    automation.store = &m_composition.store();
    automation.services = &m_composition.services();
    automation.chooseClip = [store = &m_composition.store()](std::function<void(std::optional<QUuid>)> answer) {
        ClipChooser::ask(ClipQuery(*store).suggestedEntities(), std::move(answer));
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
    m_composition.frontmostAppTracker().start();
    m_composition.coordinator().start();
    m_composition.preview().start();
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
    Q_EMIT ready();
}

void AppDelegate::showOnboarding()
{
    updateStatusItem();
    observeDefaults();
    if (!m_onboardingWindowController) {
        DesktopSettings *desktopSettings = &m_composition.desktopSettings();
        OnboardingWindowController::Environment environment;
        environment.view.permissions.poster = &m_composition.eventPoster();
        const Pasteboard *pasteboard = m_composition.store().pasteboard();
        environment.view.permissions.clipboardWatched = [pasteboard] {
            return !pasteboard || pasteboard->seesOtherAppsCopies();
        };
        environment.view.permissions.scheduler = &m_composition.scheduler();
        environment.view.scheduler = &m_composition.scheduler();
        PermissionsManager *permissions = &m_composition.permissions();
        environment.view.actions.requestAccessibility = [permissions] { permissions->requestAccessibility(); };
        environment.view.actions.openDesktopSettings = [desktopSettings](DesktopSettings::Page page) {
            desktopSettings->open(page);
        };
        environment.view.actions.relaunch = [permissions] { permissions->relaunch(); };
        environment.view.hotKey = [defaults = &m_composition.defaults()] { return ClipboardHotKeyPreset::stored(*defaults); };
        environment.view.reducedMotion = [appState = &m_composition.appState()] { return appState->prefersReducedMotion(); };
        // The tracker's workspace: one watch of the active window for the whole app.
        environment.workspace = &m_composition.frontmostAppTracker().workspace();
        environment.desktopSettings = desktopSettings;
        environment.scheduler = &m_composition.scheduler();
        environment.ownApplication = Workspace::ownApplication();
        QPointer<AppDelegate> self(this);
        m_onboardingWindowController = std::make_unique<OnboardingWindowController>(
            environment,
            [self] {
                if (self)
                    self->finishOnboarding();
            },
            [self] {
                if (self)
                    self->showSettingsWindow();
            });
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
    m_composition.appState().setOnboardingCompleted(true);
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
            if (AppState::isQuitHotkeyAllowed(m_composition.defaults()) && event->type() == QEvent::KeyPress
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
    m_menuBarDefaultsObserver = connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this] {
        updateStatusItem();
        if (m_statusItem)
            setStatusMenu(buildStatusMenu());
    }, Qt::QueuedConnection);
}

void AppDelegate::subscribeToUpdates()
{
    if (m_updateSubscribed)
        return;
    m_updateSubscribed = true;
    UpdateChecker &checker = m_composition.updateChecker();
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
    m_updateWindowWork = m_composition.scheduler().asyncAfter(updateWindowDelay, [this, state] {
        m_updateWindowController = std::make_unique<UpdateWindowController>(state.release(), m_composition.autoUpdater());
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
    if (m_composition.appState().showMenuBarIcon()) {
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
    for (const StatusMenuEntry &entry : statusMenuEntries(m_composition.store().isPaused())) {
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
    connect(menu, &QMenu::aboutToShow, &m_composition.appState(), &AppState::menuDidBeginTracking);
    connect(menu, &QMenu::aboutToHide, &m_composition.appState(), &AppState::menuDidEndTracking);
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
    QMetaObject::invokeMethod(this, [this] { m_composition.presenter().presentPalette(); },
                              Qt::QueuedConnection);
}

void AppDelegate::togglePaused()
{
    ClipboardHistoryStore &store = m_composition.store();
    store.setPaused(!store.isPaused());
    if (m_statusItem)
        setStatusMenu(buildStatusMenu());
}

void AppDelegate::openSettings()
{
    QMetaObject::invokeMethod(this, [this] { showSettingsWindow(); }, Qt::QueuedConnection);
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
        m_composition.settingsNavigation().setRequested(**request);
    showSettingsWindow();
}

QWidget *AppDelegate::settingsWindow() const
{
    return m_settingsWindow;
}

SettingsEnvironment AppDelegate::settingsEnvironment()
{
    AppComposition &composition = m_composition;
    SettingsEnvironment environment;
    environment.appState = &composition.appState();
    environment.defaults = &composition.defaults();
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
    environment.clipboardAccess = [store = &composition.store()] {
        const Pasteboard *pasteboard = store->pasteboard();
        return !pasteboard || pasteboard->seesOtherAppsCopies() ? ClipboardAccessState::allowed
                                                                : ClipboardAccessState::denied;
    };
    environment.relaunch = [permissions] { permissions->relaunch(); };
    // The normal end: aboutToQuit writes the pending history save.
    environment.quit = [] { QCoreApplication::quit(); };
    environment.checkForUpdates = [checker = &composition.updateChecker()] { checker->check(); };
    environment.installUpdate = [&composition](const UpdateServiceClient::Release &release) {
        // A release without an archive for this system, or a copy that may not replace itself (a
        // package manager's or a build tree's), is installed by hand from the release page.
        AutoUpdater &updater = composition.autoUpdater();
        if (release.downloadURL && updater.canInstall()) {
            updater.install(release);
        } else if (release.releaseURL.scheme() == u"https") {
            QDesktopServices::openUrl(release.releaseURL);
        }
    };
    environment.resetAllSettings = [&composition] {
        composition.appState().resetAllSettings();
        composition.store().reloadSettings();
    };
    if (const QString version = QCoreApplication::applicationVersion(); !version.isEmpty())
        environment.version = version;
    return environment;
}

void AppDelegate::showSettingsWindow()
{
    if (!m_settingsWindow) {
        // The apps the Clipboard pane names, read on a worker while the window comes up.
        m_composition.installedApplications().loadIfNeeded();
        auto *window = new SettingsView(SettingsPane::general, m_composition.settingsNavigation(), settingsEnvironment());
        window->setWindowTitle(u"Orbelle Settings"_s);
        window->setAttribute(Qt::WA_DeleteOnClose, false);   // closing hides it; it is kept for the run
        window->resize(SettingsView::idealSize);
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
