#include "App/Platform/fake/FakePasteboard.h"

QStringList FakePasteboard::types() const
{
    QStringList offered = m_formats.keys();
    for (const QString &type : m_overLimit) {
        if (!offered.contains(type))
            offered.append(type);
    }
    return normalizedTypes(offered,
                           [this](const QString &type) { return m_formats.value(type); });
}

QByteArray FakePasteboard::data(const QString &type) const
{
    ++m_reads[type];
    if (type == PasteboardType::string || type == PasteboardType::stringUtf8) {
        if (m_formats.contains(PasteboardType::string))
            return m_formats.value(PasteboardType::string);
        return m_formats.value(PasteboardType::stringUtf8);
    }
    return m_formats.value(type);
}

QString FakePasteboard::contentHash(ClipboardItemKind kind, const QString &type) const
{
    const int reads = m_reads.value(type);
    const QString hash = Pasteboard::contentHash(kind, type);
    m_reads[type] = reads;
    return hash;
}

bool FakePasteboard::write(const QList<PasteboardItem> &items)
{
    if (items.isEmpty() || m_failWrites)
        return false;
    m_lastWrittenItems = items;
    replace(mergedItem(items));
    return true;
}

void FakePasteboard::clear()
{
    if (m_failWrites)
        return;
    m_lastWrittenItems.clear();
    replace({});
}

void FakePasteboard::offerLater(const QString &type, std::function<QByteArray()> make)
{
    const QByteArray bytes = make();
    if (bytes.isEmpty())
        return;
    m_formats.insert(type, bytes);
    m_offeredLater.append(type);
}

void FakePasteboard::simulateCopy(const QMap<QString, QByteArray> &formats, const QSet<QString> &overLimit)
{
    replace(formats, overLimit);
}

void FakePasteboard::simulateOwnerExit()
{
    m_formats.clear();
    m_overLimit.clear();
    m_offeredLater.clear();
}

void FakePasteboard::replace(const QMap<QString, QByteArray> &formats, const QSet<QString> &overLimit)
{
    m_formats = formats;
    m_overLimit = overLimit;
    m_offeredLater.clear();
    ++m_changeCount;
    Q_EMIT changed();
}
