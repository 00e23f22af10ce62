#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "Kit/Support/Result.h"

class QImageReader;

// Decoding and writing the images of image items. Pure work on values handed in: safe on any
// thread. Error messages name the kind of failure, never image content.
//
// Every decode reads the image's size from its header first and refuses an image of more than
// `maxPixels` before anything is allocated: a few kilobytes of compressed data can claim a size
// that would take gigabytes to decode. Only bitmap formats are decoded (no vector images).
namespace ClipboardImage {

// 32 Mi pixels, 128 MiB at four bytes a pixel: the most Qt's image readers allocate by default,
// and room for a screenshot of an 8K display (7680 x 4320).
inline constexpr qint64 maxPixels = qint64(32) * 1024 * 1024;

// True when the bytes begin with the start of the PNG signature (89 50 4E 47).
bool hasPNGSignature(const QByteArray &bytes);

// The whole image as stored (pixel rows as in the data, no orientation applied).
Result<QImage, QString> decode(const QByteArray &bytes);
Result<QImage, QString> decodeFile(const QString &path);
// The image scaled down so that its larger side is at most `maxPixelSize` (never scaled up),
// oriented. `maxPixelSize` must be positive.
Result<QImage, QString> thumbnailOfFile(const QString &path, int maxPixelSize);

// The image as PNG or TIFF; empty when that format can't be written here.
QByteArray encode(const QImage &image, const char *format);

// True where TIFF can be written.
bool canEncodeTIFF();
// The image as a TIFF, LZW-compressed so that it stays near the size of the PNG it comes from;
// empty when the bytes are no image (within the decoding limit) or TIFF can't be written here.
// Costs a full decode and encode: never on the main thread.
QByteArray tiffOf(const QByteArray &bytes);

// Stores pasteboard image data as `folder`/`fileName`: PNG data byte for byte (decoded once, to
// prove it is an image and learn its size), any other bitmap encoded as PNG. Creates the folder;
// the file is written atomically, so a failure leaves no partial file. Gives the pixel size.
Result<QSize, QString> writePNGFile(const QByteArray &bytes, const QString &folder,
                                    const QString &fileName);

} // namespace ClipboardImage
