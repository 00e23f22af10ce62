#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <optional>

#include "Kit/Model/ClipboardItemKind.h"
#include "Kit/Support/Result.h"

// One entry of the history or of a pinboard. A value: copied freely, no I/O, no shared state.
// Strings, byte buffers and lists are implicitly shared, so copies of items and of item lists
// never duplicate their content.
class ClipboardItem
{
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

    const QUuid &id() const { return m_id; }

    ClipboardItemKind kind;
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
    bool isManual = false;
    QString contentHash;
    bool isConcealed = false;
    std::optional<QString> recognizedText;

    bool isPinned() const { return pinboardID.has_value(); }
    QString displayTitle() const;
    QString fallbackTitle() const;
    qsizetype lineCount() const;
    QString searchText() const;

    // SHA-256 over the kind's raw value followed by the content, as 64 lower-case hex digits.
    static QString makeContentHash(ClipboardItemKind kind, const QByteArray &content);

    // JSON form: the element of the history file. Dates as ISO 8601 (whole seconds, UTC),
    // byte buffers as Base64, UUIDs upper case. Decoding never yields a partial item.
    nlohmann::ordered_json toJson() const;
    static Result<ClipboardItem, QString> fromJson(const nlohmann::ordered_json &object);

    friend bool operator==(const ClipboardItem &, const ClipboardItem &) = default;

private:
    QUuid m_id;
};

Q_DECLARE_TYPEINFO(ClipboardItem, Q_RELOCATABLE_TYPE);
