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

#include "App/Island/AnimationFrames.h"
#include "App/Platform/AppSettings.h"
#include "App/Island/IslandContainerView.h"
#include "App/Island/IslandPanel.h"
#include "App/Palette/ClipboardCardStrip.h"
#include "App/Palette/ClipboardFullExpandedView.h"
#include "App/Island/AppState.h"
#include "bench/support/BenchApplication.h"
#include "bench/support/PaletteFixture.h"

using namespace std::chrono_literals;

namespace {

// The island on a display without a notch, in its open-size panel, closed, over a history of 500
// items (the palette shows 120 of them), on a clock the benchmark moves.
struct Island : PaletteFixture
{
    explicit Island(bool compositing) : PaletteFixture(500)
    {
        IslandContent content;
        content.makePalette = [this](QWidget *parent) -> QWidget * {
            palette = makePalette(parent);
            return palette;
        };
        panel = std::make_unique<IslandPanel>();
        panel->setCompositing(compositing);
        container = new IslandContainerView(appState.get(), store.get(), &AppSettings::of(defaults), &scheduler, panel.get(), content);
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

    std::unique_ptr<IslandPanel> panel;
    IslandContainerView *container = nullptr;
    ClipboardFullExpandedView *palette = nullptr;
};

void application()
{
    guiApplication("orbelle_bench_island_animation");
}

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
    application();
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
    application();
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
