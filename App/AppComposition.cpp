/*
 * Builds the app's object graph lazily: an accessor makes its object on the first call, keeps it
 * in a unique_ptr member and returns that same object afterwards. To fill an Environment it calls
 * other accessors, so asking for one object first makes what it needs; asking for the coordinator,
 * for instance, brings up the store, the pasteboard and the workspace. The environments mostly
 * carry bare pointers into these members, so the declaration order in the header decides what is
 * still alive during teardown. Where a collaborator would be made too early or in a circle, a
 * lambda looks it up when called.
 */
#include "App/AppComposition.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>

#include "App/ClipboardCoordinator.h"
#include "App/Island/AnimationFrames.h"
#include "App/Platform/AppSettings.h"
#include "App/Clipboard/ClipboardCapture.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ClipboardImage.h"
#include "App/Clipboard/FileBookmarks.h"
#include "App/Clipboard/ImageTextRecognizer.h"
#include "App/Content/AppIconCache.h"
#include "App/Content/FileThumbnailStore.h"
#include "App/Content/InstalledApplications.h"
#include "App/Content/LinkPreviewStore.h"
#include "App/Intents/ServicesProvider.h"
#include "App/Island/IslandPanel.h"
#include "App/Island/MessageBoxSymbol.h"
#include "App/Island/StripScrollAnimator.h"
#include "App/Palette/ClipboardCardHost.h"
#include "App/Platform/FreedesktopThumbnailService.h"
#include "App/Platform/HapticPerformer.h"
#include "App/Platform/Logging.h"
#include "App/Platform/NetworkLinkMetadataSource.h"
#include "App/Platform/PamDeviceOwnerAuth.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/TesseractTextRecognizer.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/XdgMotionSettings.h"
#include "App/Platform/SessionBus.h"
#include "App/Platform/x11/LibsecretSecretStore.h"
#include "App/Platform/x11/LinuxReleaseArtifact.h"
#include "App/Platform/x11/X11DesktopWindows.h"
#include "App/Platform/x11/X11EventPoster.h"
#include "App/Platform/x11/X11GlobalHotKeyBackend.h"
#include "App/Platform/x11/X11KeyboardGrab.h"
#include "App/Platform/x11/X11Pasteboard.h"
#include "App/Platform/x11/X11ScreenCaptureExclusion.h"
#include "App/Platform/x11/X11ScreenList.h"
#include "App/Platform/x11/X11Workspace.h"
#include "App/Platform/x11/XdgAppCatalog.h"
#include "App/Platform/x11/XdgAutostartLoginItem.h"
#include "App/Platform/x11/XdgDesktopSettings.h"
#include "App/Platform/x11/XdgEmailShareService.h"
#include "App/Preview/ClipboardPreviewController.h"
#include "App/Preview/PreviewImageLoader.h"
#include "App/Session/AppStateIslandHost.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Session/PasteStack.h"
#include "App/Session/PasteStackPanelController.h"
#include "App/Settings/SettingsPane.h"
#include "App/Island/AppState.h"
#include "App/Shell/GlobalHotKeyCenter.h"
#include "App/Shell/MenuTrackingMonitor.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "App/Sync/CloudSyncController.h"
#include "App/Sync/CloudSyncLauncher.h"
#include "App/Sync/SyncConfiguration.h"
#include "App/Updates/AutoUpdater.h"
#include "App/Updates/UpdateChecker.h"
#include "App/Updates/UpdateConfiguration.h"
#include "App/Updates/UpdateServiceClient.h"

using namespace Qt::StringLiterals;

// Makes nothing: the members start as null and the accessors fill them. Constructor and destructor
// are defined here and not in the header because unique_ptr needs complete types to delete its
// objects, and the header only declares them forward.
AppComposition::AppComposition() = default;

// Members go in the reverse of their declaration: users before what they use.
AppComposition::~AppComposition() = default;

int AppComposition::workspacesMade()
{
    // X11Workspace keeps the count itself, so no composition is needed to ask for it;
    // bootstrapApp() logs it at the end of the start.
    return X11Workspace::instancesMade();
}

// --- The desktop's layers --------------------------------------------------------------------------

