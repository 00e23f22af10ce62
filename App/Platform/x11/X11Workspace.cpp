#include "App/Platform/x11/X11Workspace.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QWindow>

#include "App/Platform/Logging.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t *x11Connection()
{
    auto *app = qGuiApp;
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, false, quint16(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_get_property_cookie_t askProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, quint32 longs)
{
    return xcb_get_property(c, false, window, property, type, 0, longs);
}

// The value of a property; empty when the window is gone or has no such property.
QByteArray propertyValue(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    xcb_generic_error_t *error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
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
        if (w->handle() && w->winId() == window)
            return true;
    }
    return false;
}

} // namespace

X11Workspace::X11Workspace(QObject *parent)
    : X11Workspace(DesktopEntryResolver(), parent)
{
}

X11Workspace::X11Workspace(DesktopEntryResolver resolver, QObject *parent)
    : Workspace(parent)
    , m_resolver(std::move(resolver))
{
}

RunningApplication X11Workspace::ownApplication()
{
    return {QStringLiteral("com.orbelle.Orbelle"), QStringLiteral("Orbelle")};
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return std::nullopt;
    if (!m_activeWindowAtom) {
        m_activeWindowAtom = internAtom(c, "_NET_ACTIVE_WINDOW");
        m_pidAtom = internAtom(c, "_NET_WM_PID");
        if (!m_activeWindowAtom)
            return std::nullopt;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t window =
        card32Value(c, askProperty(c, root, m_activeWindowAtom, XCB_ATOM_WINDOW, 1));
    if (window == XCB_WINDOW_NONE)
        return std::nullopt; // no window manager, or no window active
    // Polled twice a second: while the same window stays active, one round trip and no
    // allocation. A window's class and process don't change while it exists.
    if (window == m_lastWindow)
        return m_lastApp;
    m_lastWindow = window;
    m_lastApp = applicationOf(c, window);
    return m_lastApp;
}

RunningApplication X11Workspace::applicationOf(xcb_connection_t *c, quint32 window) const
{
    if (isOurWindow(window))
        return ownApplication();

    // Both questions go out before either answer is awaited: one round trip.
    const auto pidCookie = askProperty(c, window, m_pidAtom, XCB_ATOM_CARDINAL, 1);
    const auto classCookie = askProperty(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
    const quint32 pid = card32Value(c, pidCookie);
    const QByteArray wmClass = propertyValue(c, classCookie);
    if (pid != 0 && qint64(pid) == QCoreApplication::applicationPid())
        return ownApplication();

    // WM_CLASS is two NUL-terminated strings: the instance, then the class.
    const QList<QByteArray> parts = wmClass.split('\0');
    const QString instance = QString::fromLocal8Bit(parts.value(0));
    const QString windowClass = QString::fromLocal8Bit(parts.value(1));
    if (instance.isEmpty() && windowClass.isEmpty())
        return RunningApplication{};
    return m_resolver.resolve(instance, windowClass);
}

bool X11Workspace::open(const QUrl &url)
{
    const QUrl target = documentURL(url);
    if (target != url)
        qCInfo(lcPaste) << "showing the folder of a program instead of opening it";
    const bool started = QDesktopServices::openUrl(target);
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
        if (type.inherits(QLatin1String(name)))
            return QUrl::fromLocalFile(info.absolutePath());
    }
    return url;
}
