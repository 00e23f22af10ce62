/*
 * Turns key combinations into callbacks by grabbing them on the root window over Qt's own X
 * connection and picking the presses out of Qt's native event stream. installHandler has to
 * succeed first, since it supplies the connection and root window that registration needs. A
 * successful registration is kept in m_grabs under its reference, where the event filter finds the
 * id to hand to the handler. The grabs freeze the keyboard when they fire, so a press reported on
 * the root window has to end in a thaw or in the keyboard being claimed.
 */
#include "App/Platform/x11/X11GlobalHotKeyBackend.h"
#include "App/Platform/x11/Xcb.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "App/Platform/Logging.h"
#include "App/Platform/x11/X11KeyboardFreeze.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr quint8 badAccess = 10;
constexpr xcb_keysym_t numLockKeysym = 0xff7f;
// The modifier bits of the keyboard (the rest of the state are pointer buttons).
constexpr quint16 keyboardModifiers = 0x00ff;

} // namespace

X11GlobalHotKeyBackend::~X11GlobalHotKeyBackend()
{
    if (m_connection) {
        // The connection is Qt's and stays open, so the grabs have to be given back one by one.
        for (const auto &[reference, grab] : m_grabs)
            ungrab(grab);
        xcb_flush(m_connection);
    }
    if (m_installed && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11GlobalHotKeyBackend::installHandler(Handler handler)
{
    xcb_connection_t *c = qtXcbConnection();
    if (!c || !QCoreApplication::instance())
        return false;
    m_connection = c;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    m_handler = std::move(handler);
    // A second call replaces the handler, but the filter is added only once.
    if (!m_installed) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_installed = true;
    }
    return true;
}

quint16 X11GlobalHotKeyBackend::numLockMask()
{
    // Zero means not looked up yet, and no lookup stores zero. Keeping the first answer makes
    // ungrab name the same masks that the grabs used.
    if (m_numLockMask)
        return m_numLockMask;
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const auto keyboardCookie = xcb_get_keyboard_mapping(
        m_connection, setup->min_keycode, quint8(setup->max_keycode - setup->min_keycode + 1));
    // Both requests are sent before either reply is awaited, so the lookup costs one round trip.
    const auto modifierCookie = xcb_get_modifier_mapping(m_connection);
    XcbReply<xcb_get_keyboard_mapping_reply_t> keyboard(
        xcb_get_keyboard_mapping_reply(m_connection, keyboardCookie, nullptr));
    XcbReply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(m_connection, modifierCookie, nullptr));
    m_numLockMask = XCB_MOD_MASK_2; // the usual place
    if (!keyboard || !modifiers)
        return m_numLockMask;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    const int symCount = xcb_get_keyboard_mapping_keysyms_length(keyboard.get());
    const int perKey = keyboard->keysyms_per_keycode;
    const xcb_keycode_t *modifierKeys = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < perModifier; ++k) {
            const xcb_keycode_t code = modifierKeys[modifier * perModifier + k];
            if (code < setup->min_keycode || perKey == 0)
                continue;
            // The symbols lie in rows of perKey, the first row belonging to min_keycode: with a
            // minimum of 8 and 7 symbols per key, code 77 starts at (77 - 8) * 7 = 483.
            const int first = (code - setup->min_keycode) * perKey;
            for (int s = first; s < first + perKey && s < symCount; ++s) {
                if (syms[s] == numLockKeysym)
                    return m_numLockMask = quint16(1u << modifier);
            }
        }
    }
    return m_numLockMask;
}

std::optional<quint64> X11GlobalHotKeyBackend::registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyID id)
{
    // Key codes are 8 bits wide in X; the cast below would turn 311 into 55.
    if (!m_connection || keyCode > 255)
        return std::nullopt;
    const quint16 numLock = numLockMask();
    // A grab fires only on an exact modifier match, so each lock state needs its own. With Control
    // (0x04) and Num Lock on 0x10, the four masks are 0x04, 0x14, 0x06 and 0x16.
    const quint16 extras[] = {0, numLock, XCB_MOD_MASK_LOCK, quint16(numLock | XCB_MOD_MASK_LOCK)};
    xcb_void_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i) {
        // Not owner events: every press is reported on the root window, whichever window has focus.
        cookies[i] = xcb_grab_key_checked(m_connection, false, m_root, quint16(modifiers | extras[i]),
                                          xcb_keycode_t(keyCode), XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_SYNC);
    }
    bool refused = false;
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            // Bad access is the ordinary refusal, when another client already holds the
            // combination, and is not logged.
            if (error->error_code != badAccess)
                qCWarning(lcIsland) << "global hot key: grab failed with X error" << error->error_code;
            refused = true;
            std::free(error);
        }
    }
    const Grab grab{keyCode, modifiers, id};
    if (refused) {
        // The grabs that did succeed would take the key in some lock states only.
        ungrab(grab);
        xcb_flush(m_connection);
        return std::nullopt;
    }
    const quint64 reference = m_nextReference++;
    m_grabs[reference] = grab;
    return reference;
}

void X11GlobalHotKeyBackend::unregisterHotKey(quint64 reference)
{
    const auto it = m_grabs.find(reference);
    if (it == m_grabs.end())
        return;
    // Copied first, because erasing the entry destroys the grab the iterator points to.
    const Grab grab = it->second;
    m_grabs.erase(it);
    ungrab(grab);
    xcb_flush(m_connection);
}

void X11GlobalHotKeyBackend::ungrab(const Grab &grab)
{
    const quint16 numLock = numLockMask();
    const quint16 extras[] = {0, numLock, XCB_MOD_MASK_LOCK, quint16(numLock | XCB_MOD_MASK_LOCK)};
    for (quint16 extra : extras)
        xcb_ungrab_key(m_connection, xcb_keycode_t(grab.keyCode), m_root, quint16(grab.modifiers | extra));
}

bool X11GlobalHotKeyBackend::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !m_connection)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
    // Drops the pointer buttons and both lock bits to get back the registered modifiers: 0x0114
    // with Num Lock on 0x10 becomes 0x14, then 0x04.
    const quint16 state = press->state & keyboardModifiers & ~quint16(numLockMask() | XCB_MOD_MASK_LOCK);
    const Grab *match = nullptr;
    for (const auto &[reference, grab] : m_grabs) {
        if (grab.keyCode == press->detail && grab.modifiers == state) {
            match = &grab;
            break;
        }
    }
    if (press->event != m_root) {
        // While the palette holds the keyboard, the combination comes to our own window instead
        // of activating the passive grab: it is still the hot key (pressed again, it closes).
        return match && m_handler && m_handler(match->id);
    }
    X11KeyboardFreeze &freeze = X11KeyboardFreeze::instance();
    // The grab's keyboard mode is synchronous, so the server holds back further key events from
    // here on. The freeze is noted before the handler runs.
    freeze.frozen(m_connection);
    const bool handled = match && m_handler && m_handler(match->id);
    if (!handled) {
        // Nothing acts on this press, so the keyboard is let go at once; left frozen, it would
        // deliver no typing to any app.
        freeze.thaw();
        return false;
    }
    // The action runs queued after this event; unless it starts taking the keyboard for the
    // palette, the held keys go on to the app in front right after it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { X11KeyboardFreeze::instance().thawUnlessClaimed(); },
        Qt::QueuedConnection);
    return true;
}
