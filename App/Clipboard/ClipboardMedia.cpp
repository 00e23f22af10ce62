#include "App/Clipboard/ClipboardMedia.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

#include "App/Clipboard/ClipboardHistoryStorage.h"
#include "App/Clipboard/ClipboardImage.h"
#include "App/Clipboard/FileBookmarks.h"
#include "App/Platform/Logging.h"
#include "App/Platform/Workspace.h"
#include "Kit/Model/ClipboardContentClassifier.h"
#include "Kit/Support/Text.h"

ClipboardMedia::ClipboardMedia(ClipboardHistoryStorage &storage, Workspace *workspace,
                               FileBookmarks *fileBookmarks,
                               std::function<void(const WrittenImage &)> onWritten, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_workspace(workspace)
    , m_fileBookmarks(fileBookmarks)
    , m_onWritten(std::move(onWritten))
    , m_writtenImages(std::make_shared<WrittenImages>())
    , m_thumbnailDecoders(std::make_unique<QThreadPool>())
{
    m_thumbnailDecoders->setMaxThreadCount(thumbnailDecoderCount());
}

ClipboardMedia::~ClipboardMedia()
{
    m_thumbnailDecoders->clear();
    m_thumbnailDecoders->waitForDone();
}

void ClipboardMedia::writeImage(const ClipboardCapture &capture, const std::optional<QString> &sourceBundleID,
                                const std::optional<QString> &sourceAppName, const QDateTime &date)
{
    // The same picture still being written: one item is enough.
    if (m_pendingImageHashes.contains(capture.contentHash))
        return;
    m_pendingImageHashes.insert(capture.contentHash);
    const QUuid id = QUuid::createUuid();
    const QString fileName = id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
    // Decoding, encoding and writing stay off the main thread; the item appears once the file is
    // there. The job holds only values, and this object through its event queue. The result waits
    // in m_writtenImages, so that a quit can take it at once (deliverWrittenImages) rather than
    // lose it with the event queue.
    m_storage.saveQueue().async([this, written = m_writtenImages, bytes = *capture.imageData,
                                 folder = m_storage.imagesDirectory(), fileName, hash = capture.contentHash,
                                 link = capture.linkText, id, sourceBundleID, sourceAppName, date] {
        const Result<QSize, QString> made = ClipboardImage::writePNGFile(bytes, folder, fileName);
        if (!made)
            qCWarning(lcClipboard).noquote() << "an image copy was not kept: it could not be stored:" << made.error();
        {
            std::lock_guard lock(written->mutex);
            written->done.push_back({hash, link, id, fileName,
                                     made ? std::optional<QSize>(made.value()) : std::nullopt,
                                     sourceBundleID, sourceAppName, date});
        }
        QMetaObject::invokeMethod(this, [this] { deliverWrittenImages(); }, Qt::QueuedConnection);
    });
}

void ClipboardMedia::deliverWrittenImages()
{
    for (;;) {
        WrittenImage next;
        {
            std::lock_guard lock(m_writtenImages->mutex);
            if (m_writtenImages->done.empty())
                return;
            next = std::move(m_writtenImages->done.front());
            m_writtenImages->done.pop_front();
        }
        m_pendingImageHashes.remove(next.contentHash);
        if (m_onWritten)
            m_onWritten(next);
    }
}

int ClipboardMedia::thumbnailDecoderCount()
{
    return std::max(1, QThread::idealThreadCount() - 1);
}

bool ClipboardMedia::isMakingThumbnail(const ClipboardItem &item, int maxPixelSize) const
{
    return item.imageFileName()
        && m_thumbnailsInFlight.contains(*item.imageFileName() + QLatin1Char('#') + QString::number(maxPixelSize));
}

std::optional<QImage> ClipboardMedia::thumbnail(const ClipboardItem &item, int maxPixelSize)
{
    if (!item.imageFileName())
        return std::nullopt;
    const QString fileName = *item.imageFileName();
    const QString key = fileName + QLatin1Char('#') + QString::number(maxPixelSize);
    if (const QImage *cached = m_thumbnailCache.object(key))
        return *cached;
    const QString path = m_storage.imagePath(fileName);
    if (path.isEmpty() || m_thumbnailsInFlight.contains(key))
        return std::nullopt;
    m_thumbnailsInFlight.insert(key);
    // Decoded on a worker; the result arrives on this thread. The latest request goes first: it is
    // for a card on screen now, earlier ones may have scrolled away.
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

std::optional<QUrl> ClipboardMedia::openableURL(const ClipboardItem &item)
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

bool ClipboardMedia::canOpen(const ClipboardItem &item)
{
    return openableURL(item).has_value();
}

void ClipboardMedia::open(const ClipboardItem &item)
{
    const std::optional<QUrl> url = openableURL(item);
    if (!url) {
        if (m_workspace)
            m_workspace->beep();
        return;
    }
    if (url->isLocalFile() && m_fileBookmarks)
        m_fileBookmarks->holdAccess({url->toLocalFile()}, fileHoldOnOpen);
    // The workspace opens a file as a document with its default app; it never runs it.
    if (m_workspace)
        m_workspace->open(*url);
}
