/*
 * Loads app icons on one background thread and answers from memory on the cache's own thread. For
 * an unknown identifier, icon() and accentColor() start lookUp() and return none; its worker loads
 * the image, derives the accent and posts both to finishLookup(). The tables are read and changed
 * only on the cache's thread, so they need no lock.
 */
#include "App/Content/AppIconCache.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cmath>

#include "App/Content/ColorComponents.h"
#include "App/Platform/AppCatalog.h"

AppIconCache::AppIconCache(const AppCatalog &catalog, qreal devicePixelRatio, QObject *parent)
    : QObject(parent)
    , m_catalog(catalog)
    , m_devicePixelRatio(std::max<qreal>(1, devicePixelRatio))
    , m_pool(std::make_unique<QThreadPool>())
{
    // One thread, so lookups run one after another and a screen full of new apps does not load
    // icons in parallel.
    m_pool->setMaxThreadCount(1);
    m_pool->setThreadPriority(QThread::LowPriority);
    m_stopAtQuit = WorkerThreads::add(m_pool.get());
}

AppIconCache::~AppIconCache()
{
    // Drops the waiting lookups, then waits for the running one, which still uses the catalogue
    // and the pointer to this cache.
    m_pool->clear();
    m_pool->waitForDone();
}

std::optional<QImage> AppIconCache::icon(const std::optional<QString> &appID)
{
    if (!appID || appID->isEmpty() || m_missing.contains(*appID))
        return std::nullopt;
    if (const auto found = m_icons.constFind(*appID); found != m_icons.cend())
        return found.value();
    lookUp(*appID);
    return std::nullopt;
}

std::optional<QColor> AppIconCache::accentColor(const std::optional<QString> &appID)
{
    if (!appID || appID->isEmpty())
        return std::nullopt;
    if (const auto found = m_accents.constFind(*appID); found != m_accents.cend())
        return found.value();
    // Called only to start the lookup; for an identifier known to be missing it does nothing.
    icon(appID);
    return std::nullopt;
}

void AppIconCache::lookUp(const QString &appID)
{
    if (m_inFlight.contains(appID))
        return;
    m_inFlight.insert(appID);
    // At a ratio of 1.5 the icon is requested at 96 pixels.
    const int pixels = int(std::lround(iconPoints * m_devicePixelRatio));
    const qreal ratio = m_devicePixelRatio;
    QPointer<AppIconCache> self(this);
    const AppCatalog *catalog = &m_catalog;
    // The worker gets copies and the catalogue pointer, and touches none of the cache's tables.
    m_pool->start([self, catalog, appID, pixels, ratio] {
        QImage image = catalog->appIcon(appID, pixels);
        std::optional<QColor> accent;
        if (!image.isNull()) {
            image.setDevicePixelRatio(ratio);
            // The fallback grey gives every loaded image an accent, so an absent accent means an
            // absent image.
            accent = dominantColor(image).value_or(QColor::fromRgbF(0.34f, 0.34f, 0.34f, 1.0f));
        }
        QMetaObject::invokeMethod(
            self.get(),
            [self, appID, image, accent] {
                if (self)
                    self->finishLookup(appID, image, accent);
            },
            Qt::QueuedConnection);
    });
}

void AppIconCache::finishLookup(const QString &appID, const QImage &icon, const std::optional<QColor> &accent)
{
    m_inFlight.remove(appID);
    if (icon.isNull() || !accent) {
        m_missing.insert(appID);
        return;
    }
    // Both tables are filled before the signal, so a slot that asks again at once gets its answer.
    // A missing app returns above without a signal.
    m_icons.insert(appID, icon);
    m_accents.insert(appID, *accent);
    Q_EMIT iconReady(appID);
}

void AppIconCache::waitForLookups()
{
    m_pool->waitForDone();
    // The finished workers have only queued their results; this delivers them without an event
    // loop.
    QCoreApplication::sendPostedEvents(this);
}

// Standard hue formula: the largest channel picks the sector of the colour wheel. For (0.2, 0.4,
// 0.8), blue leads, sixths is 3.67, the hue 0.61 and the bucket 14. Equal channels would divide by
// zero, so callers must exclude greys.
int AppIconCache::hueBucket(double red, double green, double blue)
{
    const double max = std::max({red, green, blue});
    const double min = std::min({red, green, blue});
    const double delta = max - min;
    double sixths;
    if (max == red)
        sixths = (green - blue) / delta;
    else if (max == green)
        sixths = (blue - red) / delta + 2;
    else
        sixths = (red - green) / delta + 4;
    double hue = std::fmod(sixths / 6, 1.0);
    if (hue < 0)
        hue += 1;   // a hair below zero becomes exactly 1: bucket 24, kept in 23 below
    return std::min(int(hue * 24), 23);
}

std::optional<QColor> AppIconCache::dominantColor(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QImage bitmap(32, 32, QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull())
        return std::nullopt;
    bitmap.fill(Qt::transparent);
    {
        // The scope ends the painter before the pixels are read.
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, 32, 32), image);
    }

    struct Bucket
    {
        double weight = 0, red = 0, green = 0, blue = 0;
    };
    std::array<Bucket, 24> buckets{};
    for (int y = 0; y < 32; ++y) {
        const uchar *row = bitmap.constScanLine(y);
        for (int x = 0; x < 32; ++x) {
            const uchar *px = row + x * 4;
            const double a = px[3] / 255.0;
            // Also keeps alpha zero away from the division below.
            if (!(a > 0.5))
                continue;
            // Undoes the premultiplication: a stored 100 at alpha 200 is a channel value of 0.5.
            const double r = px[0] / 255.0 / a, g = px[1] / 255.0 / a, b = px[2] / 255.0 / a;
            const double max = std::max({r, g, b});
            if (!(max > 0.22))
                continue;
            const double min = std::min({r, g, b});
            const double saturation = (max - min) / max;
            // A saturation above 0.28 means the channels differ, which hueBucket() requires.
            if (!(saturation > 0.28))
                continue;
            Bucket &bucket = buckets[size_t(hueBucket(r, g, b))];
            const double weight = saturation * max;
            bucket.weight += weight;
            bucket.red += r * weight;
            bucket.green += g * weight;
            bucket.blue += b * weight;
        }
    }
    size_t best = 0;
    for (size_t i = 1; i < buckets.size(); ++i) {
        // On equal weights the lower hue bucket stays.
        if (buckets[i].weight > buckets[best].weight)
            best = i;
    }
    const Bucket &heaviest = buckets[best];
    // Ten pixels of saturation 0.8 and brightness 0.8 weigh 6.4 and pass; nine weigh 5.76 and do
    // not. The test also rules out dividing by zero below.
    if (!(heaviest.weight > 6))
        return std::nullopt;
    const RGBComponents mean{heaviest.red / heaviest.weight, heaviest.green / heaviest.weight,
                             heaviest.blue / heaviest.weight, 1};
    const HSBComponents hsb = hsbComponents(mean);
    return colorFromRGB(rgbFromHSB({hsb.hue, std::clamp(hsb.saturation, 0.55, 0.85),
                                    std::clamp(hsb.brightness, 0.58, 0.78)}));
}
