#include "App/AppDelegate.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/ClipboardCoordinator.h"
#include "App/Intents/ClipChooser.h"
#include "App/Intents/ClipQuery.h"
#include "App/Intents/OrbelleBusAdaptor.h"
#include "App/Intents/ServicesProvider.h"
#include "App/Island/IslandContainerView.h"
#include "App/Island/IslandPanel.h"
#include "App/Island/IslandWindowController.h"
#include "App/Onboarding/OnboardingWindowController.h"
#include "App/Palette/ClipboardIslandContent.h"
#include "App/Platform/Logging.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/x11/X11DesktopWindows.h"
#include "App/Platform/x11/X11ScreenCaptureExclusion.h"
#include "App/Platform/x11/X11ScreenList.h"
#include "App/Preview/ClipboardPreviewController.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Settings/SettingsView.h"
#include "App/Shell/AppState.h"
#include "App/Sync/CloudSyncController.h"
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

void AppDelegate::applicationDidFinishLaunching()
{
    installQuitHotkeyMonitor();
    AppState &appState = AppState::shared();
    if (appState.onboardingCompleted() && !appState.debugAlwaysShowOnboarding())
        bootstrapApp();
    else
        showOnboarding();
}

void AppDelegate::applicationWillTerminate()
{
    ClipboardHistoryStore::shared().flushPendingSave();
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
    m_busAdaptor->registerOn(QDBusConnection::sessionBus());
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
        QPointer<AppDelegate> self(this);
        m_onboardingWindowController = std::make_unique<OnboardingWindowController>(
            [self] {
                if (self)
                    self->finishOnboarding();
            },
            [] { showSettingsWindow(); });
    }
    QWidget *window = m_onboardingWindowController->window();
    window->resize(680, 560);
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
        // Called from the window's own button: the window goes once that call has returned.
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
        if (IslandPanel::consumesQuitKey(*key, AppState::isQuitHotkeyAllowed(UserDefaults::standard()))) {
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
    UpdateChecker &checker = UpdateChecker::shared();
    m_updateCancellable = connect(&checker, &UpdateChecker::checkStateChanged, this,
                                  &AppDelegate::handleUpdateState, Qt::QueuedConnection);
    handleUpdateState(checker.checkState());
}

void AppDelegate::handleUpdateState(const UpdateCheckState &state)
{
    if (state.kind != UpdateCheckState::Kind::updateAvailable || !m_updateCancellable)
        return;
    // Only the first report of a run opens a window.
    disconnect(m_updateCancellable);
    m_updateCancellable = {};
    m_updateWindowWork = QtScheduler::main().asyncAfter(updateWindowDelay, [this, state] {
        m_updateWindowController = std::make_unique<UpdateWindowController>(state.version, state.releasePage,
                                                                            state.download);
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
    QMetaObject::invokeMethod(this, [] {
        ClipboardIslandPresenter &presenter = ClipboardIslandPresenter::shared();
        // The same opening as the hot key; a palette already open with its session stays open.
        if (AppState::shared().currentState() == IslandState::fullExpanded && presenter.isKeyboardSession())
            return;
        presenter.toggleFromHotKey();
    }, Qt::QueuedConnection);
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

void AppDelegate::showSettingsWindow()
{
    if (!s_settingsWindow) {
        auto *window = new QWidget;
        window->setWindowTitle(u"Orbelle Settings"_s);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, AppPalette::background());
        palette.setColor(QPalette::WindowText, Qt::white);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SettingsView(SettingsPane::general, SettingsNavigation::shared(), window));
        window->setMinimumSize(760, 540);
        window->resize(860, 640);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        s_settingsWindow = window;   // closing hides it; it is kept for the run
    }
    s_settingsWindow->show();
    s_settingsWindow->raise();
    s_settingsWindow->activateWindow();
}
