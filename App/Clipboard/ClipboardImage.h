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

// 64 Mi pixels, 256 MiB at four bytes a pixel: room for a full-page screenshot (1920 x 18,000) or
// an 8K display's (7680 x 4320). Text recognition accepts the same images.
inline constexpr qint64 maxPixels = qint64(64) * 1024 * 1024;
// What a reader may allocate for one image, in MiB: four bytes for each of maxPixels, and a little
// to spare for a row's padding.
inline constexpr int maxDecodedMiB = int(maxPixels * 4 / (1024 * 1024)) + 1;

// The largest image file read from disk, compressed: four bytes a pixel of maxPixels.
inline constexpr qint64 maxFileBytes = maxPixels * 4;

// True when the bytes begin with the start of the PNG signature (89 50 4E 47).
bool hasPNGSignature(const QByteArray &bytes);

// The whole image as stored (pixel rows as in the data, no orientation applied).
Result<QImage, QString> decode(const QByteArray &bytes);
Result<QImage, QString> decodeFile(const QString &path);
// The image scaled down so that its larger side is at most `maxPixelSize` (never scaled up),
// oriented. `maxPixelSize` must be positive. A PNG is scaled while it is decoded, so it never
// takes the memory of the whole image; other formats that can't decode scaled are decoded whole,
// and then one large image at a time. Files are opened only when they are regular files (never
// blocking on a pipe or device) of at most maxFileBytes.
Result<QImage, QString> thumbnailOfFile(const QString &path, int maxPixelSize);
// The same picture in 8-bit grey with transparency laid on white, as text recognition reads it. A
// PNG scaled while it is decoded goes straight to grey: its colour picture, four times the size,
// never exists.
Result<QImage, QString> grayThumbnailOfFile(const QString &path, int maxPixelSize);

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
