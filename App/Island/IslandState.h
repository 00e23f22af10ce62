#pragma once

#include <QString>

// The island's three states: closed around the notch, the short peek at the newest copy, the palette.
enum class IslandState { compact, expanded, fullExpanded };

// "compact", "expanded", "fullExpanded": the names the logs write.
QString name(IslandState state);
