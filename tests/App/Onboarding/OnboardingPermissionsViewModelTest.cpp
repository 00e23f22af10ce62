/*
 * These tests run the permissions model against a fake event poster, a fake scheduler and a flag
 * for the clipboard watch, so both permissions and time are under the test's control. The model
 * reads its inputs when created, on a refresh and on each poll tick, and the tests change the
 * inputs between those moments to see when the model notices. Its signals are counted to show that
 * only real changes are announced.
 */
#include "App/Onboarding/OnboardingPermissionsViewModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "tests/support/ApplicationTest.h"

using namespace std::chrono_literals;

namespace {

class OnboardingPermissionsViewModelTest : public ApplicationTest
{
protected:
    // The poster and scheduler go in by address and the flag through a lambda that reads it at
    // call time, so a test can change them after the model exists. The model must not outlive the
    // fixture.
    OnboardingPermissionsViewModel::Environment environment() { return {&poster, [this] { return watched; }, &scheduler}; }

    FakeEventPoster poster;
    bool watched = true;   // the clipboard watch runs
    FakeScheduler scheduler;
};

TEST_F(OnboardingPermissionsViewModelTest, StatesFollowThePasteAccessCheckAndTheClipboardWatch)
{
    struct Case
    {
        const char *name;
        bool trusted, canPost, seesCopies;
        bool accessibility;
        ClipboardAccessState pasteboard;
        bool restartNeeded;
    };
    const Case cases[] = {
        {"AllThere", true, true, true, true, ClipboardAccessState::allowed, false},
        {"NoSyntheticInput", false, false, true, false, ClipboardAccessState::allowed, false},
        // Not trusted wins over whatever the event check says.
        {"UntrustedButPosting", false, true, true, false, ClipboardAccessState::allowed, false},
        // The two halves disagree: granted, but only a new process may post.
        {"TrustedNotPosting", true, false, true, false, ClipboardAccessState::allowed, true},
        {"NoClipboardWatch", true, true, false, true, ClipboardAccessState::denied, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each model is created with everything granted and switched to the row's values
        // afterwards, so the results must come from the refresh and not from construction.
        poster.setTrusted(true);
        poster.setCanPostEvents(true);
        watched = true;
        OnboardingPermissionsViewModel model(environment());
        poster.setTrusted(c.trusted);
        poster.setCanPostEvents(c.canPost);
        watched = c.seesCopies;
        model.refresh();
        EXPECT_EQ(model.accessibility(), c.accessibility);
        EXPECT_EQ(model.pasteboard(), c.pasteboard);
        EXPECT_EQ(model.restartNeeded(), c.restartNeeded);
        // The two flags exclude each other: both need trust, but accessibility also needs posting
        // to work while a restart is needed only when it does not.
        EXPECT_FALSE(model.accessibility() && model.restartNeeded());
    }
}

TEST_F(OnboardingPermissionsViewModelTest, CreationReadsBothChecksButLeavesTheRestartFlagToRefresh)
{
    poster.setTrusted(true);
    poster.setCanPostEvents(false);
    watched = false;
    OnboardingPermissionsViewModel model(environment());
    EXPECT_FALSE(model.accessibility());
    EXPECT_EQ(model.pasteboard(), ClipboardAccessState::denied);
    // Trusted but unable to post is the very state that calls for a restart, yet the flag stays
    // false until the first refresh.
    EXPECT_FALSE(model.restartNeeded());
    EXPECT_FALSE(model.isPolling());
    EXPECT_EQ(scheduler.pendingCount(), 0);

    QSignalSpy restart(&model, &OnboardingPermissionsViewModel::restartNeededChanged);
    model.refresh();
    model.refresh();
    EXPECT_TRUE(model.restartNeeded());
    EXPECT_EQ(restart.count(), 1);   // announced once, on the change
    EXPECT_EQ(OnboardingPermissionsViewModel::clipboardAccess(true), ClipboardAccessState::allowed);
}

TEST_F(OnboardingPermissionsViewModelTest, PollsOnceASecondWithOnePollAtATimeUntilStopped)
{
    poster.setTrusted(false);
    OnboardingPermissionsViewModel model(environment());
    QSignalSpy accessibility(&model, &OnboardingPermissionsViewModel::accessibilityChanged);
    model.startPolling();
    model.startPolling();
    // The second start adds no second timer, so one tick stays pending.
    EXPECT_EQ(scheduler.pendingCount(), 1);

    // Granted in the desktop's settings: seen on the next tick, not before.
    poster.setTrusted(true);
    // 999 ms falls just short of the one-second interval; the further 1 ms reaches it and the poll
    // runs.
    scheduler.advance(999ms);
    EXPECT_FALSE(model.accessibility());
    scheduler.advance(1ms);
    EXPECT_TRUE(model.accessibility());
    EXPECT_EQ(accessibility.count(), 1);
    // It goes on after both are granted, until the window stops it.
    scheduler.advance(3s);
    EXPECT_TRUE(model.isPolling());
    model.stopPolling();
    EXPECT_FALSE(model.isPolling());
    // Trust is withdrawn after the stop. The model still reports it five seconds later, which
    // shows that no further poll has read the poster.
    poster.setTrusted(false);
    scheduler.advance(5s);
    EXPECT_TRUE(model.accessibility());
}

} // namespace
