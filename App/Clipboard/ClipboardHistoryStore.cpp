#include "App/Clipboard/ClipboardHistoryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "App/Clipboard/ClipboardImage.h"
#include "App/Clipboard/ClipboardWriteBack.h"
#include "App/Clipboard/ImageTextRecognizer.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/Pasteboard.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/Workspace.h"
#include "Kit/Model/ClipboardContentClassifier.h"
#include "Kit/Model/SensitiveContentDetector.h"
#include "Kit/Support/PrivateFiles.h"
#include "Kit/Support/Text.h"
#include "Kit/Sync/SyncTombstones.h"

namespace {

constexpr qint64 millisecondsPerDay = 86'400'000;
constexpr qsizetype maxPinboardNameLength = 40;
constexpr qsizetype maxCustomTitleLength = 120;
constexpr int recognitionBatchSize = 40;

// A custom title as stored: trimmed, cut to its length; none when nothing is left.
std::optional<QString> customTitle(const std::optional<QString> &title)
{
    if (!title)
        return std::nullopt;
    const QString trimmed = Text::trimmedWhitespaceAndNewlines(*title);
    if (trimmed.isEmpty())
        return std::nullopt;
    return Text::leftGraphemes(trimmed, maxCustomTitleLength);
}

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

// After a failed read of one of the store's files: a missing file is no harm, an undecodable one
// is moved aside, and one that can't be read or moved stays in place for the user. False when
// the file stayed, so that this run must not write over it.
bool setAsideUnusable(const ClipboardHistoryFiles::ReadError &error, const QString &path,
                      const QString &stem, const QString &changes, qint64 unixSeconds)
{
    using Kind = ClipboardHistoryFiles::ReadError::Kind;
    if (error.kind == Kind::missing)
        return true;
    if (error.kind == Kind::unreadable) {
        qCWarning(lcClipboard).noquote()
            << QStringLiteral("Orbelle Clipboard: could not read %1 (%2); left the file in place, "
                              "%3 changes are not saved in this run")
                   .arg(stem, error.message, changes);
        return false;
    }
    const auto moved = ClipboardHistoryFiles::moveAside(path, stem, unixSeconds);
    if (moved) {
        qCWarning(lcClipboard).noquote()
            << QStringLiteral("Orbelle Clipboard: could not read %1 (%2), moved it to %3")
                   .arg(stem, error.message, moved.value());
        return true;
    }
    qCWarning(lcClipboard).noquote()
        << QStringLiteral("Orbelle Clipboard: could not read %1 (%2) nor move it aside (%3); left "
                          "the file in place, %4 changes are not saved in this run")
               .arg(stem, error.message, moved.error(), changes);
    return false;
}

// A removal that found the storage folder or its "Images" folder not ours (a link, another user's)
// is reported once per store: the folder stays untouched, and the log says why.
void reportUntrustedImages(const ClipboardHistoryFiles::ImageRemoval &removal, std::atomic<bool> &reported)
{
    using PrivateFiles::FolderTrust;
    if (removal.trust == FolderTrust::ours || removal.trust == FolderTrust::missing)
        return;
    if (reported.exchange(true))
        return;
    qCWarning(lcClipboard).noquote()
        << QStringLiteral("Orbelle Clipboard: %1 is %2; no image file is removed from it")
               .arg(removal.failedAt, PrivateFiles::describe(removal.trust));
}

} // namespace

// The one history write that may wait on the save queue. A newer snapshot replaces the waiting
// one, so however long a write takes the file is never more than one write behind.
struct ClipboardHistoryStore::HistoryWriteSlot
{
    std::mutex mutex;
    std::optional<QList<ClipboardItem>> waiting;
};

// Images written on the save queue, waiting to become their items on the main thread.
struct ClipboardHistoryStore::FinishedImages
{
    struct Completion
    {
        QString contentHash;
        std::optional<QString> linkText;
        QUuid id;
        QString fileName;
        std::optional<QSize> pixelSize;
        std::optional<QString> sourceBundleID;
        std::optional<QString> sourceAppName;
        QDateTime date;
    };
    std::mutex mutex;
    std::deque<Completion> done;
};

namespace {

} // namespace

QString rawValue(ClipboardAccessState state)
{
    switch (state) {
    case ClipboardAccessState::allowed: return QStringLiteral("allowed");
    case ClipboardAccessState::asks: return QStringLiteral("asks");
    case ClipboardAccessState::denied: return QStringLiteral("denied");
    }
    return {};
}

std::optional<ClipboardAccessState> clipboardAccessStateFromRawValue(const QString &raw)
{
    for (ClipboardAccessState state :
         {ClipboardAccessState::allowed, ClipboardAccessState::asks, ClipboardAccessState::denied}) {
        if (rawValue(state) == raw)
            return state;
    }
    return std::nullopt;
}

ClipboardHistoryStore::ClipboardHistoryStore(const Environment &environment, QObject *parent)
    : QObject(parent)
    , m_storageDirectory(absoluteStorageDirectory(environment.storageDirectory.isEmpty()
                                                      ? defaultStorageDirectory()
                                                      : environment.storageDirectory))
    , m_defaults(environment.defaults)
    , m_settings(environment.defaults ? &AppSettings::of(*environment.defaults) : nullptr)
    , m_scheduler(environment.scheduler)
    , m_historySlot(std::make_shared<HistoryWriteSlot>())
    , m_pasteboard(environment.pasteboard)
    , m_workspace(environment.workspace)
    , m_fileBookmarks(*environment.scheduler)
    , m_finishedImages(std::make_shared<FinishedImages>())
    , m_untrustedImagesReported(std::make_shared<std::atomic<bool>>(false))
    , m_thumbnailDecoders(std::make_unique<QThreadPool>())
{
    m_thumbnailDecoders->setMaxThreadCount(thumbnailDecoderCount());
    Q_ASSERT(m_defaults && m_scheduler);
    if (environment.recognizer)
        m_imageTextRecognizer = new ImageTextRecognizer(*this, *environment.recognizer, this);
    // Whatever is on the clipboard when the store is made is never captured.
    if (m_pasteboard)
        m_lastChangeCount = m_pasteboard->changeCount();
    judgeCapAsAtStart();
    judgeRetentionAsAtStart();
    if (m_defaults->storedValuesLost()) {
        qCWarning(lcClipboard).noquote()
            << QStringLiteral("Orbelle Clipboard: the settings could not be read; the item cap and "
                              "retention remove nothing in this run unless they are set again");
    }
    // Written from any thread: acted on here, on the store's thread.
    connect(&m_settings->maxItems, &SettingItem::changed, this, &ClipboardHistoryStore::maxItemsSettingChanged);
    connect(&m_settings->retentionDays, &SettingItem::changed, this, &ClipboardHistoryStore::retentionSettingChanged);
    // Folders of ours that others could read are made private again: they hold the clipboard. A
    // folder that is a link or another user's is used for nothing destructive: said once, here.
    PrivateFiles::tightenFolder(m_storageDirectory);
    PrivateFiles::tightenFolder(imagesDirectory());
    {
        const PrivateFiles::OwnFolder images =
            PrivateFiles::OwnFolder::open(m_storageDirectory, {QStringLiteral("Images")});
        reportUntrustedImages({images.trust(), images.failedAt(), 0}, *m_untrustedImagesReported);
    }
    loadPinboards();
    loadHistory();
    m_unpinnedAtStart = std::count_if(m_items.cbegin(), m_items.cend(),
                                      [](const ClipboardItem &item) { return !item.isPinned(); });
    logMaxItemsInForce();
    applyLimits(m_scheduler->now());
    removeOrphanImages();
}

