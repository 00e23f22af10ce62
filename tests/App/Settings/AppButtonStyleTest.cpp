/*
 * Checks the settings colours and the two window button styles, first as plain values from static
 * functions, then as drawn pixels. The drawing tests apply a style to a real QPushButton, size it
 * from its hint, render it into a transparent image and read single pixels, so the alpha found
 * there is the opacity the style painted with. The primary button takes its accent from an
 * AppSettings over UserDefaults, while the secondary one is styled without settings. Mouse presses
 * are sent between renders, so each picture belongs to the state set just before it.
 */
#include "App/Island/AppButtonStyle.h"

#include <QPushButton>
#include <QTest>

#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Settings/AppPalette.h"
#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

// Renders a widget onto a transparent image at ratio 1, so alpha is the drawn opacity.
QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out DrawWindowBackground, which is among the default flags. With
    // it the widget's background could fill the image, and pixels outside the button face would no
    // longer have alpha 0.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

using AppButtonStyleTest = ApplicationTest;

TEST(AppPaletteTest, ColoursAreTheWindowsConstants)
{
    struct Row { const char *name; QColor colour; QColor expected; };
    const auto white = [](float alpha) { return QColor::fromRgbF(1, 1, 1, alpha); };
    const Row rows[] = {
        {"background", AppPalette::background(), QColor::fromRgbF(0.02f, 0.02f, 0.03f, 1)},
        {"sidebarFill", AppPalette::sidebarFill(), white(0.03f)},
        {"groupFill", AppPalette::groupFill(), white(0.035f)},
        {"controlStroke", AppPalette::controlStroke(), white(0.08f)},
        {"divider", AppPalette::divider(), white(0.08f)},
        {"selectedRowFill", AppPalette::selectedRowFill(), white(0.10f)},
        {"primaryText", AppPalette::primaryText(), white(0.96f)},
        {"secondaryText", AppPalette::secondaryText(), white(0.55f)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.colour, row.expected);
    }
    // Compares addresses, not colours: both calls must return a reference to the same object.
    EXPECT_EQ(&AppPalette::background(), &AppPalette::background()) << "made once";
}

TEST(AppButtonStyleRulesTest, PrimaryLabelIsDarkOnEveryAccent)
{
    // White reads below 4.5:1 on all eight accents (orange, pink, purple and blue included).
    struct Row { IslandAccent accent; QColor label; };
    const QColor dark = QColor::fromRgbF(0, 0, 0, 0.85f);
    const Row rows[] = {
        {IslandAccent::yellow, dark}, {IslandAccent::teal, dark},
        {IslandAccent::green, dark},  {IslandAccent::graphite, dark},
        {IslandAccent::orange, dark}, {IslandAccent::pink, dark},
        {IslandAccent::purple, dark}, {IslandAccent::blue, dark},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(rawValue(row.accent).toStdString());
        EXPECT_EQ(AppButtonStyle::labelColor(AppButtonStyle::Kind::prominent, row.accent), row.label);
        EXPECT_EQ(AppButtonStyle::fillColor(AppButtonStyle::Kind::prominent, row.accent, false), color(row.accent));
    }
    struct Dim { bool enabled; bool pressed; qreal primary; qreal secondary; QColor secondaryFill; };
    // Disabled wins over pressed: a disabled primary button stays at 0.4, not 0.75 or a product of
    // the two. The secondary fill ignores the enabled state and goes from 0.08 to 0.14 on a press,
    // while its opacity stays at 1.0 when enabled.
    const Dim dims[] = {
        {true, false, 1.0, 1.0, QColor::fromRgbF(1, 1, 1, 0.08f)},
        {true, true, 0.75, 1.0, QColor::fromRgbF(1, 1, 1, 0.14f)},
        {false, false, 0.4, 0.4, QColor::fromRgbF(1, 1, 1, 0.08f)},
        {false, true, 0.4, 0.4, QColor::fromRgbF(1, 1, 1, 0.14f)},
    };
    for (const Dim &dim : dims) {
        EXPECT_EQ(AppButtonStyle::opacity(AppButtonStyle::Kind::prominent, dim.enabled, dim.pressed), dim.primary);
        EXPECT_EQ(AppButtonStyle::opacity(AppButtonStyle::Kind::outlined, dim.enabled, dim.pressed), dim.secondary);
        EXPECT_EQ(AppButtonStyle::fillColor(AppButtonStyle::Kind::outlined, IslandAccent::yellow, dim.pressed),
                  dim.secondaryFill);
    }
}

