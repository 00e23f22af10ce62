#pragma once

#include <QDateTime>
#include <QImage>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "App/Clipboard/ClipboardAccessState.h"
#include "App/Clipboard/ClipboardCapture.h"
#include "App/Clipboard/ClipboardHistoryLimits.h"
#include "App/Clipboard/ClipboardHistoryListings.h"
#include "App/Clipboard/ClipboardHistoryStorage.h"
#include "App/Clipboard/ClipboardLibraryEdits.h"
#include "App/Clipboard/ClipboardMedia.h"
#include "App/Clipboard/ClipboardMonitor.h"
#include "App/Clipboard/SyncMirror.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/ClipboardItemKind.h"
#include "Kit/Model/ClipboardItemsView.h"
#include "Kit/Model/ClipboardTransform.h"
#include "Kit/Model/Pinboard.h"
#include "Kit/Sync/CloudSyncLibrary.h"

class AppSettings;
class FileBookmarks;
class Pasteboard;
class Scheduler;
class UserDefaults;
class Workspace;

// The library: the one owner of the clipboard history and the pinboards, and the one model the
// views observe. Everything else reads `items` and `pinboards` through the published properties
// and changes them only through the operations here.
//
// It is made of parts with their own files: ClipboardHistoryStorage (the folder, its files and the
// save queue), ClipboardHistoryLimits (the size and retention), ClipboardHistoryListings (recency
// and search), ClipboardMonitor (the clipboard: capture feeds `ingest`, write-back) and
// ClipboardMedia (image files, thumbnails, opening); the user's edits of items and boards are
// ClipboardLibraryEdits.
//
// Settings: the clipboard settings are the module.clipboard items of the AppSettings handed in.
// The library keeps no copy: it reads an item where it uses it. Every write of the size or
// retention key, whoever made it (a settings row, another program editing the settings file),
// applies the limits, then schedules a save; a removal of the key (a reset of all settings) has it
// judged again as a fresh start would, then the limits enforced.
//
// Threads: the library lives on the thread that creates it (the main thread) and every property
// and operation belongs there, except `syncSnapshot`, `applySyncedLibrary` and `imageURL`, which
// any thread may call. A setting written on another thread reaches the library on its own thread.
//
// One process at a time: the app holds ClipboardStorageLock on the folder before it makes the
// library.
class ClipboardHistoryStore final : public QObject, public CloudSyncLibrary
{
    Q_OBJECT
    Q_PROPERTY(QList<ClipboardItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(QList<Pinboard> pinboards READ pinboards NOTIFY pinboardsChanged)
    Q_PROPERTY(bool monitoring READ isMonitoring NOTIFY monitoringChanged)

public:
    // The library's collaborators. Pointers are not owned and must outlive the library.
    struct Environment
    {
        QString storageDirectory;          // empty: defaultStorageDirectory()
        UserDefaults *defaults = nullptr;  // required: whether the settings could be read
        AppSettings *settings = nullptr;   // required: the items over those defaults
        Scheduler *scheduler = nullptr;    // required: the clock and the debounced save
        Pasteboard *pasteboard = nullptr;  // polled and written; none: nothing is captured or copied
        Workspace *workspace = nullptr;    // the frontmost app, opening items; none: no app, no opening
        FileBookmarks *fileBookmarks = nullptr;   // holds files handed out; none: the library's own
    };

    // How this app names itself as the source of the items it makes (merged items).
    static constexpr QLatin1String ownBundleID{"com.orbelle.Orbelle"};
    static constexpr QLatin1String ownAppName{"Orbelle"};

    // Judges the size and retention settings (writing none), loads the boards and the history,
    // applies the limits and sweeps image files no item names. Cannot fail: unusable files give an
    // empty history or the built-in boards. Does not start polling.
    explicit ClipboardHistoryStore(const Environment &environment, QObject *parent = nullptr);
    // A pending history save is handed to the save queue and written before the queue ends.
    ~ClipboardHistoryStore() override;

    static QString defaultStorageDirectory() { return ClipboardHistoryStorage::defaultStorageDirectory(); }
    static void readHistoryAhead(const QString &storageDirectory)
    {
        ClipboardHistoryStorage::readHistoryAhead(storageDirectory);
    }

    // --- Published state -------------------------------------------------------------------------

    // Every item, history and pinboards alike, in insertion order; the listings below hand them out
    // in recency order. The list shares storage with the library's own: copying it is cheap.
    QList<ClipboardItem> items() const { return m_items; }
    // The boards in the order the user sees.
    QList<Pinboard> pinboards() const { return m_pinboards; }
    // True while the pasteboard is polled.
    bool isMonitoring() const { return m_monitor->isMonitoring(); }
    qsizetype maxItemsInForce() const { return m_limits.maxItemsInForce(); }

    // --- Folders, files and saving -----------------------------------------------------------------

    QString storageDirectory() const { return m_storage.storageDirectory(); }
    QString imagesDirectory() const { return m_storage.imagesDirectory(); }
    QString syncDirectory() const { return m_storage.syncDirectory(); }
    SerialQueue &saveQueue() { return m_storage.saveQueue(); }
    bool historyWritesEnabled() const { return m_storage.historyWritesEnabled(); }
    bool pinboardWritesEnabled() const { return m_storage.pinboardWritesEnabled(); }

    // Called, with no arguments, on the main thread whenever a history save is scheduled or a
    // pinboards write queued: the library changed. Unset by default.
    void setOnLibraryWrite(std::function<void()> callback) { m_onLibraryWrite = std::move(callback); }
    // Schedules a debounced write of the items as they are now (see ClipboardHistoryStorage), then
    // calls onLibraryWrite.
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

    // --- Limits and listings ----------------------------------------------------------------------

    // Removes what ClipboardHistoryLimits::apply removes, and their image files no remaining item
    // names. Neither saves nor records tombstones: callers schedule the save.
    void applyLimits(const QDateTime &now);
    // applyLimits with the current date; scheduleSave when it removed something.
    void enforceLimits();

    // Items that are not manual, in recency order (see ClipboardHistoryListings).
    QList<ClipboardItem> historyItems() const { return m_listings.historyItems(m_items); }
    // Items in the board, manual or not, in recency order.
    QList<ClipboardItem> pinboardItems(const QUuid &pinboardID) const
    {
        return m_listings.pinboardItems(m_items, pinboardID);
    }
    int pinboardItemCount(const QUuid &pinboardID) const;
    // The non-manual item last used; on equal dates the first in `items`. None without one.
    std::optional<ClipboardItem> latestItem() const { return m_listings.latestItem(m_items); }
    // The history (no board given) or the board's items, in recency order, whose kind matches (none:
    // all kinds) and whose text contains the trimmed query as one substring, ignoring case,
    // canonically equivalent forms equal, accents significant. A concealed item is found only by
    // its custom title. An empty query lists the whole base list. The result is a view of the
    // items as they are now: it stays as it is when the library changes afterwards.
    ClipboardItemsView search(const QString &query, std::optional<ClipboardItemKind> kind = std::nullopt,
                              std::optional<QUuid> pinboardID = std::nullopt) const
    {
        return m_listings.search(m_items, query, kind, pinboardID);
    }

    // --- Pinboards --------------------------------------------------------------------------------

    // The first board with the identity; none for none or an unknown identity.
    std::optional<Pinboard> pinboardWithID(const std::optional<QUuid> &id) const;
    // The edits of the boards (see ClipboardLibraryEdits).
    Pinboard createPinboard(const QString &name, std::optional<PinboardColor> color = std::nullopt)
    {
        return m_edits.createPinboard(name, color);
    }
    void updatePinboard(const QUuid &id, const std::optional<QString> &name, std::optional<PinboardColor> color)
    {
        m_edits.updatePinboard(id, name, color);
    }
    void movePinboard(const QUuid &id, int offset) { m_edits.movePinboard(id, offset); }
    void deletePinboard(const QUuid &id) { m_edits.deletePinboard(id); }

    // --- Capture ----------------------------------------------------------------------------------

    // The monitor's polling (see ClipboardMonitor).
    void startMonitoring() { m_monitor->startMonitoring(); }
    void stopMonitoring() { m_monitor->stopMonitoring(); }
    qint64 lastChangeCount() const { return m_monitor->lastChangeCount(); }

    // Called on the main thread with the new or refreshed item after every capture or re-capture
    // (once its history save is scheduled). Unset by default.
    void setOnCapture(std::function<void(const ClipboardItem &)> handler) { m_onCapture = std::move(handler); }

    // Turns a capture into an item. Content the library holds already (same content hash, any
    // item) is refreshed: last used at `date`, no longer manual, RTF gained when it had none. A
    // new image is written as PNG on the save queue and its item appears once the file is there
    // (the same image arriving meanwhile is dropped); anything else becomes an item at once. New
    // items are concealed when their text holds a secret; then applyLimits, scheduleSave and
    // onCapture.
    void ingest(const ClipboardCapture &capture, const std::optional<QString> &sourceBundleID,
                const std::optional<QString> &sourceAppName, const QDateTime &date);
    // Appends the item, applies the limits, schedules a save and calls onCapture.
    void insert(const ClipboardItem &item);

    // --- Write-back and media ----------------------------------------------------------------------

    // Puts the item on the clipboard (ClipboardMonitor::write) and marks it used. False when
    // nothing was written.
    bool copyToPasteboard(const ClipboardItem &item, bool plainText);
    // copyToPasteboard without marking the item used: the item's content put back as it is.
    bool writeToPasteboard(const ClipboardItem &item, bool plainText) { return m_monitor->write(item, plainText); }
    // A write of ours made past the library (the paste stack's promise): the next tick must not
    // take it for a copy.
    void noteOwnWrite() { m_monitor->noteOwnWrite(); }
    // Several items as one (ClipboardMonitor::writeSeveral); one item is copyToPasteboard's;
    // several are not marked used. False for no items or when nothing would be written.
    bool copyItemsToPasteboard(const QList<ClipboardItem> &items, bool plainText);
    // The items' texts joined with line feeds (files as their paths, images skipped, empty parts
    // dropped); none when nothing is left.
    static std::optional<QString> combinedText(const QList<ClipboardItem> &items);
    void markUsed(const QUuid &id, const QDateTime &date) { m_edits.markUsed(id, date); }

    // The image item's cached thumbnail, else none while it is decoded (ClipboardMedia).
    std::optional<QImage> thumbnail(const ClipboardItem &item, int maxPixelSize)
    {
        return m_media->thumbnail(item, maxPixelSize);
    }
    bool isMakingThumbnail(const ClipboardItem &item, int maxPixelSize) const
    {
        return m_media->isMakingThumbnail(item, maxPixelSize);
    }
    static bool canOpen(const ClipboardItem &item) { return ClipboardMedia::canOpen(item); }
    // Opens a link or file item with its handler; beeps when it can't be opened.
    void open(const ClipboardItem &item) { m_media->open(item); }

    // --- Item operations ---------------------------------------------------------------------------

    // The user's edits of items (see ClipboardLibraryEdits).
    bool setPinboard(const std::optional<QUuid> &pinboardID, const QUuid &itemID)
    {
        return m_edits.setPinboard(pinboardID, itemID);
    }
    bool toggleFavorite(const QUuid &itemID) { return m_edits.toggleFavorite(itemID); }
    void deleteItem(const ClipboardItem &item) { m_edits.deleteItem(item); }
    void clearHistory(bool keepPinned) { m_edits.clearHistory(keepPinned); }
    void updateItem(const QUuid &itemID, const std::optional<QString> &title, const std::optional<QString> &text)
    {
        m_edits.updateItem(itemID, title, text);
    }
    std::optional<ClipboardItem> addManualClip(const QString &text, const std::optional<QString> &title,
                                               const QUuid &pinboardID, const QDateTime &date)
    {
        return m_edits.addManualClip(text, title, pinboardID, date);
    }
    void setConcealed(bool concealed, const QUuid &itemID) { m_edits.setConcealed(concealed, itemID); }
    std::optional<ClipboardItem> saveTransformed(ClipboardTransform transform, const ClipboardItem &item)
    {
        return m_edits.saveTransformed(transform, item);
    }
    std::optional<ClipboardItem> mergeItems(const QList<ClipboardItem> &items) { return m_edits.mergeItems(items); }
    void ignoreApp(const QString &bundleID) { m_edits.ignoreApp(bundleID); }
    void setRecognizedText(const std::optional<QString> &text, const QUuid &id) { m_edits.setRecognizedText(text, id); }

    // --- Cloud sync -------------------------------------------------------------------------------

    Snapshot syncSnapshot() const override;
    void applySyncedLibrary(const Transform &transform) override;
    QString imageURL(const QString &imageFileName) const override;
    // Main thread: runs `transform` on copies of the lists, ensures the AI Prompts board, publishes
    // both, repairs links, applies the limits, removes image files of items that left when no
    // present item names them, then scheduleSave and savePinboards. Records no tombstones. Then
    // imagesWithoutTextArrived when an image item has no recognised text.
    void replaceLibrary(const Transform &transform);

Q_SIGNALS:
    void itemsChanged();
    void pinboardsChanged();
    void monitoringChanged(bool monitoring);
    // A thumbnail asked for is now cached (queued, on the library's thread).
    void thumbnailReady(const QString &imageFileName, int maxPixelSize);
    // A new image handed to ingest has been written (`stored`: its item is now in `items`) or could
    // not be (nothing was stored for it), after the library acted on it.
    void imageCaptureFinished(const QString &contentHash, bool stored);
    // A merged library brought image items without recognised text (direct, within replaceLibrary).
    void imagesWithoutTextArrived();

private:
    friend class ClipboardLibraryEdits;

    void loadPinboards();
    void loadHistory();
    // Every change of the lists goes through these: they keep the sync mirror and the listing
    // caches in step and emit only when the list really changed.
    void setItems(QList<ClipboardItem> items);
    void setPinboards(QList<Pinboard> pinboards);
    // Removes the image files of `removed` that no item in m_items names.
    void removeUnreferencedImages(const QList<ClipboardItem> &removed);
    // Removes the items' records from the cloud too.
    void recordTombstones(const QList<ClipboardItem> &removed);
    void notifyLibraryWrite();
    void ingest(const ClipboardCapture &capture, const std::optional<QString> &sourceBundleID,
                const std::optional<QString> &sourceAppName, const QDateTime &date, bool concealed);
    void finishImageCapture(const ClipboardMedia::WrittenImage &image);
    std::optional<qsizetype> indexOfItem(const QUuid &id) const;
    std::optional<qsizetype> indexOfContent(const QString &contentHash) const;
    std::optional<ClipboardItem> itemWithContent(const QString &contentHash) const;

    QList<ClipboardItem> m_items;
    QList<Pinboard> m_pinboards;

    UserDefaults &m_defaults;
    AppSettings &m_settings;
    Scheduler &m_scheduler;
    std::unique_ptr<FileBookmarks> m_ownFileBookmarks;
    FileBookmarks *m_fileBookmarks;
    std::function<void()> m_onLibraryWrite;
    std::function<void(const ClipboardItem &)> m_onCapture;

    SyncMirror m_syncMirror;
    ClipboardHistoryListings m_listings;
    ClipboardHistoryLimits m_limits;
    ClipboardLibraryEdits m_edits{*this};
    std::unique_ptr<ClipboardMonitor> m_monitor;
    std::unique_ptr<ClipboardMedia> m_media;
    // Declared last so that it is destroyed first: its queue drains the jobs still queued (images
    // being written report to the media, still there) before its thread ends.
    ClipboardHistoryStorage m_storage;
};
