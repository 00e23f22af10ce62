#include "App/Clipboard/ClipboardHistoryStore.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <limits>
#include <vector>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "App/Platform/Logging.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "Kit/Model/SensitiveContentDetector.h"
#include "Kit/Support/Text.h"
#include "Kit/Sync/SyncTombstones.h"

namespace {

constexpr qint64 millisecondsPerDay = 86'400'000;
constexpr qsizetype maxPinboardNameLength = 40;

int clampedToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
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

// The history write handed to the save queue: only the snapshot and the paths travel along.
std::function<void()> historyWrite(QList<ClipboardItem> snapshot, QString folder, QString path)
{
    return [snapshot = std::move(snapshot), folder = std::move(folder), path = std::move(path)] {
        QString error;
        if (!ClipboardHistoryFiles::writeHistory(snapshot, folder, path, &error))
            qCDebug(lcClipboard) << "history not written:" << error;
    };
}

} // namespace

ClipboardHistoryStore::ClipboardHistoryStore(const Environment &environment, QObject *parent)
    : QObject(parent)
    , m_storageDirectory(QDir::cleanPath(QFileInfo(environment.storageDirectory.isEmpty()
                                                       ? defaultStorageDirectory()
                                                       : environment.storageDirectory)
                                             .absoluteFilePath()))
    , m_defaults(environment.defaults)
    , m_scheduler(environment.scheduler)
{
    Q_ASSERT(m_defaults && m_scheduler);
    readSettings();
    loadPinboards();
    loadHistory();
    applyLimits(m_scheduler->now());
    removeOrphanImages();
}

ClipboardHistoryStore::~ClipboardHistoryStore()
{
    // A save still waiting for its deadline is written now rather than lost; the queue, destroyed
    // first among the members, runs it before its thread ends.
    if (m_saveWork.isActive() && m_pendingSave) {
        m_saveWork.cancel();
        m_saveQueue.async(historyWrite(m_pendingSave->snapshot, m_storageDirectory, historyFilePath()));
    }
}

ClipboardHistoryStore &ClipboardHistoryStore::shared()
{
    // Lives for the process; the pending save is written by flushPendingSave at termination.
    static ClipboardHistoryStore *store = new ClipboardHistoryStore(
        Environment{defaultStorageDirectory(), &UserDefaults::standard(), &QtScheduler::main()});
    return *store;
}

QString ClipboardHistoryStore::defaultStorageDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Orbelle/Clipboard");
}

// --- Settings ------------------------------------------------------------------------------------

void ClipboardHistoryStore::readSettings()
{
    const qint64 maxItems = m_defaults->integer(Keys::maxItems).value_or(0);
    m_maxItems = maxItems < 1 ? defaultMaxItems : clampedToInt(maxItems);
    m_retentionDays = clampedToInt(m_defaults->integer(Keys::retentionDays).value_or(0));
    m_skipSecrets = m_defaults->boolean(Keys::skipSecrets).value_or(true);
    m_ignoredBundleIDs = m_defaults->stringList(Keys::ignoredBundleIDs)
                             .value_or(SensitiveContentDetector::passwordManagerBundleIDs());
    m_isPaused = m_defaults->boolean(Keys::paused).value_or(false);
    m_autoPaste = m_defaults->boolean(Keys::autoPaste).value_or(true);
    m_plainTextByDefault = m_defaults->boolean(Keys::plainTextByDefault).value_or(false);
    m_showCopyFeedback = m_defaults->boolean(Keys::showCopyFeedback).value_or(true);
}

void ClipboardHistoryStore::setMaxItems(int maxItems)
{
    m_defaults->setInteger(Keys::maxItems, maxItems);
    if (m_maxItems != maxItems) {
        m_maxItems = maxItems;
        Q_EMIT maxItemsChanged(maxItems);
    }
    applyLimits(m_scheduler->now());
    scheduleSave();
}

void ClipboardHistoryStore::setRetentionDays(int days)
{
    m_defaults->setInteger(Keys::retentionDays, days);
    if (m_retentionDays != days) {
        m_retentionDays = days;
        Q_EMIT retentionDaysChanged(days);
    }
    applyLimits(m_scheduler->now());
    scheduleSave();
}

void ClipboardHistoryStore::setSkipSecrets(bool skip)
{
    m_defaults->setBoolean(Keys::skipSecrets, skip);
    if (m_skipSecrets != skip) {
        m_skipSecrets = skip;
        Q_EMIT skipSecretsChanged(skip);
    }
}

