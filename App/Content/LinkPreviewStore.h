#pragma once

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QLatin1String>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

#include "App/Platform/LinkMetadataSource.h"
#include "App/Platform/Scheduler.h"
#include "App/Platform/WorkerThreads.h"

class AppSettings;
class ClipboardHistoryStore;
class ClipboardItem;
class QThreadPool;
class SerialQueue;
class UserDefaults;

// A link's page title, preview image and site icon, as kept in the cache.
struct LinkPreview
{
    std::optional<QString> title;       // trimmed; may be empty
    std::optional<QString> imageFile;   // a file name inside the cache folder
    std::optional<QString> iconFile;
    QDateTime fetchedAt;

    friend bool operator==(const LinkPreview &, const LinkPreview &) = default;
};

// Link previews of link items: fetched once per URL, kept in the "LinkPreviews" folder beside the
// history (images down-scaled, "index.json" listing them) and dropped when their links leave the
// history. Fails silently: a link without a preview is drawn without one.
//
// Threads: the store lives on the main thread and its state changes only there. The page is
// fetched by the metadata source (never on the main thread); images are decoded, scaled, encoded
// and written on a worker; the index is written on a queue of its own; images read back from the
// cache are decoded on the worker too and announced by `imageLoaded`.
//
// Never fetched: concealed items, hosts that name the local network (`isLocalHost`), and, through
// the source, hosts whose addresses are not public. File names read from the index are used only
// as one plain file name inside the cache folder.
class LinkPreviewStore final : public QObject
{
    Q_OBJECT
public:
    static constexpr QLatin1String folderName{"LinkPreviews"};
    static constexpr QLatin1String indexName{"index.json"};
    static constexpr int imageMaxWidth = 1200;
    static constexpr int iconMaxWidth = 128;
    static constexpr std::chrono::seconds retryDelay{600};
    static constexpr std::chrono::seconds pruneDelay{5};
    // The memory cache of decoded images holds at most this much.
    static constexpr int imageCacheKiB = 48 * 1024;

    struct Environment
    {
        QString directory;                        // empty: `history`'s folder + "LinkPreviews"
        AppSettings *settings = nullptr;          // required: the on/off setting
        Scheduler *scheduler = nullptr;           // required: the clock and the pruning debounce
        LinkMetadataSource *source = nullptr;     // none: nothing is fetched
        ClipboardHistoryStore *history = nullptr; // none: no automatic pruning
    };

    explicit LinkPreviewStore(const Environment &environment, QObject *parent = nullptr);
    ~LinkPreviewStore() override;

    // The linkPreviews setting, read afresh.
    bool isEnabled() const;

    // A link item's previewable URL and its key (the URL as its text writes it): http or https,
    // a host that is not local. The setting is not consulted.
    struct Link
    {
        QUrl url;
        QString key;
    };
    static std::optional<Link> linkURL(const ClipboardItem &item);
    // Names of the local network, on a lower-cased host.
    static bool isLocalHost(const QString &host);
    // The first 12 bytes of the SHA-256 of the URL string's UTF-8, in lower-case hex.
    static QString cacheKey(const QString &url);

    // None when off, for a concealed item, or no link; else the cached preview.
    std::optional<LinkPreview> preview(const ClipboardItem &item) const;
    const QHash<QString, LinkPreview> &previews() const { return m_previews; }
    // A cached image by file name; while it is read from disk, none (then `imageLoaded`).
    std::optional<QImage> image(const std::optional<QString> &fileName);
    // The image of `fileName` is being read from disk.
    bool isReadingImage(const std::optional<QString> &fileName) const
    {
        return fileName && m_imagesLoading.contains(*fileName);
    }

    // Starts a fetch for the item's link when one is due (on, not concealed, not cached, not in
    // flight, no failure in the last 600 s).
    void fetchIfNeeded(const ClipboardItem &item);
    // Records one fetch's outcome: a preview with a title or an image is kept, anything else
    // counts as a failure.
    void finishFetch(const QString &key, bool metadataArrived, const LinkPreview &preview);
    // Writes "index.json" off the main thread.
    void saveIndex();
    // Drops the previews (and their files) whose links are not among the items' links.
    void prune(const QList<ClipboardItem> &items);

    bool isInFlight(const QString &key) const { return m_inFlight.contains(key); }
    QString directory() const { return m_directory; }
    // Lets the worker and the index queue finish and delivers their results (tests).
    void waitForDone();

    // The image scaled to at most `maxWidth` pixels wide (never enlarged; sides rounded, at least
    // 1), as JPEG (quality 82) or PNG. Empty on failure. Any thread.
    enum class Encoding { jpeg, png };
    static QByteArray scaledImageData(const QImage &image, Encoding encoding, int maxWidth);
    // Decodes downloaded image bytes, refusing more pixels than a preview can need. Any thread.
    static QImage decodeImage(const QByteArray &bytes);
    // "index.json" both ways; decoding is all or nothing (empty on any fault).
    static QByteArray encodeIndex(const QHash<QString, LinkPreview> &previews);
    static QHash<QString, LinkPreview> decodeIndex(const QByteArray &bytes);

Q_SIGNALS:
    void previewsChanged();
    void imageLoaded(const QString &fileName);

private:
    void metadataArrived(const QString &key, std::optional<LinkMetadata> metadata);
    void removeFile(const std::optional<QString> &fileName);

    QString m_directory;
    const AppSettings &m_settings;
    Scheduler &m_scheduler;
    LinkMetadataSource *m_source;
    QHash<QString, LinkPreview> m_previews;
    QSet<QString> m_inFlight;
    QHash<QString, QDateTime> m_lastFailure;
    QCache<QString, QImage> m_images;
    QSet<QString> m_imagesLoading;
    ScheduledWork m_pruning;
    std::unique_ptr<QThreadPool> m_workers;
    WorkerThreads::Registration m_stopAtQuit;  // stops the pool above at quit
    std::unique_ptr<SerialQueue> m_indexQueue;
};
