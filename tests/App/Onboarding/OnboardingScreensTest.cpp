// The step screens' texts and states, as tables, and their behaviour over the permissions model.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>

#include "App/Onboarding/OnboardingPermissionsViewModel.h"
#include "App/Onboarding/PermissionRow.h"
#include "App/Onboarding/PermissionsScreen.h"
#include "App/Onboarding/PrimaryButton.h"
#include "App/Onboarding/ReadyScreen.h"
#include "App/Onboarding/ScreenFrame.h"
#include "App/Onboarding/ShortcutsScreen.h"
#include "App/Onboarding/WelcomeScreen.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// Checks the first row for each hot key preset, then the whole table for one of them. A row is a
// pair of key text and description, and only the first row's key depends on the preset in these
// checks.
TEST(OnboardingShortcutsTest, RowsNameTheKeysPressedHereWithTheStoredHotKeyFirst)
{
    struct Case
    {
        ClipboardHotKeyPreset preset;
        QString key;
    };
    const Case cases[] = {
        {ClipboardHotKeyPreset::optionCommandV, u"Super+Alt+V"_s},
        {ClipboardHotKeyPreset::controlCommandV, u"Ctrl+Super+V"_s},
        {ClipboardHotKeyPreset::shiftCommandC, u"Shift+Super+C"_s},
        {ClipboardHotKeyPreset::off, u"Off"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const QList<ShortcutsScreen::Row> rows = ShortcutsScreen::rows(c.preset);
        ASSERT_EQ(rows.size(), 7);
        // Ties the row to the preset's own title, while the next check ties it to literal text.
        // Without the second, a wrong title would pass because both sides would share it.
        EXPECT_EQ(rows.first(), ShortcutsScreen::Row(c.preset.title(), u"Open your history from any app"_s));
        EXPECT_EQ(rows.first().first, c.key);
    }
    const QList<ShortcutsScreen::Row> expected{
        {u"Super+Alt+V"_s, u"Open your history from any app"_s},
        {u"↑ ↓ or ← →"_s, u"Move between items"_s},
        {u"Return"_s, u"Paste · Shift+Return plain text · Alt+Return copy only"_s},
        {u"Ctrl+1 – Ctrl+9"_s, u"Paste the nth item"_s},
        {u"Ctrl+K"_s, u"Transform: JSON, JWT, Base64, case…"_s},
        {u"Ctrl+P / Ctrl+Backspace"_s, u"Pin or delete"_s},
        {u"Menu or Shift+F10"_s, u"The item's menu: save to, hide, share…"_s},
    };
    // Compares the complete list, so a changed order, key or description in the fixed rows fails
    // here too.
    EXPECT_EQ(ShortcutsScreen::rows(ClipboardHotKeyPreset::optionCommandV), expected);
}

// The offer is chosen in order: a needed restart gives the restart row whether or not the user
// asked. Otherwise, having asked without access yet gives the hint, and everything else gives
// nothing. For example, (false, true, false) is the hint, and turning the last value to true gives
// none.
TEST(OnboardingPermissionsTextTest, RestartOfferAndClipboardDetail)
{
    using Offer = PermissionsScreen::RestartOffer;
    struct Case
    {
        const char *name;
        bool restartNeeded, asked, accessibility;
        Offer offer;
    };
    const Case cases[] = {
        {"Nothing asked", false, false, false, Offer::none},
        {"AskedStillOff", false, true, false, Offer::hint},
        {"AskedNowOn", false, true, true, Offer::none},
        {"RestartNeededNotAsked", true, false, false, Offer::restartRow},
        {"RestartNeededAsked", true, true, false, Offer::restartRow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PermissionsScreen::restartOffer(c.restartNeeded, c.asked, c.accessibility), c.offer);
    }
    EXPECT_EQ(PermissionsScreen::clipboardDetail(ClipboardAccessState::allowed),
              u"Your desktop lets us read your clipboard in the background."_s);
    // Denied and asks share one text, so the user reads the same advice in both states; the next
    // check makes sure it is not the text for allowed.
    EXPECT_EQ(PermissionsScreen::clipboardDetail(ClipboardAccessState::denied),
              PermissionsScreen::clipboardDetail(ClipboardAccessState::asks));
    EXPECT_NE(PermissionsScreen::clipboardDetail(ClipboardAccessState::denied),
              PermissionsScreen::clipboardDetail(ClipboardAccessState::allowed));
}

TEST(OnboardingReadyTextTest, StatusesAndMainButton)
{
    // A status holds a flag, a name and a detail. The name is the same whether the permission is
    // there or not, and the flag and detail carry the difference.
    EXPECT_EQ(ReadyScreen::accessibilityStatus(true), (ReadyScreen::Status{true, u"Input control"_s, u"Direct paste on"_s}));
    EXPECT_EQ(ReadyScreen::accessibilityStatus(false),
              (ReadyScreen::Status{false, u"Input control"_s, u"Items will be copied, not pasted"_s}));
    EXPECT_EQ(ReadyScreen::clipboardStatus(true),
              (ReadyScreen::Status{true, u"Clipboard access"_s, u"Saving copies in the background"_s}));
    EXPECT_EQ(ReadyScreen::clipboardStatus(false).detail, u"Check your desktop if items stop appearing"_s);
    EXPECT_EQ(ReadyScreen::primaryTitle(false), u"Start using it"_s);
    EXPECT_EQ(ReadyScreen::primaryTitle(true), u"Opening…"_s);
}

class OnboardingScreensTest : public ApplicationTest
{
protected:
    FakeEventPoster poster;
    bool watched = true;   // the clipboard watch runs
    FakeScheduler scheduler;
    // Declared last because its constructor already reads the poster and the watch flag, which
    // must be initialised by then. It is also destroyed first, before the objects it points to.
    OnboardingPermissionsViewModel model{{&poster, [this] { return watched; }, &scheduler}};
};

// Follows one screen through a chain of permission changes. Each stage starts from the state the
// previous one left, so the blocks cannot be reordered. After each change to the fakes, a refresh
// carries it to the model and from there to the screen.
TEST_F(OnboardingScreensTest, PermissionsStepFollowsTheModelAndOffersTheHintAfterGrant)
{
    poster.setTrusted(false);
    model.refresh();
    QList<DesktopSettings::Page> opened;
    int requests = 0, relaunches = 0, nexts = 0;
    PermissionActions actions{[&] { ++requests; }, [&](DesktopSettings::Page page) { opened.append(page); },
                              [&] { ++relaunches; }};
    PermissionsScreen screen(model, actions, [] {}, [&] { ++nexts; });
    // isVisible is false for children of a window that is not shown, so the visibility checks
    // below need this.
    screen.show();

    EXPECT_EQ(screen.frame()->titleLabel()->text(), u"Two quick permissions"_s);
    EXPECT_FALSE(screen.accessibilityRow()->isGranted());
    EXPECT_TRUE(screen.accessibilityRow()->grantButton()->isVisible());
    EXPECT_TRUE(screen.clipboardRow()->isGranted());
    EXPECT_TRUE(screen.clipboardRow()->grantedLabel()->isVisible());
    EXPECT_EQ(screen.shownRestartOffer(), PermissionsScreen::RestartOffer::none);
    EXPECT_FALSE(screen.restartHint()->isVisible());
    // To a screen reader each row is its permission, with its state.
    const auto readAs = [](QWidget *row) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(row);
        // With no accessible interface the result is an empty string, so the comparison fails with
        // a readable message instead of a null dereference.
        return face ? face->text(QAccessible::Name) + u": "_s + face->text(QAccessible::Description) : QString();
    };
    EXPECT_EQ(readAs(screen.accessibilityRow()), u"Input control: Not granted"_s);
    EXPECT_EQ(readAs(screen.clipboardRow()), u"Clipboard access: Granted"_s);

    // "Grant": asks, opens the desktop's accessibility page, and the hint shows between the rows.
    screen.accessibilityRow()->grantButton()->click();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(opened, QList<DesktopSettings::Page>{DesktopSettings::Page::accessibility});
    EXPECT_TRUE(screen.askedForAccessibility());
    // The hint appears although the model has not changed: the click alone records that the user
    // asked, and access is still off.
    EXPECT_TRUE(screen.restartHint()->isVisible());
    EXPECT_FALSE(screen.restartRow()->isVisible());

    // Turned on: the hint goes, the row reads "Granted".
    poster.setTrusted(true);
    model.refresh();
    EXPECT_TRUE(screen.accessibilityRow()->isGranted());
    EXPECT_EQ(readAs(screen.accessibilityRow()), u"Input control: Granted"_s);
    EXPECT_FALSE(screen.restartHint()->isVisible());

    // The check disagreeing with itself: the compact restart row instead, asked or not.
    poster.setCanPostEvents(false);
    model.refresh();
    EXPECT_TRUE(screen.restartRow()->isVisible());
    EXPECT_FALSE(screen.restartHint()->isVisible());

    // The clipboard watch missing: "Grant" opens the privacy page; the detail says why.
    watched = false;
    model.refresh();
    EXPECT_FALSE(screen.clipboardRow()->isGranted());
    EXPECT_EQ(screen.clipboardRow()->detail(), PermissionsScreen::clipboardDetail(ClipboardAccessState::denied));
    screen.clipboardRow()->grantButton()->click();
    // The list still holds the accessibility page from the first grant, so only its last entry
    // belongs to this click.
    EXPECT_EQ(opened.last(), DesktopSettings::Page::clipboardPrivacy);

    // "Continue" whatever the permissions.
    EXPECT_TRUE(screen.primaryButton()->isEnabled());
    screen.primaryButton()->click();
    EXPECT_EQ(nexts, 1);
}

