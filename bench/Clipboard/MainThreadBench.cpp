// The main thread while other apps misbehave or copy large things, and while images are written
// back and thumbnailed: on the real X11 backends with the Qt scheduler, as the app runs.
//
// Counters, per scenario:
//   longest_step_ms  the longest single event the main thread handled (QApplication::notify)
//   longest_gap_ms   the longest time between two ticks of a 1 ms timer, less 1 ms: everything
//                    that kept the main thread from its event loop, scheduling noise included
//   latency_ms       copy by another app -> item in `items`
//   peak_over_idle_MB  the process's peak resident memory during the scenario, above its resident
//                    memory before it
// Needs an X display (scripts/bench-main-thread runs one under Xvfb) and xclip. Release build.

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/x11/X11Pasteboard.h"
#include "App/Platform/x11/X11Workspace.h"
#include "bench/support/BenchApplication.h"
#include "bench/support/MeteredApplication.h"
#include "bench/support/ProcessMemory.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

MeteredApplication *displayApp()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    MeteredApplication &app = meteredApplication("orbelle_bench_main_thread", "xcb");
    app.namesSteps = true;   // each scenario's label says what its longest step was
    return &app;
}

// The main thread's longest step and gap while `run` runs the event loop.
class Meter
{
public:
    Meter()
    {
        displayApp()->longestStepMs = 0;
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (m_last)
                m_longestGapMs = std::max(m_longestGapMs,
                                          std::chrono::duration<double, std::milli>(now - *m_last).count() - 1.0);
            m_last = now;
        });
        m_timer.start();
    }
    // Runs the event loop until `done` holds or `ms` pass.
    template <typename Predicate>
    bool runUntil(Predicate done, int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    void runFor(int ms)
    {
        runUntil([] { return false; }, ms);
    }
    void report(benchmark::State &state) const
    {
        state.counters["longest_step_ms"] = displayApp()->longestStepMs;
        state.counters["longest_gap_ms"] = std::max(0.0, m_longestGapMs);
        state.SetLabel(displayApp()->longestStep.toStdString());
    }

private:
    QTimer m_timer;
    std::optional<Clock::time_point> m_last;
    double m_longestGapMs = 0;
};

// The store as the app builds it: real clipboard, workspace and main-queue scheduler, polling.
struct App
{
    App()
    {
        pasteboard = std::make_unique<X11Pasteboard>(ClipboardCapture::readPlan());
        ClipboardHistoryStore::Environment environment;
        environment.storageDirectory = folder.filePath(QStringLiteral("Clipboard"));
        environment.defaults = &defaults;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &QtScheduler::main();
        environment.pasteboard = pasteboard.get();
        environment.workspace = &workspace;
        store = std::make_unique<ClipboardHistoryStore>(environment);
        store->startMonitoring();
    }
    ~App()
    {
        store->flushPendingSave();
        store.reset();
        pasteboard.reset();
    }
    QTemporaryDir folder;
    UserDefaults defaults;
    X11Workspace workspace;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<ClipboardHistoryStore> store;
};

// Another app on the clipboard: xclip offering a file's bytes as one type; stopped by its pid.
class Xclip
{
public:
    Xclip(const QString &type, const QString &path)
    {
        m_process.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                                  QStringLiteral("-t"), type, QStringLiteral("-i"), path,
                                                  QStringLiteral("-quiet")});
        m_process.waitForStarted(5000);
    }
    ~Xclip()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
};

// An app that takes the clipboard and never answers anything: a connection whose events are never
// read.
class SilentOwner
{
public:
    SilentOwner() : m_c(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_window_t window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "CLIPBOARD";
        auto *atom = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, false, sizeof name - 1, name), nullptr);
        xcb_set_selection_owner(m_c, window, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        xcb_flush(m_c);
    }
    ~SilentOwner() { xcb_disconnect(m_c); }

private:
    xcb_connection_t *m_c;
};

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

QByteArray encodedPNG(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A 4K screenshot: flat window areas and text, with a photo-like noisy region.
const QByteArray &screenshot4K()
{
    static const QByteArray png = [] {
        QImage image(3840, 2160, QImage::Format_RGB32);
        image.fill(QColor(236, 236, 236));
        QPainter painter(&image);
        for (int i = 0; i < 12; ++i) {
            painter.fillRect(120 + i * 240, 100 + i * 120, 1400, 900, QColor::fromHsv(i * 30, 40, 250));
            painter.drawText(160 + i * 240, 160 + i * 120, QStringLiteral("A window with some text %1").arg(i));
        }
        painter.end();
        QRandomGenerator random(7);
        for (int y = 1000; y < 1900; ++y)
            random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)) + 1800, 1600);
        return encodedPNG(image);
    }();
    return png;
}

