#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>

// The names and wire types the app's bus service and the `orbelle` command share.
namespace OrbelleBus {
inline const QString serviceName = QStringLiteral("com.orbelle.Orbelle");
inline const QString objectPath = QStringLiteral("/com/orbelle/Orbelle");
inline const QString interfaceName = QStringLiteral("com.orbelle.Orbelle");
// Errors of the actions are "<errorPrefix><ClipIntentError name>", for example
// "com.orbelle.Orbelle.Error.ClipGone"; their message is the one the user reads.
inline const QString errorPrefix = QStringLiteral("com.orbelle.Orbelle.Error.");
// Answered to every call while the first-run setup has not finished: nothing runs before it.
inline const QString setupPendingError = QStringLiteral("com.orbelle.Orbelle.Error.SetupPending");
// The limits of the calls, the same for the app and for the command that checks its arguments
// before it calls: how many recent clips (by default, at least, at most) and clip IDs at once.
inline constexpr int recentClipsDefault = 5;
inline constexpr int recentClipsMinimum = 1;
inline constexpr int recentClipsMaximum = 50;
inline constexpr qsizetype clipIDsMaximum = 1000;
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
