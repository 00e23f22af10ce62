#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>

#include "App/Intents/OrbelleBusNames.h"

// The names and wire types the app's bus service and the `orbelle` command share.
namespace OrbelleBus {
inline const QString serviceName = QString::fromLatin1(OrbelleBusNames::service);
inline const QString objectPath = QString::fromLatin1(OrbelleBusNames::objectPath);
inline const QString interfaceName = QString::fromLatin1(OrbelleBusNames::interface);
inline const QString errorPrefix = QString::fromLatin1(OrbelleBusNames::errorPrefix);
inline const QString setupPendingError = QString::fromLatin1(OrbelleBusNames::setupPendingError);
inline constexpr int recentClipsDefault = OrbelleBusNames::recentClipsDefault;
inline constexpr int recentClipsMinimum = OrbelleBusNames::recentClipsMinimum;
inline constexpr int recentClipsMaximum = OrbelleBusNames::recentClipsMaximum;
inline constexpr qsizetype clipIDsMaximum = OrbelleBusNames::clipIDsMaximum;
// Registers the wire types with Qt's D-Bus type system; call before the first call or reply.
void registerTypes();
} // namespace OrbelleBus

// A clip on the wire, (ssss): the identity as upper-case UUID text without braces, the title, the
// detail and the symbol name.
struct BusClip
{
    QString id;
    QString title;
    QString detail;
    QString symbol;
};
// A pinboard on the wire, (ss): identity and name.
struct BusPinboard
{
    QString id;
    QString name;
};

QDBusArgument &operator<<(QDBusArgument &argument, const BusClip &clip);
const QDBusArgument &operator>>(const QDBusArgument &argument, BusClip &clip);
QDBusArgument &operator<<(QDBusArgument &argument, const BusPinboard &board);
const QDBusArgument &operator>>(const QDBusArgument &argument, BusPinboard &board);

Q_DECLARE_METATYPE(BusClip)
Q_DECLARE_METATYPE(BusPinboard)
