/*
 * Keeps the clipboard library in memory as one list of items and one of boards, and ties capture,
 * limits, files and sync to it. A change copies the list, edits the copy and hands it to setItems
 * or setPinboards, which update the sync mirror and signal; saving is a separate step after that.
 * New content enters through ingest: text and files are inserted at once, while an image is first
 * written by m_media and comes back through finishImageCapture. Synced changes arrive as a
 * transform that replaceLibrary runs on the library's thread. Loading needs the boards before the
 * items, because links to unknown boards are cleared.
 */
#include "App/Clipboard/ClipboardHistoryStore.h"

#include <QThread>

#include <algorithm>

#include "App/Clipboard/ClipboardMonitor.h"
#include "App/Clipboard/ClipboardWriteBack.h"
#include "App/Clipboard/FileBookmarks.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/Scheduler.h"
#include "App/Platform/UserDefaults.h"
#include "Kit/Model/ClipboardContentClassifier.h"
#include "Kit/Model/SensitiveContentDetector.h"
#include "Kit/Support/Text.h"
#include "Kit/Sync/SyncTombstones.h"

namespace {

// The id must be one of Pinboard::defaults(), as promptsID and favoritesID are expected to be. The
// assertion checks this only in builds that have assertions on, so a new caller must not pass a
// user's board.
const Pinboard &builtInBoard(const QUuid &id)
{
    const QList<Pinboard> &defaults = Pinboard::defaults();
    const auto found = std::find_if(defaults.cbegin(), defaults.cend(),
                                    [&](const Pinboard &board) { return board.id() == id; });
    Q_ASSERT(found != defaults.cend());
    return *found;
}

bool hasBoard(const QList<Pinboard> &boards, const QUuid &id)
{
    return std::any_of(boards.cbegin(), boards.cend(),
                       [&](const Pinboard &board) { return board.id() == id; });
}

} // namespace

// The defaults, settings and scheduler of the environment are dereferenced unchecked and must be
// set. The file bookmarks may be null: the library then makes and owns its own, and
// m_fileBookmarks points to whichever is in use.
ClipboardHistoryStore::ClipboardHistoryStore(const Environment &environment, QObject *parent)
    : QObject(parent)
    , m_defaults(*environment.defaults)
    , m_settings(*environment.settings)
    , m_scheduler(*environment.scheduler)
    , m_ownFileBookmarks(environment.fileBookmarks ? nullptr : std::make_unique<FileBookmarks>(*environment.scheduler))
    , m_fileBookmarks(environment.fileBookmarks ? environment.fileBookmarks : m_ownFileBookmarks.get())
    , m_listings(*environment.scheduler)
    , m_limits(*environment.defaults, *environment.settings)
    , m_storage(environment.storageDirectory.isEmpty() ? ClipboardHistoryStorage::defaultStorageDirectory()
                                                       : environment.storageDirectory,
                *environment.scheduler)
{
    // Whatever is on the clipboard when the library is made is never captured.
    m_monitor = std::make_unique<ClipboardMonitor>(
        ClipboardMonitor::Environment{this, &m_settings, &m_scheduler, environment.pasteboard,
                                      environment.workspace, m_fileBookmarks});
    connect(m_monitor.get(), &ClipboardMonitor::monitoringChanged, this, &ClipboardHistoryStore::monitoringChanged);
    // A written image returns through this callback: ingest gives the capture to writeImage, and
    // the item exists only once finishImageCapture has run.
    m_media = std::make_unique<ClipboardMedia>(
        m_storage, environment.workspace, m_fileBookmarks,
        [this](const ClipboardMedia::WrittenImage &image) { finishImageCapture(image); });
    connect(m_media.get(), &ClipboardMedia::thumbnailReady, this, &ClipboardHistoryStore::thumbnailReady);
    // Written from any thread: acted on here, on the library's thread. A key set in this run applies
    // the limits and saves; a removed one (judged again) saves only when that removed something.
    const auto limitChanged = [this](const SettingItem &item) {
        if (!item.isStored()) {
            enforceLimits();
            return;
        }
        applyLimits(m_scheduler.now());
        scheduleSave();
    };
    connect(&m_settings.maxItems, &SettingItem::changed, this, [this, limitChanged] {
        m_limits.maxItemsChanged();
        limitChanged(m_settings.maxItems);
    });
    connect(&m_settings.retentionDays, &SettingItem::changed, this, [this, limitChanged] {
        m_limits.retentionChanged();
        limitChanged(m_settings.retentionDays);
    });
    // Boards come first: loadHistory ends in repairPinboardLinks, which clears links to boards not
    // in m_pinboards. The other way round, items would lose their boards and that loss would be
    // saved.
    loadPinboards();
    loadHistory();
    // Counted before the limits are applied, so items about to be dropped are included.
    m_limits.setUnpinnedAtStart(std::count_if(m_items.cbegin(), m_items.cend(),
                                              [](const ClipboardItem &item) { return !item.isPinned(); }));
    // No save is scheduled for what is removed here; the next save carries it.
    applyLimits(m_scheduler.now());
    // Collected after the limits ran, so files of items just dropped are not kept. If no history
    // could be read the set is empty too, but removeImagesExcept then refuses to sweep.
    QSet<QString> named;
    for (const ClipboardItem &item : std::as_const(m_items)) {
        if (item.imageFileName())
            named.insert(*item.imageFileName());
    }
    m_storage.removeImagesExcept(std::move(named));
}