void ClipboardHistoryStore::setIgnoredBundleIDs(const QStringList &bundleIDs)
{
    m_defaults->setStringList(Keys::ignoredBundleIDs, bundleIDs);
    if (m_ignoredBundleIDs != bundleIDs) {
        m_ignoredBundleIDs = bundleIDs;
        Q_EMIT ignoredBundleIDsChanged(bundleIDs);
    }
}

void ClipboardHistoryStore::setPaused(bool paused)
{
    m_defaults->setBoolean(Keys::paused, paused);
    if (m_isPaused != paused) {
        m_isPaused = paused;
        Q_EMIT pausedChanged(paused);
    }
}

void ClipboardHistoryStore::setAutoPaste(bool autoPaste)
{
    m_defaults->setBoolean(Keys::autoPaste, autoPaste);
    if (m_autoPaste != autoPaste) {
        m_autoPaste = autoPaste;
        Q_EMIT autoPasteChanged(autoPaste);
    }
}

void ClipboardHistoryStore::setPlainTextByDefault(bool plainText)
{
    m_defaults->setBoolean(Keys::plainTextByDefault, plainText);
    if (m_plainTextByDefault != plainText) {
        m_plainTextByDefault = plainText;
        Q_EMIT plainTextByDefaultChanged(plainText);
    }
}

void ClipboardHistoryStore::setShowCopyFeedback(bool show)
{
    m_defaults->setBoolean(Keys::showCopyFeedback, show);
    if (m_showCopyFeedback != show) {
        m_showCopyFeedback = show;
        Q_EMIT showCopyFeedbackChanged(show);
    }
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
    using Kind = ClipboardHistoryFiles::ReadError::Kind;
    QList<Pinboard> boards;
    auto read = ClipboardHistoryFiles::readPinboards(pinboardsFilePath());
    if (read) {
        boards = std::move(read).value();
    } else if (read.error().kind == Kind::unreadable) {
        // Writing now would replace boards we could not read: leave the file for the user.
        m_pinboardWritesSuspended = true;
        qCWarning(lcClipboard).noquote()
            << QStringLiteral("Orbelle Clipboard: could not read pinboards (%1); left the file in "
                              "place, board changes are not saved in this run")
                   .arg(read.error().message);
    } else if (read.error().kind == Kind::undecodable) {
        // Moved aside so that board names and colours stay recoverable.
        const auto moved = ClipboardHistoryFiles::moveAside(
            pinboardsFilePath(), QStringLiteral("pinboards"), m_scheduler->now().toSecsSinceEpoch());
        if (moved) {
            qCWarning(lcClipboard).noquote()
                << QStringLiteral("Orbelle Clipboard: could not read pinboards (%1), moved it to %2")
                       .arg(read.error().message, moved.value());
        } else {
            m_pinboardWritesSuspended = true;
            qCWarning(lcClipboard).noquote()
                << QStringLiteral("Orbelle Clipboard: could not read pinboards (%1) nor move it "
                                  "aside (%2); left the file in place, board changes are not saved "
                                  "in this run")
                       .arg(read.error().message, moved.error());
        }
    }

    if (boards.isEmpty())
        boards = Pinboard::defaults();
    else if (!hasBoard(boards, Pinboard::promptsID()))
        boards.append(builtInBoard(Pinboard::promptsID()));

    bool migrated = false;
    const QString migrationKey = Pinboard::promptsOrangeMigrationKey();
    if (!m_defaults->boolean(migrationKey).value_or(false)) {
        auto [recoloured, changed] = Pinboard::migratePromptsBoardColor(std::move(boards));
        boards = std::move(recoloured);
        migrated = changed;
        m_defaults->setBoolean(migrationKey, true);
    }

    setPinboards(std::move(boards));
    if (migrated)
        savePinboards();
}

