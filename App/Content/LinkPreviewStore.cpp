/*
 * Fetches, stores and serves the previews of link items. fetchIfNeeded asks the metadata source,
 * metadataArrived sends the image bytes to a worker that scales and writes them, and finishFetch
 * records the outcome and queues an index write. preview then answers from memory, while image
 * reads a file back on the worker when the memory cache lacks it. Previews, running fetches and
 * failures are keyed by the link's text, images by file name. Workers get copies and post their
 * results back to this object, so the shared state needs no lock.
 */
#include "App/Content/LinkPreviewStore.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Content/LinkURL.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/LinkMetadataSource.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/SerialQueue.h"
#include "App/Platform/UserDefaults.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Support/Json.h"
#include "Kit/Support/PrivateFiles.h"
#include "Kit/Support/Text.h"

namespace {

// A preview needs no more: a larger picture is refused before it is decoded.
constexpr qint64 maxImagePixels = qint64(16) * 1024 * 1024;
// The pixel limit at four bytes a pixel is 64 MiB; the extra one leaves room above it, giving 65.
constexpr int imageAllocationMiB = int(maxImagePixels * 4 / (1024 * 1024)) + 1;
constexpr qint64 maxCachedFileBytes = 16 * 1024 * 1024;

bool isDecimalInteger(const QString &piece, qint64 *value)
{
    qsizetype i = 0;
    if (i < piece.size() && (piece.at(i) == u'+' || piece.at(i) == u'-'))
        ++i;
    if (i == piece.size())
        return false;
    // Checked by hand because toLongLong also accepts surrounding white space. Only ASCII digits
    // pass, after at most one sign.
    for (qsizetype j = i; j < piece.size(); ++j) {
        if (piece.at(j) < u'0' || piece.at(j) > u'9')
            return false;
    }
    bool ok = false;
    *value = piece.toLongLong(&ok, 10);
    // False when the digits overflow 64 bits.
    return ok;
}

QImage readImage(QImageReader &reader)
{
    // The format is the one the reader detects; anything outside this list is refused before
    // decoding.
    static const QByteArray formats[] = {"png", "jpeg", "jpg", "gif", "webp", "bmp", "ico"};
    reader.setAllocationLimit(imageAllocationMiB);
    if (std::find(std::begin(formats), std::end(formats), reader.format().toLower()) == std::end(formats))
        return {};
    const QSize size = reader.size();
    // The size comes from the image header, so an oversized picture costs no decoding. Some images
    // do not tell their size in advance, which is why the decoded one is measured again below.
    if (size.isValid() && qint64(size.width()) * size.height() > maxImagePixels)
        return {};
    QImage image = reader.read();
    if (image.isNull() || qint64(image.width()) * image.height() > maxImagePixels)
        return {};
    return image;
}

// Decodes, scales, encodes and writes one downloaded image; its file name, or none.
std::optional<QString> saveImage(const QByteArray &bytes, LinkPreviewStore::Encoding encoding, int maxWidth,
                                 const QString &folder, const QString &name)
{
    // Each step gives up with no name, so a preview names only files that were written. The folder
    // is made only once there is encoded data to put in it.
    if (bytes.isEmpty())
        return std::nullopt;
    const QImage image = LinkPreviewStore::decodeImage(bytes);
    if (image.isNull())
        return std::nullopt;
    const QByteArray data = LinkPreviewStore::scaledImageData(image, encoding, maxWidth);
    if (data.isEmpty() || !PrivateFiles::makeFolder(folder))
        return std::nullopt;
    if (!PrivateFiles::writeAtomically(folder + u'/' + name, data))
        return std::nullopt;
    return name;
}

// A missing key is fine and gives none; a value of another type also clears ok. ok is never set to
// true here, so one flag can collect the result of several calls.
std::optional<QString> optionalString(const Json::Value &entry, const char *key, bool *ok)
{
    const auto found = entry.find(key);
    if (found == entry.end())
        return std::nullopt;
    if (!found->is_string()) {
        *ok = false;
        return std::nullopt;
    }
    return Json::fromStd(found->get<std::string>());
}

} // namespace

