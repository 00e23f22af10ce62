#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// An application as the workspace names it. Both fields may be empty (unknown).
struct RunningApplication
{
    // The app's identifier: its desktop-entry id ("org.gnome.TextEditor"), else its window class;
    // the password managers known to SensitiveContentDetector carry that list's identifiers, and
    // this app is "com.orbelle.Orbelle".
    QString bundleIdentifier;
    QString localizedName;
    // The process, when the window names it (_NET_WM_PID); 0 when unknown.
    qint64 processIdentifier = 0;
    // The window through which the app was seen in front, and is brought back; 0 when unknown.
    quint32 window = 0;
    // A terminal emulator: paste there is Ctrl+Shift+V, since Ctrl+V is a key of the terminal's
    // program.
    bool isTerminalEmulator = false;

    // The same running app: the same process when both name one, else the same window, else the
    // same identifier.
    bool isSameProcess(const RunningApplication &other) const;

    friend bool operator==(const RunningApplication &, const RunningApplication &) = default;
};

// The running apps and the desktop's handlers. Main thread only.
class Workspace : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The app whose window is active now; none when no window is active or it can't be told
    // (no window manager). Our own windows count as this app. Cheap enough for every poll tick.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;

    // Hands `url` to the desktop's default handler for its scheme, or for a file URL to the
    // default app for the file's type: the file is opened as a document, never run. Which schemes
    // are acceptable is the caller's decision. Does not wait for the handler; false when no
    // handler could be started.
    virtual bool open(const QUrl &url) = 0;

    // The system's alert sound.
    virtual void beep() = 0;

    // Brings the app's window to the front and gives it the keyboard focus (through the window
    // manager when one runs). Does not wait; false when the request could not be made.
    virtual bool activate(const RunningApplication &app) = 0;
    // Whether the app (its window, else its process) still exists.
    virtual bool isRunning(const RunningApplication &app) const = 0;

    // How this app names itself.
    static RunningApplication ownApplication();

Q_SIGNALS:
    // Another window became active; `app` is its application (this app for our own windows).
    // Delivered on the main thread, after the change.
    void applicationActivated(const RunningApplication &app);
};