ClipboardHistoryStore::~ClipboardHistoryStore()
{
    // Decodes not started are dropped; those running finish before the store's members go.
    m_thumbnailDecoders->clear();
    m_thumbnailDecoders->waitForDone();
    // A save still waiting for its deadline is written now rather than lost; the queue, destroyed
    // first among the members, runs it before its thread ends.
    if (m_saveWork.isActive() && m_pendingSave) {
        m_saveWork.cancel();
        m_firstUnsavedChange.reset();
        submitHistoryWrite(m_pendingSave->snapshot);
    }
}

QString ClipboardHistoryStore::absoluteStorageDirectory(const QString &storageDirectory)
{
    return QDir::cleanPath(QFileInfo(storageDirectory).absoluteFilePath());
}

void ClipboardHistoryStore::readHistoryAhead(const QString &storageDirectory)
{
    ClipboardHistoryFiles::readHistoryAhead(absoluteStorageDirectory(storageDirectory)
                                            + QStringLiteral("/history.json"));
}

QString ClipboardHistoryStore::defaultStorageDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Orbelle/Clipboard");
}

// --- Settings ------------------------------------------------------------------------------------

void ClipboardHistoryStore::judgeCapAsAtStart()
{
    // A size read from the settings (also one stored as text or out of range, read as the nearest
    // valid size) is the user's; none stored, or one that can't be read, leaves the default. A
    // settings file that is there but could not be read held the user's cap: the fall-back must
    // not trim a history the user chose to keep longer. A fresh install (no file) has its default,
    // and it applies.
    const bool lost = m_defaults->storedValuesLost();
    m_capChosen = m_settings->maxItems.storedValue().has_value() && !lost;
    m_capHeld = lost;
}

void ClipboardHistoryStore::judgeRetentionAsAtStart()
{
    m_retentionHeld = m_defaults->storedValuesLost();
}

qsizetype ClipboardHistoryStore::maxItemsInForce() const
{
    const qsizetype limit = std::max<qint64>(m_settings->maxItems.value(), 0);
    return m_capChosen ? limit : std::max(limit, m_unpinnedAtStart);
}

void ClipboardHistoryStore::logMaxItemsInForce() const
{
    QString why;
    if (m_capHeld)
        why = QStringLiteral("the settings could not be read: the size removes nothing in this run");
    else if (m_capChosen)
        why = QStringLiteral("the size in the settings");
    else if (m_unpinnedAtStart > m_settings->maxItems.value())
        why = QStringLiteral("no size in the settings: not below the %1 unpinned items held at start")
                  .arg(m_unpinnedAtStart);
    else
        why = QStringLiteral("no size in the settings: the default");
    qCInfo(lcClipboard).noquote()
        << QStringLiteral("Orbelle Clipboard: history size in force: %1 (%2)").arg(maxItemsInForce()).arg(why);
}

void ClipboardHistoryStore::maxItemsSettingChanged()
{
    if (!m_settings->maxItems.isStored()) {
        // Removed ("Reset Settings"): the size is what a fresh start would make of it.
        judgeCapAsAtStart();
        enforceLimits();
        return;
    }
    const bool wasChosen = m_capChosen && !m_capHeld;
    m_capHeld = false;   // the user's own choice of this run
    m_capChosen = true;
    if (!wasChosen)
        logMaxItemsInForce();
    applyLimits(m_scheduler->now());
    scheduleSave();
}

void ClipboardHistoryStore::retentionSettingChanged()
{
    if (!m_settings->retentionDays.isStored()) {
        judgeRetentionAsAtStart();
        enforceLimits();
        return;
    }
    m_retentionHeld = false;
    applyLimits(m_scheduler->now());
    scheduleSave();
}

// --- Published lists -----------------------------------------------------------------------------

