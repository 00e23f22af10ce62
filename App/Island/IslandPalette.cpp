#include "App/Island/IslandPalette.h"

namespace IslandPalette {

namespace {
QColor white(double level, double opacity)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(opacity));
}
} // namespace

const QColor &cardFill()
{
    static const QColor c = white(0.115, 1);
    return c;
}
const QColor &cardFillHover()
{
    static const QColor c = white(0.145, 1);
    return c;
}
const QColor &subtleFill()
{
    static const QColor c = white(1, 0.08);
    return c;
}
const QColor &mediumFill()
{
    static const QColor c = white(1, 0.12);
    return c;
}
const QColor &strongFill()
{
    static const QColor c = white(1, 0.16);
    return c;
}
const QColor &secondaryText()
{
    static const QColor c = white(1, 0.55);
    return c;
}
const QColor &tertiaryText()
{
    static const QColor c = white(1, 0.38);
    return c;
}
const QColor &hairline()
{
    static const QColor c = white(1, 0.08);
    return c;
}

} // namespace IslandPalette