TEST_F(AppButtonStyleTest, PrimaryButtonFollowsTheStoredAccentAndDimsWhenPressedOrDisabled)
{
    UserDefaults defaults;
    QWidget container;   // made first, so that it goes after the button it will hold
    QPushButton button(u"Grant Access"_s);
    AppButtonStyle::apply(&button, AppButtonStyle::windowPrimary, &AppSettings::of(defaults));
    button.resize(button.sizeHint());
    const QPoint fill(4, 13);   // inside the face, left of the label

    // Written through the raw key, because the typed setting takes an accent and could not hold an
    // unknown name. QColor made from a pixel drops the alpha, so these two checks compare colour
    // alone.
    defaults.setString(AppSettings::of(defaults).islandAccent.key(), u"no such colour"_s);
    EXPECT_EQ(QColor(render(button).pixel(fill)).rgb(), color(IslandAccent::yellow).rgb()) << "unknown reads yellow";
    defaults.setString(AppSettings::of(defaults).islandAccent.key(), u"blue"_s);
    EXPECT_EQ(QColor(render(button).pixel(fill)).rgb(), color(IslandAccent::blue).rgb()) << "read at each drawing";

    button.show();
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 13));
    // 0.75 * 255 is 191.25, so an alpha from 190 to 193 passes.
    EXPECT_NEAR(qAlpha(render(button).pixel(fill)), 0.75 * 255, 2) << "pressed";
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 13));
    EXPECT_EQ(qAlpha(render(button).pixel(fill)), 255);

    // Disabled by its container: dimmed, and pressing changes nothing.
    button.setParent(&container);
    // The button itself is never disabled; Qt passes the container's state down to its children,
    // and the style has to dim for that too.
    container.setEnabled(false);
    EXPECT_NEAR(qAlpha(render(button).pixel(fill)), 0.4 * 255, 2) << "disabled";
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 13));
    EXPECT_NEAR(qAlpha(render(button).pixel(fill)), 0.4 * 255, 2);
}

TEST_F(AppButtonStyleTest, SecondaryButtonPressChangesOnlyItsFillAndKeepsItsOutline)
{
    QPushButton button(u"Check for Updates"_s);
    AppButtonStyle::apply(&button, AppButtonStyle::windowSecondary);
    button.resize(button.sizeHint().width(), 40);   // taller than the face: the face stays 26 high
    button.show();
    const QPoint fill(6, 20);
    const QPoint edge(14, 7);   // the outline's top row, past the corner: (40 - 26) / 2 = 7

    const QImage idle = render(button);
    // 0.08 * 255 is 20.4 and the pressed 0.14 * 255 is 35.7. With a tolerance of 1.5 the two
    // ranges, 19 to 21 and 35 to 37, cannot be confused.
    EXPECT_NEAR(qAlpha(idle.pixel(fill)), 0.08 * 255, 1.5);
    EXPECT_GT(qAlpha(idle.pixel(edge)), qAlpha(idle.pixel(fill))) << "the 1-point outline";
    // The face covers rows 7 to 32 of the 40, so row 5 must stay untouched.
    EXPECT_EQ(qAlpha(idle.pixel(6, 5)), 0) << "nothing above the 26-point face";
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 20));
    const QImage pressed = render(button);
    EXPECT_NEAR(qAlpha(pressed.pixel(fill)), 0.14 * 255, 1.5);
    EXPECT_GT(qAlpha(pressed.pixel(edge)), qAlpha(pressed.pixel(fill)));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 20));
}

TEST_F(AppButtonStyleTest, BothButtonsAre26PointsHighAndAsWideAsTheirLabel)
{
    UserDefaults defaults;
    QPushButton primary(u"Update"_s);
    QPushButton secondary(u"Update"_s);
    AppButtonStyle::apply(&primary, AppButtonStyle::windowPrimary, &AppSettings::of(defaults));
    AppButtonStyle::apply(&secondary, AppButtonStyle::windowSecondary);
    for (QPushButton *button : {&primary, &secondary}) {
        EXPECT_EQ(button->sizeHint().height(), 26);
        const qreal text = QFontMetricsF(button->font()).horizontalAdvance(button->text());
        // The width hint is a whole number while the text advance is fractional, hence the
        // tolerance of 1.
        EXPECT_NEAR(button->sizeHint().width(), text + 24, 1);
    }
}

} // namespace
