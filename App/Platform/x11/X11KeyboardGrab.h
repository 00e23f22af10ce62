#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "App/Platform/KeyboardGrab.h"

struct xcb_connection_t;

// An active keyboard grab on the island's window, on Qt's X connection, with owner events so Qt
// delivers the keys to that window as usual. Taking it ends the freeze of a synchronous hot key
// (X11KeyboardFreeze): the held keys arrive at the island, none lost. Retried every 5 ms for up to
// 0.5 s while another client holds the keyboard or the window is not viewable yet. Lost when the
// window is unmapped, another window becomes active, or a button is pressed outside this app's
// windows (XInput2 raw presses: the click still reaches the window it was meant for). Needs a
// QGuiApplication on xcb.
class X11KeyboardGrab final : public KeyboardGrab, private QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit X11KeyboardGrab(QObject *parent = nullptr);
    ~X11KeyboardGrab() override;

    void grab(QWindow *window) override;
    void release() override;
    void renew() override;
    bool isHeld() const override { return m_held; }
    QWindow *heldWindow() const override { return m_held ? m_window.data() : nullptr; }

    static constexpr int retryIntervalMs = 5;
    static constexpr int maxAttempts = 100;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void attempt();
    void lose();
    void watchPresses(bool watch);
    void pressedSomewhere();
    quint32 activeWindow() const;

public:
    // Whether a visible window of this app covers `position` (global coordinates).
    static bool isOwnWindowAt(const QPoint &position);

private:

    xcb_connection_t *m_connection = nullptr;
    quint32 m_activeWindowAtom = 0;
    QPointer<QWindow> m_window;
    quint32 m_windowId = 0;
    quint32 m_activeAtGrab = 0;
    quint8 m_inputOpcode = 0;
    bool m_watchingPresses = false;
    bool m_held = false;
    int m_attempts = 0;
    QTimer m_retry;
};
