#pragma once

#include "App/Platform/TextRecognizer.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QThreadPool>
#include "App/Platform/WorkerThreads.h"

#include <functional>

#include "Kit/Support/Result.h"

// Text recognition with Tesseract and its English data, on one low-priority thread, never on the
// main thread: one image at a time, so that a few large images never take their memory together.
// The thread keeps one engine while it lives. Images are recognised scaled down so that their
// longer side is at most `maxRecognitionSide` pixels, decoded by the loader given at construction
// (by default Qt's readers, asked for the scaled size), from regular files only.
//
// The engine library is opened on the first recognition, and the engine's OpenMP loops run on the
// pool thread alone: no OpenMP threads are started, so none spin idle (see the .cpp).
class TesseractTextRecognizer final : public TextRecognizer
{
    Q_OBJECT
public:
    // Images with more pixels than this are not decoded (a small compressed file can claim a huge
    // size). 64 Mi pixels is an 8192 x 8192 image, 256 MiB decoded; the capture accepts the same.
    static constexpr qint64 maxPixels = qint64(64) * 1024 * 1024;

    // The longer side of the picture the engine is given: large enough for any text a person can
    // read on a screenful, small enough to bound the memory of one recognition.
    static constexpr int maxRecognitionSide = 4096;
    // Decodes the image file at `path` scaled so that its longer side is at most `maxPixelSize`,
    // or says why it could not. Runs on the recognition thread; must not block on a non-file.
    using ImageLoader = std::function<Result<QImage, QString>(const QString &path, int maxPixelSize)>;

    explicit TesseractTextRecognizer(QObject *parent = nullptr);
    explicit TesseractTextRecognizer(ImageLoader loader, QObject *parent = nullptr);
    // Drops the requests that have not started and waits for those that run.
    ~TesseractTextRecognizer() override;

    void recognize(const QString &imagePath, QObject *context, Completion done) override;
    // Requests not yet finished (their completion not yet run or dropped).
    int pendingCount() const { return int(m_pending.size()); }

    // The work of one request, on the calling thread: decoding and recognition. The engine is
    // made ready first: without it no image is decoded.
    static TextRecognitionResult recognizeFile(const QString &imagePath, const ImageLoader &loader = {});
    // The default loader: regular files of a bounded size only, through QImageReader scaled.
    static Result<QImage, QString> scaledImageOfFile(const QString &path, int maxPixelSize);

    // What the engine reads: the image in 8-bit grey, transparent pixels laid on white (they would
    // read as black; text is recognised as dark on light). A grey image is returned as it is, so a
    // loader that decodes to grey saves the engine's caller a copy.
    static QImage grayscaleOnWhite(const QImage &image);
    // One premultiplied pixel laid on white, in grey: as grayscaleOnWhite takes it.
    static uchar grayOnWhite(QRgb premultiplied)
    {
        const int alpha = qAlpha(premultiplied);
        return uchar(qGray(qRed(premultiplied) + 255 - alpha, qGreen(premultiplied) + 255 - alpha,
                           qBlue(premultiplied) + 255 - alpha));
    }

private:
    struct Pending
    {
        QPointer<QObject> context;
        Completion done;
    };
    void finish(quint64 id, const TextRecognitionResult &result);

    ImageLoader m_loader;
    QThreadPool m_pool;
    WorkerThreads::Registration m_stopAtQuit;  // stops the pool above at quit
    QHash<quint64, Pending> m_pending;
    quint64 m_nextId = 0;
};
