#pragma once

#include <QColor>

// The island's neutral colours, created once and shared.
namespace IslandPalette {
const QColor &cardFill();        // white 0.115, opaque
const QColor &cardFillHover();   // white 0.145, opaque
const QColor &subtleFill();      // white at 8 %
const QColor &mediumFill();      // white at 12 %
const QColor &strongFill();      // white at 16 %
const QColor &secondaryText();   // white at 55 %
const QColor &tertiaryText();    // white at 50 %
const QColor &hairline();        // white at 8 %
} // namespace IslandPalette
