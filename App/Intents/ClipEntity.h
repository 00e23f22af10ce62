#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include "Kit/Model/Pinboard.h"

class ClipboardItem;

// How a history item looks to the automation surface (the bus service and the command line): a
// snapshot taken when it is asked for; nothing here changes the store.
struct ClipEntity
{
    // The type's name where a list of clips is shown.
    static QString typeDisplayName() { return QStringLiteral("Clip"); }

    QUuid id;          // the item's identity
    QString title;     // visibleTitle: the custom title, "Hidden" for a concealed item, else the display title
    QString detail;    // the kind's title, or "<kind> · <board name>" for an item in an existing board
    QString symbol;    // the kind's symbol name
    QString footer;    // the fact the item's card shows under it (its size, its length, its host)

    // The entity of `item`; its board is the first of `pinboards` with the item's pinboard id.
    static ClipEntity make(const ClipboardItem &item, const QList<Pinboard> &pinboards);

    friend bool operator==(const ClipEntity &, const ClipEntity &) = default;
};
