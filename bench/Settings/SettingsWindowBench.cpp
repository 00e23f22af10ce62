// What the settings window costs the main thread, offscreen in software: from building the window
// to its first painted frame (goal under 50 ms), and a change of pane, which builds the new pane
// and paints the window again (goal under 16 ms, one frame). Each pane is measured on its own.
//
// The Clipboard pane over a full history (5,000 items, some pinned) and 30 ignored apps, whose
// names and icons are already kept in memory as in the app once the window has been open a moment:
// switching to it (building and painting it) and redrawing it after a copy changes the history
// (goal under 16 ms each).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "App/Content/InstalledApplications.h"
#include "App/Platform/AppSettings.h"
#include "App/Settings/SettingsView.h"
#include "bench/support/BenchApplication.h"
#include "tests/App/Settings/SettingsOwners.h"

namespace {

QApplication &application()
{
    // The offscreen platform warns at every window size hint it cannot pass on; the writes
    // would be measured with the window.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return guiApplication("orbelle_bench_settings");
}

// The owners the window reads, as the settings tests make them; accessibility not granted.
struct Owners : SettingsOwners
{
    // 5,000 items (every tenth pinned) and 30 ignored apps, all installed with icons, their list
    // and icons already read.
    void fill()
    {
        AppSettings::of(defaults).maxItems.set(5000);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        store->replaceLibrary([&](QList<ClipboardItem> &items, QList<Pinboard> &) {
            for (int index = 0; index < 5000; ++index) {
                const QString text = QStringLiteral("Item number %1 with some text").arg(index);
                const QDateTime used = start.addSecs(index);
                ClipboardItem item(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt, QStringLiteral("org.example.Editor"),
                                   QStringLiteral("Editor"), used, used, std::nullopt, std::nullopt, false,
                                   ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
                if (index % 10 == 0)
                    item.setPinboardID(Pinboard::favoritesID());
                items.append(item);
            }
        });
        QList<AppCatalog::Application> apps;
        QStringList ignored;
        for (int index = 0; index < 30; ++index) {
            const QString id = QStringLiteral("org.example.App%1").arg(index);
            QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
            icon.fill(QColor::fromHsv(index * 12, 200, 220));
            catalog.install(id, icon);
            apps.append({id, QStringLiteral("Example App %1").arg(index), id});
            ignored.append(id);
        }
        catalog.setApplications(apps);
        AppSettings::of(defaults).ignoredBundleIDs.set(ignored);
        applications.reload();
        applications.waitForLoad();
        for (const QString &id : std::as_const(ignored))
            appIcons.icon(id);
        appIcons.waitForLookups();
    }

    SettingsEnvironment environment()
    {
        SettingsEnvironment env = SettingsOwners::environment();
        env.isAccessibilityTrusted = [] { return false; };
        return env;
    }
};

// Paints the whole window into an image, as the first frame on screen would be painted.
void paintFrame(QWidget &window, QImage &frame)
{
    window.render(&frame);
}

// The window on `pane` at its ideal size, shown, and the image its frames are painted into.
struct Window
{
    Window(Owners &owners, SettingsPane pane) : view(pane, navigation, owners.environment())
    {
        view.resize(SettingsView::idealSize);
        view.show();
    }

    void paint()
    {
        paintFrame(view, frame);
        benchmark::DoNotOptimize(frame.constBits());
    }

    SettingsNavigation navigation;
    SettingsView view;
    QImage frame{SettingsView::idealSize, QImage::Format_ARGB32_Premultiplied};
};

// The events a frame's turn of the event loop delivers: the new pane's showing, layouts, updates.
void runEventLoopTurn()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_OpenToFirstFrame(benchmark::State &state)
{
    application();
    Owners owners;
    SettingsNavigation navigation;
    QImage frame(SettingsView::idealSize, QImage::Format_ARGB32_Premultiplied);
    const auto pane = SettingsPane(state.range(0));
    for (auto _ : state) {
        SettingsView view(pane, navigation, owners.environment());
        view.resize(SettingsView::idealSize);
        view.show();
        paintFrame(view, frame);
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        view.hide();
        state.ResumeTiming();
    }
    state.SetLabel(rawValue(pane).toStdString());
}
BENCHMARK(BM_OpenToFirstFrame)
    ->Arg(int(SettingsPane::general))
    ->Arg(int(SettingsPane::appearance))
    ->Arg(int(SettingsPane::advanced))
    ->Unit(benchmark::kMillisecond);

void BM_SwitchPane(benchmark::State &state)
{
    application();
    Owners owners;
    Window window(owners, SettingsPane::general);
    const auto pane = SettingsPane(state.range(0));
    for (auto _ : state) {
        window.view.selectPane(pane);
        window.paint();
        state.PauseTiming();
        window.view.selectPane(pane == SettingsPane::clipboard ? SettingsPane::general : SettingsPane::clipboard);
        runEventLoopTurn();   // as between two frames: no events pile up from one round to the next
        state.ResumeTiming();
    }
    state.SetLabel(rawValue(pane).toStdString());
}
BENCHMARK(BM_SwitchPane)
    ->Arg(int(SettingsPane::general))
    ->Arg(int(SettingsPane::clipboard))
    ->Arg(int(SettingsPane::appearance))
    ->Arg(int(SettingsPane::advanced))
    ->Unit(benchmark::kMillisecond);

// The Clipboard pane over the full history: switching to it, built, shown and painted.
void BM_OpenFullClipboardPane(benchmark::State &state)
{
    application();
    Owners owners;
    owners.fill();
    Window window(owners, SettingsPane::general);
    runEventLoopTurn();
    for (auto _ : state) {
        window.view.selectPane(SettingsPane::clipboard);
        runEventLoopTurn();
        window.paint();
        state.PauseTiming();
        window.view.selectPane(SettingsPane::general);
        runEventLoopTurn();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenFullClipboardPane)->Unit(benchmark::kMillisecond);

// The Clipboard pane over the full history, redrawn after a new copy: the store publishes the
// history, the pane shows the new count, and the window is painted again.
void BM_RedrawFullClipboardPane(benchmark::State &state)
{
    application();
    Owners owners;
    owners.fill();
    Window window(owners, SettingsPane::clipboard);
    runEventLoopTurn();
    window.paint();
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    int copy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ClipboardCapture capture;
        capture.kind = ClipboardItemKind::text;
        capture.text = QStringLiteral("A new copy %1").arg(++copy);
        capture.contentHash = ClipboardItem::makeContentHash(ClipboardItemKind::text, capture.text->toUtf8());
        state.ResumeTiming();
        owners.store->ingest(capture, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"),
                             start.addSecs(copy));
        runEventLoopTurn();
        window.paint();
    }
}
BENCHMARK(BM_RedrawFullClipboardPane)->Unit(benchmark::kMillisecond);

} // namespace
