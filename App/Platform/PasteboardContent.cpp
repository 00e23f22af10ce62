/*
 * Keeps one content in maps keyed by type name, with the offered types in a list of their own, so
 * a type can be listed without having bytes. Both spellings of plain text pass through keyOf() on
 * the way in and out, so what is stored under one is found under the other. A hash stored
 * beforehand is answered first; without one the base class works it out from the bytes.
 */
#include "App/Platform/PasteboardContent.h"

PasteboardContent PasteboardContent::ofItem(const PasteboardItem &item)
{
    PasteboardContent content;
    content.m_types = normalizedTypes(item.keys(), [&item](const QString &type) { return item.value(type); });
    for (auto it = item.cbegin(); it != item.cend(); ++it) {
        // The map runs in name order, so "text/plain" comes before "text/plain;charset=utf-8":
        // when an item has both, the first keeps its bytes.
        if (!content.hasData(it.key()))
            content.setData(it.key(), it.value());
    }
    return content;
}

QString PasteboardContent::keyOf(const QString &type)
{
    return type == PasteboardType::stringUtf8 ? PasteboardType::string : type;
}

QString PasteboardContent::hashKey(ClipboardItemKind kind, const QString &type)
{
    // The kind is part of the key because a hash is asked for by kind and type together.
    return rawValue(kind) + QLatin1Char('\n') + keyOf(type);
}

QByteArray PasteboardContent::data(const QString &type) const
{
    return m_data.value(keyOf(type));
}

bool PasteboardContent::exceedsReadLimit(const QString &type) const
{
    return m_overLimit.contains(keyOf(type));
}

QString PasteboardContent::contentHash(ClipboardItemKind kind, const QString &type) const
{
    const QString hash = m_contentHashes.value(hashKey(kind, type));
    return hash.isEmpty() ? PasteboardSource::contentHash(kind, type) : hash;
}

void PasteboardContent::addType(const QString &type)
{
    if (!m_types.contains(type))
        m_types.append(type);
}

void PasteboardContent::setData(const QString &type, const QByteArray &bytes)
{
    m_data.insert(keyOf(type), bytes);
}

bool PasteboardContent::hasData(const QString &type) const
{
    return m_data.contains(keyOf(type));
}

void PasteboardContent::markOverLimit(const QString &type)
{
    m_overLimit.insert(keyOf(type));
}

void PasteboardContent::setContentHash(ClipboardItemKind kind, const QString &type, const QString &hash)
{
    m_contentHashes.insert(hashKey(kind, type), hash);
}

qint64 PasteboardContent::byteCount() const
{
    qint64 total = 0;
    for (const QByteArray &bytes : m_data)
        total += bytes.size();
    return total;
}
