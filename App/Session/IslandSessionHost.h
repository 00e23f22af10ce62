#pragma once

#include <QObject>

// What the palette's keyboard session needs of the island's state machine: whether the palette is
// open, the hover flag, opening and closing, and the hold that keeps the island open while a
// session runs. The app's island state implements it through a small adapter; tests fake it.
// Main thread only.
class IslandSessionHost : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The island is full-expanded (the palette shows).
    virtual bool isPaletteOpen() const = 0;
    virtual bool isHovering() const = 0;
    // Opens the palette (full-expanded), with the island's animation.
    virtual void openPalette() = 0;
    // Closes the island to compact.
    virtual void collapse() = 0;
    // No timed dismissal while held.
    virtual void holdPresentation() = 0;
    // Lets go of the hold without arming anything.
    virtual void releasePresentation() = 0;

Q_SIGNALS:
    // The island became compact.
    void closed();
    // The pointer entered (true) or left (false) the island.
    void hoveringChanged(bool hovering);
};
