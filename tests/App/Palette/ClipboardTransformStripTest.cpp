/*
 * Checks the strip of transform chips for one clipboard item: which chips an item gets, what a
 * click on a chip or the back button does to the model, and how the highlighted chip is drawn. The
 * ring choice is tested as a plain function over a table. The other tests mount a real strip over
 * the fixture's model, drive it with clicks or model calls, let queued events run, then read the
 * outcome from the model, the widgets or their pixels.
 */
#include "App/Palette/ClipboardTransformStrip.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "App/Content/ClipboardItemDisplay.h"
#include "tests/App/Palette/PaletteViewFixture.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

TEST(TransformChipRingTest, OnlyTheHighlightedChipGetsTheAccentRing)
{
    struct Case
    {
        int position;
        int index;
        IslandAccent accent;
        TransformChipRing ring;
    };
    const Case cases[] = {
        {1, 1, IslandAccent::yellow, {color(IslandAccent::yellow), 2.5}},
        {1, 1, IslandAccent::blue, {color(IslandAccent::blue), 2.5}},
        {0, 1, IslandAccent::yellow, {IslandPalette::hairline(), 1}},
        {2, 1, IslandAccent::yellow, {IslandPalette::hairline(), 1}},
        {0, -1, IslandAccent::yellow, {IslandPalette::hairline(), 1}},   // an index outside rings none
    };
    for (const Case &c : cases)
        EXPECT_EQ(transformChipRing(c.position, c.index, c.accent), c.ring) << c.position << " " << c.index;
}

class TransformStripViewTest : public ApplicationTest
{
protected:
    // The item is loaded and transforms are switched on before the strip is built, so the strip
    // starts from a model that already shows them. Showing it adds it to the panel's layout, which
    // makes the panel its owner, so the pointer kept here must not be deleted.
    ClipboardTransformStrip *open(const ClipboardItem &item)
    {
        f.load({item});
        f.model().setShowingTransforms(true);
        strip = new ClipboardTransformStrip(item, *f.presenter, AppSettings::of(f.defaults));
        f.show(strip);
        return strip;
    }

    QStringList chipTitles() const
    {
        QStringList titles;
        for (QWidget *chip : strip->chips())
            titles.append(static_cast<QAbstractButton *>(chip)->text());
        return titles;
    }

    PaletteViewFixture f;
    ClipboardTransformStrip *strip = nullptr;
};

TEST_F(TransformStripViewTest, ChipClickAppliesItsTransformWhateverIsHighlighted)
{
    open(PaletteViewFixture::textItem(u"Hello World"_s, f.scheduler.now()));
    EXPECT_EQ(chipTitles(), QStringList({u"Base64 Encode"_s, u"URL Encode"_s, u"UPPERCASE"_s, u"lowercase"_s}));
    EXPECT_EQ(strip->titleLabel()->text(), u"Hello World"_s);
    EXPECT_FALSE(strip->emptyMessage()->isVisible());
    // Highlights UPPERCASE while the click goes to lowercase: a strip that applied the highlighted
    // chip would give HELLO WORLD instead.
    f.model().setTransformIndex(2);

    QTest::mouseClick(strip->chips().at(3), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.model().selectedItem()->text(), u"hello world"_s);
    EXPECT_FALSE(f.model().isShowingTransforms());
    EXPECT_EQ(f.model().transformIndex(), 2);
}

TEST_F(TransformStripViewTest, BackButtonHidesTheStripAndKeepsTheHighlight)
{
    open(PaletteViewFixture::textItem(u"{\"a\": 1}"_s, f.scheduler.now()));
    ASSERT_FALSE(strip->chips().isEmpty());
    EXPECT_EQ(chipTitles().mid(0, 2), QStringList({u"Format JSON"_s, u"Minify JSON"_s}));
    // Moves the highlight from 0 to 1, so a back button that reset it to 0 would be noticed below.
    f.model().moveSelection(1);
    QTest::mouseClick(strip->backButton(), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(f.model().isShowingTransforms());
    EXPECT_EQ(f.model().transformIndex(), 1);
}

TEST_F(TransformStripViewTest, FileItemShowsTheMessageUnderTheHeader)
{
    // The path also fills the text argument, so the empty chip list cannot be put down to an item
    // without text.
    const ClipboardItem file(QUuid::createUuid(), ClipboardItemKind::file, u"/tmp/a.txt"_s, std::nullopt,
                             QStringList{u"/tmp/a.txt"_s}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, f.scheduler.now(), f.scheduler.now(), std::nullopt, std::nullopt, false,
                             ClipboardItem::makeContentHash(ClipboardItemKind::file, "/tmp/a.txt"));
    open(file);
    EXPECT_TRUE(strip->chips().isEmpty());
    EXPECT_TRUE(strip->emptyMessage()->isVisible());
    EXPECT_EQ(strip->emptyMessage()->text(), u"No transforms apply to this item."_s);
    EXPECT_FALSE(strip->chipRow()->isVisible());
}

TEST_F(TransformStripViewTest, HighlightedChipIsDrawnWithTheAccentRing)
{
    open(PaletteViewFixture::textItem(u"Hello World"_s, f.scheduler.now()));
    // Set after the strip is built, so the ring has to follow a later change of the setting.
    f.defaults.setString(u"appearance.islandAccent"_s, u"blue"_s);
    f.model().setTransformIndex(1);
    f.settle();
    const QImage ringed = strip->chips().at(1)->grab().toImage();
    const QImage plain = strip->chips().at(0)->grab().toImage();
    // The grabbed image is addressed in device pixels: at a ratio of 2 the logical point (1, 48)
    // is pixel (2, 96).
    const qreal ratio = ringed.devicePixelRatio();
    // A point on the left edge's middle, inside the ring's width.
    const QPoint edge(qRound(1 * ratio), qRound(48 * ratio));
    const QColor blue = color(IslandAccent::blue);
    EXPECT_NEAR(ringed.pixelColor(edge).blue(), blue.blue(), 40);
    EXPECT_NEAR(ringed.pixelColor(edge).red(), blue.red(), 40);
    // Without this check, a strip that ringed every chip in blue would pass.
    EXPECT_LT(plain.pixelColor(edge).blue(), 120);
}

} // namespace
