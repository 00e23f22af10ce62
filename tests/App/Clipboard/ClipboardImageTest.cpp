/*
 * Tests how clipboard pictures are decoded, written as PNG files and turned into colour or grey
 * thumbnails. Small hand-built PNGs that claim a size without holding its pixels probe the pixel
 * limit; pictures encoded by Qt serve for the rest. Thumbnails are checked against the colours of
 * their source, and the grey ones against the colour thumbnail converted by the text recognizer's
 * own function. Each test makes its own data, in memory or in a temporary folder, and none depends
 * on another.
 */
#include "App/Clipboard/ClipboardImage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include "App/Platform/TesseractTextRecognizer.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// The checksum that PNG puts at the end of each chunk, computed bit by bit: it starts from all
// ones and is inverted at the end. With a wrong value a reader could reject the header for its
// checksum, and the size limit would not be what is tested.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied only to a set bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Lays out one PNG chunk. The big-endian length counts the data alone, while the checksum covers
// type and data; an empty IEND therefore takes 12 bytes.
QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray length(4, '\0');
    qToBigEndian(quint32(data.size()), length.data());
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(type + data), crc.data());
    return length + type + data + crc;
}

// A valid PNG header that claims `width` x `height` pixels, followed by no real image data: a few
// dozen bytes that would ask for gigabytes if decoded.
QByteArray claimedPNG(quint32 width, quint32 height)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian(width, ihdr.data());
    qToBigEndian(height, ihdr.data() + 4);
    // The three bytes after these two stay zero: standard compression, standard filtering, no
    // interlacing.
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 6;   // RGBA
    // The literals contain zero bytes. QByteArrayLiteral keeps their full length, where a plain C
    // string would end at the first zero.
    return QByteArrayLiteral("\x89PNG\r\n\x1a\n") + chunk("IHDR", ihdr)
        + chunk("IDAT", QByteArrayLiteral("\x78\x9c\x03\x00\x00\x00\x00\x01")) + chunk("IEND", {});
}

// A complete PNG of a single colour, encoded by Qt, for tests where the size and the bytes matter
// and not the picture.
QByteArray realPNG(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(ClipboardImageTest, RefusesImagesThatClaimTooManyPixelsBeforeDecoding)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // 3.6 billion pixels, or 14.4 GB at four bytes each, claimed by 65 bytes of file.
    const QByteArray bomb = claimedPNG(60'000, 60'000);
    ASSERT_LT(bomb.size(), 100);

    const auto decoded = ClipboardImage::decode(bomb);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), u"the image is too large to decode"_s);
    // Every way in has to refuse the claim: decoding, writing and, below, the thumbnail. A refused
    // write must not leave a file behind either.
    EXPECT_FALSE(ClipboardImage::writePNGFile(bomb, folder.path(), u"B.png"_s));
    EXPECT_FALSE(QFile::exists(folder.filePath(u"B.png"_s)));

    QFile file(folder.filePath(u"C.png"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bomb);
    file.close();
    EXPECT_FALSE(ClipboardImage::thumbnailOfFile(file.fileName(), 420));
}

