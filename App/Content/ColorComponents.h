#pragma once

#include <QColor>

// Colour arithmetic in double precision on sRGB components (each 0...1), for the accent and tint
// rules that clamp hue, saturation and brightness.
struct RGBComponents
{
    double red = 0, green = 0, blue = 0, alpha = 1;
};

struct HSBComponents
{
    double hue = 0, saturation = 0, brightness = 0;   // each 0...1; hue 0 for greys
};

// The colour's sRGB components (any QColor spec is converted).
RGBComponents rgbComponents(const QColor &color);
HSBComponents hsbComponents(const RGBComponents &rgb);
RGBComponents rgbFromHSB(const HSBComponents &hsb, double alpha = 1);
QColor colorFromRGB(const RGBComponents &rgb);
// accent × (1 − fraction) + base × fraction, per component, alpha included.
RGBComponents blended(const RGBComponents &accent, const RGBComponents &base, double fraction);
