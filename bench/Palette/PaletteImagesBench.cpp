// Opening the palette over a history of five 64-megapixel images (8192 x 8192 PNGs), on the
// offscreen platform with the store's real thumbnail decoders (Release build). One opening per
// iteration, on a fresh store, until every card shows its picture:
//   peak_MB           the process's peak resident memory during the opening (VmHWM, reset before);
//                     goal under 300 MB
//   peak_over_idle_MB the same above the resident memory before the opening
//   longest_step_ms   the longest single event the main thread handled (QApplication::notify);
//                     goal under 16 ms
//   first_picture_s, all_pictures_s  from the opening until the first and the last picture arrived
//   cpu_s             the process's CPU time for the opening, every thread
// Run: build/rel/bench/Palette/orbelle_bench_palette_images

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include <png.h>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Palette/ClipboardFullExpandedView.h"
#include "bench/support/BenchApplication.h"
#include "bench/support/MeteredApplication.h"
#include "bench/support/PaletteFixture.h"
#include "bench/support/ProcessMemory.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int imageCount = 5;
constexpr int imageSide = 8192;

MeteredApplication &application()
{
    return meteredApplication("orbelle_bench_palette_images");
}

double cpuSeconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A 64-megapixel RGB picture, written row by row so that making it costs no memory to speak of:
// gradients with a pattern, compressed about as well as a large photo-like screenshot.
bool writeLargePNG(const QString &path)
{
    FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row(size_t(imageSide) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, imageSide, imageSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < imageSide; ++y) {
        for (int x = 0; x < imageSide; ++x) {
            row[size_t(x) * 3] = png_byte(x * 255 / imageSide);
            row[size_t(x) * 3 + 1] = png_byte(y * 255 / imageSide);
            row[size_t(x) * 3 + 2] = png_byte((x ^ y) & 0xff);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0;
}

// Made once per run, copied into each store's folder.
const QString &largePNG()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("large.png"));
        if (!writeLargePNG(file))
            qFatal("cannot write the large picture");
        return file;
    }();
    return path;
}

// Five image items, their files copied into the store's folder.
void fillWithLargeImages(PaletteFixture &fixture)
{
    ClipboardHistoryStore &store = *fixture.store;
    store.saveQueue().flush();   // the start-up sweep of images no history names
    QDir().mkpath(store.imagesDirectory());
    const QDateTime now = fixture.scheduler.now();
    store.replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &) {
        for (int i = 0; i < imageCount; ++i) {
            const QUuid id = QUuid::createUuid();
            const QString name = id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
            QFile::copy(largePNG(), store.imagesDirectory() + QLatin1Char('/') + name);
            const QDateTime used = now.addSecs(-qint64(i) * 60);
            items.append(ClipboardItem(id, ClipboardItemKind::image, std::nullopt, std::nullopt, std::nullopt,
                                       name, imageSide, imageSide, QStringLiteral("org.example.Paint"),
                                       QStringLiteral("Paint"), used, used, std::nullopt, std::nullopt, false,
                                       ClipboardItem::makeContentHash(ClipboardItemKind::image, name.toUtf8())));
        }
    });
}

// The palette as the island shows it (984 x 252) over five image items.
struct Palette : PaletteFixture
{
    Palette() : PaletteFixture(fillWithLargeImages) {}

    // Opens the palette and paints it until every card has its picture.
    void open(benchmark::State &state)
    {
        int ready = 0;
        Clock::time_point first{}, last{};
        const auto opened = Clock::now();
        QObject::connect(store.get(), &ClipboardHistoryStore::thumbnailReady, store.get(), [&] {
            if (++ready == 1)
                first = Clock::now();
            last = Clock::now();
        });
        view = showPalette();
        QImage frame(view->size(), QImage::Format_ARGB32_Premultiplied);
        const auto deadline = Clock::now() + 120s;
        while (ready < imageCount && Clock::now() < deadline) {
            scheduler.advance(16ms);
            view->render(&frame);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
        }
        view->render(&frame);
        if (ready < imageCount)
            state.SkipWithError("not every card got its picture");
        state.counters["first_picture_s"] = std::chrono::duration<double>(first - opened).count();
        state.counters["all_pictures_s"] = std::chrono::duration<double>(last - opened).count();
    }

    std::unique_ptr<ClipboardFullExpandedView> view;
};

void BM_OpenPaletteWithLargeImages(benchmark::State &state)
{
    application();
    largePNG();
    for (auto _ : state) {
        state.PauseTiming();
        auto palette = std::make_unique<Palette>();
        QCoreApplication::processEvents();
        const double idle = processStatusMB("VmRSS:");
        resetPeakMemory();
        application().longestStepMs = 0;
        const double cpu = cpuSeconds();
        state.ResumeTiming();
        palette->open(state);
        state.PauseTiming();
        state.counters["cpu_s"] = cpuSeconds() - cpu;
        state.counters["peak_MB"] = processStatusMB("VmHWM:");
        state.counters["peak_over_idle_MB"] = processStatusMB("VmHWM:") - idle;
        state.counters["longest_step_ms"] = application().longestStepMs;
        palette.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPaletteWithLargeImages)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
