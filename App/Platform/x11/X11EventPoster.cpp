/*
 * Sends a paste shortcut to whichever window has the keyboard focus by faking key events through
 * XTest. The display connection is opened and the extension asked for on first use, and both
 * answers are kept, failures included. Each paste looks up the key code afresh, releases the
 * modifiers held at that moment, then presses and releases the combination.
 */
#include "App/Platform/x11/X11EventPoster.h"

#include "App/Platform/Logging.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

X11EventPoster::~X11EventPoster()
{
    if (m_display)
        XCloseDisplay(m_display);
}

_XDisplay *X11EventPoster::display() const
{
    // Set before the attempt, so a failed open is neither retried nor warned about again.
    if (!m_opened) {
        m_opened = true;
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            qCWarning(lcPaste) << "no X display for synthetic keystrokes";
    }
    return m_display;
}

bool X11EventPoster::hasXTest() const
{
    // -1 means not asked yet; without a display the answer settles at 0 for good.
    if (m_xtest < 0) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        Display *d = display();
        m_xtest = d && XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor) ? 1 : 0;
    }
    return m_xtest == 1;
}

void X11EventPoster::requestAccessibility()
{
    qCWarning(lcPaste) << "the X server offers no XTest extension: items can be copied, not pasted directly";
}

QList<quint32> X11EventPoster::heldModifierKeys() const
{
    QList<quint32> held;
    Display *d = display();
    if (!d)
        return held;
    char keys[32] = {};
    XQueryKeymap(d, keys);
    XModifierKeymap *map = XGetModifierMapping(d);
    if (!map)
        return held;
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (modifier == LockMapIndex)
            continue; // Caps Lock is a state, not a key being held
        for (int k = 0; k < map->max_keypermod; ++k) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
            // Zero marks an unused slot in the modifier map. The key map holds one bit per key
            // code: code 37 is bit 5 of byte 4. A code listed under two modifiers is added once.
            if (code != 0 && (keys[code / 8] & (1 << (code % 8))) && !held.contains(code))
                held.append(code);
        }
    }
    XFreeModifiermap(map);
    return held;
}

quint32 X11EventPoster::pasteKeyCode() const
{
    Display *d = display();
    if (!d)
        return defaultKeyCode;
    XkbStateRec state{};
    const int group = XkbGetState(d, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    XkbDescPtr xkb = XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb)
        return defaultKeyCode;
    quint32 found = 0;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code && !found; ++code) {
        const int groups = XkbKeyNumGroups(xkb, code);
        if (groups == 0)
            continue;
        // With group 2 on a key with two groups, 2 % 2 picks group 0.
        const int keyGroup = group < groups ? group : group % groups; // groups wrap on a key with fewer
        if (XkbKeyGroupWidth(xkb, code, keyGroup) == 0)
            continue;
        // Level 0 is the unshifted symbol, so a key that gives "v" only with a modifier is not
        // taken.
        if (XkbKeySymEntry(xkb, code, 0, keyGroup) == XK_v)
            found = quint32(code);
    }
    XkbFreeKeyboard(xkb, 0, True);
    return found ? found : defaultKeyCode;
}

bool X11EventPoster::postPasteKeystroke(Keystroke keystroke)
{
    Display *d = display();
    if (!d || !hasXTest())
        return false;
    const quint32 v = pasteKeyCode();
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    // Checked before any event is sent, so a refusal leaves no key pressed or released.
    if (!control || (keystroke == Keystroke::controlShiftV && !shift))
        return false;
    // A modifier the user still holds would turn Ctrl+V into another shortcut.
    for (quint32 code : heldModifierKeys())
        XTestFakeKeyEvent(d, code, False, CurrentTime);
    XTestFakeKeyEvent(d, control, True, CurrentTime);
    if (keystroke == Keystroke::controlShiftV)
        XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, v, True, CurrentTime);
    XTestFakeKeyEvent(d, v, False, CurrentTime);
    if (keystroke == Keystroke::controlShiftV)
        XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XTestFakeKeyEvent(d, control, False, CurrentTime);
    // Xlib buffers the events, and no reply is awaited after them that would push them out.
    XFlush(d);
    return true;
}
