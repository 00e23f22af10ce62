#pragma once

#include "App/Session/IslandSessionHost.h"

class AppState;

// The keyboard session's view of the app's island state machine.
class AppStateIslandHost final : public IslandSessionHost
{
    Q_OBJECT
public:
    // The state must outlive the host.
    explicit AppStateIslandHost(AppState &state, QObject *parent = nullptr);

    bool isPaletteOpen() const override;
    bool isHovering() const override;
    void openPalette() override;
    void collapse() override;
    void holdPresentation() override;
    void releasePresentation() override;

private:
    AppState &m_state;
};