UserDefaults &AppComposition::defaults()
{
    UserDefaults &defaults = UserDefaults::standard();
    // The items live with the file they read; made here, they are only looked up below.
    AppSettings::of(defaults);
    return defaults;
}

AppSettings &AppComposition::settings()
{
    // Goes through defaults() and not straight to the shared file, so the typed items are made on
    // the first access, whichever of the two accessors is called first.
    return AppSettings::of(defaults());
}

QtScheduler &AppComposition::scheduler()
{
    return QtScheduler::main();
}

AnimationFrames &AppComposition::frames()
{
    return AnimationFrames::on(scheduler());
}

Workspace &AppComposition::workspace()
{
    // Callers see only the Workspace interface; the X11 type is chosen here. The same null test
    // guards the accessors below, and it takes no lock, which is why two threads asking at once
    // could each make an object.
    if (!m_workspace)
        m_workspace = std::make_unique<X11Workspace>();
    return *m_workspace;
}

DesktopWindows &AppComposition::desktopWindows()
{
    if (!m_desktopWindows)
        m_desktopWindows = std::make_unique<X11DesktopWindows>();
    return *m_desktopWindows;
}

ScreenCaptureExclusion &AppComposition::captureExclusion()
{
    if (!m_captureExclusion)
        m_captureExclusion = std::make_unique<X11ScreenCaptureExclusion>();
    return *m_captureExclusion;
}

ScreenList &AppComposition::screens()
{
    if (!m_screens)
        m_screens = std::make_unique<X11ScreenList>();
    return *m_screens;
}

EventPoster &AppComposition::eventPoster()
{
    if (!m_eventPoster)
        m_eventPoster = std::make_unique<X11EventPoster>();
    return *m_eventPoster;
}

KeyboardGrab &AppComposition::keyboardGrab()
{
    if (!m_keyboardGrab)
        m_keyboardGrab = std::make_unique<X11KeyboardGrab>();
    return *m_keyboardGrab;
}

GlobalHotKeyBackend &AppComposition::hotKeyBackend()
{
    if (!m_hotKeyBackend)
        m_hotKeyBackend = std::make_unique<X11GlobalHotKeyBackend>();
    return *m_hotKeyBackend;
}

AppCatalog &AppComposition::appCatalog()
{
    if (!m_appCatalog) {
        // The folders and the name of the icon theme are read once, when the catalog is made;
        // nothing here passes on a theme that is chosen later.
        m_appCatalog = std::make_unique<XdgAppCatalog>(DesktopEntryResolver::standardApplicationFolders(),
                                                       XdgAppCatalog::standardIconFolders(), QIcon::themeName());
    }
    return *m_appCatalog;
}

ShareService &AppComposition::shareService()
{
    // findExecutable() searches for the program once, here. When xdg-email is not found it returns
    // an empty path, and the service is made with that path all the same.
    if (!m_shareService)
        m_shareService = std::make_unique<XdgEmailShareService>(QStandardPaths::findExecutable(u"xdg-email"_s));
    return *m_shareService;
}

LoginItem &AppComposition::loginItem()
{
    if (!m_loginItem)
        m_loginItem = std::make_unique<XdgAutostartLoginItem>();
    return *m_loginItem;
}

DesktopSettings &AppComposition::desktopSettings()
{
    if (!m_desktopSettings)
        m_desktopSettings = std::make_unique<XdgDesktopSettings>();
    return *m_desktopSettings;
}

DeviceOwnerAuth &AppComposition::deviceOwnerAuth()
{
    if (!m_deviceOwnerAuth) {
        // The prompter is made first because the PAM object gets a bare pointer to it. It has a
        // member of its own, declared ahead of m_deviceOwnerAuth, so it is destroyed after the
        // object that points to it.
        PasswordPromptDialog::Environment prompt;
        prompt.keyboard = &keyboardGrab();
        // Reads the member when the anchor is asked for and does not call preview(): preview()
        // calls this method while it is still building, with m_preview null, so calling it back
        // would go round in a circle. Until the preview is stored the anchor is null.
        prompt.anchor = [this]() -> QWidget * { return m_preview ? m_preview->panel() : nullptr; };
        m_passwordPrompt = ClipboardPreviewController::makePasswordPrompter(std::move(prompt));
        PamDeviceOwnerAuth::Environment auth;
        auth.prompter = m_passwordPrompt.get();
        m_deviceOwnerAuth = std::make_unique<PamDeviceOwnerAuth>(auth);
    }
    return *m_deviceOwnerAuth;
}

