#include "App/Clipboard/ClipboardImage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <QScopeGuard>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include <png.h>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "App/Platform/TesseractTextRecognizer.h"
#include "Kit/Support/PrivateFiles.h"

namespace ClipboardImage {

// Every image the capture keeps can have its text read.
static_assert(maxPixels == TesseractTextRecognizer::maxPixels);

namespace {

using ImageResult = Result<QImage, QString>;

bool isBitmapFormat(const QByteArray &format)
{
    static const QByteArray formats[] = {"png", "jpeg", "jpg", "tiff", "tif", "bmp", "gif", "webp"};
    return std::find(std::begin(formats), std::end(formats), format.toLower()) != std::end(formats);
}

// Decodes from a reader set up on its device: `maxPixelSize` 0 for the full image as stored, else a
// thumbnail turned the way the image's orientation says.
ImageResult read(QImageReader &reader, int maxPixelSize)
{
    reader.setAutoTransform(maxPixelSize > 0);
    reader.setAllocationLimit(maxDecodedMiB);
    if (!isBitmapFormat(reader.format()))
        return ImageResult::failure(QStringLiteral("not a bitmap image"));
    const QSize size = reader.size();   // from the header; nothing is decoded yet
    if (size.isValid()) {
        if (qint64(size.width()) * size.height() > maxPixels)
            return ImageResult::failure(QStringLiteral("the image is too large to decode"));
        if (maxPixelSize > 0 && std::max(size.width(), size.height()) > maxPixelSize)
            reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
    }
    // A format that can't tell its size up front is still bound by Qt's own allocation limit.
    QImage image = reader.read();
    if (image.isNull())
        return ImageResult::failure(QStringLiteral("the image could not be decoded: ") + reader.errorString());
    if (qint64(image.width()) * image.height() > maxPixels)
        return ImageResult::failure(QStringLiteral("the image is too large to decode"));
    if (maxPixelSize > 0 && std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// What a PNG's header says, read before any pixel.
struct PNGHeader
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int interlace = PNG_INTERLACE_NONE;
};

// libpng reports errors by a long jump back to the setjmp of the function that called it. The
// functions that call libpng hold no object with a destructor, so nothing is skipped.
void readFromDevice(png_structp png, png_bytep data, size_t length)
{
    auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length))
        png_error(png, "truncated");
}

void ignoreWarning(png_structp, png_const_charp) {}

// Broken data is an ordinary result here, reported by the caller: nothing printed.
[[noreturn]] void stopOnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

bool readPNGHeader(png_structp png, png_infop info, PNGHeader *header)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->interlace = png_get_interlace_type(png, info);
    // Every pixel as 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == size_t(header->width) * 4;
}

// Hands each decoded row to `sink` in order; false when the data is broken.
using RowSink = void (*)(void *context, const png_byte *row);
bool readPNGRows(png_structp png, png_uint_32 height, png_bytep row, RowSink sink, void *context)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        sink(context, row);
    }
    return true;
}

// Averages the source pixels that fall on each pixel of the smaller image, a row at a time, so that
// only one source row and one row of sums are ever held.
struct BoxScaler
{
    int sourceWidth = 0;
    int sourceHeight = 0;
    QImage *target = nullptr;
    std::vector<int> column;        // target column of each source column
    std::vector<quint64> sums;      // premultiplied R, G, B and A per target column
    std::vector<quint32> counts;
    int sourceRow = 0;
    int targetRow = 0;

    static void add(void *context, const png_byte *row)
    {
        auto *self = static_cast<BoxScaler *>(context);
        const int line = int(qint64(self->sourceRow) * self->target->height() / self->sourceHeight);
        if (line != self->targetRow)
            self->emitRow();
        self->targetRow = line;
        for (int x = 0; x < self->sourceWidth; ++x) {
            const png_byte *pixel = row + 4 * x;
            const quint32 alpha = pixel[3];
            quint64 *sum = &self->sums[size_t(self->column[size_t(x)]) * 4];
            sum[0] += pixel[0] * alpha;
            sum[1] += pixel[1] * alpha;
            sum[2] += pixel[2] * alpha;
            sum[3] += alpha;
            ++self->counts[size_t(self->column[size_t(x)])];
        }
        ++self->sourceRow;
    }

    void emitRow()
    {
        const bool gray = target->format() == QImage::Format_Grayscale8;
        uchar *line = target->scanLine(targetRow);
        for (int x = 0; x < target->width(); ++x) {
            const quint64 *sum = &sums[size_t(x) * 4];
            const quint64 n = std::max<quint32>(1, counts[size_t(x)]);
            // Premultiplied: colour sums were weighted by alpha (0..255 each).
            const QRgb pixel = qRgba(int(sum[0] / (255 * n)), int(sum[1] / (255 * n)),
                                     int(sum[2] / (255 * n)), int(sum[3] / n));
            if (gray)
                line[x] = TesseractTextRecognizer::grayOnWhite(pixel);
            else
                reinterpret_cast<QRgb *>(line)[x] = pixel;
        }
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(counts.begin(), counts.end(), 0);
    }
};

