#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include "App/Platform/WorkerThreads.h"

class ClipboardItem;
class QThreadPool;
class ThumbnailService;

struct FileThumbnailEnvironment
{
    QString thumbnailCacheDirectory;   // empty: $XDG_CACHE_HOME/thumbnails (~/.cache/thumbnails)
    qreal scale = 0;                   // pixels per point; 0: the primary screen's, else 2
    // The desktop's thumbnail service, which fills that cache; none: the cache as it is. Not owned.
    ThumbnailService *service = nullptr;
};

// One thumbnail per file path and run, made on a worker pool and published on the main thread:
// images decoded scaled and bounded, a PDF's first page drawn on white, any other file from the
// desktop's thumbnail cache when it holds a valid entry (its URI and modification time match).
// When the cache has none, the desktop's thumbnail service is asked to make it (once per path),
// and the entry it writes is read the same way; without a service, or when it makes none, the
// file has no thumbnail. Also counts PDF pages for the card footer without blocking.
//
// State lives on the main thread; only generation and counting leave it. Nothing is written to
// disk and nothing is dropped during a run.
class FileThumbnailStore final : public QObject
{
    Q_OBJECT
public:
    using Environment = FileThumbnailEnvironment;

    explicit FileThumbnailStore(Environment environment = {}, QObject *parent = nullptr);
    ~FileThumbnailStore() override;

    std::optional<QImage> thumbnail(const QString &path) const;
    // An item's thumbnail: its one file's, never a concealed item's.
    std::optional<QImage> thumbnail(const ClipboardItem &item) const;

    // Starts making the path's thumbnail, fitted into `points` times the scale, unless the path
    // was asked for already this run (whatever the size, whatever came of it). A path where no file
    // is yet is not remembered: a later request tries again.
    void requestThumbnail(const QString &path, const QSizeF &points);
    // The same for an item with exactly one file; nothing for a concealed item.
    void requestThumbnail(const ClipboardItem &item, const QSizeF &points);
    bool wasRequested(const QString &path) const { return m_requested.contains(path); }

    // The page count when known; otherwise none at once while a worker counts (once at a time per
    // path; a file that can't be opened is tried again at a later call). `pageCountReady` follows.
    std::optional<int> pageCount(const QString &path);

    // Lets running work finish and delivers its results (tests and benchmarks).
    void waitForDone();

    // The thumbnail of one file, fitted into `pixelSize`; null when none can be made. Blocking,
    // any thread.
    static QImage makeThumbnail(const QString &path, const QSize &pixelSize, const QString &cacheDirectory);
    // The MIME type of a file, by name and content, followed by its aliases and parents: what the
    // thumbnail service is asked with. Reads the file: any thread but the main one.
    static QStringList mimeTypesOf(const QString &path);
    // The desktop thumbnail cache's entry for the file when valid, fitted into `pixelSize`.
    static QImage cachedDesktopThumbnail(const QString &path, const QSize &pixelSize,
                                         const QString &cacheDirectory);
    // The name of a file's entry in the cache: the MD5 of its file URI, in hex, with ".png".
    static QString desktopThumbnailName(const QString &path);
    static QString defaultThumbnailCacheDirectory();

Q_SIGNALS:
    void thumbnailReady(const QString &path);
    void pageCountReady(const QString &path);

private:
    void finish(const QString &path, const QImage &image);
    // Nothing in-process nor in the cache: the service may make the cache entry.
    void askService(const QString &path, const QStringList &mimeTypes, const QSize &pixels);

    QString m_cacheDirectory;
    qreal m_scale;
    ThumbnailService *m_service;
    QHash<QString, QImage> m_thumbnails;
    QSet<QString> m_requested;
    QSet<QString> m_counting;
    std::unique_ptr<QThreadPool> m_pool;
    WorkerThreads::Registration m_stopAtQuit;  // stops the pool above at quit
};
