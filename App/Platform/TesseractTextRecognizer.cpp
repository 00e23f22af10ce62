#include "App/Platform/TesseractTextRecognizer.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QThread>

#include "App/Platform/Logging.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

// Qt's thread priorities change nothing under Linux's default scheduler; a thread's nice value does.
void lowerThisThreadsPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
}

// One engine per pool thread, loaded on the thread's first request and released with the thread.
tesseract::TessBaseAPI *engine()
{
    thread_local std::unique_ptr<tesseract::TessBaseAPI> api;
    if (!api) {
        auto created = std::make_unique<tesseract::TessBaseAPI>();
        // No data path: the one the packaged engine was built with (or TESSDATA_PREFIX).
        if (created->Init(nullptr, "eng", tesseract::OEM_DEFAULT) != 0)
            return nullptr;
        created->SetPageSegMode(tesseract::PSM_AUTO);
        created->SetVariable("debug_file", "/dev/null"); // the engine's chatter, not errors of ours
        api = std::move(created);
    }
    return api.get();
}

// Transparent pixels would read as black; text is recognised as dark on light.
QImage grayscaleOnWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage canvas(image.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.drawImage(0, 0, image);
    }
    return canvas.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer(QObject *parent)
    : TextRecognizer(parent)
{
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 4, 1, 2));
    m_pool.setThreadPriority(QThread::LowPriority);
    if (qEnvironmentVariable("OMP_THREAD_LIMIT") != u"1")
        qCWarning(lcOcr) << "OMP_THREAD_LIMIT=1 is not in the environment; recognition may keep"
                            " idle threads busy on every core";
}

TesseractTextRecognizer::~TesseractTextRecognizer()
{
    m_pool.clear();
    m_pool.waitForDone();
}

void TesseractTextRecognizer::recognize(const QString &imagePath, QObject *context, Completion done)
{
    const quint64 id = ++m_nextId;
    m_pending.insert(id, Pending{context, std::move(done)});
    m_pool.start([this, id, imagePath] {
        lowerThisThreadsPriority();
        const TextRecognitionResult result = recognizeFile(imagePath);
        // Queued to this object on the main thread; the destructor waits for running work, and
        // destroying the object drops events not yet delivered.
        QMetaObject::invokeMethod(this, [this, id, result] { finish(id, result); },
                                  Qt::QueuedConnection);
    });
}

void TesseractTextRecognizer::finish(quint64 id, const TextRecognitionResult &result)
{
    const Pending request = m_pending.take(id);
    if (!result.ok())
        qCInfo(lcOcr) << "recognition failed:" << result.error;
    if (request.context && request.done)
        request.done(result);
}

TextRecognitionResult TesseractTextRecognizer::recognizeFile(const QString &imagePath)
{
    QImageReader reader(imagePath);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(int(maxPixels * 4 / (1024 * 1024)) + 1);
    const QSize size = reader.size(); // from the header, before anything is decoded
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        return TextRecognitionResult::undecodable(QStringLiteral("the image is too large to decode"));
    // Formats that can't tell their size up front are still bound by Qt's allocation limit.
    const QImage image = reader.read();
    if (image.isNull())
        return TextRecognitionResult::undecodable(u"the image could not be read: " + reader.errorString());
    if (qint64(image.width()) * image.height() > maxPixels)
        return TextRecognitionResult::undecodable(QStringLiteral("the image is too large to decode"));

    tesseract::TessBaseAPI *api = engine();
    if (!api)
        return TextRecognitionResult::failed(QStringLiteral("the engine or its English data is missing"));

    const QImage gray = grayscaleOnWhite(image);
    api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    api->SetSourceResolution(96);
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        return TextRecognitionResult::failed(QStringLiteral("the engine failed on the image"));
    }

    QStringList lines;
    if (std::unique_ptr<tesseract::ResultIterator> it{api->GetIterator()}) {
        do {
            const std::unique_ptr<char[]> line{it->GetUTF8Text(tesseract::RIL_TEXTLINE)};
            if (!line)
                continue;
            const QString text = QString::fromUtf8(line.get()).trimmed();
            if (!text.isEmpty())
                lines.append(text);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api->Clear();
    return TextRecognitionResult::recognized(lines.join(u'\n'));
}