LinkPreviewStore::LinkPreviewStore(const Environment &environment, QObject *parent)
    : QObject(parent)
    , m_directory(environment.directory.isEmpty() && environment.history
                      ? environment.history->storageDirectory() + u'/' + folderName
                      : environment.directory)
    , m_settings(*environment.settings)
    , m_scheduler(*environment.scheduler)
    , m_source(environment.source)
    , m_images(imageCacheKiB)
    , m_workers(std::make_unique<QThreadPool>())
    , m_indexQueue(std::make_unique<SerialQueue>(QStringLiteral("com.orbelle.linkpreviews.index")))
{
    m_workers->setMaxThreadCount(2);
    m_workers->setThreadPriority(QThread::LowPriority);
    m_stopAtQuit = WorkerThreads::add(m_workers.get());
    // Read right here, so previews from the last run are available as soon as the store exists.
    // Without a readable index the store starts empty.
    const auto bytes = PrivateFiles::readRegularFile(m_directory + u'/' + indexName, maxCachedFileBytes);
    if (bytes)
        m_previews = decodeIndex(bytes.value());

    if (ClipboardHistoryStore *history = environment.history) {
        QPointer<ClipboardHistoryStore> guarded(history);
        const auto schedulePrune = [this, guarded] {
            // The items are read when the delay ends, not when the change is signalled, so pruning
            // sees the history as it is then. The guard covers a history destroyed in between.
            m_pruning = m_scheduler.asyncAfter(pruneDelay, [this, guarded] {
                if (guarded)
                    prune(guarded->items());
            });
        };
        connect(history, &ClipboardHistoryStore::itemsChanged, this, schedulePrune);
        schedulePrune();   // the list as it is now, a little after start
    }
}

LinkPreviewStore::~LinkPreviewStore()
{
    // The workers use this object and go first; image jobs not yet started are dropped. Results
    // they post now are never delivered, as this object is going away.
    m_workers->clear();
    m_workers->waitForDone();
    m_indexQueue.reset();   // runs the writes still queued
}

bool LinkPreviewStore::isEnabled() const
{
    return m_settings.linkPreviews.value();
}

std::optional<LinkPreviewStore::Link> LinkPreviewStore::linkURL(const ClipboardItem &item)
{
    if (item.kind() != ClipboardItemKind::url || !item.text())
        return std::nullopt;
    // Text around the link is trimmed before parsing, so copies of one URL that differ only in
    // surrounding white space share a key.
    const std::optional<LinkURL> link = LinkURL::parse(Text::trimmedWhitespaceAndNewlines(*item.text()));
    if (!link)
        return std::nullopt;
    const QString scheme = link->scheme.toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    // isLocalHost compares with lower-case names, while the parsed host keeps the case of the
    // text.
    if (!link->host || isLocalHost(link->host->toLower()))
        return std::nullopt;
    return Link{link->url, link->text};
}

bool LinkPreviewStore::isLocalHost(const QString &host)
{
    if (host == u"localhost")
        return true;
    if (host.endsWith(u".local") || host.endsWith(u".internal") || host.endsWith(u".lan"))
        return true;
    // A name without a dot counts as local. This also catches IPv6 addresses written with colons
    // only.
    if (!host.contains(u'.'))
        return true;
    QList<qint64> numbers;
    for (const QString &piece : host.split(u'.', Qt::SkipEmptyParts)) {
        qint64 value = 0;
        if (isDecimalInteger(piece, &value))
            numbers.append(value);
    }
    if (numbers.size() == 4) {
        const qint64 a = numbers.at(0), b = numbers.at(1);
        return a == 0 || a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254)
            || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
    }
    return host.contains(u':');
}

QString LinkPreviewStore::cacheKey(const QString &url)
{
    // Twelve bytes give 24 hex digits, which are safe in a file name whatever the URL contains.
    return QString::fromLatin1(
        QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).left(12).toHex());
}

std::optional<LinkPreview> LinkPreviewStore::preview(const ClipboardItem &item) const
{
    if (!isEnabled() || item.isConcealed())
        return std::nullopt;
    const std::optional<Link> link = linkURL(item);
    if (!link)
        return std::nullopt;
    // The key keeps the case of the text, so two spellings of one URL have separate previews.
    const auto found = m_previews.constFind(link->key);
    if (found == m_previews.cend())
        return std::nullopt;
    return found.value();
}

