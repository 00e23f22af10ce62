#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include "App/Intents/ClipEntity.h"
#include "Kit/Model/ClipboardItem.h"
#include "Kit/Model/Pinboard.h"

class ClipboardHistoryStore;

// Finds clips for the automation surface. A query holds the store's lists as they were when it
// was made (the lists share their storage with the store's: making one copies nothing), so make a
// new one for every request. Main thread, like the store.
class ClipQuery
{
public:
    static constexpr qsizetype maxMatches = 50;
    static constexpr qsizetype maxSuggestions = 30;
    // The most clip IDs one request may name (the command line's limit too).
    static constexpr qsizetype maxIDs = 1000;

    ClipQuery(QList<ClipboardItem> items, QList<Pinboard> pinboards);
    explicit ClipQuery(const ClipboardHistoryStore &store);

    // The items offered at all, most recently used first (stable: equal dates keep the store's
    // order): images that have an image file, and text, code, link and colour items whose text
    // is not empty (blank text counts). File items and concealed items never are.
    QList<ClipboardItem> candidates() const;

    // The entity of each identifier that names an item (any item, candidate or not), in the order
    // given; an identifier given twice yields its entity twice, an unknown one nothing.
    QList<ClipEntity> entities(const QList<QUuid> &identifiers) const;
    // The first maxMatches candidates whose custom title, or, unless concealed, display title or
    // search text, contains `query` as given (not trimmed), ignoring case. An empty query matches
    // nothing.
    QList<ClipEntity> entitiesMatching(const QString &query) const;
    // The first maxSuggestions candidates.
    QList<ClipEntity> suggestedEntities() const;

    // Whether `item` is found by `query` under the rules of entitiesMatching.
    static bool matches(const ClipboardItem &item, const QString &query);

private:
    ClipEntity entity(const ClipboardItem &item) const { return ClipEntity::make(item, m_pinboards); }

    QList<ClipboardItem> m_items;
    QList<Pinboard> m_pinboards;
};
