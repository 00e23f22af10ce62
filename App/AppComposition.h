#pragma once

#include <memory>

class AnimationFrames;
class AppCatalog;
class AppIconCache;
class AppSettings;
class AppState;
class AutoUpdater;
struct ClipboardCardServices;
class ClipboardCoordinator;
class ClipboardHistoryStore;
class ClipboardIslandPresenter;
class ClipboardPreviewController;
class CloudSyncController;
class CloudSyncLauncher;
class CredentialPrompter;
class DesktopSettings;
class DesktopWindows;
class DeviceOwnerAuth;
class EventPoster;
class FileBookmarks;
class FileThumbnailStore;
class FrontmostAppTracker;
class GlobalHotKeyBackend;
class GlobalHotKeyCenter;
class HapticPerformer;
class ImageTextRecognizer;
class InstalledApplications;
class KeyboardGrab;
class LinkPreviewStore;
class LoginItem;
class MenuTrackingMonitor;
class PasteAccessWatcher;
class Pasteboard;
class PasteStack;
class PermissionsManager;
class PreviewImageLoader;
class QtScheduler;
class ReleaseArtifact;
class ScreenCaptureExclusion;
class ScreenList;
class SecretStore;
class ServicesProvider;
class SettingsNavigation;
class ShareService;
class StripScrollAnimator;
class SystemMotionSettings;
class UpdateChecker;
class UpdateServiceClient;
class UserDefaults;
class Workspace;
struct UpdateConfiguration;

// Where the app's long-lived objects are made: each one once, with its real backend on this desktop
// (X11, XDG, PAM, the network), and handed the collaborators it works with when it is made. Below
// the bootstrap nothing builds a backend or reaches for a shared instance: what a class uses is
// given to it here, as the tests give it fakes.
//
// An object is made the first time something asks for it, so the start keeps its order (the
// first-run setup makes none of the capture side) and a launch that hands over makes nothing.
// There is one of each per process: one workspace with its watch of the active window, one
// desktop-windows layer, one capture exclusion. The objects live as long as the composition, which
// lives for the process. Main thread only.
class AppComposition final
{
public:
    AppComposition();
    ~AppComposition();
    AppComposition(const AppComposition &) = delete;
    AppComposition &operator=(const AppComposition &) = delete;

    // --- The desktop's layers ----------------------------------------------------------------------
    // The settings file, with every setting as a typed item over it (made here, with the file).
    UserDefaults &defaults();
    AppSettings &settings();
    QtScheduler &scheduler();
    // The frame clock of the main thread, which every animated value of the views runs on.
    AnimationFrames &frames();
    Workspace &workspace();
    // The clipboard (X11, read on a thread of its own).
    Pasteboard &pasteboard();
    DesktopWindows &desktopWindows();
    ScreenCaptureExclusion &captureExclusion();
    ScreenList &screens();
    EventPoster &eventPoster();
    KeyboardGrab &keyboardGrab();
    GlobalHotKeyBackend &hotKeyBackend();
    AppCatalog &appCatalog();
    ShareService &shareService();
    LoginItem &loginItem();
    DesktopSettings &desktopSettings();
    DeviceOwnerAuth &deviceOwnerAuth();

    // --- The app's services ------------------------------------------------------------------------
    AppState &appState();
    ClipboardHistoryStore &store();
    // Holds files handed to other apps (on the clipboard, opened, dragged) for a while.
    FileBookmarks &fileBookmarks();
    // Reads the text in the library's image items.
    ImageTextRecognizer &imageText();
    GlobalHotKeyCenter &hotKeys();
    FrontmostAppTracker &frontmostAppTracker();
    PermissionsManager &permissions();
    PasteAccessWatcher &pasteAccess();
    StripScrollAnimator &stripScroller();
    ClipboardIslandPresenter &presenter();
    PasteStack &pasteStack();
    ClipboardCoordinator &coordinator();
    InstalledApplications &installedApplications();
    AppIconCache &appIcons();
    LinkPreviewStore &linkPreviews();
    FileThumbnailStore &fileThumbnails();
    PreviewImageLoader &previewImages();
    ClipboardPreviewController &preview();
    // The controller; with sync switched on in the settings, the engine is attached to it as soon
    // as the secrets are read and the key derived (all off the main thread).
    CloudSyncController &cloudSync();
    // At quit: no more syncs, and the wait for the server's news ends.
    void stopCloudSync();
    UpdateChecker &updateChecker();
    AutoUpdater &autoUpdater();
    ServicesProvider &services();
    SettingsNavigation &settingsNavigation();
    // What each card of the palette works with.
    const ClipboardCardServices &cardServices();

