#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include "Kit/Model/RawValue.h"

class UserDefaults;

// The highlight colour of the island's interface. Stored by raw value (the case name) under
// "appearance.islandAccent".
enum class IslandAccent { yellow, orange, pink, purple, blue, teal, green, graphite };

QString rawValue(IslandAccent accent);
// "Yellow" ... "Graphite".
QString caption(IslandAccent accent);
// The opaque sRGB colour of the case; graphite is a neutral grey.
QColor color(IslandAccent accent);
// yellow, orange, pink, purple, blue, teal, green, graphite.
const QList<IslandAccent> &allIslandAccents();

// The stored choice, read afresh on every call: the case whose raw value the string under
// "appearance.islandAccent" equals exactly; anything else, or nothing, gives yellow. Views that paint
// with the accent read it each time they build their content. Writes nothing.
IslandAccent storedIslandAccent(const UserDefaults &defaults);

template <>
std::optional<IslandAccent> fromRawValue<IslandAccent>(QStringView raw);
