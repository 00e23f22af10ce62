#pragma once

#include <QByteArray>
#include <QIcon>
#include <QLatin1String>
#include <QString>

// The app's own icon: a dark tile holding the closed island with the highlight colour, drawn as
// one SVG that is compiled into the program. The desktop entry names it by `name`, and the entry's
// installer puts the same file into the user's icon theme; the windows use it from the program.
// The tray keeps its symbol.
namespace AppIcon {

// The icon's name in the icon theme and in the desktop entry's Icon key.
inline constexpr QLatin1String name{"orbelle"};

// Where the SVG lives among the program's resources.
QString resourcePath();
// The SVG file's bytes; empty if the resource is missing.
QByteArray svg();
// The icon, drawn from the SVG at whatever size it is asked for.
QIcon icon();

} // namespace AppIcon
