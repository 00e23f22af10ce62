#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include "App/Platform/WorkerThreads.h"

class AppCatalog;
class QThreadPool;

// App icons and the accent colours taken from them, by app identifier. Each identifier is looked
// up once per run: its icon (64 points square) and accent are kept, an identifier no app has is
// remembered as missing; nothing is ever dropped or refreshed.
//
// The lookup reads desktop entries and icon files and draws the icon, so it runs on a worker: the
// first call for an identifier answers none at once and starts it; `iconReady` announces the
// result (queued, on the cache's thread), after which calls answer from memory. The cache itself
// lives on the main thread.
class AppIconCache final : public QObject
{
    Q_OBJECT
public:
    static constexpr int iconPoints = 64;

    // `catalog` must outlive the cache. `devicePixelRatio`: the pixels per point icons are kept at.
    explicit AppIconCache(const AppCatalog &catalog, qreal devicePixelRatio = 1, QObject *parent = nullptr);
    ~AppIconCache() override;

    // None for an absent or empty identifier, a missing app, or while the lookup runs.
    std::optional<QImage> icon(const std::optional<QString> &appID);
    // The icon's dominant colour, or white 0.34 when it has none; none exactly when `icon` is none.
    std::optional<QColor> accentColor(const std::optional<QString> &appID);

    bool isMissing(const QString &appID) const { return m_missing.contains(appID); }
    // The lookup of `appID` runs: its icon and accent are not known yet.
    bool isLookingUp(const std::optional<QString> &appID) const { return appID && m_inFlight.contains(*appID); }
    // Lets running lookups finish and delivers their results (tests and benchmarks).
    void waitForLookups();

    // The hue-histogram colour of an icon drawn at 32 × 32: the heaviest of 24 hue buckets of the
    // opaque, bright enough and saturated pixels (weight saturation × brightness), when it weighs
    // more than 6; its mean with saturation clamped to 0.55...0.85 and brightness to 0.58...0.78.
    static std::optional<QColor> dominantColor(const QImage &image);
    // The histogram bucket (0...23) of a colour whose hue is defined (delta > 0).
    static int hueBucket(double red, double green, double blue);

Q_SIGNALS:
    // The lookup of `appID` found its app: `icon` and `accentColor` now answer for it.
    void iconReady(const QString &appID);

private:
    void lookUp(const QString &appID);
    void finishLookup(const QString &appID, const QImage &icon, const std::optional<QColor> &accent);

    const AppCatalog &m_catalog;
    qreal m_devicePixelRatio;
    QHash<QString, QImage> m_icons;
    QHash<QString, QColor> m_accents;
    QSet<QString> m_missing;
    QSet<QString> m_inFlight;
    std::unique_ptr<QThreadPool> m_pool;
    WorkerThreads::Registration m_stopAtQuit;  // stops the pool above at quit
};
