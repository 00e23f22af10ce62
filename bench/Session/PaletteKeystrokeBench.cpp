// What one keystroke in the palette's search field costs: assigning the query recomputes the
// results at once (the store's search over the whole history, then the app and date filters and
// the selection rules). 5,000 history items; the goal is under 2 ms per keystroke.

#include <memory>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Session/ClipboardPaletteModel.h"
#include "bench/support/BenchApplication.h"
#include "bench/support/SampleHistory.h"

namespace {

constexpr int itemCount = 5000;

// A store on a temporary folder holding `itemCount` unpinned items from 20 apps, last used over
// the past 60 days, and the palette model over it.
struct Palette
{
    Palette()
    {
        // The store's debounced save is a Qt timer: it needs the application's main thread.
        coreApplication("orbelle_bench_palette");
        defaults.setInteger(AppSettings::of(defaults).maxItems.key(), itemCount);
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            folder.path() + QStringLiteral("/Clipboard"), &defaults, &AppSettings::of(defaults), &scheduler});
        fillSampleHistory(*store, itemCount, scheduler.now());
        model = std::make_unique<ClipboardPaletteModel>(*store, scheduler);
    }

    QTemporaryDir folder;
    UserDefaults defaults;
    QtScheduler scheduler;
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<ClipboardPaletteModel> model;
};

// Types a word letter by letter, then clears the field, over and over: each iteration is one
// keystroke.
void typeKeystrokes(benchmark::State &state, Palette &palette, const QString &word)
{
    QStringList prefixes;
    for (qsizetype n = 0; n <= word.size(); ++n)
        prefixes.append(word.left(n));
    palette.model->setQuery(word);   // the store's search index is built once, as after a change
    qsizetype next = 0;
    for (auto _ : state) {
        palette.model->setQuery(prefixes.at(next));
        next = (next + 1) % prefixes.size();
        benchmark::DoNotOptimize(palette.model->results().size());
    }
}

void BM_KeystrokeQueryOnly(benchmark::State &state)
{
    Palette palette;
    typeKeystrokes(state, palette, QStringLiteral("clipboard"));
}
BENCHMARK(BM_KeystrokeQueryOnly)->Unit(benchmark::kMillisecond);

void BM_KeystrokeWithAppAndDateFilters(benchmark::State &state)
{
    Palette palette;
    palette.model->setAppFilter(QStringLiteral("com.example.app3"));
    palette.model->setDateFilter(ClipboardDateFilter::month);
    typeKeystrokes(state, palette, QStringLiteral("example"));
}
BENCHMARK(BM_KeystrokeWithAppAndDateFilters)->Unit(benchmark::kMillisecond);

// The worst keystroke: every item matches, so the whole history is copied into the results.
void BM_KeystrokeMatchingEverything(benchmark::State &state)
{
    Palette palette;
    QStringList queries{QString(), QStringLiteral(" ")};
    int next = 0;
    for (auto _ : state) {
        palette.model->setQuery(queries.at(next));
        next ^= 1;
        benchmark::DoNotOptimize(palette.model->results().size());
    }
}
BENCHMARK(BM_KeystrokeMatchingEverything)->Unit(benchmark::kMillisecond);

} // namespace
