// What a screen reader finds in the settings window, through Qt's accessibility interfaces (the
// AT-SPI bridge hands these on unchanged): roles, names, values, states, and actions that do what a
// click does.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QTest>

#include <functional>
#include <limits>

#include "App/Platform/AppSettings.h"
#include "App/Settings/AccentSwatch.h"
#include "App/Settings/AppearanceSettingsView.h"
#include "App/Settings/GeneralSettingsView.h"
#include "App/Settings/SettingPicker.h"
#include "App/Settings/SettingRow.h"
#include "App/Settings/SettingsView.h"
#include "App/Settings/SettingsTextButton.h"
#include "App/Settings/StepperField.h"
#include "tests/App/Settings/SettingsFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Each test shows a real widget, looks up its interface with accessible(), gathers the wanted
// roles with descendants(), and acts on them through press(). The assertions then check both
// sides: what the interface reports and what the widget or the stored setting became.
class SettingsAccessibilityTest : public SettingsFixture
{
protected:
    // With no pane requested, the pane handed to SettingsView decides which one opens first.
    SettingsAccessibilityTest() { navigation.setRequested(std::nullopt); }

    // Qt caches and owns the interface, so callers must not delete it. It dies with its object,
    // which is why the tests keep the widget alive for as long as they use the result.
    static QAccessibleInterface *accessible(QObject *object) { return QAccessible::queryAccessibleInterface(object); }

    // The interfaces below `parent` (depth first) with `role`.
    static QList<QAccessibleInterface *> descendants(QAccessibleInterface *parent, QAccessible::Role role)
    {
        // A match is listed before anything beneath it, so results come in tree order and tests
        // can index them. `parent` itself is not tested against `role`, and it must not be null.
        QList<QAccessibleInterface *> found;
        for (int index = 0; index < parent->childCount(); ++index) {
            QAccessibleInterface *child = parent->child(index);
            // Qt allows child() to return null for an index within childCount(), so such gaps are
            // skipped rather than dereferenced.
            if (!child)
                continue;
            if (child->role() == role)
                found.append(child);
            // The search goes on below a match as well, so a test that expects one list or one
            // group also rules out a second one nested inside the first.
            found += descendants(child, role);
        }
        return found;
    }

    // Names and states are read at the time of the call. The same interface list can therefore be
    // filtered before and after an action to see what changed.
    static QStringList namesOf(const QList<QAccessibleInterface *> &interfaces,
                               const std::function<bool(QAccessibleInterface *)> &keep)
    {
        QStringList names;
        for (QAccessibleInterface *interface : interfaces) {
            if (keep(interface))
                names.append(interface->text(QAccessible::Name));
        }
        return names;
    }

    // The action must be listed before it is done, because doing an unknown action could pass
    // without a sign. The ASSERT macros need a void function and leave only this helper: after a
    // failure here the calling test still runs on.
    static void press(QAccessibleInterface *interface, const QString &action = QAccessibleActionInterface::pressAction())
    {
        ASSERT_NE(interface->actionInterface(), nullptr);
        ASSERT_TRUE(interface->actionInterface()->actionNames().contains(action));
        interface->actionInterface()->doAction(action);
    }

    // As a member it outlives the view that a test builds on its stack from it.
    SettingsNavigation navigation;
};

