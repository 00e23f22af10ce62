// What the paste stack costs the main thread, where every step must fit well inside a 16 ms frame:
// - promising the next item (the write after each paste),
// - an app's request of a 20 MB image's PNG: once read ahead on the stack's worker (the usual case),
//   and when it comes before that read is done (the main thread then reads the file, bounded to
//   25 MB),
// - one frame of the panel with 100 queued items, drawn in software.
// Run from a Release build: build/rel/bench/Session/orbelle_bench_stack

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Clipboard/FileBookmarks.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeGlobalHotKeyBackend.h"
#include "App/Platform/fake/FakePasteboard.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Session/PasteStack.h"
#include "App/Session/PasteStackView.h"
#include "App/Shell/GlobalHotKeyCenter.h"
#include "bench/support/StillIslandHost.h"

namespace {

ClipboardItem item(ClipboardItemKind kind, const QString &text)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, now, now, std::nullopt, std::nullopt, false,
                         ClipboardItem::makeContentHash(kind, text.toUtf8()));
}

// A stack on the fakes, the panel left out.
struct Bench
{
    Bench()
    {
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            root.filePath(QStringLiteral("Clipboard")), &defaults, &AppSettings::of(defaults), &scheduler, &pasteboard, &workspace, &bookmarks});
        PasteStack::Environment environment;
        environment.store = store.get();
        environment.pasteboard = &pasteboard;
        environment.fileBookmarks = &bookmarks;
        environment.hotKeys = &hotKeys;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        environment.island = &island;
        environment.tracker = &tracker;
        environment.presenter = []() -> ClipboardIslandPresenter & { std::abort(); };
        stack = std::make_unique<PasteStack>(std::move(environment));
    }

    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakePasteboard pasteboard;
    FileBookmarks bookmarks{scheduler};
    FakeWorkspace workspace;
    FrontmostAppTracker tracker{workspace};
    StillIslandHost island{false};
    FakeGlobalHotKeyBackend backend;
    GlobalHotKeyCenter hotKeys{backend};
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<PasteStack> stack;
};

void BM_PromiseNext(benchmark::State &state)
{
    Bench bench;
    bench.stack->start({item(ClipboardItemKind::text, QStringLiteral("one")),
                        item(ClipboardItemKind::url, QStringLiteral("https://example.org/two"))});
    for (auto _ : state)
        bench.stack->reverse();   // promises the other head
}
BENCHMARK(BM_PromiseNext);

// The image's PNG as it was read ahead: what a request costs once the promise has settled.
void BM_ImageRequestReadAhead(benchmark::State &state)
{
    Bench bench;
    QImage noise(2600, 2000, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32 *>(noise.bits()), noise.sizeInBytes() / 4);
    ClipboardItem image = item(ClipboardItemKind::image, QString());
    image.setImageFileName(QStringLiteral("noise.png"));
    QDir().mkpath(bench.store->imagesDirectory());
    noise.save(bench.store->imageURL(QStringLiteral("noise.png")), "PNG", 0);
    bench.stack->start({image, item(ClipboardItemKind::text, QStringLiteral("next"))});
    for (auto _ : state) {
        state.PauseTiming();
        bench.stack->reverse();
        bench.stack->reverse();
        QThread::msleep(200);                 // the read ahead finishes
        QCoreApplication::processEvents();    // and is handed over
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.pasteboard.simulateRequest(PasteboardType::png));
    }
}
BENCHMARK(BM_ImageRequestReadAhead)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same request when it comes before the read ahead is done: the main thread reads the file.
void BM_FirstImageRequest(benchmark::State &state)
{
    Bench bench;
    // A PNG of about 20 MB: noise does not compress.
    QImage noise(2600, 2000, QImage::Format_ARGB32);
    auto *bits = reinterpret_cast<quint32 *>(noise.bits());
    QRandomGenerator random(7);
    random.fillRange(bits, noise.sizeInBytes() / 4);
    ClipboardItem image = item(ClipboardItemKind::image, QString());
    image.setImageFileName(QStringLiteral("noise.png"));
    QDir().mkpath(bench.store->imagesDirectory());
    noise.save(bench.store->imageURL(QStringLiteral("noise.png")), "PNG", 0);
    state.counters["png_bytes"] = double(QFile(bench.store->imageURL(QStringLiteral("noise.png"))).size());
    bench.stack->start({image, item(ClipboardItemKind::text, QStringLiteral("next"))});
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(200);
        QCoreApplication::processEvents();   // the earlier read ahead goes
        bench.stack->reverse();
        bench.stack->reverse();   // the image promised anew: its PNG not handed over yet
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.pasteboard.simulateRequest(PasteboardType::png));
    }
}
BENCHMARK(BM_FirstImageRequest)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PanelFrame(benchmark::State &state)
{
    Bench bench;
    QList<ClipboardItem> entries;
    for (int i = 0; i < 100; ++i)
        entries.append(item(ClipboardItemKind::text, QStringLiteral("Queued clip number %1 with some words").arg(i)));
    bench.stack->start(entries);
    PasteStackView view(*bench.stack, AppSettings::of(bench.defaults));
    view.resize(280, 320);
    QImage frame(280, 320, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        view.render(&frame);
    }
}
BENCHMARK(BM_PanelFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
