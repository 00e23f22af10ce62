#pragma once

#include <QList>
#include <QObject>
#include <QRectF>

// What the window manager and the compositor say about other apps' windows. Main thread only.
class DesktopWindows : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The frames of the windows that the window manager shows fullscreen now (mapped, on the
    // current desktop, not minimised), in the global coordinates of ScreenList. Windows of this
    // process are left out. Empty without a window manager. A few X round trips: call it on
    // events and coarse timers, never per frame.
    virtual QList<QRectF> fullscreenWindowFrames() const = 0;

    // A compositing manager runs, so translucent window pixels are blended with what is below;
    // without one they show black.
    virtual bool hasCompositingManager() const = 0;

    // A desktop overview that covers every window (such as an exposé mode) is on screen. X11
    // window managers publish no such state: the X11 backend answers false.
    virtual bool isOverviewShowing() const = 0;

    // True when fullscreenWindowsMayHaveChanged() tells of every change that can bring or take a
    // fullscreen window (so nobody needs to ask on a timer); false when they must be polled.
    virtual bool announcesFullscreenChanges() const { return false; }

    // Hands what this process asked of the window system so far to it now. A window's new shape
    // is sent with the next paint or reply; one that comes alone (a shrinking outline uncovers
    // nothing to paint) would otherwise wait and then show late, all at once.
    virtual void sendPendingRequests() {}

Q_SIGNALS:
    // The user switched to another virtual desktop.
    void currentDesktopChanged();
    // The active window, its state (fullscreen among it), the stack of windows or the current
    // desktop changed: a fullscreen window may have come or gone. A burst of changes is announced once, after it.
    void fullscreenWindowsMayHaveChanged();
};
