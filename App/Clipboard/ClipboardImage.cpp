#include "App/Clipboard/ClipboardImage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "Kit/Support/PrivateFiles.h"

namespace ClipboardImage {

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
    QImageReader reader(path);
    return read(reader, 0);
}

Result<QImage, QString> thumbnailOfFile(const QString &path, int maxPixelSize)
{
    if (maxPixelSize <= 0)
        return ImageResult::failure(QStringLiteral("no thumbnail size"));
    QImageReader reader(path);
    return read(reader, maxPixelSize);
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
