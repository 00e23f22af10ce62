#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <memory>

class AppComposition;
class AppWindows;
class IslandWindowController;
class OnboardingWindowController;
class OrbelleBusAdaptor;
class QMenu;
class StatusItem;

// The application's front door: the start (first-run setup or the normal start), the one-time
// bootstrap that brings every part up in order, the Ctrl+Q guard, the reaction to settings changes
// and the last save at the end. The status icon (StatusItem) and the windows and links beside the
// island (AppWindows) are its own parts. Main thread only; one per process.
class AppDelegate final : public QObject
{
    Q_OBJECT
public:
    // Everything the delegate starts comes from `composition`, which outlives it.
    explicit AppDelegate(AppComposition &composition, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The live delegate, or nullptr.
    static AppDelegate *current();

    // How a launch starts.
    enum class LaunchPlan {
        bootstrap,                    // set up: everything starts
        onboarding,                   // the first-run setup first; everything starts when it is done
        bootstrapAndOfferOnboarding,  // everything starts, counted as set up; the setup window is offered
    };
    // The plan for the stored state. Settings that could not be read (a quarantined or unreadable
    // file) are not a first run when a history is there: the user set the app up before, and
    // holding capture back until the setup is redone would lose their copies meanwhile.
    static LaunchPlan launchPlan(bool onboardingCompleted, bool alwaysShowOnboarding, bool storedSettingsLost,
                                 bool hasHistory);

    // The start: the Ctrl+Q guard, the app state, then the bootstrap, or the first-run setup when
    // it was never completed (or is asked for every time), as launchPlan says.
    void applicationDidFinishLaunching();
    // A later launch handed over to this one, with its link (or none): while the first-run setup
    // is still to be done its window comes back, then the link is handled.
    void handleLaunchRequest(const QString &text);
    // The setup window is up (or was closed) and the app is not started yet.
    bool isOnboardingPending() const;
    // The end: the history change of the last 0.4 s is written.
    void applicationWillTerminate();

    void bootstrapApp();
    void showOnboarding();
    void finishOnboarding();
    void installQuitHotkeyMonitor();
    void observeDefaults();
    void subscribeToUpdates();

    // --- Status icon and menu ---------------------------------------------------------------------
    // Shows the status icon, or removes it, as the settings say.
    void updateStatusItem();
    // A new menu for the icon shown; none without one.
    QMenu *buildStatusMenu();
    // Gives the icon `menu` (taking it); without an icon the menu goes at once.
    void setStatusMenu(QMenu *menu);

    void showClipboardHistory();
    void togglePaused();
    void openSettings();
    void quitApp();

    // An "orbelle:" link, handled by the app's windows.
    void handleURL(const QString &text);

    bool didBootstrapApp() const { return m_didBootstrapApp; }
    IslandWindowController *islandWindowController() const { return m_islandWindowController.get(); }
    StatusItem *statusItem() const { return m_statusItem.get(); }
    AppWindows &windows() const { return *m_windows; }
    OnboardingWindowController *onboardingWindowController() const { return m_onboardingWindowController.get(); }

Q_SIGNALS:
    // The bootstrap has run: the clipboard is polled and the island's panels exist.
    void ready();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The session-bus service, from the first-run setup on (its calls wait for the setup).
    void exportAutomation();

    AppComposition &m_composition;
    std::unique_ptr<AppWindows> m_windows;
    std::unique_ptr<IslandWindowController> m_islandWindowController;
    std::unique_ptr<OnboardingWindowController> m_onboardingWindowController;
    std::unique_ptr<OrbelleBusAdaptor> m_busAdaptor;
    std::unique_ptr<StatusItem> m_statusItem;   // while the icon is shown
    QMetaObject::Connection m_menuBarDefaultsObserver;
    bool m_quitHotkeyMonitor = false;
    bool m_didBootstrapApp = false;
    bool m_saidNoTray = false;
};
