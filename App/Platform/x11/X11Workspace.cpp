/*
 * Tells which app is in front, brings an app's window forward, checks whether an app still runs
 * and hands URLs to the desktop. Property changes on the root window pass through the native event
 * filter, which marks the cached active window as stale; the next question reads it again and
 * resolves its window to an app. The same events queue an announcement once something has
 * connected to applicationActivated. The root window and atoms come from prepare(), so the paths
 * that read or change the active window call it first.
 */
#include "App/Platform/x11/X11Workspace.h"
#include "App/Platform/x11/Xcb.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QMimeDatabase>
#include <QWindow>

#include <atomic>

#include "App/Platform/Logging.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

xcb_get_property_cookie_t askProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, quint32 longs)
{
    // Reads from offset 0 without deleting the property. The length counts 32-bit units, so 256
    // allows up to 1024 bytes.
    return xcb_get_property(c, false, window, property, type, 0, longs);
}

// The value of a property; empty when the window is gone or has no such property.
QByteArray propertyValue(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    xcb_generic_error_t *error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
    // The error is malloc'ed like the reply and belongs to the caller. A window that vanished
    // before the server answered leaves no reply, which the next check turns into an empty value.
    std::free(error);
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
}

// The first 32-bit value of a property, read straight from the reply; 0 when there is none.
quint32 card32Value(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    xcb_generic_error_t *error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
    std::free(error);
    // A missing property has format 0, and a value shorter than 4 bytes would be read past its end
    // by the copy below; both count as 0.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    quint32 value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

bool isOurWindow(xcb_window_t window)
{
    const auto windows = QGuiApplication::allWindows();
    for (const QWindow *w : windows) {
        // winId() would create a native window for a QWindow that has none yet, so handle() is
        // tested first.
        if (w->handle() && w->winId() == window)
            return true;
    }
    return false;
}

std::atomic<int> s_instancesMade{0};

} // namespace

X11Workspace::X11Workspace(QObject *parent)
    : X11Workspace(DesktopEntryResolver(), parent)
{
}