void ClipboardHistoryStore::setItems(QList<ClipboardItem> items)
{
    if (items == m_items)
        return;
    m_items = std::move(items);
    m_syncMirror.setItems(m_items);
    m_recencyOrder.reset();
    m_searchIndex.invalidate();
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

QString ClipboardHistoryStore::historyFilePath() const
{
    return m_storageDirectory + QStringLiteral("/history.json");
}

QString ClipboardHistoryStore::pinboardsFilePath() const
{
    return m_storageDirectory + QStringLiteral("/pinboards.json");
}

QString ClipboardHistoryStore::imagesDirectory() const
{
    return m_storageDirectory + QStringLiteral("/Images");
}

QString ClipboardHistoryStore::syncDirectory() const
{
    return QFileInfo(m_storageDirectory).dir().filePath(QStringLiteral("Sync"));
}

void ClipboardHistoryStore::loadPinboards()
{
    QList<Pinboard> boards;
    auto read = ClipboardHistoryFiles::readPinboards(pinboardsFilePath());
    if (read) {
        boards = std::move(read).value();
    } else {
        // Moved aside when undecodable, so that board names and colours stay recoverable.
        m_pinboardWritesSuspended =
            !setAsideUnusable(read.error(), pinboardsFilePath(), QStringLiteral("pinboards"),
                              QStringLiteral("board"), m_scheduler->now().toSecsSinceEpoch());
    }

    if (boards.isEmpty())
        boards = Pinboard::defaults();
    else if (!hasBoard(boards, Pinboard::promptsID()))
        boards.append(builtInBoard(Pinboard::promptsID()));

    bool migrated = false;
    // Without the settings we can't know whether the one-time recolouring ran already: a board the
    // user made purple since then stays purple.
    if (!m_defaults->storedValuesLost() && !m_settings->promptsBoardOrangeMigrated.value()) {
        auto [recoloured, changed] = Pinboard::migratePromptsBoardColor(std::move(boards));
        boards = std::move(recoloured);
        migrated = changed;
        m_settings->promptsBoardOrangeMigrated.set(true);
    }

    setPinboards(std::move(boards));
    if (migrated)
        savePinboards();
}

void ClipboardHistoryStore::loadHistory()
{
    auto read = ClipboardHistoryFiles::readHistory(historyFilePath());
    if (read) {
        m_historyWasRead = true;
        setItems(std::move(read).value());
        noteFutureDates();
        repairPinboardLinks();
        return;
    }
    // Only a missing file means an empty history: a save now would overwrite one we never read.
    m_historyWritesSuspended =
        !setAsideUnusable(read.error(), historyFilePath(), QStringLiteral("history"),
                          QStringLiteral("history"), m_scheduler->now().toSecsSinceEpoch());
}

void ClipboardHistoryStore::notifyLibraryWrite()
{
    if (m_onLibraryWrite)
        m_onLibraryWrite();
}

void ClipboardHistoryStore::scheduleSave()
{
    if (!m_historyWritesSuspended) {
        m_pendingSave = PendingSave{m_items, false};
        const QDateTime now = m_scheduler->now();
        // A clock set back restarts the ceiling rather than pushing it away.
        if (!m_firstUnsavedChange || *m_firstUnsavedChange > now)
            m_firstUnsavedChange = now;
        const auto waited = std::chrono::milliseconds(m_firstUnsavedChange->msecsTo(now));
        const auto delay = std::clamp(saveCeiling - waited, std::chrono::milliseconds(0), saveDelay);
        // Replacing the handle cancels the previous save if it has not run yet.
        m_saveWork = m_scheduler->asyncAfter(delay, [this, snapshot = m_items] {
            m_firstUnsavedChange.reset();
            submitHistoryWrite(snapshot);
        });
    }
    notifyLibraryWrite();
}

void ClipboardHistoryStore::savePinboards()
{
    if (!m_pinboardWritesSuspended) {
        m_saveQueue.async([snapshot = m_pinboards, folder = m_storageDirectory,
                           path = pinboardsFilePath()] {
            QString error;
            if (!ClipboardHistoryFiles::writePinboards(snapshot, folder, path, &error))
                qCWarning(lcClipboard).noquote()
                    << QStringLiteral("Orbelle Clipboard: could not write pinboards.json (%1)").arg(error);
        });
    }
    notifyLibraryWrite();
}

void ClipboardHistoryStore::submitHistoryWrite(QList<ClipboardItem> snapshot)
{
    bool jobWaiting = false;
    {
        std::lock_guard lock(m_historySlot->mutex);
        jobWaiting = m_historySlot->waiting.has_value();
        m_historySlot->waiting = std::move(snapshot);
    }
    if (jobWaiting)
        return;   // the job already on the queue writes this newer snapshot
    m_saveQueue.async([slot = m_historySlot, folder = m_storageDirectory, path = historyFilePath()] {
        QList<ClipboardItem> items;
        {
            std::lock_guard lock(slot->mutex);
            if (!slot->waiting)
                return;
            items = std::move(*slot->waiting);
            slot->waiting.reset();
        }
        QString error;
        if (!ClipboardHistoryFiles::writeHistory(items, folder, path, &error))
            qCWarning(lcClipboard).noquote()
                << QStringLiteral("Orbelle Clipboard: could not write history.json (%1)").arg(error);
    });
}

void ClipboardHistoryStore::flushPendingSave()
{
    // An image still being written is let finish and becomes its item, which schedules a save.
    m_saveQueue.flush();
    deliverFinishedImages();
    if (m_pendingSave && !m_pendingSave->flushed) {
        // Written again even when its timed run already happened: it holds the latest snapshot.
        m_saveWork.cancel();
        m_firstUnsavedChange.reset();
        submitHistoryWrite(m_pendingSave->snapshot);
        m_pendingSave->flushed = true;
    }
    m_saveQueue.flush();
}

void ClipboardHistoryStore::repairPinboardLinks()
{
    // Boards left unread are still the user's: links to them are kept, not cleared and saved.
    if (m_pinboardWritesSuspended)
        return;
    QSet<QUuid> boardIDs;
    for (const Pinboard &board : std::as_const(m_pinboards))
        boardIDs.insert(board.id());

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

void ClipboardHistoryStore::removeOrphanImages()
{
    // Only a history read and decoded in this run tells which images are orphans. A missing file
    // (perhaps moved away for a moment), one moved aside or one left unread names images we don't
    // know of: they stay for the run that reads it.
    if (!m_historyWasRead || m_historyWritesSuspended) {
        qCInfo(lcClipboard) << "no history was read in this run; image files are not swept";
        return;
    }
    QSet<QString> named;
    for (const ClipboardItem &item : std::as_const(m_items)) {
        if (item.imageFileName())
            named.insert(*item.imageFileName());
    }
    m_saveQueue.async([folder = m_storageDirectory, named = std::move(named),
                       reported = m_untrustedImagesReported] {
        // A history moved aside in an earlier run still names its images: while it lies there to
        // be recovered, nothing is swept.
        if (ClipboardHistoryFiles::hasMovedAsideHistory(folder)) {
            qCInfo(lcClipboard) << "a history moved aside is kept beside; image files are not swept";
            return;
        }
        reportUntrustedImages(ClipboardHistoryFiles::removeImagesExcept(folder, named), *reported);
    });
}

void ClipboardHistoryStore::removeImageFileLater(const QString &imageFileName)
{
    if (!ClipboardHistoryFiles::isPlainFileName(imageFileName)) {
        qCDebug(lcClipboard) << "image name is not a plain file name; nothing removed";
        return;
    }
    m_saveQueue.async([folder = m_storageDirectory, name = imageFileName,
                       reported = m_untrustedImagesReported] {
        reportUntrustedImages(ClipboardHistoryFiles::removeImage(folder, name), *reported);
    });
}

void ClipboardHistoryStore::deleteImageFile(const ClipboardItem &item)
{
    removeUnreferencedImages({item});
}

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
        keep.insert(*item.imageFileName());   // once per file
        removeImageFileLater(*item.imageFileName());
    }
}

// --- Limits and listings -------------------------------------------------------------------------

