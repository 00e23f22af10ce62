#include "App/Platform/TesseractTextRecognizer.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QThread>

#include "App/Platform/Logging.h"
#include "Kit/Support/PrivateFiles.h"

// The engine's C interface, for its types only: the library is opened when first needed.
#include <tesseract/capi.h>

#include <dlfcn.h>
#include <malloc.h>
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

// The engine library, opened on the first recognition rather than linked: start-up does not load
// the engine and the image, archive and network libraries it depends on. It stays loaded.
//
// The engine's parallel loops run on OpenMP, whose idle worker threads spin on every core. The
// OpenMP runtime is in the process from the start (Qt's hashing library brings it in), so it has
// read OMP_THREAD_LIMIT long before anything here runs, and its thread limit can't be set later.
// Instead each recognition thread allows no active parallel region (max-active-levels 0): every
// parallel loop, including those that ask for a number of threads themselves, then runs on the
// calling thread alone, and no OpenMP worker thread is ever started.
struct EngineLibrary
{
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPIInit2) init = nullptr;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&TessBaseAPISetVariable) setVariable = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPISetSourceResolution) setSourceResolution = nullptr;
    decltype(&TessBaseAPIRecognize) recognize = nullptr;
    decltype(&TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) utf8Text = nullptr;
    decltype(&TessResultIteratorNext) next = nullptr;
    decltype(&TessResultIteratorDelete) deleteIterator = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    void (*setMaxActiveLevels)(int) = nullptr;   // the OpenMP runtime's
    bool loaded = false;

    static const EngineLibrary &shared()
    {
        static const EngineLibrary library = load();
        return library;
    }

private:
    template <typename Function>
    static bool find(void *handle, const char *name, Function &function)
    {
        function = reinterpret_cast<Function>(dlsym(handle, name));
        return function != nullptr;
    }

    static EngineLibrary load()
    {
        EngineLibrary l;
        void *handle = dlopen(ORBELLE_TESSERACT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qCWarning(lcOcr) << "the recognition engine could not be loaded:" << dlerror();
            return l;
        }
        l.loaded = find(handle, "TessBaseAPICreate", l.create) && find(handle, "TessBaseAPIDelete", l.destroy)
            && find(handle, "TessBaseAPIInit2", l.init)
            && find(handle, "TessBaseAPISetPageSegMode", l.setPageSegMode)
            && find(handle, "TessBaseAPISetVariable", l.setVariable)
            && find(handle, "TessBaseAPISetImage", l.setImage)
            && find(handle, "TessBaseAPISetSourceResolution", l.setSourceResolution)
            && find(handle, "TessBaseAPIRecognize", l.recognize)
            && find(handle, "TessBaseAPIGetIterator", l.iterator)
            && find(handle, "TessResultIteratorGetUTF8Text", l.utf8Text)
            && find(handle, "TessResultIteratorNext", l.next)
            && find(handle, "TessResultIteratorDelete", l.deleteIterator)
            && find(handle, "TessDeleteText", l.deleteText) && find(handle, "TessBaseAPIClear", l.clear)
            && find(handle, "omp_set_max_active_levels", l.setMaxActiveLevels);
        if (!l.loaded)
            qCWarning(lcOcr) << "the recognition engine lacks a function this app uses";
        return l;
    }
};

struct EngineDeleter
{
    void operator()(TessBaseAPI *api) const { EngineLibrary::shared().destroy(api); }
};

// A recognition allocates and frees pictures of several MiB each (the decoded image, the engine's
// copies and page maps). Left to itself the allocator raises the size it maps blocks apart from
// once such a block is freed, and then serves the next ones from this thread's heap, whose top it
// keeps: malloc_trim doesn't give that back, and some 30 MiB stayed resident after each large
// image. Fixed bounds (process-wide, set once) keep blocks of 4 MiB and more mapped apart, given
// back as soon as they are freed, and any heap's free top over 4 MiB given back too.
void keepLargeBlocksApart()
{
    static const bool set = [] {
        constexpr int bound = 4 * 1024 * 1024;
        return ::mallopt(M_MMAP_THRESHOLD, bound) == 1 && ::mallopt(M_TRIM_THRESHOLD, bound) == 1;
    }();
    Q_UNUSED(set);
}

// One engine per pool thread, loaded on the thread's first request and released with the thread.
TessBaseAPI *engine()
{
    thread_local std::unique_ptr<TessBaseAPI, EngineDeleter> api;
    const EngineLibrary &tess = EngineLibrary::shared();
    if (!api && tess.loaded) {
        keepLargeBlocksApart();
        // For this thread and the engine's loops on it: no OpenMP worker threads.
        tess.setMaxActiveLevels(0);
        std::unique_ptr<TessBaseAPI, EngineDeleter> created(tess.create());
        // No data path: the one the packaged engine was built with (or TESSDATA_PREFIX).
        if (!created || tess.init(created.get(), nullptr, "eng", tesseract::OEM_DEFAULT) != 0)
            return nullptr;
        tess.setPageSegMode(created.get(), tesseract::PSM_AUTO);
        tess.setVariable(created.get(), "debug_file", "/dev/null"); // the engine's chatter, not errors of ours
        api = std::move(created);
    }
    return api.get();
}

// The resolution the engine is told: a screen's. Its page layout works on maps of the picture at
// the scale that resolution gives (below 150 pixels an inch, one pixel for each of the picture's),
// some of them four bytes a pixel: for a picture of 16 Mi pixels those maps alone take 96 MiB.
// A picture of more than `fullScaleLayoutPixels` is said to be twice as dense, as a screen of
// scale 2 is: its maps are half the size each way, a quarter of the memory. Words are still read
// from the picture itself at its full size.
constexpr int screenResolution = 96;
constexpr qint64 fullScaleLayoutPixels = qint64(12) * 1024 * 1024;

