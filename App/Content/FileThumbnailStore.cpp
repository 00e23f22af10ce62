/*
 * Makes thumbnails on a private thread pool and keeps the results in containers used on the main
 * thread. A request marks its path, then a job tries PDF rendering, image decoding and the desktop
 * cache in turn. The result returns as a queued call, which either stores and announces the image
 * or, when there is none and a service is set, has the service fill the cache and reads the entry
 * in a second job. Page counting goes out and back the same way. Jobs work on copied values and
 * static functions, so the containers need no lock.
 */
#include "App/Content/FileThumbnailStore.h"
#include "App/Platform/ThumbnailService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "App/Clipboard/ClipboardImage.h"
#include "App/Content/PDFPreview.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Support/PrivateFiles.h"

namespace {

// Cache entries are at most 1024 pixels a side; more is no thumbnail.
constexpr int maxDesktopThumbnailSide = 2048;
// Bounds the memory for decoding one entry. The largest accepted side, 2048 by 2048 pixels at four
// bytes each, needs 16 MiB and so fits.
constexpr int desktopThumbnailAllocationMiB = 32;

// Recognises a PDF whose name lacks the extension by its first five bytes. A file that can't be
// opened within the size limit counts as no PDF.
bool startsAsPDF(const QString &path)
{
    const auto opened = PrivateFiles::openRegularFile(path, PDFPreview::maxFileBytes);
    return opened && opened.value()->read(5) == "%PDF-";
}

QImage pdfFirstPage(const QString &path, const QSize &pixelSize)
{
    QPdfDocument document;
    if (!PDFPreview::load(document, path) || document.pageCount() < 1)
        return {};
    const QSizeF page = document.pagePointSize(0);
    if (page.isEmpty())
        return {};
    // Fits the page into the box with its proportions kept: 612 by 792 points in 200 by 200 pixels
    // gives 155 by 200. A very narrow page could round to a width of 0, so each side is at least
    // 1.
    const QSize size = page.scaled(QSizeF(pixelSize), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
    const QImage rendered = document.render(0, size);
    if (rendered.isNull())
        return {};
    // Pages come out transparent where nothing is printed: paper is white.
    QImage paper(rendered.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, rendered);
    return paper;
}

} // namespace

FileThumbnailStore::FileThumbnailStore(Environment environment, QObject *parent)
    : QObject(parent)
    , m_cacheDirectory(environment.thumbnailCacheDirectory.isEmpty() ? defaultThumbnailCacheDirectory()
                                                                      : environment.thumbnailCacheDirectory)
    , m_scale(environment.scale)
    , m_service(environment.service)
    , m_pool(std::make_unique<QThreadPool>())
{
    // Leaves one core to the main thread, yet keeps one worker on a machine with a single core.
    m_pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    // Below the main thread, so that a burst of thumbnails never delays a frame.
    m_pool->setThreadPriority(QThread::LowPriority);
    // The registration holds the pool's raw pointer. It is declared after the pool in the class,
    // so it is destroyed first.
    m_stopAtQuit = WorkerThreads::add(m_pool.get());
}

FileThumbnailStore::~FileThumbnailStore()
{
    // Jobs not yet started are dropped, and running ones are waited for while this object still
    // exists, because they post their results to it.
    m_pool->clear();
    m_pool->waitForDone();
}

QString FileThumbnailStore::defaultThumbnailCacheDirectory()
{
    QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cacheHome.isEmpty())
        cacheHome = QDir::homePath() + u"/.cache";
    return cacheHome + u"/thumbnails";
}

// None means not asked for, still in work or failed alike; wasRequested tells the first case from
// the others.
std::optional<QImage> FileThumbnailStore::thumbnail(const QString &path) const
{
    const auto found = m_thumbnails.constFind(path);
    if (found == m_thumbnails.cend())
        return std::nullopt;
    return found.value();
}

std::optional<QImage> FileThumbnailStore::thumbnail(const ClipboardItem &item) const
{
    if (item.isConcealed() || !item.filePaths() || item.filePaths()->size() != 1)
        return std::nullopt;
    return thumbnail(item.filePaths()->first());
}

void FileThumbnailStore::requestThumbnail(const ClipboardItem &item, const QSizeF &points)
{
    if (item.isConcealed() || !item.filePaths() || item.filePaths()->size() != 1)
        return;
    requestThumbnail(item.filePaths()->first(), points);
}

