/*
 * Holds the current content as a map from type to bytes. write(), clear() and simulateCopy() swap
 * it whole through replace(), which drops any promise, steps the change count and only then emits
 * changed(). writePromise() takes the same steps itself because it has a provider to keep, while
 * offerLater() adds to the content in place without a new count.
 */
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
    // The two string types answer for each other, with the first one preferred. The read is still
    // counted under the type that was asked for.
    if (type == PasteboardType::string || type == PasteboardType::stringUtf8) {
        if (m_formats.contains(PasteboardType::string))
            return m_formats.value(PasteboardType::string);
        return m_formats.value(PasteboardType::stringUtf8);
    }
    return m_formats.value(type);
}

QString FakePasteboard::contentHash(ClipboardItemKind kind, const QString &type) const
{
    // The count is saved and put back, so any read of this type made through data() while hashing
    // does not show in readsOf().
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
    // An empty result adds nothing: the type stays unlisted unless the content already had it.
    if (bytes.isEmpty())
        return;
    m_formats.insert(type, bytes);
    m_offeredLater.append(type);
}

bool FakePasteboard::writePromise(const PasteboardItem &item, const QStringList &promisedTypes,
                                  PromiseProvider provide)
{
    if (m_failWrites)
        return false;
    m_lastWrittenItems = {item};
    QMap<QString, QByteArray> formats = item;
    // The empty value is what gets the type listed while data() returns no bytes. A promised type
    // that the item also holds loses its bytes here.
    for (const QString &type : promisedTypes)
        formats.insert(type, QByteArray());
    m_formats = formats;
    m_overLimit.clear();
    m_offeredLater.clear();
    m_promisedTypes = promisedTypes;
    m_provide = std::move(provide);
    ++m_promiseWrites;
    ++m_changeCount;
    Q_EMIT changed();
    return true;
}

QByteArray FakePasteboard::simulateRequest(const QString &type)
{
    // Without a promise this is an ordinary read and is counted; the paths below do not go through
    // data().
    if (!m_provide)
        return data(type);
    QByteArray bytes;
    if (m_promisedTypes.contains(type)) {
        // Held by value: the provider may write the pasteboard anew while it answers.
        const PromiseProvider provide = m_provide;
        bytes = provide(type);
    } else if (m_offeredLater.contains(type)) {
        bytes = m_formats.value(type);
    } else {
        return m_formats.value(type);
    }
    const qint64 count = m_changeCount;
    m_requests.append({type, count});
    Q_EMIT promiseRequested(type, count);
    return bytes;
}

void FakePasteboard::simulateCopy(const QMap<QString, QByteArray> &formats, const QSet<QString> &overLimit)
{
    replace(formats, overLimit);
}

void FakePasteboard::simulateOwnerExit()
{
    // Emits nothing, so a listener notices the loss only by reading again.
    m_formats.clear();
    m_overLimit.clear();
    m_offeredLater.clear();
    m_promisedTypes.clear();
    m_provide = nullptr;
}

void FakePasteboard::replace(const QMap<QString, QByteArray> &formats, const QSet<QString> &overLimit)
{
    m_formats = formats;
    m_overLimit = overLimit;
    m_offeredLater.clear();
    m_promisedTypes.clear();
    m_provide = nullptr;
    ++m_changeCount;
    Q_EMIT changed();
}
