#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <functional>

#include "Kit/Model/RawValue.h"

class AppSettings;
class QObject;
class UserDefaults;

// The highlight colour of the island's interface. Stored by raw value (the case name): the
// settings' islandAccent item.
enum class IslandAccent { yellow, orange, pink, purple, blue, teal, green, graphite };

QString rawValue(IslandAccent accent);
// "Yellow" ... "Graphite".
QString caption(IslandAccent accent);
// The opaque sRGB colour of the case; graphite is a neutral grey.
QColor color(IslandAccent accent);
// yellow, orange, pink, purple, blue, teal, green, graphite.
const QList<IslandAccent> &allIslandAccents();

// The stored choice, read afresh on every call through the settings' islandAccent item: the case
// whose raw value the stored string equals exactly; anything else, or nothing, gives the item's
// default. Writes nothing. Views that paint with the accent are handed it (by their parent, or from
// the item's change signal) and never read it while painting.
IslandAccent storedIslandAccent(const AppSettings &settings);
// Hands `apply` the stored accent now, and again after every write of the item while `context`
// lives: how a view that paints with the accent keeps its own copy of it.
void followIslandAccent(const AppSettings &settings, QObject *context, std::function<void(IslandAccent)> apply);

template <>
std::optional<IslandAccent> fromRawValue<IslandAccent>(QStringView raw);
