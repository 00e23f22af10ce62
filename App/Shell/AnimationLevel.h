#pragma once

#include <QList>
#include <QString>

#include "Kit/Model/RawValue.h"

// How lively the island's state changes are. Stored by raw value (the settings' animationLevel
// item); a stored string that names no case reads as the item's default, full.
enum class AnimationLevel { full, subtle, reduced };

QString rawValue(AnimationLevel level);
// "Full", "Subtle", "Reduced".
QString caption(AnimationLevel level);
// full, subtle, reduced.
const QList<AnimationLevel> &allAnimationLevels();

template <>
std::optional<AnimationLevel> fromRawValue<AnimationLevel>(QStringView raw);
