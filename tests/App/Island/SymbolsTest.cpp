/*
 * These tests check that symbol names resolve to glyphs in the installed icon font, and that
 * drawing them gives centred, properly scaled ink. Drawing is judged by pixels: one helper paints
 * a white symbol on a transparent image, the other counts the pixels with enough alpha and finds
 * their bounding box. The tests then compare counts, box centres and alpha values between images.
 */
#include "App/Island/Symbols.h"

#include <QImage>
#include <QPainter>
#include <QRawFont>

#include "tests/support/ApplicationTest.h"

using namespace Qt::StringLiterals;

namespace {

class SymbolsTest : public ApplicationTest
{
protected:
    // Paints `symbol` centred in a `side`-point square at `ratio` and returns the image.
    static QImage paint(const QString &symbol, qreal pointSize, qreal side, qreal ratio)
    {
        // The image is sized in device pixels while painting stays in logical units: side 24 at
        // ratio 2 gives 48 by 48 pixels, and the painter still sees a 24-unit square because the
        // ratio is set on the image before painting starts.
        QImage image(QSize(int(side * ratio), int(side * ratio)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Symbols::draw(painter, QRectF(0, 0, side, side), symbol, pointSize, Qt::white);
        return image;
    }

    // Device pixels with some ink, and their bounding box.
    static int inkedPixels(const QImage &image, QRect *bounds = nullptr)
    {
        int count = 0;
        QRect box;
        // Alpha of 64 or less is left out, so the faintest antialiased edges neither count as ink
        // nor widen the box.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 64) {
                    ++count;
                    // Uniting with the initial null rectangle yields the pixel's own rectangle, so
                    // the box starts at the first inked pixel. It stays null when nothing is
                    // inked.
                    box |= QRect(x, y, 1, 1);
                }
        if (bounds)
            *bounds = box;
        return count;
    }
};

TEST_F(SymbolsTest, EverySymbolTheViewsNameHasAGlyphInTheInstalledFont)
{
    ASSERT_FALSE(Symbols::fontFamily().isEmpty()) << "the icon font is installed by scripts/setup";
    const QRawFont raw = QRawFont::fromFont(Symbols::font(12));
    ASSERT_TRUE(raw.isValid());
    // The names the island's views and menus use: kinds, filters, transforms, card and bar controls.
    const char *used[] = {
        "text.alignleft", "chevron.left.forwardslash.chevron.right", "link", "paintpalette.fill", "photo",
        "doc", "envelope", "square.grid.2x2", "lock", "lock.fill", "lock.open", "eye", "pin", "pin.fill",
        "globe", "curlybraces", "arrow.down.right.and.arrow.up.left", "key.viewfinder", "number",
        "scissors", "textformat", "checkmark", "line.3.horizontal.decrease", "ellipsis", "ellipsis.circle",
        "pause.circle", "pause.circle.fill", "clock", "plus", "magnifyingglass", "xmark", "xmark.circle.fill",
        "doc.on.clipboard", "text.quote", "chevron.left", "chevron.up.chevron.down", "arrow.clockwise",
        "app.fill", "square.and.pencil", "keyboard",
    };
    for (const char *name : used)
        EXPECT_TRUE(Symbols::contains(QString::fromLatin1(name))) << name;
    // Goes the other way from the list above: each name the table holds must map to a character
    // that the font really supports, whether or not a view uses it.
    for (const QString &name : Symbols::names()) {
        const auto glyph = Symbols::glyph(name);
        // Must stop the test on failure, because the next line dereferences the result.
        ASSERT_TRUE(glyph);
        EXPECT_TRUE(raw.supportsCharacter(QChar(glyph->codePoint))) << qPrintable(name);
    }
    EXPECT_FALSE(Symbols::glyph(u"no.such.symbol"_s));
}

TEST_F(SymbolsTest, DrawsCentredAndSharpAtAnyPixelRatio)
{
    QRect one;
    QRect two;
    const int atOne = inkedPixels(paint(u"photo"_s, 12, 24, 1), &one);
    const int atTwo = inkedPixels(paint(u"photo"_s, 12, 24, 2), &two);
    // Guards the division below: a blank image would give zero here, and a few stray pixels would
    // make the ratio meaningless.
    ASSERT_GT(atOne, 20);
    // Twice the ratio: the same logical glyph, four times the device pixels (within rasterisation).
    EXPECT_NEAR(double(atTwo) / atOne, 4.0, 0.8);
    // The second box is in device pixels, so its centre is halved to compare it with the first: 24
    // of 48 pixels corresponds to 12 of 24.
    EXPECT_NEAR(two.center().x() / 2.0, one.center().x(), 1.5);
    EXPECT_NEAR(two.center().y() / 2.0, one.center().y(), 1.5);
    // Centred in its box.
    EXPECT_NEAR(one.center().x(), 12, 2.0);
    EXPECT_NEAR(one.center().y(), 12, 2.0);
}

TEST_F(SymbolsTest, OutlineFormDiffersFromTheFilledOneAndUnknownNamesDrawNothing)
{
    const QImage filled = paint(u"pin.fill"_s, 16, 32, 1);
    const QImage outline = paint(u"pin"_s, 16, 32, 1);
    EXPECT_GT(inkedPixels(outline), 10);
    // The outline leaves the inside of the filled glyph empty.
    int hollow = 0;
    // Both images are 32 by 32, so the same coordinates name the same spot. A pixel adds one when
    // it is nearly opaque in the filled form and nearly clear in the outline.
    for (int y = 0; y < filled.height(); ++y)
        for (int x = 0; x < filled.width(); ++x)
            hollow += qAlpha(filled.pixel(x, y)) > 250 && qAlpha(outline.pixel(x, y)) < 32;
    EXPECT_GT(hollow, 5);
    EXPECT_EQ(inkedPixels(paint(u"no.such.symbol"_s, 16, 32, 1)), 0);
}

} // namespace
