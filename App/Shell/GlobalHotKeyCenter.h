#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <optional>

#include "App/Platform/GlobalHotKeyBackend.h"

// The one registry of the app's global hot keys. Hands out registration ids (from 1, never
// reused) and runs a registration's action on the main thread a little after its combination is
// pressed anywhere on the desktop, never inside the backend's event handling. Main thread only.
class GlobalHotKeyCenter final : public QObject
{
    Q_OBJECT
public:
    // "ORHK" packed big-endian: presses carrying another signature are not this centre's.
    static constexpr quint32 signature = quint32('O') << 24 | quint32('R') << 16 | quint32('H') << 8 | 'K';

    // The backend must outlive the centre.
    explicit GlobalHotKeyCenter(GlobalHotKeyBackend &backend, QObject *parent = nullptr);
    ~GlobalHotKeyCenter() override;

    // Registers the combination (an X keycode and HotKeyModifier bits). Its id, or none when it
    // could not be registered: another app holds it, or the event handler could not be installed
    // (then no press would ever arrive). An id is used up even when the registration fails.
    std::optional<quint32> registerHotKey(quint32 keyCode, quint32 modifiers, std::function<void()> action);
    // Removes a registration; an id not held is ignored.
    void unregisterHotKey(quint32 id);
    // Runs the action registered under the id; an id not held (unregistered meanwhile) is ignored.
    void fire(quint32 id);

    bool isHandlerInstalled() const { return m_handlerInstalled; }
    bool isRegistered(quint32 id) const { return m_registrations.contains(id); }

private:
    struct Registration
    {
        quint64 reference = 0;
        std::function<void()> action;
    };

    // The backend's handler: takes presses of this centre and runs them later on the main queue.
    bool handle(const HotKeyID &id);

    GlobalHotKeyBackend &m_backend;
    std::map<quint32, Registration> m_registrations;
    bool m_handlerInstalled = false;
    quint32 m_nextID = 1;
};
