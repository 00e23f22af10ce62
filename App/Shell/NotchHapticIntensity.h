#pragma once

#include <QList>

#include <chrono>
#include <optional>

#include "App/Platform/HapticPerformer.h"

// How strongly the pointer's entry into the notch is felt. Stored by its integer raw value (the
// settings' notchHapticIntensity item).
enum class NotchHapticIntensity { off = 0, subtle = 1, medium = 2, strong = 3 };

int rawValue(NotchHapticIntensity intensity);
// Only 0 to 3 name a case.
std::optional<NotchHapticIntensity> notchHapticIntensity(qint64 rawValue);
// off, subtle, medium, strong.
const QList<NotchHapticIntensity> &allNotchHapticIntensities();

// One feedback of a notch entry: what to play, how long after the entry.
struct HapticStep
{
    std::chrono::milliseconds delay{0};
    HapticPattern pattern = HapticPattern::generic;
    friend bool operator==(const HapticStep &, const HapticStep &) = default;
};

// The steps played for a stored intensity: none for 0, generic for 1, level change for 3, and
// alignment (medium) for 2 and any other stored number.
QList<HapticStep> notchEntryHapticSteps(qint64 storedIntensity);