void ClipboardHistoryStore::applyLimits(const QDateTime &now)
{
    QList<ClipboardItem> items = m_items;
    QList<ClipboardItem> removed;

    const qint64 retentionDays = m_settings->retentionDays.value();
    if (retentionDays > 0 && !m_retentionHeld) {
        const qint64 cutOff = now.toMSecsSinceEpoch() - retentionDays * millisecondsPerDay;
        QList<ClipboardItem> kept;
        kept.reserve(items.size());
        for (const ClipboardItem &item : std::as_const(items)) {
            if (!item.isPinned() && item.lastUsedAt().toMSecsSinceEpoch() < cutOff)
                removed.append(item);
            else
                kept.append(item);
        }
        if (!removed.isEmpty())
            items = std::move(kept);
    }

    // The cap: unpinned items (manual ones too) beyond maxItems, least recently used first; on equal
    // dates the later one in `items` goes first.
    std::vector<qsizetype> unpinned;
    unpinned.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items.at(i).isPinned())
            unpinned.push_back(i);
    }
    const qsizetype limit = maxItemsInForce();
    if (!m_capHeld && qsizetype(unpinned.size()) > limit) {
        const qint64 nowMs = now.toMSecsSinceEpoch();
        std::vector<qint64> lastUsed(size_t(items.size()));
        for (qsizetype i : unpinned)
            lastUsed[size_t(i)] = recencyKey(items.at(i), nowMs);
        std::stable_sort(unpinned.begin(), unpinned.end(), [&](qsizetype a, qsizetype b) {
            return lastUsed[size_t(a)] > lastUsed[size_t(b)];
        });
        std::vector<bool> overCap(size_t(items.size()), false);
        for (size_t k = size_t(limit); k < unpinned.size(); ++k)
            overCap[size_t(unpinned[k])] = true;
        QList<ClipboardItem> kept;
        kept.reserve(limit + (items.size() - qsizetype(unpinned.size())));
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (overCap[size_t(i)])
                removed.append(items.at(i));
            else
                kept.append(items.at(i));
        }
        items = std::move(kept);
    }

    if (removed.isEmpty())
        return;
    setItems(std::move(items));
    removeUnreferencedImages(removed);
}

void ClipboardHistoryStore::enforceLimits()
{
    const qsizetype count = m_items.size();
    applyLimits(m_scheduler->now());
    if (m_items.size() != count)
        scheduleSave();
}

void ClipboardHistoryStore::noteFutureDates()
{
    const qint64 nowMs = m_scheduler->now().toMSecsSinceEpoch();
    for (const ClipboardItem &item : std::as_const(m_items)) {
        if (item.lastUsedAt().toMSecsSinceEpoch() > nowMs && !m_futureDatesSeenAt.contains(item.id()))
            m_futureDatesSeenAt.insert(item.id(), nowMs);
    }
}

qint64 ClipboardHistoryStore::recencyKey(const ClipboardItem &item, qint64 nowMs) const
{
    const qint64 lastUsed = item.lastUsedAt().toMSecsSinceEpoch();
    if (lastUsed <= nowMs)
        return lastUsed;
    // A date still to come (a clock set back, a synced device with a wrong clock) counts as the
    // moment we first saw it: as recent as anything then, older than every copy made since, so a
    // fresh copy is never the one its own insert evicts.
    const auto seen = m_futureDatesSeenAt.constFind(item.id());
    if (seen != m_futureDatesSeenAt.cend())
        return seen.value();
    m_futureDatesSeenAt.insert(item.id(), nowMs);
    return nowMs;
}

const QList<qsizetype> &ClipboardHistoryStore::recencyOrder() const
{
    if (!m_recencyOrder) {
        const qsizetype count = m_items.size();
        const qint64 nowMs = m_scheduler->now().toMSecsSinceEpoch();
        std::vector<qint64> lastUsed(static_cast<size_t>(count));
        QList<qsizetype> order(count);
        for (qsizetype i = 0; i < count; ++i) {
            lastUsed[size_t(i)] = recencyKey(m_items.at(i), nowMs);
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return lastUsed[size_t(a)] > lastUsed[size_t(b)];
        });
        m_recencyOrder = std::move(order);
    }
    return *m_recencyOrder;
}

QList<ClipboardItem> ClipboardHistoryStore::historyItems() const
{
    QList<ClipboardItem> result;
    for (qsizetype index : recencyOrder()) {
        const ClipboardItem &item = m_items.at(index);
        if (!item.isManual())
            result.append(item);
    }
    return result;
}

QList<ClipboardItem> ClipboardHistoryStore::pinboardItems(const QUuid &pinboardID) const
{
    QList<ClipboardItem> result;
    for (qsizetype index : recencyOrder()) {
        const ClipboardItem &item = m_items.at(index);
        if (item.pinboardID() == pinboardID)
            result.append(item);
    }
    return result;
}

int ClipboardHistoryStore::pinboardItemCount(const QUuid &pinboardID) const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [&](const ClipboardItem &item) {
        return item.pinboardID() == pinboardID;
    }));
}

std::optional<ClipboardItem> ClipboardHistoryStore::latestItem() const
{
    const qint64 nowMs = m_scheduler->now().toMSecsSinceEpoch();
    const ClipboardItem *latest = nullptr;
    qint64 latestKey = 0;
    for (const ClipboardItem &item : m_items) {
        if (item.isManual())
            continue;
        const qint64 key = recencyKey(item, nowMs);
        if (!latest || key > latestKey) {
            latest = &item;
            latestKey = key;
        }
    }
    if (!latest)
        return std::nullopt;
    return *latest;
}

