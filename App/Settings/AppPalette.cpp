#include "App/Settings/AppPalette.h"

namespace {

QColor white(float opacity)
{
    return QColor::fromRgbF(1, 1, 1, opacity);
}

} // namespace

namespace AppPalette {

const QColor &background()
{
    static const QColor colour = QColor::fromRgbF(0.02f, 0.02f, 0.03f, 1);
    return colour;
}

const QColor &sidebarFill()
{
    static const QColor colour = white(0.03f);
    return colour;
}

const QColor &groupFill()
{
    static const QColor colour = white(0.035f);
    return colour;
}

const QColor &controlStroke()
{
    static const QColor colour = white(0.08f);
    return colour;
}

const QColor &divider()
{
    static const QColor colour = white(0.08f);
    return colour;
}

const QColor &selectedRowFill()
{
    static const QColor colour = white(0.10f);
    return colour;
}

const QColor &primaryText()
{
    static const QColor colour = white(0.96f);
    return colour;
}

const QColor &secondaryText()
{
    static const QColor colour = white(0.55f);
    return colour;
}

} // namespace AppPalette