// A PNG scaled down while it is decoded: the whole image is never in memory, however large. None
// when this path can't take it (interlaced rows come in passes over the whole image); an error
// when the data is broken or too large. `format` is premultiplied ARGB32, or 8-bit grey laid on
// white.
std::optional<ImageResult> scaledPNG(QIODevice &device, int maxPixelSize, QImage::Format format)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stopOnError, ignoreWarning);
    if (!png)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    const auto destroy = qScopeGuard([&png, &info] { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); });
    if (!info)
        return std::nullopt;
    png_set_read_fn(png, &device, readFromDevice);
    PNGHeader header;
    if (!readPNGHeader(png, info, &header))
        return ImageResult::failure(QStringLiteral("the image could not be decoded"));
    if (header.width == 0 || header.height == 0 || header.width > 1u << 20 || header.height > 1u << 20
        || qint64(header.width) * header.height > maxPixels)
        return ImageResult::failure(QStringLiteral("the image is too large to decode"));
    const QSize source(int(header.width), int(header.height));
    if (header.interlace != PNG_INTERLACE_NONE || std::max(source.width(), source.height()) <= maxPixelSize)
        return std::nullopt;
    QImage target(source.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)), format);
    if (target.isNull())
        return ImageResult::failure(QStringLiteral("no memory for the thumbnail"));
    BoxScaler scaler;
    scaler.sourceWidth = source.width();
    scaler.sourceHeight = source.height();
    scaler.target = &target;
    scaler.column.resize(size_t(source.width()));
    for (int x = 0; x < source.width(); ++x)
        scaler.column[size_t(x)] = int(qint64(x) * target.width() / source.width());
    scaler.sums.assign(size_t(target.width()) * 4, 0);
    scaler.counts.assign(size_t(target.width()), 0);
    std::vector<png_byte> row(size_t(source.width()) * 4);
    if (!readPNGRows(png, header.height, row.data(), &BoxScaler::add, &scaler))
        return ImageResult::failure(QStringLiteral("the image could not be decoded"));
    scaler.emitRow();
    return target;
}

// Full decodes of images that take more than this are done one at a time: a few of them at once
// would take gigabytes.
constexpr qint64 largeDecodeBytes = qint64(32) * 1024 * 1024;

std::mutex &largeDecodeMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

bool hasPNGSignature(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArrayLiteral("\x89PNG"));
}

Result<QImage, QString> decode(const QByteArray &bytes)
{
    QByteArray data = bytes;   // shares the buffer; QBuffer needs a non-const array
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return ImageResult::failure(QStringLiteral("the image data could not be opened"));
    QImageReader reader(&buffer);
    return read(reader, 0);
}

Result<QImage, QString> decodeFile(const QString &path)
{
    auto opened = PrivateFiles::openRegularFile(path, maxFileBytes);
    if (!opened)
        return ImageResult::failure(opened.error().message);
    QImageReader reader(opened.value().get());
    return read(reader, 0);
}

namespace {

ImageResult decodeScaledFile(const QString &path, int maxPixelSize, QImage::Format pngFormat)
{
    if (maxPixelSize <= 0)
        return ImageResult::failure(QStringLiteral("no thumbnail size"));
    auto opened = PrivateFiles::openRegularFile(path, maxFileBytes);
    if (!opened)
        return ImageResult::failure(opened.error().message);
    QFile &file = *opened.value();
    if (hasPNGSignature(file.peek(4))) {
        if (std::optional<ImageResult> scaled = scaledPNG(file, maxPixelSize, pngFormat))
            return std::move(*scaled);
        if (!file.seek(0))
            return ImageResult::failure(QStringLiteral("the image could not be read"));
    }
    QImageReader reader(&file);
    // Formats that can't decode scaled (most but JPEG) hold the whole image for a moment.
    const QSize size = reader.size();
    std::unique_lock<std::mutex> large;
    if (!reader.supportsOption(QImageIOHandler::ScaledSize)
        && (!size.isValid() || qint64(size.width()) * size.height() * 4 > largeDecodeBytes))
        large = std::unique_lock(largeDecodeMutex());
    return read(reader, maxPixelSize);
}

} // namespace

Result<QImage, QString> thumbnailOfFile(const QString &path, int maxPixelSize)
{
    return decodeScaledFile(path, maxPixelSize, QImage::Format_ARGB32_Premultiplied);
}

Result<QImage, QString> grayThumbnailOfFile(const QString &path, int maxPixelSize)
{
    ImageResult image = decodeScaledFile(path, maxPixelSize, QImage::Format_Grayscale8);
    if (!image || image.value().format() == QImage::Format_Grayscale8)
        return image;
    QImage gray = TesseractTextRecognizer::grayscaleOnWhite(image.value());
    if (gray.isNull())
        return ImageResult::failure(QStringLiteral("no memory for the grey image"));
    return gray;
}

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, format);
    if (!writer.canWrite() || !writer.write(image))
        return {};
    return data;
}

bool canEncodeTIFF()
{
    static const bool supported = QImageWriter::supportedImageFormats().contains("tiff");
    return supported;
}

QByteArray tiffOf(const QByteArray &bytes)
{
    if (!canEncodeTIFF())
        return {};
    const auto decoded = decode(bytes);
    if (!decoded)
        return {};
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(1);   // LZW
    if (!writer.write(decoded.value()))
        return {};
    return data;
}

Result<QSize, QString> writePNGFile(const QByteArray &bytes, const QString &folder,
                                    const QString &fileName)
{
    using R = Result<QSize, QString>;
    if (!ClipboardHistoryFiles::isPlainFileName(fileName))
        return R::failure(QStringLiteral("not a plain file name"));
    const auto decoded = decode(bytes);
    if (!decoded)
        return R::failure(decoded.error());
    QByteArray png = bytes;
    if (!hasPNGSignature(bytes)) {
        png = encode(decoded.value(), "png");
        if (png.isEmpty())
            return R::failure(QStringLiteral("the image could not be encoded as PNG"));
    }
    QString error;
    if (!PrivateFiles::makeFolder(folder, &error)
        || !PrivateFiles::writeAtomically(QDir(folder).filePath(fileName), png, &error))
        return R::failure(error);
    return decoded->size();
}

} // namespace ClipboardImage