// The poster is left as created, which counts as granted, so only the clipboard status starts out
// missing.
TEST_F(OnboardingScreensTest, ReadyStepShowsStateAndDisablesOnlyItsMainButtonWhileLaunching)
{
    watched = false;
    model.refresh();
    int started = 0, settings = 0;
    ReadyScreen screen(model, false, [] {}, [&] { ++started; }, [&] { ++settings; });
    screen.show();
    EXPECT_EQ(screen.frame()->titleLabel()->text(), u"You're set"_s);
    EXPECT_EQ(screen.frame()->subtitleLabel(), nullptr);
    // The order matters: input control comes first and the clipboard second, which is why the
    // later check can look at the last entry alone.
    EXPECT_EQ(screen.shownStatuses(),
              (QList<ReadyScreen::Status>{ReadyScreen::accessibilityStatus(true), ReadyScreen::clipboardStatus(false)}));
    watched = true;
    model.refresh();
    EXPECT_EQ(screen.shownStatuses().last(), ReadyScreen::clipboardStatus(true));

    // Its focus ring (drawn in its 2 px border) keeps clear of its text, as the other buttons' do.
    QAbstractButton *openSettings = screen.openSettingsButton();
    const QFontMetrics metrics(openSettings->font());
    // Each side needs the 2 px border plus 6 px of space, so the button must be at least 16 px
    // wider than its text. The height check asks for 2 px plus 2 px on each side, 8 px in all.
    EXPECT_GE(openSettings->sizeHint().width() - metrics.horizontalAdvance(openSettings->text()), 2 * (2 + 6));
    EXPECT_GE(openSettings->sizeHint().height() - metrics.height(), 2 * (2 + 2));

    screen.openSettingsButton()->click();
    // Only the settings button was clicked, yet both counters are 1: that button finishes the
    // onboarding as well as opening the settings.
    EXPECT_EQ(started, 1);
    EXPECT_EQ(settings, 1);
    // The launching state swaps the main button's text and blocks a second start, while the
    // settings button must stay usable.
    screen.setLaunching(true);
    EXPECT_EQ(screen.primaryButton()->text(), u"Opening…"_s);
    EXPECT_FALSE(screen.primaryButton()->isEnabled());
    EXPECT_TRUE(screen.openSettingsButton()->isEnabled());
}