ClipboardItemsView ClipboardHistoryStore::search(const QString &query,
                                                 std::optional<ClipboardItemKind> kind,
                                                 std::optional<QUuid> pinboardID) const
{
    const ClipboardSearchIndex::Query folded(Text::trimmedWhitespaceAndNewlines(query));
    if (folded.isEmpty())
        m_searchIndex.updateFacts(m_items);
    else
        m_searchIndex.update(m_items);
    std::vector<quint8> &marks = m_searchMatches;
    m_searchIndex.mark(folded, pinboardID, kind, marks);
    // The hits in recency order, as indices into the items: the result touches no item.
    qsizetype found = 0;
    for (const quint8 mark : marks)
        found += mark;
    QList<qsizetype> indices;
    indices.reserve(found);
    for (const qsizetype index : recencyOrder()) {
        if (marks[size_t(index)])
            indices.append(index);
    }
    return ClipboardItemsView(m_items, std::move(indices));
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

Pinboard ClipboardHistoryStore::createPinboard(const QString &name, std::optional<PinboardColor> color)
{
    const QString trimmed = Text::trimmedWhitespaceAndNewlines(name);
    QList<PinboardColor> used;
    used.reserve(m_pinboards.size());
    for (const Pinboard &board : std::as_const(m_pinboards))
        used.append(board.color);
    Pinboard board(QUuid::createUuid(),
                   trimmed.isEmpty() ? QStringLiteral("Pinboard")
                                     : Text::leftGraphemes(trimmed, maxPinboardNameLength),
                   color.value_or(suggestedPinboardColor(used)), Pinboard::Kind::standard,
                   m_scheduler->now());
    QList<Pinboard> boards = m_pinboards;
    boards.append(board);
    setPinboards(std::move(boards));
    savePinboards();
    return board;
}

void ClipboardHistoryStore::updatePinboard(const QUuid &id, const std::optional<QString> &name,
                                           std::optional<PinboardColor> color)
{
    const auto found = std::find_if(m_pinboards.cbegin(), m_pinboards.cend(),
                                    [&](const Pinboard &board) { return board.id() == id; });
    if (found == m_pinboards.cend())
        return;
    const qsizetype index = found - m_pinboards.cbegin();
    QList<Pinboard> boards = m_pinboards;
    if (name) {
        const QString trimmed = Text::trimmedWhitespaceAndNewlines(*name);
        if (!trimmed.isEmpty())
            boards[index].name = Text::leftGraphemes(trimmed, maxPinboardNameLength);
    }
    if (color)
        boards[index].color = *color;
    setPinboards(std::move(boards));
    savePinboards();
}

void ClipboardHistoryStore::movePinboard(const QUuid &id, int offset)
{
    const auto found = std::find_if(m_pinboards.cbegin(), m_pinboards.cend(),
                                    [&](const Pinboard &board) { return board.id() == id; });
    if (found == m_pinboards.cend())
        return;
    const qsizetype index = found - m_pinboards.cbegin();
    const qsizetype target = std::clamp<qsizetype>(index + offset, 0, m_pinboards.size() - 1);
    if (target == index)
        return;
    QList<Pinboard> boards = m_pinboards;
    boards.move(index, target);
    setPinboards(std::move(boards));
    savePinboards();
}

void ClipboardHistoryStore::deletePinboard(const QUuid &id)
{
    if (id == Pinboard::promptsID() || !hasBoard(m_pinboards, id))
        return;

    // Manual items exist only in their board and go with it; captured ones return to the history.
    QList<ClipboardItem> items;
    QList<ClipboardItem> removed;
    items.reserve(m_items.size());
    for (const ClipboardItem &item : std::as_const(m_items)) {
        if (item.pinboardID() != id) {
            items.append(item);
        } else if (item.isManual()) {
            removed.append(item);
        } else {
            ClipboardItem unlinked = item;
            unlinked.setPinboardID(std::nullopt);
            items.append(std::move(unlinked));
        }
    }
    setItems(std::move(items));
    removeUnreferencedImages(removed);

    QList<Pinboard> boards;
    for (const Pinboard &board : std::as_const(m_pinboards)) {
        if (board.id() != id)
            boards.append(board);
    }
    setPinboards(std::move(boards));

    QStringList tombstones{SyncTombstones::boardRecordName(id)};
    for (const ClipboardItem &item : std::as_const(removed))
        tombstones.append(SyncTombstones::itemRecordName(item.id()));
    SyncTombstones::add(tombstones, syncDirectory());

    // No limits here: the copies the user was told go back to the history must still be there
    // afterwards. They count toward the cap and retention from the next capture on.
    scheduleSave();
    savePinboards();
}

// --- Cloud sync ----------------------------------------------------------------------------------

CloudSyncLibrary::Snapshot ClipboardHistoryStore::syncSnapshot() const
{
    return m_syncMirror.snapshot();
}

void ClipboardHistoryStore::applySyncedLibrary(const Transform &transform)
{
    if (QThread::currentThread() == thread()) {
        replaceLibrary(transform);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, &transform] { replaceLibrary(transform); }, Qt::BlockingQueuedConnection);
}

QString ClipboardHistoryStore::imageURL(const QString &imageFileName) const
{
    if (!ClipboardHistoryFiles::isPlainFileName(imageFileName))
        return {};
    return imagesDirectory() + QLatin1Char('/') + imageFileName;
}

void ClipboardHistoryStore::replaceLibrary(const Transform &transform)
{
    const QList<ClipboardItem> old = m_items;
    QList<ClipboardItem> items = m_items;
    QList<Pinboard> boards = m_pinboards;
    if (transform)
        transform(items, boards);
    if (!hasBoard(boards, Pinboard::promptsID()))
        boards.append(builtInBoard(Pinboard::promptsID()));
    setPinboards(std::move(boards));
    setItems(std::move(items));
    noteFutureDates();

    repairPinboardLinks();
    applyLimits(m_scheduler->now());

    // Image files of items that left, unless a present item still names them (a merged item may
    // share the file of one it replaced).
    QSet<QUuid> present;
    for (const ClipboardItem &item : std::as_const(m_items))
        present.insert(item.id());
    QList<ClipboardItem> left;
    for (const ClipboardItem &item : old) {
        if (!present.contains(item.id()))
            left.append(item);
    }
    removeUnreferencedImages(left);

    scheduleSave();
    savePinboards();

    if (m_imageTextRecognizer
        && std::any_of(m_items.cbegin(), m_items.cend(), [](const ClipboardItem &item) {
               return item.kind() == ClipboardItemKind::image && !item.recognizedText();
           }))
        m_imageTextRecognizer->backfill(recognitionBatchSize);
}

// --- Capture -------------------------------------------------------------------------------------

void ClipboardHistoryStore::setOnCapture(std::function<void(const ClipboardItem &)> handler)
{
    m_onCapture = std::move(handler);
}

void ClipboardHistoryStore::startMonitoring()
{
    if (m_pollTimer.isActive() || !m_pollConnections.isEmpty())
        return;
    // Whatever is on the clipboard now was there before we looked: it is not a copy.
    if (m_pasteboard)
        m_lastChangeCount = m_pasteboard->changeCount();
    if (m_pasteboard && m_pasteboard->announcesChanges()) {
        // The tick runs when something happened, from the event loop as a timer's would: a new
        // owner (which remembers the app in front as the copy is made) and each new content.
        // Queued, so that a write of ours has recorded its change count before the tick looks.
        // A tick already queued when monitoring stops does nothing.
        const auto tick = [this] {
            if (!m_pollConnections.isEmpty())
                pollPasteboard();
        };
        m_pollConnections = {
            connect(m_pasteboard, &Pasteboard::ownerChanged, this, tick, Qt::QueuedConnection),
            connect(m_pasteboard, &Pasteboard::changed, this, tick, Qt::QueuedConnection),
        };
    } else {
        m_pollTimer = m_scheduler->repeating(pollInterval, [this] { pollPasteboard(); });
    }
    if (!m_isMonitoring) {
        m_isMonitoring = true;
        Q_EMIT monitoringChanged(true);
    }
}

void ClipboardHistoryStore::stopMonitoring()
{
    m_pollTimer.cancel();
    for (const QMetaObject::Connection &connection : std::exchange(m_pollConnections, {}))
        disconnect(connection);
    if (m_isMonitoring) {
        m_isMonitoring = false;
        Q_EMIT monitoringChanged(false);
    }
}