void FileThumbnailStore::requestThumbnail(const QString &path, const QSizeF &points)
{
    if (path.isEmpty() || m_requested.contains(path) || !QFileInfo::exists(path))
        return;
    // Marked before the job starts, not when it ends, so that further requests during the work
    // start nothing.
    m_requested.insert(path);
    qreal scale = m_scale;
    if (scale <= 0) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        scale = screen ? screen->devicePixelRatio() : 2;
    }
    // Points become device pixels: 100 points at scale 1.5 give 150. At least 1 a side, since
    // makeThumbnail returns a null image for an empty size.
    const QSize pixels(std::max(1, int(std::lround(points.width() * scale))),
                       std::max(1, int(std::lround(points.height() * scale))));
    QPointer<FileThumbnailStore> self(this);
    const QString cacheDirectory = m_cacheDirectory;
    const bool service = m_service != nullptr;
    m_pool->start([self, path, pixels, cacheDirectory, service] {
        const QImage image = makeThumbnail(path, pixels, cacheDirectory);
        // The type is looked up here on the worker because it reads the file, and only when the
        // service could be asked. An empty list sends a failed image to finish instead.
        const QStringList mimeTypes = image.isNull() && service ? mimeTypesOf(path) : QStringList();
        QMetaObject::invokeMethod(
            self.get(),
            [self, path, image, mimeTypes, pixels] {
                if (!self)
                    return;
                if (image.isNull() && !mimeTypes.isEmpty())
                    self->askService(path, mimeTypes, pixels);
                else
                    self->finish(path, image);
            },
            Qt::QueuedConnection);
    });
}

// The service is given one side length, the longer of the two; the entry is fitted into the exact
// box when read. If it makes nothing, the path stays marked as requested and no signal follows.
void FileThumbnailStore::askService(const QString &path, const QStringList &mimeTypes, const QSize &pixels)
{
    QPointer<FileThumbnailStore> self(this);
    const QString cacheDirectory = m_cacheDirectory;
    m_service->generate(path, mimeTypes, std::max(pixels.width(), pixels.height()),
                        [self, path, pixels, cacheDirectory](bool made) {
                            if (!self || !made)
                                return;
                            // The entry is read and scaled off the main thread like any other.
                            self->m_pool->start([self, path, pixels, cacheDirectory] {
                                const QImage image = cachedDesktopThumbnail(path, pixels, cacheDirectory);
                                QMetaObject::invokeMethod(
                                    self.get(),
                                    [self, path, image] {
                                        if (self)
                                            self->finish(path, image);
                                    },
                                    Qt::QueuedConnection);
                            });
                        });
}

QStringList FileThumbnailStore::mimeTypesOf(const QString &path)
{
    // Only a regular file has pictures to make (and content to sniff).
    if (!QFileInfo(path).isFile())
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // The default type means that nothing was recognised, so there is nothing to ask the service
    // for.
    if (!type.isValid() || type.isDefault())
        return {};
    return QStringList{type.name()} + type.aliases() + type.parentMimeTypes();
}

void FileThumbnailStore::finish(const QString &path, const QImage &image)
{
    if (image.isNull())
        return;   // no thumbnail, and the path is not asked again this run
    // Stored before the signal, so that a slot calling thumbnail for this path already finds the
    // image.
    m_thumbnails.insert(path, image);
    Q_EMIT thumbnailReady(path);
}

