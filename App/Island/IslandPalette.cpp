/*
 * Supplies the island's colours by reference, without a copy per drawing. The two card greys are
 * built at their first call and kept for the program's life; the others are read from the shared
 * AppStyle colours.
 */
#include "App/Island/IslandPalette.h"

#include "App/Island/AppStyle.h"

namespace IslandPalette {

const QColor &cardFill()
{
    static const QColor c = AppStyle::grey(0.115);
    return c;
}
const QColor &cardFillHover()
{
    static const QColor c = AppStyle::grey(0.145);
    return c;
}
const QColor &subtleFill()
{
    return AppStyle::colors().subtleFill;
}
const QColor &mediumFill()
{
    return AppStyle::colors().mediumFill;
}
const QColor &strongFill()
{
    return AppStyle::colors().strongFill;
}
const QColor &secondaryText()
{
    return AppStyle::colors().secondaryText;
}
const QColor &tertiaryText()
{
    return AppStyle::colors().tertiaryText;
}
const QColor &hairline()
{
    return AppStyle::colors().hairline;
}

} // namespace IslandPalette