void ClipboardHistoryStore::pollPasteboard()
{
    Q_ASSERT(QThread::currentThread() == thread());
    std::optional<RunningApplication> frontmost;
    if (m_workspace)
        frontmost = m_workspace->frontmostApplication();
    std::optional<QString> bundleID;
    std::optional<QString> appName;
    if (frontmost) {
        if (!frontmost->bundleIdentifier.isEmpty())
            bundleID = frontmost->bundleIdentifier;
        if (!frontmost->localizedName.isEmpty())
            appName = frontmost->localizedName;
    }
    // Remembered on every tick, changed clipboard or not: a copy made just before switching away
    // from an ignored app is still the ignored app's.
    const std::optional<QString> previous = std::exchange(m_previousFrontmostBundleID, bundleID);

    if (!m_pasteboard)
        return;
    const qint64 changeCount = m_pasteboard->changeCount();
    if (changeCount == m_lastChangeCount)
        return;
    // From here this content is consumed, whatever is decided: a copy made while paused is not
    // captured after resuming.
    m_lastChangeCount = changeCount;
    if (m_settings->paused.value())
        return;
    const QStringList ignoredList = m_settings->ignoredBundleIDs.value();
    const QSet<QString> ignored(ignoredList.cbegin(), ignoredList.cend());
    if (previous && SensitiveContentDetector::ignoresSource(ignored, *previous))
        return;
    ClipboardCaptureOutcome outcome = ClipboardCapture::read(*m_pasteboard, bundleID, m_settings->skipSecrets.value(),
                                                             ignored, ClipboardCaptureLimits{});
    if (!outcome.isCaptured())
        return;
    ingest(std::move(outcome).takeCapture(), bundleID, appName, m_scheduler->now());
}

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
        QList<ClipboardItem> items = m_items;
        ClipboardItem &item = items[*index];
        item.setLastUsedAt(date);
        item.setManual(false);
        if (!item.rtfData() && capture.rtfData)
            item.setRtfData(capture.rtfData);
        const ClipboardItem refreshed = item;
        setItems(std::move(items));
        scheduleSave();
        if (m_onCapture)
            m_onCapture(refreshed);
        return;
    }

    if (capture.kind == ClipboardItemKind::image && capture.imageData) {
        // The same picture still being written: one item is enough.
        if (m_pendingImageHashes.contains(capture.contentHash))
            return;
        m_pendingImageHashes.insert(capture.contentHash);
        const QUuid id = QUuid::createUuid();
        const QString fileName = id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
        // Decoding, encoding and writing stay off the main thread; the item appears once the
        // file is there. The job holds only values, and the store through its event queue.
        // The result waits in m_finishedImages, so that a quit can take it at once
        // (flushPendingSave) rather than lose it with the event queue.
        m_saveQueue.async([this, finished = m_finishedImages, bytes = *capture.imageData,
                           folder = imagesDirectory(), fileName, hash = capture.contentHash,
                           link = capture.linkText, id, sourceBundleID, sourceAppName, date] {
            const Result<QSize, QString> written = ClipboardImage::writePNGFile(bytes, folder, fileName);
            if (!written)
                qCWarning(lcClipboard).noquote() << "an image copy was not kept: it could not be stored:" << written.error();
            {
                std::lock_guard lock(finished->mutex);
                finished->done.push_back(
                    {hash, link, id, fileName,
                     written ? std::optional<QSize>(written.value()) : std::nullopt, sourceBundleID,
                     sourceAppName, date});
            }
            QMetaObject::invokeMethod(this, [this] { deliverFinishedImages(); }, Qt::QueuedConnection);
        });
        return;
    }

    // A secret kept because secrets aren't skipped is hidden; so is what was made of hidden items.
    const bool hidden = concealed
        || (capture.text && capture.kind != ClipboardItemKind::file
            && SensitiveContentDetector::containsSecret(*capture.text));
    insert(ClipboardItem(QUuid::createUuid(), capture.kind, capture.text, capture.rtfData,
                         capture.filePaths, std::nullopt, std::nullopt, std::nullopt, sourceBundleID,
                         sourceAppName, date, date, std::nullopt, std::nullopt, false,
                         capture.contentHash, hidden));
}

void ClipboardHistoryStore::deliverFinishedImages()
{
    for (;;) {
        FinishedImages::Completion next;
        {
            std::lock_guard lock(m_finishedImages->mutex);
            if (m_finishedImages->done.empty())
                return;
            next = std::move(m_finishedImages->done.front());
            m_finishedImages->done.pop_front();
        }
        finishImageCapture(next.contentHash, next.linkText, next.id, next.fileName, next.pixelSize,
                           next.sourceBundleID, next.sourceAppName, next.date);
    }
}

void ClipboardHistoryStore::finishImageCapture(const QString &contentHash,
                                               const std::optional<QString> &linkText,
                                               const QUuid &id,
                                               const QString &fileName, std::optional<QSize> pixelSize,
                                               const std::optional<QString> &sourceBundleID,
                                               const std::optional<QString> &sourceAppName,
                                               const QDateTime &date)
{
    m_pendingImageHashes.remove(contentHash);
    if (!pixelSize) {
        // Nothing stored; a later copy of the same picture tries again. A link that came with
        // data that is no picture is still the link the user copied.
        if (linkText)
            ingest(ClipboardCapture::fromText(*linkText), sourceBundleID, sourceAppName, date, false);
        Q_EMIT imageCaptureFinished(contentHash, false);
        return;
    }
    insert(ClipboardItem(id, ClipboardItemKind::image, std::nullopt, std::nullopt, std::nullopt,
                         fileName, pixelSize->width(), pixelSize->height(), sourceBundleID,
                         sourceAppName, date, date, std::nullopt, std::nullopt, false, contentHash));
    Q_EMIT imageCaptureFinished(contentHash, true);
}

void ClipboardHistoryStore::insert(const ClipboardItem &item)
{
    QList<ClipboardItem> items = m_items;
    items.append(item);
    setItems(std::move(items));
    applyLimits(m_scheduler->now());
    scheduleSave();
    if (m_onCapture)
        m_onCapture(item);
}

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

// --- Write-back ----------------------------------------------------------------------------------

bool ClipboardHistoryStore::copyToPasteboard(const ClipboardItem &item, bool plainText)
{
    if (!writeToPasteboard(item, plainText))
        return false;
    markUsed(item.id(), m_scheduler->now());
    return true;
}

void ClipboardHistoryStore::noteOwnWrite()
{
    if (m_pasteboard)
        m_lastChangeCount = m_pasteboard->changeCount();
}

