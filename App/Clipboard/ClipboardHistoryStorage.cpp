#include "App/Clipboard/ClipboardHistoryStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <mutex>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "App/Platform/Logging.h"
#include "Kit/Support/PrivateFiles.h"

namespace {

// After a failed read of one of the history's files: a missing file is no harm, an undecodable one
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
// is reported once per library: the folder stays untouched, and the log says why.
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
struct ClipboardHistoryStorage::HistoryWriteSlot
{
    std::mutex mutex;
    std::optional<QList<ClipboardItem>> waiting;
};

ClipboardHistoryStorage::ClipboardHistoryStorage(const QString &storageDirectory, Scheduler &scheduler)
    : m_storageDirectory(absoluteStorageDirectory(storageDirectory))
    , m_scheduler(scheduler)
    , m_historySlot(std::make_shared<HistoryWriteSlot>())
    , m_untrustedImagesReported(std::make_shared<std::atomic<bool>>(false))
{
    // Folders of ours that others could read are made private again: they hold the clipboard. A
    // folder that is a link or another user's is used for nothing destructive: said once, here.
    PrivateFiles::tightenFolder(m_storageDirectory);
    PrivateFiles::tightenFolder(imagesDirectory());
    const PrivateFiles::OwnFolder images =
        PrivateFiles::OwnFolder::open(m_storageDirectory, {QStringLiteral("Images")});
    reportUntrustedImages({images.trust(), images.failedAt(), 0}, *m_untrustedImagesReported);
}

ClipboardHistoryStorage::~ClipboardHistoryStorage()
{
    // A save still waiting for its deadline is written now rather than lost; the queue, destroyed
    // first among the members, runs it before its thread ends.
    if (m_saveWork.isActive() && m_pendingSave) {
        m_saveWork.cancel();
        m_firstUnsavedChange.reset();
        submitHistoryWrite(m_pendingSave->snapshot);
    }
}

QString ClipboardHistoryStorage::absoluteStorageDirectory(const QString &storageDirectory)
{
    return QDir::cleanPath(QFileInfo(storageDirectory).absoluteFilePath());
}

void ClipboardHistoryStorage::readHistoryAhead(const QString &storageDirectory)
{
    ClipboardHistoryFiles::readHistoryAhead(absoluteStorageDirectory(storageDirectory)
                                            + QStringLiteral("/history.json"));
}

QString ClipboardHistoryStorage::defaultStorageDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Orbelle/Clipboard");
}

QString ClipboardHistoryStorage::historyFilePath() const
{
    return m_storageDirectory + QStringLiteral("/history.json");
}

QString ClipboardHistoryStorage::pinboardsFilePath() const
{
    return m_storageDirectory + QStringLiteral("/pinboards.json");
}

QString ClipboardHistoryStorage::imagesDirectory() const
{
    return m_storageDirectory + QStringLiteral("/Images");
}

QString ClipboardHistoryStorage::syncDirectory() const
{
    return QFileInfo(m_storageDirectory).dir().filePath(QStringLiteral("Sync"));
}

QString ClipboardHistoryStorage::imagePath(const QString &imageFileName) const
{
    if (!ClipboardHistoryFiles::isPlainFileName(imageFileName))
        return {};
    return imagesDirectory() + QLatin1Char('/') + imageFileName;
}

std::optional<QList<ClipboardItem>> ClipboardHistoryStorage::loadHistory()
{
    auto read = ClipboardHistoryFiles::readHistory(historyFilePath());
    if (read) {
        m_historyWasRead = true;
        return std::move(read).value();
    }
    // Only a missing file means an empty history: a save now would overwrite one we never read.
    m_historyWritesSuspended =
        !setAsideUnusable(read.error(), historyFilePath(), QStringLiteral("history"),
                          QStringLiteral("history"), m_scheduler.now().toSecsSinceEpoch());
    return std::nullopt;
}

QList<Pinboard> ClipboardHistoryStorage::loadPinboards()
{
    auto read = ClipboardHistoryFiles::readPinboards(pinboardsFilePath());
    if (read)
        return std::move(read).value();
    // Moved aside when undecodable, so that board names and colours stay recoverable.
    m_pinboardWritesSuspended =
        !setAsideUnusable(read.error(), pinboardsFilePath(), QStringLiteral("pinboards"),
                          QStringLiteral("board"), m_scheduler.now().toSecsSinceEpoch());
    return {};
}

void ClipboardHistoryStorage::scheduleHistoryWrite(const QList<ClipboardItem> &snapshot)
{
    if (m_historyWritesSuspended)
        return;
    m_pendingSave = PendingSave{snapshot, false};
    const QDateTime now = m_scheduler.now();
    // A clock set back restarts the ceiling rather than pushing it away.
    if (!m_firstUnsavedChange || *m_firstUnsavedChange > now)
        m_firstUnsavedChange = now;
    const auto waited = std::chrono::milliseconds(m_firstUnsavedChange->msecsTo(now));
    const auto delay = std::clamp(saveCeiling - waited, std::chrono::milliseconds(0), saveDelay);
    // Replacing the handle cancels the previous save if it has not run yet.
    m_saveWork = m_scheduler.asyncAfter(delay, [this, snapshot] {
        m_firstUnsavedChange.reset();
        submitHistoryWrite(snapshot);
    });
}

void ClipboardHistoryStorage::writePinboards(const QList<Pinboard> &snapshot)
{
    if (m_pinboardWritesSuspended)
        return;
    m_saveQueue.async([snapshot, folder = m_storageDirectory, path = pinboardsFilePath()] {
        QString error;
        if (!ClipboardHistoryFiles::writePinboards(snapshot, folder, path, &error))
            qCWarning(lcClipboard).noquote()
                << QStringLiteral("Orbelle Clipboard: could not write pinboards.json (%1)").arg(error);
    });
}

void ClipboardHistoryStorage::writePendingHistory()
{
    if (!m_pendingSave || m_pendingSave->flushed)
        return;
    m_saveWork.cancel();
    m_firstUnsavedChange.reset();
    submitHistoryWrite(m_pendingSave->snapshot);
    m_pendingSave->flushed = true;
}

void ClipboardHistoryStorage::submitHistoryWrite(QList<ClipboardItem> snapshot)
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

void ClipboardHistoryStorage::removeImagesExcept(QSet<QString> named)
{
    // Only a history read and decoded in this run tells which images are orphans. A missing file
    // (perhaps moved away for a moment), one moved aside or one left unread names images we don't
    // know of: they stay for the run that reads it.
    if (!m_historyWasRead || m_historyWritesSuspended) {
        qCInfo(lcClipboard) << "no history was read in this run; image files are not swept";
        return;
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

void ClipboardHistoryStorage::removeImageFile(const QString &imageFileName)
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
