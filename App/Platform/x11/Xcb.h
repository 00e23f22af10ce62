#pragma once

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

struct xcb_connection_t;

// xcb hands out replies and events allocated with malloc: the caller frees them.
struct XcbFree
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// Qt's own connection to the X server; none without an X11 application.
inline xcb_connection_t *qtXcbConnection()
{
    auto *app = qGuiApp;
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
