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
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include <png.h>

#include "App/Session/AppStateIslandHost.h"
#include "App/Palette/ClipboardCardStrip.h"
#include "App/Palette/ClipboardFullExpandedView.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/ClipboardPaletteModel.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Island/StripScrollAnimator.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeKeyboardGrab.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Shell/AppState.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int imageCount = 5;
constexpr int imageSide = 8192;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Times every event the main thread hands to an object, outermost only.
class MeteredApplication final : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        const auto start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        longestStepMs = std::max(longestStepMs, msSince(start));
        --m_depth;
        return handled;
    }
    double longestStepMs = 0;

private:
    int m_depth = 0;
};

MeteredApplication &application()
{
    static int argc = 3;
    static char arg0[] = "orbelle_bench_palette_images", arg1[] = "-platform", arg2[] = "offscreen";
    static char *argv[] = {arg0, arg1, arg2, nullptr};
    static MeteredApplication app(argc, argv);
    return app;
}

double statusMB(const char *key)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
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

// The palette as the island shows it (984 x 252) over five image items.
struct Palette
{
    Palette()
    {
        application();
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            folder.path() + QStringLiteral("/Clipboard"), &defaults, &scheduler});
        store->saveQueue().flush();   // the start-up sweep of images no history names
        QDir().mkpath(store->imagesDirectory());
        const QDateTime now = scheduler.now();
        store->replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &) {
            for (int i = 0; i < imageCount; ++i) {
                const QUuid id = QUuid::createUuid();
                const QString name = id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
                QFile::copy(largePNG(), store->imagesDirectory() + QLatin1Char('/') + name);
                const QDateTime used = now.addSecs(-qint64(i) * 60);
                items.append(ClipboardItem(id, ClipboardItemKind::image, std::nullopt, std::nullopt, std::nullopt,
                                           name, imageSide, imageSide, QStringLiteral("org.example.Paint"),
                                           QStringLiteral("Paint"), used, used, std::nullopt, std::nullopt, false,
                                           ClipboardItem::makeContentHash(ClipboardItemKind::image, name.toUtf8())));
            }
        });
        QCoreApplication::processEvents();
        PermissionsManager::Environment permissionsEnv;
        permissionsEnv.poster = &poster;
        permissionsEnv.defaults = &defaults;
        permissionsEnv.scheduler = &scheduler;
        permissions = std::make_unique<PermissionsManager>(permissionsEnv);
        appState = std::make_unique<AppState>(AppState::Environment{&defaults, &scheduler});
        island = std::make_unique<AppStateIslandHost>(*appState);
        presenter = std::make_unique<ClipboardIslandPresenter>(ClipboardIslandPresenter::Environment{
            store.get(), island.get(), &scheduler, &workspace, &keyboard, &poster, &watcher, permissions.get(),
            &tracker, [] { return nullptr; }, [] {}, [](const QWidget *) { return false; }});
        model = &presenter->model();
    }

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
        ClipboardFullExpandedView::Environment environment;
        environment.scroller = &scroller;
        view = std::make_unique<ClipboardFullExpandedView>(presenter.get(), model, store.get(), appState.get(),
                                                           &watcher, environment);
        view->resize(984, 252);
        view->show();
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

    QTemporaryDir folder;
    UserDefaults defaults;
    FakeScheduler scheduler;
    StripScrollAnimator scroller{scheduler};
    FakeWorkspace workspace;
    FakeEventPoster poster;
    FakeKeyboardGrab keyboard;
    PasteAccessWatcher watcher{poster, scheduler};
    FrontmostAppTracker tracker{workspace};
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<PermissionsManager> permissions;
    std::unique_ptr<AppState> appState;
    std::unique_ptr<AppStateIslandHost> island;
    std::unique_ptr<ClipboardIslandPresenter> presenter;
    ClipboardPaletteModel *model = nullptr;
    std::unique_ptr<ClipboardFullExpandedView> view;
};

void BM_OpenPaletteWithLargeImages(benchmark::State &state)
{
    largePNG();
    for (auto _ : state) {
        state.PauseTiming();
        auto palette = std::make_unique<Palette>();
        QCoreApplication::processEvents();
        const double idle = statusMB("VmRSS:");
        resetPeak();
        application().longestStepMs = 0;
        const double cpu = cpuSeconds();
        state.ResumeTiming();
        palette->open(state);
        state.PauseTiming();
        state.counters["cpu_s"] = cpuSeconds() - cpu;
        state.counters["peak_MB"] = statusMB("VmHWM:");
        state.counters["peak_over_idle_MB"] = statusMB("VmHWM:") - idle;
        state.counters["longest_step_ms"] = application().longestStepMs;
        palette.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPaletteWithLargeImages)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

} // namespace

BENCHMARK_MAIN();
