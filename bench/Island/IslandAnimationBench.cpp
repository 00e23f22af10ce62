// What one frame of the island's opening costs on the main thread, drawn in software on the
// offscreen platform (Release build): the island in its panel, opened by the hot key's animation
// (the default spring) with 120 cards in the palette; each iteration is one 16 ms frame: the
// island's step (outline, shadows, the layers' blur and fade) and the cards' entrance, then the
// panel painted. Goal under 8 ms a frame; the slowest frame's time on the CPU is reported as well.
//   with a compositor: the palette drawn through its blur-fade, the shadows, translucency;
//   without one: the window's shape moved, the layers at once.
// Run: build/rel/bench/Island/orbelle_bench_island_animation
//
// The wake-ups at rest after the island's animations are measured on a real X server:
// bench/measure_app.py idle --after-palette.

#include <memory>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <ctime>
#include <QTemporaryDir>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Island/AnimationFrames.h"
#include "App/Island/IslandContainerView.h"
#include "App/Island/IslandPanel.h"
#include "App/Island/StripScrollAnimator.h"
#include "App/Palette/ClipboardCardStrip.h"
#include "App/Palette/ClipboardFullExpandedView.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeKeyboardGrab.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Session/AppStateIslandHost.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Shell/AppState.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"

using namespace std::chrono_literals;

namespace {

QString sampleText(int i)
{
    switch (i % 5) {
    case 0: return QStringLiteral("Meeting notes %1: review the clipboard history design and ship it").arg(i);
    case 1: return QStringLiteral("https://example.org/articles/%1?ref=palette&page=%2").arg(i).arg(i % 17);
    case 2: return QStringLiteral("for (int k = 0; k < %1; ++k) { total += values[k] * weight; }").arg(i);
    case 3: return QStringLiteral("#%1").arg(i * 2654435761u % 0xFFFFFF, 6, 16, QLatin1Char('0'));
    default: return QStringLiteral("order-%1-Ünïcode-Straße-%2").arg(i).arg(i * 7);
    }
}

ClipboardItemKind sampleKind(int i)
{
    switch (i % 5) {
    case 1: return ClipboardItemKind::url;
    case 2: return ClipboardItemKind::code;
    case 3: return ClipboardItemKind::color;
    default: return ClipboardItemKind::text;
    }
}

QApplication &application()
{
    static int argc = 3;
    static char arg0[] = "orbelle_bench_island_animation", arg1[] = "-platform", arg2[] = "offscreen";
    static char *argv[] = {arg0, arg1, arg2, nullptr};
    // Never destroyed: the process ends with it.
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

// The island on a display without a notch, in its open-size panel, closed, over a history of 500
// items (the palette shows 120 of them), on a clock the benchmark moves.
struct Island
{
    explicit Island(bool compositing)
    {
        application();
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            folder.path() + QStringLiteral("/Clipboard"), &defaults, &scheduler});
        const QDateTime now = scheduler.now();
        store->replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &) {
            for (int i = 0; i < 500; ++i) {
                const QString text = sampleText(i);
                const QDateTime used = now.addSecs(-qint64(i) * 1037);
                items.append(ClipboardItem(
                    QUuid::createUuid(), sampleKind(i), text, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, QStringLiteral("com.example.app%1").arg(i % 20),
                    QStringLiteral("App %1").arg(i % 20), used, used, std::nullopt, std::nullopt, false,
                    ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8())));
            }
        });
        QCoreApplication::processEvents();
        PermissionsManager::Environment permissionsEnv;
        permissionsEnv.poster = &poster;
        permissionsEnv.defaults = &defaults;
        permissionsEnv.scheduler = &scheduler;
        permissions = std::make_unique<PermissionsManager>(permissionsEnv);
        appState = std::make_unique<AppState>(AppState::Environment{&defaults, &scheduler});
        host = std::make_unique<AppStateIslandHost>(*appState);
        presenter = std::make_unique<ClipboardIslandPresenter>(ClipboardIslandPresenter::Environment{
            store.get(), host.get(), &scheduler, &workspace, &keyboard, &poster, &watcher, permissions.get(),
            &tracker, [] { return nullptr; }, [] {}, [](const QWidget *) { return false; }});

        IslandContent content;
        content.makePalette = [this](QWidget *parent) -> QWidget * {
            ClipboardFullExpandedView::Environment environment;
            environment.scroller = &scroller;
            palette = new ClipboardFullExpandedView(presenter.get(), &presenter->model(), store.get(), appState.get(),
                                                    &watcher, environment, parent);
            return palette;
        };
        panel = std::make_unique<IslandPanel>();
        panel->setCompositing(compositing);
        container = new IslandContainerView(appState.get(), store.get(), &scheduler, panel.get(), content);
        container->resize(1088, 306);
        panel->setRootView(container);
        panel->setFrame(QRect(0, 0, 1088, 306));
        panel->show();
        settle();
    }

    void settle()
    {
        scheduler.advance(3s);
        QCoreApplication::processEvents();
    }
    // Closed at once, then opened as the hot key opens it; its first frame painted.
    void reopen()
    {
        appState->setState(IslandState::compact);
        settle();
        appState->withIslandAnimation([this] { appState->setState(IslandState::fullExpanded); });
        QCoreApplication::processEvents();
    }
    // One frame: the clock moves a frame on (the island's and the cards' steps run), the panel
    // is painted.
    void frame()
    {
        scheduler.advance(AnimationFrames::interval);
        QCoreApplication::processEvents();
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
    std::unique_ptr<AppStateIslandHost> host;
    std::unique_ptr<ClipboardIslandPresenter> presenter;
    std::unique_ptr<IslandPanel> panel;
    IslandContainerView *container = nullptr;
    ClipboardFullExpandedView *palette = nullptr;
};

// The main thread's time on the CPU, in nanoseconds: on a busy machine the wall clock also counts
// the time other processes had the CPU.
qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void openingFrames(benchmark::State &state, bool compositing)
{
    Island island(compositing);
    // One whole opening first: glyphs, card pictures and caches made once per run are not frames.
    island.reopen();
    while (island.container->isAnimating())
        island.frame();
    island.reopen();
    qint64 slowest = 0;
    for (auto _ : state) {
        if (!island.container->isAnimating()) {
            state.PauseTiming();
            island.reopen();
            state.ResumeTiming();
        }
        const qint64 start = threadCpuNanoseconds();
        island.frame();
        slowest = std::max(slowest, threadCpuNanoseconds() - start);
    }
    state.counters["cards"] = island.palette->strip()->count();
    state.counters["slowest_cpu_ms"] = double(slowest) / 1e6;
}

void BM_IslandOpeningFrame120Cards(benchmark::State &state)
{
    openingFrames(state, true);
}
BENCHMARK(BM_IslandOpeningFrame120Cards)->Unit(benchmark::kMillisecond);

void BM_IslandOpeningFrame120CardsWithoutCompositor(benchmark::State &state)
{
    openingFrames(state, false);
}
BENCHMARK(BM_IslandOpeningFrame120CardsWithoutCompositor)->Unit(benchmark::kMillisecond);

// Only for comparison: the open island painted still.
void BM_IslandStillFrame120Cards(benchmark::State &state)
{
    Island island(true);
    island.appState->setState(IslandState::fullExpanded);
    island.settle();
    for (auto _ : state) {
        island.container->update();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_IslandStillFrame120Cards)->Unit(benchmark::kMillisecond);

} // namespace
