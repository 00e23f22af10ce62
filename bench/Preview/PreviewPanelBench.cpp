// Opening the preview of a large item: a 25 MB image and a text of 1,000,000 characters, shown in
// the preview view as the panel shows them. Release build; runs on the offscreen platform.
//
//   build/rel/bench/Preview/orbelle_bench_preview_panel
//
// Goals: the main thread's longest step under 16 ms; the time until the content is drawn is
// reported (the image is read scaled on a worker, the text filled in slices).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

#include "App/Content/AppIconCache.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeAppCatalog.h"
#include "App/Platform/fake/FakeDeviceOwnerAuth.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Preview/ClipboardPreviewController.h"
#include "App/Preview/ClipboardPreviewView.h"
#include "App/Content/FileThumbnailStore.h"
#include "App/Content/LinkPreviewStore.h"
#include "App/Preview/PreviewImageLoader.h"
#include "bench/support/BenchApplication.h"
#include "bench/support/MeteredApplication.h"

namespace {

using Clock = std::chrono::steady_clock;

// The benchmarks set longestStepMs to zero through this pointer just before an opening and read it
// afterwards.
MeteredApplication *app()
{
    return &meteredApplication("bench");
}

// The stores and fakes that every preview here shares. Only the image loader is left out, so that
// each benchmark decides how long its cache lives.
struct Setup
{
    // The application is made first, because the stores built after it are Qt objects that rely on
    // it.
    Setup()
    {
        app();
        store = std::make_unique<ClipboardHistoryStore>(
            ClipboardHistoryStore::Environment{folder.filePath(QStringLiteral("Clipboard")), &defaults, &AppSettings::of(defaults), &scheduler});
        LinkPreviewStore::Environment linkEnv;
        linkEnv.directory = folder.filePath(QStringLiteral("LinkPreviews"));
        linkEnv.settings = &AppSettings::of(defaults);
        linkEnv.scheduler = &scheduler;
        links = std::make_unique<LinkPreviewStore>(linkEnv);
        files = std::make_unique<FileThumbnailStore>(FileThumbnailStore::Environment{folder.filePath(QStringLiteral("t")), 1});
    }

    // Gathers pointers only, so the loader passed in must outlive the view made from the result.
    // Both benchmarks declare the loader before the view for that reason.
    ClipboardPreviewView::Environment environment(PreviewImageLoader &images)
    {
        ClipboardPreviewView::Environment env;
        env.store = store.get();
        env.links = links.get();
        env.files = files.get();
        env.icons = &icons;
        env.auth = &auth;
        env.workspace = &workspace;
        env.settings = &AppSettings::of(defaults);
        env.images = &images;
        return env;
    }

    QTemporaryDir folder;
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakeWorkspace workspace;
    FakeAppCatalog catalog;
    // Built from the catalog, which therefore has to be declared above it.
    AppIconCache icons{catalog};
    FakeDeviceOwnerAuth auth;
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<LinkPreviewStore> links;
    std::unique_ptr<FileThumbnailStore> files;
};

// Created on first use and kept until the process ends, so the picture that largeImage writes into
// its folder serves later calls too.
Setup &setup()
{
    static Setup *shared = new Setup;
    return *shared;
}

// A PNG of noise that compresses badly: about 25 MB on disk.
QString largeImage(QSize &pixels)
{
    // The file goes into the store's own image folder because the item names it by file name
    // alone.
    const QString directory = setup().store->imagesDirectory();
    const QString path = directory + QStringLiteral("/large.png");
    // 2900 x 2900 is 8.41 million pixels; at 3 bytes each that is about 25.2 MB, and noise hardly
    // shrinks below it. The size is set even when the file already exists, since the caller needs
    // it either way.
    pixels = QSize(2900, 2900);
    if (!QFile::exists(path)) {
        QDir().mkpath(directory);
        QImage noise(pixels, QImage::Format_RGB32);
        // The fixed seed gives the same picture, and so the same file size, in every run.
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y) {
            // An RGB32 row holds one 32-bit value per pixel, so it can be written as whole
            // numbers. The mask below sets the unused top byte to 0xff, as the format expects.
            auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = random.generate() | 0xff000000u;
        }
        noise.save(path, "PNG", 0);
    }
    return path;
}

// Leaves every optional field but the text empty and the content hash blank. For a picture, the
// caller adds the file name and pixel size afterwards.
ClipboardItem itemOf(ClipboardItemKind kind, const std::optional<QString> &text)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return ClipboardItem(QUuid::createUuid(), kind, text, {}, {}, {}, {}, {}, {}, {}, now, now, {}, {}, false,
                         QString());
}

