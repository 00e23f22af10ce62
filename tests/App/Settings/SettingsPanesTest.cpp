/*
 * Drives the Appearance, General and Advanced panes as a user would and checks what reaches the
 * settings, then changes settings, displays or permissions from outside and checks that the pane
 * follows. Each test builds its pane from the fixture's environment(), so panes, AppState and the
 * stored defaults share one set of owners. Timed behaviour runs on the fake scheduler, which moves
 * only when a test advances it. The one exception is the update check at the end, which waits in
 * real time.
 */
#include "App/Settings/AdvancedSettingsView.h"
#include "App/Settings/AppearanceSettingsView.h"
#include "App/Settings/GeneralSettingsView.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "App/Platform/AppSettings.h"
#include "App/Settings/AccentSwatch.h"
#include "App/Settings/SettingPicker.h"
#include "App/Settings/SettingRow.h"
#include "App/Settings/SettingSwitch.h"
#include "App/Settings/SettingToggleRow.h"
#include "App/Settings/SettingsTextButton.h"
#include "App/Settings/StepperField.h"
#include "App/Content/SystemColor.h"
#include "tests/App/Settings/SettingsFixture.h"

using namespace Qt::StringLiterals;

namespace {

using AppearancePaneTest = SettingsFixture;
using GeneralPaneTest = SettingsFixture;
using AdvancedPaneTest = SettingsFixture;

// --- Appearance ----------------------------------------------------------------------------------

TEST_F(AppearancePaneTest, ShowsTheDefaultsAndWritesEachControlThroughAppState)
{
    // Nothing is stored yet, so every control must show its default by itself.
    AppearanceSettingsView pane(environment());
    pane.show();
    ASSERT_EQ(pane.swatches().size(), 8);
    for (AccentSwatch *swatch : pane.swatches())
        EXPECT_EQ(swatch->isChosen(), swatch->accent() == IslandAccent::yellow) << caption(swatch->accent()).toStdString();
    EXPECT_EQ(pane.intensityPicker()->currentText(), u"Full"_s);
    EXPECT_FALSE(pane.reduceMotionRow()->settingSwitch()->isChecked());
    EXPECT_EQ(pane.bounceStepper()->text(), u"12%"_s);
    EXPECT_FALSE(defaults.contains(AppSettings::of(defaults).islandAccent.key())) << "showing writes nothing";

    // A swatch: stored at once, the ring moves, and both Resets take the new colour.
    AccentSwatch *blue = pane.swatches().at(4);
    // Fatal, since the rest of the test takes index 4 to be blue.
    ASSERT_EQ(blue->accent(), IslandAccent::blue);
    EXPECT_EQ(blue->toolTip(), u"Blue"_s);
    // The point lies within the round click area, unlike the corner tried further down.
    QTest::mouseClick(blue, Qt::LeftButton, {}, QPoint(13, 13));
    EXPECT_EQ(defaults.string(AppSettings::of(defaults).islandAccent.key()), u"blue"_s);
    EXPECT_EQ(appState->islandAccent(), IslandAccent::blue);
    EXPECT_TRUE(blue->isChosen());
    EXPECT_FALSE(pane.swatches().at(0)->isChosen());
    // The reset buttons are drawn in the accent, so they have to be told of a change that a swatch
    // made.
    EXPECT_EQ(pane.highlightResetButton()->currentColor(), color(IslandAccent::blue));
    EXPECT_EQ(pane.animationResetButton()->currentColor(), color(IslandAccent::blue));

    // The swatch takes clicks in a circle: its corner does nothing.
    QTest::mouseClick(pane.swatches().at(6), Qt::LeftButton, {}, QPoint(1, 1));
    // Swatch 6 is green. Had the click in its corner counted, the accent would no longer be blue.
    EXPECT_EQ(appState->islandAccent(), IslandAccent::blue);

    // QComboBox emits activated() only for a choice by the user, not for setCurrentIndex(). The
    // test sends it by hand, as the setting is written in answer to it.
    pane.intensityPicker()->setCurrentIndex(1);
    Q_EMIT pane.intensityPicker()->activated(1);
    EXPECT_EQ(defaults.string(AppSettings::of(defaults).animationLevel.key()), u"subtle"_s);
    QTest::mouseClick(pane.reduceMotionRow()->settingSwitch(), Qt::LeftButton);
    EXPECT_EQ(defaults.boolean(AppSettings::of(defaults).reduceMotion.key()), true);
    QTest::mouseClick(pane.bounceStepper()->plusButton(), Qt::LeftButton);
    // Written as a sum and not as 0.17, because adding the two doubles can differ from that
    // literal in the last bit and the comparison is exact.
    EXPECT_EQ(defaults.number(AppSettings::of(defaults).bounceAmount.key()), 0.12 + 0.05);

    // The resets.
    QTest::mouseClick(pane.animationResetButton(), Qt::LeftButton);
    EXPECT_EQ(defaults.string(AppSettings::of(defaults).animationLevel.key()), u"full"_s);
    EXPECT_EQ(defaults.boolean(AppSettings::of(defaults).reduceMotion.key()), false);
    // The reset stores explicit values instead of removing the keys. For the bounce that is 0.25,
    // shown as 25%, and not the 12% seen while nothing was stored.
    EXPECT_EQ(defaults.number(AppSettings::of(defaults).bounceAmount.key()), 0.25);
    EXPECT_EQ(pane.bounceStepper()->text(), u"25%"_s);
    EXPECT_EQ(pane.intensityPicker()->currentText(), u"Full"_s);
    EXPECT_FALSE(pane.reduceMotionRow()->settingSwitch()->isChecked());
    QTest::mouseClick(pane.highlightResetButton(), Qt::LeftButton);
    // Here too the default is written out: the key holds "yellow" afterwards. The full reset in
    // the Advanced pane removes the key instead.
    EXPECT_EQ(defaults.string(AppSettings::of(defaults).islandAccent.key()), u"yellow"_s);
    EXPECT_TRUE(pane.swatches().at(0)->isChosen());
}

TEST_F(AppearancePaneTest, FollowsChangesMadeElsewhere)
{
    // The pane is never shown in this test, so it must follow changes while hidden as well.
    AppearanceSettingsView pane(environment());
    appState->setIslandAccent(IslandAccent::green);
    appState->settings().bounceAmount.set(0.5);
    EXPECT_TRUE(pane.swatches().at(6)->isChosen());
    EXPECT_EQ(pane.bounceStepper()->text(), u"50%"_s);
    // 0.5 is the top of the stepper's range, so a value that arrives from outside must also update
    // which buttons are enabled.
    EXPECT_FALSE(pane.bounceStepper()->plusButton()->isEnabled());
    // This goes straight to the stored defaults, past AppState, with a value that no option
    // carries. The picker must fall back to index 0 and not be left without a selection.
    defaults.setString(AppSettings::of(defaults).animationLevel.key(), u"sparkly"_s);
    EXPECT_EQ(pane.intensityPicker()->currentIndex(), 0) << "a level the menu does not offer reads as Full";
}

// --- General -------------------------------------------------------------------------------------

TEST_F(GeneralPaneTest, ShowsTheDefaultsAndWritesEachRowThroughAppState)
{
    GeneralSettingsView pane(environment());
    pane.show();
    struct Toggle { QString title; QString key; };
    const AppSettings &settings = AppSettings::of(defaults);
    // Listed in the order of the pane's rows, since title and key are matched to a row by index
    // alone.
    const Toggle toggles[] = {
        {u"Show tray icon"_s, settings.showMenuBarIcon.key()},
        {u"Hide on fullscreen"_s, settings.hideOnFullscreen.key()},
        {u"Allow Ctrl+Q to quit"_s, settings.allowQuitHotkey.key()},
    };
    // Fatal, because the loop uses the row's index in the table above: an extra row would read
    // past its end.
    ASSERT_EQ(pane.toggleRows().size(), int(std::size(toggles)));
    for (int index = 0; index < pane.toggleRows().size(); ++index) {
        SettingToggleRow *row = pane.toggleRows().at(index);
        SCOPED_TRACE(toggles[index].title.toStdString());
        EXPECT_EQ(row->titleLabel()->text(), toggles[index].title);
        EXPECT_TRUE(row->settingSwitch()->isChecked()) << "on by default";
        QTest::mouseClick(row->settingSwitch(), Qt::LeftButton);
        // Each switch starts on, so a single click has to store false under its own key. Crossed
        // keys would fail here.
        EXPECT_EQ(defaults.boolean(toggles[index].key), false);
    }
    EXPECT_FALSE(pane.launchAtLoginSwitch()->isChecked()) << "the login item is off";
    EXPECT_EQ(pane.notchlessPicker()->currentText(), u"Nothing"_s);
    EXPECT_EQ(pane.speedPicker()->currentText(), u"Normal"_s);
    EXPECT_EQ(pane.copyNoticeStepper()->text(), u"1.0s"_s);
    // Two decimals here and one in the copy notice: each stepper formats its own value, and this
    // one moves in steps of 0.05.
    EXPECT_EQ(pane.hoverDelayStepper()->text(), u"0.30s"_s);

    // The stored value is checked by a predicate because the settings differ in type: one is a
    // string, the other a number.
    struct Pick { SettingPicker *picker; int index; std::function<bool()> stored; };
    // Index 2 stands for "count" in the first picker and for 2.0 in the second.
    const Pick picks[] = {
        {pane.notchlessPicker(), 2, [&] { return defaults.string(AppSettings::of(defaults).notchlessStyle.key()) == u"count"_s; }},
        {pane.speedPicker(), 2, [&] { return defaults.number(AppSettings::of(defaults).animationSpeed.key()) == 2.0; }},
    };
    for (const Pick &pick : picks) {
        pick.picker->setCurrentIndex(pick.index);
        Q_EMIT pick.picker->activated(pick.index);
        EXPECT_TRUE(pick.stored()) << pick.picker->accessibleName().toStdString();
    }
    QTest::mouseClick(pane.hoverDelayStepper()->minusButton(), Qt::LeftButton);
    // Computed as the stepper does it, for the same exact comparison as with the bounce.
    EXPECT_EQ(defaults.number(AppSettings::of(defaults).hoverExpandDelay.key()), 0.3 - 0.05);
}

TEST_F(GeneralPaneTest, SpeedThatNoOptionNamesSelectsNothingUntilOneIsChosen)
{
    // Stored before the pane is built. No option has 1.25, and the pane must neither round it to a
    // neighbour nor overwrite it.
    defaults.setNumber(AppSettings::of(defaults).animationSpeed.key(), 1.25);
    GeneralSettingsView pane(environment());
    // -1 is QComboBox's index for no selection.
    EXPECT_EQ(pane.speedPicker()->currentIndex(), -1);
    pane.speedPicker()->setCurrentIndex(1);
    Q_EMIT pane.speedPicker()->activated(1);
    EXPECT_EQ(defaults.number(AppSettings::of(defaults).animationSpeed.key()), 1.5);
}

TEST_F(GeneralPaneTest, LaunchAtLoginFollowsTheLoginItemAndShowsWhatIsReallyThereWhenAChangeFails)
{
    struct Case
    {
        const char *name;
        // Also decides the direction of the click: from off it registers, from on it unregisters.
        bool enabledBefore;
        // The reason the fake gives for refusing the change. Rows that leave it empty expect the
        // change to go through.
        QString failure;
        bool expectedOn;        // the switch and the login item afterwards
        int registers;
        int unregisters;
        bool errorShown;
    };
    // In TurnOffFails, for example, the item starts on, one unregister is tried and refused, and
    // both item and switch stay on with the reason shown. A failed attempt still counts as a call.
    const Case cases[] = {
        {"TurnOn", false, {}, true, 1, 0, false},
        {"TurnOff", true, {}, false, 0, 1, false},
        {"TurnOnFails", false, u"the autostart folder is read-only"_s, false, 1, 0, true},
        {"TurnOffFails", true, u"permission denied"_s, true, 0, 1, true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // A new item for each row starts its counters at zero. It is declared before the pane,
        // which uses it through a pointer and so must go first.
        FakeLoginItem item;
        // Sets the starting state without counting as a registration: TurnOff starts enabled and
        // still expects zero registers.
        item.setEnabled(row.enabledBefore);
        item.setFailure(row.failure);
        // Only the login item is replaced. The environment would otherwise carry the fixture's
        // shared one.
        SettingsEnvironment env = environment();
        env.loginItem = &item;
        GeneralSettingsView pane(env);
        pane.show();
        EXPECT_EQ(pane.launchAtLoginSwitch()->isChecked(), row.enabledBefore) << "read from the login item";
        QTest::mouseClick(pane.launchAtLoginSwitch(), Qt::LeftButton);
        EXPECT_EQ(item.isEnabled(), row.expectedOn);
        // The click itself flips the switch, so after a refusal the pane has to set it back to
        // what the login item reports.
        EXPECT_EQ(pane.launchAtLoginSwitch()->isChecked(), row.expectedOn);
        EXPECT_EQ(item.registerCount(), row.registers);
        EXPECT_EQ(item.unregisterCount(), row.unregisters);
        QLabel *hint = pane.launchAtLoginRow()->hintLabel();
        // isVisible() is true only when every ancestor is visible too, so the pane has to be shown
        // for this to mean anything.
        EXPECT_EQ(hint->isVisible(), row.errorShown);
        if (row.errorShown) {
            EXPECT_TRUE(hint->text().contains(row.failure)) << hint->text().toStdString();
        }
        EXPECT_FALSE(defaults.contains(AppSettings::of(defaults).launchAtLogin.key())) << "the entry is the truth, not a key";
    }
}

TEST_F(GeneralPaneTest, AccessibilityRowFollowsTheTrustCheck)
{
    GeneralSettingsView pane(environment());
    pane.show();
    // The fixture starts untrusted, so the pane must offer the button at first.
    EXPECT_TRUE(pane.grantButton()->isVisible());
    EXPECT_FALSE(pane.grantedLabel()->isVisible());

    // Granted elsewhere while the pane shows: seen within 2 s.
    trusted = true;
    // Pins the polling interval from both sides: nothing changes at 1999 ms, and one more
    // millisecond brings the check.
    scheduler.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(pane.grantButton()->isVisible());
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(pane.grantButton()->isVisible());
    EXPECT_TRUE(pane.grantedLabel()->isVisible());

    // Taken away, then "Grant Access": asks, and checks at once, after 0.3 s and 0.9 s later.
    trusted = false;
    // A full interval passes, so that the next poll notices the loss and brings the button back.
    scheduler.advance(std::chrono::milliseconds(2000));
    ASSERT_TRUE(pane.grantButton()->isVisible());
    // Polls have already raised the counter, so the checks after the click are measured from here.
    const int before = trustChecks;
    QTest::mouseClick(pane.grantButton(), Qt::LeftButton);
    EXPECT_EQ(accessRequests, 1);
    EXPECT_EQ(trustChecks, before + 1);
    // The click came right after a poll, and the two waits add up to 1200 ms. That is less than
    // the 2000 ms interval, so no regular poll gets mixed into these counts.
    scheduler.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(trustChecks, before + 2);
    trusted = true;
    scheduler.advance(std::chrono::milliseconds(900));
    EXPECT_EQ(trustChecks, before + 3);
    EXPECT_TRUE(pane.grantedLabel()->isVisible());

    // Off screen: no polling.
    pane.hide();
    // The 10000 ms that follow would hold five polls if the timer were still running.
    const int hidden = trustChecks;
    scheduler.advance(std::chrono::milliseconds(10000));
    EXPECT_EQ(trustChecks, hidden);
}

// --- Advanced ------------------------------------------------------------------------------------

TEST_F(AdvancedPaneTest, DisplayChoiceOffersTheDisplaysAndFallsBackWhenTheChosenOneGoes)
{
    // Two displays are needed for "all" to be a choice that the pane keeps.
    screens.setScreens({display(u"1"_s, u"Built-in"_s, 0), display(u"7"_s, u"Studio"_s, 1920)});
    appState->settings().displayIdentifier.set(u"all"_s);
    AdvancedSettingsView pane(environment());
    pane.show();
    QStringList names;
    for (const auto &option : pane.displayPicker()->options())
        names.append(option.label);
    EXPECT_EQ(names, (QStringList{u"Automatic"_s, u"All Displays"_s, u"Built-in"_s, u"Studio"_s}));
    EXPECT_EQ(pane.displayPicker()->currentText(), u"All Displays"_s);

    pane.displayPicker()->setCurrentIndex(3);
    Q_EMIT pane.displayPicker()->activated(3);
    // The display's id is stored, not the name shown in the menu.
    EXPECT_EQ(appState->settings().displayIdentifier.value(), u"7"_s);

    // The chosen display goes while the pane shows: its option goes, and the choice is automatic.
    screens.setScreens({display(u"1"_s, u"Built-in"_s, 0)});
    // Sent by the test, so that the pane reads the list of displays again.
    Q_EMIT screens.screensChanged();
    // Four options shrink to two, so more than Studio has gone: with a single display, "all" is no
    // longer a choice to keep either, as the last part of the test shows.
    EXPECT_EQ(pane.displayPicker()->count(), 2);
    // An empty identifier is how the automatic choice is stored.
    EXPECT_EQ(appState->settings().displayIdentifier.value(), QString());
    EXPECT_EQ(pane.displayPicker()->currentText(), u"Automatic"_s);

    // "all" with one display, while the pane is not shown: kept until it shows again.
    pane.hide();
    appState->settings().displayIdentifier.set(u"all"_s);
    Q_EMIT screens.screensChanged();
    // The signal arrives while the pane is hidden and must not rewrite the setting. The fallback
    // runs on the next show instead.
    EXPECT_EQ(appState->settings().displayIdentifier.value(), u"all"_s);
    pane.show();
    EXPECT_EQ(appState->settings().displayIdentifier.value(), QString());
}

TEST_F(AdvancedPaneTest, ResetAsksFirstAndCancelChangesNothing)
{
    // A colour other than the default, so that a reset which should not have happened would be
    // seen.
    appState->setIslandAccent(IslandAccent::pink);
    AdvancedSettingsView pane(environment());
    pane.show();
    QTest::mouseClick(pane.resetButton(), Qt::LeftButton);
    // The click returns while the alert is still open, so the alert must not block. Were it run
    // modally to its end, the test could not reach its buttons.
    ASSERT_TRUE(pane.resetAlert());
    EXPECT_EQ(pane.resetAlert()->text(), u"This will reset all Orbelle settings to their defaults."_s);
    EXPECT_EQ(pane.resetAlert()->windowTitle(), u"Reset Settings"_s);
    // The app's own warning symbol, not the toolkit's stock icons.
    EXPECT_EQ(pane.resetAlert()->icon(), QMessageBox::NoIcon);
    EXPECT_FALSE(pane.resetAlert()->iconPixmap().isNull());
    // A style may put stock icons on the standard buttons, so each one is checked.
    for (QAbstractButton *button : pane.resetAlert()->buttons())
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
    pane.resetAlert()->button(QMessageBox::Cancel)->click();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(defaults.string(AppSettings::of(defaults).islandAccent.key()), u"pink"_s);

    // Gives events queued by the closing alert a turn before it is asked for again.
    QCoreApplication::processEvents();
    QTest::mouseClick(pane.resetButton(), Qt::LeftButton);
    ASSERT_TRUE(pane.resetAlert());
    // Found by its text, as the user would. It stays null if no button matches, and the assertion
    // then stops the test before the click.
    QAbstractButton *reset = nullptr;
    for (QAbstractButton *button : pane.resetAlert()->buttons())
        if (button->text() == u"Reset"_s)
            reset = button;
    ASSERT_TRUE(reset);
    reset->click();
    EXPECT_EQ(resets, 1);
    // The full reset removes the key. AppState must hold the default as well, or the running app
    // would keep pink until its next start.
    EXPECT_FALSE(defaults.contains(AppSettings::of(defaults).islandAccent.key()));
    EXPECT_EQ(appState->islandAccent(), IslandAccent::yellow) << "the owner holds the reset value";
}

TEST_F(AdvancedPaneTest, UpdateRowFollowsTheCheckersState)
{
    using Kind = UpdateCheckState::Kind;
    using Control = AdvancedSettingsView::UpdateRow::Control;
    struct Row { Kind kind; QString status; Control control; };
    UpdateCheckState available;
    available.kind = Kind::updateAvailable;
    available.latestVersion = u"2.4"_s;
    available.releaseURL = QUrl(u"https://orbelle.example/releases/2.4"_s);
    UpdateCheckState checking;
    checking.kind = Kind::checking;
    UpdateCheckState upToDate;
    upToDate.kind = Kind::upToDate;
    UpdateCheckState failed;
    failed.kind = Kind::failed;
    failed.message = u"The update service could not be reached."_s;
    // Covers what each kind shows and offers. The text is partly taken from the state: "2.4"
    // becomes "Version 2.4 available", and a failure shows its message as it is. A failed check
    // offers the same button as idle, so the user can try again.
    const std::pair<UpdateCheckState, Row> rows[] = {
        {UpdateCheckState{}, {Kind::idle, {}, Control::checkButton}},
        {checking, {Kind::checking, u"Checking…"_s, Control::progress}},
        {upToDate, {Kind::upToDate, u"You're up to date"_s, Control::checkButton}},
        {available, {Kind::updateAvailable, u"Version 2.4 available"_s, Control::updateButton}},
        {failed, {Kind::failed, u"The update service could not be reached."_s, Control::checkButton}},
    };
    for (const auto &[state, row] : rows) {
        // updateRow() is static and works from the state alone, so the table needs no pane and no
        // real check.
        const auto shown = AdvancedSettingsView::updateRow(state);
        EXPECT_EQ(shown.status, row.status);
        EXPECT_EQ(shown.control, row.control);
    }
    // A build without an update service says so, plainly, and offers nothing to press.
    const auto notSetUp = AdvancedSettingsView::updateRow(UpdateCheckState{}, false);
    EXPECT_EQ(notSetUp.status, u"Updates are not set up for this build."_s);
    EXPECT_EQ(notSetUp.control, Control::none);
    // Having no update service is not a failure, so the text must not look like an error.
    EXPECT_NE(notSetUp.statusColor, systemColor(SystemColor::red));

    AdvancedSettingsView pane(environment());
    pane.show();
    // Both texts come from the environment's version and build, not from the "1.0" that the update
    // checker was given.
    EXPECT_EQ(pane.versionLabel()->text(), u"2.3.4"_s);
    EXPECT_EQ(pane.buildLabel()->text(), u"57"_s);
    EXPECT_TRUE(pane.checkButton()->isVisible());
    QTest::mouseClick(pane.checkButton(), Qt::LeftButton);
    // The button only calls the environment's callback, which merely counts here. No check starts
    // from this click, so the next step starts one on the checker directly.
    EXPECT_EQ(checks, 1);
    // The checker's own states, as it publishes them.
    updateChecker.check();   // against an address nothing answers
    // The request is a real one, so advancing the fake clock would not finish it. The wait keeps
    // the event loop running for up to 30 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return updateChecker.checkState().kind == Kind::failed; }, 30000));
    // Only checked for being there, since the wording of a real connection failure is not fixed by
    // this test.
    EXPECT_FALSE(pane.updatesRow()->hintLabel()->text().isEmpty());
    EXPECT_TRUE(pane.checkButton()->isVisible()) << "a failed check offers the check again";
    EXPECT_FALSE(pane.progress()->isVisible());
}

} // namespace