// Defined here, where the types held by unique_ptr are complete and can be deleted.
ClipboardHistoryStore::~ClipboardHistoryStore() = default;

// --- Published lists -----------------------------------------------------------------------------

void ClipboardHistoryStore::setItems(QList<ClipboardItem> items)
{
    // An equal list changes nothing: no signal goes out and the cached recency order and search
    // index survive.
    if (items == m_items)
        return;
    m_items = std::move(items);
    // The mirror and the listings are brought up to date before the signal, so that a directly
    // connected slot sees them agree with m_items.
    m_syncMirror.setItems(m_items);
    m_listings.itemsChanged();
    Q_EMIT itemsChanged();
}

void ClipboardHistoryStore::setPinboards(QList<Pinboard> pinboards)
{
    if (pinboards == m_pinboards)
        return;
    m_pinboards = std::move(pinboards);
    m_syncMirror.setPinboards(m_pinboards);
    Q_EMIT pinboardsChanged();
}

// --- Files ---------------------------------------------------------------------------------------

void ClipboardHistoryStore::loadPinboards()
{
    QList<Pinboard> boards = m_storage.loadPinboards();
    // No usable file gives the default boards. A stored list that lacks only the prompts board
    // gets it appended at the end, after the user's own boards.
    if (boards.isEmpty())
        boards = Pinboard::defaults();
    else if (!hasBoard(boards, Pinboard::promptsID()))
        boards.append(builtInBoard(Pinboard::promptsID()));

    bool migrated = false;
    // Without the settings we can't know whether the one-time recolouring ran already: a board the
    // user made purple since then stays purple.
    if (!m_defaults.storedValuesLost() && !m_settings.promptsBoardOrangeMigrated.value()) {
        auto [recoloured, changed] = Pinboard::migratePromptsBoardColor(std::move(boards));
        boards = std::move(recoloured);
        migrated = changed;
        // Set even when no colour changed, so that the migration is tried once and a later start
        // leaves the board alone.
        m_settings.promptsBoardOrangeMigrated.set(true);
    }

    setPinboards(std::move(boards));
    // Defaults or an appended prompts board alone are not written: the next start would add them
    // again in the same way.
    if (migrated)
        savePinboards();
}

void ClipboardHistoryStore::loadHistory()
{
    std::optional<QList<ClipboardItem>> read = m_storage.loadHistory();
    if (!read)
        return;
    setItems(std::move(*read));
    m_listings.noteFutureDates(m_items);
    repairPinboardLinks();
}

void ClipboardHistoryStore::notifyLibraryWrite()
{
    // The callback is optional. It runs when a write is requested, not when the file is on disk,
    // and also while the storage has suspended its writes.
    if (m_onLibraryWrite)
        m_onLibraryWrite();
}

void ClipboardHistoryStore::scheduleSave()
{
    // The storage takes m_items as it is now, so call this after setItems; a later change needs
    // another call.
    m_storage.scheduleHistoryWrite(m_items);
    notifyLibraryWrite();
}

void ClipboardHistoryStore::savePinboards()
{
    m_storage.writePinboards(m_pinboards);
    notifyLibraryWrite();
}

