// Every focusable control of the windows shows where the keyboard is: focused from the keyboard it
// paints differently from the same control without the focus.

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Island/AppButtonStyle.h"
#include "App/Onboarding/NavBackButton.h"
#include "App/Onboarding/OnboardingPermissionsViewModel.h"
#include "App/Onboarding/PermissionRow.h"
#include "App/Onboarding/PrimaryButton.h"
#include "App/Onboarding/ReadyScreen.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Settings/SettingPicker.h"
#include "App/Settings/SettingsTextButton.h"
#include "App/Updates/UpdateDialogView.h"
#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

// Draws the control as it looks at this moment into an image of its own size. Two grabs of one
// control share size and backdrop, so when only the focus moved between them, a difference comes
// from how the control paints its focus.
QImage focusRingTestGrab(QWidget *control)
{
    QImage image(control->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(AppStyle::colors().windowBackground);
    // DrawChildren without DrawWindowBackground leaves the control's background unpainted, so the
    // fill above supplies it. A new QImage holds undefined pixels; without the fill two grabs
    // could differ by chance.
    control->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

class FocusRingTest : public ApplicationTest
{
protected:
    FakeEventPoster poster;
    FakeScheduler scheduler;
    // Declared after the poster and the scheduler whose addresses it takes, so it is built after
    // them and destroyed before them.
    OnboardingPermissionsViewModel permissions{{&poster, [] { return true; }, &scheduler}};
};

TEST_F(FocusRingTest, AFocusedControlPaintsDifferentlyFromAnUnfocusedOne)
{
    QWidget window;
    window.setFocusPolicy(Qt::StrongFocus);   // somewhere to move the focus away to
    window.resize(900, 700);
    window.setPalette(AppStyle::palette());

    QVariant picked = 1;
    auto *picker = new SettingPicker({{u"One"_s, 1}, {u"Two"_s, 2}},
                                     {[&] { return picked; }, [&](const QVariant &v) { picked = v; }}, 0, &window);
    auto *textButton = new SettingsTextButton(u"Reset Colors"_s, AppStyle::colors().secondaryText, &window);
    auto *back = new NavBackButton([] {}, &window);
    auto *primary = new PrimaryButton(u"Continue"_s, [] {}, &window);
    auto *later = new UpdateDialogButton(UpdateDialogButton::Kind::later, u"Later"_s, &window);
    auto *update = new UpdateDialogButton(UpdateDialogButton::Kind::update, u"Update"_s, &window);
    auto *releasePage = new UpdateDialogButton(UpdateDialogButton::Kind::releasePage, u"Open Release Page"_s, &window);
    auto *grantRow = new PermissionRow(u"hand.raised"_s, u"Accessibility"_s, u"Paste for you"_s, false, [] {}, &window);
    auto *ready = new ReadyScreen(permissions, false, [] {}, [] {}, [] {}, &window);
    std::vector<QPushButton *> styled;
    // The order fixes what styled[0], styled[1] and styled[2] mean in the table below; a look
    // inserted here shifts the names of the rows after it.
    for (const AppButtonStyle::Look &look : {AppButtonStyle::windowPrimary, AppButtonStyle::islandPlain,
                                             AppButtonStyle::windowSecondary}) {
        auto *button = new QPushButton(u"Quit Orbelle"_s, &window);
        AppButtonStyle::apply(button, look);
        styled.push_back(button);
    }

    const struct
    {
        const char *name;
        QWidget *control;
    } controls[] = {
        {"setting picker", picker},
        {"settings text button", textButton},
        {"setup back button", back},
        {"setup main button", primary},
        {"setup grant button", grantRow->grantButton()},
        {"setup Open Settings instead", ready->openSettingsButton()},
        {"update dialog Later", later},
        {"update dialog Update", update},
        {"update dialog Open Release Page", releasePage},
        {"prominent button", styled[0]},
        {"plain button", styled[1]},
        {"outlined button", styled[2]},
    };
    int y = 0;
    for (const auto &row : controls) {
        // Only direct children of the window are stacked here; the grant button and the Open
        // Settings button belong to the row and the screen that hold them. A size hint of 30 x 16
        // grows to 40 x 20, and the next control then starts at y = 24.
        if (row.control->parentWidget() == &window) {
            row.control->move(0, y);
            row.control->resize(row.control->sizeHint().expandedTo(QSize(40, 20)));
            y += row.control->height() + 4;
        }
    }
    grantRow->resize(grantRow->sizeHint());
    ready->move(300, 0);
    ready->resize(ready->sizeHint());
    grantRow->move(300, 600);
    window.show();
    QApplication::setActiveWindow(&window);
    // Qt gives a widget the focus only in the active window, so without this wait hasFocus() below
    // could stay false.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // As after a press of Tab: the styles draw Qt's own buttons' focus only while the keyboard moves it.
    window.setAttribute(Qt::WA_KeyboardFocusChange);

    for (const auto &row : controls) {
        SCOPED_TRACE(row.name);
        // A failed ASSERT ends the whole test, since a hidden or unreachable control makes the
        // comparison meaningless; a failed EXPECT on the images lets the remaining rows run.
        ASSERT_TRUE(row.control->isVisible());
        ASSERT_NE(row.control->focusPolicy() & Qt::TabFocus, 0) << "reachable with Tab";
        // The row before left its own control focused. Taking the focus back to the window gives
        // each row the same unfocused start.
        window.setFocus(Qt::OtherFocusReason);
        ASSERT_FALSE(row.control->hasFocus());
        const QImage unfocused = focusRingTestGrab(row.control);
        row.control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(row.control->hasFocus());
        EXPECT_NE(focusRingTestGrab(row.control), unfocused);
    }
    // Leaves the focus on the window itself, so none of the controls is focused when the window
    // destroys its children.
    window.setFocus(Qt::OtherFocusReason);
}

} // namespace
