/*
 * Teaches Qt's D-Bus layer to carry clips and pinboards as structures of strings, using the
 * operators below once registerTypes has run.
 */
#include "App/Intents/OrbelleBusTypes.h"

#include <QDBusMetaType>

void OrbelleBus::registerTypes()
{
    qDBusRegisterMetaType<BusClip>();
    // A list is a wire type of its own and needs its own registration besides its element.
    qDBusRegisterMetaType<QList<BusClip>>();
    qDBusRegisterMetaType<BusPinboard>();
    qDBusRegisterMetaType<QList<BusPinboard>>();
}

// The structure groups the four strings into one value; operator>> must read them in this same
// order.
QDBusArgument &operator<<(QDBusArgument &argument, const BusClip &clip)
{
    argument.beginStructure();
    argument << clip.id << clip.title << clip.detail << clip.symbol;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, BusClip &clip)
{
    argument.beginStructure();
    argument >> clip.id >> clip.title >> clip.detail >> clip.symbol;
    argument.endStructure();
    return argument;
}

// Field order must match the reader below.
QDBusArgument &operator<<(QDBusArgument &argument, const BusPinboard &board)
{
    argument.beginStructure();
    argument << board.id << board.name;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, BusPinboard &board)
{
    argument.beginStructure();
    argument >> board.id >> board.name;
    argument.endStructure();
    return argument;
}
