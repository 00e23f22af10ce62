#include "App/Platform/fake/FakePasteboard.h"

QStringList FakePasteboard::types() const
{
    return normalizedTypes(m_formats.keys(),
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

void FakePasteboard::simulateCopy(const QMap<QString, QByteArray> &formats)
{
    replace(formats);
}

void FakePasteboard::simulateOwnerExit()
{
    m_formats.clear();
}

void FakePasteboard::replace(const QMap<QString, QByteArray> &formats)
{
    m_formats = formats;
    ++m_changeCount;
    Q_EMIT changed();
}
