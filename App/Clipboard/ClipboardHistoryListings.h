#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

#include "App/Clipboard/ClipboardSearchIndex.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/ClipboardItemKind.h"
#include "Kit/Model/ClipboardItemsView.h"

class Scheduler;

// The library's items in the orders the user sees them: recency (lastUsedAt, latest first,
// stable), the history and board listings, the latest item and search. A last use later than now
// counts as the moment the library first saw it so, so copies made since come first. Caches the
// recency order and the search index until the items change (itemsChanged). Main thread.
class ClipboardHistoryListings final
{
public:
    explicit ClipboardHistoryListings(Scheduler &scheduler);

    // The items were replaced: the caches are dropped.
    void itemsChanged();
    // Notes when each item dated later than now was first seen so (after loading or a merge).
    void noteFutureDates(const QList<ClipboardItem> &items);
    // The date (in ms since the epoch) that orders the item by recency at `nowMs`: its last use, or
    // for a date later than now the moment it was first seen so.
    qint64 recencyKey(const ClipboardItem &item, qint64 nowMs) const;
    // Indices into `items` in recency order; cached until itemsChanged.
    const QList<qsizetype> &recencyOrder(const QList<ClipboardItem> &items) const;

    QList<ClipboardItem> historyItems(const QList<ClipboardItem> &items) const;
    QList<ClipboardItem> pinboardItems(const QList<ClipboardItem> &items, const QUuid &pinboardID) const;
    std::optional<ClipboardItem> latestItem(const QList<ClipboardItem> &items) const;
    ClipboardItemsView search(const QList<ClipboardItem> &items, const QString &query,
                              std::optional<ClipboardItemKind> kind, std::optional<QUuid> pinboardID) const;

private:
    Scheduler &m_scheduler;
    // Items whose last use lies in the future, and when they were first seen so (recencyKey).
    mutable QHash<QUuid, qint64> m_futureDatesSeenAt;
    mutable std::optional<QList<qsizetype>> m_recencyOrder;
    mutable ClipboardSearchIndex m_searchIndex;
    mutable std::vector<quint8> m_searchMatches;   // reused between searches
};
