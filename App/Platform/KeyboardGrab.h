#pragma once

#include <QObject>

class QWindow;

// The palette's hold on the keyboard during a keyboard session. The island never takes the focus
// from the app in front: it takes the keyboard, so keys reach the island's window while that app
// stays active, and gives it back before anything is pasted. Main thread only.
class KeyboardGrab : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts taking the keyboard for the window; retried for a short while when another client
    // holds it or the window is not viewable yet. Nothing when it is already held for the window.
    virtual void grab(QWindow *window) = 0;
    // Gives the keyboard back at once (the request reaches the server before this returns).
    virtual void release() = 0;
    // The keyboard is held for a window now.
    virtual bool isHeld() const = 0;
    // The window the keyboard is held for; nullptr while it is not held.
    virtual QWindow *heldWindow() const = 0;
    // Takes the keyboard again for the window it is held for. A popup of this app (a menu) takes the
    // keyboard over while it shows and, when it closes, gives it back to nobody. Nothing while the
    // keyboard is not held.
    virtual void renew() {}

Q_SIGNALS:
    // Held or given back, including when it was lost.
    void heldChanged(bool held);
    // The keyboard was taken away while held: the window went away, or the user made another
    // window active (a click elsewhere).
    void lost();
};
