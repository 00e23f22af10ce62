#pragma once

#include <QAbstractNativeEventFilter>

#include "App/Platform/Workspace.h"
#include "App/Platform/x11/DesktopEntryResolver.h"

struct xcb_connection_t; // X headers stay in the .cpp

// The frontmost app from the window manager's _NET_ACTIVE_WINDOW, its _NET_WM_PID and WM_CLASS
// and the app's desktop entry; links and documents through QDesktopServices. Needs a
// QGuiApplication on the xcb platform for frontmostApplication() (elsewhere it reports none).
//
// The poll tick asks for the frontmost app twice a second. Rather than ask the server each time,
// the workspace listens for the window manager's changes of _NET_ACTIVE_WINDOW on the root window
// and asks only after one: while the same window stays active, reading it costs no round trip
// (and no wake-up of Qt's X thread, which a reply would cause).
//
// Activation goes through the window manager's _NET_ACTIVE_WINDOW message, or straight to the
// input focus when no window manager runs. applicationActivated follows _NET_ACTIVE_WINDOW's
// changes once something connects to it, from the same property changes.
class X11Workspace final : public Workspace, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit X11Workspace(QObject *parent = nullptr);
    explicit X11Workspace(DesktopEntryResolver resolver, QObject *parent = nullptr);
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() const override;
    bool open(const QUrl &url) override;
    void beep() override;
    bool activate(const RunningApplication &app) override;
    bool isRunning(const RunningApplication &app) const override;

    // What open() hands to the desktop for `url`: the URL itself, except for a local file whose
    // type is a program or a launcher (an executable, a .desktop entry, a script, an AppImage, a
    // Windows program, a Java archive), which is replaced by its folder: the desktop's handler for
    // such a file may run it, and a history item must only ever be shown.
    static QUrl documentURL(const QUrl &url);

    // How many workspaces this process made: each one watches the root window and keeps caches of
    // its own, so the app makes one.
    static int instancesMade();

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    // Interns the atoms and starts listening to the root window's property changes, once.
    bool prepare(xcb_connection_t *connection) const;
    RunningApplication applicationOf(xcb_connection_t *connection, quint32 window) const;
    void announceActiveWindow();

    mutable DesktopEntryResolver m_resolver;
    mutable bool m_prepared = false;
    mutable quint32 m_root = 0;
    mutable quint32 m_activeWindowAtom = 0;
    mutable quint32 m_pidAtom = 0;
    mutable quint32 m_wmCheckAtom = 0;
    // The active window as last read; valid until the window manager announces a change.
    mutable bool m_activeWindowKnown = false;
    mutable quint32 m_activeWindow = 0;
    bool m_watchingActivations = false;
    bool m_announcePending = false;
    mutable quint32 m_lastWindow = 0;
    mutable RunningApplication m_lastApp;
};
