#pragma once

#include <QList>

// The synthetic paste keystroke and the permissions it needs. Main thread only.
class EventPoster
{
public:
    // Ctrl+V, or Ctrl+Shift+V for terminal emulators (where Ctrl+V belongs to the terminal's
    // program).
    enum class Keystroke { controlV, controlShiftV };

    virtual ~EventPoster() = default;

    // Whether this process may drive other apps ("Accessibility"): on X11, when the server offers
    // the XTest extension.
    virtual bool isAccessibilityTrusted() const = 0;
    // Whether this process may post keyboard events: on X11, the same XTest check.
    virtual bool canPostEvents() const = 0;
    // Asks the system to let this process drive other apps. X11 has no such prompt: this only
    // logs that direct paste is unavailable without XTest.
    virtual void requestAccessibility() = 0;
    // Asks the system for event-posting access (nothing to ask on X11).
    virtual void requestPostEventAccess() = 0;

    // Modifier keys the user holds down now (their key codes).
    virtual QList<quint32> heldModifierKeys() const = 0;
    // The key code that types "v" in the keyboard layout in use now, read afresh; the V key's
    // position (evdev keycode 55) when no key types it.
    virtual quint32 pasteKeyCode() const = 0;
    // Releases the modifier keys still held, then posts the keystroke (down and up) with the
    // current pasteKeyCode. False when nothing could be posted.
    virtual bool postPasteKeystroke(Keystroke keystroke) = 0;
};
