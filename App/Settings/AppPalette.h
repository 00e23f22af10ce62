#pragma once

#include <QColor>

// The settings window's own dark look, whatever the desktop's theme: a near-black background,
// translucent white fills and strokes, and text in two strengths of white. The setup and update
// windows share the background. Each colour is made once, on first use, and never changes.
namespace AppPalette {

// sRGB (0.02, 0.02, 0.03): the window's background, also set as the window's own colour.
const QColor &background();
// White 3 %: the sidebar.
const QColor &sidebarFill();
// White 3.5 %: the fill of a settings group.
const QColor &groupFill();
// White 8 %: the 1-point outlines of groups, steppers and secondary buttons.
const QColor &controlStroke();
// White 8 %: the sidebar's rule and the hairlines between rows. The same value as controlStroke,
// kept apart because one is an outline and the other a rule.
const QColor &divider();
// White 10 %: behind the selected sidebar row.
const QColor &selectedRowFill();
// White 96 %: the selected sidebar title, the page title, the secondary button's label.
const QColor &primaryText();
// White 55 %: the unselected sidebar titles.
const QColor &secondaryText();

} // namespace AppPalette
