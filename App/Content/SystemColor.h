#pragma once

#include <QColor>

// The desktop's named colours, as the island (always dark) shows them: one fixed sRGB table, so a
// name gives the same colour on every desktop and theme.
enum class SystemColor {
    red,
    orange,
    yellow,
    green,
    mint,
    teal,
    cyan,
    blue,
    indigo,
    purple,
    pink,
    brown,
    gray,
};

// Opaque sRGB.
QColor systemColor(SystemColor name);
