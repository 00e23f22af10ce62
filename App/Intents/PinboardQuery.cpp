/*
 * Answers pinboard lookups from a list taken at construction, so boards changed later in the store
 * do not show here; each answer builds new entities from that list.
 */
#include "App/Intents/PinboardQuery.h"

#include "App/Clipboard/ClipboardHistoryStore.h"

PinboardQuery::PinboardQuery(const ClipboardHistoryStore &store) : m_pinboards(store.pinboards())
{
}

QList<PinboardEntity> PinboardQuery::suggestedEntities() const
{
    QList<PinboardEntity> entities;
    entities.reserve(m_pinboards.size());
    for (const Pinboard &board : m_pinboards)
        entities.append(PinboardEntity::make(board));
    return entities;
}

QList<PinboardEntity> PinboardQuery::entities(const QList<QUuid> &identifiers) const
{
    QList<PinboardEntity> entities;
    // Walking the boards, not the identifiers, drops unknown and repeated identifiers.
    for (const Pinboard &board : m_pinboards) {
        if (identifiers.contains(board.id()))
            entities.append(PinboardEntity::make(board));
    }
    return entities;
}
