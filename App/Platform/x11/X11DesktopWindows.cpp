#include "App/Platform/x11/X11DesktopWindows.h"
#include "App/Platform/x11/Xcb.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QWindow>

#include "App/Platform/Logging.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

xcb_atom_t internAtom(xcb_connection_t *c, const QByteArray &name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, false, quint16(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

template <typename T>
QList<T> propertyValues(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    QList<T> values;
    if (!reply || reply->format != 32)
        return values;
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    if (count <= 0)
        return values;
    values.resize(count);
    std::memcpy(values.data(), xcb_get_property_value(reply.get()), size_t(count) * 4);
    return values;
}

// A window rectangle in X pixels, in Qt's device-independent global coordinates: each screen
// keeps its top-left corner in X pixels and scales what lies inside it.
QRectF toLogical(const QRect &native)
{
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const qreal factor = screen->devicePixelRatio();
        const QRect nativeScreen(screen->geometry().topLeft(),
                                 (QSizeF(screen->geometry().size()) * factor).toSize());
        if (!nativeScreen.contains(native.center()))
            continue;
        const QPointF origin = nativeScreen.topLeft();
        return QRectF(origin + (QPointF(native.topLeft()) - origin) / factor,
                      QSizeF(native.size()) / factor);
    }
    return QRectF(native);
}

} // namespace

X11DesktopWindows::X11DesktopWindows(QObject *parent)
    : DesktopWindows(parent)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    m_connection = x11 ? x11->connection() : nullptr;
    if (!m_connection)
        return;
    // Qt connects to the display's default screen.
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    const qsizetype colon = display.lastIndexOf(':');
    if (dot > colon && colon >= 0)
        m_screenNumber = display.mid(dot + 1).toInt();
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < m_screenNumber && roots.rem > 1; ++i)
        xcb_screen_next(&roots);
    m_root = roots.data->root;

    // Desktop switches arrive as property changes of the root window. Add that interest to what
    // this connection already asked of the root window: replacing the mask would take Qt's away.
    XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, m_root), nullptr));
    if (attributes && !(attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
        const quint32 mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ensureAtoms();
    qApp->installNativeEventFilter(this);
    followActiveWindow();
}

X11DesktopWindows::~X11DesktopWindows()
{
    if (m_connection && qApp)
        qApp->removeNativeEventFilter(this);
    if (m_connection && m_watchedWindow) {
        xcb_change_window_attributes(m_connection, m_watchedWindow, XCB_CW_EVENT_MASK, &m_watchedWindowMask);
        xcb_flush(m_connection);
    }
}

void X11DesktopWindows::sendPendingRequests()
{
    // Qt's own connection: its requests leave when it next waits on the server or paints.
    if (m_connection)
        xcb_flush(m_connection);
}

void X11DesktopWindows::followActiveWindow()
{
    xcb_connection_t *c = m_connection;
    if (!c || !m_activeWindowAtom)
        return;
    const QList<xcb_window_t> active = propertyValues<xcb_window_t>(
        c, xcb_get_property(c, false, m_root, m_activeWindowAtom, XCB_ATOM_WINDOW, 0, 1));
    xcb_window_t window = active.value(0, XCB_WINDOW_NONE);
    const auto windows = QGuiApplication::allWindows();
    for (const QWindow *own : windows) {
        if (own->handle() && xcb_window_t(own->winId()) == window)
            window = XCB_WINDOW_NONE;   // ours: its event mask is Qt's to set
    }
    if (window == m_watchedWindow)
        return;
    if (m_watchedWindow) {
        // Gives the previous window back the interest this connection had in it (a window that
        // is gone meanwhile answers an error, which is nothing to us).
        xcb_change_window_attributes(c, m_watchedWindow, XCB_CW_EVENT_MASK, &m_watchedWindowMask);
    }
    m_watchedWindow = XCB_WINDOW_NONE;
    if (window != XCB_WINDOW_NONE) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        if (attributes) {
            m_watchedWindow = window;
            m_watchedWindowMask = attributes->your_event_mask;
            const quint32 mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
        }
    }
    xcb_flush(c);
}

void X11DesktopWindows::announceFullscreenChange()
{
    // A switch of window sets several properties at once: one announcement after the burst, made
    // after Qt has finished with the event, never from inside its dispatch.
    if (m_announcePending)
        return;
    m_announcePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_announcePending = false;
            Q_EMIT fullscreenWindowsMayHaveChanged();
        },
        Qt::QueuedConnection);
}