// --- The app's services ----------------------------------------------------------------------------

AppState &AppComposition::appState()
{
    if (!m_appState) {
        // These three are made before the AppState because it is given bare pointers to them. The
        // header declares them ahead of it, so they are still there while it is being destroyed.
        m_haptics = std::make_unique<HapticPerformer>();
        m_motion = std::make_unique<XdgMotionSettings>();
        m_menus = std::make_unique<MenuTrackingMonitor>();
        // Without a QCoreApplication the monitor is still made, only not attached to anything, so
        // the environment below gets a valid pointer in both cases.
        if (QCoreApplication *application = QCoreApplication::instance())
            m_menus->watch(application);
        AppState::Environment environment;
        environment.settings = &settings();
        environment.scheduler = &scheduler();
        environment.haptics = m_haptics.get();
        environment.motion = m_motion.get();
        environment.menus = m_menus.get();
        m_appState = std::make_unique<AppState>(environment);
    }
    return *m_appState;
}

Pasteboard &AppComposition::pasteboard()
{
    if (!m_pasteboard)
        m_pasteboard = std::make_unique<X11Pasteboard>(ClipboardCapture::readPlan(ClipboardCaptureLimits{}));
    return *m_pasteboard;
}

FileBookmarks &AppComposition::fileBookmarks()
{
    if (!m_fileBookmarks)
        m_fileBookmarks = std::make_unique<FileBookmarks>(scheduler());
    return *m_fileBookmarks;
}

ClipboardHistoryStore &AppComposition::store()
{
    if (!m_store) {
        ClipboardHistoryStore::Environment environment;
        environment.storageDirectory = ClipboardHistoryStore::defaultStorageDirectory();
        environment.defaults = &defaults();
        environment.settings = &settings();
        environment.scheduler = &scheduler();
        environment.pasteboard = &pasteboard();
        environment.workspace = &workspace();
        environment.fileBookmarks = &fileBookmarks();
        m_store = std::make_unique<ClipboardHistoryStore>(environment);
    }
    return *m_store;
}

ImageTextRecognizer &AppComposition::imageText()
{
    if (!m_imageText) {
        // PNGs are scaled while they are decoded, as for thumbnails, and straight to the grey the
        // engine reads: never the whole image in memory, nor a colour copy of the scaled one.
        m_imageText = std::make_unique<ImageTextRecognizer>(
            store(), *new TesseractTextRecognizer(&ClipboardImage::grayThumbnailOfFile));
    }
    return *m_imageText;
}

GlobalHotKeyCenter &AppComposition::hotKeys()
{
    if (!m_hotKeys)
        m_hotKeys = std::make_unique<GlobalHotKeyCenter>(hotKeyBackend());
    return *m_hotKeys;
}

FrontmostAppTracker &AppComposition::frontmostAppTracker()
{
    if (!m_tracker)
        m_tracker = std::make_unique<FrontmostAppTracker>(workspace());
    return *m_tracker;
}

PermissionsManager &AppComposition::permissions()
{
    if (!m_permissions) {
        PermissionsManager::Environment environment;
        environment.poster = &eventPoster();
        environment.settings = &settings();
        environment.scheduler = &scheduler();
        environment.workspace = &workspace();
        // The order matters: capture stops first, so that nothing new is copied into the history
        // after its pending save has been written; then the settings are flushed. The process that
        // takes over has only what is on disk to start from.
        environment.prepareForRelaunch = [this] {
            ClipboardHistoryStore &history = store();
            history.stopMonitoring();
            history.flushPendingSave();
            defaults().flush();
        };
        // If the new process does not start, this one carries on with capture already stopped by
        // the callback above; without this call the history would take in nothing more.
        environment.resumeAfterFailedRelaunch = [this] { store().startMonitoring(); };
        environment.dressRestartOffer = [](QMessageBox &box) {
            setMessageBoxSymbol(box, u"arrow.clockwise.circle.fill"_s, box.palette().color(QPalette::Highlight));
        };
        m_permissions = std::make_unique<PermissionsManager>(std::move(environment));
    }
    return *m_permissions;
}