TEST_F(SettingsAccessibilityTest, TheSidebarIsAListOfPagesWhoseActionSelectsOne)
{
    SettingsView view(SettingsPane::general, navigation, environment());
    view.show();
    const QList<QAccessibleInterface *> lists = descendants(accessible(&view), QAccessible::PageTabList);
    // front() on an empty list is undefined, so a wrong count has to stop the test here.
    ASSERT_EQ(lists.size(), 1);
    const QList<QAccessibleInterface *> tabs = descendants(lists.front(), QAccessible::PageTab);
    const auto selected = [](QAccessibleInterface *tab) { return tab->state().selected; };
    const auto all = [](QAccessibleInterface *) { return true; };
    // The order matters too: the presses below pick Appearance by its index, 2.
    EXPECT_EQ(namesOf(tabs, all), (QStringList{u"General"_s, u"Clipboard"_s, u"Appearance"_s, u"Advanced"_s}));
    EXPECT_EQ(namesOf(tabs, selected), QStringList{u"General"_s});
    for (QAccessibleInterface *tab : tabs) {
        EXPECT_TRUE(tab->state().selectable);
        EXPECT_EQ(tab->childCount(), 0) << "the title is the tab's own name, not a child";
    }

    // Its action does what a click does: the pane changes, and it alone is selected.
    press(tabs.at(2));
    EXPECT_EQ(view.selectedPane(), SettingsPane::appearance);
    // The cast gives null for any other class, so this shows that the content was really swapped
    // and not just the selected value.
    EXPECT_TRUE(qobject_cast<AppearanceSettingsView *>(view.paneContent()));
    EXPECT_EQ(namesOf(tabs, selected), QStringList{u"Appearance"_s});
    press(tabs.at(2));
    EXPECT_EQ(namesOf(tabs, selected), QStringList{u"Appearance"_s}) << "pressing the selected one keeps it selected";

    // The quit row is a push button that quits.
    QAccessibleInterface *quit = accessible(view.quitButton());
    EXPECT_EQ(quit->role(), QAccessible::Button);
    EXPECT_EQ(quit->text(QAccessible::Name), u"Quit Orbelle"_s);
    press(quit);
    // The counter starts at 0 in each test, so 1 means that a single press asked to quit exactly
    // once.
    EXPECT_EQ(quits, 1);
}

TEST_F(SettingsAccessibilityTest, TheSwatchesAreOneGroupOfRadioButtonsWithOneChecked)
{
    AppearanceSettingsView pane(environment());
    pane.show();
    const QList<QAccessibleInterface *> groups = descendants(accessible(&pane), QAccessible::Grouping);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.front()->text(QAccessible::Name), u"Highlight color"_s);
    const QList<QAccessibleInterface *> radios = descendants(groups.front(), QAccessible::RadioButton);
    // Fatal, since the cases below index swatches 4 and 6.
    ASSERT_EQ(radios.size(), 8);
    const auto checked = [](QAccessibleInterface *radio) { return radio->state().checked; };
    EXPECT_EQ(namesOf(radios, checked), QStringList{u"Yellow"_s});

    // Each action chooses, stores and repaints, as a click; the chosen one again changes nothing.
    struct Case { int swatch; QString action; QString stored; };
    // The cases build on one another in a single pane: yellow to blue, blue to green, green again,
    // then back to blue. The repeated green uses the toggle action on a radio button already
    // checked, which must leave it checked instead of clearing it.
    const Case cases[] = {
        {4, QAccessibleActionInterface::pressAction(), u"blue"_s},
        {6, QAccessibleActionInterface::toggleAction(), u"green"_s},
        {6, QAccessibleActionInterface::toggleAction(), u"green"_s},
        {4, QAccessibleActionInterface::pressAction(), u"blue"_s},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.stored.toStdString());
        press(radios.at(row.swatch), row.action);
        // Read from the stored string by its key, so a choice that only reached the widgets would
        // fail.
        EXPECT_EQ(defaults.string(AppSettings::of(defaults).islandAccent.key()), row.stored);
        const QStringList on = namesOf(radios, checked);
        ASSERT_EQ(on.size(), 1);
        // Together with the count of one, this ties the checked state to the very button pressed:
        // moving it to a wrong swatch would fail even though one is still checked.
        EXPECT_EQ(on.front(), radios.at(row.swatch)->text(QAccessible::Name));
        EXPECT_TRUE(pane.swatches().at(row.swatch)->isChosen()) << "the ring is drawn on the chosen one";
    }
}

