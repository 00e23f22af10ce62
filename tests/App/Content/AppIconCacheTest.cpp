/*
 * Checks how an accent colour is drawn out of an app icon, and how icons are looked up and
 * remembered by app identifier. The colour tests feed small painted images to the static
 * functions, with pixel counts placed just on either side of a limit. The cache tests use a fake
 * catalog that counts lookups: the first question returns nothing and starts a lookup,
 * waitForLookups() lets the answer arrive, and later questions are served from memory.
 */
#include "App/Content/AppIconCache.h"

#include <QPainter>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "App/Content/ColorComponents.h"
#include "App/Content/SourceAppIcon.h"
#include "App/Platform/fake/FakeAppCatalog.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// A 32 × 32 icon (drawn one to one into the histogram's bitmap) with `count` pixels of each colour
// given, the rest transparent.
QImage iconWith(const QList<std::pair<QColor, int>> &pixels)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Runs on across the colours, filling row by row: pixel 100 lands at x 4, y 3. The counts
    // together must not pass 1024, the size of the image.
    int index = 0;
    for (const auto &[colour, count] : pixels) {
        for (int i = 0; i < count; ++i, ++index)
            image.setPixelColor(index % 32, index / 32, colour);
    }
    return image;
}

// Hue runs from 0 to 1, so green is 1/3. The ASSERT leaves only this helper, not the calling test,
// but it keeps an empty optional from being dereferenced.
void expectHSB(const std::optional<QColor> &colour, double hue, double saturation, double brightness)
{
    ASSERT_TRUE(colour.has_value());
    const HSBComponents hsb = hsbComponents(rgbComponents(*colour));
    EXPECT_NEAR(hsb.hue, hue, 2e-3);
    EXPECT_NEAR(hsb.saturation, saturation, 2e-3);
    EXPECT_NEAR(hsb.brightness, brightness, 2e-3);
}

