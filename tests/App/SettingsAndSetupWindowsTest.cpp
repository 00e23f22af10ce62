// The settings and setup windows as a keyboard user and a reader meet them, pane by pane and step
// by step: Return does on every focused control what Space does, and no text calls the permission
// to post keys by another platform's name.

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>

#include "App/Island/KeyboardActivation.h"
#include "App/Onboarding/OnboardingView.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Settings/SettingsView.h"
#include "tests/App/Settings/SettingsOwners.h"
#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

// One window of the app, built afresh: the window, and what its owners were asked to do or store.
class WindowRig
{
public:
    virtual ~WindowRig() = default;
    virtual QWidget *window() = 0;
    QStringList calls;   // the owners' side, in order
};

class SettingsRig final : public WindowRig
{
public:
    explicit SettingsRig(SettingsPane pane)
    {
        SettingsEnvironment env = owners.environment();
        env.isAccessibilityTrusted = [] { return false; };
        env.canPostEvents = [] { return true; };
        env.requestAccessibility = [this] { calls << u"request input control"_s; };
        env.clipboardAccess = [] { return ClipboardAccessState::allowed; };
        env.relaunch = [this] { calls << u"relaunch"_s; };
        env.quit = [this] { calls << u"quit"_s; };
        env.checkForUpdates = [this] { calls << u"check for updates"_s; };
        env.installUpdate = [this](const UpdateServiceClient::Release &) { calls << u"install"_s; };
        env.resetAllSettings = [this] { calls << u"reset"_s; };
        env.version = u"2.3.4"_s;
        env.build = u"57"_s;
        QObject::connect(&owners.defaults, &UserDefaults::changed, &owners.defaults, [this](const QString &key) {
            const auto value = owners.defaults.value(key);
            calls << key + u'=' + (value ? QString::fromStdString(value->dump()) : u"none"_s);
        });
        view = std::make_unique<SettingsView>(pane, navigation, env);
        view->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    QWidget *window() override { return view.get(); }

    SettingsOwners owners;
    SettingsNavigation navigation;
    std::unique_ptr<SettingsView> view;
};

class SetupRig final : public WindowRig
{
public:
    explicit SetupRig(OnboardingStep step)
    {
        poster.setTrusted(false);   // both rows offer "Grant"
        OnboardingView::Environment env;
        env.permissions = {&poster, [] { return false; }, &scheduler};
        env.scheduler = &scheduler;
        env.actions.requestAccessibility = [this] { calls << u"request input control"_s; };
        env.actions.openDesktopSettings = [this](DesktopSettings::Page page) {
            calls << u"desktop settings %1"_s.arg(int(page));
        };
        env.actions.relaunch = [this] { calls << u"relaunch"_s; };
        env.reducedMotion = [] { return true; };
        view = std::make_unique<OnboardingView>(env, [this] { calls << u"complete"_s; },
                                                [this] { calls << u"open settings"_s; });
        view->go(step);
        view->finishTransition();
    }
    QWidget *window() override { return view.get(); }

    FakeEventPoster poster;
    FakeScheduler scheduler;
    std::unique_ptr<OnboardingView> view;
};

struct WindowCase
{
    const char *name;
    std::function<std::unique_ptr<WindowRig>()> make;
};

const WindowCase windowCases[] = {
    {"settings, General", [] { return std::make_unique<SettingsRig>(SettingsPane::general); }},
    {"settings, Clipboard", [] { return std::make_unique<SettingsRig>(SettingsPane::clipboard); }},
    {"settings, Appearance", [] { return std::make_unique<SettingsRig>(SettingsPane::appearance); }},
    {"settings, Advanced", [] { return std::make_unique<SettingsRig>(SettingsPane::advanced); }},
    {"setup, welcome", [] { return std::make_unique<SetupRig>(OnboardingStep::welcome); }},
    {"setup, permissions", [] { return std::make_unique<SetupRig>(OnboardingStep::permissions); }},
    {"setup, shortcuts", [] { return std::make_unique<SetupRig>(OnboardingStep::shortcuts); }},
    {"setup, ready", [] { return std::make_unique<SetupRig>(OnboardingStep::ready); }},
};

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The controls Tab reaches in the window, in its order.
QList<QWidget *> focusChain(QWidget *window)
{
    QList<QWidget *> controls;
    for (QWidget *widget = window->nextInFocusChain(); widget && widget != window; widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(window) && widget->isEnabled()
            && widget->window() == window)
            controls.append(widget);
    }
    return controls;
}

