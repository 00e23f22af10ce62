#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "App/Platform/Scheduler.h"
#include "App/Platform/SerialQueue.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"

// The history's folder and its files, below `storageDirectory`: "history.json" (the items in the
// library's order), "pinboards.json" (the boards in the order the user sees), "Images/<name>".
// Folders are created on first write with mode 0700 (an existing one of ours is tightened to it),
// files are written atomically with mode 0600. A failed write is logged and otherwise ignored: the
// next save writes the state of its own moment. Image files are removed only as regular files
// inside a storage and "Images" folder that are really ours (not links, owned by this user),
// checked without following links.
//
// Writes and removals run in order on the save queue ("com.orbelle.clipboard.save") and touch only
// the snapshots handed to them. History saves are debounced with a ceiling; board writes are queued
// at once. Made and used on the library's thread; the queue is its own thread.
class ClipboardHistoryStorage final
{
public:
    static constexpr std::chrono::milliseconds saveDelay{400};
    // However long the changes keep coming, the history is written at most this long after the
    // first change not yet written.
    static constexpr std::chrono::milliseconds saveCeiling{1000};

    // Tightens the folders of ours and says once when one is not ours. Reads nothing yet.
    ClipboardHistoryStorage(const QString &storageDirectory, Scheduler &scheduler);
    // A history save still waiting for its deadline is handed to the queue, which writes it
    // before its thread ends.
    ~ClipboardHistoryStorage();
    ClipboardHistoryStorage(const ClipboardHistoryStorage &) = delete;
    ClipboardHistoryStorage &operator=(const ClipboardHistoryStorage &) = delete;

    // $XDG_DATA_HOME/Orbelle/Clipboard (by default ~/.local/share/Orbelle/Clipboard).
    static QString defaultStorageDirectory();
    static QString absoluteStorageDirectory(const QString &storageDirectory);
    // Starts reading the history of a library on this folder ahead of making it, so that it
    // overlaps the rest of the start (only while the process holds the folder's lock).
    static void readHistoryAhead(const QString &storageDirectory);

    QString storageDirectory() const { return m_storageDirectory; }
    QString historyFilePath() const;      // storageDirectory/history.json
    QString pinboardsFilePath() const;    // storageDirectory/pinboards.json
    QString imagesDirectory() const;      // storageDirectory/Images
    QString syncDirectory() const;        // the storage directory's parent folder, then "Sync"
    // The path of the image file; empty unless the name is a plain file name.
    QString imagePath(const QString &imageFileName) const;
    SerialQueue &saveQueue() { return m_saveQueue; }

    // False for the rest of the run once "history.json" (or "pinboards.json") could not be read or
    // moved aside: the file is then left as it is and never written over.
    bool historyWritesEnabled() const { return !m_historyWritesSuspended; }
    bool pinboardWritesEnabled() const { return !m_pinboardWritesSuspended; }

    // The history on disk; none when there is no usable file: a missing one, one moved aside
    // because it could not be decoded, or one that could not be read (then left in place, and no
    // history is written in this run).
    std::optional<QList<ClipboardItem>> loadHistory();
    // The boards on disk; empty when there are none to use (handled as loadHistory).
    QList<Pinboard> loadPinboards();

    // Cancels the pending history save and schedules a write of `snapshot`, `saveDelay` later but
    // never later than `saveCeiling` after the first change since the last write was handed to
    // the queue. At most one history write waits on the queue: a newer snapshot replaces a waiting
    // one. Nothing while history writes are suspended.
    void scheduleHistoryWrite(const QList<ClipboardItem> &snapshot);
    // Queues a write of the boards at once; nothing while board writes are suspended.
    void writePinboards(const QList<Pinboard> &snapshot);
    // Hands the pending history save (if one was scheduled and not yet written by this call) to
    // the queue at once, even when its timed run already happened: it holds the latest snapshot.
    void writePendingHistory();

    // Removes, on the queue, every regular file of the "Images" folder not in `named`. Only after
    // "history.json" was read and decoded in this run, and not while a history moved aside lies in
    // the folder.
    void removeImagesExcept(QSet<QString> named);
    // Removes the image file on the queue; nothing for a name that is not a plain file name.
    void removeImageFile(const QString &imageFileName);

private:
    void submitHistoryWrite(QList<ClipboardItem> snapshot);

    QString m_storageDirectory;
    Scheduler &m_scheduler;

    // The latest scheduled history snapshot; `flushed` once writePendingHistory wrote it.
    struct PendingSave
    {
        QList<ClipboardItem> snapshot;
        bool flushed = false;
    };
    std::optional<PendingSave> m_pendingSave;
    ScheduledWork m_saveWork;
    // When the first change not yet handed to a write was scheduled: the start of the ceiling.
    std::optional<QDateTime> m_firstUnsavedChange;
    struct HistoryWriteSlot;
    std::shared_ptr<HistoryWriteSlot> m_historySlot;
    bool m_historyWritesSuspended = false;
    bool m_pinboardWritesSuspended = false;
    // True once "history.json" was read and decoded in this run: only then are image files that
    // no item names swept.
    bool m_historyWasRead = false;
    std::shared_ptr<std::atomic<bool>> m_untrustedImagesReported;

    // Declared last so that it is destroyed first: its destructor drains the jobs still queued,
    // which touch only their own snapshots.
    SerialQueue m_saveQueue{QStringLiteral("com.orbelle.clipboard.save")};
};
