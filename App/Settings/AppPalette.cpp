/*
 * Supplies the settings window's colours by role: some are references into AppStyle's shared set
 * and so match it, while the window's own fills are function-local statics, which keep the
 * returned references valid after the call.
 */
#include "App/Settings/AppPalette.h"

#include "App/Island/AppStyle.h"

using AppStyle::white;

namespace AppPalette {

const QColor &background()
{
    return AppStyle::colors().windowBackground;
}

const QColor &sidebarFill()
{
    static const QColor colour = white(0.03);
    return colour;
}

const QColor &groupFill()
{
    static const QColor colour = white(0.035);
    return colour;
}

const QColor &controlStroke()
{
    return AppStyle::colors().hairline;
}

const QColor &divider()
{
    return AppStyle::colors().hairline;
}

const QColor &selectedRowFill()
{
    static const QColor colour = white(0.10);
    return colour;
}

const QColor &primaryText()
{
    return AppStyle::colors().primaryText;
}

const QColor &secondaryText()
{
    return AppStyle::colors().secondaryText;
}

} // namespace AppPalette