TEST_F(SettingsAccessibilityTest, APickerIsNamedByItsSettingWithItsOptionsToChoose)
{
    // This variable plays the setting. It lives outside the loop, so each pass must leave it at
    // 500 for the next one to start with the middle option selected.
    QVariant stored = 500;
    int writes = 0;
    const QList<SettingPicker::Option> options = {{u"100 items"_s, 100}, {u"500 items"_s, 500}, {u"1000 items"_s, 1000}};
    // Named by the pane, or by nothing but its row.
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "named" : "by its row");
        // The picker knows the setting only through these two callbacks. The second also counts,
        // so a choice written twice would show.
        auto *picker = new SettingPicker(options, {[&] { return stored; }, [&](const QVariant &tag) { stored = tag; ++writes; }}, 0);
        if (named)
            picker->setAccessibleName(u"History size"_s);
        // In the second pass the picker has no name of its own, so the name expected below can
        // only come from this title.
        SettingRow row(u"History size"_s, u"Pinned items don't count toward the limit."_s, picker);
        row.show();
        QAccessibleInterface *combo = accessible(picker);
        EXPECT_EQ(combo->role(), QAccessible::ComboBox);
        EXPECT_EQ(combo->text(QAccessible::Name), u"History size"_s);
        EXPECT_EQ(combo->text(QAccessible::Value), u"500 items"_s);
        // Each relation pairs an interface with its kind. The single label must be the row's own
        // title widget, not merely one with equal text.
        const auto labels = combo->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.front().first->object(), row.titleLabel());

        // The fixed indexes 0 to 2 used below depend on this count.
        ASSERT_EQ(combo->childCount(), 3);
        QStringList names;
        for (int index = 0; index < combo->childCount(); ++index) {
            QAccessibleInterface *option = combo->child(index);
            EXPECT_EQ(option->role(), QAccessible::ListItem);
            // child(), indexOfChild() and parent() have to agree, as a screen reader walks the
            // tree both up and down.
            EXPECT_EQ(combo->indexOfChild(option), index);
            EXPECT_EQ(option->parent(), combo);
            names.append(option->text(QAccessible::Name));
            // The stored 500 is the tag of the option at index 1.
            EXPECT_EQ(option->state().selected, index == 1);
        }
        EXPECT_EQ(names, (QStringList{u"100 items"_s, u"500 items"_s, u"1000 items"_s}));
        EXPECT_EQ(combo->child(0), combo->child(0)) << "one interface an option, kept";

        // An option's action chooses it: stored, shown and selected.
        writes = 0;
        // The counter was zeroed just before, so the one write belongs to this press and not to
        // building or showing the picker.
        press(combo->child(2));
        EXPECT_EQ(stored, QVariant(1000));
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(picker->currentIndex(), 2);
        EXPECT_EQ(combo->text(QAccessible::Value), u"1000 items"_s);
        EXPECT_TRUE(combo->child(2)->state().selected);
        EXPECT_FALSE(combo->child(1)->state().selected);
        // The value changes behind the picker's back, so refresh() is needed to make it read
        // again. Back at 500, the choice of 100 further down is a real change.
        stored = 500;
        picker->refresh();

        // With its menu open (its own action opens it), an option's action closes the menu too, and
        // the picker shows the choice.
        EXPECT_FALSE(combo->state().expanded);
        press(combo);
        // qWaitFor runs the event loop until the menu is visible or 2000 ms pass. It is fatal,
        // because the check that the menu closes would mean nothing had it never opened.
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker->view()->isVisible(); }, 2000));
        EXPECT_TRUE(combo->state().expanded);
        press(combo->child(0));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !picker->view()->isVisible(); }, 2000)) << "the menu stayed open";
        EXPECT_FALSE(combo->state().expanded);
        EXPECT_EQ(stored, QVariant(100));
        EXPECT_EQ(picker->currentIndex(), 0);
        EXPECT_EQ(combo->text(QAccessible::Value), u"100 items"_s);
        // Restores the start value that the next pass of the loop relies on.
        stored = 500;
        picker->refresh();
    }
}

