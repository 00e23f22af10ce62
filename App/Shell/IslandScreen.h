#pragma once

#include <QRectF>

#include <optional>

// A display as the island's state needs to know it: the screen list's screens implement this, and
// tests fake it. Main thread only.
class IslandScreen
{
public:
    virtual ~IslandScreen() = default;

    // The screen's frame in points, in desktop coordinates.
    virtual QRectF frame() const = 0;
    // The screen has a camera housing: both areas beside it at the top exist. Never on a Linux
    // display of its own; fake screens exercise the notch.
    virtual bool hasNotch() const = 0;
    // The camera housing's rectangle, when it can be measured.
    virtual std::optional<QRectF> notchRect() const = 0;
};
