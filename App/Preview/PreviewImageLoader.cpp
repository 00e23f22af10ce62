/*
 * Answers image requests from a cache and reads what it lacks on pool threads. A request marks its
 * key as loading and starts one read; the worker posts the image to the application's thread,
 * where `finish` stores it and emits `imageReady`, and the next request finds it. The key sets and
 * the cache are touched only on that side, so they need no lock.
 */
#include "App/Preview/PreviewImageLoader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

PreviewImageLoader::PreviewImageLoader(QObject *parent)
    : QObject(parent)
    , m_pool(std::make_unique<QThreadPool>())
{
    m_cache.setMaxCost(cacheKiB);
    m_pool->setMaxThreadCount(2);
}

PreviewImageLoader::~PreviewImageLoader()
{
    m_pool->waitForDone();
}

QImage PreviewImageLoader::load(const QString &path, const QSize &pixels)
{
    const QFileInfo info(path);
    // A regular file only: a FIFO or a device would block the reader forever.
    if (!info.isFile())
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // A 4000x3000 file asked for at 800x800 decodes at 800x600. A 10000x1 strip at 100x100 would
    // round to height 0, hence the minimum of 1.
    if (full.isValid() && pixels.isValid() && (full.width() > pixels.width() || full.height() > pixels.height()))
        reader.setScaledSize(full.scaled(pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // The reader scales before it applies the orientation: 4000x3000 in an 800x600 box, turned a
    // quarter, arrives as 600x800 and shrinks here to 450x600.
    if (pixels.isValid() && (image.width() > pixels.width() || image.height() > pixels.height()))
        image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

PreviewImageLoader::Result PreviewImageLoader::image(const QString &path, const QSize &pixels)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {State::missing, {}};
    const QString key = path % QLatin1Char('\n') % QString::number(pixels.width()) % QLatin1Char('x')
        % QString::number(pixels.height()) % QLatin1Char('\n')
        % QString::number(info.lastModified().toMSecsSinceEpoch());
    if (const QImage *cached = m_cache.object(key))
        return {State::ready, *cached};
    if (m_missing.contains(key))
        return {State::missing, {}};
    if (!m_loading.contains(key)) {
        m_loading.insert(key);
        QPointer<PreviewImageLoader> self(this);
        m_pool->start([self, key, path, pixels] {
            const QImage image = load(path, pixels);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, key, path, image] {
                    if (self)
                        self->finish(key, path, image);
                },
                Qt::QueuedConnection);
        });
    }
    return {State::loading, {}};
}

void PreviewImageLoader::finish(const QString &key, const QString &path, const QImage &image)
{
    m_loading.remove(key);
    if (image.isNull())
        m_missing.insert(key);
    else
        m_cache.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    Q_EMIT imageReady(path);
}

void PreviewImageLoader::waitForDone()
{
    m_pool->waitForDone();
    QCoreApplication::processEvents();
}
