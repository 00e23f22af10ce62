// What the clip card costs the main thread:
// - one frame of a card of each form, drawn in software once its thumbnail is cached (goal: under
//   0.5 ms each),
// - building the 120 cards of a full strip (goal: under 20 ms).
// Run from a Release build: QT_QPA_PLATFORM=offscreen build/rel/bench/Palette/orbelle_bench_cards

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <memory>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Palette/ClipboardCardHost.h"
#include "App/Palette/ClipboardCardStrip.h"
#include "App/Palette/ClipboardCardView.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeEventPoster.h"
#include "App/Platform/fake/FakeKeyboardGrab.h"
#include "App/Platform/fake/FakePasteboard.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeShareService.h"
#include "App/Platform/fake/FakeWorkspace.h"
#include "App/Session/ClipboardIslandPresenter.h"
#include "App/Session/FrontmostAppTracker.h"
#include "App/Shell/PasteAccessWatcher.h"
#include "App/Shell/PermissionsManager.h"
#include "bench/support/StillIslandHost.h"

using namespace Qt::StringLiterals;

namespace {

// The card's collaborators on fakes, and one item of each form.
struct Bench
{
    // The steps build on each other: the store comes first, permissions and presenter take
    // pointers to what exists by then, services gathers them, and the host is made last from the
    // filled services.
    Bench()
    {
        // The environment gets plain addresses of this struct's members, so a Bench must stay
        // where it was built, and those members must live as long as the store.
        store = std::make_unique<ClipboardHistoryStore>(ClipboardHistoryStore::Environment{
            root.filePath(u"Clipboard"_s), &defaults, &AppSettings::of(defaults), &scheduler, &pasteboard, &workspace});
        PermissionsManager::Environment permissionsEnv;
        permissionsEnv.poster = &poster;
        permissionsEnv.settings = &AppSettings::of(defaults);
        permissionsEnv.scheduler = &scheduler;
        // The restart offer never calls back and exec starts no process, so nothing here can open
        // a dialog or launch a program while frames are timed.
        permissionsEnv.showRestartOffer = [](std::function<void(bool)>) {};
        permissionsEnv.exec = [](const QString &, const QStringList &) {};
        permissions = std::make_unique<PermissionsManager>(permissionsEnv);
        presenter = std::make_unique<ClipboardIslandPresenter>(ClipboardIslandPresenter::Environment{
            store.get(), &AppSettings::of(defaults), &island, &scheduler, &workspace, &keyboard, &poster, &watcher, permissions.get(),
            &tracker, [] { return nullptr; }, [] {}, [](const QWidget *) { return false; }});
        services.store = store.get();
        services.presenter = presenter.get();
        services.scheduler = &scheduler;
        services.settings = &AppSettings::of(defaults);
        services.share = &share;

        // A screenshot-sized image item whose thumbnail is then cached.
        QDir().mkpath(store->imagesDirectory());
        // A QImage made this way starts with undefined pixels; the first fill covers the whole
        // picture, so nothing undefined reaches the PNG.
        QImage shot(1600, 1000, QImage::Format_RGB32);
        QPainter painter(&shot);
        painter.fillRect(shot.rect(), QColor(40, 90, 160));
        painter.fillRect(200, 200, 800, 400, QColor(230, 180, 40));
        // The painter has to let go of the image before it is saved.
        painter.end();
        shot.save(store->imagesDirectory() + u"/shot.png"_s);

        // Five lines three times over, an empty one in each group, give the code card 15 lines;
        // the prose is one paragraph of 744 characters.
        const QString code = u"for (int i = 0; i < n; ++i) {\n    total += values[i];\n\n    emit(total);\n}\n"_s.repeated(3);
        const QString prose = u"The quick brown fox jumps over the lazy dog, again and again. "_s.repeated(12);
        forms = {
            make(ClipboardItemKind::text, prose),
            make(ClipboardItemKind::code, code),
            make(ClipboardItemKind::url, u"https://example.com/articles/2026/a-rather-long-path?query=1"_s),
            make(ClipboardItemKind::url, u"mailto:jane.doe@example.com"_s),
            make(ClipboardItemKind::color, u"#3478f6"_s),
            make(ClipboardItemKind::image, std::nullopt),
            make(ClipboardItemKind::file, u"/home/user/Documents/report.odt"_s),
        };
        // These indexes follow the list above: 5 is the image and 6 the file. A form inserted
        // before them shifts both, and also the labels in formNames.
        forms[5].setImageFileName(u"shot.png"_s);
        forms[5].setImagePixelWidth(1600);
        forms[5].setImagePixelHeight(1000);
        forms[6].setFilePaths(QStringList{u"/home/user/Documents/report.odt"_s});
        ClipboardItem titled = make(ClipboardItemKind::text, prose);
        titled.setCustomTitle(u"Release notes"_s);
        forms.append(titled);
        ClipboardItem hidden = make(ClipboardItemKind::text, u"secret"_s);
        hidden.setConcealed(true);
        forms.append(hidden);
        // The store receives copies with the same ids as forms, so the benchmarks can pass items
        // from forms and the store knows them.
        store->replaceLibrary([&](QList<ClipboardItem> &all, QList<Pinboard> &) { all = forms; });

        // Decode and cache the image item's thumbnail before timing.
        for (int i = 0; i < 500 && !store->thumbnail(forms[5], ClipboardCardView::imageThumbnailPixels); ++i) {
            // Sleeping leaves time for the decoding, and running the events lets its result
            // arrive. With 500 rounds of 10 ms the wait gives up after roughly 5 seconds.
            QThread::msleep(10);
            QCoreApplication::processEvents();
        }
        host = std::make_unique<ClipboardCardHost>(services);
    }