    // How many workspaces this process made; one once the capture side is up.
    static int workspacesMade();

private:
    const UpdateConfiguration &updateConfiguration();

    // Declared in the order they are made in, at most: each is destroyed before what it uses.
    std::unique_ptr<UpdateConfiguration> m_updateConfiguration;
    std::unique_ptr<HapticPerformer> m_haptics;
    std::unique_ptr<SystemMotionSettings> m_motion;
    std::unique_ptr<MenuTrackingMonitor> m_menus;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<DesktopWindows> m_desktopWindows;
    std::unique_ptr<ScreenCaptureExclusion> m_captureExclusion;
    std::unique_ptr<ScreenList> m_screens;
    std::unique_ptr<EventPoster> m_eventPoster;
    std::unique_ptr<KeyboardGrab> m_keyboardGrab;
    std::unique_ptr<GlobalHotKeyBackend> m_hotKeyBackend;
    std::unique_ptr<AppCatalog> m_appCatalog;
    std::unique_ptr<ShareService> m_shareService;
    std::unique_ptr<LoginItem> m_loginItem;
    std::unique_ptr<DesktopSettings> m_desktopSettings;
    std::unique_ptr<CredentialPrompter> m_passwordPrompt;
    std::unique_ptr<DeviceOwnerAuth> m_deviceOwnerAuth;
    std::unique_ptr<ReleaseArtifact> m_releaseArtifact;
    std::unique_ptr<AppState> m_appState;
    std::unique_ptr<Pasteboard> m_pasteboard;
    std::unique_ptr<FileBookmarks> m_fileBookmarks;
    std::unique_ptr<ClipboardHistoryStore> m_store;
    std::unique_ptr<ImageTextRecognizer> m_imageText;
    std::unique_ptr<GlobalHotKeyCenter> m_hotKeys;
    std::unique_ptr<FrontmostAppTracker> m_tracker;
    std::unique_ptr<PermissionsManager> m_permissions;
    std::unique_ptr<PasteAccessWatcher> m_pasteAccess;
    std::unique_ptr<StripScrollAnimator> m_stripScroller;
    std::unique_ptr<ClipboardIslandPresenter> m_presenter;
    std::unique_ptr<PasteStack> m_pasteStack;
    std::unique_ptr<ClipboardCoordinator> m_coordinator;
    std::unique_ptr<InstalledApplications> m_installedApplications;
    std::unique_ptr<AppIconCache> m_appIcons;
    std::unique_ptr<LinkPreviewStore> m_linkPreviews;
    std::unique_ptr<FileThumbnailStore> m_fileThumbnails;
    std::unique_ptr<PreviewImageLoader> m_previewImages;
    std::unique_ptr<ClipboardPreviewController> m_preview;
    std::unique_ptr<CloudSyncController> m_cloudSync;
    std::unique_ptr<SecretStore> m_secrets;
    std::unique_ptr<CloudSyncLauncher> m_syncLauncher;
    std::unique_ptr<UpdateServiceClient> m_updateClient;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    std::unique_ptr<AutoUpdater> m_autoUpdater;
    std::unique_ptr<ServicesProvider> m_services;
    std::unique_ptr<SettingsNavigation> m_settingsNavigation;
    std::unique_ptr<ClipboardCardServices> m_cardServices;
};