// About 20 MB of PNG: noise does not compress.
const QByteArray &twentyMegabytePNG()
{
    static const QByteArray png = [] {
        QImage image(2240, 2240, QImage::Format_ARGB32);
        QRandomGenerator random(42);
        for (int y = 0; y < image.height(); ++y)
            random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), image.width());
        return encodedPNG(image);
    }();
    return png;
}

ClipboardItem imageItem(const QString &fileName, QSize size)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt,
                         std::nullopt, fileName, size.width(), size.height(), std::nullopt,
                         std::nullopt, now, now, std::nullopt, std::nullopt, false,
                         ClipboardItem::makeContentHash(ClipboardItemKind::image, fileName.toUtf8()));
}

#define NEEDS_DISPLAY(state)                                                                     \
    if (!displayApp()) {                                                                         \
        state.SkipWithError("needs an X display: DISPLAY is not set (run under Xvfb)");          \
        return;                                                                                  \
    }

// (a) An owner that never answers, and a copy by another app half a second later.
void BM_SilentOwnerThenCopy(benchmark::State &state)
{
    NEEDS_DISPLAY(state)
    for (auto _ : state) {
        App app;
        QTemporaryDir dir;
        const QString text = writeFile(dir, QStringLiteral("t"), "copied after the silent one");
        Meter meter;
        SilentOwner silent;
        meter.runFor(500);
        const auto copied = Clock::now();
        Xclip copy(QStringLiteral("UTF8_STRING"), text);
        const bool captured = meter.runUntil([&] { return app.store->items().size() == 1; }, 10000);
        state.counters["latency_ms"] = msSince(copied);
        meter.runFor(2500);   // past the silent owner's answer limit
        meter.report(state);
        if (!captured)
            state.SkipWithError("the copy after the silent owner was not captured");
    }
}
BENCHMARK(BM_SilentOwnerThenCopy)->Unit(benchmark::kMillisecond)->Iterations(1);

// (b) Another app offers 100 MB of text.
void BM_HundredMegabyteText(benchmark::State &state)
{
    NEEDS_DISPLAY(state)
    for (auto _ : state) {
        App app;
        QTemporaryDir dir;
        const QString text = writeFile(dir, QStringLiteral("t"), QByteArray(100'000'000, 'a'));
        Meter meter;
        meter.runFor(200);
        const double idle = processStatusMB("VmRSS:");
        resetPeakMemory();
        const qint64 before = app.pasteboard->changeCount();
        Xclip copy(QStringLiteral("UTF8_STRING"), text);
        const bool seen = meter.runUntil([&] { return app.pasteboard->changeCount() > before; }, 20000);
        meter.runFor(1000);   // past the next poll tick
        state.counters["peak_over_idle_MB"] = processStatusMB("VmHWM:") - idle;
        meter.report(state);
        if (!seen || !app.store->items().isEmpty())
            state.SkipWithError("the large text was not seen, or was captured");
    }
}
BENCHMARK(BM_HundredMegabyteText)->Unit(benchmark::kMillisecond)->Iterations(1);

// (c) A 4K image item copied back, pasted by another app as PNG, TIFF made meanwhile.
void BM_ImageWriteBack4K(benchmark::State &state)
{
    NEEDS_DISPLAY(state)
    const QByteArray &png = screenshot4K();
    for (auto _ : state) {
        App app;
        const QString fileName = QStringLiteral("4K.png");
        QDir().mkpath(app.store->imagesDirectory());
        {
            QFile file(app.store->imageURL(fileName));
            file.open(QIODevice::WriteOnly);
            file.write(png);
        }
        const ClipboardItem item = imageItem(fileName, QSize(3840, 2160));
        app.store->insert(item);
        Meter meter;
        meter.runFor(200);
        const double idle = processStatusMB("VmRSS:");
        resetPeakMemory();
        const auto start = Clock::now();
        const bool written = app.store->copyToPasteboard(item, false);
        state.counters["copy_call_ms"] = msSince(start);
        QProcess paste;
        paste.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                              QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("image/png")});
        QByteArray pastedBytes;
        meter.runUntil([&] {
            pastedBytes += paste.readAllStandardOutput();
            return paste.state() == QProcess::NotRunning;
        }, 20000);
        pastedBytes += paste.readAllStandardOutput();
        const bool pasted = pastedBytes == png;
        const bool tiff = meter.runUntil([&] { return app.pasteboard->types().contains(PasteboardType::tiff); }, 20000);
        meter.runFor(200);
        state.counters["png_MB"] = double(png.size()) / 1e6;
        state.counters["tiff_MB"] = double(app.pasteboard->data(PasteboardType::tiff).size()) / 1e6;
        state.counters["peak_over_idle_MB"] = processStatusMB("VmHWM:") - idle;
        state.counters["held_after_MB"] = processStatusMB("VmRSS:") - idle;
        meter.report(state);
        if (!written)
            state.SkipWithError("the image was not written");
        else if (!pasted)
            state.SkipWithError("another app did not paste the PNG");
        else if (!tiff)
            state.SkipWithError("no TIFF was offered");
    }
}
BENCHMARK(BM_ImageWriteBack4K)->Unit(benchmark::kMillisecond)->Iterations(1);

