#include "App/Clipboard/ClipboardMonitor.h"

#include <QSet>
#include <QThread>

#include "App/Clipboard/ClipboardCapture.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/ClipboardImage.h"
#include "App/Clipboard/ClipboardWriteBack.h"
#include "App/Clipboard/FileBookmarks.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/Pasteboard.h"
#include "App/Platform/Workspace.h"
#include "Kit/Model/SensitiveContentDetector.h"
#include "Kit/Support/PrivateFiles.h"

ClipboardMonitor::ClipboardMonitor(const Environment &environment, QObject *parent)
    : QObject(parent)
    , m_library(*environment.library)
    , m_settings(*environment.settings)
    , m_scheduler(*environment.scheduler)
    , m_pasteboard(environment.pasteboard)
    , m_workspace(environment.workspace)
    , m_fileBookmarks(environment.fileBookmarks)
{
    if (m_pasteboard)
        m_lastChangeCount = m_pasteboard->changeCount();
}

void ClipboardMonitor::startMonitoring()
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
        m_pollTimer = m_scheduler.repeating(pollInterval, [this] { pollPasteboard(); });
    }
    if (!m_isMonitoring) {
        m_isMonitoring = true;
        Q_EMIT monitoringChanged(true);
    }
}

void ClipboardMonitor::stopMonitoring()
{
    m_pollTimer.cancel();
    for (const QMetaObject::Connection &connection : std::exchange(m_pollConnections, {}))
        disconnect(connection);
    if (m_isMonitoring) {
        m_isMonitoring = false;
        Q_EMIT monitoringChanged(false);
    }
}

void ClipboardMonitor::pollPasteboard()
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
    if (m_settings.paused.value())
        return;
    const QStringList ignoredList = m_settings.ignoredBundleIDs.value();
    const QSet<QString> ignored(ignoredList.cbegin(), ignoredList.cend());
    if (previous && SensitiveContentDetector::ignoresSource(ignored, *previous))
        return;
    ClipboardCaptureOutcome outcome = ClipboardCapture::read(*m_pasteboard, bundleID, m_settings.skipSecrets.value(),
                                                             ignored, ClipboardCaptureLimits{});
    if (!outcome.isCaptured())
        return;
    m_library.ingest(std::move(outcome).takeCapture(), bundleID, appName, m_scheduler.now());
}

void ClipboardMonitor::noteOwnWrite()
{
    if (m_pasteboard)
        m_lastChangeCount = m_pasteboard->changeCount();
}

void ClipboardMonitor::holdFiles(const QStringList &paths)
{
    if (m_fileBookmarks)
        m_fileBookmarks->holdAccess(paths, fileHoldOnPasteboard);
}

bool ClipboardMonitor::write(const ClipboardItem &item, bool plainText)
{
    if (!m_pasteboard)
        return false;
    QByteArray imageBytes;
    if (item.kind() == ClipboardItemKind::image) {
        // Read before anything is written: an image that is gone leaves the clipboard as it was.
        const QString path = item.imageFileName() ? m_library.imageURL(*item.imageFileName()) : QString();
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
        holdFiles(files);
    // Our own write is no copy: the next tick must not see a change.
    m_lastChangeCount = m_pasteboard->changeCount();
    return true;
}

bool ClipboardMonitor::writeSeveral(const QList<ClipboardItem> &items)
{
    if (items.isEmpty() || !m_pasteboard)
        return false;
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
        holdFiles(paths);
    }
    m_lastChangeCount = m_pasteboard->changeCount();
    return true;
}