// The limit is the one text recognition has: 64 Mi pixels, header claims checked before decoding.
TEST(ClipboardImageTest, AcceptsUpToTheRecognizersPixelLimit)
{
    EXPECT_EQ(ClipboardImage::maxPixels, qint64(64) * 1024 * 1024);
    const struct
    {
        // The limit counts pixels, not the length of a side. 8192 x 8192 is 67,108,864, exactly
        // the limit and still accepted; one more row is too much. 1920 x 18,000 is long but comes
        // to only 34,560,000.
        quint32 width, height;
        bool tooLarge;
    } claims[] = {{8192, 8192, false}, {8192, 8193, true}, {1920, 18'000, false}};
    for (const auto &claim : claims) {
        SCOPED_TRACE(testing::Message() << claim.width << " x " << claim.height);
        const auto decoded = ClipboardImage::decode(claimedPNG(claim.width, claim.height));
        ASSERT_FALSE(decoded);   // the claimed data holds no pixels
        // Decoding fails for all three claims, so only the error text tells the size limit from
        // the missing pixels.
        EXPECT_EQ(decoded.error() == u"the image is too large to decode"_s, claim.tooLarge);
    }

    // A full-page screenshot is a legitimate copy.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // One byte per pixel keeps this real page at about 35 MB in memory.
    QImage page(1920, 18'000, QImage::Format_Grayscale8);
    page.fill(200);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(page.save(&buffer, "PNG"));
    const auto written = ClipboardImage::writePNGFile(png, folder.path(), u"page.png"_s);
    ASSERT_TRUE(written) << written.error().toStdString();
    EXPECT_EQ(written.value(), QSize(1920, 18'000));
}

TEST(ClipboardImageTest, DecodesBitmapsOnly)
{
    EXPECT_EQ(ClipboardImage::decode(realPNG(5, 3))->size(), QSize(5, 3));
    // Qt can draw SVG where its plugin is installed, so a picture that Qt can open is not enough:
    // it must be a bitmap.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
    EXPECT_FALSE(ClipboardImage::decode(svg));
    EXPECT_FALSE(ClipboardImage::decode("plain words"));
}

TEST(ClipboardImageTest, WritesPNGAsGivenInAFolderItCreates)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Neither of the two folders exists yet, so both have to be created on the way.
    const QString folder = root.filePath(u"Clipboard/Images"_s);
    const QByteArray png = realPNG(7, 9);
    const auto written = ClipboardImage::writePNGFile(png, folder, u"X.png"_s);
    ASSERT_TRUE(written);
    EXPECT_EQ(written.value(), QSize(7, 9));
    QFile file(folder + u"/X.png"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The same bytes, not merely the same picture: a PNG is stored without being encoded again.
    EXPECT_EQ(file.readAll(), png);
    // A file name that leads out of the folder is refused.
    EXPECT_FALSE(ClipboardImage::writePNGFile(png, folder, u"../escape.png"_s));
}

// A large PNG is scaled while it is decoded, never held whole; what comes out looks like the whole
// image scaled, for each kind of pixel a PNG holds.
TEST(ClipboardImageTest, LargePNGsAreScaledWhileDecoded)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage source(1200, 600, QImage::Format_ARGB32);
    const QColor quarters[] = {QColor(220, 20, 20, 128), QColor(20, 40, 230), QColor(30, 200, 60), Qt::white};
    // Paints four quarters of 600 x 300 pixels. The lower half adds 2 to the index and the right
    // half adds 1: (700, 100) takes colour 1, the blue, and (700, 400) takes colour 3, the white.
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x)
            source.setPixelColor(x, y, quarters[(y >= 300 ? 2 : 0) + (x >= 600 ? 1 : 0)]);
    }
    const struct
    {
        const char *name;
        QImage::Format format;
    } cases[] = {{"RGBA", QImage::Format_ARGB32},       {"RGB", QImage::Format_RGB32},
                 {"Gray", QImage::Format_Grayscale8},   {"Gray16", QImage::Format_Grayscale16},
                 {"Palette", QImage::Format_Indexed8},  {"RGBA64", QImage::Format_RGBA64}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A palette of exactly the four colours: no dithering to stand between source and result.
        QList<QRgb> colours;
        for (const QColor &colour : quarters)
            colours.append(colour.rgba());
        const QImage stored = c.format == QImage::Format_Indexed8
            ? source.convertToFormat(c.format, colours, Qt::ThresholdDither)
            : source.convertToFormat(c.format);
        const QString path = folder.filePath(QString::fromLatin1(c.name) + u".png"_s);
        ASSERT_TRUE(stored.save(path, "PNG"));
        const auto thumbnail = ClipboardImage::thumbnailOfFile(path, 120);
        ASSERT_TRUE(thumbnail) << thumbnail.error().toStdString();
        // 120 bounds the longer side: 1200 x 600 is scaled by ten and keeps its proportions.
        ASSERT_EQ(thumbnail->size(), QSize(120, 60));
        // Taken from the stored picture and not from source, because the conversion to grey or to
        // RGB has already changed colours or dropped the transparency.
        const QImage expected = stored.convertToFormat(QImage::Format_ARGB32);
        // The middle of each quarter: (30, 15) in the thumbnail is (300, 150) in the picture. This
        // far from the edges, scaling has no neighbouring colour to mix in, so only rounding can
        // differ.
        for (const QPoint at : {QPoint(30, 15), QPoint(90, 15), QPoint(30, 45), QPoint(90, 45)}) {
            const QColor got = thumbnail->pixelColor(at);
            const QColor want = expected.pixelColor(at * 10);
            EXPECT_NEAR(got.red(), want.red(), 3) << at.x() << "," << at.y();
            EXPECT_NEAR(got.green(), want.green(), 3) << at.x() << "," << at.y();
            EXPECT_NEAR(got.blue(), want.blue(), 3) << at.x() << "," << at.y();
            EXPECT_NEAR(got.alpha(), want.alpha(), 1) << at.x() << "," << at.y();
        }
    }

    // A PNG cut short is an error, not a half picture.
    QFile whole(folder.filePath(u"RGB.png"_s));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // The RGB picture saved by the loop above. Its first half still has an intact header, so the
    // failure has to come from the rows that are missing.
    const QByteArray bytes = whole.readAll();
    QFile cut(folder.filePath(u"cut.png"_s));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();
    EXPECT_FALSE(ClipboardImage::thumbnailOfFile(cut.fileName(), 120));
}

// Text recognition's picture: the thumbnail laid on white in grey, pixel for pixel, whether the PNG
// went straight to grey while it was scaled or the image came through Qt's readers.
TEST(ClipboardImageTest, GrayThumbnailIsTheThumbnailLaidOnWhite)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Every alpha and a spread of colours, so that rounding on either path would show.
    QImage source(1024, 512, QImage::Format_ARGB32);
    // Alpha is (x + 2 * y) % 256, so each row of 1024 pixels runs through all 256 values four
    // times.
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgba(x % 256, (x / 4 + y) % 256, (3 * y) % 256, (x + 2 * y) % 256));
    }
    const struct
    {
        const char *name;
        QImage image;
        const char *format;
        // The longest side allowed: at 100 the pictures of 1024 x 512 are scaled, while the copy
        // of 90 x 60 already fits.
        int side;
    } cases[] = {
        {"ScaledPNGWithAlpha", source, "PNG", 100},
        {"ScaledOpaquePNG", source.convertToFormat(QImage::Format_RGB32), "PNG", 100},
        {"ScaledGreyPNG", source.convertToFormat(QImage::Format_Grayscale8), "PNG", 100},
        {"PNGNotScaled", source.copy(0, 0, 90, 60), "PNG", 100},
        {"JPEG", source.convertToFormat(QImage::Format_RGB32), "JPEG", 100},
        {"BMPWithAlpha", source, "BMP", 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The name has no extension, so the format is passed to save() and the reader has to find
        // it from the content.
        const QString path = folder.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(c.image.save(path, c.format));
        // The colour thumbnail of the same file and side is the reference for the grey one.
        const auto colour = ClipboardImage::thumbnailOfFile(path, c.side);
        ASSERT_TRUE(colour) << colour.error().toStdString();
        const auto gray = ClipboardImage::grayThumbnailOfFile(path, c.side);
        ASSERT_TRUE(gray) << gray.error().toStdString();
        EXPECT_EQ(gray->format(), QImage::Format_Grayscale8);
        EXPECT_EQ(gray->size(), colour->size());
        // An exact comparison, without the tolerance of the colour test: a single pixel off by one
        // grey level fails it.
        EXPECT_TRUE(gray.value() == TesseractTextRecognizer::grayscaleOnWhite(colour.value()));
    }

    // What the thumbnail refuses, the grey picture refuses too.
    QFile whole(folder.filePath(u"ScaledPNGWithAlpha"_s));
    // The picture with alpha that the loop saved, cut in half as in the test above.
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray png = whole.readAll();
    QFile cut(folder.filePath(u"cut.png"_s));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(png.left(png.size() / 2));
    cut.close();
    EXPECT_FALSE(ClipboardImage::grayThumbnailOfFile(cut.fileName(), 100));
    QFile bomb(folder.filePath(u"bomb.png"_s));
    ASSERT_TRUE(bomb.open(QIODevice::WriteOnly));
    // The header claim must be caught on the way to grey as well, not only when a colour thumbnail
    // is made.
    bomb.write(claimedPNG(60'000, 60'000));
    bomb.close();
    EXPECT_FALSE(ClipboardImage::grayThumbnailOfFile(bomb.fileName(), 100));
}

} // namespace