PasteAccessWatcher &AppComposition::pasteAccess()
{
    if (!m_pasteAccess)
        m_pasteAccess = std::make_unique<PasteAccessWatcher>(eventPoster(), scheduler());
    return *m_pasteAccess;
}

StripScrollAnimator &AppComposition::stripScroller()
{
    if (!m_stripScroller)
        m_stripScroller = std::make_unique<StripScrollAnimator>(scheduler());
    return *m_stripScroller;
}

ClipboardIslandPresenter &AppComposition::presenter()
{
    if (!m_presenter) {
        ClipboardIslandPresenter::Environment environment;
        environment.store = &store();
        environment.settings = &settings();
        environment.island = new AppStateIslandHost(appState());
        environment.scheduler = &scheduler();
        environment.workspace = &workspace();
        environment.keyboard = &keyboardGrab();
        environment.poster = &eventPoster();
        environment.pasteAccess = &pasteAccess();
        environment.permissions = &permissions();
        environment.tracker = &frontmostAppTracker();
        // IslandPanel::of() gives null for a widget outside a panel. The panels need not exist
        // when the presenter is made: bootstrapApp() hands over the way to them later, through
        // setPanelHooks().
        environment.isInIslandPanel = [](const QWidget *widget) { return IslandPanel::of(widget) != nullptr; };
        environment.stripScroller = &stripScroller();
        m_presenter = std::make_unique<ClipboardIslandPresenter>(std::move(environment));
    }
    return *m_presenter;
}

PasteStack &AppComposition::pasteStack()
{
    if (!m_pasteStack) {
        PasteStack::Environment environment;
        environment.store = &store();
        environment.pasteboard = &pasteboard();
        environment.fileBookmarks = &fileBookmarks();
        environment.hotKeys = &hotKeys();
        environment.settings = &settings();
        environment.scheduler = &scheduler();
        environment.island = new AppStateIslandHost(appState());
        environment.tracker = &frontmostAppTracker();
        // Looked up at each call, so making the paste stack does not make the presenter. The
        // header declares the presenter before the stack, so it is destroyed after it, whichever
        // of them was made first.
        environment.presenter = [this]() -> ClipboardIslandPresenter & { return presenter(); };
        // The stack passes itself in when it wants its panel. The DesktopWindows pointer is copied
        // into the inner lambda so that compositing is asked about anew each time; the object
        // stays valid because the composition destroys it after the stack.
        environment.makePanel = [this](PasteStack &stack) {
            PasteStackPanelController::Environment panel;
            DesktopWindows *windows = &desktopWindows();
            panel.isCompositing = [windows] { return windows->hasCompositingManager(); };
            return std::make_unique<PasteStackPanelController>(stack, settings(), std::move(panel));
        };
        m_pasteStack = std::make_unique<PasteStack>(std::move(environment));
    }
    return *m_pasteStack;
}

ClipboardCoordinator &AppComposition::coordinator()
{
    if (!m_coordinator) {
        ClipboardCoordinator::Environment environment;
        environment.store = &store();
        environment.recognizer = &imageText();
        environment.settings = &settings();
        environment.hotKeys = &hotKeys();
        // These callbacks go through the accessors when they fire, so the coordinator can be made
        // without the presenter, the app state or the paste stack; the first event that needs one
        // makes it. The pointers set above, by contrast, make their objects right here.
        environment.toggleFromHotKey = [this] { presenter().toggleFromHotKey(); };
        environment.endSession = [this] { presenter().endSession(); };
        environment.presentNewItem = [this] { appState().presentNewItem(true); };
        environment.pasteStackDidCapture = [this](const ClipboardItem &item) { pasteStack().didCapture(item); };
        environment.pasteStackApplyShortcut = [this](bool enabled) { pasteStack().applyShortcutSetting(enabled); };
        m_coordinator = std::make_unique<ClipboardCoordinator>(std::move(environment));
    }
    return *m_coordinator;
}

InstalledApplications &AppComposition::installedApplications()
{
    if (!m_installedApplications)
        m_installedApplications = std::make_unique<InstalledApplications>(appCatalog());
    return *m_installedApplications;
}

