#pragma once

#include "App/Platform/ScreenList.h"

#include <QHashFunctions>

// Display choices and screen look-ups for the island. Every function reads the displays through
// `screens` at the moment it is called. Main thread only.
namespace ScreenDetector {

// One entry of the display choice: "" (automatic), "all" (every display) or a display's id.
struct ScreenOption
{
    QString id;
    QString name;

    friend bool operator==(const ScreenOption &, const ScreenOption &) = default;
};

inline size_t qHash(const ScreenOption &option, size_t seed = 0)
{
    return qHashMulti(seed, option.id, option.name);
}

// Automatic, All Displays (with more than one display), then every display that has an id, in
// the system's order, named by its own name or its size, with " — notch" for a notched one.
QList<ScreenOption> options(const ScreenList &screens);

// The first display whose id is exactly `id`; none for the empty id or a display that is gone.
std::optional<DisplayScreen> screenWithID(const ScreenList &screens, const QString &id);

// The first display, in the system's order, whose frame holds the pointer (left and top edges
// included, right and bottom edges excluded); none when the pointer is on no display.
std::optional<DisplayScreen> screenUnderMouse(const ScreenList &screens);

// The camera housing between the two side areas of the top edge, in global coordinates: as high
// as the higher side area, flush with the display's top edge. None without both side areas.
std::optional<QRectF> notchRect(const DisplayScreen &screen);

// The display's id, or none when it has none.
std::optional<QString> screenID(const DisplayScreen &screen);

} // namespace ScreenDetector
