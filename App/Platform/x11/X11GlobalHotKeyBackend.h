#pragma once

#include <QAbstractNativeEventFilter>

#include <map>

#include "App/Platform/GlobalHotKeyBackend.h"

struct xcb_connection_t;

// Hot keys as passive key grabs on the root window, on Qt's X connection: one grab for each of the
// four Num Lock / Caps Lock states, in synchronous keyboard mode (the keys typed right after the
// hot key are held until the palette takes the keyboard; see X11KeyboardFreeze). A combination
// another client holds answers BadAccess: refused. Presses arrive through a native event filter
// on the main thread. Needs a QGuiApplication on the xcb platform.
class X11GlobalHotKeyBackend final : public GlobalHotKeyBackend, private QAbstractNativeEventFilter
{
public:
    X11GlobalHotKeyBackend() = default;
    ~X11GlobalHotKeyBackend() override;

    bool installHandler(Handler handler) override;
    std::optional<quint64> registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyID id) override;
    void unregisterHotKey(quint64 reference) override;

private:
    struct Grab
    {
        quint32 keyCode = 0;
        quint32 modifiers = 0;
        HotKeyID id;
    };

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void ungrab(const Grab &grab);
    // The modifier bit Num Lock sets on this server (usually Mod2).
    quint16 numLockMask();

    Handler m_handler;
    bool m_installed = false;
    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    quint16 m_numLockMask = 0;
    quint64 m_nextReference = 1;
    std::map<quint64, Grab> m_grabs;
};