TEST(AppIconCacheDominantColorTest, IconsWithoutAStrongHueHaveNone)
{
    // Each icon fails one condition by a little: 50/255 is 0.196 in brightness, 127/255 is 0.498
    // in opacity, 55/255 is 0.216 in saturation, and a weight of 6 has to be exceeded.
    const struct
    {
        const char *name;
        QImage icon;
    } cases[] = {
        {"Grey", iconWith({{QColor(128, 128, 128), 1024}})},
        {"Dark", iconWith({{QColor(50, 0, 0), 1024}})},                 // brightest channel under 0.22
        {"HalfOpaque", iconWith({{QColor(255, 0, 0, 127), 1024}})},
        {"Pale", iconWith({{QColor(255, 200, 200), 1024}})},            // saturation 0.22
        {"SixPixels", iconWith({{QColor(255, 0, 0), 6}})},               // weight exactly 6
        {"Empty", QImage()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(AppIconCache::dominantColor(c.icon).has_value());
    }
}

TEST(AppIconCacheDominantColorTest, HeaviestBucketWinsAndIsClamped)
{
    // Seven pure red pixels weigh 7: just over the floor. Bright and saturated: clamped to the top.
    expectHSB(AppIconCache::dominantColor(iconWith({{QColor(255, 0, 0), 7}})), 0, 0.85, 0.78);
    // Pale but saturated enough (0.3), dark (0.4): raised to the floors.
    expectHSB(AppIconCache::dominantColor(iconWith({{QColor::fromRgbF(0.4f, 0.28f, 0.28f), 1024}})), 0, 0.55, 0.58);
    // Green outweighs blue.
    expectHSB(AppIconCache::dominantColor(iconWith({{QColor(0, 0, 255), 100}, {QColor(0, 255, 0), 200}})),
              1.0 / 3, 0.85, 0.78);
    // Equal weights: the lower hue index (green, bucket 8) beats blue (bucket 16).
    expectHSB(AppIconCache::dominantColor(iconWith({{QColor(0, 0, 255), 100}, {QColor(0, 255, 0), 100}})),
              1.0 / 3, 0.85, 0.78);
}

TEST(AppIconCacheDominantColorTest, HueJustBelowZeroLandsInTheLastBucket)
{
    // Blue exceeds green by one rounding step, so the hue is about -4e-17. Adding 1 to wrap it
    // rounds to exactly 1, and 1 × 24 would give index 24, one past the last of the 24 buckets.
    EXPECT_EQ(AppIconCache::hueBucket(1, 0.5, 0.5 + 1e-16), 23);
    EXPECT_EQ(AppIconCache::hueBucket(1, 0, 0), 0);
    EXPECT_EQ(AppIconCache::hueBucket(0, 1, 0), 8);
    EXPECT_EQ(AppIconCache::hueBucket(0, 0, 1), 16);
}

class AppIconCacheTest : public ApplicationTest
{
protected:
    // The cache keeps working with this catalog, so it is declared first and destroyed last.
    FakeAppCatalog catalog;
    AppIconCache cache{catalog};
};

TEST_F(AppIconCacheTest, LooksEachIdentifierUpOnceOffTheMainThread)
{
    catalog.install(u"org.example.Red"_s, iconWith({{QColor(255, 0, 0), 1024}}));
    catalog.install(u"org.example.Grey"_s, iconWith({{QColor(128, 128, 128), 1024}}));
    QSignalSpy ready(&cache, &AppIconCache::iconReady);

    // Nothing is known until the worker has answered.
    EXPECT_FALSE(cache.icon(u"org.example.Red"_s));
    // Asking for the accent alone also starts the lookup: Grey is not asked for in any other way
    // before the wait.
    EXPECT_FALSE(cache.accentColor(u"org.example.Grey"_s));
    EXPECT_FALSE(cache.icon(u"org.example.Gone"_s));
    cache.waitForLookups();
    // One signal each for Red and Grey; the missing app sends none.
    EXPECT_EQ(ready.count(), 2);

    const std::optional<QImage> red = cache.icon(u"org.example.Red"_s);
    ASSERT_TRUE(red);
    // The 32 × 32 source is handed out at 64 × 64.
    EXPECT_EQ(red->size(), QSize(64, 64));
    expectHSB(cache.accentColor(u"org.example.Red"_s), 0, 0.85, 0.78);
    // An icon with no dominant colour gives the neutral accent.
    const RGBComponents grey = rgbComponents(*cache.accentColor(u"org.example.Grey"_s));
    EXPECT_NEAR(grey.red, 0.34, 2e-3);
    EXPECT_NEAR(grey.blue, 0.34, 2e-3);

    // A missing app is looked up once; later calls answer from memory.
    EXPECT_TRUE(cache.isMissing(u"org.example.Gone"_s));
    EXPECT_FALSE(cache.icon(u"org.example.Gone"_s));
    EXPECT_FALSE(cache.accentColor(u"org.example.Gone"_s));
    // Waits again so that a second lookup, if one had been started, would show in the counts.
    cache.waitForLookups();
    EXPECT_EQ(catalog.lookups(u"org.example.Gone"_s), 1);
    EXPECT_EQ(catalog.lookups(u"org.example.Red"_s), 1);
}

TEST_F(AppIconCacheTest, AbsentOrEmptyIdentifiersTouchNothing)
{
    EXPECT_FALSE(cache.icon(std::nullopt));
    EXPECT_FALSE(cache.icon(u""_s));
    EXPECT_FALSE(cache.accentColor(std::nullopt));
    EXPECT_FALSE(cache.accentColor(u""_s));
    // Without the wait, a lookup still on its way to the worker could be missed by the count.
    cache.waitForLookups();
    EXPECT_EQ(catalog.totalLookups(), 0);
}

TEST_F(AppIconCacheTest, SourceIconDrawsTheAppIconOnceKnownElseTheNeutralSymbol)
{
    catalog.install(u"org.example.Red"_s, iconWith({{QColor(255, 0, 0), 1024}}));
    // Paints a 32 pixel icon into a 40 pixel square, so the pixel at 20, 20 lies in the middle of
    // the icon. The first call for an identifier also starts its lookup.
    const auto draw = [this](const QString &id) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        SourceAppIcon::paint(painter, image.rect(), id, 32, cache);
        return image;
    };
    EXPECT_NE(draw(u"org.example.Red"_s).pixelColor(20, 20), QColor(Qt::red));   // still looking
    cache.waitForLookups();
    EXPECT_EQ(draw(u"org.example.Red"_s).pixelColor(20, 20), QColor(Qt::red));
    EXPECT_NE(draw(u"org.example.Gone"_s).pixelColor(20, 20), QColor(Qt::red));
}

} // namespace
