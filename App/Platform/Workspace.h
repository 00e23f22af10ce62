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
};
