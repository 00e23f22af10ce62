// What one keystroke in the palette's search field costs: assigning the query recomputes the
// results at once (the store's search over the whole history, then the app and date filters and
// the selection rules). 5,000 history items; the goal is under 2 ms per keystroke.

#include <memory>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "App/Session/ClipboardPaletteModel.h"

namespace {

constexpr int itemCount = 5000;

// Texts of the kinds people copy: prose, links, code, colours, identifiers.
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

// A store on a temporary folder holding `itemCount` unpinned items from 20 apps, last used over
// the past 60 days, and the palette model over it.
struct Palette
{
    Palette()
    {
        // The store's debounced save is a Qt timer: it needs the application's main thread.
        static int argc = 1;
        static char arg0[] = "orbelle_bench_palette";
        static char *argv[] = {arg0, nullptr};
        static QCoreApplication app(argc, argv);
        defaults.setInteger(QString(ClipboardHistoryStore::Keys::maxItems), itemCount);
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            folder.path() + QStringLiteral("/Clipboard"), &defaults, &scheduler});
        const QDateTime now = scheduler.now();
        store->replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &) {
            for (int i = 0; i < itemCount; ++i) {
                const QString text = sampleText(i);
                const QDateTime used = now.addSecs(-qint64(i) * 1037);
                items.append(ClipboardItem(
                    QUuid::createUuid(), sampleKind(i), text, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, std::nullopt, QStringLiteral("com.example.app%1").arg(i % 20),
                    QStringLiteral("App %1").arg(i % 20), used, used, std::nullopt, std::nullopt, false,
                    ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8())));
            }
        });
        model = std::make_unique<ClipboardPaletteModel>(*store);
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