// Meant to be called again on pageCountReady, which carries the path but not the number. The set
// of paths being counted keeps repeated calls from queuing the same file twice.
std::optional<int> FileThumbnailStore::pageCount(const QString &path)
{
    if (!PDFPreview::hasPDFExtension(path))
        return std::nullopt;
    if (std::optional<int> known = PDFPreview::cachedPageCount(path))
        return known;
    if (m_counting.contains(path))
        return std::nullopt;
    m_counting.insert(path);
    QPointer<FileThumbnailStore> self(this);
    m_pool->start([self, path] {
        const std::optional<int> count = PDFPreview::pageCount(path);
        QMetaObject::invokeMethod(
            self.get(),
            [self, path, count] {
                if (!self)
                    return;
                // Removed whether or not the count succeeded; otherwise a file that failed once
                // would never be counted again.
                self->m_counting.remove(path);
                if (count)
                    Q_EMIT self->pageCountReady(path);
            },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

void FileThumbnailStore::waitForDone()
{
    // Finished jobs have only posted their results, so these are delivered by hand afterwards.
    // This is a single round: jobs started by those results are not waited for. Call it on the
    // store's own thread, as Qt requires for sending posted events.
    m_pool->waitForDone();
    QCoreApplication::sendPostedEvents(this);
}

QImage FileThumbnailStore::makeThumbnail(const QString &path, const QSize &pixelSize, const QString &cacheDirectory)
{
    if (pixelSize.isEmpty() || !QFileInfo(path).isFile())
        return {};
    // PDFs are settled first and finally: one that can't be rendered returns a null image without
    // trying the image decoder or the cache.
    if (PDFPreview::hasPDFExtension(path) || startsAsPDF(path))
        return pdfFirstPage(path, pixelSize);
    // The decoder bounds only the longer side, so the result may still exceed the box. In a box of
    // 300 by 150, an image decoded to 200 by 300 is scaled to 100 by 150. Smaller images are not
    // enlarged.
    const auto image = ClipboardImage::thumbnailOfFile(path, std::max(pixelSize.width(), pixelSize.height()));
    if (image) {
        const QImage &decoded = image.value();
        if (decoded.width() <= pixelSize.width() && decoded.height() <= pixelSize.height())
            return decoded;
        return decoded.scaled(pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return cachedDesktopThumbnail(path, pixelSize, cacheDirectory);
}

QString FileThumbnailStore::desktopThumbnailName(const QString &path)
{
    // The hash covers the encoded URI of the absolute path, so the encoding must match byte for
    // byte: a blank counts as "%20". A relative path gives the same name as its absolute form.
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + u".png";
}

QImage FileThumbnailStore::cachedDesktopThumbnail(const QString &path, const QSize &pixelSize,
                                                  const QString &cacheDirectory)
{
    const QFileInfo file(path);
    if (!file.isFile() || cacheDirectory.isEmpty())
        return {};
    const QByteArray uri = QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded();
    // Whole seconds, because the check below cuts the entry's time at its point: "1700000000.25"
    // counts as "1700000000".
    const QString mtime = QString::number(file.lastModified().toSecsSinceEpoch());
    const QString name = desktopThumbnailName(path);
    const int wanted = std::max(pixelSize.width(), pixelSize.height());
    // The smallest size that is large enough first, then the larger, then the smaller ones.
    struct Folder
    {
        const char *name;
        int side;
    };
    static const Folder folders[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
    QList<Folder> order;
    // For a wanted side of 200 this adds large, x-large and xx-large, and the reverse loop then
    // adds normal. For 600 the order is xx-large, x-large, large, normal.
    for (const Folder &folder : folders) {
        if (folder.side >= wanted)
            order.append(folder);
    }
    for (auto it = std::rbegin(folders); it != std::rend(folders); ++it) {
        if (it->side < wanted)
            order.append(*it);
    }
    // The first entry that passes all checks wins. One that is absent, too large, unreadable or
    // stale only moves the search to the next folder.
    for (const Folder &folder : std::as_const(order)) {
        const QString candidate = cacheDirectory + u'/' + QLatin1String(folder.name) + u'/' + name;
        if (!QFileInfo(candidate).isFile())
            continue;
        QImageReader reader(candidate, "png");
        reader.setAllocationLimit(desktopThumbnailAllocationMiB);
        // The size is checked before the pixels are decoded, so an oversized entry costs no large
        // allocation.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > maxDesktopThumbnailSide || size.height() > maxDesktopThumbnailSide)
            continue;
        QImage image = reader.read();
        if (image.isNull())
            continue;
        // The entry belongs to this file as it is now, or it is stale.
        if (image.text(QStringLiteral("Thumb::URI")) != QString::fromLatin1(uri)
            || image.text(QStringLiteral("Thumb::MTime")).section(u'.', 0, 0) != mtime)
            continue;
        // Only shrinks: a 128 pixel entry found for a box of 300 is returned at 128.
        if (image.width() > pixelSize.width() || image.height() > pixelSize.height())
            image = image.scaled(pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    return {};
}