    // Builds an item whose two dates are both five minutes before the fake clock's time. The hash
    // comes from kind and text, so the plain and the titled form share one although their ids
    // differ.
    ClipboardItem make(ClipboardItemKind kind, const std::optional<QString> &text)
    {
        const QDateTime when = scheduler.now().addSecs(-300);
        return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, when, when, std::nullopt,
                             std::nullopt, false, ClipboardItem::makeContentHash(kind, text.value_or(QString()).toUtf8()));
    }

    // Members are destroyed in reverse order, so the fakes, the defaults and the folder outlast
    // the store, presenter and host that point to them. Keep the owning pointers below what they
    // use.
    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    FakeEventPoster poster;
    FakeKeyboardGrab keyboard;
    FakeShareService share;
    PasteAccessWatcher watcher{poster, scheduler};
    FrontmostAppTracker tracker{workspace};
    StillIslandHost island{true};
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<PermissionsManager> permissions;
    std::unique_ptr<ClipboardIslandPresenter> presenter;
    ClipboardCardServices services;
    std::unique_ptr<ClipboardCardHost> host;
    QList<ClipboardItem> forms;
};

// Built on the first call, which must come after main has made the QApplication. Both benchmarks
// fetch it before their loops, so the setup and the wait for the thumbnail are not timed.
Bench &bench()
{
    static Bench instance;
    return instance;
}

// Indexed by the same number as forms, so the order and the count of nine must match; "locked" is
// the concealed item.
const char *formNames[] = {"plain", "code", "link", "email", "color", "image", "file", "titled", "locked"};

// One frame of one card, drawn in software into an image the size of the card at a pixel ratio of 1 or 2.
void BM_CardFrame(benchmark::State &state)
{
    Bench &b = bench();
    ClipboardCardView card(AnimationFrames::on(b.scheduler),
                           b.host->value({b.forms.at(state.range(0)), std::nullopt, 1, state.range(0) % 2 == 0}));
    const qreal ratio = qreal(state.range(1));
    // At ratio 2 the image has 408 x 408 pixels, and the device pixel ratio set next makes the
    // painter see 204 x 204 again, so the card fills it at either ratio.
    QImage target(QSize(204, 204) * ratio, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    card.render(&target);   // the first frame builds what later frames reuse
    for (auto _ : state) {
        // The target is see-through, so without clearing it each frame would blend over the one
        // before. The clearing is part of the measured time.
        target.fill(Qt::transparent);
        card.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetLabel(formNames[state.range(0)]);
}
// The dense range includes its end, so 9 forms at 2 ratios make 18 runs. A new form needs a higher
// upper bound here.
BENCHMARK(BM_CardFrame)->ArgsProduct({benchmark::CreateDenseRange(0, 8, 1), {1, 2}})->Unit(benchmark::kMicrosecond);

// The 120 cards of a full strip, made and given their items.
void BM_Build120Cards(benchmark::State &state)
{
    Bench &b = bench();
    // Parent of the cards, never shown. It is declared outside the loop and so outlives them; a
    // card deleted by its unique_ptr takes itself off the parent's child list.
    QWidget strip;
    for (auto _ : state) {
        std::vector<std::unique_ptr<ClipboardCardView>> cards;
        cards.reserve(120);
        for (int i = 0; i < 120; ++i) {
            // The nine forms repeat along the row: 120 is 13 times 9 plus 3, so the first three
            // appear 14 times and the others 13. Cards 0 to 8 carry the numbers 1 to 9, and the
            // later ones none.
            cards.emplace_back(b.host->makeCard(
                ClipboardStripCard{b.forms.at(i % b.forms.size()), std::nullopt,
                                   i < 9 ? std::optional<int>(i + 1) : std::nullopt, i == 0},
                &strip));
        }
        benchmark::DoNotOptimize(cards.data());
        // Destroying 120 widgets is kept out of the time, which covers building only.
        state.PauseTiming();
        cards.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Build120Cards)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // A platform already set in the environment wins, and offscreen is the fallback. This must
    // come before the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", u"offscreen"_s).toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
