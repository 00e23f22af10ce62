/*
 * Maps each island state to a fixed name; a value outside the enum gives an empty string.
 */
#include "App/Island/IslandState.h"

QString name(IslandState state)
{
    switch (state) {
    case IslandState::compact: return QStringLiteral("compact");
    case IslandState::expanded: return QStringLiteral("expanded");
    case IslandState::fullExpanded: return QStringLiteral("fullExpanded");
    }
    return {};
}