X11Workspace::X11Workspace(DesktopEntryResolver resolver, QObject *parent)
    : Workspace(parent)
    , m_resolver(std::move(resolver))
{
    // The other constructor delegates to this one, so each workspace is counted once.
    ++s_instancesMade;
    // The filter may run before prepare() has set the root and atoms; it returns early until the
    // active window is known or watched.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

X11Workspace::~X11Workspace()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool X11Workspace::prepare(xcb_connection_t *c) const
{
    // The setup is tried once. Later calls only report whether the active-window atom was
    // obtained, so a failure there is final for this object.
    if (m_prepared)
        return m_activeWindowAtom != 0;
    m_prepared = true;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // All questions go out before any answer is awaited: one round trip.
    const auto activeCookie = xcb_intern_atom(c, false, 18, "_NET_ACTIVE_WINDOW");
    // The numbers are the name lengths without the NUL. Passing false creates an atom that does
    // not exist yet, so it also matches the property of a window manager that starts later.
    const auto pidCookie = xcb_intern_atom(c, false, 11, "_NET_WM_PID");
    const auto wmCheckCookie = xcb_intern_atom(c, false, 24, "_NET_SUPPORTING_WM_CHECK");
    const auto attributesCookie = xcb_get_window_attributes(c, m_root);
    XcbReply<xcb_intern_atom_reply_t> active(xcb_intern_atom_reply(c, activeCookie, nullptr));
    XcbReply<xcb_intern_atom_reply_t> pid(xcb_intern_atom_reply(c, pidCookie, nullptr));
    XcbReply<xcb_intern_atom_reply_t> wmCheck(xcb_intern_atom_reply(c, wmCheckCookie, nullptr));
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    m_activeWindowAtom = active ? active->atom : xcb_atom_t(XCB_ATOM_NONE);
    m_pidAtom = pid ? pid->atom : xcb_atom_t(XCB_ATOM_NONE);
    m_wmCheckAtom = wmCheck ? wmCheck->atom : xcb_atom_t(XCB_ATOM_NONE);
    // Event masks are per client: add property changes to what Qt already listens to on the root.
    if (attributes && !(attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
        const quint32 mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    return m_activeWindowAtom != 0;
}

int X11Workspace::instancesMade()
{
    return s_instancesMade.load();
}

void X11Workspace::connectNotify(const QMetaMethod &signal)
{
    // Runs for every connection to any signal of this object. The flag is not reset on disconnect,
    // and when no X connection is available it stays false, so a later connect tries again.
    if (signal != QMetaMethod::fromSignal(&Workspace::applicationActivated) || m_watchingActivations)
        return;
    xcb_connection_t *c = qtXcbConnection();
    if (!c || !prepare(c))
        return;
    m_watchingActivations = true;
}

bool X11Workspace::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // With the cached window already stale and nobody listening, a change has nothing to
    // invalidate or announce, so the event is not examined.
    if ((!m_activeWindowKnown && !m_watchingActivations) || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client; masking it off leaves the event's type.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    if (notify->window != m_root || notify->atom != m_activeWindowAtom)
        return false;
    // Cleared even while an announcement is pending. If the window changes from A to B to C before
    // the queued call runs, there is one announcement, and it reads C.
    m_activeWindowKnown = false;   // read it again on the next question
    if (m_watchingActivations && !m_announcePending) {
        // Not inside the event handling: reading the new window's app takes round trips.
        m_announcePending = true;
        QMetaObject::invokeMethod(this, &X11Workspace::announceActiveWindow, Qt::QueuedConnection);
    }
    return false;   // Qt keeps its own use of root property changes
}

void X11Workspace::announceActiveWindow()
{
    // Reset before the listeners run, so that a change arriving during their work queues a further
    // announcement. When no window is active nothing is emitted.
    m_announcePending = false;
    if (const std::optional<RunningApplication> app = frontmostApplication())
        Q_EMIT applicationActivated(*app);
}

bool X11Workspace::activate(const RunningApplication &app)
{
    xcb_connection_t *c = qtXcbConnection();
    if (!c || app.window == 0 || !prepare(c))
        return false;
    const xcb_window_t root = m_root;
    // Asked on every activation rather than cached, so a window manager that started or quit in
    // the meantime is noticed.
    const bool windowManager = m_wmCheckAtom != XCB_ATOM_NONE
        && card32Value(c, askProperty(c, root, m_wmCheckAtom, XCB_ATOM_WINDOW, 1)) != 0;
    if (windowManager) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = app.window;
        message.type = m_activeWindowAtom;
        // Source 2 (as a pager would): the user chose the app, so focus-stealing rules do not apply.
        message.data.data32[0] = 2;
        message.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root window, not to the app: the window manager selects the substructure
        // events there and carries out the request.
        xcb_send_event(c, false, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
    } else {
        // Without a window manager the focus would fall back to the root window.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, app.window, XCB_CURRENT_TIME);
    }
    xcb_flush(c);
    // True means that the request was sent; whether the window gets the focus is not checked.
    return true;
}

bool X11Workspace::isRunning(const RunningApplication &app) const
{
    // A known window decides alone: once it is gone the app counts as not running, even if its
    // process lives on. The process is asked only when there is no window or no X connection.
    if (app.window != 0) {
        if (xcb_connection_t *c = qtXcbConnection()) {
            XcbReply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
                c, xcb_get_window_attributes(c, app.window), nullptr));
            return reply != nullptr;
        }
    }
    // Signal 0 delivers nothing and only tests for the process. EPERM means that it exists but
    // belongs to another user.
    if (app.processIdentifier > 0)
        return ::kill(pid_t(app.processIdentifier), 0) == 0 || errno == EPERM;
    return true; // nothing to check by: assume it runs
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const
{
    xcb_connection_t *c = qtXcbConnection();
    if (!c || !prepare(c))
        return std::nullopt;
    if (!m_activeWindowKnown) {
        // Known from here on: a change announced while the answer travels makes it unknown again.
        m_activeWindowKnown = true;
        m_activeWindow = card32Value(c, askProperty(c, m_root, m_activeWindowAtom, XCB_ATOM_WINDOW, 1));
    }
    const xcb_window_t window = m_activeWindow;
    // "None" is cached like any other answer, so repeated questions cost nothing until the
    // property changes. It also keeps the initial m_lastWindow of 0 from ever matching below.
    if (window == XCB_WINDOW_NONE)
        return std::nullopt; // no window manager, or no window active
    // A window's class and process don't change while it exists.
    if (window == m_lastWindow)
        return m_lastApp;
    // Only one window is remembered: going from A to B and back to A resolves A again.
    m_lastWindow = window;
    m_lastApp = applicationOf(c, window);
    return m_lastApp;
}

RunningApplication X11Workspace::applicationOf(xcb_connection_t *c, quint32 window) const
{
    // Our own windows are recognised without asking the server. The process check further down
    // catches windows of this process that Qt does not list.
    if (isOurWindow(window)) {
        RunningApplication own = ownApplication();
        own.window = window;
        return own;
    }

    // Both questions go out before either answer is awaited: one round trip.
    const auto pidCookie = askProperty(c, window, m_pidAtom, XCB_ATOM_CARDINAL, 1);
    const auto classCookie = askProperty(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
    const quint32 pid = card32Value(c, pidCookie);
    const QByteArray wmClass = propertyValue(c, classCookie);
    if (pid != 0 && qint64(pid) == QCoreApplication::applicationPid()) {
        RunningApplication own = ownApplication();
        own.window = window;
        return own;
    }

    // WM_CLASS is two NUL-terminated strings: the instance, then the class.
    const QList<QByteArray> parts = wmClass.split('\0');
    const QString instance = QString::fromLocal8Bit(parts.value(0));
    const QString windowClass = QString::fromLocal8Bit(parts.value(1));
    RunningApplication app;
    if (!instance.isEmpty() || !windowClass.isEmpty())
        app = m_resolver.resolve(instance, windowClass);
    // Set after resolving, because the resolver's result replaces the whole object. Without any
    // class, the process and window are all that is known.
    app.processIdentifier = pid;
    app.window = window;
    return app;
}

bool X11Workspace::open(const QUrl &url)
{
    const QUrl target = documentURL(url);
    if (target != url)
        qCInfo(lcPaste) << "showing the folder of a program instead of opening it";
    const bool started = QDesktopServices::openUrl(target);
    // Only the scheme is logged, not the address.
    if (!started)
        qCInfo(lcPaste) << "no handler could be started for a" << target.scheme() << "URL";
    return started;
}

void X11Workspace::beep()
{
    QApplication::beep();
}

QUrl X11Workspace::documentURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return url;
    const QFileInfo info(url.toLocalFile());
    // Folders and paths that do not exist pass through unchanged; only existing files are examined
    // by type.
    if (!info.isFile())
        return url;
    static const char *const runnable[] = {
        "application/x-executable",   "application/x-pie-executable", "application/x-sharedlib",
        "application/x-desktop",      "application/x-shellscript",    "application/vnd.appimage",
        "application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi",
        "application/x-java-archive",
    };
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    for (const char *name : runnable) {
        // inherits() accepts the type itself and its descendants, so types derived from a listed
        // one are covered too. "/home/user/run.sh", typed as a shell script, becomes "/home/user".
        if (type.inherits(QLatin1String(name)))
            return QUrl::fromLocalFile(info.absolutePath());
    }
    return url;
}
