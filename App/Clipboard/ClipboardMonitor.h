#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

#include "App/Platform/Scheduler.h"
#include "Kit/Model/ClipboardItem.h"

class AppSettings;
class ClipboardHistoryStore;
class FileBookmarks;
class Pasteboard;
class Workspace;

// The library's side of the clipboard: watches it and feeds each copy to the library (which turns
// it into an item), and writes items back to it. Owns the change count, so that what this app
// writes is never taken for a copy.
//
// Capture rules, judged on each tick that finds a new change count: nothing while paused (the
// content is consumed all the same, so resuming does not capture it), nothing copied in an ignored
// app (also one switched away from just before the tick), secrets skipped when the setting says
// so; what is captured is ingested with the app in front. Settings are read where they are used.
// Main thread.
class ClipboardMonitor final : public QObject
{
    Q_OBJECT
public:
    struct Environment
    {
        ClipboardHistoryStore *library = nullptr;   // required: fed the copies, marks writes used
        AppSettings *settings = nullptr;            // required: pause, secrets, ignored apps
        Scheduler *scheduler = nullptr;             // required: the clock and the poll timer
        Pasteboard *pasteboard = nullptr;           // none: nothing is captured or written
        Workspace *workspace = nullptr;             // the app in front; none: no app
        FileBookmarks *fileBookmarks = nullptr;     // holds files handed out; none: no holds
    };

    static constexpr std::chrono::milliseconds pollInterval{500};
    // How long files put on the clipboard stay held.
    static constexpr std::chrono::seconds fileHoldOnPasteboard{120};

    // Whatever is on the clipboard when the monitor is made is never captured.
    explicit ClipboardMonitor(const Environment &environment, QObject *parent = nullptr);

    // Runs the poll tick whenever the pasteboard announces a new owner or a change, or, on a
    // pasteboard that cannot announce them, every pollInterval: at rest nothing ticks on X11.
    // What is on the clipboard when polling starts is not captured. Starting twice keeps one
    // timer (or one set of connections); stopping keeps the change count (a later start takes a
    // new one).
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return m_isMonitoring; }
    // The change count last seen by the poll or left by our own write.
    qint64 lastChangeCount() const { return m_lastChangeCount; }
    // A write of ours made past the monitor (the paste stack's promise): the next tick must not
    // take it for a copy.
    void noteOwnWrite();

    // Puts the item on the clipboard with our marker type (image items as their file's PNG, TIFF
    // offered when asked for; files handed out are held). False when nothing was written: an image
    // item whose file can't be read (the clipboard is then untouched), no clipboard, or a refused
    // write.
    bool write(const ClipboardItem &item, bool plainText);
    // Two or more items as one: file items as one list of files, any other mixture as one text.
    // Works out what to write before touching the clipboard: false, with the clipboard as it was,
    // when nothing would be written.
    bool writeSeveral(const QList<ClipboardItem> &items);

Q_SIGNALS:
    void monitoringChanged(bool monitoring);

private:
    void pollPasteboard();
    void holdFiles(const QStringList &paths);

    ClipboardHistoryStore &m_library;
    AppSettings &m_settings;
    Scheduler &m_scheduler;
    Pasteboard *m_pasteboard;
    Workspace *m_workspace;
    FileBookmarks *m_fileBookmarks;
    bool m_isMonitoring = false;
    ScheduledWork m_pollTimer;
    QList<QMetaObject::Connection> m_pollConnections;   // to an announcing pasteboard
    qint64 m_lastChangeCount = 0;
    std::optional<QString> m_previousFrontmostBundleID;
};