AppIconCache &AppComposition::appIcons()
{
    if (!m_appIcons) {
        // The scale comes from the primary screen at the moment the cache is made, and is 1 when
        // there is no screen. At a ratio of 2 an icon shown at 32 units covers 64 pixels; a ratio
        // that changes later does not reach the cache from here.
        const QScreen *screen = QGuiApplication::primaryScreen();
        m_appIcons = std::make_unique<AppIconCache>(appCatalog(), screen ? screen->devicePixelRatio() : 1);
    }
    return *m_appIcons;
}

LinkPreviewStore &AppComposition::linkPreviews()
{
    if (!m_linkPreviews) {
        LinkPreviewStore::Environment environment;
        // The previews live in a subfolder of the history's directory. Asking the store for the
        // path, and not for the default one, keeps the two together, and it means the store is
        // made first.
        environment.directory = store().storageDirectory() + u'/' + LinkPreviewStore::folderName;
        environment.settings = &settings();
        environment.scheduler = &scheduler();
        environment.source = new NetworkLinkMetadataSource;
        environment.history = &store();
        m_linkPreviews = std::make_unique<LinkPreviewStore>(environment);
    }
    return *m_linkPreviews;
}

FileThumbnailStore &AppComposition::fileThumbnails()
{
    if (!m_fileThumbnails) {
        FileThumbnailStore::Environment environment;
        environment.service = new FreedesktopThumbnailService();
        m_fileThumbnails = std::make_unique<FileThumbnailStore>(environment);
    }
    return *m_fileThumbnails;
}

PreviewImageLoader &AppComposition::previewImages()
{
    if (!m_previewImages)
        m_previewImages = std::make_unique<PreviewImageLoader>();
    return *m_previewImages;
}

ClipboardPreviewController &AppComposition::preview()
{
    if (!m_preview) {
        // The preview is made on top of the presenter: it works on that presenter's model and
        // takes the store from the model too, so it cannot end up on another library than the
        // palette.
        ClipboardIslandPresenter &palette = presenter();
        DesktopWindows *windows = &desktopWindows();
        ClipboardPreviewController::Environment environment;
        environment.model = &palette.model();
        environment.store = &palette.model().store();
        environment.appState = &appState();
        environment.scheduler = &scheduler();
        environment.captureExclusion = &captureExclusion();
        environment.isCompositing = [windows] { return windows->hasCompositingManager(); };
        environment.view.store = environment.store;
        environment.view.links = &linkPreviews();
        environment.view.files = &fileThumbnails();
        environment.view.icons = &appIcons();
        environment.view.auth = &deviceOwnerAuth();
        environment.view.workspace = &workspace();
        environment.view.settings = &settings();
        environment.view.images = &previewImages();
        m_preview = std::make_unique<ClipboardPreviewController>(std::move(environment));
    }
    return *m_preview;
}

CloudSyncController &AppComposition::cloudSync()
{
    if (!m_cloudSync) {
        ClipboardHistoryStore &history = store();
        // The controller is made whether or not sync is on, and it is stored before the steps
        // below run, so a cloudSync() call that comes in during them finds it and does not make a
        // second one.
        m_cloudSync = std::make_unique<CloudSyncController>(history, settings(), nullptr, nullptr, &scheduler());
        CloudSyncController *controller = m_cloudSync.get();
        // From here on the store reports its library writes to the controller, also when sync is
        // off.
        history.setOnLibraryWrite([controller] { controller->libraryChanged(); });
        // Read once, at start: with sync off nothing more is made.
        const SyncConfiguration configuration = SyncConfiguration::read(settings());
        // Any state other than off gets the secret store and the launcher. This runs on the first
        // call only, so sync that is switched on later is not picked up by asking for the
        // controller again.
        if (configuration.state != SyncConfiguration::State::off) {
            m_secrets = std::make_unique<LibsecretSecretStore>(
                [] { return SessionBus::waitForAnswer(SessionBus::answerDeadline); });
            CloudSyncLauncher::Environment environment;
            environment.controller = controller;
            environment.store = &history;
            environment.settings = &settings();
            environment.secrets = m_secrets.get();
            environment.scheduler = &scheduler();
            environment.open = &CloudSyncLauncher::openCouch;
            // Stored before start(), so that stopCloudSync() finds the launcher even when the app
            // quits while the start is still under way.
            m_syncLauncher = std::make_unique<CloudSyncLauncher>(std::move(environment));
            m_syncLauncher->start(configuration);
        }
    }
    return *m_cloudSync;
}