// The pulse is tied to visibility: showing the screen starts it and hiding it stops it. The press
// counter is shared by both screens, so it reads 1 after the first button and 2 after the second.
TEST_F(OnboardingScreensTest, WelcomeAndShortcutsScreensAndTheirButtons)
{
    int nexts = 0;
    WelcomeScreen welcome([&] { ++nexts; });
    EXPECT_EQ(welcome.frame()->titleLabel()->text(), WelcomeScreen::title);
    EXPECT_EQ(welcome.primaryButton()->text(), u"Get started"_s);
    EXPECT_DOUBLE_EQ(welcome.cardScale(), 0.96);   // at rest until shown
    welcome.show();
    EXPECT_TRUE(welcome.isPulsing());
    // One cycle of the pulse lasts 3.2 in the function's time unit: 0.96 at the start, full size
    // at 1.6 and back to 0.96 at the end. The last value is compared with a tolerance because it
    // comes back through rounded arithmetic.
    EXPECT_DOUBLE_EQ(WelcomeScreen::pulseScale(0), 0.96);
    EXPECT_DOUBLE_EQ(WelcomeScreen::pulseScale(1.6), 1.0);
    EXPECT_NEAR(WelcomeScreen::pulseScale(3.2), 0.96, 1e-12);
    welcome.primaryButton()->click();
    EXPECT_EQ(nexts, 1);
    welcome.hide();
    EXPECT_FALSE(welcome.isPulsing());

    // Reduced motion: the cards stay at full size, still.
    WelcomeScreen still([] {}, [] { return true; });
    still.show();
    EXPECT_FALSE(still.isPulsing());
    EXPECT_DOUBLE_EQ(still.cardScale(), 1.0);

    int backs = 0;
    ShortcutsScreen shortcuts([&] { ++backs; }, [&] { ++nexts; }, ShortcutsScreen::rows(ClipboardHotKeyPreset::off));
    EXPECT_EQ(shortcuts.shownRows().first().first, u"Off"_s);
    EXPECT_EQ(shortcuts.frame()->titleLabel()->text(), u"Keyboard first"_s);
    shortcuts.primaryButton()->click();
    EXPECT_EQ(nexts, 2);
}

TEST_F(OnboardingScreensTest, PrimaryButtonHoverAndKeys)
{
    int presses = 0;
    PrimaryButton button(u"Continue"_s, [&] { ++presses; });
    EXPECT_DOUBLE_EQ(PrimaryButton::fillOpacity(false), 0.92);
    EXPECT_DOUBLE_EQ(PrimaryButton::fillOpacity(true), 1.0);
    // The button is never shown in this test, so its height must already be set by construction.
    EXPECT_EQ(button.height(), 42);
    EXPECT_EQ(button.text(), u"Continue"_s);   // its accessible name
    button.click();
    button.setEnabled(false);
    // A disabled button ignores click(), so the count stays at the one press made while it was
    // enabled.
    button.click();
    EXPECT_EQ(presses, 1);
}

} // namespace