int resolutionFor(const QImage &picture)
{
    return qint64(picture.width()) * picture.height() > fullScaleLayoutPixels ? 2 * screenResolution
                                                                               : screenResolution;
}

} // namespace

QImage TesseractTextRecognizer::grayscaleOnWhite(const QImage &image)
{
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    const QImage::Format format = image.format();
    if (format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied) {
        QImage canvas(image.size(), QImage::Format_RGB32);
        canvas.fill(Qt::white);
        {
            QPainter painter(&canvas);
            painter.drawImage(0, 0, image);
        }
        return canvas.convertToFormat(QImage::Format_Grayscale8);
    }
    const bool premultiplied = format == QImage::Format_ARGB32_Premultiplied;
    QImage gray(image.size(), QImage::Format_Grayscale8);
    if (gray.isNull())
        return gray;
    for (int y = 0; y < image.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uchar *out = gray.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = in[x];
            if (premultiplied) {
                out[x] = grayOnWhite(pixel);
                continue;
            }
            const int alpha = qAlpha(pixel);
            const auto over = [&](int channel) { return (channel * alpha + 255 * (255 - alpha) + 127) / 255; };
            out[x] = uchar(qGray(over(qRed(pixel)), over(qGreen(pixel)), over(qBlue(pixel))));
        }
    }
    return gray;
}

TesseractTextRecognizer::TesseractTextRecognizer(QObject *parent)
    : TesseractTextRecognizer(ImageLoader(), parent)
{
}

TesseractTextRecognizer::TesseractTextRecognizer(ImageLoader loader, QObject *parent)
    : TextRecognizer(parent)
    , m_loader(loader ? std::move(loader) : ImageLoader(&TesseractTextRecognizer::scaledImageOfFile))
{
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::LowPriority);
    m_stopAtQuit = WorkerThreads::add(&m_pool);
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
        const TextRecognitionResult result = recognizeFile(imagePath, m_loader);
        // The pictures of a large image were freed in pieces the allocator keeps for reuse: give
        // them back, so that the app does not hold the largest recognition's memory from then on.
        ::malloc_trim(0);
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

Result<QImage, QString> TesseractTextRecognizer::scaledImageOfFile(const QString &path, int maxPixelSize)
{
    using R = Result<QImage, QString>;
    // A pipe or device in place of the file must not hold the thread: never opened to read.
    auto opened = PrivateFiles::openRegularFile(path, maxPixels * 4);
    if (!opened)
        return R::failure(u"the image could not be read: " + opened.error().message);
    QImageReader reader(opened.value().get());
    reader.setAutoTransform(true);
    reader.setAllocationLimit(int(maxPixels * 4 / (1024 * 1024)) + 1);
    const QSize size = reader.size(); // from the header, before anything is decoded
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        return R::failure(QStringLiteral("the image is too large to decode"));
    if (size.isValid() && std::max(size.width(), size.height()) > maxPixelSize)
        reader.setScaledSize(size.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio));
    // Formats that can't tell their size up front are still bound by Qt's allocation limit.
    QImage image = reader.read();
    if (image.isNull())
        return R::failure(u"the image could not be read: " + reader.errorString());
    if (qint64(image.width()) * image.height() > maxPixels)
        return R::failure(QStringLiteral("the image is too large to decode"));
    if (std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

TextRecognitionResult TesseractTextRecognizer::recognizeFile(const QString &imagePath, const ImageLoader &loader)
{
    // Without the engine nothing is decoded: a large image would cost its memory for nothing.
    TessBaseAPI *api = engine();
    if (!api)
        return TextRecognitionResult::failed(QStringLiteral("the engine or its English data is missing"));
    const EngineLibrary &tess = EngineLibrary::shared();

    auto loaded = loader ? loader(imagePath, maxRecognitionSide) : scaledImageOfFile(imagePath, maxRecognitionSide);
    if (!loaded)
        return TextRecognitionResult::undecodable(loaded.error());
    QImage image = std::move(loaded).value();
    if (image.isNull())
        return TextRecognitionResult::undecodable(QStringLiteral("the image could not be read"));

    QImage gray = grayscaleOnWhite(image);
    image = QImage();   // only the grey picture is held while it is handed over
    tess.setImage(api, gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    const int resolution = resolutionFor(gray);
    gray = QImage();    // the engine keeps a copy of its own
    tess.setSourceResolution(api, resolution);
    if (tess.recognize(api, nullptr) != 0) {
        tess.clear(api);
        // This image fails, not the engine: trying it again would fail again.
        return TextRecognitionResult::undecodable(QStringLiteral("the engine failed on the image"));
    }

    QStringList lines;
    const auto deleteIterator = [&tess](TessResultIterator *it) { tess.deleteIterator(it); };
    if (std::unique_ptr<TessResultIterator, decltype(deleteIterator)> it{tess.iterator(api), deleteIterator}) {
        do {
            char *line = tess.utf8Text(it.get(), tesseract::RIL_TEXTLINE);
            if (!line)
                continue;
            const QString text = QString::fromUtf8(line).trimmed();
            tess.deleteText(line);
            if (!text.isEmpty())
                lines.append(text);
        } while (tess.next(it.get(), tesseract::RIL_TEXTLINE));
    }
    tess.clear(api);
    return TextRecognitionResult::recognized(lines.join(u'\n'));
}
