#pragma once

// The live island windows as the island's state asks about them. The island window controller
// implements this and hands itself to AppState::setIslandWindows while it exists (and clears it
// before it goes); tests fake it. Main thread only.
class IslandWindows
{
public:
    virtual ~IslandWindows() = default;

    // The pointer is inside a visible island panel right now, whatever the hover events said.
    virtual bool isPointerOverIsland() const = 0;
};
