#include "App/Platform/x11/X11KeyboardGrab.h"
#include "App/Platform/x11/Xcb.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QWindow>

#include "App/Platform/Logging.h"
#include "App/Platform/x11/X11KeyboardFreeze.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// XInput2's raw button presses of every pointer, as the root window gets them.
struct RawPressMask
{
    xcb_input_event_mask_t head;
    quint32 bits;
};

// A window of this app (a dialog the island opened, such as the password prompt) taking the focus
// is not another app taking it: the grab reports its keys there, since it hands our own windows
// their events.
bool isOwnWindow(quint32 window)
{
    if (window == 0)
        return false;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [window](const QWindow *own) { return own->handle() && own->winId() == window; });
}

} // namespace

X11KeyboardGrab::X11KeyboardGrab(QObject *parent)
    : KeyboardGrab(parent)
    , m_connection(qtXcbConnection())
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &X11KeyboardGrab::attempt);
    if (m_connection && QCoreApplication::instance()) {
        static const char name[] = "_NET_ACTIVE_WINDOW";
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, false, sizeof name - 1, name), nullptr));
        m_activeWindowAtom = reply ? reply->atom : 0;
        // Raw presses come to a client without being taken from the window under the pointer:
        // they say that the user clicked somewhere while the island holds the keyboard.
        // Qt has agreed on XInput 2 on this connection already (and a client may not ask for a
        // lower version afterwards), so the extension's presence is enough.
        const xcb_query_extension_reply_t *input = xcb_get_extension_data(m_connection, &xcb_input_id);
        if (input && input->present)
            m_inputOpcode = input->major_opcode;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

X11KeyboardGrab::~X11KeyboardGrab()
{
    release();
    if (m_connection && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11KeyboardGrab::grab(QWindow *window)
{
    if (!m_connection || !window)
        return;
    if (m_held && m_window == window)
        return;
    X11KeyboardFreeze::instance().claim();
    m_window = window;
    m_attempts = 0;
    m_retry.stop();
    attempt();
}

void X11KeyboardGrab::renew()
{
    if (!m_connection || !m_held || !m_window)
        return;
    m_attempts = 0;
    m_retry.stop();
    attempt();
}

void X11KeyboardGrab::attempt()
{
    if (!m_window) {
        X11KeyboardFreeze::instance().thaw();
        return;
    }
    ++m_attempts;
    const xcb_window_t id = xcb_window_t(m_window->winId());
    XcbReply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
        m_connection,
        xcb_grab_keyboard(m_connection, true, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
        // An asynchronous grab by the client that froze the keyboard thaws it: the held keys now
        // come to this window.
        X11KeyboardFreeze::instance().ended();
        const bool wasHeld = m_held;
        m_held = true;
        m_windowId = id;
        m_activeAtGrab = activeWindow();
        watchPresses(true);
        if (!wasHeld)
            Q_EMIT heldChanged(true);
        return;
    }
    if (m_attempts < maxAttempts) {
        m_retry.start();
        return;
    }
    qCWarning(lcIsland) << "could not take the keyboard for the island; status"
                        << (reply ? int(reply->status) : -1);
    // A renewal that failed: another client has the keys now, and the island no longer holds them.
    if (m_held) {
        lose();
        return;
    }
    X11KeyboardFreeze::instance().thaw();
}

void X11KeyboardGrab::release()
{
    m_retry.stop();
    if (!m_connection)
        return;
    if (!m_held) {
        // Still trying: the held keys go on to the app in front.
        if (X11KeyboardFreeze::instance().isClaimed())
            X11KeyboardFreeze::instance().thaw();
        return;
    }
    m_held = false;
    watchPresses(false);
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    // A round trip: the server has let go before anything (a synthetic paste) comes after.
    XcbReply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    Q_EMIT heldChanged(false);
}

void X11KeyboardGrab::lose()
{
    if (!m_held)
        return;
    m_held = false;
    watchPresses(false);
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
    Q_EMIT heldChanged(false);
    Q_EMIT lost();
}

void X11KeyboardGrab::watchPresses(bool watch)
{
    if (!m_inputOpcode || watch == m_watchingPresses)
        return;
    m_watchingPresses = watch;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    RawPressMask mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, watch ? quint32(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0u};
    xcb_input_xi_select_events(m_connection, root, 1, &mask.head);
    xcb_flush(m_connection);
}

void X11KeyboardGrab::pressedSomewhere()
{
    if (!m_held)
        return;
    // The press went to whatever window is under the pointer. On one of this app's own windows
    // (the island, its preview, the paste stack, a menu) the session goes on.
    if (isOwnWindowAt(QCursor::pos()))
        return;
    lose();
}

bool X11KeyboardGrab::isOwnWindowAt(const QPoint &position)
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (const QWindow *window : windows) {
        if (window->isVisible() && window->geometry().contains(position))
            return true;
    }
    return false;
}

quint32 X11KeyboardGrab::activeWindow() const
{
    if (!m_activeWindowAtom)
        return 0;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, false, root, m_activeWindowAtom, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    quint32 window = 0;
    std::memcpy(&window, xcb_get_property_value(reply.get()), sizeof window);
    return window;
}

bool X11KeyboardGrab::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_held || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & 0x7f) {
    case XCB_UNMAP_NOTIFY: {
        const auto *unmap = reinterpret_cast<const xcb_unmap_notify_event_t *>(event);
        if (unmap->window == m_windowId)
            QMetaObject::invokeMethod(this, &X11KeyboardGrab::lose, Qt::QueuedConnection);
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (notify->atom == m_activeWindowAtom && m_activeWindowAtom) {
            QMetaObject::invokeMethod(this, [this] {
                if (!m_held)
                    return;
                const quint32 active = activeWindow();
                // No active window is no other app taking the keys: the window manager clears the
                // property while one of this app's menus holds the X focus, and sets it back when
                // the menu closes. A click elsewhere is seen as a press.
                if (active == 0 || active == m_activeAtGrab || isOwnWindow(active))
                    return;
                qCInfo(lcIsland) << "another window became active:" << Qt::hex << active;
                lose();
            }, Qt::QueuedConnection);
        }
        break;
    }
    case XCB_GE_GENERIC: {
        const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        if (m_inputOpcode && generic->extension == m_inputOpcode
            && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
            const auto *press = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
            // Buttons 4 to 7 are the wheel's: scrolling elsewhere is no click.
            if (press->detail < 4 || press->detail > 7)
                QMetaObject::invokeMethod(this, &X11KeyboardGrab::pressedSomewhere, Qt::QueuedConnection);
        }
        break;
    }
    default:
        break;
    }
    return false;
}