void AppComposition::stopCloudSync()
{
    // Looks at the members and does not call cloudSync(), which at quit would make the controller
    // only to stop it. With sync on the launcher does the stopping; with sync off only the
    // controller exists; when neither was made there is nothing to do.
    if (m_syncLauncher)
        m_syncLauncher->stop();
    else if (m_cloudSync)
        m_cloudSync->stop();
}

const UpdateConfiguration &AppComposition::updateConfiguration()
{
    // build() runs once, and the checker and the updater then read from the same object. It is the
    // first member in the header and so the last one destroyed, which keeps references to it valid
    // for them.
    if (!m_updateConfiguration)
        m_updateConfiguration = std::make_unique<UpdateConfiguration>(UpdateConfiguration::build());
    return *m_updateConfiguration;
}

UpdateChecker &AppComposition::updateChecker()
{
    if (!m_updateChecker) {
        const UpdateConfiguration &configuration = updateConfiguration();
        m_updateClient = std::make_unique<UpdateServiceClient>(configuration, settings());
        m_updateChecker = std::make_unique<UpdateChecker>(settings(), scheduler(), *m_updateClient,
                                                          configuration.appVersion);
    }
    return *m_updateChecker;
}

AutoUpdater &AppComposition::autoUpdater()
{
    if (!m_autoUpdater) {
        const UpdateConfiguration &configuration = updateConfiguration();
        // The updater gets a bare pointer to the artifact. It stays right after the move into
        // m_releaseArtifact below, since moving a unique_ptr leaves the object where it is, and
        // that member is destroyed after the updater.
        auto artifact = std::make_unique<LinuxReleaseArtifact>(configuration.publicKey);
        AutoUpdater::Environment environment;
        environment.artifact = artifact.get();
        environment.trustedCertificates = configuration.trustedCertificates;
        // exit(), not quit(): quit() first asks every window to close, and a window may refuse.
        environment.terminate = [] { QCoreApplication::exit(0); };
        const InstallLocation location = artifact->installLocation();
        if (!location.replaceable)
            qCInfo(lcUpdates).noquote() << "updates open the release page:" << location.reason;
        m_releaseArtifact = std::move(artifact);
        m_autoUpdater = std::make_unique<AutoUpdater>(std::move(environment));
    }
    return *m_autoUpdater;
}

ServicesProvider &AppComposition::services()
{
    if (!m_services) {
        ClipboardHistoryStore &history = store();
        ServicesProvider::Environment environment;
        environment.store = &history;
        environment.settings = &settings();
        environment.scheduler = &scheduler();
        environment.workspace = &workspace();
        environment.recognizer = &imageText();
        environment.selection = pasteboard().selectionReader();
        environment.presentNewItem = [this] { appState().presentNewItem(true); };
        m_services = std::make_unique<ServicesProvider>(std::move(environment));
    }
    return *m_services;
}

SettingsNavigation &AppComposition::settingsNavigation()
{
    if (!m_settingsNavigation)
        m_settingsNavigation = std::make_unique<SettingsNavigation>();
    return *m_settingsNavigation;
}

const ClipboardCardServices &AppComposition::cardServices()
{
    if (!m_cardServices) {
        // Filled in a local and stored only when complete, so the const reference handed out does
        // not show a half-filled struct. The pointers in it are to objects that the composition
        // owns.
        auto services = std::make_unique<ClipboardCardServices>();
        services->store = &store();
        services->presenter = &presenter();
        services->scheduler = &scheduler();
        services->settings = &settings();
        services->workspace = &workspace();
        services->fileBookmarks = &fileBookmarks();
        services->links = &linkPreviews();
        services->files = &fileThumbnails();
        services->icons = &appIcons();
        services->appState = &appState();
        services->share = &shareService();
        // Looks the paste stack up when a card starts one, so showing cards does not make the
        // stack.
        services->startPasteStack = [this](const QList<ClipboardItem> &items) { pasteStack().start(items); };
        m_cardServices = std::move(services);
    }
    return *m_cardServices;
}
