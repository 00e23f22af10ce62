/*
 * Runs text recognition on images made in a temporary folder and compares the text or error with
 * what went in. Drawn text is saved as PNG and read through the synchronous recognizeFile;
 * hand-built PNG headers, plain bytes and a pipe exercise its failures. The greyscale conversion
 * is checked apart on four-pixel images, and the asynchronous recognize by processing events until
 * its work is done. Text is compared exactly, so one misread letter or a stray newline fails a
 * test.
 */
#include "App/Platform/TesseractTextRecognizer.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include "tests/support/TestPrinters.h"
#include "tests/support/ApplicationTest.h"

#include <memory>
#include <optional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Text needs fonts, and fonts need the GUI application the fixture makes.
class TesseractTextRecognizerTest : public ApplicationTest
{
protected:
    // A skip or a fatal failure here keeps the test body from running, so the bodies can rely on
    // the folder and on being able to draw.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            GTEST_SKIP() << "needs a QGuiApplication to draw text";
        if (QFontDatabase::families().isEmpty())
            GTEST_SKIP() << "no font installed (fonts-dejavu-core)";
    }

    // Black lines of text on a canvas of `background`, saved as PNG.
    QString drawnText(const QString &name, const QStringList &lines, QColor background = Qt::white)
    {
        // Each line adds 90 pixels: two lines give a height of 260 with baselines at 100 and 190.
        // An empty list leaves a blank 1000 x 80 canvas.
        QImage image(1000, 80 + 90 * int(lines.size()), QImage::Format_ARGB32);
        image.fill(background);
        QPainter painter(&image);
        QFont font(u"DejaVu Sans"_s);
        font.setPixelSize(48);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(40, 100 + 90 * i, lines.at(i));
        // Painting must be over before the image is saved.
        painter.end();
        const QString path = folder.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // The file is closed, and its buffer written out, when `file` goes out of scope, so the caller
    // gets the path of a complete file.
    QString fileWith(const QString &name, const QByteArray &bytes)
    {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // PNG stores its integers most significant byte first: 64 becomes 00 00 00 40.
    static QByteArray bigEndian(quint32 value)
    {
        char bytes[4];
        qToBigEndian(value, bytes);
        return QByteArray(bytes, 4);
    }

    // The checksum PNG requires for each chunk, worked out bit by bit. A decoder may reject a
    // chunk whose checksum is wrong before it looks at the claimed size.
    static quint32 crc32(const QByteArray &data)
    {
        quint32 crc = 0xffffffffu;
        for (const char byte : data) {
            crc ^= quint8(byte);
            // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
            // polynomial is applied only when the bit shifted out was 1.
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    // The length field leaves out the four type bytes, while the checksum covers them. The 17
    // bytes of IHDR give a length of 13, and a bare "IDAT" gives 0. Input shorter than four bytes
    // would wrap the length.
    static QByteArray pngChunk(const QByteArray &typeAndData)
    {
        return bigEndian(quint32(typeAndData.size() - 4)) + typeAndData + bigEndian(crc32(typeAndData));
    }

    // A valid PNG that claims `width` x `height` pixels, with no pixel data behind it.
    static QByteArray pngHeaderClaiming(quint32 width, quint32 height)
    {
        // The explicit length keeps the trailing zero bytes, which would otherwise end the string.
        const QByteArray ihdr = "IHDR" + bigEndian(width) + bigEndian(height)
                                + QByteArray("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk(ihdr) + pngChunk("IDAT")
               + pngChunk("IEND");
    }

    // Each test gets its own fixture and so its own folder, which is deleted with its files when
    // the fixture goes.
    QTemporaryDir folder;
};

TEST_F(TesseractTextRecognizerTest, ReadsDrawnLinesInOrder)
{
    const TextRecognitionResult result = TesseractTextRecognizer::recognizeFile(
        drawnText(u"lines.png"_s, {u"Invoice number 4711"_s, u"Orbelle keeps history"_s}));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.text, u"Invoice number 4711\nOrbelle keeps history"_s);
}

TEST_F(TesseractTextRecognizerTest, TextOnTransparencyIsRead)
{
    // Transparent pixels hold black colour values, so dropping the alpha instead of laying the
    // image on white would leave black text on black.
    const TextRecognitionResult result = TesseractTextRecognizer::recognizeFile(
        drawnText(u"clear.png"_s, {u"Transparent words"_s}, Qt::transparent));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.text, u"Transparent words"_s);
}

TEST_F(TesseractTextRecognizerTest, ImageWithoutTextRanAndFoundNothing)
{
    // Finding no text counts as success with an empty string, which keeps it distinct from the
    // failures below.
    const TextRecognitionResult result =
        TesseractTextRecognizer::recognizeFile(drawnText(u"blank.png"_s, {}));
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.text, QString());
}

TEST_F(TesseractTextRecognizerTest, UnreadableImagesFail)
{
    // `why` is a part of the expected error message, not the whole of it.
    const struct
    {
        const char *name;
        QString path;
        QString why;
    } cases[] = {
        {"MissingFile", folder.filePath(u"gone.png"_s), u"could not be read"_s},
        {"NotAnImage", fileWith(u"words.png"_s, "these are not pixels"), u"could not be read"_s},
        {"TruncatedImage", fileWith(u"cut.png"_s, pngHeaderClaiming(64, 64)), u"could not be read"_s},
        // 100000 x 100000 pixels would be 40 GB decoded: refused from the header alone.
        {"HugeClaimedSize", fileWith(u"bomb.png"_s, pngHeaderClaiming(100000, 100000)), u"too large"_s},
        // A pipe with no writer in place of the image: refused at once, never opened to read.
        {"Pipe",
         [&] {
             // The lambda is called while the table is built, so the pipe exists before the loop
             // reaches it.
             const QString pipe = folder.filePath(u"pipe.png"_s);
             EXPECT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
             return pipe;
         }(),
         u"could not be read"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TextRecognitionResult result = TesseractTextRecognizer::recognizeFile(c.path);
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.text.isEmpty());
        EXPECT_TRUE(result.error.contains(c.why)) << result.error.toStdString();
    }
}

// A large image is handed to the engine scaled to the longer side it takes, and read there.
TEST_F(TesseractTextRecognizerTest, LargeImageIsRecognisedScaledDown)
{
    QImage image(6000, 700, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(u"DejaVu Sans"_s);
        font.setPixelSize(200);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(100, 400, u"Wide receipt"_s);
    }
    const QString path = folder.filePath(u"wide.png"_s);
    ASSERT_TRUE(image.save(path, "PNG"));
    // Releases about 16.8 MB of pixels (6000 x 700 x 4 bytes); recognition works from the saved
    // file.
    image = QImage();

    // Stays empty if the loader is never called, which the comparison below then reports.
    std::optional<int> askedSide;
    QSize decoded;
    // Passes the request on to the real loader and notes the side asked for and the size returned,
    // so recognition runs on the same pixels as it would without the wrapper.
    const TesseractTextRecognizer::ImageLoader loader = [&](const QString &file, int maxPixelSize) {
        askedSide = maxPixelSize;
        auto read = TesseractTextRecognizer::scaledImageOfFile(file, maxPixelSize);
        if (read)
            decoded = read.value().size();
        return read;
    };
    const TextRecognitionResult result = TesseractTextRecognizer::recognizeFile(path, loader);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.text, u"Wide receipt"_s);
    EXPECT_EQ(askedSide, TesseractTextRecognizer::maxRecognitionSide);
    // Scaling 6000 to 4096 takes the height from 700 to about 478, so the limit of 480 shows that
    // the proportions were kept.
    EXPECT_EQ(decoded.width(), 4096);
    EXPECT_LT(decoded.height(), 480);
}

