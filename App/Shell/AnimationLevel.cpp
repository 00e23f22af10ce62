/*
 * Maps each animation level to its stored string and its caption, and maps stored strings back by
 * searching the same list of levels.
 */
#include "App/Shell/AnimationLevel.h"

QString rawValue(AnimationLevel level)
{
    switch (level) {
    case AnimationLevel::full: return QStringLiteral("full");
    case AnimationLevel::subtle: return QStringLiteral("subtle");
    case AnimationLevel::reduced: return QStringLiteral("reduced");
    }
    // Reached only by a value outside the three cases, such as a bad cast.
    return {};
}

QString caption(AnimationLevel level)
{
    switch (level) {
    case AnimationLevel::full: return QStringLiteral("Full");
    case AnimationLevel::subtle: return QStringLiteral("Subtle");
    case AnimationLevel::reduced: return QStringLiteral("Reduced");
    }
    return {};
}

const QList<AnimationLevel> &allAnimationLevels()
{
    static const QList<AnimationLevel> all = {AnimationLevel::full, AnimationLevel::subtle,
                                              AnimationLevel::reduced};
    return all;
}

template <>
std::optional<AnimationLevel> fromRawValue<AnimationLevel>(QStringView raw)
{
    for (AnimationLevel level : allAnimationLevels()) {
        // Comparing with rawValue keeps both directions in step; the match is case-sensitive, so
        // "Full" gives nullopt.
        if (raw == rawValue(level))
            return level;
    }
    return std::nullopt;
}
