/*
 * Translates the session's calls into changes of the shared island state, and that state's signals
 * back into the session's. Only `fullExpanded` counts as an open palette, while `closed` is
 * emitted when the state becomes `compact`, whoever caused the change; moving to another state
 * emits nothing here.
 */
#include "App/Session/AppStateIslandHost.h"

#include "App/Island/AppState.h"
#include "App/Island/IslandState.h"

AppStateIslandHost::AppStateIslandHost(AppState &state, QObject *parent)
    : IslandSessionHost(parent)
    , m_state(state)
{
    connect(&state, &AppState::currentStateChanged, this, [this](IslandState islandState) {
        if (islandState == IslandState::compact)
            Q_EMIT closed();
    });
    connect(&state, &AppState::isHoveringChanged, this, &IslandSessionHost::hoveringChanged);
}

bool AppStateIslandHost::isPaletteOpen() const
{
    return m_state.currentState() == IslandState::fullExpanded;
}

bool AppStateIslandHost::isHovering() const
{
    return m_state.isHovering();
}

void AppStateIslandHost::openPalette()
{
    m_state.withIslandAnimation([this] { m_state.setState(IslandState::fullExpanded); });
}

void AppStateIslandHost::collapse()
{
    m_state.collapse();
}

void AppStateIslandHost::holdPresentation()
{
    m_state.holdPresentation();
}

void AppStateIslandHost::releasePresentation()
{
    m_state.releasePresentation();
}