// A picture of more than 12 Mi pixels has its page laid out at half scale: its lines still come
// back, in order, as from any other picture.
TEST_F(TesseractTextRecognizerTest, VeryLargePictureIsRead)
{
    // This makes 13,926,400 pixels, above 12 Mi (12,582,912). The longer side is already 4096, the
    // width the previous test expects after scaling, so the picture is not shrunk on loading.
    QImage image(4096, 3400, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QStringList lines = {u"Quarterly revenue grew"_s, u"across every region"_s, u"while costs held"_s};
    {
        QPainter painter(&image);
        QFont font(u"DejaVu Sans"_s);
        font.setPixelSize(64);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(200, 1200 + 110 * i, lines.at(i));
        // The last baseline is at 1420, so the rule lies clear of the letters. The exact
        // comparison below fails if it is read as a character.
        painter.fillRect(200, 1600, 3700, 6, Qt::black);   // a rule under the text
    }
    const QString path = folder.filePath(u"large.png"_s);
    ASSERT_TRUE(image.save(path, "PNG"));
    image = QImage();

    const TextRecognitionResult result = TesseractTextRecognizer::recognizeFile(path);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.text, lines.join(u'\n'));
}

// The engine's picture is grey, transparency laid on white, whatever the image's format; a grey
// image is handed on as it is, not copied.
TEST_F(TesseractTextRecognizerTest, EngineReadsGreyOnWhite)
{
    QImage gray(4, 1, QImage::Format_Grayscale8);
    gray.fill(90);
    const QImage same = TesseractTextRecognizer::grayscaleOnWhite(gray);
    // Equal addresses prove that the pixels are shared. constBits is needed here because bits
    // would detach the image and make a copy.
    EXPECT_EQ(same.constBits(), gray.constBits());

    const struct
    {
        const char *name;
        QImage::Format format;
    } formats[] = {{"ARGB32", QImage::Format_ARGB32},
                   {"Premultiplied", QImage::Format_ARGB32_Premultiplied},
                   {"RGBA8888", QImage::Format_RGBA8888},
                   {"Opaque", QImage::Format_RGB32}};
    // Transparent, half-transparent black, opaque black, opaque mid grey.
    const QColor pixels[] = {QColor(0, 0, 0, 0), QColor(0, 0, 0, 128), QColor(0, 0, 0), QColor(100, 100, 100)};
    for (const auto &f : formats) {
        SCOPED_TRACE(f.name);
        QImage image(4, 1, f.format);
        for (int x = 0; x < 4; ++x)
            image.setPixelColor(x, 0, pixels[x]);
        const QImage result = TesseractTextRecognizer::grayscaleOnWhite(image);
        ASSERT_EQ(result.format(), QImage::Format_Grayscale8);
        // A format without alpha keeps only the colour, so the two see-through blacks become plain
        // black and both expect 0.
        const bool opaque = !image.hasAlphaChannel();
        EXPECT_EQ(result.pixelColor(0, 0).red(), opaque ? 0 : 255);
        // Black at alpha 128 over white leaves 255 - 128 = 127; the tolerance of 1 allows for
        // rounding, which can differ between formats.
        EXPECT_NEAR(result.pixelColor(1, 0).red(), opaque ? 0 : 127, 1);
        EXPECT_EQ(result.pixelColor(2, 0).red(), 0);
        EXPECT_EQ(result.pixelColor(3, 0).red(), 100);
    }
}

