#pragma once

#include <QObject>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/Scheduler.h"

#include <functional>

class EventPoster;

// The setup window's view of the two permissions direct paste and background capture need, read
// from the app's paste-access check (the event poster: on X11 the XTest extension) and from the
// pasteboard's watch (whether other apps' copies reach it: on X11 the XFixes watch). Refreshed once a
// second while polling runs — the window runs it only while it shows — and whenever the window
// asks (on showing, on the app becoming active), so rows follow a change made in the desktop's
// settings. Main thread only.
class OnboardingPermissionsViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool accessibility READ accessibility NOTIFY accessibilityChanged)
    Q_PROPERTY(ClipboardAccessState pasteboard READ pasteboard NOTIFY pasteboardChanged)
    Q_PROPERTY(bool restartNeeded READ restartNeeded NOTIFY restartNeededChanged)
public:
    static constexpr std::chrono::milliseconds pollInterval{1000};

    // The collaborators; not owned, they must outlive the model.
    struct Environment
    {
        const EventPoster *poster = nullptr;   // required: the paste-access check
        // Whether other apps' copies reach the pasteboard in the background; none: they do.
        std::function<bool()> clipboardWatched;
        Scheduler *scheduler = nullptr;         // required: the poll
    };

    // Reads both permissions; restartNeeded starts false and no poll runs.
    explicit OnboardingPermissionsViewModel(const Environment &environment, QObject *parent = nullptr);

    // Direct paste works: trusted to drive other apps and allowed to post keystrokes.
    bool accessibility() const { return m_accessibility; }
    ClipboardAccessState pasteboard() const { return m_pasteboard; }
    // Trusted, but keystrokes can be posted only by a new process. Never true while accessibility
    // is, and only where the check's two halves can disagree (on X11 both come from XTest, so they
    // never do).
    bool restartNeeded() const { return m_restartNeeded; }

    // Reads the three values again; each change is announced.
    void refresh();
    // Starts the once-a-second refresh, or starts it over (one poll at a time); the first tick
    // comes one interval from now.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_poll.isActive(); }

    // The clipboard check's answer as the settings show it: other apps' copies reach the
    // pasteboard or they don't; this desktop never asks.
    static ClipboardAccessState clipboardAccess(bool watched);

Q_SIGNALS:
    void accessibilityChanged(bool accessibility);
    void pasteboardChanged(ClipboardAccessState pasteboard);
    void restartNeededChanged(bool restartNeeded);

private:
    Environment m_env;
    bool m_accessibility = false;
    ClipboardAccessState m_pasteboard = ClipboardAccessState::allowed;
    bool m_restartNeeded = false;
    ScheduledWork m_poll;
};
