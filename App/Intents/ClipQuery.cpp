/*
 * Answers lookups over a fixed copy of the store's items and boards. `candidates` filters and
 * sorts the items; search and suggestions both take from the front of that list, so their limits
 * keep the most recently used clips. Lookup by ID goes to the full list instead, and so also finds
 * concealed and file items.
 */
#include "App/Intents/ClipQuery.h"

#include <algorithm>

#include "App/Clipboard/ClipboardHistoryStore.h"

namespace {

bool isCandidate(const ClipboardItem &item)
{
    // Concealed items never leave in bulk: a list of them would hand out what the user hid.
    if (item.isConcealed())
        return false;
    switch (item.kind()) {
    case ClipboardItemKind::image:
        return item.imageFileName().has_value();
    case ClipboardItemKind::text:
    case ClipboardItemKind::code:
    case ClipboardItemKind::url:
    case ClipboardItemKind::color:
        // Only a missing or empty text is refused: a single space passes.
        return item.text() && !item.text()->isEmpty();
    case ClipboardItemKind::file:
        return false;
    }
    return false;
}

} // namespace

ClipQuery::ClipQuery(QList<ClipboardItem> items, QList<Pinboard> pinboards)
    : m_items(std::move(items)), m_pinboards(std::move(pinboards))
{
}

ClipQuery::ClipQuery(const ClipboardHistoryStore &store) : ClipQuery(store.items(), store.pinboards())
{
}

QList<ClipboardItem> ClipQuery::candidates() const
{
    // Sorted as indices with their dates beside them: comparing the items' dates through their
    // shared blocks would wait on memory for each one on a long history.
    struct Entry
    {
        qint64 lastUsed;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(m_items.size()));
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const ClipboardItem &item = m_items.at(i);
        if (isCandidate(item))
            entries.push_back({item.lastUsedAt().toMSecsSinceEpoch(), i});
    }
    // Dates 5, 9, 9 at indices 0, 1, 2 come out as 1, 2, 0: newest first, with equal dates in the
    // store's order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.lastUsed > b.lastUsed; });
    QList<ClipboardItem> result;
    result.reserve(qsizetype(entries.size()));
    for (const Entry &entry : entries)
        result.append(m_items.at(entry.index));
    return result;
}

QList<ClipEntity> ClipQuery::entities(const QList<QUuid> &identifiers) const
{
    QList<ClipEntity> result;
    for (const QUuid &id : identifiers) {
        // Each identifier scans from the start of the items, so the cost grows with identifiers
        // times items.
        const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                        [&id](const ClipboardItem &item) { return item.id() == id; });
        if (found != m_items.cend())
            result.append(entity(*found));
    }
    return result;
}

bool ClipQuery::matches(const ClipboardItem &item, const QString &query)
{
    // Needed because every string contains the empty one, so an empty query would match
    // everything.
    if (query.isEmpty())
        return false;
    // Tested before concealment, so a concealed item can still be found by its custom title when
    // this is called directly; `entitiesMatching` has already lost such items in `candidates`.
    if (item.customTitle() && item.customTitle()->contains(query, Qt::CaseInsensitive))
        return true;
    // A concealed item's content is not searched: only the title its owner gave it.
    if (item.isConcealed())
        return false;
    return item.displayTitle().contains(query, Qt::CaseInsensitive)
        || item.searchText().contains(query, Qt::CaseInsensitive);
}

QList<ClipEntity> ClipQuery::entitiesMatching(const QString &query) const
{
    QList<ClipEntity> result;
    if (query.isEmpty())
        return result;
    for (const ClipboardItem &item : candidates()) {
        if (!matches(item, query))
            continue;
        result.append(entity(item));
        // Stops at the limit, so older items are not searched once 50 have matched.
        if (result.size() == maxMatches)
            break;
    }
    return result;
}

QList<ClipEntity> ClipQuery::suggestedEntities() const
{
    QList<ClipEntity> result;
    const QList<ClipboardItem> offered = candidates();
    // With 12 candidates all 12 are offered, with 200 the first 30; none gives an empty list.
    const qsizetype count = std::min(offered.size(), maxSuggestions);
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        result.append(entity(offered.at(i)));
    return result;
}
