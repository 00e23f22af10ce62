#pragma once

#include <QFont>

// The system UI font at a size in points (one point is one device-independent pixel here), with a
// weight and a design. Monospaced text uses the system's fixed font; the rounded design has no
// counterpart on this desktop and gives the default design.
class IslandFont final
{
public:
    enum class Design { standard, monospaced, rounded };

    static QFont system(qreal points, QFont::Weight weight = QFont::Normal, Design design = Design::standard);
};
