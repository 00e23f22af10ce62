/*
 * Plays the owner behind the settings controls: each value lives in a local variable, reached
 * through a pair of callbacks that read it and store it. Simulated clicks, an accessibility action
 * or an explicit refresh then drive the control, and the checks compare the stored value with what
 * the control shows. The layout, drawing and focus tests read geometry or rendered pixels instead.
 * Those that read geometry let the event loop run first, because a layout places its widgets only
 * once its events are handled.
 */
#include "App/Settings/SettingGroup.h"
#include "App/Settings/SettingRowDivider.h"
#include "App/Settings/SettingSwitch.h"
#include "App/Settings/SettingToggleRow.h"
#include "App/Settings/StepperField.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QTest>

#include "App/Island/AppStyle.h"
#include "App/Settings/AccentSwatch.h"
#include "App/Settings/AppPalette.h"
#include "App/Settings/AppearanceSettingsView.h"
#include "App/Settings/GeneralSettingsView.h"
#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

using SettingsRowKitTest = ApplicationTest;

enum class Press { minus, plus };

// One sequence on a fresh stepper: the presses run in order from start, and the text and the two
// enabled flags describe the field after the last press, not along the way.
struct StepperCase
{
    const char *name;
    double start;
    double step;
    double lower;
    double upper;
    std::function<QString(double)> label;
    QList<Press> presses;
    double expected;          // exactly, as stored
    QString text;
    bool minusEnabled;
    bool plusEnabled;
};

QList<Press> times(int count, Press press)
{
    return QList<Press>(count, press);
}

// The steppers' worked sequences: the stored value is the plain floating-point result of each
// step, clamped, never snapped to the step grid.
TEST_F(SettingsRowKitTest, StepperSequencesStoreTheComputedValues)
{
    const auto bounce = &AppearanceSettingsView::bounceLabel;
    const auto notice = &GeneralSettingsView::copyNoticeLabel;
    const auto hover = &GeneralSettingsView::hoverDelayLabel;
    // Built by repeated subtraction, just as six presses do it. Computing 0.3 - 6 * 0.05 in one go
    // can round differently and would not match the stored value bit for bit.
    double hoverAfterSix = 0.3;
    for (int i = 0; i < 6; ++i)
        hoverAfterSix -= 0.05;
    // Nineteen steps of 0.5 bring 0.1 to about 9.6; the twentieth would give 10.1 and is cut to
    // 10.
    double noticeAfterTwenty = 0.1;
    for (int i = 0; i < 20; ++i)
        noticeAfterTwenty = std::min(10.0, noticeAfterTwenty + 0.5);
    // Plus is limited by the upper bound and minus by the lower one. From 0.12, eight pluses would
    // give 0.52 and store 0.5. A start above the range is not pulled into it: 0.7 less 0.05 stays
    // at 0.65 with plus disabled, while 0.7 less 1.0 lands below zero and stores 0. The enabled
    // flags follow the stored value rather than the text: after six hover minuses the label reads
    // 0.00s, yet minus stays enabled because a tiny remainder is still above the bound.
    const StepperCase cases[] = {
        {"BounceFromDefault", 0.12, 0.05, 0, 0.5, bounce, {Press::plus}, 0.12 + 0.05, u"17%"_s, true, true},
        {"BounceSevenPlusesReach47", 0.12, 0.05, 0, 0.5, bounce, times(7, Press::plus),
         0.12 + 0.05 + 0.05 + 0.05 + 0.05 + 0.05 + 0.05 + 0.05, u"47%"_s, true, true},
        {"BounceEighthPlusClampsAndDisables", 0.12, 0.05, 0, 0.5, bounce, times(8, Press::plus), 0.5, u"50%"_s,
         true, false},
        {"BounceFrom048ClampsTo05", 0.48, 0.05, 0, 0.5, bounce, {Press::plus}, 0.5, u"50%"_s, true, false},
        {"BounceMinusFrom005ReachesZero", 0.05, 0.05, 0, 0.5, bounce, {Press::minus}, 0.0, u"0%"_s, false, true},
        {"AtLowerBoundPlusMovesOneStep", 0.0, 0.05, 0, 0.5, bounce, {Press::plus}, 0.05, u"5%"_s, true, true},
        {"AboveUpperBoundMinusStepsDown", 0.7, 0.05, 0, 0.5, bounce, {Press::minus}, 0.7 - 0.05, u"65%"_s, true,
         false},
        {"AboveUpperBoundMinusClampsToLower", 0.7, 1.0, 0, 0.5, bounce, {Press::minus}, 0.0, u"0%"_s, false, true},
        {"NoticeTwoMinusesFromOne", 1.0, 0.5, 0.1, 10, notice, times(2, Press::minus), 0.1, u"0.1s"_s, false, true},
        {"NoticePlusFromTenth", 0.1, 0.5, 0.1, 10, notice, {Press::plus}, 0.1 + 0.5, u"0.6s"_s, true, true},
        {"NoticeTwentyPlusesEndAtTen", 0.1, 0.5, 0.1, 10, notice, times(20, Press::plus), 10.0, u"10.0s"_s, true,
         false},
        {"HoverSixMinusesLeaveARemainder", 0.3, 0.05, 0, 1.5, hover, times(6, Press::minus), hoverAfterSix,
         u"0.00s"_s, true, true},
        {"HoverSeventhMinusStoresZero", 0.3, 0.05, 0, 1.5, hover, times(7, Press::minus), 0.0, u"0.00s"_s, false,
         true},
    };
    // Checks the table's own arithmetic before any field is used. With a remainder of zero, the
    // sixth hover press would already sit on the bound, and the row expecting minus to be enabled
    // would contradict itself.
    EXPECT_GT(hoverAfterSix, 0.0) << "the remainder the table relies on";
    EXPECT_EQ(noticeAfterTwenty, 10.0);
    for (const StepperCase &row : cases) {
        SCOPED_TRACE(row.name);
        double value = row.start;
        int writes = 0;
        // Both callbacks share one variable, so a press starts from what the previous press stored
        // and a sequence adds up.
        StepperField field({[&] { return value; }, [&](double v) { value = v; ++writes; }}, row.step, row.lower,
                           row.upper, row.label);
        field.show();
        for (Press press : row.presses)
            QTest::mouseClick(press == Press::plus ? field.plusButton() : field.minusButton(), Qt::LeftButton);
        // An exact comparison on purpose: a tolerance would accept a value snapped to the step
        // grid as well as the plain sum.
        EXPECT_EQ(value, row.expected);
        EXPECT_EQ(field.text(), row.text);
        EXPECT_EQ(field.minusButton()->isEnabled(), row.minusEnabled);
        EXPECT_EQ(field.plusButton()->isEnabled(), row.plusEnabled);
        // At most one store per press; a field that also wrote while being built or shown would
        // push the count over.
        EXPECT_LE(writes, row.presses.size()) << "a disabled button stores nothing";
    }
}

