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
#include <QPainter>
#include <QTemporaryDir>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Island/StripScrollAnimator.h"
#include "App/Palette/ClipboardFullExpandedView.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeKeyboardGrab.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Session/AppStateIslandHost.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/ClipboardPaletteModel.h"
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
    static char arg0[] = "orbelle_bench_palette_strip", arg1[] = "-platform", arg2[] = "offscreen";
    static char *argv[] = {arg0, arg1, arg2, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// The palette as the island shows it (984 x 252), on screen, over a store of `count` items, on a
// clock the benchmark moves.
struct Palette
{
    explicit Palette(int count)
    {
        application();
        defaults.setInteger(QString(ClipboardHistoryStore::Keys::maxItems), count);
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            folder.path() + QStringLiteral("/Clipboard"), &defaults, &scheduler});
        const QDateTime now = scheduler.now();
        store->replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &) {
            for (int i = 0; i < count; ++i) {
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
        island = std::make_unique<AppStateIslandHost>(*appState);
        presenter = std::make_unique<ClipboardIslandPresenter>(ClipboardIslandPresenter::Environment{
            store.get(), island.get(), &scheduler, &workspace, &keyboard, &poster, &watcher, permissions.get(),
            &tracker, [] { return nullptr; }, [] {}, [](const QWidget *) { return false; }});
        model = &presenter->model();
        ClipboardFullExpandedView::Environment environment;
        environment.scroller = &scroller;
        view = std::make_unique<ClipboardFullExpandedView>(presenter.get(), model, store.get(), appState.get(),
                                                           &watcher, environment);
        view->resize(984, 252);
        view->show();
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
    QImage image;
};

void BM_KeystrokeToPaintedStrip(benchmark::State &state)
{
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
    Palette palette(500);
    for (auto _ : state) {
        palette.paintStrip();
        benchmark::DoNotOptimize(palette.image.constBits());
    }
}
BENCHMARK(BM_StillFrame120Cards)->Unit(benchmark::kMillisecond);

} // namespace
