#pragma once

#include <QList>
#include <QUuid>

#include "App/Intents/PinboardEntity.h"
#include "Kit/Model/Pinboard.h"

class ClipboardHistoryStore;

// Finds pinboards for the automation surface; a snapshot of the store's boards, like ClipQuery.
class PinboardQuery
{
public:
    explicit PinboardQuery(QList<Pinboard> pinboards) : m_pinboards(std::move(pinboards)) {}
    explicit PinboardQuery(const ClipboardHistoryStore &store);

    // Every board in the store's order, the built-in ones where they stand.
    QList<PinboardEntity> suggestedEntities() const;
    // The boards named by the identifiers, in the store's order (not the identifiers'), each once.
    QList<PinboardEntity> entities(const QList<QUuid> &identifiers) const;

private:
    QList<Pinboard> m_pinboards;
};