bool ClipboardHistoryStore::writeToPasteboard(const ClipboardItem &item, bool plainText)
{
    if (!m_pasteboard)
        return false;
    QByteArray imageBytes;
    if (item.kind() == ClipboardItemKind::image) {
        // Read before anything is written: an image that is gone leaves the clipboard as it was.
        const QString path = item.imageFileName() ? imageURL(*item.imageFileName()) : QString();
        if (path.isEmpty())
            return false;
        auto read = PrivateFiles::readRegularFile(path, ClipboardImage::maxFileBytes);
        if (!read || read.value().isEmpty())
            return false;
        imageBytes = std::move(read.value());
    }
    if (!m_pasteboard->write({ClipboardWriteBack::itemFor(item, plainText, imageBytes)})) {
        qCWarning(lcPaste) << "the clipboard refused the write";
        return false;
    }
    // Apps that read only TIFF get one when it is made, on a worker: the PNG is the image.
    if (item.kind() == ClipboardItemKind::image && ClipboardImage::canEncodeTIFF()) {
        m_pasteboard->offerLater(PasteboardType::tiff,
                                 [imageBytes] { return ClipboardImage::tiffOf(imageBytes); });
    }
    if (const QStringList files = ClipboardWriteBack::filesHandedOut(item, plainText); !files.isEmpty())
        m_fileBookmarks.holdAccess(files, fileHoldOnPasteboard);
    // Our own write is no copy: the next tick must not see a change.
    m_lastChangeCount = m_pasteboard->changeCount();
    return true;
}

bool ClipboardHistoryStore::copyItemsToPasteboard(const QList<ClipboardItem> &items, bool plainText)
{
    if (items.isEmpty() || !m_pasteboard)
        return false;
    if (items.size() == 1)
        return copyToPasteboard(items.first(), plainText);
    // Worked out before the clipboard is touched: with nothing to write, the user's clipboard
    // stays as it was.
    const std::optional<PasteboardItem> written = ClipboardWriteBack::itemForSeveral(items);
    if (!written)
        return false;
    if (!m_pasteboard->write({*written})) {
        qCWarning(lcPaste) << "the clipboard refused the write";
        return false;
    }
    if (written->contains(PasteboardType::fileURL)) {
        QStringList paths;
        for (const ClipboardItem &item : items)
            paths += item.filePaths().value_or(QStringList());
        m_fileBookmarks.holdAccess(paths, fileHoldOnPasteboard);
    }
    m_lastChangeCount = m_pasteboard->changeCount();
    return true;
}

std::optional<QString> ClipboardHistoryStore::combinedText(const QList<ClipboardItem> &items)
{
    return ClipboardWriteBack::combinedText(items);
}

void ClipboardHistoryStore::markUsed(const QUuid &id, const QDateTime &date)
{
    const std::optional<qsizetype> index = indexOfItem(id);
    if (!index)
        return;
    QList<ClipboardItem> items = m_items;
    items[*index].setLastUsedAt(date);
    setItems(std::move(items));
    scheduleSave();
}

int ClipboardHistoryStore::thumbnailDecoderCount()
{
    return std::max(1, QThread::idealThreadCount() - 1);
}

bool ClipboardHistoryStore::isMakingThumbnail(const ClipboardItem &item, int maxPixelSize) const
{
    return item.imageFileName()
        && m_thumbnailsInFlight.contains(*item.imageFileName() + QLatin1Char('#') + QString::number(maxPixelSize));
}

std::optional<QImage> ClipboardHistoryStore::thumbnail(const ClipboardItem &item, int maxPixelSize)
{
    if (!item.imageFileName())
        return std::nullopt;
    const QString fileName = *item.imageFileName();
    const QString key = fileName + QLatin1Char('#') + QString::number(maxPixelSize);
    if (const QImage *cached = m_thumbnailCache.object(key))
        return *cached;
    const QString path = imageURL(fileName);
    if (path.isEmpty() || m_thumbnailsInFlight.contains(key))
        return std::nullopt;
    m_thumbnailsInFlight.insert(key);
    // Decoded on a worker; the store learns the result on its own thread. The latest request goes
    // first: it is for a card on screen now, earlier ones may have scrolled away.
    m_thumbnailDecoders->start([this, path, key, fileName, maxPixelSize] {
        Result<QImage, QString> made = ClipboardImage::thumbnailOfFile(path, maxPixelSize);
        std::optional<QImage> image;
        if (made)
            image = std::move(made.value());
        QMetaObject::invokeMethod(
            this,
            [this, key, fileName, maxPixelSize, image = std::move(image)] {
                m_thumbnailsInFlight.remove(key);
                if (!image)
                    return;   // not cached: the next request tries again
                m_thumbnailCache.insert(key, new QImage(*image));
                Q_EMIT thumbnailReady(fileName, maxPixelSize);
            },
            Qt::QueuedConnection);
    }, ++m_thumbnailRequests);
    return std::nullopt;
}

std::optional<QUrl> ClipboardHistoryStore::openableURL(const ClipboardItem &item)
{
    if (item.kind() == ClipboardItemKind::url) {
        if (!item.text())
            return std::nullopt;
        // Only what the classifier takes for a link: a link item's text may have been edited into
        // any scheme, and a desktop handler for some schemes runs commands.
        const QString trimmed = Text::trimmedWhitespaceAndNewlines(*item.text());
        if (!ClipboardContentClassifier::isURL(trimmed))
            return std::nullopt;
        const QUrl url(trimmed);
        if (!url.isValid() || url.scheme().isEmpty())
            return std::nullopt;
        return url;
    }
    if (item.kind() == ClipboardItemKind::file && item.filePaths() && !item.filePaths()->isEmpty()
        && !item.filePaths()->first().isEmpty())
        return QUrl::fromLocalFile(item.filePaths()->first());
    return std::nullopt;
}

bool ClipboardHistoryStore::canOpen(const ClipboardItem &item)
{
    return openableURL(item).has_value();
}

void ClipboardHistoryStore::open(const ClipboardItem &item)
{
    const std::optional<QUrl> url = openableURL(item);
    if (!url) {
        if (m_workspace)
            m_workspace->beep();
        return;
    }
    if (url->isLocalFile())
        m_fileBookmarks.holdAccess({url->toLocalFile()}, fileHoldOnOpen);
    // The workspace opens a file as a document with its default app; it never runs it.
    if (m_workspace)
        m_workspace->open(*url);
}

// --- Text recognition ----------------------------------------------------------------------------

void ClipboardHistoryStore::setRecognizedText(const std::optional<QString> &text, const QUuid &id)
{
    const std::optional<qsizetype> index = indexOfItem(id);
    if (!index)
        return;   // deleted meanwhile
    QList<ClipboardItem> items = m_items;
    items[*index].setRecognizedText(text);
    setItems(std::move(items));
    scheduleSave();
}

// --- Item operations -----------------------------------------------------------------------------

bool ClipboardHistoryStore::setPinboard(const std::optional<QUuid> &pinboardID, const QUuid &itemID)
{
    const std::optional<qsizetype> index = indexOfItem(itemID);
    if (!index)
        return false;
    if (pinboardID && !hasBoard(m_pinboards, *pinboardID))
        return false;
    if (!pinboardID && m_items.at(*index).isManual()) {
        // A clip written in the editor lives only in its board.
        deleteItem(m_items.at(*index));
        return true;
    }
    QList<ClipboardItem> items = m_items;
    items[*index].setPinboardID(pinboardID);
    setItems(std::move(items));
    scheduleSave();
    return true;
}

