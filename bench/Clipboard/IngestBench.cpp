// What a copy costs the main thread: reading the clipboard under the capture rules and ingesting
// the result, on the in-memory clipboard. Run from a Release build.

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "App/Clipboard/ClipboardCapture.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakePasteboard.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "bench/Clipboard/AllocationCounter.h"
#include "bench/support/BenchApplication.h"

namespace {

// A store on a temporary folder whose clock never moves: the debounced history save stays
// pending, so what is measured is the main thread's part alone.
struct Bench
{
    Bench()
    {
        coreApplication("orbelle_bench_ingest");
        workspace.setFrontmostApplication(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            folder.filePath(QStringLiteral("Clipboard")), &defaults, &AppSettings::of(defaults), &scheduler, &pasteboard, &workspace});
    }

    ClipboardCaptureOutcome read() const
    {
        return ClipboardCapture::read(pasteboard, QStringLiteral("org.example.Editor"), true,
                                      {}, ClipboardCaptureLimits{});
    }

    QTemporaryDir folder;
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    std::unique_ptr<ClipboardHistoryStore> store;
};

// The store's share of a tick that finds no copy (the clipboard and workspace are fakes here; their
// real backends are measured in orbelle_bench_capture), run by the fake clock.
void BM_PollTickWithoutChange(benchmark::State &state)
{
    Bench bench;
    bench.pasteboard.simulateCopy({{QStringLiteral("text/plain"), "already there"}});
    bench.store->startMonitoring();
    bench.scheduler.advance(ClipboardMonitor::pollInterval);   // remembers the frontmost app
    // The store's start-up work on its save queue's thread is done before the count starts: it is
    // not a tick's, and would otherwise fall into the loop now and then.
    bench.store->saveQueue().flush();
    const std::uint64_t before = AllocationCounter::count();
    for (auto _ : state)
        bench.scheduler.advance(ClipboardMonitor::pollInterval);
    state.counters["allocs/iter"] =
        double(AllocationCounter::count() - before) / double(state.iterations());
    if (!bench.store->items().isEmpty())
        state.SkipWithError("a tick without a change captured something");
}
BENCHMARK(BM_PollTickWithoutChange);

// Prose in lines of some sixty characters, 1,000,000 UTF-16 units in all.
QByteArray millionCharacterText(int variant)
{
    static const QByteArray line = "The quick brown fox jumps over the lazy dog, again and again.\n";
    QByteArray text = QByteArray::number(variant) + ' ';
    text.reserve(1'000'000);
    while (text.size() + line.size() <= 1'000'000)
        text += line;
    text += QByteArray(1'000'000 - text.size(), 'x');
    return text;
}

void BM_CaptureAndIngestMillionCharacterText(benchmark::State &state)
{
    Bench bench;
    int variant = 0;
    double readSeconds = 0, ingestSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        state.PauseTiming();
        bench.pasteboard.simulateCopy({{QStringLiteral("text/plain"), millionCharacterText(++variant)}});
        state.ResumeTiming();

        const auto start = Clock::now();
        ClipboardCaptureOutcome outcome = bench.read();
        if (!outcome.isCaptured()) {
            state.SkipWithError("the text was not captured");
            break;
        }
        const auto read = Clock::now();
        bench.store->ingest(std::move(outcome).takeCapture(), QStringLiteral("org.example.Editor"),
                            QStringLiteral("Editor"), bench.scheduler.now());
        const auto ingested = Clock::now();
        readSeconds += std::chrono::duration<double>(read - start).count();
        ingestSeconds += std::chrono::duration<double>(ingested - read).count();
    }
    state.counters["items"] = double(bench.store->items().size());
    state.counters["read_ms"] = readSeconds / double(state.iterations()) * 1e3;
    state.counters["ingest_ms"] = ingestSeconds / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_CaptureAndIngestMillionCharacterText)->Unit(benchmark::kMillisecond)->Iterations(30);

// The same text copied again: the duplicate refresh.
void BM_CaptureAndRefreshMillionCharacterText(benchmark::State &state)
{
    Bench bench;
    bench.pasteboard.simulateCopy({{QStringLiteral("text/plain"), millionCharacterText(0)}});
    bench.store->ingest(bench.read().capture(), std::nullopt, std::nullopt, bench.scheduler.now());
    for (auto _ : state) {
        ClipboardCaptureOutcome outcome = bench.read();
        bench.store->ingest(outcome.capture(), std::nullopt, std::nullopt, bench.scheduler.now());
    }
    state.counters["items"] = double(bench.store->items().size());
}
BENCHMARK(BM_CaptureAndRefreshMillionCharacterText)->Unit(benchmark::kMillisecond)->Iterations(30);

// Random pixels compress to nothing: an image of about 20 MB as PNG.
QByteArray twentyMegabytePNG()
{
    QImage image(2240, 2240, QImage::Format_ARGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < image.height(); ++y)
        random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), image.width());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return bytes;
}

// The main thread's share of an image copy: reading it (which hashes the bytes) and handing it to
// the save queue. The decode and the write of the file are measured apart, on the save queue.
void BM_ImageIngestMainThread(benchmark::State &state)
{
    static const QByteArray png = twentyMegabytePNG();
    Bench bench;
    double readSeconds = 0, ingestSeconds = 0, backgroundSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        state.PauseTiming();
        bench.store->clearHistory(false);
        bench.store->saveQueue().flush();
        bench.pasteboard.simulateCopy({{QStringLiteral("image/png"), png}});
        state.ResumeTiming();

        const auto start = Clock::now();
        ClipboardCaptureOutcome outcome = bench.read();
        const auto read = Clock::now();
        bench.store->ingest(std::move(outcome).takeCapture(), std::nullopt, std::nullopt,
                            bench.scheduler.now());
        const auto ingested = Clock::now();

        state.PauseTiming();
        bench.store->saveQueue().flush();
        const auto written = Clock::now();
        QCoreApplication::sendPostedEvents();
        if (bench.store->items().size() != 1)
            state.SkipWithError("the image was not stored");
        readSeconds += std::chrono::duration<double>(read - start).count();
        ingestSeconds += std::chrono::duration<double>(ingested - read).count();
        backgroundSeconds += std::chrono::duration<double>(written - ingested).count();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["png_MB"] = double(png.size()) / 1e6;
    state.counters["read_ms"] = readSeconds / n * 1e3;
    state.counters["ingest_ms"] = ingestSeconds / n * 1e3;
    state.counters["save_queue_ms"] = backgroundSeconds / n * 1e3;
}
BENCHMARK(BM_ImageIngestMainThread)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
