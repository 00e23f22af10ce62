#pragma once

// Reads the X server's state the way a window manager or another client sees it: windows, their
// properties and owners, the selection owners. For display tests that check what the built app shows.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

class XDisplayProbe
{
public:
    // The display of `display` (":3"), or of $DISPLAY when none is given.
    explicit XDisplayProbe(const char *display = nullptr)
    {
        connection = xcb_connect(display, nullptr);
        if (!xcb_connection_has_error(connection))
            root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    ~XDisplayProbe() { xcb_disconnect(connection); }
    XDisplayProbe(const XDisplayProbe &) = delete;
    XDisplayProbe &operator=(const XDisplayProbe &) = delete;

    xcb_atom_t atom(const char *name)
    {
        auto *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, false, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    std::vector<quint32> cardinals(xcb_window_t window, const char *name)
    {
        auto *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, false, window, atom(name), XCB_ATOM_CARDINAL, 0, 16), nullptr);
        std::vector<quint32> values;
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    QByteArray text(xcb_window_t window, const char *name)
    {
        auto *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, false, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }

    std::vector<xcb_window_t> children(xcb_window_t window)
    {
        auto *reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        std::vector<xcb_window_t> result;
        if (reply) {
            const xcb_window_t *list = xcb_query_tree_children(reply);
            result.assign(list, list + xcb_query_tree_children_length(reply));
        }
        std::free(reply);
        return result;
    }

    xcb_window_t parent(xcb_window_t window)
    {
        auto *reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        const xcb_window_t result = reply ? reply->parent : xcb_window_t(0);
        std::free(reply);
        return result;
    }

    struct Shown
    {
        bool viewable = false;
        bool overrideRedirect = false;
        QRect geometry;
    };
    Shown shown(xcb_window_t window)
    {
        Shown result;
        auto *attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr);
        auto *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (attributes && geometry) {
            result.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            result.overrideRedirect = attributes->override_redirect;
            result.geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        }
        std::free(attributes);
        std::free(geometry);
        return result;
    }

    // Every window below `top` (itself included) that a process with `pid` made.
    void windowsOf(xcb_window_t top, quint32 pid, std::vector<xcb_window_t> &found, int depth = 0)
    {
        for (xcb_window_t child : children(top)) {
            const auto owner = cardinals(child, "_NET_WM_PID");
            if (!owner.empty() && owner.front() == pid)
                found.push_back(child);
            if (depth < 4)
                windowsOf(child, pid, found, depth + 1);
        }
    }

    // The island's panel while it shows the palette: the full-expanded content and its margins.
    static constexpr QSize palettePanelSize{984 + 104, 266 + 40};

    // Where the app of process `pid` shows the palette: a panel of its own (outside the window
    // manager, right on the root window), mapped, at the palette's size. Nothing while it does not.
    std::optional<QRect> paletteFrame(quint32 pid)
    {
        std::vector<xcb_window_t> found;
        windowsOf(root, pid, found);
        for (xcb_window_t window : found) {
            const Shown state = shown(window);
            if (state.overrideRedirect && state.viewable && parent(window) == root
                && state.geometry.size() == palettePanelSize)
                return state.geometry;
        }
        return std::nullopt;
    }
    bool paletteShows(quint32 pid) { return paletteFrame(pid).has_value(); }

    // The pixels of `area` (in root coordinates) as the server shows them now; a null image when
    // they cannot be read.
    QImage image(const QRect &area)
    {
        auto *reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(area.x()), qint16(area.y()),
                          quint16(area.width()), quint16(area.height()), ~0u),
            nullptr);
        QImage result;
        if (reply && reply->depth == 24 && xcb_get_image_data_length(reply) >= area.width() * area.height() * 4)
            result = QImage(xcb_get_image_data(reply), area.width(), area.height(), area.width() * 4,
                            QImage::Format_RGB32)
                         .copy();
        std::free(reply);
        return result;
    }

    // The window that has the keyboard's input focus (none, or the root, while no client has it).
    // A window manager names the active window before it hands it the focus, so keys typed once
    // the active window is right may still reach the window that had it.
    xcb_window_t inputFocus() { return inputFocusOf(connection); }
    static xcb_window_t inputFocusOf(xcb_connection_t *connection)
    {
        auto *reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return focus;
    }

    // Whether the input focus is on `window` or a window inside it.
    bool hasInputFocus(xcb_window_t window)
    {
        for (xcb_window_t at = inputFocus(); at != XCB_WINDOW_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT;
             at = parent(at)) {
            if (at == window)
                return true;
            if (at == root)
                break;
        }
        return false;
    }

    // Whether another client holds the keyboard grabbed, as the palette's session does (or its hot
    // key's grab, which holds the typed keys for it): a grab of our own is refused then. When none
    // is held, the grab this takes is let go at once.
    bool keyboardIsGrabbed()
    {
        auto *reply = xcb_grab_keyboard_reply(
            connection,
            xcb_grab_keyboard(connection, false, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool ours = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        const bool another = reply
            && (reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED || reply->status == XCB_GRAB_STATUS_FROZEN);
        std::free(reply);
        if (ours) {
            xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
            xcb_flush(connection);
        }
        return another;
    }

    // Whether another client holds `keycode` with exactly `modifiers` as a global hot key (a grab of
    // it on the root window): a grab of our own is refused then. When none is held, the grab this
    // takes is let go at once.
    bool keyIsGrabbed(xcb_keycode_t keycode, quint16 modifiers)
    {
        xcb_generic_error_t *error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, false, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_ASYNC));
        const bool another = error && error->error_code == 10;   // BadAccess
        if (!error) {
            xcb_ungrab_key(connection, keycode, root, modifiers);
            xcb_flush(connection);
        }
        std::free(error);
        return another;
    }

    xcb_window_t selectionOwner(const char *selection)
    {
        auto *reply = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom(selection)), nullptr);
        const xcb_window_t owner = reply ? reply->owner : xcb_window_t(0);
        std::free(reply);
        return owner;
    }

    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
};