void ClipboardHistoryStore::flushPendingSave()
{
    // An image still being written is let finish and becomes its item, which schedules a save.
    m_storage.saveQueue().flush();
    // Each image delivered here may pass through insert and schedule a save, so this must come
    // before writePendingHistory, or the new item would miss the snapshot.
    m_media->deliverWrittenImages();
    m_storage.writePendingHistory();
    // The history write was only queued by the line above; this second flush waits for it.
    m_storage.saveQueue().flush();
}

void ClipboardHistoryStore::repairPinboardLinks()
{
    // Boards left unread are still the user's: links to them are kept, not cleared and saved.
    if (!m_storage.pinboardWritesEnabled())
        return;
    QSet<QUuid> boardIDs;
    for (const Pinboard &board : std::as_const(m_pinboards))
        boardIDs.insert(board.id());

    // Links are cleared in a copy, so that many repairs lead to one itemsChanged and one save.
    QList<ClipboardItem> items = m_items;
    bool cleared = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const std::optional<QUuid> &link = items.at(i).pinboardID();
        if (!link || boardIDs.contains(*link))
            continue;
        if (*link == Pinboard::favoritesID()) {
            // Favorites is the one board an item can bring back: starring relies on it.
            QList<Pinboard> boards = m_pinboards;
            boards.prepend(builtInBoard(Pinboard::favoritesID()));
            setPinboards(std::move(boards));
            savePinboards();
            // Adding the id restores the board only once: with three items linked to a missing
            // Favorites, the first prepends and saves it, and the other two pass the check above.
            boardIDs.insert(Pinboard::favoritesID());
            continue;
        }
        items[i].setPinboardID(std::nullopt);
        cleared = true;
    }
    if (cleared) {
        setItems(std::move(items));
        scheduleSave();
    }
}

// Call this after setItems has taken the removed items out of m_items; otherwise they would still
// count as users of their files and nothing would be removed.
void ClipboardHistoryStore::removeUnreferencedImages(const QList<ClipboardItem> &removed)
{
    const bool anyImage = std::any_of(removed.cbegin(), removed.cend(), [](const ClipboardItem &item) {
        return item.imageFileName().has_value();
    });
    if (!anyImage)
        return;
    // An image is removed only when no remaining item names it: items may share a file.
    QSet<QString> keep;
    for (const ClipboardItem &item : std::as_const(m_items)) {
        if (item.imageFileName())
            keep.insert(*item.imageFileName());
    }
    for (const ClipboardItem &item : removed) {
        if (!item.imageFileName() || keep.contains(*item.imageFileName()))
            continue;
        // If two removed items name the same file, the first queues its removal and the second
        // finds the name in `keep` and is skipped.
        keep.insert(*item.imageFileName());   // once per file
        m_storage.removeImageFile(*item.imageFileName());
    }
}

// Only callers that want a removal recorded for sync use this; applyLimits and replaceLibrary drop
// items without calling it.
void ClipboardHistoryStore::recordTombstones(const QList<ClipboardItem> &removed)
{
    QStringList tombstones;
    tombstones.reserve(removed.size());
    for (const ClipboardItem &item : removed)
        tombstones.append(SyncTombstones::itemRecordName(item.id()));
    SyncTombstones::add(tombstones, syncDirectory());
}

// --- Limits --------------------------------------------------------------------------------------

void ClipboardHistoryStore::applyLimits(const QDateTime &now)
{
    // The limits edit this copy and return what they took out. Saving is left to the caller, and
    // the items are replaced before the images are checked, as removeUnreferencedImages requires.
    QList<ClipboardItem> items = m_items;
    const QList<ClipboardItem> removed = m_limits.apply(items, now, m_listings);
    if (removed.isEmpty())
        return;
    setItems(std::move(items));
    removeUnreferencedImages(removed);
}

void ClipboardHistoryStore::enforceLimits()
{
    const qsizetype count = m_items.size();
    applyLimits(m_scheduler.now());
    // Limits only take items out, so an equal count means nothing changed: going from 205 items to
    // 200 saves, staying at 200 does not.
    if (m_items.size() != count)
        scheduleSave();
}

int ClipboardHistoryStore::pinboardItemCount(const QUuid &pinboardID) const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [&](const ClipboardItem &item) {
        // An item without a board never matches, not even a null id, because an empty optional
        // differs from any value.
        return item.pinboardID() == pinboardID;
    }));
}

// --- Pinboards -----------------------------------------------------------------------------------

