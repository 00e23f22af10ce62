#pragma once

#include "App/Session/IslandSessionHost.h"

// An island that stays as it was made: open (the palette shown, the pointer over it) or closed.
// Asked to open, close or hold, it does nothing: a benchmark measures what sits on it.
class StillIslandHost final : public IslandSessionHost
{
public:
    explicit StillIslandHost(bool open) : m_open(open) {}

    bool isPaletteOpen() const override { return m_open; }
    bool isHovering() const override { return m_open; }
    void openPalette() override {}
    void collapse() override {}
    void holdPresentation() override {}
    void releasePresentation() override {}

private:
    const bool m_open;
};