// Each pass opens the picture in a new view with a new loader, then runs events until the loader
// reports it ready and paints once more.
void BM_OpenLargeImage(benchmark::State &state)
{
    QSize pixels;
    const QString path = largeImage(pixels);
    ClipboardItem picture = itemOf(ClipboardItemKind::image, std::nullopt);
    picture.setImageFileName(QStringLiteral("large.png"));
    picture.setImagePixelWidth(pixels.width());
    picture.setImagePixelHeight(pixels.height());
    // Computed once before the loop, so working out the size is not part of the opening. The
    // rectangle stands for the screen area the panel may use.
    const QSizeF size = ClipboardPreviewController::preferredSize(picture, QRectF(0, 0, 1440, 875), *setup().links,
                                                                  *setup().files);
    // Declared outside the loop but overwritten in each pass, so the counters show the last of the
    // three openings.
    double longest = 0, drawn = 0;
    for (auto _ : state) {
        PreviewImageLoader images;   // cold: nothing cached
        bool ready = false;
        // Connected before setItem starts the loading, so the signal cannot be missed.
        QObject::connect(&images, &PreviewImageLoader::imageReady, [&] { ready = true; });
        ClipboardPreviewView view(setup().environment(images));
        view.resize(size.toSize());
        view.show();
        // Reset after show, so creating and showing the window does not count as a step of the
        // opening.
        app()->longestStepMs = 0;
        const auto start = Clock::now();
        view.setItem(picture);
        view.repaint();
        // setItem and repaint are called straight from here and not from an event handler, so the
        // metered application cannot see them as one step. The clock measures the two together.
        double firstStep = msSince(start);
        // There is no time limit; the loop ends only when imageReady has set the flag.
        while (!ready)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Paints at once instead of waiting for a scheduled update, so the time below includes
        // drawing the loaded picture.
        view.contentView()->repaint();
        drawn = msSince(start);
        longest = std::max({app()->longestStepMs, firstStep});
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["drawn_ms"] = drawn;
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
// The count is fixed because one opening is long, and the library would otherwise choose the
// number of passes itself.
BENCHMARK(BM_OpenLargeImage)->Unit(benchmark::kMillisecond)->Iterations(3);

// Measures two moments of each opening: when the first part of the text is painted, and when the
// document holds all of it.
void BM_OpenMillionCharacterText(benchmark::State &state)
{
    QString text;
    text.reserve(1000000);
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog while the preview fills in slices\n");
    // Each line has 78 characters, so 12,820 of them make 999,960, and the 40 left are filled with
    // x to reach exactly 1,000,000.
    while (text.size() + line.size() <= 1000000)
        text += line;
    text += QString(1000000 - text.size(), QLatin1Char('x'));
    const ClipboardItem long_ = itemOf(ClipboardItemKind::text, text);
    PreviewImageLoader images;
    const QSizeF size = ClipboardPreviewController::preferredSize(long_, QRectF(0, 0, 1440, 875), *setup().links,
                                                                  *setup().files);
    double longest = 0, firstDrawn = 0, complete = 0;
    for (auto _ : state) {
        ClipboardPreviewView view(setup().environment(images));
        view.resize(size.toSize());
        view.show();
        // Lets the events caused by showing the window run first, so they do not end up in the
        // longest step.
        QCoreApplication::processEvents();
        app()->longestStepMs = 0;
        const auto start = Clock::now();
        view.setItem(long_);
        view.repaint();
        view.contentView()->repaint();
        firstDrawn = msSince(start);
        // The cast is unchecked: it holds only while the view shows text in a QPlainTextEdit. It
        // has to follow setItem, which puts the content in place.
        auto *edit = static_cast<QPlainTextEdit *>(view.contentView());
        // A document counts its closing paragraph mark too, so the full text gives 1,000,001, just
        // past the limit. Running events is what lets the remaining slices be added.
        while (edit->document()->characterCount() < text.size())
            QCoreApplication::processEvents();
        complete = msSince(start);
        // The first fill and paint ran outside any event, so their time is compared with the
        // longest event by hand.
        longest = std::max(app()->longestStepMs, firstDrawn);
    }
    state.counters["longest_step_ms"] = longest;
    state.counters["first_drawn_ms"] = firstDrawn;
    state.counters["complete_ms"] = complete;
}
BENCHMARK(BM_OpenMillionCharacterText)->Unit(benchmark::kMillisecond)->Iterations(3);

// The text is a single line without spaces or breaks, so measuring it finds no word or line end in
// a million characters. No view is made; only the size calculation is timed.
void BM_PreferredSizeMillionCharacters(benchmark::State &state)
{
    const ClipboardItem long_ = itemOf(ClipboardItemKind::text, QString(1000000, QLatin1Char('a')));
    for (auto _ : state)
        benchmark::DoNotOptimize(ClipboardPreviewController::preferredSize(long_, QRectF(0, 0, 1440, 875),
                                                                           *setup().links, *setup().files));
}
BENCHMARK(BM_PreferredSizeMillionCharacters)->Unit(benchmark::kMicrosecond);

} // namespace
