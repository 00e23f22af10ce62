/*
 * Drives an AppState through its session host and checks both directions: calls on the host change
 * the state, and changes of the state show in the host's queries and signals. The one test is a
 * single walk through opening, hold, hover, release and collapse, so each step starts from what
 * the previous one left.
 */
#include "App/Session/AppStateIslandHost.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Island/AppState.h"
#include "App/Island/IslandState.h"
#include "tests/support/ApplicationTest.h"

namespace {

class AppStateIslandHostTest : public ApplicationTest
{
protected:
    UserDefaults defaults;
    FakeScheduler scheduler;
    AppState state{AppState::Environment{.scheduler = &scheduler, .settings = &AppSettings::of(defaults)}};
    AppStateIslandHost host{state};
};

// The session's view of the state machine: opening, the hold, hover and closing.
TEST_F(AppStateIslandHostTest, FollowsTheIslandState)
{
    QSignalSpy closed(&host, &IslandSessionHost::closed);
    QSignalSpy hovering(&host, &IslandSessionHost::hoveringChanged);
    host.openPalette();
    EXPECT_EQ(state.currentState(), IslandState::fullExpanded);
    EXPECT_TRUE(host.isPaletteOpen());

    host.holdPresentation();
    EXPECT_TRUE(state.isPresentationHeld());
    state.setHovering(true);
    EXPECT_TRUE(host.isHovering());
    EXPECT_EQ(hovering.count(), 1);
    host.releasePresentation();
    EXPECT_FALSE(state.isPresentationHeld());

    // Still zero after the release, so the single signal counted at the end comes from collapse().
    EXPECT_EQ(closed.count(), 0);
    host.collapse();
    EXPECT_EQ(state.currentState(), IslandState::compact);
    EXPECT_FALSE(host.isPaletteOpen());
    EXPECT_EQ(closed.count(), 1);
}

} // namespace
