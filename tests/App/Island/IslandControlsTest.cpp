/*
 * Checks the island's small controls from the outside: the pixels they draw, their answer to mouse
 * events, the texts they give a screen reader, and the count that open menus keep in AppState. The
 * drawing tests go through render() and read single pixels, because the pressed, disabled and
 * highlighted looks differ in alpha. The accent travels from UserDefaults through AppSettings to
 * the button's painting. The menu test has a fixture of its own, which builds an AppState over
 * fakes.
 */
#include "App/Island/BarIconButton.h"
#include "App/Island/BarIconLabel.h"
#include "App/Island/AppButtonStyle.h"
#include "App/Island/IslandMenu.h"

#include <QAccessible>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeHapticPerformer.h"
#include "App/Platform/fake/FakeMotionSettings.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Island/AppState.h"
#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

// Renders a widget onto a transparent image at ratio 1 (so alpha is the drawn opacity).
QImage render(QWidget &widget)
{
    // The image has the widget's own size, so a pixel's position in it is the same point in the
    // widget.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this the alpha read later could come
    // from leftovers.
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out DrawWindowBackground, which would lay the palette's background
    // under the widget and hide the alpha the tests measure.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

using IslandControlsTest = ApplicationTest;

TEST_F(IslandControlsTest, ButtonStyleColoursFollowTheAccent)
{
    struct Row { IslandAccent accent; QColor prominentLabel; };
    const QColor dark = QColor::fromRgbF(0, 0, 0, 0.85f);
    const Row rows[] = {
        {IslandAccent::yellow, dark},       {IslandAccent::teal, dark},
        {IslandAccent::green, dark},        {IslandAccent::graphite, dark},
        {IslandAccent::orange, dark},       {IslandAccent::pink, dark},
        {IslandAccent::purple, dark},       {IslandAccent::blue, dark},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(rawValue(row.accent).toStdString());
        EXPECT_EQ(AppButtonStyle::labelColor(AppButtonStyle::Kind::prominent, row.accent), row.prominentLabel);
        EXPECT_EQ(AppButtonStyle::labelColor(AppButtonStyle::Kind::plain, row.accent), QColor::fromRgbF(1, 1, 1, 0.85f));
        EXPECT_EQ(AppButtonStyle::fillColor(AppButtonStyle::Kind::prominent, row.accent, false), color(row.accent));
        // QColor stores its channels as integers, so 0.08 comes back only approximately and an
        // exact comparison could fail.
        EXPECT_NEAR(AppButtonStyle::fillColor(AppButtonStyle::Kind::plain, row.accent, false).alphaF(), 0.08, 0.001);
    }
    struct Dim { bool enabled; bool pressed; qreal opacity; };
    // Being disabled wins over being pressed: the last row expects 0.4, neither 0.75 nor the
    // product of the two.
    for (const Dim &dim : {Dim{true, false, 1.0}, Dim{true, true, 0.75}, Dim{false, false, 0.4}, Dim{false, true, 0.4}})
        EXPECT_EQ(AppButtonStyle::opacity(AppButtonStyle::Kind::plain, dim.enabled, dim.pressed), dim.opacity);
}

TEST_F(IslandControlsTest, ProminentButtonDrawsTheStoredAccentAtItsNextDrawingAndDimsWhenDisabledOrPressed)
{
    UserDefaults defaults;
    QPushButton button(u"Save"_s);
    AppButtonStyle::apply(&button, AppButtonStyle::islandProminent, &AppSettings::of(defaults));
    button.resize(button.sizeHint());
    EXPECT_EQ(button.sizeHint().height(), 26);
    EXPECT_GT(button.sizeHint().width(), 24);
    const QPoint fill(3, 13);   // inside the face, left of the label

    QImage image = render(button);
    EXPECT_EQ(QColor(image.pixel(fill)).rgb(), color(IslandAccent::yellow).rgb()) << "yellow by default";
    // Written to the store by key with no call on the button, so the next render() has to show the
    // new accent without being told.
    defaults.setString(AppSettings::of(defaults).islandAccent.key(), u"blue"_s);
    image = render(button);
    EXPECT_EQ(QColor(image.pixel(fill)).rgb(), color(IslandAccent::blue).rgb());

    button.show();
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 13));
    // The mouse button is still down during this drawing. 0.75 * 255 is 191.25, so alphas from 190
    // to 193 pass.
    EXPECT_NEAR(qAlpha(render(button).pixel(fill)), 0.75 * 255, 2) << "pressed";
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 13));
    EXPECT_EQ(qAlpha(render(button).pixel(fill)), 255);

    // Counting starts after the press and release above, so only the click on the disabled button
    // could raise it.
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    button.setEnabled(false);
    EXPECT_NEAR(qAlpha(render(button).pixel(fill)), 0.4 * 255, 2) << "disabled";
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 13));
    EXPECT_EQ(clicks, 0);
}

