#pragma once

#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <memory>

class QThreadPool;

// Images for the preview, read from disk already scaled to the size they are shown at, on a worker:
// a 25 MB picture is never decoded whole on the main thread. A result is kept per file, size and
// modification time, so showing the same item again is immediate and a replaced file is read anew.
// Main thread, except `load`.
class PreviewImageLoader final : public QObject
{
    Q_OBJECT
public:
    // The cache holds at most this much of decoded pixels.
    static constexpr int cacheKiB = 96 * 1024;

    explicit PreviewImageLoader(QObject *parent = nullptr);
    ~PreviewImageLoader() override;

    enum class State { loading, ready, missing };
    struct Result
    {
        State state = State::missing;
        QImage image;   // when ready
    };

    // The image at `path` fitted into `pixels`; while it is read, `loading` (and `imageReady` with
    // the path follows); `missing` when there is no such file or it can't be decoded.
    Result image(const QString &path, const QSize &pixels);

    // Reads the file fitted into `pixels` (never enlarged); null when it can't be read. Any thread.
    static QImage load(const QString &path, const QSize &pixels);

    // Lets running reads finish and delivers their results (tests and benchmarks).
    void waitForDone();

Q_SIGNALS:
    void imageReady(const QString &path);

private:
    void finish(const QString &key, const QString &path, const QImage &image);

    QCache<QString, QImage> m_cache;
    QSet<QString> m_missing;
    QSet<QString> m_loading;
    std::unique_ptr<QThreadPool> m_pool;
};
