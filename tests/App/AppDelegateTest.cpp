#include "App/AppDelegate.h"
#include "App/AppComposition.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>

#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

using A = StatusMenuEntry::Action;

TEST(AppDelegateTest, StatusMenuFollowsThePausedState)
{
    const QList<StatusMenuEntry> running = AppDelegate::statusMenuEntries(false);
    const QList<StatusMenuEntry> expected{
        {u"Open Orbelle"_s, A::showClipboardHistory, {}},
        {u"Pause History"_s, A::togglePaused, {}},
        {{}, A::none, {}},
        {u"Settings..."_s, A::openSettings, u","_s},
        {{}, A::none, {}},
        {u"Quit Orbelle"_s, A::quitApp, u"q"_s},
    };
    EXPECT_EQ(running, expected);
    const QList<StatusMenuEntry> paused = AppDelegate::statusMenuEntries(true);
    ASSERT_EQ(paused.size(), expected.size());
    EXPECT_EQ(paused.at(1).title, u"Resume History"_s);
    EXPECT_EQ(paused.at(1).action, A::togglePaused);
}

TEST(AppDelegateTest, SettingsLinks)
{
    using Request = std::optional<std::optional<SettingsPane>>;
    const Request ignored = std::nullopt;
    const Request plain = std::optional<SettingsPane>();
    struct Case
    {
        const char *link;
        Request request;
    };
    const Case cases[] = {
        {"orbelle://settings?pane=advanced", SettingsPane::advanced},
        {"ORBELLE://SETTINGS?pane=advanced", SettingsPane::advanced},
        {"orbelle://settings?pane=Advanced", plain},          // the pane is matched exactly
        {"orbelle://settings?pane=modules", SettingsPane::clipboard},
        {"orbelle://settings?pane=clipboard&pane=general", SettingsPane::clipboard},   // the first
        {"orbelle://settings?other=1&pane=appearance", SettingsPane::appearance},
        {"orbelle://settings", plain},
        {"orbelle://settings/", plain},
        {"orbelle://settings?pane", plain},
        {"orbelle://settings?pane=", plain},
        {"orbelle://settings?other=general", plain},
        {"orbelle://settings?pane=gen%65ral", SettingsPane::general},
        {"orbelle://other?pane=general", ignored},
        {"https://settings?pane=general", ignored},
        {"orbelle:settings?pane=general", ignored},            // no host
        {"orbelle://", ignored},
        {"", ignored},
        {"orbelle://set tings", ignored},                      // not a valid link
        {"orbelle://settings?pane=general;rm%20-rf%20~", plain},  // a value, never run
        {"orbelle://settings?pane=general rm", ignored},        // a blank is not valid in a link
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(AppDelegate::settingsRequest(QString::fromUtf8(c.link)), c.request);
    }
}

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

namespace {

using AppDelegateMenuTest = ApplicationTest;

// A menu replaced while it is on screen (its own entry may have changed the settings) stays until
// it has closed; one that is not shown goes at once.
TEST_F(AppDelegateMenuTest, MenuShownIsNotDeletedUntilItCloses)
{
    AppComposition composition;   // makes nothing until asked
    AppDelegate delegate(composition);
    QPointer<QMenu> shown = new QMenu;
    shown->addAction(u"Open Orbelle"_s);
    delegate.setStatusMenu(shown);
    shown->popup(QPoint(10, 10));
    ASSERT_TRUE(shown->isVisible());

    QPointer<QMenu> hidden = new QMenu;
    delegate.setStatusMenu(hidden);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown.isNull()) << "deleted while on screen";
    EXPECT_EQ(delegate.statusMenu(), hidden.data());

    shown->hide();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull()) << "kept after it closed";

    delegate.setStatusMenu(new QMenu);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(hidden.isNull());
}

} // namespace