std::optional<Pinboard> ClipboardHistoryStore::pinboardWithID(const std::optional<QUuid> &id) const
{
    if (!id)
        return std::nullopt;
    for (const Pinboard &board : m_pinboards) {
        if (board.id() == *id)
            return board;
    }
    return std::nullopt;
}

// --- Cloud sync ----------------------------------------------------------------------------------

CloudSyncLibrary::Snapshot ClipboardHistoryStore::syncSnapshot() const
{
    // Answered from the mirror that setItems and setPinboards keep in step, not from the lists
    // themselves.
    return m_syncMirror.snapshot();
}

void ClipboardHistoryStore::applySyncedLibrary(const Transform &transform)
{
    // A blocking queued call to one's own thread would deadlock, so there the transform runs
    // directly. From another thread the caller waits until it is done, which is why `transform`
    // can be captured by reference; the library's thread must be running its event loop and not be
    // waiting for the caller.
    if (QThread::currentThread() == thread()) {
        replaceLibrary(transform);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, &transform] { replaceLibrary(transform); }, Qt::BlockingQueuedConnection);
}

QString ClipboardHistoryStore::imageURL(const QString &imageFileName) const
{
    // The result is a file path rather than a URL, and empty when the name is not a plain file
    // name.
    return m_storage.imagePath(imageFileName);
}

void ClipboardHistoryStore::replaceLibrary(const Transform &transform)
{
    // Kept to find out afterwards which items left, whether through the transform or the limits.
    const QList<ClipboardItem> old = m_items;
    QList<ClipboardItem> items = m_items;
    QList<Pinboard> boards = m_pinboards;
    if (transform)
        transform(items, boards);
    if (!hasBoard(boards, Pinboard::promptsID()))
        boards.append(builtInBoard(Pinboard::promptsID()));
    // Both lists must be in place before repairPinboardLinks compares them, and boards go first so
    // that slots on itemsChanged already find the new ones.
    setPinboards(std::move(boards));
    setItems(std::move(items));
    m_listings.noteFutureDates(m_items);

    repairPinboardLinks();
    applyLimits(m_scheduler.now());

    // Image files of items that left, unless a present item still names them (a merged item may
    // share the file of one it replaced).
    QSet<QUuid> present;
    // With A and B before and B and C after, only A has left; its file is removed unless B or C
    // names it.
    for (const ClipboardItem &item : std::as_const(m_items))
        present.insert(item.id());
    QList<ClipboardItem> left;
    for (const ClipboardItem &item : old) {
        if (!present.contains(item.id()))
            left.append(item);
    }
    removeUnreferencedImages(left);

    // Both files are saved even if the transform changed nothing, unlike the signals, which need a
    // real difference.
    scheduleSave();
    savePinboards();

    // This looks at the whole library, so images that were here before the merge and still have no
    // text also cause the signal.
    if (std::any_of(m_items.cbegin(), m_items.cend(), [](const ClipboardItem &item) {
            return item.kind() == ClipboardItemKind::image && !item.recognizedText();
        }))
        Q_EMIT imagesWithoutTextArrived();
}

// --- Capture -------------------------------------------------------------------------------------

void ClipboardHistoryStore::ingest(const ClipboardCapture &capture,
                                   const std::optional<QString> &sourceBundleID,
                                   const std::optional<QString> &sourceAppName, const QDateTime &date)
{
    ingest(capture, sourceBundleID, sourceAppName, date, false);
}

