#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

#include <sys/resource.h>

#include "App/Clipboard/ClipboardHistoryFiles.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeScheduler.h"

namespace {

const QStringList &vocabulary()
{
    static const QStringList words = [] {
        QStringList list;
        const char *base[] = {"lorem",  "ipsum",   "dolor",   "sit",     "amet",    "consectetur",
                              "const",  "return",  "function", "value",  "https://", "example",
                              "über",   "Straße",  "café",     "résumé", "naïve",   "token",
                              "select", "from",    "where",   "order",   "import",  "class",
                              "server", "client",  "request", "response", "error",  "warning"};
        for (const char *word : base)
            list.append(QString::fromUtf8(word));
        for (int i = 0; i < 170; ++i)
            list.append(QStringLiteral("w%1x").arg(i * 7919 % 10007));
        return list;
    }();
    return words;
}

// A text of about `bytes` bytes of words; every 100th item carries the rare word "zebra".
QString makeText(QRandomGenerator &random, qsizetype bytes, int index)
{
    QString text;
    text.reserve(bytes + 16);
    if (index % 100 == 0)
        text += QStringLiteral("zebra ");
    const QStringList &words = vocabulary();
    while (text.size() < bytes) {
        text += words.at(random.bounded(int(words.size())));
        text += random.bounded(12) == 0 ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return text;
}

// A text copied in the editor, created and last used at `used`.
ClipboardItem editorItem(const QString &text, const QDateTime &used)
{
    return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, QStringLiteral("com.example.editor"),
                         QStringLiteral("Editor"), used, used, std::nullopt, std::nullopt, false,
                         ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
}

// Texts of a few hundred bytes; with `withLarge`, every 100th is a 100 KB text. Created one per
// 30 s; every tenth was used again later, so the recency order is not the insertion order.
QList<ClipboardItem> makeItems(int count, bool withLarge)
{
    QRandomGenerator random(42);
    const QDateTime start = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    QList<ClipboardItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        const qsizetype size = withLarge && i % 100 == 50 ? 100 * 1024 : 200 + random.bounded(300);
        const QString text = makeText(random, size, i);
        // Mostly in the order of copying; every tenth item was pasted again recently.
        const QDateTime used = start.addSecs(i % 10 == 3 ? qint64(count + i) * 30 : qint64(i) * 30);
        items.append(editorItem(text, used));
    }
    return items;
}

// Texts of exactly 200 characters, as a history of short copies holds.
QList<ClipboardItem> makeShortItems(int count)
{
    QRandomGenerator random(7);
    const QDateTime start = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    QList<ClipboardItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString text = makeText(random, 200, i).left(200);
        const QDateTime used = start.addSecs(qint64(i) * 30);
        items.append(editorItem(text, used));
    }
    return items;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Fixture
{
    explicit Fixture(int maxItems)
    {
        defaults.setInteger(AppSettings::of(defaults).maxItems.key(), maxItems);
    }
    std::unique_ptr<ClipboardHistoryStore> open()
    {
        return std::make_unique<ClipboardHistoryStore>(
            ClipboardHistoryStore::Environment{folder.filePath(QStringLiteral("Clipboard")), &defaults, &AppSettings::of(defaults),
                                               &scheduler});
    }
    // A store, then `count` items of makeItems as its library; the list stays in `items`.
    std::unique_ptr<ClipboardHistoryStore> openWithItems(int count, bool withLarge)
    {
        auto store = open();
        items = makeItems(count, withLarge);
        store->replaceLibrary([&](QList<ClipboardItem> &list, QList<Pinboard> &) { list = items; });
        return store;
    }
    QTemporaryDir folder;
    UserDefaults defaults;
    FakeScheduler scheduler;
    QList<ClipboardItem> items;
};

// Start-up with 5,000 items on disk: read, decode, limits, sweep. Argument as for the save below:
// 1 with a 100 KB text every 100 items (an 8.6 MB file), 0 with texts of 200 characters only.
void BM_LoadHistory5000(benchmark::State &state)
{
    Fixture fixture(5000);
    const QString folder = fixture.folder.filePath(QStringLiteral("Clipboard"));
    const QString path = folder + QStringLiteral("/history.json");
    ClipboardHistoryFiles::writeHistory(state.range(0) ? makeItems(5000, true) : makeShortItems(5000),
                                        folder, path);
    for (auto _ : state) {
        auto store = fixture.open();
        benchmark::DoNotOptimize(store->items().size());
    }
    state.counters["fileMB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_LoadHistory5000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The process's peak resident memory so far, in MB.
double peakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// The history write of the save queue: encode 5,000 items and replace the file atomically.
// Argument: 1 with a 100 KB text every 100 items (a 6.5 MB file), 0 with texts of 200 characters
// only. "peakGrowthMB" is how far the writes raised the process's peak memory above the items.
void BM_SaveHistory5000(benchmark::State &state)
{
    QTemporaryDir folder;
    const QList<ClipboardItem> items = state.range(0) ? makeItems(5000, true) : makeShortItems(5000);
    const QString path = folder.filePath(QStringLiteral("history.json"));
    const double peakBefore = peakResidentMB();
    for (auto _ : state)
        benchmark::DoNotOptimize(ClipboardHistoryFiles::writeHistory(items, folder.path(), path));
    state.counters["peakGrowthMB"] = peakResidentMB() - peakBefore;
    state.counters["fileMB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_SaveHistory5000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// What the main thread pays for a save request: a shared snapshot and a timer.
void BM_ScheduleSave5000(benchmark::State &state)
{
    Fixture fixture(5000);
    auto store = fixture.openWithItems(5000, true);
    for (auto _ : state)
        store->scheduleSave();
}
BENCHMARK(BM_ScheduleSave5000)->Unit(benchmark::kMicrosecond);

// One query per iteration over a warm index. Arguments: item count, query (0 rare word, 1 frequent
// word, 2 no match, 3 one letter).
void BM_Search(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString queries[] = {QStringLiteral("zebra"), QStringLiteral("CAFÉ"),
                               QStringLiteral("no such words"), QStringLiteral("e")};
    const QString query = queries[state.range(1)];
    Fixture fixture(count);
    auto store = fixture.openWithItems(count, count <= 5000);
    qsizetype found = store->search(query).size();   // builds the index
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        found = store->search(query).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
    // The CPU time of every thread of the process, per search.
    state.counters["cpu_all_ms"] = (processCpuMs() - cpuBefore) / double(state.iterations());
}
// Wall-clock time: a large history is searched on several threads at once.
BENCHMARK(BM_Search)
    ->ArgsProduct({{5000, 100000}, {0, 1, 2, 3}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The first search after a change of one item: the index reuses every other entry.
void BM_SearchAfterOneChange100000(benchmark::State &state)
{
    Fixture fixture(100000);
    auto store = fixture.openWithItems(100000, false);
    store->search(QStringLiteral("zebra"));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store->replaceLibrary([&](QList<ClipboardItem> &list, QList<Pinboard> &) {
            list[round % list.size()].setCustomTitle(QString::number(round));
        });
        ++round;
        state.ResumeTiming();
        benchmark::DoNotOptimize(store->search(QStringLiteral("zebra")).size());
    }
}
BENCHMARK(BM_SearchAfterOneChange100000)->Unit(benchmark::kMillisecond);

// The cap after one new item in a full history of 5,000: the item goes in with the cap raised by
// one (untimed), then the cap returns to 5,000, whose limit pass removes the least recently used
// item (timed: the pass, the settings write and the save request).
void BM_ApplyLimitsAfterInsert5000(benchmark::State &state)
{
    Fixture fixture(5000);
    auto store = fixture.openWithItems(5000, true);
    const ClipboardItem model = makeItems(1, false).first();
    for (auto _ : state) {
        state.PauseTiming();
        fixture.scheduler.advance(std::chrono::seconds(1));
        const ClipboardItem item(QUuid::createUuid(), ClipboardItemKind::text, model.text(),
                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, fixture.scheduler.now(),
                                 fixture.scheduler.now(), std::nullopt, std::nullopt, false,
                                 model.contentHash());
        AppSettings::of(fixture.defaults).maxItems.set(5001);
        store->replaceLibrary([&](QList<ClipboardItem> &list, QList<Pinboard> &) { list.append(item); });
        store->saveQueue().flush();
        state.ResumeTiming();
        AppSettings::of(fixture.defaults).maxItems.set(5000);
    }
    state.counters["items"] = double(store->items().size());
}
BENCHMARK(BM_ApplyLimitsAfterInsert5000)->Unit(benchmark::kMicrosecond);

// The pass alone over 5,000 items when nothing is over the limits (the usual case).
void BM_ApplyLimitsSteady5000(benchmark::State &state)
{
    Fixture fixture(5000);
    auto store = fixture.openWithItems(5000, true);
    for (auto _ : state)
        store->applyLimits(fixture.scheduler.now());
}
BENCHMARK(BM_ApplyLimitsSteady5000)->Unit(benchmark::kMicrosecond);

} // namespace
