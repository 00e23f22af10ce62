#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include "App/Platform/Scheduler.h"

class QMessageBox;
class AppSettings;
class EventPoster;
class UserDefaults;
class Workspace;

// The permissions the settings list, one row each.
enum class PermissionType { accessibility };
QList<PermissionType> allPermissionTypes();

// Asks for what direct paste needs, offers the one restart that makes event posting take effect,
// and restarts the app. Main thread only.
class PermissionsManager final : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds restartOfferDelay{300};

    struct Environment
    {
        EventPoster *poster = nullptr;     // required
        AppSettings *settings = nullptr;   // required
        Scheduler *scheduler = nullptr;    // required
        Workspace *workspace = nullptr;    // the beep of a failed restart; none: silent
        // Shows the restart offer and calls back with true for "Restart Orbelle".
        std::function<void(std::function<void(bool restart)>)> showRestartOffer;
        // Gives the standard restart offer its symbol before it shows; none: the toolkit's icon.
        std::function<void(QMessageBox &)> dressRestartOffer;
        // Before the process is replaced: stop polling and write the pending history save.
        std::function<void()> prepareForRelaunch;
        // When the replacement could not be started: polling goes on.
        std::function<void()> resumeAfterFailedRelaunch;
        // Replaces this process by the program (no shell); returns only when that failed.
        std::function<void(const QString &program, const QStringList &arguments)> exec;
    };

    explicit PermissionsManager(Environment environment, QObject *parent = nullptr);


    // Nothing when already trusted; otherwise notes the prompt (the accessibilityPrompted setting)
    // and asks the system.
    void requestAccessibility();
    // Offers the restart once per process (a flag set before anything is shown), 0.3 s later.
    void offerRestartToFinish();
    bool hasOfferedRestart() const { return m_offeredRestart; }
    // Writes the pending save with polling stopped, then replaces this process by a new start of
    // our own executable with the same arguments. On failure: a beep, and the app runs on.
    void relaunch();

    // The default exec: every descriptor but the standard three is closed across it (the X
    // connection with its grabs, the store's lock), then execv.
    static void execProgram(const QString &program, const QStringList &arguments);

private:
    Environment m_env;
    bool m_offeredRestart = false;
    ScheduledWork m_offerWork;
};
