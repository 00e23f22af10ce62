#pragma once

#include "App/Platform/DesktopWindows.h"

#include <QAbstractNativeEventFilter>

struct xcb_connection_t; // X headers stay in the .cpp

// Fullscreen windows from the window manager's _NET_CLIENT_LIST_STACKING and each window's
// _NET_WM_STATE_FULLSCREEN; desktop switches from PropertyNotify of _NET_CURRENT_DESKTOP on the
// root window (no polling); the compositor as the owner of _NET_WM_CM_S<screen>.
// Changes that can bring or take a fullscreen window are announced from property events alone:
// _NET_ACTIVE_WINDOW, _NET_CURRENT_DESKTOP and _NET_CLIENT_LIST_STACKING on the root window, and
// _NET_WM_STATE of the active window, whose property changes are asked for while it is active (another app's window
// only: the event masks of our own windows are Qt's). Uses the
// application's own X connection, so it needs a QGuiApplication on the xcb platform; elsewhere it
// reports no windows, no compositor and no desktop switches.
class X11DesktopWindows final : public DesktopWindows, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit X11DesktopWindows(QObject *parent = nullptr);
    ~X11DesktopWindows() override;

    QList<QRectF> fullscreenWindowFrames() const override;
    bool hasCompositingManager() const override;
    bool isOverviewShowing() const override { return false; }
    bool announcesFullscreenChanges() const override { return m_connection != nullptr; }
    void sendPendingRequests() override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    bool ensureAtoms() const;
    // Moves the watch of _NET_WM_STATE to the window that is active now.
    void followActiveWindow();
    void announceFullscreenChange();

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    int m_screenNumber = 0;
    mutable bool m_atomsReady = false;
    mutable quint32 m_clientListStacking = 0;
    mutable quint32 m_wmState = 0;
    mutable quint32 m_wmStateFullscreen = 0;
    mutable quint32 m_wmStateHidden = 0;
    mutable quint32 m_wmPid = 0;
    mutable quint32 m_currentDesktop = 0;
    mutable quint32 m_compositorSelection = 0;
    mutable quint32 m_activeWindowAtom = 0;
    // The active window whose property changes we asked for, and its event mask before that.
    quint32 m_watchedWindow = 0;
    quint32 m_watchedWindowMask = 0;
    bool m_announcePending = false;
};
