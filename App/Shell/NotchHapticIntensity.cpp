/*
 * Converts the haptic strength to and from its stored integer and picks the feedback to play for a
 * stored number.
 */
#include "App/Shell/NotchHapticIntensity.h"

int rawValue(NotchHapticIntensity intensity)
{
    return int(intensity);
}

std::optional<NotchHapticIntensity> notchHapticIntensity(qint64 rawValue)
{
    // Tested on the full 64-bit number before the cast, so 4 or -1 gives none instead of an enum
    // value without a name.
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return NotchHapticIntensity(rawValue);
}

const QList<NotchHapticIntensity> &allNotchHapticIntensities()
{
    static const QList<NotchHapticIntensity> all = {
        NotchHapticIntensity::off, NotchHapticIntensity::subtle, NotchHapticIntensity::medium,
        NotchHapticIntensity::strong};
    return all;
}

QList<HapticStep> notchEntryHapticSteps(qint64 storedIntensity)
{
    // Takes the raw number, so a stored 7 still plays alignment where notchHapticIntensity() would
    // give none.
    switch (storedIntensity) {
    case 0: return {};
    case 1: return {HapticStep{std::chrono::milliseconds(0), HapticPattern::generic}};
    case 3: return {HapticStep{std::chrono::milliseconds(0), HapticPattern::levelChange}};
    default: return {HapticStep{std::chrono::milliseconds(0), HapticPattern::alignment}};
    }
}