std::optional<QImage> LinkPreviewStore::image(const std::optional<QString> &fileName)
{
    // Names can come from the index on disk, so one that is not a plain file name is refused
    // before it becomes part of a path.
    if (!fileName || !ClipboardHistoryFiles::isPlainFileName(*fileName))
        return std::nullopt;
    if (const QImage *cached = m_images.object(*fileName))
        return *cached;
    // Repeated calls during a read, as from repainting, start no second one.
    if (m_imagesLoading.contains(*fileName))
        return std::nullopt;
    m_imagesLoading.insert(*fileName);
    const QString name = *fileName;
    const QString path = m_directory + u'/' + name;
    QPointer<LinkPreviewStore> self(this);
    m_workers->start([self, name, path] {
        QImage image;
        if (const auto bytes = PrivateFiles::readRegularFile(path, maxCachedFileBytes))
            image = decodeImage(bytes.value());
        QMetaObject::invokeMethod(
            self.get(),
            [self, name, image] {
                if (!self)
                    return;
                // Removed whether or not decoding worked; otherwise a failed file would count as
                // loading for good and never be tried again.
                self->m_imagesLoading.remove(name);
                if (image.isNull())
                    return;   // tried again at the next call
                // QCache takes ownership of the copy. The cost is in KiB, to match the cache
                // limit: 1200 by 630 pixels at four bytes each cost 2953. The minimum of 1 keeps
                // images under 1 KiB from being free.
                self->m_images.insert(name, new QImage(image), int(std::max<qint64>(1, image.sizeInBytes() / 1024)));
                Q_EMIT self->imageLoaded(name);
            },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

void LinkPreviewStore::fetchIfNeeded(const ClipboardItem &item)
{
    if (!isEnabled() || item.isConcealed() || !m_source)
        return;
    const std::optional<Link> link = linkURL(item);
    if (!link)
        return;
    const QString key = link->key;
    if (m_previews.contains(key) || m_inFlight.contains(key))
        return;
    // With the delay of 600 s, a failure 599 s ago still blocks the fetch and one exactly 600 s
    // ago does not.
    if (const auto failed = m_lastFailure.constFind(key); failed != m_lastFailure.cend()
        && failed.value().msecsTo(m_scheduler.now()) < std::chrono::milliseconds(retryDelay).count())
        return;
    // Marked before the fetch starts, so that even an answer given during the call finds the key
    // to remove.
    m_inFlight.insert(key);
    QPointer<LinkPreviewStore> self(this);
    // The callback goes straight into the store's state without a lock, so the source has to
    // answer on the store's thread.
    m_source->fetch(link->url, [self, key](std::optional<LinkMetadata> metadata) {
        if (self)
            self->metadataArrived(key, std::move(metadata));
    });
}

void LinkPreviewStore::metadataArrived(const QString &key, std::optional<LinkMetadata> metadata)
{
    // No metadata means nothing to save, so the failure is recorded without a trip through the
    // worker.
    if (!metadata) {
        finishFetch(key, false, {});
        return;
    }
    std::optional<QString> title;
    if (metadata->title)
        title = Text::trimmedWhitespaceAndNewlines(*metadata->title);
    const QString stem = cacheKey(key);
    const QString folder = m_directory;
    QPointer<LinkPreviewStore> self(this);
    // The job works on copies of the key, title, folder and image bytes and touches no member of
    // the store.
    m_workers->start([self, key, title, stem, folder, image = metadata->imageData, icon = metadata->iconData] {
        LinkPreview preview;
        preview.title = title;
        // Both names start with the URL's hash, so fetching the same link again replaces its
        // files. An image that cannot be saved leaves its field empty and does not spoil the rest.
        preview.imageFile = saveImage(image, Encoding::jpeg, imageMaxWidth, folder, stem + u"-image.jpg");
        preview.iconFile = saveImage(icon, Encoding::png, iconMaxWidth, folder, stem + u"-icon.png");
        QMetaObject::invokeMethod(
            self.get(),
            [self, key, preview]() mutable {
                if (!self)
                    return;
                // Set back on the store's thread, where the scheduler's clock is read.
                preview.fetchedAt = self->m_scheduler.now();
                self->finishFetch(key, true, preview);
            },
            Qt::QueuedConnection);
    });
}

void LinkPreviewStore::finishFetch(const QString &key, bool metadataArrived, const LinkPreview &preview)
{
    // Cleared on success and failure alike, since a key left here would block every later fetch of
    // the link.
    m_inFlight.remove(key);
    // A title that is present but empty is enough to keep the preview; an icon alone is not, and
    // the link waits out the retry delay.
    if (metadataArrived && (preview.title || preview.imageFile)) {
        m_previews.insert(key, preview);
        Q_EMIT previewsChanged();
        saveIndex();
        return;
    }
    m_lastFailure.insert(key, m_scheduler.now());
}

void LinkPreviewStore::saveIndex()
{
    // A snapshot, so m_previews can go on changing while the job encodes. QHash shares its data
    // until one side is modified, which keeps the copy cheap.
    const QHash<QString, LinkPreview> snapshot = m_previews;
    const QString folder = m_directory;
    m_indexQueue->async([snapshot, folder] {
        const QByteArray bytes = encodeIndex(snapshot);
        PrivateFiles::makeFolder(folder);
        PrivateFiles::writeAtomically(folder + u'/' + indexName, bytes);
    });
}

void LinkPreviewStore::removeFile(const std::optional<QString> &fileName)
{
    // The same check as in image, and here it guards a deletion: a name from the index must not
    // lead outside the cache folder.
    if (!fileName || !ClipboardHistoryFiles::isPlainFileName(*fileName))
        return;
    QFile::remove(m_directory + u'/' + *fileName);
    m_images.remove(*fileName);
}

void LinkPreviewStore::prune(const QList<ClipboardItem> &items)
{
    // An empty list of items leaves no live key and so drops every preview.
    QSet<QString> live;
    for (const ClipboardItem &item : items) {
        if (const std::optional<Link> link = linkURL(item))
            live.insert(link->key);
    }
    // Collected first, because taking entries out of the hash during the loop would invalidate its
    // iterator.
    QStringList stale;
    for (auto it = m_previews.cbegin(); it != m_previews.cend(); ++it) {
        if (!live.contains(it.key()))
            stale.append(it.key());
    }
    // Without stale entries there is no signal and no index write, so most changes to the history
    // cost only the comparison.
    if (stale.isEmpty())
        return;
    for (const QString &key : std::as_const(stale)) {
        const LinkPreview preview = m_previews.take(key);
        removeFile(preview.imageFile);
        removeFile(preview.iconFile);
    }
    Q_EMIT previewsChanged();
    saveIndex();
}

void LinkPreviewStore::waitForDone()
{
    // The workers come first because their results are posted to this object; the last line
    // delivers them without running an event loop.
    m_workers->waitForDone();
    m_indexQueue->flush();
    QCoreApplication::sendPostedEvents(this);
}

QImage LinkPreviewStore::decodeImage(const QByteArray &bytes)
{
    // QBuffer needs a byte array it may modify; the copy shares its bytes with the original.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    // No format is given, so the reader detects it from the content, and neither a file name nor a
    // declared type matters.
    QImageReader reader(&buffer);
    return readImage(reader);
}

QByteArray LinkPreviewStore::scaledImageData(const QImage &image, Encoding encoding, int maxWidth)
{
    if (image.isNull() || maxWidth <= 0)
        return {};
    // Capped at 1 so small images keep their size. At a maximum width of 1200, 2400 by 1350 gives
    // 0.5 and becomes 1200 by 675; 5000 by 1 gives 0.24, and its height, rounded to 0, is raised
    // to 1.
    const double scale = std::min(double(maxWidth) / image.width(), 1.0);
    const int width = std::max(1, int(std::round(image.width() * scale)));
    const int height = std::max(1, int(std::round(image.height() * scale)));
    QImage target(width, height, QImage::Format_ARGB32_Premultiplied);
    if (target.isNull())
        return {};
    // A new QImage holds uninitialised pixels, which would show through the transparent parts of
    // the source.
    target.fill(Qt::transparent);
    {
        // The block ends the painter before the image is encoded.
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, width, height), image);
    }
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, encoding == Encoding::jpeg ? "jpeg" : "png");
    if (encoding == Encoding::jpeg)
        writer.setQuality(82);
    if (!writer.write(target))
        return {};
    return data;
}

QByteArray LinkPreviewStore::encodeIndex(const QHash<QString, LinkPreview> &previews)
{
    // QHash has no fixed order; sorting adds the entries in the same order for the same previews.
    QStringList keys = previews.keys();
    keys.sort();
    Json::Value root = Json::Value::object();
    for (const QString &key : std::as_const(keys)) {
        const LinkPreview &preview = previews[key];
        Json::Value entry = Json::Value::object();
        // Absent fields are left out rather than written as null, which optionalString would
        // reject when the index is read back.
        if (preview.title)
            entry["title"] = Json::toStd(*preview.title);
        if (preview.imageFile)
            entry["imageFile"] = Json::toStd(*preview.imageFile);
        if (preview.iconFile)
            entry["iconFile"] = Json::toStd(*preview.iconFile);
        entry["fetchedAt"] = Json::encodeDate(preview.fetchedAt);
        root[Json::toStd(key)] = std::move(entry);
    }
    return Json::write(root);
}

QHash<QString, LinkPreview> LinkPreviewStore::decodeIndex(const QByteArray &bytes)
{
    const auto parsed = Json::parse(bytes);
    if (!parsed || !parsed.value().is_object())
        return {};
    QHash<QString, LinkPreview> previews;
    for (auto it = parsed.value().begin(); it != parsed.value().end(); ++it) {
        const Json::Value &entry = it.value();
        // One faulty entry discards the whole index. The store then starts without previews, and
        // its next saveIndex replaces the file.
        if (!entry.is_object())
            return {};
        // The only required field; the other three may be missing, and unknown ones are ignored.
        const auto fetchedAt = entry.find("fetchedAt");
        if (fetchedAt == entry.end() || !fetchedAt->is_string())
            return {};
        const std::optional<QDateTime> date = Json::decodeDate(fetchedAt->get<std::string>());
        if (!date)
            return {};
        bool ok = true;
        LinkPreview preview;
        preview.title = optionalString(entry, "title", &ok);
        preview.imageFile = optionalString(entry, "imageFile", &ok);
        preview.iconFile = optionalString(entry, "iconFile", &ok);
        preview.fetchedAt = *date;
        if (!ok)
            return {};
        previews.insert(Json::fromStd(it.key()), preview);
    }
    return previews;
}
