#pragma once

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
class QWidget;
class UpdateWindowController;

// The app's own windows outside the island, and the links that open them: the settings window
// (made on first use and kept for the run: closing hides it), "orbelle://settings" links, and the
// window announcing an update, once per run. Main thread only.
class AppWindows final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds updateWindowDelay{2000};

    // Everything the windows show comes from `composition`, which outlives them.
    explicit AppWindows(AppComposition &composition, QObject *parent = nullptr);
    ~AppWindows() override;

    // An "orbelle://settings" link opens the settings, on the pane of its first "pane" query item
    // when that names one. Anything else is ignored.
    void handleURL(const QString &text);
    // What a link asks: none to ignore it; else the pane to request (none: just open the window).
    static std::optional<std::optional<SettingsPane>> settingsRequest(const QString &text);

    // Opens the settings window, or brings the one already made to the front.
    void showSettingsWindow();
    // What the settings window works with: the owners of the settings and services.
    SettingsEnvironment settingsEnvironment();
    QWidget *settingsWindow() const { return m_settingsWindow; }

    // From now on, the first report of an available update opens its window a moment later.
    void subscribeToUpdates();

private:
    void handleUpdateState(const UpdateChecker::CheckState &state);

    AppComposition &m_composition;
    QPointer<QWidget> m_settingsWindow;
    std::unique_ptr<UpdateWindowController> m_updateWindowController;
    QMetaObject::Connection m_updateCancellable;
    bool m_updateSubscribed = false;
    ScheduledWork m_updateWindowWork;
};