void ClipboardHistoryStore::ingest(const ClipboardCapture &capture,
                                   const std::optional<QString> &sourceBundleID,
                                   const std::optional<QString> &sourceAppName, const QDateTime &date,
                                   bool concealed)
{
    // Content we hold already is refreshed, wherever it is: history or board, manual or not.
    if (const std::optional<qsizetype> index = indexOfContent(capture.contentHash)) {
        // The item keeps its place in the list; its new last use is what moves it up in the
        // recency order. Rich text is only filled in when missing, never replaced.
        QList<ClipboardItem> items = m_items;
        ClipboardItem &item = items[*index];
        item.setLastUsedAt(date);
        item.setManual(false);
        if (!item.rtfData() && capture.rtfData)
            item.setRtfData(capture.rtfData);
        // Copied before the list is moved away, because `item` refers into that list.
        const ClipboardItem refreshed = item;
        setItems(std::move(items));
        scheduleSave();
        if (m_onCapture)
            m_onCapture(refreshed);
        return;
    }

    // An image goes to the media writer and gets no item yet. An image capture without data falls
    // through and is inserted like text.
    if (capture.kind == ClipboardItemKind::image && capture.imageData) {
        m_media->writeImage(capture, sourceBundleID, sourceAppName, date);
        return;
    }

    // A secret kept because secrets aren't skipped is hidden; so is what was made of hidden items.
    const bool hidden = concealed
        || (capture.text && capture.kind != ClipboardItemKind::file
            && SensitiveContentDetector::containsSecret(*capture.text));
    // The three empty values after the file paths are the image's file name, width and height,
    // which finishImageCapture fills in. The date is passed twice, since a new item's last use is
    // its capture.
    insert(ClipboardItem(QUuid::createUuid(), capture.kind, capture.text, capture.rtfData,
                         capture.filePaths, std::nullopt, std::nullopt, std::nullopt, sourceBundleID,
                         sourceAppName, date, date, std::nullopt, std::nullopt, false,
                         capture.contentHash, hidden));
}

void ClipboardHistoryStore::finishImageCapture(const ClipboardMedia::WrittenImage &image)
{
    // No pixel size means that no image was stored. The link text then goes through ingest, so a
    // link already held is refreshed instead of added twice, and the signal still reports the
    // image as failed.
    if (!image.pixelSize) {
        // Nothing stored; a later copy of the same picture tries again. A link that came with
        // data that is no picture is still the link the user copied.
        if (image.linkText)
            ingest(ClipboardCapture::fromText(*image.linkText), image.sourceBundleID, image.sourceAppName,
                   image.date, false);
        Q_EMIT imageCaptureFinished(image.contentHash, false);
        return;
    }
    // Uses the id and date that came with the capture, so a slow write does not make the picture
    // look newer than something copied after it.
    insert(ClipboardItem(image.id, ClipboardItemKind::image, std::nullopt, std::nullopt, std::nullopt,
                         image.fileName, image.pixelSize->width(), image.pixelSize->height(),
                         image.sourceBundleID, image.sourceAppName, image.date, image.date, std::nullopt,
                         std::nullopt, false, image.contentHash));
    // Sent after insert, so a receiver can look the item up by its hash, provided the limits kept
    // it.
    Q_EMIT imageCaptureFinished(image.contentHash, true);
}

// Doesn't look for duplicates; ingest does that before coming here. Appending is enough because
// the listings sort by last use.
void ClipboardHistoryStore::insert(const ClipboardItem &item)
{
    QList<ClipboardItem> items = m_items;
    items.append(item);
    setItems(std::move(items));
    // Applied before the save is scheduled, so the snapshot is already trimmed.
    applyLimits(m_scheduler.now());
    scheduleSave();
    if (m_onCapture)
        m_onCapture(item);
}

// The index holds only until the next setItems; look it up again after any change.
std::optional<qsizetype> ClipboardHistoryStore::indexOfItem(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id() == id)
            return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> ClipboardHistoryStore::indexOfContent(const QString &contentHash) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).contentHash() == contentHash)
            return i;
    }
    return std::nullopt;
}

// --- Write-back and media -------------------------------------------------------------------------

bool ClipboardHistoryStore::copyToPasteboard(const ClipboardItem &item, bool plainText)
{
    if (!writeToPasteboard(item, plainText))
        return false;
    // Reached only after a successful write, so a failed copy leaves the item's last use alone.
    markUsed(item.id(), m_scheduler.now());
    return true;
}

bool ClipboardHistoryStore::copyItemsToPasteboard(const QList<ClipboardItem> &items, bool plainText)
{
    // One item takes the path that also marks it as used; an empty list goes to writeSeveral like
    // a longer one.
    if (items.size() == 1)
        return copyToPasteboard(items.first(), plainText);
    return m_monitor->writeSeveral(items);
}

std::optional<QString> ClipboardHistoryStore::combinedText(const QList<ClipboardItem> &items)
{
    return ClipboardWriteBack::combinedText(items);
}

std::optional<ClipboardItem> ClipboardHistoryStore::itemWithContent(const QString &contentHash) const
{
    // Returns a copy, which stays valid when the list is replaced.
    if (const std::optional<qsizetype> index = indexOfContent(contentHash))
        return m_items.at(*index);
    return std::nullopt;
}