void ClipboardHistoryStore::loadHistory()
{
    using Kind = ClipboardHistoryFiles::ReadError::Kind;
    auto read = ClipboardHistoryFiles::readHistory(historyFilePath());
    if (read) {
        setItems(std::move(read).value());
        repairPinboardLinks();
        return;
    }
    const ClipboardHistoryFiles::ReadError &error = read.error();
    switch (error.kind) {
    case Kind::missing:
        return;
    case Kind::unreadable:
        // Only a missing file means an empty history: a save now would overwrite one we never read.
        m_historyWritesSuspended = true;
        qCWarning(lcClipboard).noquote()
            << QStringLiteral("Orbelle Clipboard: could not read history (%1); left the file in "
                              "place, history changes are not saved in this run")
                   .arg(error.message);
        return;
    case Kind::undecodable: {
        const auto moved = ClipboardHistoryFiles::moveAside(
            historyFilePath(), QStringLiteral("history"), m_scheduler->now().toSecsSinceEpoch());
        if (moved) {
            qCWarning(lcClipboard).noquote()
                << QStringLiteral("Orbelle Clipboard: could not read history (%1), moved it to %2")
                       .arg(error.message, moved.value());
        } else {
            m_historyWritesSuspended = true;
            qCWarning(lcClipboard).noquote()
                << QStringLiteral("Orbelle Clipboard: could not read history (%1) nor move it aside "
                                  "(%2); left the file in place, history changes are not saved in "
                                  "this run")
                       .arg(error.message, moved.error());
        }
        return;
    }
    }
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
        // Replacing the handle cancels the previous save if it has not run yet.
        m_saveWork = m_scheduler->asyncAfter(
            saveDelay, [this, snapshot = m_items] {
                m_saveQueue.async(historyWrite(snapshot, m_storageDirectory, historyFilePath()));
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
                qCDebug(lcClipboard) << "pinboards not written:" << error;
        });
    }
    notifyLibraryWrite();
}

void ClipboardHistoryStore::flushPendingSave()
{
    if (m_pendingSave && !m_pendingSave->flushed) {
        // Written again even when its timed run already happened: it holds the latest snapshot.
        m_saveWork.cancel();
        m_saveQueue.sync(historyWrite(m_pendingSave->snapshot, m_storageDirectory, historyFilePath()));
        m_pendingSave->flushed = true;
    }
    m_saveQueue.flush();
}

void ClipboardHistoryStore::repairPinboardLinks()
{
    QSet<QUuid> boardIDs;
    for (const Pinboard &board : std::as_const(m_pinboards))
        boardIDs.insert(board.id());

    QList<ClipboardItem> items = m_items;
    bool cleared = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const std::optional<QUuid> &link = items.at(i).pinboardID;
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
        items[i].pinboardID.reset();
        cleared = true;
    }
    if (cleared) {
        setItems(std::move(items));
        scheduleSave();
    }
}

void ClipboardHistoryStore::removeOrphanImages()
{
    QSet<QString> named;
    for (const ClipboardItem &item : std::as_const(m_items)) {
        if (item.imageFileName)
            named.insert(*item.imageFileName);
    }
    m_saveQueue.async([folder = imagesDirectory(), named = std::move(named)] {
        ClipboardHistoryFiles::removeEntriesExcept(folder, named);
    });
}

void ClipboardHistoryStore::removeImageFileLater(const QString &imageFileName)
{
    if (!ClipboardHistoryFiles::isPlainFileName(imageFileName)) {
        qCDebug(lcClipboard) << "image name is not a plain file name; nothing removed";
        return;
    }
    m_saveQueue.async([folder = imagesDirectory(), name = imageFileName] {
        ClipboardHistoryFiles::removeFile(folder, name);
    });
}

void ClipboardHistoryStore::deleteImageFile(const ClipboardItem &item)
{
    removeUnreferencedImages({item});
}

void ClipboardHistoryStore::removeUnreferencedImages(const QList<ClipboardItem> &removed)
{
    const bool anyImage = std::any_of(removed.cbegin(), removed.cend(), [](const ClipboardItem &item) {
        return item.imageFileName.has_value();
    });
    if (!anyImage)
        return;
    // An image is removed only when no remaining item names it: items may share a file.
    QSet<QString> keep;
    for (const ClipboardItem &item : std::as_const(m_items)) {
        if (item.imageFileName)
            keep.insert(*item.imageFileName);
    }
    for (const ClipboardItem &item : removed) {
        if (!item.imageFileName || keep.contains(*item.imageFileName))
            continue;
        keep.insert(*item.imageFileName);   // once per file
        removeImageFileLater(*item.imageFileName);
    }
}

// --- Limits and listings -------------------------------------------------------------------------