TEST_F(TesseractTextRecognizerTest, CompletesLaterOnTheMainThread)
{
    TesseractTextRecognizer recognizer;
    QObject context;
    std::optional<TextRecognitionResult> received;
    QThread *deliveredOn = nullptr;
    recognizer.recognize(drawnText(u"async.png"_s, {u"Background work"_s}), &context,
                         [&](const TextRecognitionResult &result) {
                             received = result;
                             deliveredOn = QThread::currentThread();
                         });
    // No events have been processed since the call, so a result present here could only have been
    // delivered from within it.
    EXPECT_FALSE(received.has_value()) << "completed inside recognize()";
    // Waiting processes events, which lets the completion reach this thread. It ends as soon as
    // the result is there; 60 seconds is only the upper bound.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.has_value(); }, 60000));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(received->ok());
    EXPECT_EQ(received->text, u"Background work"_s);
}

TEST_F(TesseractTextRecognizerTest, GoneContextGetsNoCompletion)
{
    TesseractTextRecognizer recognizer;
    const QString path = drawnText(u"gone.png"_s, {u"Nobody listens"_s});
    int calls = 0;
    {
        // The context dies at the end of this block, before the test processes any events that
        // could deliver the completion.
        QObject context;
        recognizer.recognize(path, &context, [&](const TextRecognitionResult &) { ++calls; });
    }
    // With no callback to wait for, the pending count tells when the work is over. Checking
    // `calls` sooner would pass even if a completion were still on its way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognizer.pendingCount() == 0; }, 60000));
    EXPECT_EQ(calls, 0);
}

} // namespace