// Everything a key press can change: the owners' calls, the window's texts, buttons and pickers, and
// the other windows that are open (menus, dialogs, a picker's list).
QStringList effects(WindowRig &rig)
{
    QStringList state = rig.calls;
    QWidget *window = rig.window();
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window))
            continue;
        if (auto *label = qobject_cast<QLabel *>(widget))
            state << u"label "_s + label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            state << u"button %1 %2"_s.arg(accessibleName(button), button->isChecked() ? u"on"_s : u"off"_s);
        else if (auto *picker = qobject_cast<QComboBox *>(widget))
            state << u"picker %1 %2"_s.arg(accessibleName(picker)).arg(picker->currentIndex());
    }
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible())
            state << u"window "_s + QString::fromLatin1(top->metaObject()->className()) + u' ' + top->windowTitle();
    }
    return state;
}

struct Outcome
{
    QString control;
    QStringList before;
    QStringList after;
};

class SettingsAndSetupWindowsTest : public ApplicationTest
{
protected:
    void SetUp() override { KeyboardActivation::install(); }

    // Builds the window, puts the focus on its `index`th control and presses `key` there.
    static Outcome press(const WindowCase &c, int index, Qt::Key key, const QStringList *expected = nullptr)
    {
        Outcome outcome;
        std::unique_ptr<WindowRig> rig = c.make();
        QWidget *window = rig->window();
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) {
            ADD_FAILURE() << "the window did not become active";
            return outcome;
        }
        const QList<QWidget *> controls = focusChain(window);
        if (index >= controls.size()) {
            ADD_FAILURE() << "no control " << index;
            return outcome;
        }
        QWidget *control = controls.at(index);
        outcome.control = accessibleName(control) + u" ("_s + QString::fromLatin1(control->metaObject()->className())
            + u')';
        control->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(control->hasFocus()) << outcome.control.toStdString();
        outcome.before = effects(*rig);
        QTest::keyClick(control, key);
        // Return presses a button the way a click looks, so its effect comes a moment later.
        if (expected)
            static_cast<void>(QTest::qWaitFor([&] { return effects(*rig) == *expected; }, 2000));
        else
            QCoreApplication::processEvents();
        outcome.after = effects(*rig);
        window->close();
        return outcome;
    }
};

// Every focused control of every pane and step: Space on one window, Return on another built the
// same way, and both end the same. Sidebar rows, "Open Settings instead" and the pickers are among
// the controls Space acts on.
TEST_F(SettingsAndSetupWindowsTest, ReturnDoesWhatSpaceDoesOnEveryFocusedControl)
{
    QStringList acted;
    for (const WindowCase &c : windowCases) {
        int count = 0;
        {
            std::unique_ptr<WindowRig> rig = c.make();
            rig->window()->show();
            count = int(focusChain(rig->window()).size());
        }
        ASSERT_GT(count, 0) << c.name;
        for (int index = 0; index < count; ++index) {
            const Outcome space = press(c, index, Qt::Key_Space);
            SCOPED_TRACE(std::string(c.name) + " / " + space.control.toStdString());
            const Outcome enter = press(c, index, Qt::Key_Return, &space.after);
            ASSERT_EQ(enter.control, space.control) << "the two windows differ";
            EXPECT_EQ(enter.before, space.before);
            EXPECT_EQ(enter.after, space.after) << "Return: " << enter.after.join(u" | "_s).toStdString()
                                                << "\nSpace: " << space.after.join(u" | "_s).toStdString();
            if (space.after != space.before)
                acted << space.control;
        }
    }
    for (const QString &name : {u"Clipboard"_s, u"Open Settings instead"_s, u"Grant Input control"_s,
                                u"Get started"_s, u"Quit Orbelle"_s}) {
        EXPECT_TRUE(std::any_of(acted.begin(), acted.end(),
                                [&](const QString &control) { return control.startsWith(name + u" ("_s); }))
            << name.toStdString() << " is not among: " << acted.join(u", "_s).toStdString();
    }
    EXPECT_TRUE(std::any_of(acted.begin(), acted.end(), [](const QString &control) {
        return control.endsWith(u"(SettingPicker)"_s);
    })) << "a picker opens its list";
}

// The permission to post keys is named for what it does on this desktop, in every pane and step.
TEST_F(SettingsAndSetupWindowsTest, NoTextCallsThePermissionAccessibility)
{
    for (const WindowCase &c : windowCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<WindowRig> rig = c.make();
        QWidget *window = rig->window();
        window->show();
        QStringList texts;
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            if (auto *label = qobject_cast<QLabel *>(widget))
                texts << label->text();
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                texts << button->text();
            texts << accessibleName(widget) << widget->accessibleDescription() << widget->toolTip();
        }
        for (const QString &text : texts)
            EXPECT_FALSE(text.contains(u"Accessibility"_s, Qt::CaseInsensitive)) << text.toStdString();
    }
}

} // namespace
