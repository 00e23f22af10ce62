/*
 * Derives ordered and filtered listings from an item list the caller passes to each call, keeping
 * only caches between calls. The cached recency order holds positions in that list, so
 * itemsChanged() must run after a change to the list and before the next listing. Every ranking
 * goes through recencyKey, whether it walks the cached order or, as latestItem does, scans the
 * items directly.
 */
#include "App/Clipboard/ClipboardHistoryListings.h"

#include <algorithm>

#include "App/Platform/Scheduler.h"
#include "Kit/Support/Text.h"

ClipboardHistoryListings::ClipboardHistoryListings(Scheduler &scheduler)
    : m_scheduler(scheduler)
{
}

// The first-seen times survive this on purpose: without them a future-dated item would count as
// newly seen after each change and rank above real copies again.
void ClipboardHistoryListings::itemsChanged()
{
    m_recencyOrder.reset();
    m_searchIndex.invalidate();
}

// Fixes the first-seen moment before a listing needs it. An id already recorded keeps its earlier
// time, so calling this repeatedly doesn't make an item more recent.
void ClipboardHistoryListings::noteFutureDates(const QList<ClipboardItem> &items)
{
    const qint64 nowMs = m_scheduler.now().toMSecsSinceEpoch();
    for (const ClipboardItem &item : items) {
        if (item.lastUsedAt().toMSecsSinceEpoch() > nowMs && !m_futureDatesSeenAt.contains(item.id()))
            m_futureDatesSeenAt.insert(item.id(), nowMs);
    }
}

qint64 ClipboardHistoryListings::recencyKey(const ClipboardItem &item, qint64 nowMs) const
{
    const qint64 lastUsed = item.lastUsedAt().toMSecsSinceEpoch();
    if (lastUsed <= nowMs)
        return lastUsed;
    // A date still to come (a clock set back, a synced device with a wrong clock) counts as the
    // moment we first saw it: as recent as anything then, older than every copy made since, so a
    // fresh copy is never the one its own insert evicts.
    const auto seen = m_futureDatesSeenAt.constFind(item.id());
    // With a date of 5000 first seen at 1000, the key is 1000 and stays so at 3000, below a copy
    // made at 2000. Once the clock reaches 5000, the item's own date counts.
    if (seen != m_futureDatesSeenAt.cend())
        return seen.value();
    m_futureDatesSeenAt.insert(item.id(), nowMs);
    return nowMs;
}

const QList<qsizetype> &ClipboardHistoryListings::recencyOrder(const QList<ClipboardItem> &items) const
{
    if (!m_recencyOrder) {
        const qsizetype count = items.size();
        const qint64 nowMs = m_scheduler.now().toMSecsSinceEpoch();
        // The keys are computed once against a single clock reading, so the comparisons stay
        // consistent throughout the sort.
        std::vector<qint64> lastUsed(static_cast<size_t>(count));
        QList<qsizetype> order(count);
        for (qsizetype i = 0; i < count; ++i) {
            lastUsed[size_t(i)] = recencyKey(items.at(i), nowMs);
            order[i] = i;
        }
        // Newest first; the stable sort leaves items with equal keys in their list order.
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return lastUsed[size_t(a)] > lastUsed[size_t(b)];
        });
        m_recencyOrder = std::move(order);
    }
    return *m_recencyOrder;
}

QList<ClipboardItem> ClipboardHistoryListings::historyItems(const QList<ClipboardItem> &items) const
{
    QList<ClipboardItem> result;
    for (qsizetype index : recencyOrder(items)) {
        const ClipboardItem &item = items.at(index);
        if (!item.isManual())
            result.append(item);
    }
    return result;
}

QList<ClipboardItem> ClipboardHistoryListings::pinboardItems(const QList<ClipboardItem> &items,
                                                            const QUuid &pinboardID) const
{
    QList<ClipboardItem> result;
    for (qsizetype index : recencyOrder(items)) {
        const ClipboardItem &item = items.at(index);
        if (item.pinboardID() == pinboardID)
            result.append(item);
    }
    return result;
}

std::optional<ClipboardItem> ClipboardHistoryListings::latestItem(const QList<ClipboardItem> &items) const
{
    // One pass finds the maximum without building or needing the cached order.
    const qint64 nowMs = m_scheduler.now().toMSecsSinceEpoch();
    const ClipboardItem *latest = nullptr;
    qint64 latestKey = 0;
    for (const ClipboardItem &item : items) {
        if (item.isManual())
            continue;
        const qint64 key = recencyKey(item, nowMs);
        // The strict comparison keeps the first of equal keys, the same item the stable order
        // would put first.
        if (!latest || key > latestKey) {
            latest = &item;
            latestKey = key;
        }
    }
    if (!latest)
        return std::nullopt;
    return *latest;
}

ClipboardItemsView ClipboardHistoryListings::search(const QList<ClipboardItem> &items, const QString &query,
                                                    std::optional<ClipboardItemKind> kind,
                                                    std::optional<QUuid> pinboardID) const
{
    const ClipboardSearchIndex::Query folded(Text::trimmedWhitespaceAndNewlines(query));
    // The index is brought up to date with these items before mark() reads it. Whitespace around
    // the query is already trimmed here.
    if (folded.isEmpty())
        m_searchIndex.updateFacts(items);
    else
        m_searchIndex.update(items);
    // The buffer is a member reused from search to search, so each call overwrites the marks of
    // the one before.
    std::vector<quint8> &marks = m_searchMatches;
    m_searchIndex.mark(folded, pinboardID, kind, marks);
    // The hits in recency order, as indices into the items: the result touches no item.
    qsizetype found = 0;
    // Summing gives the number of hits because a mark is 1 for a hit and 0 otherwise; it only
    // sizes the reservation.
    for (const quint8 mark : marks)
        found += mark;
    QList<qsizetype> indices;
    indices.reserve(found);
    for (const qsizetype index : recencyOrder(items)) {
        // Marks go by list position, not by rank: marks 1, 0, 1 with the order 2, 0, 1 give the
        // indices 2, 0.
        if (marks[size_t(index)])
            indices.append(index);
    }
    return ClipboardItemsView(items, std::move(indices));
}
