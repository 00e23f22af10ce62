// What a card draws from: the display helpers for one item (every text and colour), an app icon
// and accent from the cache, and file thumbnails of 4K screenshots made on the worker pool while
// the main thread runs its event loop. Release build; runs on the offscreen platform.
//
//   build/rel/bench/Content/orbelle_bench_card_services
//
// Goals: all texts of one item under 20 µs; an icon lookup from the cache under 5 µs; the main
// thread's longest step under 16 ms while 120 thumbnails are made.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>

#include "App/Content/AppIconCache.h"
#include "App/Content/ClipboardItemDisplay.h"
#include "App/Content/EmailAvatar.h"
#include "App/Content/FileThumbnailStore.h"
#include "App/Content/RelativeDateFormatter.h"
#include "App/Platform/fake/FakeAppCatalog.h"
#include "Kit/Model/ClipboardItem.h"
#include "bench/support/BenchApplication.h"
#include "bench/support/MeteredApplication.h"

namespace {

using Clock = std::chrono::steady_clock;

MeteredApplication *app()
{
    return &meteredApplication("bench");
}

ClipboardItem item(ClipboardItemKind kind, const QString &text, const QString &app)
{
    return ClipboardItem(QUuid::createUuid(), kind, text, {}, {}, {}, {}, {}, app, {},
                         QDateTime::currentDateTimeUtc(), {}, {}, {}, false, QString());
}

// Every text and colour a card shows of one item.
void allTexts(const ClipboardItem &item, AppIconCache &icons, const QDateTime &now)
{
    benchmark::DoNotOptimize(visibleTitle(item));
    benchmark::DoNotOptimize(detailText(item));
    benchmark::DoNotOptimize(footerText(item, [](const QString &) { return std::optional<int>(3); }));
    benchmark::DoNotOptimize(linkHost(item));
    benchmark::DoNotOptimize(emailAddress(item));
    benchmark::DoNotOptimize(cardExcerpt(item.text().value_or(QString())));
    benchmark::DoNotOptimize(swatchColor(item));
    benchmark::DoNotOptimize(swatchLabelColor(item));
    benchmark::DoNotOptimize(cardBackgroundTint(accentColor(item, std::nullopt, icons)));
    benchmark::DoNotOptimize(relativeAgeText(item.lastUsedAt(), now));
}

void BM_DisplayHelpersOneItem(benchmark::State &state)
{
    app();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    FakeAppCatalog catalog;
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    catalog.install(QStringLiteral("org.example.Editor"), icon);
    AppIconCache icons(catalog);
    icons.accentColor(QStringLiteral("org.example.Editor"));
    icons.waitForLookups();

    QString paragraph;
    for (int i = 0; i < 40; ++i)
        paragraph += QStringLiteral("A line of copied prose, about as long as lines get in mail.\n");
    const ClipboardItem items[] = {
        item(ClipboardItemKind::text, paragraph, QStringLiteral("org.example.Editor")),
        item(ClipboardItemKind::url, QStringLiteral("https://www.example.com/articles/2024/long-read?ref=x"),
             QStringLiteral("org.example.Editor")),
        item(ClipboardItemKind::text, QStringLiteral("night.owl@example.com"), QStringLiteral("org.example.Editor")),
        item(ClipboardItemKind::color, QStringLiteral("#34C759"), QStringLiteral("org.example.Editor")),
    };
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(3600);
    const qsizetype kind = state.range(0);
    for (auto _ : state)
        allTexts(items[kind], icons, now);
    static const char *names[] = {"40-line text", "link", "e-mail", "colour"};
    state.SetLabel(names[kind]);
}
BENCHMARK(BM_DisplayHelpersOneItem)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The e-mail card's avatar texts and colour (initials, name, SHA-256 colour and its tint).
void BM_EmailAvatar(benchmark::State &state)
{
    const QString address = QStringLiteral("night.owl@example.com");
    for (auto _ : state) {
        benchmark::DoNotOptimize(EmailAvatar::initials(address));
        benchmark::DoNotOptimize(EmailAvatar::displayName(address));
        benchmark::DoNotOptimize(EmailAvatar::color(address));
    }
}
BENCHMARK(BM_EmailAvatar)->Unit(benchmark::kMicrosecond);

void BM_IconLookupFromCache(benchmark::State &state)
{
    app();
    FakeAppCatalog catalog;
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    const QString id = QStringLiteral("org.example.Browser");
    catalog.install(id, icon);
    AppIconCache icons(catalog);
    icons.icon(id);
    icons.waitForLookups();
    const std::optional<QString> key = id;
    for (auto _ : state) {
        benchmark::DoNotOptimize(icons.icon(key));
        benchmark::DoNotOptimize(icons.accentColor(key));
    }
}
BENCHMARK(BM_IconLookupFromCache)->Unit(benchmark::kMicrosecond);

// A 4K screenshot's worth of pixels with some structure, written once.
QString screenshot(const QTemporaryDir &dir, int index)
{
    static QImage image = [] {
        QImage shot(3840, 2160, QImage::Format_RGB32);
        QPainter painter(&shot);
        for (int y = 0; y < 2160; y += 40) {
            for (int x = 0; x < 3840; x += 60)
                painter.fillRect(x, y, 60, 40, QColor::fromHsv((x / 60 * 7 + y / 40 * 3) % 360, 120, 220));
        }
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 3840, 2160), Qt::AlignCenter, QStringLiteral("Screenshot"));
        return shot;
    }();
    const QString path = dir.filePath(QStringLiteral("shot-%1.png").arg(index));
    if (!QFileInfo::exists(path))
        image.save(path, "png", 90);
    return path;
}

void BM_ScreenshotCardThumbnail(benchmark::State &state)
{
    app();
    QTemporaryDir dir;
    const QString path = screenshot(dir, 0);
    for (auto _ : state) {
        const QImage thumb = FileThumbnailStore::makeThumbnail(path, {720, 720}, dir.path());
        benchmark::DoNotOptimize(thumb);
    }
}
BENCHMARK(BM_ScreenshotCardThumbnail)->Unit(benchmark::kMillisecond)->Iterations(5);

// 120 file cards of 4K screenshots come on screen at once: thumbnails are made on the pool while a
// 1 ms timer measures how long the main thread is kept from its loop.
void BM_MainThreadWhile120ThumbnailsAreMade(benchmark::State &state)
{
    MeteredApplication *application = app();
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 120; ++i)
        paths.append(screenshot(dir, i));
    for (auto _ : state) {
        FileThumbnailStore store({dir.path(), 2});
        int ready = 0;
        QObject::connect(&store, &FileThumbnailStore::thumbnailReady, [&ready] { ++ready; });
        double longestGapMs = 0;
        auto last = Clock::now();
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, msSince(last) - 1);
            last = Clock::now();
        });
        ticker.start(1);
        application->longestStepMs = 0;
        const auto start = Clock::now();
        for (const QString &path : std::as_const(paths))
            store.requestThumbnail(path, {360, 360});
        const double requestMs = msSince(start);
        while (ready < paths.size())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        state.counters["all_ready_ms"] = msSince(start);
        state.counters["requests_ms"] = requestMs;
        state.counters["longest_step_ms"] = application->longestStepMs;
        state.counters["longest_gap_ms"] = std::max(0.0, longestGapMs);
    }
}
BENCHMARK(BM_MainThreadWhile120ThumbnailsAreMade)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
