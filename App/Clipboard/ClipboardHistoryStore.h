#pragma once

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QString>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "App/Clipboard/ClipboardCapture.h"
#include "App/Clipboard/ClipboardSearchIndex.h"
#include "App/Clipboard/FileBookmarks.h"
#include "App/Clipboard/SyncMirror.h"
#include "App/Platform/Scheduler.h"
#include "App/Platform/SerialQueue.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/ClipboardItemKind.h"
#include "Kit/Model/ClipboardItemsView.h"
#include "Kit/Model/ClipboardTransform.h"
#include "Kit/Model/Pinboard.h"
#include "Kit/Sync/CloudSyncLibrary.h"

class ImageTextRecognizer;
class QThreadPool;

// How the desktop lets this app read the clipboard. The store neither reads nor sets it; the
// settings and onboarding windows fill it in and show it.
enum class ClipboardAccessState {
    allowed,
    asks,
    denied,
};
QString rawValue(ClipboardAccessState state);
std::optional<ClipboardAccessState> clipboardAccessStateFromRawValue(const QString &rawValue);

class Pasteboard;
class TextRecognizer;
class AppSettings;
class UserDefaults;
class Workspace;

// The one owner of the clipboard history, the pinboards and their files. Everything else reads
// `items` and `pinboards` through the published properties and changes them only through the
// operations here.
//
// Settings: the clipboard settings (history size, retention, secrets, ignored apps, pause, paste
// options) are the module.clipboard items of settings(). The store keeps no copy: it reads an item
// where it uses it, and everyone else reads and writes the items themselves. The size and the
// retention have behaviour here: every write of either key, whoever made it (a settings row,
// another program editing the settings file), counts as set in this run and applies the limits,
// then schedules a save; a removal of the key (a reset of all settings) makes the store judge it
// again as a fresh start would, then enforce the limits.
//
// Threads: the store lives on the thread that creates it (the main thread) and every property and
// operation belongs there, except `syncSnapshot`, `applySyncedLibrary` and `imageURL`, which any
// thread may call. A setting written on another thread reaches the store on its own thread. File
// writes and removals run in order on the store's save queue ("com.orbelle.clipboard.save") and
// touch only the snapshots handed to them.
//
// Files, below `storageDirectory`: "history.json" (the items in `items` order), "pinboards.json"
// (the boards in `pinboards` order), "Images/<imageFileName>". Folders are created on first write
// with mode 0700 (an existing one of ours is tightened to it), files are written atomically with
// mode 0600. A failed write is logged and otherwise ignored: the next save writes the state of its
// own moment. Image files are removed only as regular files inside a storage and "Images" folder
// that are really ours (not links, owned by this user), checked without following links.
//
// One process at a time: the app holds ClipboardStorageLock on the folder before it makes the
// store.
class ClipboardHistoryStore final : public QObject, public CloudSyncLibrary
{
    Q_OBJECT
    Q_PROPERTY(QList<ClipboardItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(QList<Pinboard> pinboards READ pinboards NOTIFY pinboardsChanged)
    Q_PROPERTY(bool monitoring READ isMonitoring NOTIFY monitoringChanged)

public:
    // The store's collaborators. Pointers are not owned and must outlive the store.
    struct Environment
    {
        QString storageDirectory;          // empty: defaultStorageDirectory()
        UserDefaults *defaults = nullptr;  // required: the settings and the migration flag
        Scheduler *scheduler = nullptr;    // required: the clock and the debounced save
        Pasteboard *pasteboard = nullptr;  // polled and written; none: nothing is captured or copied
        Workspace *workspace = nullptr;    // the frontmost app, opening items; none: no app, no opening
        TextRecognizer *recognizer = nullptr; // reads text in images; none: images get no text
    };

    static constexpr std::chrono::milliseconds saveDelay{400};
    // However long the changes keep coming, the history is written at most this long after the
    // first change not yet written.
    static constexpr std::chrono::milliseconds saveCeiling{1000};
    static constexpr std::chrono::milliseconds pollInterval{500};
    // How long files handed out stay held: on the clipboard, and when opened.
    static constexpr std::chrono::seconds fileHoldOnPasteboard{120};
    static constexpr std::chrono::seconds fileHoldOnOpen{30};
    static constexpr int thumbnailCacheSize = 120;
    // How this app names itself as the source of the items it makes (merged items).
    static constexpr QLatin1String ownBundleID{"com.orbelle.Orbelle"};
    static constexpr QLatin1String ownAppName{"Orbelle"};

    // Judges the size and retention settings (writing none), loads the boards and the history,
    // applies the limits and sweeps image files no item names. Cannot fail: unusable files give an
    // empty history or the built-in boards (see loadHistory and loadPinboards). Does not start
    // polling.
    explicit ClipboardHistoryStore(const Environment &environment, QObject *parent = nullptr);
    // A pending history save is handed to the save queue and written before the queue ends.
    ~ClipboardHistoryStore() override;

    // $XDG_DATA_HOME/Orbelle/Clipboard (by default ~/.local/share/Orbelle/Clipboard).
    static QString defaultStorageDirectory();
    // Starts reading the history of a store on this folder ahead of making the store, so that it
    // overlaps the rest of the start (only while the process holds the folder's lock).
    static void readHistoryAhead(const QString &storageDirectory);

    // --- Published state -------------------------------------------------------------------------

    // Every item, history and pinboards alike, in insertion order; the listings below hand them out
    // in recency order. The list shares storage with the store's own: copying it is cheap.
    QList<ClipboardItem> items() const { return m_items; }
    // The boards in the order the user sees.
    QList<Pinboard> pinboards() const { return m_pinboards; }
    // True while the pasteboard is polled.
    bool isMonitoring() const { return m_isMonitoring; }

    // --- Settings -----------------------------------------------------------------------------------

    // The cap that applyLimits enforces: the maxItems setting, but while no size was read from a
    // valid settings file or written in this run, never below the unpinned items held at start.
    qsizetype maxItemsInForce() const;

    // --- Folders and files ------------------------------------------------------------------------

    QString storageDirectory() const { return m_storageDirectory; }
    QString historyFilePath() const;      // storageDirectory/history.json
    static QString absoluteStorageDirectory(const QString &storageDirectory);
    QString pinboardsFilePath() const;    // storageDirectory/pinboards.json
    QString imagesDirectory() const;      // storageDirectory/Images
    QString syncDirectory() const;        // the storage directory's parent folder, then "Sync"
    UserDefaults &defaults() const { return *m_defaults; }
    // The app's settings over the defaults; the clipboard's are the module.clipboard items.
    AppSettings &settings() const { return *m_settings; }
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
    // `saveDelay` later but never later than `saveCeiling` after the first change since the last
    // write was handed to the queue, so a steady stream of changes still reaches the disk; then
    // calls onLibraryWrite. At most one history write waits on the queue: a newer snapshot
    // replaces a waiting one.
    void scheduleSave();
    // Queues a write of the boards as they are now, at once; then calls onLibraryWrite.
    void savePinboards();
    // Lets images still being written finish and become their items, writes the pending history
    // save (if one was scheduled and not yet flushed) and waits until every job on the save queue
    // has run. For termination and tests; blocks the calling thread.
    void flushPendingSave();

    // Restores the built-in Favorites board (at the front) when an item links to its identity, and
    // clears every other link to a board that does not exist (then scheduleSave). Nothing while
    // "pinboards.json" is left unread.
    void repairPinboardLinks();
    // Removes, on the save queue, every regular file of the "Images" folder that no item names.
    // Only after "history.json" was read and decoded in this run, and not while a history moved
    // aside lies in the folder.
    void removeOrphanImages();
    // Removes the item's image file on the save queue, unless some item in `items` still names it
    // or the name is not a plain file name. Nothing for an item without an image.
    void deleteImageFile(const ClipboardItem &item);

    // --- Limits and listings ----------------------------------------------------------------------

    // Removes unpinned items last used before now - retentionDays (when above 0), then the least
    // recently used unpinned items beyond maxItems, and their image files no remaining item names.
    // Neither saves nor records tombstones: callers schedule the save. In a run whose settings
    // could not be read, the cap and retention remove nothing until set again.
    void applyLimits(const QDateTime &now);
    // applyLimits with the current date; scheduleSave when it removed something.
    void enforceLimits();

    // Items that are not manual, in recency order (lastUsedAt, latest first, stable). A last use
    // later than now counts as the moment the store first saw it, so copies made since come first.
    QList<ClipboardItem> historyItems() const;
    // Items in the board, manual or not, in recency order.
    QList<ClipboardItem> pinboardItems(const QUuid &pinboardID) const;
    int pinboardItemCount(const QUuid &pinboardID) const;
    // The non-manual item last used; on equal dates the first in `items`. None without one.
    std::optional<ClipboardItem> latestItem() const;
    // The history (no board given) or the board's items, in recency order, whose kind matches (none:
    // all kinds) and whose text contains the trimmed query as one substring, ignoring case,
    // canonically equivalent forms equal, accents significant. A concealed item is found only by
    // its custom title. An empty query lists the whole base list. The result is a view of the
    // items as they are now: it stays as it is when the store changes afterwards.
    ClipboardItemsView search(const QString &query,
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
    // its other items return to the history, the board's tombstone is recorded, then scheduleSave
    // and savePinboards. The limits are not applied: no returning copy is evicted by this step.
    void deletePinboard(const QUuid &id);

    // --- Capture ----------------------------------------------------------------------------------

    Pasteboard *pasteboard() const { return m_pasteboard; }
    Workspace *workspace() const { return m_workspace; }
    // Reads the text in image items; nullptr when the store was given no recognizer.
    ImageTextRecognizer *imageTextRecognizer() const { return m_imageTextRecognizer; }
    FileBookmarks &fileBookmarks() { return m_fileBookmarks; }

    // Runs the poll tick whenever the pasteboard announces a new owner or a change, or, on a
    // pasteboard that cannot announce them, every pollInterval: at rest nothing ticks on X11.
    // What is on the clipboard when polling starts is not captured. Starting twice keeps one
    // timer (or one set of connections); stopping keeps the change count (a later start takes a
    // new one).
    void startMonitoring();
    void stopMonitoring();
    // The change count last seen by the poll or left by our own write.
    qint64 lastChangeCount() const { return m_lastChangeCount; }

    // Called on the main thread with the new or refreshed item after every capture or re-capture
    // (once its history save is scheduled). Unset by default.
    void setOnCapture(std::function<void(const ClipboardItem &)> handler);

    // Turns a capture into an item. Content the store holds already (same content hash, any item)
    // is refreshed: last used at `date`, no longer manual, RTF gained when it had none. A new image
    // is written as PNG on the save queue and its item appears once the file is there (the same
    // image arriving meanwhile is dropped); anything else becomes an item at once. New items are
    // concealed when their text holds a secret; then applyLimits, scheduleSave and onCapture.
    void ingest(const ClipboardCapture &capture, const std::optional<QString> &sourceBundleID,
                const std::optional<QString> &sourceAppName, const QDateTime &date);
    // Appends the item, applies the limits, schedules a save and calls onCapture.
    void insert(const ClipboardItem &item);

    // --- Write-back --------------------------------------------------------------------------------

    // Puts the item on the clipboard with our marker type, notes the new change count so the poll
    // does not capture it, and marks it used. False when nothing was written: an image item whose
    // file can't be read (the clipboard is then untouched), no clipboard, or a refused write.
    bool copyToPasteboard(const ClipboardItem &item, bool plainText);
    // copyToPasteboard without marking the item used: the item's content put back as it is.
    bool writeToPasteboard(const ClipboardItem &item, bool plainText);
    // A write of ours made past the store (the paste stack's promise): the next tick must not take
    // it for a copy.
    void noteOwnWrite();
    // Several items as one: file items as one list of files, any other mixture as one text. Works
    // out what to write before touching the clipboard: false, with the clipboard as it was, for no
    // items or when nothing would be written (only images, files without paths). One item is
    // copyToPasteboard's; several are not marked used.
    bool copyItemsToPasteboard(const QList<ClipboardItem> &items, bool plainText);
    // The items' texts joined with line feeds (files as their paths, images skipped, empty parts
    // dropped); none when nothing is left.
    static std::optional<QString> combinedText(const QList<ClipboardItem> &items);
    // Sets the item's last use (it moves to the front of the recency order) and saves; nothing for
    // an unknown identity. The limits are not applied.
    void markUsed(const QUuid &id, const QDateTime &date);

    // The image item's picture with its larger side at most `maxPixelSize` pixels, oriented, when it
    // is cached (by file name and size, thumbnailCacheSize entries); otherwise none at once, while a
    // worker decodes it: thumbnailReady announces it, and the next request returns it. Never
    // decodes on the calling thread. A file that is missing or can't be decoded within the decoding
    // limit gives nothing, is not cached and is tried again on the next request.
    std::optional<QImage> thumbnail(const ClipboardItem &item, int maxPixelSize);
    // That thumbnail is being decoded.
    bool isMakingThumbnail(const ClipboardItem &item, int maxPixelSize) const;
    // How many thumbnails are decoded at once: the cores less one, at least one.
    static int thumbnailDecoderCount();

    // A link item's trimmed text when it is a link of a scheme the classifier accepts (http, https,
    // ftp, mailto, file); a file item's first path. None otherwise.
    static std::optional<QUrl> openableURL(const ClipboardItem &item);
    static bool canOpen(const ClipboardItem &item);
    // Opens the link with its handler, or the file as a document with its default app (never runs
    // it); beeps when the item can't be opened.
    void open(const ClipboardItem &item);

    // --- Item operations ---------------------------------------------------------------------------

    // Links the item to the board (none unlinks; a manual item is deleted instead). False for an
    // unknown item or board.
    bool setPinboard(const std::optional<QUuid> &pinboardID, const QUuid &itemID);
    // Unpinned: to Favorites; pinned in any board: unpinned. setPinboard's result.
    bool toggleFavorite(const QUuid &itemID);
    // Removes every item with the item's identity, records its tombstone and removes its image
    // file (all three even when no item had it), then saves.
    void deleteItem(const ClipboardItem &item);
    // Removes every item, or with `keepPinned` those in no board; one tombstone per removed item.
    void clearHistory(bool keepPinned);
    // Sets the custom title (trimmed, at most 120 characters; none or blank removes it) and, for a
    // textual item given a non-blank text that differs, the text (as given), its kind and hash,
    // dropping the rich text.
    void updateItem(const QUuid &itemID, const std::optional<QString> &title,
                    const std::optional<QString> &text);
    // A clip written in the editor into a board. An item with the same content is linked to the
    // board (when in none), retitled and marked used instead. None for blank text or an unknown
    // board.
    std::optional<ClipboardItem> addManualClip(const QString &text, const std::optional<QString> &title,
                                               const QUuid &pinboardID, const QDateTime &date);
    // Hides or shows the item's content; saves only a change.
    void setConcealed(bool concealed, const QUuid &itemID);
    // Ingests the transformed text as a capture from the item's app; the item stays. Concealed
    // when the item is. None when the item has no text or the transform does not fit it.
    std::optional<ClipboardItem> saveTransformed(ClipboardTransform transform, const ClipboardItem &item);
    // Ingests the items' combined text as a capture from this app; the items stay. Concealed when
    // any of them is. None without a combined text.
    std::optional<ClipboardItem> mergeItems(const QList<ClipboardItem> &items);
    // Adds the app to the ignored list and removes its items that are in no board, with tombstones.
    // Nothing for an empty or already ignored identifier.
    void ignoreApp(const QString &bundleID);
    // Stores recognised text (none: absent) on the item, then saves; nothing when it is gone.
    void setRecognizedText(const std::optional<QString> &text, const QUuid &id);

    // --- Cloud sync -------------------------------------------------------------------------------

    Snapshot syncSnapshot() const override;
    void applySyncedLibrary(const Transform &transform) override;
    QString imageURL(const QString &imageFileName) const override;
    // Main thread: runs `transform` on copies of the lists, ensures the AI Prompts board, publishes
    // both, repairs links, applies the limits, removes image files of items that left when no
    // present item names them, then scheduleSave and savePinboards. Records no tombstones. Starts
    // text recognition of up to 40 image items that have none.
    void replaceLibrary(const Transform &transform);

Q_SIGNALS:
    void itemsChanged();
    void pinboardsChanged();
    void monitoringChanged(bool monitoring);
    // A thumbnail asked for is now cached (queued, on the store's thread).
    void thumbnailReady(const QString &imageFileName, int maxPixelSize);
    // A new image handed to ingest has been written (`stored`: its item is now in `items`) or could
    // not be (nothing was stored for it), after the store acted on it.
    void imageCaptureFinished(const QString &contentHash, bool stored);

private:
    // How a fresh start judges the size and the retention: both held while the settings file was
    // there but could not be read; the size chosen when a valid one is stored in readable settings.
    void judgeCapAsAtStart();
    void judgeRetentionAsAtStart();
    // The size or the retention key was written (set in this run) or removed (judged again).
    void maxItemsSettingChanged();
    void retentionSettingChanged();
    void logMaxItemsInForce() const;
    void loadPinboards();
    void loadHistory();

    // Every change of the lists goes through these: they keep the sync mirror and the listing
    // caches in step and emit only when the list really changed.
    void setItems(QList<ClipboardItem> items);
    void setPinboards(QList<Pinboard> pinboards);

    // Indices into m_items in recency order; cached until the items change.
    const QList<qsizetype> &recencyOrder() const;
    // The date (in ms since the epoch) that orders the item by recency at `nowMs`: its last use, or
    // for a date later than now the moment the store first saw it so.
    qint64 recencyKey(const ClipboardItem &item, qint64 nowMs) const;
    // Notes when the store first saw each item dated later than now (after loading or a merge).
    void noteFutureDates();
    // Removes the image files of `removed` that no item in m_items names.
    void removeUnreferencedImages(const QList<ClipboardItem> &removed);
    void removeImageFileLater(const QString &imageFileName);
    void notifyLibraryWrite();
    // Hands the snapshot to the save queue, replacing a history write that waits there.
    void submitHistoryWrite(QList<ClipboardItem> snapshot);
    // Turns the images written on the save queue into their items (main thread).
    void deliverFinishedImages();

    void pollPasteboard();
    void ingest(const ClipboardCapture &capture, const std::optional<QString> &sourceBundleID,
                const std::optional<QString> &sourceAppName, const QDateTime &date, bool concealed);
    void finishImageCapture(const QString &contentHash, const std::optional<QString> &linkText,
                            const QUuid &id, const QString &fileName,
                            std::optional<QSize> pixelSize, const std::optional<QString> &sourceBundleID,
                            const std::optional<QString> &sourceAppName, const QDateTime &date);
    std::optional<qsizetype> indexOfItem(const QUuid &id) const;
    std::optional<qsizetype> indexOfContent(const QString &contentHash) const;
    std::optional<ClipboardItem> itemWithContent(const QString &contentHash) const;

    QList<ClipboardItem> m_items;
    QList<Pinboard> m_pinboards;
    bool m_isMonitoring = false;

    QString m_storageDirectory;
    UserDefaults *m_defaults;
    AppSettings *m_settings;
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
    // When the first change not yet handed to a write was scheduled: the start of the ceiling.
    std::optional<QDateTime> m_firstUnsavedChange;
    struct HistoryWriteSlot;
    std::shared_ptr<HistoryWriteSlot> m_historySlot;
    bool m_historyWritesSuspended = false;
    bool m_pinboardWritesSuspended = false;
    // True once "history.json" was read and decoded in this run: only then are image files that
    // no item names swept.
    bool m_historyWasRead = false;
    // While the settings could not be read, the cap and retention remove nothing, until the user
    // sets them in this run.
    bool m_capHeld = false;
    bool m_retentionHeld = false;
    // True when the item cap in force is one the user chose: a valid stored value, or one set in
    // this run. Otherwise the cap never falls below the unpinned items the history held at start,
    // so that a lost or never-written setting deletes nothing.
    bool m_capChosen = false;
    qsizetype m_unpinnedAtStart = 0;
    // Items whose last use lies in the future, and when the store first saw them so (recencyKey).
    mutable QHash<QUuid, qint64> m_futureDatesSeenAt;

    SyncMirror m_syncMirror;
    mutable std::optional<QList<qsizetype>> m_recencyOrder;
    mutable ClipboardSearchIndex m_searchIndex;
    mutable std::vector<quint8> m_searchMatches;   // reused between searches

    Pasteboard *m_pasteboard;
    Workspace *m_workspace;
    ImageTextRecognizer *m_imageTextRecognizer = nullptr;   // a child of the store
    FileBookmarks m_fileBookmarks;
    std::function<void(const ClipboardItem &)> m_onCapture;
    ScheduledWork m_pollTimer;
    QList<QMetaObject::Connection> m_pollConnections;   // to an announcing pasteboard
    qint64 m_lastChangeCount = 0;
    std::optional<QString> m_previousFrontmostBundleID;
    QSet<QString> m_pendingImageHashes;   // images being written on the save queue
    struct FinishedImages;
    std::shared_ptr<FinishedImages> m_finishedImages;
    std::shared_ptr<std::atomic<bool>> m_untrustedImagesReported;
    QCache<QString, QImage> m_thumbnailCache{thumbnailCacheSize};
    QSet<QString> m_thumbnailsInFlight;   // cache keys being decoded
    std::unique_ptr<QThreadPool> m_thumbnailDecoders;
    int m_thumbnailRequests = 0;   // the decoders' priority: newest first

    // Declared last so that it is destroyed first: its destructor drains the jobs still queued,
    // which touch only their own snapshots.
    SerialQueue m_saveQueue{QStringLiteral("com.orbelle.clipboard.save")};
};
