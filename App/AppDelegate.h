#pragma once

#include <QIcon>
#include <QMenu>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include "App/Platform/Scheduler.h"
#include "App/Settings/SettingsEnvironment.h"
#include "App/Settings/SettingsPane.h"
#include "App/Updates/UpdateChecker.h"

class AppComposition;
class IslandWindowController;
class OnboardingWindowController;
class OrbelleBusAdaptor;
class QMenu;
class QSystemTrayIcon;
class UpdateWindowController;
class UserDefaults;

// One entry of the status menu, as the menu is built from it.
struct StatusMenuEntry
{
    enum class Action { none, showClipboardHistory, togglePaused, openSettings, quitApp };
    QString title;              // empty for a separator
    Action action = Action::none;
    QString shortcut;           // with Ctrl: "," or "q"; empty for none

    bool isSeparator() const { return title.isEmpty(); }
    friend bool operator==(const StatusMenuEntry &, const StatusMenuEntry &) = default;
};

// The application's front door: the start (first-run setup or the normal start), the one-time
// bootstrap that brings every part up in order, the status icon and its menu, "orbelle:" links,
// the settings window, the Ctrl+Q guard, the reaction to settings changes, the window announcing
// an update, and the last save at the end. Main thread only; one per process.
class AppDelegate final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds updateWindowDelay{2000};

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
    void updateStatusItem();
    void makeStatusItem();
    // A new menu of statusMenuEntries for the store's paused state.
    QMenu *buildStatusMenu();
    // Gives the icon `menu` (taking it). The menu it had goes once it is no longer shown.
    void setStatusMenu(QMenu *menu);
    static QList<StatusMenuEntry> statusMenuEntries(bool paused);
    // The status icon's picture: two overlapping cards.
    static QIcon menuBarIcon();

    void showClipboardHistory();
    void togglePaused();
    void openSettings();
    void quitApp();

    // --- Links and the settings window ------------------------------------------------------------
    // An "orbelle://settings" link opens the settings, on the pane of its first "pane" query item
    // when that names one. Anything else is ignored.
    void handleURL(const QString &text);
    // What a link asks: none to ignore it; else the pane to request (none: just open the window).
    static std::optional<std::optional<SettingsPane>> settingsRequest(const QString &text);
    // Opens the settings window, or brings the one already made to the front.
    void showSettingsWindow();
    // What the app's settings window works with: the owners of the settings and services.
    SettingsEnvironment settingsEnvironment();
    QWidget *settingsWindow() const;

    bool didBootstrapApp() const { return m_didBootstrapApp; }
    IslandWindowController *islandWindowController() const { return m_islandWindowController.get(); }
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    QMenu *statusMenu() const { return m_statusMenu; }
    OnboardingWindowController *onboardingWindowController() const { return m_onboardingWindowController.get(); }

Q_SIGNALS:
    // The bootstrap has run: the clipboard is polled and the island's panels exist.
    void ready();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void handleUpdateState(const UpdateChecker::CheckState &state);
    void retireMenu(QMenu *menu);

    AppComposition &m_composition;
    QPointer<QWidget> m_settingsWindow;   // made on first use, kept for the run
    std::unique_ptr<IslandWindowController> m_islandWindowController;
    std::unique_ptr<OnboardingWindowController> m_onboardingWindowController;
    std::unique_ptr<UpdateWindowController> m_updateWindowController;
    std::unique_ptr<OrbelleBusAdaptor> m_busAdaptor;
    QMetaObject::Connection m_updateCancellable;
    bool m_updateSubscribed = false;
    ScheduledWork m_updateWindowWork;
    QSystemTrayIcon *m_statusItem = nullptr;
    QPointer<QMenu> m_statusMenu;
    QMetaObject::Connection m_menuBarDefaultsObserver;
    bool m_quitHotkeyMonitor = false;
    bool m_didBootstrapApp = false;
    bool m_saidNoTray = false;
};
