/*
 * Tests the onboarding window and the rule by which it returns to the front, on fakes for the
 * workspace, the clock, the settings and the event poster. The fixture puts the editor in front
 * and then builds the controller. The tests on activation show the window, announce other
 * applications through the fake workspace and move the fake clock. Whether the controller asked to
 * come forward is read from the workspace's list of activations.
 */
#include "App/Onboarding/OnboardingWindowController.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "App/Platform/fake/FakeDesktopSettings.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "tests/support/ApplicationTest.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

RunningApplication app(const QString &id, qint64 pid)
{
    RunningApplication result{id, id};
    result.processIdentifier = pid;
    return result;
}

class OnboardingWindowControllerTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        workspace.setFrontmostApplication(editor);
        OnboardingWindowController::Environment env;
        // The clipboard watch is passed as a function, so the view reads `watched` at the moment
        // it asks.
        env.view.permissions = {&poster, [this] { return watched; }, &scheduler};
        env.view.scheduler = &scheduler;
        env.view.reducedMotion = [] { return true; };
        env.workspace = &workspace;
        env.desktopSettings = &settings;
        env.scheduler = &scheduler;
        env.ownApplication = self;
        controller = std::make_unique<OnboardingWindowController>(env, [this] { ++completions; }, [] {});
    }

    // The frontmost app becomes `to`, as the window manager announces it.
    void activate(const RunningApplication &to) { workspace.bringToFront(to); }

    const RunningApplication self = app(u"com.orbelle.Orbelle"_s, 4242);
    const RunningApplication editor = app(u"org.example.Editor"_s, 100);
    const RunningApplication browser = app(u"org.example.Browser"_s, 200);
    const RunningApplication settingsApp = app(u"org.example.Settings"_s, 300);
    FakeEventPoster poster;
    bool watched = true;   // the clipboard watch runs
    FakeScheduler scheduler;
    FakeWorkspace workspace;
    FakeDesktopSettings settings;
    // Declared after the fakes it points to: members are destroyed in reverse order, so the
    // controller goes before them.
    std::unique_ptr<OnboardingWindowController> controller;
    int completions = 0;
};

TEST_F(OnboardingWindowControllerTest, TheWindowIsFixedDarkAndTitled)
{
    QWidget *window = controller->window();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"Orbelle Setup"_s);
    // Equal minimum and maximum sizes are what stop a QWidget window from being resized.
    EXPECT_EQ(window->minimumSize(), QSize(680, 560));
    EXPECT_EQ(window->maximumSize(), QSize(680, 560));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(controller->view()->step(), OnboardingStep::welcome);
    // Closing only hides it.
    window->show();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_NE(controller->window(), nullptr);
    // Closing is not finishing: the completion callback has not run.
    EXPECT_EQ(completions, 0);
}

TEST_F(OnboardingWindowControllerTest, ComesBackAfterAnotherAppLostTheFrontUnlessTheSettingsAppIsInFront)
{
    struct Case
    {
        const char *name;
        QList<RunningApplication> activations;   // after the window showed with this app in front
        bool visible;
        bool broughtForward;
    };
    const Case cases[] = {
        // This app lost the front: the user left the window.
        {"LeavingTheWindow", {editor}, true, false},
        {"LeavingForTheSettings", {settingsApp}, true, false},
        // Back from the desktop's settings to another app.
        {"BackFromTheSettings", {settingsApp, editor}, true, true},
        // Any other app losing the front, unless the settings app is then in front.
        {"BetweenTwoOtherApps", {editor, browser}, true, true},
        {"FromAnotherAppToTheSettings", {editor, settingsApp}, true, false},
        // A closed window stays closed.
        {"ClosedWindow", {settingsApp, editor}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Builds a new controller for the row. The workspace and the clock are not replaced, so
        // their state carries over, and `before` is counted anew for each row.
        SetUp();
        QWidget *window = controller->window();
        window->show();
        activate(self);
        // Lets anything started by the first activation run out before the count is taken.
        scheduler.advance(1s);
        window->setVisible(c.visible);
        const qsizetype before = workspace.activations().size();
        for (const RunningApplication &next : c.activations)
            activate(next);
        // The activations take no fake time, so 299 ms plus 1 ms is exactly 0.3 s after the last
        // one. In BackFromTheSettings the step from settings to editor starts that wait.
        scheduler.advance(299ms);
        EXPECT_EQ(workspace.activations().size(), before) << "not before 0.3 s";
        scheduler.advance(1ms);
        const bool brought = workspace.activations().size() > before;
        EXPECT_EQ(brought, c.broughtForward);
        if (brought) {
            EXPECT_TRUE(workspace.activations().last().isSameProcess(self));
            EXPECT_EQ(workspace.activations().last().window, quint32(window->winId()));
        }
    }
}

TEST_F(OnboardingWindowControllerTest, NothingMovesOnceTheControllerIsGone)
{
    controller->window()->show();
    activate(self);
    activate(settingsApp);
    activate(editor);
    // Destroyed with a return still pending, since the settings application has just lost the
    // front to the editor.
    controller.reset();
    scheduler.advance(1s);
    EXPECT_TRUE(workspace.activations().isEmpty());
    // A later announcement must not reach the destroyed controller either.
    activate(browser);
    scheduler.advance(1s);
    EXPECT_TRUE(workspace.activations().isEmpty());
}

} // namespace
