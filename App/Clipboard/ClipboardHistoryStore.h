#pragma once

#include <QDateTime>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "App/Clipboard/ClipboardSearchIndex.h"
#include "App/Clipboard/SyncMirror.h"
#include "App/Platform/Scheduler.h"
#include "App/Platform/SerialQueue.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/ClipboardItemKind.h"
#include "Kit/Model/Pinboard.h"
#include "Kit/Sync/CloudSyncLibrary.h"

class UserDefaults;

// The one owner of the clipboard history, the pinboards, their files and the clipboard settings.
// Everything else reads `items` and `pinboards` through the published properties and changes them
// only through the operations here.
//
// Threads: the store lives on the thread that creates it (the main thread) and every property and
// operation belongs there, except `syncSnapshot`, `applySyncedLibrary` and `imageURL`, which any
// thread may call. File writes and removals run in order on the store's save queue
// ("com.orbelle.clipboard.save") and touch only the snapshots handed to them.
//
// Files, below `storageDirectory`: "history.json" (the items in `items` order), "pinboards.json"
// (the boards in `pinboards` order), "Images/<imageFileName>". Folders are created on first write
// with mode 0700, files are written atomically with mode 0600. Write and removal failures are
// ignored: the next save writes the state of its own moment.
class ClipboardHistoryStore final : public QObject, public CloudSyncLibrary
{
    Q_OBJECT
    Q_PROPERTY(QList<ClipboardItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(QList<Pinboard> pinboards READ pinboards NOTIFY pinboardsChanged)
    Q_PROPERTY(bool monitoring READ isMonitoring NOTIFY monitoringChanged)
    Q_PROPERTY(int maxItems READ maxItems WRITE setMaxItems NOTIFY maxItemsChanged)
    Q_PROPERTY(int retentionDays READ retentionDays WRITE setRetentionDays NOTIFY retentionDaysChanged)
    Q_PROPERTY(bool skipSecrets READ skipSecrets WRITE setSkipSecrets NOTIFY skipSecretsChanged)
    Q_PROPERTY(QStringList ignoredBundleIDs READ ignoredBundleIDs WRITE setIgnoredBundleIDs
                   NOTIFY ignoredBundleIDsChanged)
    Q_PROPERTY(bool paused READ isPaused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(bool autoPaste READ autoPaste WRITE setAutoPaste NOTIFY autoPasteChanged)
    Q_PROPERTY(bool plainTextByDefault READ plainTextByDefault WRITE setPlainTextByDefault
                   NOTIFY plainTextByDefaultChanged)
    Q_PROPERTY(bool showCopyFeedback READ showCopyFeedback WRITE setShowCopyFeedback
                   NOTIFY showCopyFeedbackChanged)

public:
    // The store's collaborators. Pointers are not owned and must outlive the store.
    struct Environment
    {
        QString storageDirectory;          // empty: defaultStorageDirectory()
        UserDefaults *defaults = nullptr;  // required: the settings and the migration flag
        Scheduler *scheduler = nullptr;    // required: the clock and the debounced save
    };

    // The settings' keys in the store's defaults.
    struct Keys
    {
        static constexpr QLatin1String maxItems{"module.clipboard.maxItems"};
        static constexpr QLatin1String retentionDays{"module.clipboard.retentionDays"};
        static constexpr QLatin1String skipSecrets{"module.clipboard.skipSecrets"};
        static constexpr QLatin1String ignoredBundleIDs{"module.clipboard.ignoredBundleIDs"};
        static constexpr QLatin1String paused{"module.clipboard.paused"};
        static constexpr QLatin1String autoPaste{"module.clipboard.autoPaste"};
        static constexpr QLatin1String plainTextByDefault{"module.clipboard.plainTextByDefault"};
        static constexpr QLatin1String showCopyFeedback{"module.clipboard.showCopyFeedback"};
    };

    static constexpr int defaultMaxItems = 500;
    static constexpr std::chrono::milliseconds saveDelay{400};

    // Reads the settings (writing none), loads the boards and the history, applies the limits and
    // sweeps image files no item names. Cannot fail: unusable files give an empty history or the
    // built-in boards (see loadHistory and loadPinboards). Does not start polling.
    explicit ClipboardHistoryStore(const Environment &environment, QObject *parent = nullptr);
    // A pending history save is handed to the save queue and written before the queue ends.
    ~ClipboardHistoryStore() override;

    // The app's store: the default folder, the standard defaults, the main queue. Tests never use it.
    static ClipboardHistoryStore &shared();
    // $XDG_DATA_HOME/Orbelle/Clipboard (by default ~/.local/share/Orbelle/Clipboard).
    static QString defaultStorageDirectory();

    // --- Published state -------------------------------------------------------------------------

    // Every item, history and pinboards alike, in insertion order; the listings below hand them out
    // in recency order. The list shares storage with the store's own: copying it is cheap.
    QList<ClipboardItem> items() const { return m_items; }
    // The boards in the order the user sees.
    QList<Pinboard> pinboards() const { return m_pinboards; }
    // True while the pasteboard is polled.
    bool isMonitoring() const { return m_isMonitoring; }

    // --- Settings: each setter writes its key every time, whether or not the value changed -------

    int maxItems() const { return m_maxItems; }
    void setMaxItems(int maxItems);                 // then applyLimits and scheduleSave; not clamped
    int retentionDays() const { return m_retentionDays; }
    void setRetentionDays(int days);                // then applyLimits and scheduleSave; 0 = forever
    bool skipSecrets() const { return m_skipSecrets; }
    void setSkipSecrets(bool skip);
    QStringList ignoredBundleIDs() const { return m_ignoredBundleIDs; }
    void setIgnoredBundleIDs(const QStringList &bundleIDs);
    bool isPaused() const { return m_isPaused; }
    void setPaused(bool paused);
    bool autoPaste() const { return m_autoPaste; }
    void setAutoPaste(bool autoPaste);
    bool plainTextByDefault() const { return m_plainTextByDefault; }
    void setPlainTextByDefault(bool plainText);
    bool showCopyFeedback() const { return m_showCopyFeedback; }
    void setShowCopyFeedback(bool show);

    // --- Folders and files ------------------------------------------------------------------------

    QString storageDirectory() const { return m_storageDirectory; }
    QString historyFilePath() const;      // storageDirectory/history.json
    QString pinboardsFilePath() const;    // storageDirectory/pinboards.json
    QString imagesDirectory() const;      // storageDirectory/Images
    QString syncDirectory() const;        // the storage directory's parent folder, then "Sync"
    UserDefaults &defaults() const { return *m_defaults; }
    Scheduler &scheduler() const { return *m_scheduler; }
    SerialQueue &saveQueue() { return m_saveQueue; }

    // False for the rest of the run once "history.json" (or "pinboards.json") could not be read or
    // moved aside: the file is then left as it is and never written over.
    bool historyWritesEnabled() const { return !m_historyWritesSuspended; }
    bool pinboardWritesEnabled() const { return !m_pinboardWritesSuspended; }

    // --- Saving -----------------------------------------------------------------------------------

    // Called, with no arguments, on the main thread whenever a history save is scheduled or a
    // pinboards write queued: the library changed. Unset by default.
    void setOnLibraryWrite(std::function<void()> callback) { m_onLibraryWrite = std::move(callback); }

    // Cancels the pending history save and schedules a write of the items as they are now,
    // `saveDelay` later, on the save queue; then calls onLibraryWrite.
    void scheduleSave();
    // Queues a write of the boards as they are now, at once; then calls onLibraryWrite.
    void savePinboards();
    // Writes the pending history save (if one was scheduled and not yet flushed) and waits until
    // every job on the save queue has run. For termination and tests; blocks the calling thread.
    void flushPendingSave();

    // Restores the built-in Favorites board (at the front) when an item links to its identity, and
    // clears every other link to a board that does not exist (then scheduleSave).
    void repairPinboardLinks();
    // Removes, on the save queue, every entry of the "Images" folder that no item names.
    void removeOrphanImages();
    // Removes the item's image file on the save queue, unless some item in `items` still names it
    // or the name is not a plain file name. Nothing for an item without an image.
    void deleteImageFile(const ClipboardItem &item);

    // --- Limits and listings ----------------------------------------------------------------------

    // Removes unpinned items last used before now - retentionDays (when above 0), then the least
    // recently used unpinned items beyond maxItems, and their image files no remaining item names.
    // Neither saves nor records tombstones: callers schedule the save.
    void applyLimits(const QDateTime &now);
    // applyLimits with the current date; scheduleSave when it removed something.
    void enforceLimits();

    // Items that are not manual, in recency order (lastUsedAt, latest first, stable).
    QList<ClipboardItem> historyItems() const;
    // Items in the board, manual or not, in recency order.
    QList<ClipboardItem> pinboardItems(const QUuid &pinboardID) const;
    int pinboardItemCount(const QUuid &pinboardID) const;
    // The non-manual item last used; on equal dates the first in `items`. None without one.
    std::optional<ClipboardItem> latestItem() const;
    // The history (no board given) or the board's items, in recency order, whose kind matches (none:
    // all kinds) and whose text contains the trimmed query as one substring, ignoring case,
    // canonically equivalent forms equal, accents significant. A concealed item is found only by
    // its custom title. An empty query lists the whole base list.
    QList<ClipboardItem> search(const QString &query,
                                std::optional<ClipboardItemKind> kind = std::nullopt,
                                std::optional<QUuid> pinboardID = std::nullopt) const;

    // --- Pinboards --------------------------------------------------------------------------------

    // The first board with the identity; none for none or an unknown identity.
    std::optional<Pinboard> pinboardWithID(const std::optional<QUuid> &id) const;
    // Appends a standard board named by the trimmed name (at most 40 characters; "Pinboard" when
    // blank), in the given colour or the suggested one; savePinboards.
    Pinboard createPinboard(const QString &name, std::optional<PinboardColor> color = std::nullopt);
    // Renames (a blank name is ignored) and recolours; savePinboards even when nothing changed.
    // Nothing for an unknown identity.
    void updatePinboard(const QUuid &id, const std::optional<QString> &name,
                        std::optional<PinboardColor> color);
    // Moves the board by `offset` places, clamped to the list; nothing (no write) when it stays.
    void movePinboard(const QUuid &id, int offset);
    // Deletes a board other than AI Prompts: its manual items go (with their images and tombstones),
    // its other items return to the history, the board's tombstone is recorded, then applyLimits,
    // scheduleSave and savePinboards.
    void deletePinboard(const QUuid &id);

    // --- Cloud sync -------------------------------------------------------------------------------

    Snapshot syncSnapshot() const override;
    void applySyncedLibrary(const Transform &transform) override;
    QString imageURL(const QString &imageFileName) const override;
    // Main thread: runs `transform` on copies of the lists, ensures the AI Prompts board, publishes
    // both, repairs links, applies the limits, removes image files of items that left when no
    // present item names them, then scheduleSave and savePinboards. Records no tombstones.
    void replaceLibrary(const Transform &transform);

Q_SIGNALS:
    void itemsChanged();
    void pinboardsChanged();
    void monitoringChanged(bool monitoring);
    void maxItemsChanged(int maxItems);
    void retentionDaysChanged(int days);
    void skipSecretsChanged(bool skip);
    void ignoredBundleIDsChanged(const QStringList &bundleIDs);
    void pausedChanged(bool paused);
    void autoPasteChanged(bool autoPaste);
    void plainTextByDefaultChanged(bool plainText);
    void showCopyFeedbackChanged(bool show);

private:
    void readSettings();
    void loadPinboards();
    void loadHistory();

    // Every change of the lists goes through these: they keep the sync mirror and the listing
    // caches in step and emit only when the list really changed.
    void setItems(QList<ClipboardItem> items);
    void setPinboards(QList<Pinboard> pinboards);

    // Indices into m_items in recency order; cached until the items change.
    const QList<qsizetype> &recencyOrder() const;
    // Removes the image files of `removed` that no item in m_items names.
    void removeUnreferencedImages(const QList<ClipboardItem> &removed);
    void removeImageFileLater(const QString &imageFileName);
    void notifyLibraryWrite();

    QList<ClipboardItem> m_items;
    QList<Pinboard> m_pinboards;
    bool m_isMonitoring = false;

    int m_maxItems = defaultMaxItems;
    int m_retentionDays = 0;
    bool m_skipSecrets = true;
    QStringList m_ignoredBundleIDs;
    bool m_isPaused = false;
    bool m_autoPaste = true;
    bool m_plainTextByDefault = false;
    bool m_showCopyFeedback = true;

    QString m_storageDirectory;
    UserDefaults *m_defaults;
    Scheduler *m_scheduler;
    std::function<void()> m_onLibraryWrite;

    // The latest scheduled history snapshot; `flushed` once flushPendingSave wrote it.
    struct PendingSave
    {
        QList<ClipboardItem> snapshot;
        bool flushed = false;
    };
    std::optional<PendingSave> m_pendingSave;
    ScheduledWork m_saveWork;
    bool m_historyWritesSuspended = false;
    bool m_pinboardWritesSuspended = false;

    SyncMirror m_syncMirror;
    mutable std::optional<QList<qsizetype>> m_recencyOrder;
    mutable ClipboardSearchIndex m_searchIndex;
    mutable std::vector<qsizetype> m_searchMatches;   // reused between searches

    // Declared last so that it is destroyed first: its destructor drains the jobs still queued,
    // which touch only their own snapshots.
    SerialQueue m_saveQueue{QStringLiteral("com.orbelle.clipboard.save")};
};
