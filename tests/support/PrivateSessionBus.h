#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// A session bus of the test's own (dbus-run-session), with GNOME Keyring's secret service on it
// when asked for, its login keyring made and unlocked with a throwaway password. The bus's command
// lives until its input is closed; then it stops the keyring by its pid, and dbus-run-session its
// bus (and the services the bus started).
class PrivateSessionBus
{
public:
    enum class Keyring { none, unlocked };

    PrivateSessionBus() = default;
    ~PrivateSessionBus() { stop(); }
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Starts the bus in `environment` (its HOME and XDG folders: where the keyring keeps its files,
    // where the bus's services put their sockets). No X display and no other bus reaches the bus or
    // what it starts: nothing of it is named on the display or asks for anything there. Empty once
    // the bus is up, and with a keyring once its secret service owns its name on the bus (a client
    // would otherwise have the bus start a second, locked one); else why not.
    QString start(QProcessEnvironment environment, Keyring keyring = Keyring::none);
    void stop();

    QString address() const { return m_address; }

private:
    QProcess m_session;
    QString m_address;
};
