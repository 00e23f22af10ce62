/*
 * Builds the snapshot of a history item by copying out its display texts and naming its board.
 */
#include "App/Intents/ClipEntity.h"

#include "App/Content/ClipboardItemDisplay.h"
#include "Kit/Model/ClipboardItem.h"

using namespace Qt::StringLiterals;

ClipEntity ClipEntity::make(const ClipboardItem &item, const QList<Pinboard> &pinboards)
{
    ClipEntity entity;
    entity.id = item.id();
    entity.title = visibleTitle(item);
    // The `::` is needed: inside the class, plain `title` would find the field.
    entity.detail = ::title(item.kind());
    entity.symbol = systemImage(item.kind());
    entity.footer = footerText(item);
    // A board ID that matches no board leaves the kind alone as the detail.
    if (const std::optional<QUuid> &boardID = item.pinboardID()) {
        for (const Pinboard &board : pinboards) {
            if (board.id() == *boardID) {
                entity.detail += u" \u00B7 "_s + board.name;
                break;
            }
        }
    }
    return entity;
}
