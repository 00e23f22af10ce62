/*
 * An island host kept wholly in memory: the overrides only change stored state, and setState() and
 * setHovering() emit the host's signals. Setting the value already held emits nothing, so a signal
 * marks a real change.
 */
#pragma once

#include "App/Session/IslandSessionHost.h"

// The island's state as the tests drive it: open, closed, hovered, held.
class FakeIslandSessionHost final : public IslandSessionHost
{
public:
    enum class State { compact, expanded, fullExpanded };

    bool isPaletteOpen() const override { return m_state == State::fullExpanded; }
    bool isHovering() const override { return m_hovering; }
    void openPalette() override { setState(State::fullExpanded); }
    void collapse() override { setState(State::compact); }
    void holdPresentation() override { m_held = true; }
    void releasePresentation() override { m_held = false; }

    State state() const { return m_state; }
    bool isHeld() const { return m_held; }
    void setState(State state)
    {
        if (state == m_state)
            return;
        // Stored before the signal, so a slot that asks during closed() already sees compact.
        // Moving between the two open states is silent.
        m_state = state;
        if (state == State::compact)
            Q_EMIT closed();
    }
    void setHovering(bool hovering)
    {
        if (hovering == m_hovering)
            return;
        m_hovering = hovering;
        Q_EMIT hoveringChanged(hovering);
    }

private:
    State m_state = State::compact;
    bool m_hovering = false;
    bool m_held = false;
};