bool X11DesktopWindows::ensureAtoms() const
{
    if (m_atomsReady)
        return true;
    if (!m_connection)
        return false;
    m_clientListStacking = internAtom(m_connection, "_NET_CLIENT_LIST_STACKING");
    m_wmState = internAtom(m_connection, "_NET_WM_STATE");
    m_wmStateFullscreen = internAtom(m_connection, "_NET_WM_STATE_FULLSCREEN");
    m_wmStateHidden = internAtom(m_connection, "_NET_WM_STATE_HIDDEN");
    m_wmPid = internAtom(m_connection, "_NET_WM_PID");
    m_currentDesktop = internAtom(m_connection, "_NET_CURRENT_DESKTOP");
    m_activeWindowAtom = internAtom(m_connection, "_NET_ACTIVE_WINDOW");
    m_compositorSelection =
        internAtom(m_connection, "_NET_WM_CM_S" + QByteArray::number(m_screenNumber));
    m_atomsReady = true;
    return true;
}

bool X11DesktopWindows::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *property = static_cast<const xcb_property_notify_event_t *>(message);
    if (property->window == m_root && property->atom == m_currentDesktop && m_currentDesktop) {
        // Answered after Qt has finished with the event, never from inside its dispatch.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT currentDesktopChanged(); }, Qt::QueuedConnection);
        announceFullscreenChange();
    } else if (property->window == m_root && property->atom == m_activeWindowAtom && m_activeWindowAtom) {
        QMetaObject::invokeMethod(this, [this] { followActiveWindow(); }, Qt::QueuedConnection);
        announceFullscreenChange();
    } else if (property->window == m_root && property->atom == m_clientListStacking && m_clientListStacking) {
        // A window came, went or was restacked: also a fullscreen window that is not active.
        announceFullscreenChange();
    } else if (property->window == m_watchedWindow && m_watchedWindow && property->atom == m_wmState) {
        announceFullscreenChange();
    }
    return false; // Qt sees every event as well
}

bool X11DesktopWindows::hasCompositingManager() const
{
    if (!ensureAtoms() || !m_compositorSelection)
        return false;
    XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_compositorSelection), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

QList<QRectF> X11DesktopWindows::fullscreenWindowFrames() const
{
    QList<QRectF> frames;
    if (!ensureAtoms() || !m_clientListStacking)
        return frames;
    xcb_connection_t *c = m_connection;
    const QList<xcb_window_t> clients = propertyValues<xcb_window_t>(
        c, xcb_get_property(c, false, m_root, m_clientListStacking, XCB_ATOM_WINDOW, 0, 8192));
    if (clients.isEmpty())
        return frames; // no window manager, or nothing managed

    QSet<xcb_window_t> ours;
    const auto windows = QGuiApplication::allWindows();
    for (const QWindow *window : windows) {
        if (window->handle())
            ours.insert(xcb_window_t(window->winId()));
    }

    // Every question goes out before any answer is awaited: one round trip for the whole list.
    struct Questions
    {
        xcb_window_t window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t state;
        xcb_get_property_cookie_t pid;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Questions> questions;
    questions.reserve(size_t(clients.size()));
    for (const xcb_window_t window : clients) {
        if (ours.contains(window))
            continue;
        questions.push_back({window, xcb_get_window_attributes(c, window),
                             xcb_get_property(c, false, window, m_wmState, XCB_ATOM_ATOM, 0, 64),
                             xcb_get_property(c, false, window, m_wmPid, XCB_ATOM_CARDINAL, 0, 1),
                             xcb_get_geometry(c, window),
                             xcb_translate_coordinates(c, window, m_root, 0, 0)});
    }
    const quint32 ownPid = quint32(QCoreApplication::applicationPid());
    for (const Questions &q : questions) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, q.attributes, nullptr));
        const QList<xcb_atom_t> state = propertyValues<xcb_atom_t>(c, q.state);
        const QList<quint32> pid = propertyValues<quint32>(c, q.pid);
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, q.geometry, nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, q.origin, nullptr));
        // A window on another desktop or minimised is unmapped by the window manager.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE || !geometry || !origin)
            continue;
        if (!state.contains(m_wmStateFullscreen) || state.contains(m_wmStateHidden))
            continue;
        if (!pid.isEmpty() && pid.first() == ownPid)
            continue;
        frames.append(toLogical(QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)));
    }
    return frames;
}