TEST_F(IslandControlsTest, TileHighlightChangesOnlyTheFill)
{
    BarIconLabel plain(u"ellipsis"_s, Qt::white, false);
    BarIconLabel raised(u"ellipsis"_s, Qt::white, true);
    const QImage a = render(plain);
    const QImage b = render(raised);
    ASSERT_EQ(a.size(), QSize(28, 28));
    // A point of the tile away from the symbol: white 8 % against 16 %.
    EXPECT_NEAR(qAlpha(a.pixel(3, 14)), 0.08 * 255, 1.5);
    // 0.08 * 255 is 20.4 and 0.16 * 255 is 40.8. With the tolerance of 1.5 the two checks accept
    // 19 to 21 and 40 to 42, so a tile that ignored its highlight would fail one of them.
    EXPECT_NEAR(qAlpha(b.pixel(3, 14)), 0.16 * 255, 1.5);
    // The symbol's ink is the same in both.
    EXPECT_EQ(a.pixel(14, 14), b.pixel(14, 14));
    EXPECT_GT(qAlpha(a.pixel(14, 14)), 200) << "the ellipsis' middle dot";
}

TEST_F(IslandControlsTest, TileIsNamedByItsTooltipAndDoesNotReadItAgainAsItsDescription)
{
    // Declared before the tile and so destroyed after it: the pointer given to setMenu() stays
    // valid for the tile's whole life.
    QMenu menu;
    BarIconLabel tile(u"ellipsis"_s, Qt::white, false);
    tile.setToolTip(u"More"_s);
    tile.setMenu(&menu);
    // Qt's accessibility cache owns this interface, so the test does not delete it.
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(&tile);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Name), u"More"_s);
    EXPECT_EQ(node->text(QAccessible::Description), QString());
    // With a name of its own, the tooltip is what describes it.
    tile.setAccessibleName(u"More actions"_s);
    EXPECT_EQ(node->text(QAccessible::Name), u"More actions"_s);
    EXPECT_EQ(node->text(QAccessible::Description), u"More"_s);
}

TEST_F(IslandControlsTest, IconButtonRunsItsActionFromAnywhereInTheTile)
{
    int runs = 0;
    BarIconButton button(u"pause.circle.fill"_s, QColor(255, 149, 0), u"History is paused"_s, [&] { ++runs; });
    button.show();
    EXPECT_EQ(button.size(), QSize(28, 28));
    EXPECT_EQ(button.toolTip(), u"History is paused"_s);
    // Near two opposite corners and in the centre; the tile's pixels run from 0 to 27. One run is
    // expected for each click.
    for (const QPoint at : {QPoint(1, 1), QPoint(14, 14), QPoint(26, 26)})
        QTest::mouseClick(&button, Qt::LeftButton, {}, at);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor) << "the hand shows only while hovered";
}

class IslandMenuTest : public ApplicationTest
{
protected:
    IslandMenuTest()
    {
        AppState::Environment environment;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        environment.haptics = &haptics;
        environment.motion = &motion;
        state = std::make_unique<AppState>(environment);
    }

    UserDefaults defaults;
    FakeScheduler scheduler;
    FakeHapticPerformer haptics;
    FakeMotionSettings motion;
    // Declared last so that it is destroyed first, while the settings and fakes it was given
    // pointers to still exist.
    std::unique_ptr<AppState> state;
};

TEST_F(IslandMenuTest, TellsTheIslandWhileOpenAlsoWhenDeletedOpen)
{
    auto *menu = new IslandMenu(state.get());
    menu->addAction(u"Paste"_s);
    IslandMenu *submenu = menu->addIslandMenu(u"Save to"_s);
    submenu->addAction(u"Favorites"_s);

    // popup() returns at once, unlike exec(), so the count can be read while the menu is open.
    menu->popup(QPoint(10, 10));
    EXPECT_EQ(state->menuTrackingCount(), 1);
    submenu->popup(QPoint(40, 10));
    EXPECT_EQ(state->menuTrackingCount(), 2);
    submenu->hide();
    EXPECT_EQ(state->menuTrackingCount(), 1);
    menu->hide();
    EXPECT_EQ(state->menuTrackingCount(), 0);

    menu->popup(QPoint(10, 10));
    submenu->popup(QPoint(40, 10));
    EXPECT_EQ(state->menuTrackingCount(), 2);
    // This single delete has to take back both counts, the menu's and its open submenu's, from 2
    // to 0.
    delete menu;   // e.g. its card went away while it showed
    EXPECT_EQ(state->menuTrackingCount(), 0);
}

} // namespace
