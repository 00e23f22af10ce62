// The sync engine's pure steps on a 5,000-item library (the plan, the merge, writing and reading
// the ledger, which the engine does several times a sync), and the main thread's longest step while
// the engine on its own thread fetches 5,000 items from the (fake) cloud into a store. Then the
// same engine against a real server of CouchDB's protocol (pouchdb-server in memory on loopback,
// installed by scripts/setup): a first sync of 5,000 items each way, and an incremental sync of
// one change.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Executor.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/couch/CouchCloudDatabase.h"
#include "App/Platform/couch/RecordCipher.h"
#include "App/Platform/fake/FakeCloud.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Sync/CloudSync.h"
#include "Kit/Sync/SyncLedger.h"
#include "Kit/Sync/SyncPayload.h"
#include "Kit/Sync/SyncPlan.h"
#include "Kit/Sync/SyncRecordName.h"
#include "bench/support/BenchApplication.h"
#include "bench/support/ProcessMemory.h"
#include "tests/support/CouchTestServer.h"
#include "tests/support/StreamingHttpServer.h"

namespace {

constexpr int itemCount = 5000;
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

QList<ClipboardItem> library(int count, int seed)
{
    QList<ClipboardItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString text = QStringLiteral("clip %1 of device %2: some copied text of ordinary length").arg(i).arg(seed);
        items.append(ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt, QStringLiteral("org.example.Editor"),
                                   QStringLiteral("Editor"), t0.addSecs(i), t0.addSecs(i), std::nullopt,
                                   std::nullopt, false,
                                   ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8())));
    }
    return items;
}

