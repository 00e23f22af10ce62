// What the palette's card strip costs on the main thread, drawn in software on the offscreen
// platform (Release build):
//   keystroke: one letter typed into the search (the model's results recomputed once) until the
//     strip shows its new cards, painted into an image: 5,000 history items; goal under 8 ms;
//   entrance frame: one 16 ms step of the cards' entrance with a full row of 120 cards (the
//     visible ones drawn from their snapshots); goal under 8 ms.
// Run: build/rel/bench/Palette/orbelle_bench_palette_strip

#include <memory>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "App/Palette/ClipboardFullExpandedView.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/ClipboardPaletteModel.h"
#include "bench/support/BenchApplication.h"
#include "bench/support/PaletteFixture.h"

using namespace std::chrono_literals;

namespace {

// The palette as the island shows it (984 x 252), on screen, over a store of `count` items, on a
// clock the benchmark moves.
struct Palette : PaletteFixture
{
    explicit Palette(int count) : PaletteFixture(count)
    {
        model = &presenter->model();
        view = showPalette();
        QCoreApplication::processEvents();
        scheduler.advance(0ms);
        scheduler.advance(2s);   // past the entrance
        image = QImage(view->size(), QImage::Format_ARGB32_Premultiplied);
    }

    // The strip as the screen shows it, drawn into the image.
    void paintStrip()
    {
        image.fill(Qt::black);
        ClipboardCardStrip *strip = view->strip();
        strip->viewport()->render(&image, strip->geometry().topLeft());
    }

    ClipboardPaletteModel *model = nullptr;
    std::unique_ptr<ClipboardFullExpandedView> view;
    QImage image;
};

void application()
{
    guiApplication("orbelle_bench_palette_strip");
}

void BM_KeystrokeToPaintedStrip(benchmark::State &state)
{
    application();
    Palette palette(5000);
    const QString word = QStringLiteral("notes");
    QStringList prefixes;
    for (qsizetype n = 0; n <= word.size(); ++n)
        prefixes.append(word.left(n));
    palette.model->setQuery(word);   // the search index is built once, as after a change
    qsizetype next = 0;
    for (auto _ : state) {
        palette.model->setQuery(prefixes.at(next));
        palette.paintStrip();
        next = (next + 1) % prefixes.size();
        benchmark::DoNotOptimize(palette.image.constBits());
    }
}
BENCHMARK(BM_KeystrokeToPaintedStrip)->Unit(benchmark::kMillisecond);

void BM_EntranceFrame120Cards(benchmark::State &state)
{
    application();
    Palette palette(500);
    ClipboardCardStrip *strip = palette.view->strip();
    const auto restart = [&] {
        strip->setCardsShown(false, false);
        strip->setCardsShown(true, true);
    };
    restart();
    for (auto _ : state) {
        if (!strip->isEntering()) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        palette.scheduler.advance(16ms);
        palette.paintStrip();
        benchmark::DoNotOptimize(palette.image.constBits());
    }
    state.counters["cards"] = strip->count();
}
BENCHMARK(BM_EntranceFrame120Cards)->Unit(benchmark::kMillisecond);

// Only for comparison: the same row painted still, without an entrance.
void BM_StillFrame120Cards(benchmark::State &state)
{
    application();
    Palette palette(500);
    for (auto _ : state) {
        palette.paintStrip();
        benchmark::DoNotOptimize(palette.image.constBits());
    }
}
BENCHMARK(BM_StillFrame120Cards)->Unit(benchmark::kMillisecond);

} // namespace