bool ClipboardHistoryStore::toggleFavorite(const QUuid &itemID)
{
    const std::optional<qsizetype> index = indexOfItem(itemID);
    const bool pinned = index && m_items.at(*index).isPinned();
    return setPinboard(pinned ? std::nullopt : std::optional<QUuid>(Pinboard::favoritesID()), itemID);
}

void ClipboardHistoryStore::deleteItem(const ClipboardItem &item)
{
    QList<ClipboardItem> items;
    items.reserve(m_items.size());
    for (const ClipboardItem &existing : std::as_const(m_items)) {
        if (existing.id() != item.id())
            items.append(existing);
    }
    setItems(std::move(items));
    SyncTombstones::add({SyncTombstones::itemRecordName(item.id())}, syncDirectory());
    deleteImageFile(item);
    scheduleSave();
}

void ClipboardHistoryStore::clearHistory(bool keepPinned)
{
    QList<ClipboardItem> kept;
    QList<ClipboardItem> removed;
    for (const ClipboardItem &item : std::as_const(m_items)) {
        if (keepPinned && item.isPinned())
            kept.append(item);
        else
            removed.append(item);
    }
    setItems(std::move(kept));
    QStringList tombstones;
    tombstones.reserve(removed.size());
    for (const ClipboardItem &item : std::as_const(removed))
        tombstones.append(SyncTombstones::itemRecordName(item.id()));
    SyncTombstones::add(tombstones, syncDirectory());
    removeUnreferencedImages(removed);
    scheduleSave();
}

void ClipboardHistoryStore::updateItem(const QUuid &itemID, const std::optional<QString> &title,
                                       const std::optional<QString> &text)
{
    const std::optional<qsizetype> index = indexOfItem(itemID);
    if (!index)
        return;
    QList<ClipboardItem> items = m_items;
    ClipboardItem &item = items[*index];
    item.setCustomTitle(customTitle(title));
    const bool textual = item.kind() != ClipboardItemKind::image && item.kind() != ClipboardItemKind::file;
    if (text && textual && !Text::trimmedWhitespaceAndNewlines(*text).isEmpty()
        && !(item.text() && Text::canonicallyEqual(*item.text(), *text))) {
        item.setText(*text);
        item.setRtfData(std::nullopt);   // the rich version no longer matches
        item.setKind(ClipboardContentClassifier::classify(*text));
        item.setContentHash(ClipboardItem::makeContentHash(ClipboardItemKind::text, text->toUtf8()));
    }
    setItems(std::move(items));
    scheduleSave();
}

std::optional<ClipboardItem> ClipboardHistoryStore::addManualClip(const QString &text,
                                                                  const std::optional<QString> &title,
                                                                  const QUuid &pinboardID,
                                                                  const QDateTime &date)
{
    if (Text::trimmedWhitespaceAndNewlines(text).isEmpty() || !hasBoard(m_pinboards, pinboardID))
        return std::nullopt;
    const QString hash = ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8());
    const std::optional<QString> newTitle = customTitle(title);

    if (const std::optional<qsizetype> index = indexOfContent(hash)) {
        QList<ClipboardItem> items = m_items;
        ClipboardItem &item = items[*index];
        if (!item.pinboardID())
            item.setPinboardID(pinboardID);
        if (newTitle)
            item.setCustomTitle(newTitle);
        item.setLastUsedAt(date);
        const ClipboardItem stored = item;
        setItems(std::move(items));
        scheduleSave();
        return stored;
    }

    // Text the user wrote is not run past the secret detector: it is theirs to see.
    const ClipboardItem item(QUuid::createUuid(), ClipboardContentClassifier::classify(text), text,
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, date, date, pinboardID, newTitle, true, hash);
    QList<ClipboardItem> items = m_items;
    items.append(item);
    setItems(std::move(items));
    scheduleSave();
    return item;
}

void ClipboardHistoryStore::setConcealed(bool concealed, const QUuid &itemID)
{
    const std::optional<qsizetype> index = indexOfItem(itemID);
    if (!index || m_items.at(*index).isConcealed() == concealed)
        return;
    QList<ClipboardItem> items = m_items;
    items[*index].setConcealed(concealed);
    setItems(std::move(items));
    scheduleSave();
}

std::optional<ClipboardItem> ClipboardHistoryStore::saveTransformed(ClipboardTransform transform,
                                                                    const ClipboardItem &item)
{
    if (!item.text())
        return std::nullopt;
    const std::optional<QString> result = apply(transform, *item.text());
    if (!result)
        return std::nullopt;
    const ClipboardCapture capture = ClipboardCapture::fromText(*result);
    // What is made of a hidden item stays hidden.
    ingest(capture, item.sourceBundleID(), item.sourceAppName(), m_scheduler->now(), item.isConcealed());
    return itemWithContent(capture.contentHash);
}

std::optional<ClipboardItem> ClipboardHistoryStore::mergeItems(const QList<ClipboardItem> &items)
{
    const std::optional<QString> joined = combinedText(items);
    if (!joined)
        return std::nullopt;
    const ClipboardCapture capture = ClipboardCapture::fromText(*joined);
    const bool anyConcealed = std::any_of(items.cbegin(), items.cend(),
                                          [](const ClipboardItem &item) { return item.isConcealed(); });
    ingest(capture, QString(ownBundleID), QString(ownAppName), m_scheduler->now(), anyConcealed);
    return itemWithContent(capture.contentHash);
}

void ClipboardHistoryStore::ignoreApp(const QString &bundleID)
{
    const QStringList ignored = m_settings->ignoredBundleIDs.value();
    if (bundleID.isEmpty() || ignored.contains(bundleID))
        return;
    m_settings->ignoredBundleIDs.set(ignored + QStringList{bundleID});
    QList<ClipboardItem> kept;
    QList<ClipboardItem> removed;
    for (const ClipboardItem &item : std::as_const(m_items)) {
        if (item.sourceBundleID() == bundleID && !item.isPinned())
            removed.append(item);
        else
            kept.append(item);
    }
    setItems(std::move(kept));
    // Deleted like any other deletion, so they leave the cloud too.
    QStringList tombstones;
    tombstones.reserve(removed.size());
    for (const ClipboardItem &item : std::as_const(removed))
        tombstones.append(SyncTombstones::itemRecordName(item.id()));
    SyncTombstones::add(tombstones, syncDirectory());
    removeUnreferencedImages(removed);
    scheduleSave();
}

std::optional<ClipboardItem> ClipboardHistoryStore::itemWithContent(const QString &contentHash) const
{
    if (const std::optional<qsizetype> index = indexOfContent(contentHash))
        return m_items.at(*index);
    return std::nullopt;
}