void planUnchanged(benchmark::State &state)
{
    const QList<ClipboardItem> items = library(itemCount, 1);
    QHash<QString, QString> fingerprints;
    for (const ClipboardItem &item : items)
        fingerprints.insert(SyncRecordName::forItem(item.id()), SyncPlan::fingerprint(item));
    for (auto _ : state) {
        const SyncPlan::Outgoing plan = SyncPlan::outgoing(items, Pinboard::defaults(), fingerprints, {});
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(planUnchanged)->Unit(benchmark::kMillisecond);

// A ledger that knows every item of the library: fingerprints, system fields, agreed fields.
SyncLedger fullLedger()
{
    SyncLedger ledger;
    for (const ClipboardItem &item : library(itemCount, 1)) {
        const QString name = SyncRecordName::forItem(item.id());
        ledger.fingerprints.insert(name, SyncPlan::fingerprint(item));
        ledger.systemFields.insert(name, QByteArray(120, 'x'));
        ledger.agreedFields.insert(name, {{QStringLiteral("text"), QStringLiteral("0123456789abcdef")},
                                          {QStringLiteral("lastUsedAt"), QStringLiteral("fedcba9876543210")}});
    }
    return ledger;
}

void ledgerWrite(benchmark::State &state)
{
    const SyncLedger ledger = fullLedger();
    for (auto _ : state)
        benchmark::DoNotOptimize(ledger.toJson());
}
BENCHMARK(ledgerWrite)->Unit(benchmark::kMillisecond);

void ledgerRead(benchmark::State &state)
{
    const QByteArray json = fullLedger().toJson();
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncLedger::fromJson(json));
}
BENCHMARK(ledgerRead)->Unit(benchmark::kMillisecond);

void mergeFetchedIntoLibrary(benchmark::State &state)
{
    const QList<ClipboardItem> local = library(itemCount, 1);
    SyncPlan::Incoming incoming;
    incoming.items = library(itemCount, 2);
    for (int i = 0; i < itemCount; i += 2)
        incoming.items[i] = local.at(i);   // half of them the library's own items
    for (auto _ : state) {
        const SyncPlan::Merge merged = SyncPlan::merge(incoming, local, Pinboard::defaults());
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(mergeFetchedIntoLibrary)->Unit(benchmark::kMillisecond);

// Times every step the sync puts on the main thread (the applying of fetched pages).
class TimedLibrary final : public CloudSyncLibrary
{
public:
    explicit TimedLibrary(ClipboardHistoryStore &store) : m_store(store) {}
    Snapshot syncSnapshot() const override { return m_store.syncSnapshot(); }
    QString imageURL(const QString &name) const override { return m_store.imageURL(name); }
    void applySyncedLibrary(const Transform &transform) override
    {
        QMetaObject::invokeMethod(
            &m_store,
            [&] {
                QElapsedTimer timer;
                timer.start();
                m_store.replaceLibrary(transform);
                longestNs = std::max<qint64>(longestNs, timer.nsecsElapsed());
            },
            Qt::BlockingQueuedConnection);
    }
    std::atomic<qint64> longestNs = 0;

private:
    ClipboardHistoryStore &m_store;
};

void ensureApplication()
{
    coreApplication("bench");
}

void fullSyncMainThreadLongestStep(benchmark::State &state)
{
    ensureApplication();

    for (auto _ : state) {
        state.PauseTiming();
        auto cloud = std::make_shared<FakeCloud>();
        FakeCloudDatabase sender(cloud);
        sender.saveZone(CloudSync::zoneName);
        QList<Cloud::Record> records;
        for (const ClipboardItem &item : library(itemCount, 3)) {
            Cloud::Record record(QStringLiteral("Item"), CloudSync::recordID(SyncRecordName::forItem(item.id())));
            record.setEncryptedValue(QStringLiteral("payload"), SyncPayload::encode(item));
            records.append(record);
        }
        sender.modifyRecords(records, {});

        QTemporaryDir root;
        UserDefaults defaults;
        defaults.setInteger(AppSettings::of(defaults).maxItems.key(), itemCount * 2);
        FakeScheduler scheduler;
        ClipboardHistoryStore::Environment environment;
        environment.storageDirectory = root.filePath(QStringLiteral("Clipboard"));
        environment.defaults = &defaults;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        ClipboardHistoryStore store(environment);
        store.replaceLibrary([](QList<ClipboardItem> &items, QList<Pinboard> &) { items = library(itemCount, 4); });
        TimedLibrary timed(store);
        FakeCloudDatabase device(cloud);
        SerialQueueExecutor executor(QStringLiteral("sync"));
        CloudSync sync(timed, root.filePath(QStringLiteral("Sync")), device, executor);
        state.ResumeTiming();

        QEventLoop loop;
        sync.start();
        sync.syncNow([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
        loop.exec();
        executor.flush();

        state.PauseTiming();
        state.counters["mainLongestMs"] = double(timed.longestNs) / 1e6;
        state.counters["items"] = double(store.items().size());
        state.ResumeTiming();
    }
}
BENCHMARK(fullSyncMainThreadLongestStep)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- Through a CouchDB-protocol server --------------------------------------------------------------

// The server for every benchmark of the process, and a fresh user database for each device pair.
class CouchBench
{
public:
    static CouchBench &shared()
    {
        static CouchBench bench;
        return bench;
    }
    bool isRunning() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    // A new account: its database with one member; the configuration a device of it uses.
    CouchCloudDatabase::Configuration newAccount()
    {
        const QString database = QStringLiteral("userdb-bench-%1").arg(++m_accounts);
        const QString user = QStringLiteral("bench%1").arg(m_accounts);
        m_server.addUser(user, QStringLiteral("pw"));
        m_server.addDatabase(database, {user});
        return m_server.configuration(database, user, QStringLiteral("pw"), m_key);
    }

private:
    CouchBench() { m_failure = m_server.start(); }
    CouchTestServer m_server;
    QString m_failure;
    QByteArray m_key = RecordCipher::makeKey();
    int m_accounts = 0;
};

// One device: a store, the engine on its own executor, its connection to the server.
struct CouchDevice
{
    explicit CouchDevice(const CouchCloudDatabase::Configuration &configuration, const QList<ClipboardItem> &items)
        : database(configuration)
    {
        defaults.setInteger(AppSettings::of(defaults).maxItems.key(), itemCount * 2);
        ClipboardHistoryStore::Environment environment;
        environment.storageDirectory = root.filePath(QStringLiteral("Clipboard"));
        environment.defaults = &defaults;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        store = std::make_unique<ClipboardHistoryStore>(environment);
        store->replaceLibrary([&](QList<ClipboardItem> &library, QList<Pinboard> &) { library = items; });
        timed = std::make_unique<TimedLibrary>(*store);
        sync = std::make_unique<CloudSync>(*timed, root.filePath(QStringLiteral("Sync")), database, executor);
        sync->start();
    }
    ~CouchDevice()
    {
        executor.flush();
        sync.reset();
    }
    // Tells the engine the library changed and syncs; the main thread runs its loop meanwhile.
    void syncNow()
    {
        QEventLoop loop;
        sync->localChanged();
        sync->syncNow([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
        loop.exec();
    }

    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    CouchCloudDatabase database;
    SerialQueueExecutor executor{QStringLiteral("sync")};
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<TimedLibrary> timed;
    std::unique_ptr<CloudSync> sync;
};

bool couchReady(benchmark::State &state)
{
    ensureApplication();
    if (CouchBench::shared().isRunning())
        return true;
    state.SkipWithError(CouchBench::shared().failure().toStdString().c_str());
    return false;
}

// A fresh device of an account whose other device already sent 5,000 items: it fetches them all.
void couchFirstSyncFetch(benchmark::State &state)
{
    if (!couchReady(state))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        const CouchCloudDatabase::Configuration account = CouchBench::shared().newAccount();
        {
            CouchDevice sender(account, library(itemCount, 5));
            sender.syncNow();
        }
        CouchDevice device(account, {});
        state.ResumeTiming();

        device.syncNow();

        state.PauseTiming();
        state.counters["mainLongestMs"] = double(device.timed->longestNs) / 1e6;
        state.counters["items"] = double(device.store->items().size());
        state.ResumeTiming();
    }
}
BENCHMARK(couchFirstSyncFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The first device of an account, with 5,000 items: it sends them all.
void couchFirstSyncSend(benchmark::State &state)
{
    if (!couchReady(state))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        CouchDevice device(CouchBench::shared().newAccount(), library(itemCount, 6));
        state.ResumeTiming();

        device.syncNow();

        state.PauseTiming();
        state.counters["mainLongestMs"] = double(device.timed->longestNs) / 1e6;
        state.counters["sent"] = double(device.sync->ledger().fingerprints.size());
        state.ResumeTiming();
    }
}
BENCHMARK(couchFirstSyncSend)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Two devices in step on 5,000 items; one renames an item: its sync sends it, the other's fetches it.
void couchIncrementalSync(benchmark::State &state)
{
    if (!couchReady(state))
        return;
    const CouchCloudDatabase::Configuration account = CouchBench::shared().newAccount();
    CouchDevice a(account, library(itemCount, 7));
    a.syncNow();
    CouchDevice b(account, {});
    b.syncNow();
    // Each reads its own first sends back once: that is not the change measured.
    a.syncNow();
    b.syncNow();
    const QList<ClipboardItem> items = a.store->items();
    int round = 0;
    QElapsedTimer timer;
    qint64 sendNs = 0;
    qint64 fetchNs = 0;
    qint64 longestNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        a.store->updateItem(items.at(round % items.size()).id(), QStringLiteral("Renamed %1").arg(round), std::nullopt);
        ++round;
        a.timed->longestNs = 0;
        b.timed->longestNs = 0;
        state.ResumeTiming();

        timer.start();
        a.syncNow();
        sendNs += timer.nsecsElapsed();
        timer.start();
        b.syncNow();
        fetchNs += timer.nsecsElapsed();

        state.PauseTiming();
        longestNs = std::max<qint64>({longestNs, a.timed->longestNs, b.timed->longestNs});
        state.ResumeTiming();
    }
    state.counters["sendMs"] = double(sendNs) / 1e6 / double(round);
    state.counters["fetchMs"] = double(fetchNs) / 1e6 / double(round);
    state.counters["mainLongestMs"] = double(longestNs) / 1e6;
}
BENCHMARK(couchIncrementalSync)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// A hostile server sends a changes feed of 300 MB in chunks, no length declared (spaces, then the
// JSON), and the fetch gives it up at the answer bound (64 MiB) as the bytes arrive. Each iteration
// is one try, as the retries after the failure make. Counters: the peak resident memory above the
// idle process during a try (goal: under 150 MB), what is still resident above it after the last
// (goal: nothing), and what the server got to send per try.
void couchOversizedChunkedFeed(benchmark::State &state)
{
    ensureApplication();
    QThread serverThread;
    auto *serverContext = new QObject;
    serverContext->moveToThread(&serverThread);
    QObject::connect(&serverThread, &QThread::finished, serverContext, &QObject::deleteLater);
    serverThread.start();
    std::unique_ptr<StreamingCouchServer> server;
    QMetaObject::invokeMethod(
        serverContext,
        [&] {
            server = std::make_unique<StreamingCouchServer>([](const QByteArray &) {
                return StreamingCouchServer::chunkedJson(qint64(300) << 20, R"({"results":[],"last_seq":"1-x"})");
            });
        },
        Qt::BlockingQueuedConnection);
    CouchCloudDatabase::Configuration configuration;
    configuration.server = server->url();
    configuration.database = QStringLiteral("userdb-alice");
    configuration.user = QStringLiteral("alice");
    configuration.password = QStringLiteral("account password");
    configuration.encryptionKey = RecordCipher::makeKey();
    {
        CouchCloudDatabase database(configuration);
        const double idle = processStatusMB("VmRSS:");
        double peak = 0;
        for (auto _ : state) {
            resetPeakMemory();
            const auto page = database.fetchZoneChanges(CloudSync::zoneName, {}, 100);
            if (page)
                state.SkipWithError("the oversized answer was taken");
            peak = std::max(peak, processStatusMB("VmHWM:") - idle);
        }
        state.counters["peakAboveIdleMB"] = peak;
        state.counters["heldAfterMB"] = processStatusMB("VmRSS:") - idle;
        state.counters["sentPerTryMB"] = double(server->bytesSent()) / double(1 << 20)
                                         / double(std::max<qint64>(1, state.iterations()));
    }
    QMetaObject::invokeMethod(serverContext, [&] { server.reset(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
}
BENCHMARK(couchOversizedChunkedFeed)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// Voluntary context switches of every thread of this process so far: each is a wake-up.
qint64 processWakeUps()
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(24).trimmed().toLongLong();
        }
    }
    return total;
}

// The changes feed held open at rest, nothing changing on the server: the wake-ups of every
// thread of the process over ORBELLE_IDLE_SECONDS (default 300) after a settling minute, the waits
// that end quiet opened again as the app does. This thread sleeps meanwhile and wakes only for
// those ends. Goal: 0-1 a minute.
void couchIdleFeedWakeUps(benchmark::State &state)
{
    if (!couchReady(state))
        return;
    const int seconds = qEnvironmentVariableIsSet("ORBELLE_IDLE_SECONDS")
                            ? qEnvironmentVariableIntValue("ORBELLE_IDLE_SECONDS")
                            : 300;
    CouchCloudDatabase::Configuration configuration = CouchBench::shared().newAccount();
    // Another heartbeat than the app's, to compare (ORBELLE_HEARTBEAT_MS).
    if (qEnvironmentVariableIsSet("ORBELLE_HEARTBEAT_MS"))
        configuration.heartbeat = std::chrono::milliseconds(qEnvironmentVariableIntValue("ORBELLE_HEARTBEAT_MS"));
    state.counters["heartbeatS"] = double(configuration.heartbeat.count()) / 1000.0;
    CouchCloudDatabase database(configuration);
    if (database.saveZone(CloudSync::zoneName)) {
        state.SkipWithError("the zone could not be saved");
        return;
    }
    const auto page = database.fetchZoneChanges(CloudSync::zoneName, {}, 10);
    if (!page) {
        state.SkipWithError("the zone could not be fetched");
        return;
    }
    std::mutex lock;
    std::condition_variable ended;
    int ends = 0;
    const auto open = [&] {
        return database.watchChanges(CloudSync::zoneName, page->token, [&](const Cloud::WatchEvent &) {
            const std::lock_guard locker(lock);
            ++ends;
            ended.notify_all();
        });
    };
    for (auto _ : state) {
        std::unique_ptr<Cloud::ChangeWatch> watch = open();
        const auto rest = [&](std::chrono::seconds span) {
            const auto deadline = std::chrono::steady_clock::now() + span;
            std::unique_lock locker(lock);
            int seen = ends;
            // Each end opens the next wait; the deadline ends the rest.
            while (ended.wait_until(locker, deadline, [&] { return ends != seen; })) {
                seen = ends;
                locker.unlock();
                watch = open();
                locker.lock();
            }
        };
        rest(std::chrono::seconds(60));
        const qint64 before = processWakeUps();
        const int endsBefore = ends;
        rest(std::chrono::seconds(seconds));
        const qint64 wakeUps = processWakeUps() - before;
        state.counters["wakeUpsPerMinute"] = double(wakeUps) * 60.0 / seconds;
        state.counters["waitEndsPerMinute"] = double(ends - endsBefore) * 60.0 / seconds;
        watch.reset();
    }
}
BENCHMARK(couchIdleFeedWakeUps)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