TEST_F(SettingsAccessibilityTest, AStepperSaysWhatItStepsAndExposesItsValue)
{
    // The steps are 0.5 within 0.5 to 2.0, which leaves the positions 0.5, 1.0, 1.5 and 2.0. All
    // are exact in binary, so the doubles can be compared without a tolerance.
    double value = 1.0;
    auto *field = new StepperField({[&] { return value; }, [&](double v) { value = v; }}, 0.5, 0.5, 2.0,
                                   &GeneralSettingsView::copyNoticeLabel);
    field->setAccessibleName(u"Copy notice duration"_s);
    SettingRow row(u"Copy notice duration"_s, {}, field);
    row.show();

    QAccessibleInterface *minus = accessible(field->minusButton());
    QAccessibleInterface *plus = accessible(field->plusButton());
    // The button names are built from the field's name, so a list of buttons tells one stepper
    // from another.
    EXPECT_EQ(minus->text(QAccessible::Name), u"Decrease Copy notice duration"_s);
    EXPECT_EQ(plus->text(QAccessible::Name), u"Increase Copy notice duration"_s);
    QAccessibleInterface *spin = accessible(field);
    EXPECT_EQ(spin->role(), QAccessible::SpinBox);
    EXPECT_EQ(spin->text(QAccessible::Name), u"Copy notice duration"_s);
    EXPECT_EQ(spin->text(QAccessible::Value), u"1.0s"_s);
    QAccessibleValueInterface *values = spin->valueInterface();
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->currentValue().toDouble(), 1.0);
    EXPECT_EQ(values->minimumValue().toDouble(), 0.5);
    EXPECT_EQ(values->maximumValue().toDouble(), 2.0);
    EXPECT_EQ(values->minimumStepSize().toDouble(), 0.5);

    // The buttons' and the field's actions step as the minus and plus do; a value set is clamped.
    press(plus);
    EXPECT_EQ(value, 1.5);
    press(spin, QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(value, 2.0);
    // Two steps up went from 1.0 through 1.5 to 2.0, the upper bound, where plus has nothing left
    // to do.
    EXPECT_FALSE(field->plusButton()->isEnabled());
    press(minus);
    EXPECT_EQ(value, 1.5);
    press(spin, QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(values->currentValue().toDouble(), 1.0);
    // 9.0 lies above the range, so 2.0 is stored, and the shown text follows.
    values->setCurrentValue(9.0);
    EXPECT_EQ(value, 2.0);
    EXPECT_EQ(field->text(), u"2.0s"_s);
    // NaN compares false with both bounds, so an ordinary clamp would let it through. It has to be
    // turned away by a check of its own.
    values->setCurrentValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(value, 2.0) << "no number stores nothing";

    // Without a name of its own, the stepper takes its row's.
    auto *unnamed = new StepperField({[&] { return value; }, [&](double v) { value = v; }}, 0.5, 0.5, 2.0,
                                     &GeneralSettingsView::copyNoticeLabel);
    // This row is never shown, so the name must be found without the widget being visible.
    SettingRow other(u"Hover expand delay"_s, {}, unnamed);
    EXPECT_EQ(accessible(unnamed->plusButton())->text(QAccessible::Name), u"Increase Hover expand delay"_s);
}

TEST_F(SettingsAccessibilityTest, TheAppearanceResetsSayWhichResetTheyDo)
{
    AppearanceSettingsView pane(environment());
    pane.show();
    // Both settings leave their defaults first, so that the end of the test can tell which reset
    // ran: the accent returns to yellow while reduce motion stays on.
    appState->setIslandAccent(IslandAccent::blue);
    appState->settings().reduceMotion.set(true);
    const QList<QAccessibleInterface *> buttons = descendants(accessible(&pane), QAccessible::Button);
    QStringList names;
    for (QAccessibleInterface *button : buttons)
        names.append(button->text(QAccessible::Name));
    EXPECT_TRUE(names.contains(u"Reset highlight color"_s)) << names.join(u", "_s).toStdString();
    EXPECT_TRUE(names.contains(u"Reset animation settings"_s)) << names.join(u", "_s).toStdString();
    // contains() compares whole strings, so the two longer names above do not match here. Only a
    // button called plain "Reset" would fail.
    EXPECT_FALSE(names.contains(u"Reset"_s));
    for (QAccessibleInterface *button : buttons) {
        if (button->text(QAccessible::Name) == u"Reset highlight color")
            press(button);   // a click a moment later, as a pressed button shows
    }
    // The press takes effect after a delay, so the result is awaited with the event loop running
    // instead of being read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return appState->islandAccent() == IslandAccent::yellow; }, 5000));
    EXPECT_TRUE(appState->settings().reduceMotion.value()) << "the other reset's settings are left";
}

} // namespace
