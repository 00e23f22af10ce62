#include "App/Island/ScreenDetector.h"

#include "App/Island/IslandMetrics.h"
#include "App/Platform/fake/FakeScreenList.h"

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using ScreenDetector::ScreenOption;

namespace {

// A 1512 x 982 built-in display with a 200-point notch off centre, and an external display of
// the same model twice, side by side to its right.
DisplayScreen builtIn()
{
    return FakeScreenList::notched(u"1"_s, QRectF(0, 0, 1512, 982), 600, 200, 32, 33);
}

TEST(ScreenDetectorTest, OptionsNameEveryDisplayWithAnID)
{
    FakeScreenList screens;
    screens.setScreens({FakeScreenList::plain(u"7"_s, QRectF(0, 0, 1920.7, 1080.2))});
    EXPECT_EQ(ScreenDetector::options(screens),
              (QList<ScreenOption>{{QString(), u"Automatic"_s}, {u"7"_s, u"Display (1920×1080)"_s}}));

    DisplayScreen noID = FakeScreenList::plain(QString(), QRectF(3432, 0, 800, 600));
    screens.setScreens({builtIn(),
                        FakeScreenList::plain(u"20"_s, QRectF(1512, 0, 1920, 1080)),
                        FakeScreenList::plain(u"21"_s, QRectF(3432, 0, 1920, 1080), u"DELL U2720Q"_s),
                        noID});
    EXPECT_EQ(ScreenDetector::options(screens),
              (QList<ScreenOption>{{QString(), u"Automatic"_s},
                                   {u"all"_s, u"All Displays"_s},
                                   {u"1"_s, u"Display (1512×982) — notch"_s},
                                   {u"20"_s, u"Display (1920×1080)"_s},
                                   {u"21"_s, u"DELL U2720Q"_s}}));
}

TEST(ScreenDetectorTest, FindsDisplaysByIDAndPointer)
{
    FakeScreenList screens;
    const DisplayScreen left = FakeScreenList::plain(u"20"_s, QRectF(0, 0, 1920, 1080));
    // The right display stands higher than the left one: its top edge is above y = 0.
    const DisplayScreen right = FakeScreenList::plain(u"21"_s, QRectF(1920, -200, 1920, 1080));
    screens.setScreens({left, right});

    EXPECT_EQ(ScreenDetector::screenWithID(screens, u"21"_s), right);
    EXPECT_EQ(ScreenDetector::screenWithID(screens, QString()), std::nullopt);
    EXPECT_EQ(ScreenDetector::screenWithID(screens, u"99"_s), std::nullopt); // unplugged

    const struct
    {
        const char *name;
        QPointF mouse;
        std::optional<QString> expected;
    } cases[] = {
        {"Inside", {100, 100}, u"20"_s},
        {"TopLeftCornerIncluded", {0, 0}, u"20"_s},
        {"RightEdgeBelongsToTheNeighbour", {1920, 500}, u"21"_s},
        {"TopRowOfTheHigherDisplay", {2000, -200}, u"21"_s},
        {"AboveTheTopRow", {2000, -201}, std::nullopt},
        {"BottomEdgeExcluded", {100, 1080}, std::nullopt},
        {"RightEdgeOfTheLastDisplay", {3840, 0}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        screens.setMouseLocation(c.mouse);
        const auto found = ScreenDetector::screenUnderMouse(screens);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.expected);
    }
}

// The notch is flush with the display's top edge (y-down: its top is the frame's top), as wide
// as the gap between the side areas and as high as the higher one.
TEST(ScreenDetectorTest, NotchLiesBetweenTheSideAreasAtTheTopEdge)
{
    DisplayScreen screen = builtIn();
    screen.frame.moveTo(1920, -300);
    screen.auxiliaryTopLeftArea->moveTo(1920, -300);
    screen.auxiliaryTopRightArea->moveTo(1920 + 800, -300);
    EXPECT_EQ(ScreenDetector::notchRect(screen), QRectF(1920 + 600, -300, 200, 33));
    EXPECT_EQ(IslandMetrics::measureNotch(screen), QSizeF(200, 33));

    DisplayScreen oneSided = screen;
    oneSided.auxiliaryTopRightArea.reset();
    EXPECT_EQ(ScreenDetector::notchRect(oneSided), std::nullopt);
    EXPECT_EQ(IslandMetrics::measureNotch(oneSided), std::nullopt);
    EXPECT_EQ(ScreenDetector::screenID(FakeScreenList::plain(QString(), {})), std::nullopt);
}

} // namespace
