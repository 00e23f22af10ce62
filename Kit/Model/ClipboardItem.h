#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <utility>

#include "Kit/Model/ClipboardItemKind.h"
#include "Kit/Support/Result.h"

class JsonStreamWriter;

// One entry of the history or of a pinboard. A value: copied freely, no I/O, no shared state.
// Implicitly shared, as Qt's own value types are: the fields live in one block that copies share
// until one of them is changed (a setter detaches), so the store, the palette's results, the save
// snapshots and the sync mirror hold one copy of each item between them.
class ClipboardItem
{
    struct Data : QSharedData
    {
        QUuid id;
        ClipboardItemKind kind;
        bool isManual = false;
        bool isConcealed = false;
        std::optional<QString> text;
        std::optional<QByteArray> rtfData;
        std::optional<QStringList> filePaths;
        std::optional<QString> imageFileName;
        std::optional<qint64> imagePixelWidth;
        std::optional<qint64> imagePixelHeight;
        std::optional<QString> sourceBundleID;
        std::optional<QString> sourceAppName;
        QDateTime createdAt;
        QDateTime lastUsedAt;
        std::optional<QUuid> pinboardID;
        std::optional<QString> customTitle;
        QString contentHash;
        std::optional<QString> recognizedText;
    };

public:
    ClipboardItem(QUuid id,
                  ClipboardItemKind kind,
                  std::optional<QString> text,
                  std::optional<QByteArray> rtfData,
                  std::optional<QStringList> filePaths,
                  std::optional<QString> imageFileName,
                  std::optional<qint64> imagePixelWidth,
                  std::optional<qint64> imagePixelHeight,
                  std::optional<QString> sourceBundleID,
                  std::optional<QString> sourceAppName,
                  QDateTime createdAt,
                  std::optional<QDateTime> lastUsedAt,
                  std::optional<QUuid> pinboardID,
                  std::optional<QString> customTitle,
                  bool isManual,
                  QString contentHash,
                  bool isConcealed = false,
                  std::optional<QString> recognizedText = std::nullopt);

    // Reading never detaches.
    const QUuid &id() const { return d->id; }
    ClipboardItemKind kind() const { return d->kind; }
    const std::optional<QString> &text() const { return d->text; }
    const std::optional<QByteArray> &rtfData() const { return d->rtfData; }
    const std::optional<QStringList> &filePaths() const { return d->filePaths; }
    const std::optional<QString> &imageFileName() const { return d->imageFileName; }
    std::optional<qint64> imagePixelWidth() const { return d->imagePixelWidth; }
    std::optional<qint64> imagePixelHeight() const { return d->imagePixelHeight; }
    const std::optional<QString> &sourceBundleID() const { return d->sourceBundleID; }
    const std::optional<QString> &sourceAppName() const { return d->sourceAppName; }
    const QDateTime &createdAt() const { return d->createdAt; }
    const QDateTime &lastUsedAt() const { return d->lastUsedAt; }
    const std::optional<QUuid> &pinboardID() const { return d->pinboardID; }
    const std::optional<QString> &customTitle() const { return d->customTitle; }
    bool isManual() const { return d->isManual; }
    const QString &contentHash() const { return d->contentHash; }
    bool isConcealed() const { return d->isConcealed; }
    const std::optional<QString> &recognizedText() const { return d->recognizedText; }

    // Writing detaches this copy from the others first. The identity is fixed at creation.
    void setKind(ClipboardItemKind kind) { d->kind = kind; }
    void setText(std::optional<QString> text) { d->text = std::move(text); }
    void setRtfData(std::optional<QByteArray> rtfData) { d->rtfData = std::move(rtfData); }
    void setFilePaths(std::optional<QStringList> filePaths) { d->filePaths = std::move(filePaths); }
    void setImageFileName(std::optional<QString> name) { d->imageFileName = std::move(name); }
    void setImagePixelWidth(std::optional<qint64> width) { d->imagePixelWidth = width; }
    void setImagePixelHeight(std::optional<qint64> height) { d->imagePixelHeight = height; }
    void setSourceBundleID(std::optional<QString> bundleID) { d->sourceBundleID = std::move(bundleID); }
    void setSourceAppName(std::optional<QString> name) { d->sourceAppName = std::move(name); }
    void setCreatedAt(QDateTime date) { d->createdAt = std::move(date); }
    void setLastUsedAt(QDateTime date) { d->lastUsedAt = std::move(date); }
    void setPinboardID(std::optional<QUuid> pinboardID) { d->pinboardID = pinboardID; }
    void setCustomTitle(std::optional<QString> title) { d->customTitle = std::move(title); }
    void setManual(bool manual) { d->isManual = manual; }
    void setContentHash(QString contentHash) { d->contentHash = std::move(contentHash); }
    void setConcealed(bool concealed) { d->isConcealed = concealed; }
    void setRecognizedText(std::optional<QString> text) { d->recognizedText = std::move(text); }

    bool isPinned() const { return d->pinboardID.has_value(); }
    QString displayTitle() const;
    QString fallbackTitle() const;
    qsizetype lineCount() const;
    QString searchText() const;

    // SHA-256 over the kind's raw value followed by the content, as 64 lower-case hex digits.
    static QString makeContentHash(ClipboardItemKind kind, const QByteArray &content);

    // JSON form: the element of the history file. Dates as ISO 8601 (whole seconds, UTC),
    // byte buffers as Base64, UUIDs upper case. Decoding never yields a partial item.
    nlohmann::ordered_json toJson() const;
    // The same object written straight into a stream: the bytes Json::write gives for toJson().
    void writeJson(JsonStreamWriter &out) const;
    static Result<ClipboardItem, QString> fromJson(const nlohmann::ordered_json &object);

    // Over all eighteen fields; copies that share their data are equal without a look.
    friend bool operator==(const ClipboardItem &a, const ClipboardItem &b);

    void swap(ClipboardItem &other) noexcept { d.swap(other.d); }
    // Asks the processor to fetch the shared data ahead of a copy of this item: copying many
    // items of a large history one after another otherwise waits on memory for each one.
    void prefetchForCopy() const noexcept { __builtin_prefetch(d.constData(), 1); }

private:
    QSharedDataPointer<Data> d;
};

Q_DECLARE_SHARED(ClipboardItem)