TEST_F(SettingsRowKitTest, BounceLabelRoundsHalvesAwayFromZero)
{
    struct Row { double value; QString text; };
    // 0.125 has an exact binary form, so 12.5 is a true half and must become 13, where rounding to
    // even would give 12. A tiny negative must not print a minus sign, values above 1 are not
    // capped, and NaN becomes a dash instead of a number.
    const Row rows[] = {{0.12, u"12%"_s}, {0.25, u"25%"_s}, {0.5, u"50%"_s}, {0.125, u"13%"_s},
                        {0.0, u"0%"_s}, {-0.001, u"0%"_s}, {123.456, u"12346%"_s},
                        {std::nan(""), u"—"_s}};
    for (const Row &row : rows)
        EXPECT_EQ(AppearanceSettingsView::bounceLabel(row.value), row.text) << row.value;
}

TEST_F(SettingsRowKitTest, ToggleRowWritesOnlyWhatTheUserFlipsAndShowsWhatTheOwnerKeeps)
{
    bool stored = false;
    // When set, the setter still counts the call but leaves the stored value alone, like an owner
    // that rejects a change.
    bool refuse = false;
    int writes = 0;
    SettingToggleRow row(u"Reduce motion"_s, {}, {[&] { return stored; }, [&](bool on) {
        ++writes;
        if (!refuse)
            stored = on;
    }});
    row.show();
    SettingSwitch *toggle = row.settingSwitch();

    // Changed behind the row's back, so the switch can learn of it only by reading the getter in
    // refresh().
    stored = true;
    row.refresh();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->knobPosition(), 1.0) << "an owner's change moves the knob without sliding";
    EXPECT_EQ(writes, 0) << "nothing echoed back";

    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(2, 2));   // anywhere on the switch
    EXPECT_FALSE(stored);
    EXPECT_EQ(writes, 1);

    // The stored value is false here, so the click asks for true. The switch has to read the value
    // back after the setter returns, or it would stay on while the owner holds false.
    refuse = true;
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(writes, 2);
    EXPECT_FALSE(toggle->isChecked()) << "an owner that refused keeps its value, and the switch shows it";

    // Screen readers see a named check box they can toggle.
    refuse = false;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
    EXPECT_EQ(accessible->text(QAccessible::Name), u"Reduce motion"_s);
    EXPECT_FALSE(accessible->state().checked);
    // Takes the path of assistive technology instead of the mouse; it must reach the same setter,
    // so the owner's value changes and not just the drawn state.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(stored);
    EXPECT_TRUE(accessible->state().checked);
}

