#pragma once

#include <QSizeF>

#include <optional>

struct DisplayScreen;

// The notch of the display an island panel stands on, handed to every island view so it can size
// itself around the notch.
struct IslandMetrics
{
    // Width and height of the camera housing in points; absent on a display without one.
    std::optional<QSizeF> notchSize;

    // Width = the display's width less both side areas; height = the higher side area. Absent
    // when either side area is missing. The same size as ScreenDetector::notchRect.
    static std::optional<QSizeF> measureNotch(const DisplayScreen &screen);

    friend bool operator==(const IslandMetrics &, const IslandMetrics &) = default;
};
