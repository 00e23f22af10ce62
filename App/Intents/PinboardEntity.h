#pragma once

#include <QString>
#include <QUuid>

class Pinboard;

// How a pinboard looks to the automation surface: its identity and name, as they are now.
struct PinboardEntity
{
    static QString typeDisplayName() { return QStringLiteral("Pinboard"); }

    QUuid id;
    QString name;

    static PinboardEntity make(const Pinboard &board);

    friend bool operator==(const PinboardEntity &, const PinboardEntity &) = default;
};
