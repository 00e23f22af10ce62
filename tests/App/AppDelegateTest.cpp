#include "App/AppDelegate.h"

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// Settings that could not be read are not a first run when a history is there: the app starts as
// set up and only offers the setup.
TEST(AppDelegateTest, LaunchPlan)
{
    using P = AppDelegate::LaunchPlan;
    struct Case
    {
        const char *name;
        bool completed, always, lost, history;
        P plan;
    };
    const Case cases[] = {
        {"SetUp", true, false, false, true, P::bootstrap},
        {"FirstRun", false, false, false, false, P::onboarding},
        {"AlwaysShown", true, true, false, true, P::onboarding},
        {"NotSetUpWithHistory", false, false, false, true, P::onboarding},
        {"LostSettingsWithHistory", false, false, true, true, P::bootstrapAndOfferOnboarding},
        {"LostSettingsAlwaysShownWithHistory", false, true, true, true, P::bootstrapAndOfferOnboarding},
        {"LostSettingsNoHistory", false, false, true, false, P::onboarding},
        {"SetUpLostNothing", true, false, true, false, P::bootstrap},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppDelegate::launchPlan(c.completed, c.always, c.lost, c.history), c.plan);
    }
}

} // namespace