// (d) 120 thumbnails of 4K images asked for at once, as a strip of cards would.
void BM_Thumbnails120(benchmark::State &state)
{
    NEEDS_DISPLAY(state)
    const QByteArray &png = screenshot4K();
    for (auto _ : state) {
        App app;
        QDir().mkpath(app.store->imagesDirectory());
        QList<ClipboardItem> items;
        for (int i = 0; i < 120; ++i) {
            const QString name = QStringLiteral("T%1.png").arg(i);
            QFile file(app.store->imageURL(name));
            file.open(QIODevice::WriteOnly);
            file.write(png);
            items.append(imageItem(name, QSize(3840, 2160)));
        }
        int ready = 0;
        QObject::connect(app.store.get(), &ClipboardHistoryStore::thumbnailReady, [&ready] { ++ready; });
        Meter meter;
        meter.runFor(100);
        const auto start = Clock::now();
        for (const ClipboardItem &item : items)
            app.store->thumbnail(item, 420);
        state.counters["request_120_ms"] = msSince(start);
        const bool all = meter.runUntil([&] { return ready == 120; }, 120000);
        state.counters["delivered"] = ready;
        state.counters["all_delivered_ms"] = msSince(start);
        state.counters["decoders"] = ClipboardMedia::thumbnailDecoderCount();
        meter.report(state);
        if (!all)
            state.SkipWithError("not every thumbnail arrived");
    }
}
BENCHMARK(BM_Thumbnails120)->Unit(benchmark::kMillisecond)->Iterations(1);

// (e) Another app copies a 20 MB PNG.
void BM_TwentyMegabytePNGCopy(benchmark::State &state)
{
    NEEDS_DISPLAY(state)
    for (auto _ : state) {
        App app;
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("i.png"), twentyMegabytePNG());
        Meter meter;
        meter.runFor(200);
        const auto copied = Clock::now();
        Xclip copy(QStringLiteral("image/png"), path);
        const bool captured = meter.runUntil([&] { return app.store->items().size() == 1; }, 30000);
        state.counters["latency_ms"] = msSince(copied);
        state.counters["png_MB"] = double(twentyMegabytePNG().size()) / 1e6;
        meter.runFor(500);
        meter.report(state);
        if (!captured)
            state.SkipWithError("the image was not captured");
    }
}
BENCHMARK(BM_TwentyMegabytePNGCopy)->Unit(benchmark::kMillisecond)->Iterations(1);

// Capture latency of ordinary text copies: copy by another app -> item in `items`.
void BM_TextCaptureLatency(benchmark::State &state)
{
    NEEDS_DISPLAY(state)
    for (auto _ : state) {
        App app;
        QTemporaryDir dir;
        Meter meter;
        double worst = 0, total = 0;
        const int copies = 10;
        for (int i = 0; i < copies; ++i) {
            const QString path = writeFile(dir, QStringLiteral("t%1").arg(i), QByteArray("text copy ") + QByteArray::number(i));
            meter.runFor(int(QRandomGenerator::global()->bounded(300)));
            const auto copied = Clock::now();
            Xclip copy(QStringLiteral("UTF8_STRING"), path);
            if (!meter.runUntil([&] { return app.store->items().size() == i + 1; }, 5000)) {
                state.SkipWithError("a copy was not captured");
                return;
            }
            const double latency = msSince(copied);
            worst = std::max(worst, latency);
            total += latency;
        }
        state.counters["latency_max_ms"] = worst;
        state.counters["latency_mean_ms"] = total / copies;
        meter.report(state);
    }
}
BENCHMARK(BM_TextCaptureLatency)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
