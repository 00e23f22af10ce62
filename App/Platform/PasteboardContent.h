#pragma once

#include <QHash>
#include <QSet>

#include "App/Platform/Pasteboard.h"

// One content of the pasteboard as it was read: the types offered, the bytes of the types that were
// read, which types were over their read limit, and the content hashes worked out while reading.
// A value (copies share their buffers), so the thread that read it can hand it to the main thread.
class PasteboardContent final : public PasteboardSource
{
public:
    PasteboardContent() = default;
    // What our own write of `item` offers.
    static PasteboardContent ofItem(const PasteboardItem &item);

    QStringList types() const override { return m_types; }
    // "text/plain;charset=utf-8" reads as PasteboardType::string.
    QByteArray data(const QString &type) const override;
    bool exceedsReadLimit(const QString &type) const override;
    QString contentHash(ClipboardItemKind kind, const QString &type) const override;

    void setTypes(const QStringList &types) { m_types = types; }
    void addType(const QString &type);
    void setData(const QString &type, const QByteArray &bytes);
    bool hasData(const QString &type) const;
    void markOverLimit(const QString &type);
    void setContentHash(ClipboardItemKind kind, const QString &type, const QString &hash);

    // False when the owner stopped answering before everything the read needed had arrived: the
    // content is what did arrive.
    bool isComplete() const { return m_complete; }
    void setComplete(bool complete) { m_complete = complete; }

    // Bytes held, for the logs and the memory bound.
    qint64 byteCount() const;

private:
    static QString keyOf(const QString &type);
    static QString hashKey(ClipboardItemKind kind, const QString &type);

    QStringList m_types;
    QHash<QString, QByteArray> m_data;
    QSet<QString> m_overLimit;
    QHash<QString, QString> m_contentHashes;
    bool m_complete = true;
};