TEST_F(SettingsRowKitTest, ToggleRowAlignsTheSwitchToTheTitleWhenADescriptionWraps)
{
    bool value = false;
    SettingToggleRow plain(u"Hide on fullscreen"_s, {}, {[&] { return value; }, [&](bool v) { value = v; }});
    SettingToggleRow described(u"Allow Ctrl+Q to quit"_s,
                               u"Turn this off to prevent accidental quits while interacting with the island. "
                               u"A long description wraps onto as many lines as it needs."_s,
                               {[&] { return value; }, [&](bool v) { value = v; }});
    for (SettingToggleRow *row : {&plain, &described}) {
        // heightForWidth() is not positive when the layout's height does not depend on its width;
        // the size hint then supplies the height.
        row->resize(300, row->heightForWidth(300) > 0 ? row->heightForWidth(300) : row->sizeHint().height());
        row->show();
        QCoreApplication::processEvents();
    }
    const QRect plainSwitch = plain.settingSwitch()->geometry();
    // The tolerance absorbs the rounding of QRect::center() to whole pixels.
    EXPECT_NEAR(plainSwitch.center().y(), plain.height() / 2.0, 1.5) << "centred without a description";
    const QRect describedSwitch = described.settingSwitch()->geometry();
    EXPECT_EQ(describedSwitch.top(), 11) << "aligned to the top inset, with the title";
    EXPECT_GT(described.hintLabel()->height(), described.titleLabel()->height()) << "the description wraps";
    // QRect::bottom() is the last row inside the rectangle, so an inset of 11 puts it at height -
    // 12, one pixel within this limit.
    EXPECT_LE(described.hintLabel()->geometry().bottom(), described.height() - 11) << "never cut off";
}

TEST_F(SettingsRowKitTest, GroupDrawsOnlyItsFillAndOutlineAndRowsStayInside)
{
    SettingGroup group;
    auto *first = group.add(new QLabel(u"One"_s));
    group.add(new SettingRowDivider);
    auto *second = group.add(new QLabel(u"Two"_s));
    group.resize(200, 80);
    group.show();
    QCoreApplication::processEvents();
    // With the first label's last row at 38, the rule takes 39 and the second label starts at 40,
    // hence the 2. Any layout spacing would widen the gap.
    EXPECT_EQ(first->geometry().bottom() + 2, second->geometry().top()) << "only the explicit 1-point rule between";

    // A transparent canvas makes the alpha channel show just what the group paints: 0.035 * 255 is
    // about 8.9, so 8, 9 or 10 pass at the centre.
    QImage image(group.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    group.render(&image, QPoint(), QRegion(), {});   // the group alone, without its rows
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "outside the rounded corner";
    EXPECT_NEAR(qAlpha(image.pixel(100, 40)), 0.035 * 255, 1.5) << "the group fill";
}

// Every focusable control of the rows shows where the keyboard is: the focus ring's blue appears
// around it for keyboard focus, and not for a click.
TEST_F(SettingsRowKitTest, SwitchStepperAndSwatchShowTheFocusRingForTheKeyboard)
{
    QWidget window;
    window.setFocusPolicy(Qt::StrongFocus);   // somewhere to move the focus away to
    window.resize(300, 100);
    auto *toggle = new SettingSwitch(&window);
    toggle->resize(toggle->sizeHint());
    // Lies strictly between 0 and 5, so both stepper buttons are enabled and can take the focus.
    double value = 2;
    auto *field = new StepperField({[&] { return value; }, [&](double v) { value = v; }}, 1, 0, 5,
                                   [](double v) { return QString::number(v); }, &window);
    field->move(60, 0);
    auto *swatch = new AccentSwatch(IslandAccent::green, &window);
    swatch->move(200, 0);
    window.show();
    QApplication::setActiveWindow(&window);
    // A widget has the keyboard focus only while its window is active, so nothing below would hold
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Counts the pixels close to the ring's colour in a picture of one control. The window
    // background is left out of the rendering, so unpainted parts stay black, and the margin of 40
    // per channel lets softened edges count too.
    const auto ringPixels = [](QWidget *control) {
        QImage image(control->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        control->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor ring = AppStyle::colors().focusRing;
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                count += std::abs(pixel.red() - ring.red()) < 40 && std::abs(pixel.green() - ring.green()) < 40
                    && std::abs(pixel.blue() - ring.blue()) < 40;
            }
        return count;
    };
    const struct
    {
        const char *name;
        QWidget *control;
    } controls[] = {
        {"switch", toggle},
        {"stepper's minus", field->minusButton()},
        {"stepper's plus", field->plusButton()},
        {"swatch", swatch},
    };
    for (const auto &row : controls) {
        SCOPED_TRACE(row.name);
        // The focus leaves the control before each attempt, because setting it on a widget that
        // already has it sends no event and the new reason would never arrive.
        window.setFocus(Qt::OtherFocusReason);
        row.control->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(row.control->hasFocus());
        EXPECT_LT(ringPixels(row.control), 3) << "no ring for a click";
        window.setFocus(Qt::OtherFocusReason);
        row.control->setFocus(Qt::TabFocusReason);
        EXPECT_GT(ringPixels(row.control), 20) << "a ring for the keyboard";
        window.setFocus(Qt::OtherFocusReason);
    }
}

} // namespace