void ClipboardHistoryStore::applyLimits(const QDateTime &now)
{
    QList<ClipboardItem> items = m_items;
    QList<ClipboardItem> removed;

    if (m_retentionDays > 0) {
        const qint64 cutOff = now.toMSecsSinceEpoch() - qint64(m_retentionDays) * millisecondsPerDay;
        QList<ClipboardItem> kept;
        kept.reserve(items.size());
        for (const ClipboardItem &item : std::as_const(items)) {
            if (!item.isPinned() && item.lastUsedAt.toMSecsSinceEpoch() < cutOff)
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
    const qsizetype limit = std::max(m_maxItems, 0);
    if (qsizetype(unpinned.size()) > limit) {
        std::vector<qint64> lastUsed(size_t(items.size()));
        for (qsizetype i : unpinned)
            lastUsed[size_t(i)] = items.at(i).lastUsedAt.toMSecsSinceEpoch();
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

const QList<qsizetype> &ClipboardHistoryStore::recencyOrder() const
{
    if (!m_recencyOrder) {
        const qsizetype count = m_items.size();
        std::vector<qint64> lastUsed(static_cast<size_t>(count));
        QList<qsizetype> order(count);
        for (qsizetype i = 0; i < count; ++i) {
            lastUsed[size_t(i)] = m_items.at(i).lastUsedAt.toMSecsSinceEpoch();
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
        if (!item.isManual)
            result.append(item);
    }
    return result;
}

QList<ClipboardItem> ClipboardHistoryStore::pinboardItems(const QUuid &pinboardID) const
{
    QList<ClipboardItem> result;
    for (qsizetype index : recencyOrder()) {
        const ClipboardItem &item = m_items.at(index);
        if (item.pinboardID == pinboardID)
            result.append(item);
    }
    return result;
}

int ClipboardHistoryStore::pinboardItemCount(const QUuid &pinboardID) const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [&](const ClipboardItem &item) {
        return item.pinboardID == pinboardID;
    }));
}

std::optional<ClipboardItem> ClipboardHistoryStore::latestItem() const
{
    const ClipboardItem *latest = nullptr;
    for (const ClipboardItem &item : m_items) {
        if (!item.isManual && (!latest || item.lastUsedAt > latest->lastUsedAt))
            latest = &item;
    }
    if (!latest)
        return std::nullopt;
    return *latest;
}

QList<ClipboardItem> ClipboardHistoryStore::search(const QString &query,
                                                   std::optional<ClipboardItemKind> kind,
                                                   std::optional<QUuid> pinboardID) const
{
    const ClipboardSearchIndex::Query folded(Text::trimmedWhitespaceAndNewlines(query));
    if (!folded.isEmpty())
        m_searchIndex.update(m_items);
    // Indices first, then one allocation of the right size for the items.
    std::vector<qsizetype> &found = m_searchMatches;
    found.clear();
    for (qsizetype index : recencyOrder()) {
        // The signature test first: it rules out most items without touching them.
        if (!folded.isEmpty() && !m_searchIndex.mayMatch(index, folded))
            continue;
        const ClipboardItem &item = m_items.at(index);
        if (pinboardID ? item.pinboardID != pinboardID : item.isManual)
            continue;
        if (kind && item.kind != *kind)
            continue;
        if (!folded.isEmpty() && !m_searchIndex.matches(index, item.isConcealed, folded))
            continue;
        found.push_back(index);
    }
    QList<ClipboardItem> result;
    result.reserve(qsizetype(found.size()));
    for (qsizetype index : found)
        result.append(m_items.at(index));
    return result;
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
        if (item.pinboardID != id) {
            items.append(item);
        } else if (item.isManual) {
            removed.append(item);
        } else {
            ClipboardItem unlinked = item;
            unlinked.pinboardID.reset();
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

    // The returned items now count toward the cap and retention.
    applyLimits(m_scheduler->now());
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

    repairPinboardLinks();
    applyLimits(m_scheduler->now());

    // Image files of items that left, unless a present item still names them (a merged item may
    // share the file of one it replaced).
    QSet<QUuid> present;
    QSet<QString> keep;
    for (const ClipboardItem &item : std::as_const(m_items)) {
        present.insert(item.id());
        if (item.imageFileName)
            keep.insert(*item.imageFileName);
    }
    for (const ClipboardItem &item : old) {
        if (present.contains(item.id()) || !item.imageFileName || keep.contains(*item.imageFileName))
            continue;
        keep.insert(*item.imageFileName);
        removeImageFileLater(*item.imageFileName);
    }

    scheduleSave();
    savePinboards();
}
