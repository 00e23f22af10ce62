#pragma once

#include <QColor>

#include "App/Island/AppStyle.h"
#include "App/Island/IslandAnimation.h"

// The setup window's own colours: a fixed gold (the yellow highlight; it does not follow the
// user's choice) and white at a few strengths on the dark background.
namespace OnboardingPalette {

using AppStyle::white;

// Active page dot, primary button, granted icons and labels, the backdrop's glow.
inline QColor gold() { return QColor::fromRgbF(1.0f, 0.867f, 0.0f); }
// The look's text strengths, so that the setup window reads as well as the others.
inline QColor primaryText() { return AppStyle::colors().primaryText; }       // titles
inline QColor secondaryText() { return AppStyle::colors().secondaryText; }   // subtitles, details, missing permissions
inline QColor tertiaryText() { return AppStyle::colors().tertiaryText; }     // status icons that are off, "Open Settings instead"
inline QColor rowFill() { return white(0.035); }
inline QColor rowStroke() { return white(0.08); }

} // namespace OnboardingPalette

// The one animation of step changes: a spring of response 0.5 s and damping fraction 0.92.
inline IslandAnimation onboardingSpring()
{
    return IslandAnimation::spring(0.5, 0.92, 0);
}
// What replaces it under reduced motion: a short ease-out fade, nothing moves.
inline IslandAnimation onboardingReducedMotion()
{
    return IslandAnimation::easeOut(0.14);
}
