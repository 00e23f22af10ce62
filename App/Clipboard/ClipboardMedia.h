#pragma once

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "App/Clipboard/ClipboardCapture.h"
#include "Kit/Model/ClipboardItem.h"

class ClipboardHistoryStorage;
class FileBookmarks;
class QThreadPool;
class Workspace;

// The library's pictures and files: new images written as PNG files, thumbnails of image items
// decoded on workers and cached, and items opened with their handler. Main thread; decoding and
// writing run elsewhere and report back on this thread.
class ClipboardMedia final : public QObject
{
    Q_OBJECT
public:
    // A new image written on the save queue, or not (no pixel size): what becomes its item.
    struct WrittenImage
    {
        QString contentHash;
        std::optional<QString> linkText;
        QUuid id;
        QString fileName;
        std::optional<QSize> pixelSize;   // none: nothing was stored
        std::optional<QString> sourceBundleID;
        std::optional<QString> sourceAppName;
        QDateTime date;
    };

    static constexpr int thumbnailCacheSize = 120;
    // How long files handed out stay held when opened.
    static constexpr std::chrono::seconds fileHoldOnOpen{30};

    // `onWritten` is called on this thread with every image writeImage handed to the queue, in
    // order, once its file is there or could not be written.
    ClipboardMedia(ClipboardHistoryStorage &storage, Workspace *workspace, FileBookmarks *fileBookmarks,
                   std::function<void(const WrittenImage &)> onWritten, QObject *parent = nullptr);
    // Decodes not started are dropped; those running finish first.
    ~ClipboardMedia() override;

    // Writes the captured image as "<identity>.png" on the save queue, off the main thread; a
    // picture with the same content hash still being written is dropped (one item is enough).
    void writeImage(const ClipboardCapture &capture, const std::optional<QString> &sourceBundleID,
                    const std::optional<QString> &sourceAppName, const QDateTime &date);
    // Hands the images written so far to onWritten at once (a quit takes them rather than lose
    // them with the event queue).
    void deliverWrittenImages();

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

Q_SIGNALS:
    // A thumbnail asked for is now cached (queued, on this thread).
    void thumbnailReady(const QString &imageFileName, int maxPixelSize);

private:
    // Images written on the save queue, waiting for this thread.
    struct WrittenImages
    {
        std::mutex mutex;
        std::deque<WrittenImage> done;
    };

    ClipboardHistoryStorage &m_storage;
    Workspace *m_workspace;
    FileBookmarks *m_fileBookmarks;
    std::function<void(const WrittenImage &)> m_onWritten;
    QSet<QString> m_pendingImageHashes;   // images being written on the save queue
    std::shared_ptr<WrittenImages> m_writtenImages;
    QCache<QString, QImage> m_thumbnailCache{thumbnailCacheSize};
    QSet<QString> m_thumbnailsInFlight;   // cache keys being decoded
    std::unique_ptr<QThreadPool> m_thumbnailDecoders;
    int m_thumbnailRequests = 0;   // the decoders' priority: newest first
};
