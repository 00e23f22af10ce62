/*
 * Converts colours between Qt's type, RGB and HSB, and mixes two colours. The functions keep no
 * state and work on plain values, so a caller can go to HSB, change a component and come back
 * through rgbFromHSB and colorFromRGB. Only that last step clamps red, green, blue and alpha.
 */
#include "App/Content/ColorComponents.h"

#include <algorithm>
#include <cmath>

RGBComponents rgbComponents(const QColor &color)
{
    const QColor rgb = color.spec() == QColor::Rgb ? color : color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

HSBComponents hsbComponents(const RGBComponents &rgb)
{
    // The largest component is the brightness, and the spread below it decides saturation and hue.
    // Greys have no spread and return early, before the divisions by delta.
    const double max = std::max({rgb.red, rgb.green, rgb.blue});
    const double min = std::min({rgb.red, rgb.green, rgb.blue});
    const double delta = max - min;
    HSBComponents out;
    out.brightness = max;
    out.saturation = max > 0 ? delta / max : 0;
    if (delta <= 0)
        return out;
    double sixths;
    if (max == rgb.red)
        sixths = (rgb.green - rgb.blue) / delta;
    else if (max == rgb.green)
        sixths = (rgb.blue - rgb.red) / delta + 2;
    else
        sixths = (rgb.red - rgb.green) / delta + 4;
    // Red as the maximum with more blue than green gives a negative value: red 1, green 0, blue
    // 0.5 gives -0.5 sixths, which wraps to about 0.917.
    double hue = std::fmod(sixths / 6, 1.0);
    if (hue < 0)
        hue += 1;
    out.hue = hue >= 1 ? 0 : hue;
    return out;
}

RGBComponents rgbFromHSB(const HSBComponents &hsb, double alpha)
{
    const double v = hsb.brightness;
    const double s = hsb.saturation;
    if (s <= 0)
        return {v, v, v, alpha};
    // Hue 1 is the same red as hue 0. Hue 0.5 gives sector 3 with f 0, so full saturation and
    // brightness return 0, 1, 1.
    const double h = (hsb.hue >= 1 ? 0 : hsb.hue) * 6;
    const int sector = std::clamp(int(std::floor(h)), 0, 5);
    const double f = h - sector;
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    switch (sector) {
    case 0: return {v, t, p, alpha};
    case 1: return {q, v, p, alpha};
    case 2: return {p, v, t, alpha};
    case 3: return {p, q, v, alpha};
    case 4: return {t, p, v, alpha};
    default: return {v, p, q, alpha};
    }
}

QColor colorFromRGB(const RGBComponents &rgb)
{
    return QColor::fromRgbF(float(std::clamp(rgb.red, 0.0, 1.0)), float(std::clamp(rgb.green, 0.0, 1.0)),
                            float(std::clamp(rgb.blue, 0.0, 1.0)), float(std::clamp(rgb.alpha, 0.0, 1.0)));
}

RGBComponents blended(const RGBComponents &accent, const RGBComponents &base, double fraction)
{
    const auto mix = [fraction](double a, double b) { return a * (1 - fraction) + b * fraction; };
    return {mix(accent.red, base.red), mix(accent.green, base.green), mix(accent.blue, base.blue),
            mix(accent.alpha, base.alpha)};
}
