// How the running app attaches its sync engine: the settings, the secret store and the key decide
// whether an engine is made; local writes are sent after a quiet time, failures are retried later
// and later, and "Clear All" reaches the other devices.

#include "App/Sync/CloudSyncLauncher.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>

#include "App/Clipboard/ClipboardCapture.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeCloud.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/FakeSecretStore.h"
#include "App/Platform/fake/ManualExecutor.h"
#include "App/Platform/couch/CouchSyncKey.h"
#include "App/Sync/CloudSync.h"
#include "App/Sync/CloudSyncController.h"
#include "App/Sync/SyncConfiguration.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/CouchServerTest.h"
#include "tests/support/SyncRecords.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
namespace {

using LauncherStatus = CloudSync::Status::Kind;

// Every line logged while it lives.
class SyncLauncherLog
{
public:
    // The lines are static because Qt's message handler is a plain function, so every log in the
    // process shares one list. Clearing it here makes each log start empty, and it also means that
    // two logs alive at once would mix: the newer one wipes what the older one collected.
    SyncLauncherLog()
    {
        const QMutexLocker locker(&s_mutex);
        s_lines.clear();
        m_previous = qInstallMessageHandler(&SyncLauncherLog::handle);
    }
    // Puts back the handler that the constructor replaced, so logs have to end in the reverse
    // order of their creation. The collected lines stay in the static list until the next log
    // clears it.
    ~SyncLauncherLog() { qInstallMessageHandler(m_previous); }
    QStringList lines() const
    {
        // Returns a copy taken under the lock, because messages may arrive from other threads
        // while a test reads them.
        const QMutexLocker locker(&s_mutex);
        return s_lines;
    }
    // A case-sensitive substring match on the whole message, so a short text also finds longer
    // lines that contain it.
    QStringList linesWith(const QString &text) const { return lines().filter(text); }

private:
    // Does not pass the message on to the previous handler, so nothing is printed while a log
    // lives; the checks below therefore add the joined lines to their failure output. The mutex is
    // not recursive: logging from inside this function would deadlock.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        const QMutexLocker locker(&s_mutex);
        s_lines.append(message);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// The waits for news a connection opened, which the test ends by hand.
struct SyncLauncherWatches
{
    // Counts every wait since the struct was made and is not lowered when one ends. Tests compare
    // it with an earlier value to see that a wait was reopened.
    int opened = 0;
    QString since;   // of the last one
    std::function<void(const Cloud::WatchEvent &)> open;   // the one open now, if any

    // Ends the open wait as the server would.
    void end(Cloud::WatchEvent::Kind kind)
    {
        // The callback is taken out before it is called, because it may open the next wait while
        // it runs. Emptying `open` afterwards would throw that new wait away. The ASSERT leaves
        // only this function, not the calling test.
        auto done = std::exchange(open, nullptr);
        ASSERT_TRUE(done);
        Cloud::WatchEvent event;
        event.kind = kind;
        if (kind == Cloud::WatchEvent::Kind::failed)
            event.error = Cloud::Error{Cloud::ErrorCode::networkFailure, u"The connection to the sync server failed."_s,
                                       nullptr, std::nullopt};
        done(event);
    }
};

class SyncLauncherWatch final : public Cloud::ChangeWatch
{
public:
    // Holds a bare pointer, so the SyncLauncherWatches must outlive each watch opened on it.
    explicit SyncLauncherWatch(SyncLauncherWatches *watches) : m_watches(watches) {}
    // Dropping the watch cancels the wait, which is how a test sees that the controller let go of
    // it. It empties whatever callback is stored, so an old watch must be gone before a new one is
    // opened.
    ~SyncLauncherWatch() override { m_watches->open = nullptr; }

private:
    SyncLauncherWatches *m_watches;
};

// A connection that can be made to fail every request, as a server that is down.
class SyncLauncherOutage final : public Cloud::Database
{
public:
    // Each connection has its own FakeCloudDatabase over the shared cloud, while the `down` flag
    // is shared with the test. Flipping the flag takes effect on connections that are already
    // open, since each request reads it anew.
    explicit SyncLauncherOutage(std::shared_ptr<FakeCloud> cloud, std::shared_ptr<std::atomic<bool>> down,
                                SyncLauncherWatches *watches = nullptr)
        : m_inner(std::move(cloud)), m_down(std::move(down)), m_watches(watches)
    {
    }
    std::unique_ptr<Cloud::ChangeWatch> watchChanges(const QString &, const QString &since,
                                                     std::function<void(const Cloud::WatchEvent &)> done) override
    {
        // Without a SyncLauncherWatches the connection offers no wait, and null says so. The
        // outage flag is not looked at here, so a wait can be opened while requests fail; its own
        // failure comes from SyncLauncherWatches::end().
        if (!m_watches)
            return nullptr;
        ++m_watches->opened;
        m_watches->since = since;
        m_watches->open = std::move(done);
        return std::make_unique<SyncLauncherWatch>(m_watches);
    }
    Result<Cloud::AccountStatus, Cloud::Error> accountStatus() override
    {
        // A request made during the outage stops here and does not reach the fake cloud, so its
        // records and request counts stay as they were. The other requests below do the same.
        if (*m_down)
            return Result<Cloud::AccountStatus, Cloud::Error>::failure(outage());
        return m_inner.accountStatus();
    }
    std::optional<Cloud::Error> saveZone(const QString &zone) override
    {
        return *m_down ? std::optional(outage()) : m_inner.saveZone(zone);
    }
    std::optional<Cloud::Error> deleteZone(const QString &zone) override
    {
        return *m_down ? std::optional(outage()) : m_inner.deleteZone(zone);
    }
    Result<Cloud::DatabaseChanges, Cloud::Error> fetchDatabaseChanges(const QString &since) override
    {
        if (*m_down)
            return Result<Cloud::DatabaseChanges, Cloud::Error>::failure(outage());
        return m_inner.fetchDatabaseChanges(since);
    }
    Result<Cloud::ZoneChanges, Cloud::Error> fetchZoneChanges(const QString &zone, const QString &since,
                                                              int pageSize) override
    {
        if (*m_down)
            return Result<Cloud::ZoneChanges, Cloud::Error>::failure(outage());
        return m_inner.fetchZoneChanges(zone, since, pageSize);
    }
    Result<Cloud::ModifyResult, Cloud::Error> modifyRecords(const QList<Cloud::Record> &saves,
                                                           const QList<Cloud::RecordID> &deletes) override
    {
        if (*m_down)
            return Result<Cloud::ModifyResult, Cloud::Error>::failure(outage());
        return m_inner.modifyRecords(saves, deletes);
    }

private:
    static Cloud::Error outage()
    {
        // The retry test compares the controller's status message with this text, so both have to
        // change together.
        return Cloud::Error{Cloud::ErrorCode::networkUnavailable, u"The sync server can't be reached."_s, nullptr,
                            std::nullopt};
    }
    FakeCloudDatabase m_inner;
    std::shared_ptr<std::atomic<bool>> m_down;
    SyncLauncherWatches *m_watches;
};

// Only has to pass the configuration's checks: the default opening in launch() ignores the
// configuration and connects to the fake cloud instead.
const QString goodServer = u"https://couch.example.net"_s;

// One device: its settings, secrets, store, controller and launcher, over a shared fake cloud.
struct SyncLauncherDevice
{
    // Without a flag of its own the device gets a fresh one that is false, so `*down` can be read
    // without a null check. Devices given the same cloud see each other's records but share no
    // clock, settings or secrets.
    SyncLauncherDevice(std::shared_ptr<FakeCloud> cloud, std::shared_ptr<std::atomic<bool>> down = {})
        : cloud(std::move(cloud))
        , down(down ? std::move(down) : std::make_shared<std::atomic<bool>>(false))
    {
        ClipboardHistoryStore::Environment environment;
        environment.storageDirectory = root.filePath(u"Data/Clipboard"_s);
        environment.defaults = &defaults;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        store = std::make_unique<ClipboardHistoryStore>(environment);
        // Finishes any saving that making the store has queued. No write callback is set yet, so
        // none of it reaches a controller.
        store->saveQueue().flush();
    }

    // Leaves the database unset, so the default name applies.
    void configure(bool enabled = true)
    {
        AppSettings &settings = AppSettings::of(defaults);
        settings.cloudSyncEnabled.set(enabled);
        settings.syncServer.set(goodServer);
        settings.syncUser.set(u"alice"_s);
    }
    void storeSecrets(const QByteArray &passphrase = "the passphrase")
    {
        // The attributes are built from the current settings, so this has to run after the server,
        // user and database are set. Secrets stored earlier would lie under attributes that the
        // launcher does not look up.
        const SyncConfiguration configuration = SyncConfiguration::read(AppSettings::of(defaults));
        secrets.store(configuration.passwordAttributes(), "account password");
        secrets.store(configuration.passphraseAttributes(), passphrase);
    }

    void launch()
    {
        // The controller reads the time from the same fake scheduler that runs its timers, so the
        // age of a fetch and the delay of a retry both move only when the test advances the clock.
        controller = std::make_unique<CloudSyncController>(*store, AppSettings::of(defaults), nullptr,
                                                           [this] { return scheduler.now(); }, &scheduler);
        // The callback looks up `controller` when it is called, so after relaunch() it reaches the
        // new one. The store must not write between the reset and the new controller, when the
        // pointer is null. Copies made before the first launch() are not announced at all.
        store->setOnLibraryWrite([this] { controller->libraryChanged(); });
        CloudSyncLauncher::Environment environment;
        environment.controller = controller.get();
        environment.store = store.get();
        environment.settings = &AppSettings::of(defaults);
        environment.secrets = &secrets;
        environment.scheduler = &scheduler;
        environment.executor = &executor;
        // A test's own `open` wins over the fake one. The fake copies `cloud`, `down` and
        // `watches` at this moment, so a test has to set `watches` and `open` before launch(); a
        // later change shows only after a relaunch.
        environment.open = open ? open : [cloud = cloud, down = down, watches = watches](const SyncConfiguration &,
                                                                           const QByteArray &password,
                                                                           const QByteArray &passphrase, bool)
            -> CloudSyncLauncher::Opened {
            EXPECT_EQ(password, QByteArray("account password"));
            // Stands in for trying the key: a passphrase that differs is reported through the
            // wrongPassphrase flag and no connection is made.
            if (passphrase != "the passphrase") {
                CloudSyncLauncher::OpenFailure failure;
                failure.wrongPassphrase = true;
                return CloudSyncLauncher::Opened::failure(failure);
            }
            return CloudSyncLauncher::Opened(std::make_unique<SyncLauncherOutage>(cloud, down, watches));
        };
        launcher = std::make_unique<CloudSyncLauncher>(std::move(environment));
        launcher->start();
        // start() leaves work on the event queue and the executor. Settling here means that when
        // launch() returns, the first sync has ended, either way, and tests can check the status
        // directly.
        settle();
    }
    // Quits and starts again with the same store and sync folder.
    void relaunch()
    {
        // The order matters: stop first, then let queued work drain while its objects still exist,
        // then drop the launcher before the controller it points to. The store is kept, so its
        // history and sync folder carry over.
        launcher->stop();
        settle();
        launcher.reset();
        controller.reset();
        launch();
    }

    // Runs what the main thread and the executor have waiting until both are idle.
    void settle()
    {
        // Posted events may queue jobs and jobs may post results, so the two are run in turn. If
        // an event queues one job, round one runs it, round two delivers its result, finds no job
        // and returns once that delivery has queued nothing more. The limit of 20 rounds keeps
        // work that renews itself from hanging the test; reaching it is not reported.
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::sendPostedEvents();
            if (executor.runAll() == 0) {
                QCoreApplication::sendPostedEvents();
                if (executor.isEmpty())
                    return;
            }
        }
    }
    // Lets `delay` pass on the main thread's clock, then settles.
    void wait(std::chrono::milliseconds delay)
    {
        // Timers that fall due fire during the advance; what they queue runs in settle(). A test
        // that must see whether something was queued, before it runs, calls scheduler.advance()
        // alone.
        scheduler.advance(delay);
        settle();
    }

    ClipboardItem copy(const QString &text)
    {
        // Goes in the way a captured copy does, with the hash made from the text's UTF-8 bytes.
        // The time is the fake clock's, so copies without a wait between them carry the same time.
        // The item returned is the first in the store's list.
        ClipboardCapture capture;
        capture.text = text;
        capture.contentHash = ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8());
        store->ingest(capture, u"org.example.Editor"_s, u"Editor"_s, scheduler.now());
        return store->items().constFirst();
    }
    bool has(const QString &text) const
    {
        const QList<ClipboardItem> items = store->items();
        // Compares the whole text, not a part of it.
        return std::any_of(items.cbegin(), items.cend(), [&](const ClipboardItem &item) { return item.text() == text; });
    }

    std::shared_ptr<FakeCloud> cloud;
    std::shared_ptr<std::atomic<bool>> down;
    SyncLauncherWatches *watches = nullptr;   // none: the connection can't wait for news
    CloudSyncLauncher::Open open;              // none: the shared fake cloud
    // Members are destroyed in reverse order, so the launcher goes first, then the controller,
    // then the store, and only then the executor, secrets, scheduler and settings they hold
    // pointers to. A new member that these use belongs above them.
    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakeSecretStore secrets;
    ManualExecutor executor;
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<CloudSyncController> controller;
    std::unique_ptr<CloudSyncLauncher> launcher;
};

class CloudSyncLauncherTest : public ApplicationTest
{
protected:
    // Made anew for each test, but shared by all devices and table rows within one.
    std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>();
};

TEST(SyncConfigurationTest, KeysDecideWhetherSyncCanStart)
{
    struct Case
    {
        const char *name;
        // In these four fields nullopt leaves the setting untouched, which differs from storing an
        // empty value: a database that was never set falls back to the default, while an empty one
        // is refused.
        std::optional<bool> enabled;
        std::optional<QString> server;
        std::optional<QString> database;
        std::optional<QString> user;
        SyncConfiguration::State state;
        QString key;   // invalid: the key named
    };
    using S = SyncConfiguration::State;
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt, std::nullopt, S::off, {}},
        {"switched off, rest set", false, goodServer, u"orbelle"_s, u"alice"_s, S::off, {}},
        {"no server", true, std::nullopt, std::nullopt, u"alice"_s, S::invalid, u"sync.server"_s},
        {"blank server", true, u"  "_s, std::nullopt, u"alice"_s, S::invalid, u"sync.server"_s},
        {"not an address", true, u"couch example"_s, std::nullopt, u"alice"_s, S::invalid, u"sync.server"_s},
        {"ftp", true, u"ftp://couch.example.net"_s, std::nullopt, u"alice"_s, S::invalid, u"sync.server"_s},
        {"http to another host", true, u"http://couch.example.net"_s, std::nullopt, u"alice"_s, S::invalid, u"sync.server"_s},
        {"credentials in the address", true, u"https://alice:pw@couch.example.net"_s, std::nullopt, u"alice"_s,
         S::invalid, u"sync.server"_s},
        {"empty database", true, goodServer, u""_s, u"alice"_s, S::invalid, u"sync.database"_s},
        {"database with capitals", true, goodServer, u"Orbelle"_s, u"alice"_s, S::invalid, u"sync.database"_s},
        {"no user", true, goodServer, std::nullopt, std::nullopt, S::invalid, u"sync.user"_s},
        {"user with a colon", true, goodServer, std::nullopt, u"al:ice"_s, S::invalid, u"sync.user"_s},
        {"https, default database", true, goodServer, std::nullopt, u"alice"_s, S::ready, {}},
        {"http to this machine", true, u"http://127.0.0.1:5984/"_s, u"userdb-alice"_s, u"alice"_s, S::ready, {}},
        {"http to localhost", true, u"http://localhost:5984"_s, std::nullopt, u"alice"_s, S::ready, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New defaults for each row, so a value set by one row can't fill a gap in the next.
        UserDefaults defaults;
        AppSettings &settings = AppSettings::of(defaults);
        if (c.enabled)
            settings.cloudSyncEnabled.set(*c.enabled);
        if (c.server)
            settings.syncServer.set(*c.server);
        if (c.database)
            settings.syncDatabase.set(*c.database);
        if (c.user)
            settings.syncUser.set(*c.user);
        const SyncConfiguration configuration = SyncConfiguration::read(settings);
        EXPECT_EQ(configuration.state, c.state);
        EXPECT_EQ(configuration.key, c.key);
        // A reason is present exactly when the state is invalid, so both `off` and `ready` must
        // leave it empty.
        EXPECT_EQ(configuration.reason.isEmpty(), c.state != S::invalid);
        // The reason never repeats the value: an address may hold a password.
        if (c.server) {
            // The check for an empty text is needed because every string contains the empty one:
            // the "blank server" row trims to nothing and would otherwise fail here whatever the
            // reason says.
            EXPECT_FALSE(!c.server->trimmed().isEmpty() && configuration.reason.contains(c.server->trimmed()));
        }
    }
}

TEST(SyncConfigurationTest, SecretsAreFoundByTheServerAsWrittenAndTheAccount)
{
    UserDefaults defaults;
    AppSettings &settings = AppSettings::of(defaults);
    settings.cloudSyncEnabled.set(true);
    // The blanks around the address must not reach the lookup, or the same server typed with and
    // without them would have two sets of secrets.
    settings.syncServer.set(u" https://couch.example.net "_s);
    settings.syncUser.set(u"alice"_s);
    const SyncConfiguration configuration = SyncConfiguration::read(settings);
    ASSERT_EQ(configuration.state, SyncConfiguration::State::ready);
    EXPECT_EQ(configuration.database, u"orbelle"_s);
    // The password belongs to a server and user, the passphrase to a server and database. Changing
    // the user therefore asks for another password but still finds the same passphrase.
    const QMap<QString, QString> password{{u"application"_s, u"orbelle"_s}, {u"kind"_s, u"account-password"_s},
                                          {u"server"_s, u"https://couch.example.net"_s}, {u"user"_s, u"alice"_s}};
    const QMap<QString, QString> passphrase{{u"application"_s, u"orbelle"_s}, {u"kind"_s, u"sync-passphrase"_s},
                                            {u"server"_s, u"https://couch.example.net"_s},
                                            {u"database"_s, u"orbelle"_s}};
    EXPECT_EQ(configuration.passwordAttributes(), password);
    EXPECT_EQ(configuration.passphraseAttributes(), passphrase);
}

TEST_F(CloudSyncLauncherTest, AnEngineIsAttachedOnlyWhenEnabledConfiguredAndTheSecretsOpenTheDatabase)
{
    using Failure = SecretStore::Failure;
    struct Case
    {
        const char *name;
        bool enabled;
        bool configured;
        bool secrets;
        QByteArray passphrase;
        // Left empty, the fake store simply finds nothing, which has to be told apart in the log
        // from a store that is locked or absent.
        std::optional<Failure::Kind> storeSays;   // for a lookup that finds nothing
        bool attached;
        LauncherStatus status;
        QString logged;   // a line that must be in the log
    };
    // The rows follow the order of the decisions: switch, settings, secrets, opening. Something
    // missing gives noAccount, whereas secrets that were found but do not open the database give
    // failed.
    const Case cases[] = {
        {"off", false, true, true, "the passphrase", std::nullopt, false, LauncherStatus::idle, {}},
        {"no server", true, false, true, "the passphrase", std::nullopt, false, LauncherStatus::noAccount, u"sync: sync.server is not set"_s},
        {"no secrets", true, true, false, "the passphrase", std::nullopt, false, LauncherStatus::noAccount,
         u"sync: no account password: the secret store holds no such item"_s},
        {"store locked", true, true, false, "the passphrase", Failure::Kind::locked, false, LauncherStatus::noAccount,
         u"the secret store is locked"_s},
        {"no store on the bus", true, true, false, "the passphrase", Failure::Kind::unavailable, false, LauncherStatus::noAccount,
         u"the secret store is not available"_s},
        {"wrong passphrase", true, true, true, "not the passphrase", std::nullopt, false, LauncherStatus::failed,
         u"the sync passphrase does not open this database"_s},
        {"all there", true, true, true, "the passphrase", std::nullopt, true, LauncherStatus::upToDate, u"sync: status upToDate"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncLauncherLog log;
        // All rows use the same cloud, but only the last one attaches an engine, so no earlier row
        // leaves records there.
        SyncLauncherDevice device(cloud);
        device.configure(c.enabled);
        if (!c.configured)
            AppSettings::of(device.defaults).syncServer.reset();
        if (c.secrets)
            device.storeSecrets(c.passphrase);
        if (c.storeSays)
            device.secrets.setFailureWhenAbsent(Failure{*c.storeSays, {}});
        device.launch();
        EXPECT_EQ(device.controller->hasEngine(), c.attached);
        EXPECT_EQ(device.controller->status().kind, c.status);
        if (!c.logged.isEmpty()) {
            EXPECT_FALSE(log.linesWith(c.logged).isEmpty()) << qPrintable(log.lines().join(u'\n'));
        }
        // One line names what is missing, and no secret is ever logged.
        EXPECT_LE(log.linesWith(u"sync: sync."_s).size(), 1);
        // The closing quote is part of the text: the word "account password" may appear in a
        // message, as in the "no secrets" row, but the value printed as a quoted byte array may
        // not.
        EXPECT_TRUE(log.linesWith(u"account password\""_s).isEmpty());
        // Also catches the wrong value, since "not the passphrase" contains this text. The
        // expected message says "the sync passphrase", which does not match.
        EXPECT_TRUE(log.linesWith(u"the passphrase"_s).isEmpty()) << qPrintable(log.lines().join(u'\n'));
        if (!c.enabled || !c.configured) {
            // With sync off or badly configured, the launcher must stop before it asks the secret
            // store for anything.
            EXPECT_EQ(device.secrets.lookups(), 0);
        }
        // Without an engine the app carries on: nothing waits, nothing is retried.
        if (!c.attached) {
            // This holds for the wrong passphrase too: its status is failed, yet trying again with
            // the same secret would change nothing.
            EXPECT_FALSE(device.controller->hasRetryScheduled());
            EXPECT_FALSE(device.controller->isWatching());
        }
    }
}

TEST_F(CloudSyncLauncherTest, LocalWritesAreSentAfterAQuietTimeAndClearAllReachesTheOtherDevice)
{
    SyncLauncherDevice a(cloud);
    SyncLauncherDevice b(cloud);
    for (SyncLauncherDevice *device : {&a, &b}) {
        device->configure();
        device->storeSecrets();
        device->launch();
        // Both devices finish their first sync before anything is copied, so what B gets later
        // comes from a fetch of its own and not from its launch.
        ASSERT_TRUE(device->controller->hasEngine());
    }

    // A copy is queued at once and sent once the writes have been quiet for a moment.
    a.copy(u"first copy"_s);
    a.settle();
    ASSERT_TRUE(a.controller->hasPendingSend());
    const int before = cloud->modifyRequestCount();
    // Stops one millisecond short of the quiet time to show that nothing goes out early; the next
    // millisecond completes it.
    a.wait(CloudSyncController::sendDelay - 1ms);
    EXPECT_EQ(cloud->modifyRequestCount(), before);
    a.wait(1ms);
    EXPECT_GT(cloud->modifyRequestCount(), before);
    EXPECT_EQ(a.controller->status().kind, LauncherStatus::upToDate);

    // The fake cloud has no changes feed: the other device fetches when its palette opens.
    b.controller->refreshIfStale();
    b.settle();
    EXPECT_TRUE(b.has(u"first copy"_s));

    // "Clear All" deletes on every device.
    a.copy(u"second copy"_s);
    // The save delay passes before the send delay, so the quiet time is counted from a write that
    // has already happened. The same pair follows the clearing below.
    a.wait(ClipboardHistoryStorage::saveDelay);
    a.wait(CloudSyncController::sendDelay);
    a.store->clearHistory(false);
    a.wait(ClipboardHistoryStorage::saveDelay);
    a.wait(CloudSyncController::sendDelay);
    // What is left on the server: the boards, and a sealed deletion for each item.
    EXPECT_EQ(SyncRecords::valueCount(cloud->records(CloudSync::zoneName)), a.store->pinboards().size());
    // The 2 stands for "first copy" and "second copy": their records remain as deletions, so the
    // total stays above the number of boards although no item has a value left.
    EXPECT_EQ(cloud->records(CloudSync::zoneName).size(), a.store->pinboards().size() + 2);
    // B's clock has not moved with A's waits. It has to pass the refresh interval by itself, or
    // refreshIfStale() would take the last fetch as still fresh.
    b.scheduler.advance(std::chrono::milliseconds(CloudSyncController::refreshInterval + 1));
    b.controller->refreshIfStale();
    b.settle();
    EXPECT_FALSE(b.has(u"first copy"_s));
    EXPECT_FALSE(b.has(u"second copy"_s));

    // At quit nothing is sent any more and no timer is left.
    a.copy(u"after quit"_s);
    a.launcher->stop();
    // The controller still exists after stop() and the store still reports writes to it, so
    // libraryChanged() must no longer arm a send.
    a.wait(ClipboardHistoryStorage::saveDelay);
    EXPECT_FALSE(a.controller->hasPendingSend());
    EXPECT_EQ(a.controller->status().kind, LauncherStatus::idle);
}

TEST_F(CloudSyncLauncherTest, NewsFromTheServerIsFetchedAtOnceAndTheWaitIsOpenedAgain)
{
    // Declared before the devices so that it is destroyed after them: a watch that is still open
    // writes to it from its destructor.
    SyncLauncherWatches watches;
    SyncLauncherDevice a(cloud);
    SyncLauncherDevice b(cloud);
    a.watches = &watches;
    for (SyncLauncherDevice *device : {&a, &b}) {
        device->configure();
        device->storeSecrets();
        device->launch();
    }
    // After the first sync a wait is open, from where that fetch ended; no timer runs for it.
    ASSERT_EQ(watches.opened, 1);
    ASSERT_TRUE(watches.open);
    EXPECT_TRUE(a.controller->isWatching());
    const QString firstSince = watches.since;
    EXPECT_FALSE(a.controller->hasRetryScheduled());

    // B copies; A's wait ends with news: A fetches at once and waits again from further on.
    b.copy(u"from B"_s);
    b.wait(CloudSyncController::sendDelay);
    // B's records are on the server by now, but A must not know of them until its wait ends.
    ASSERT_FALSE(a.has(u"from B"_s));
    watches.end(Cloud::WatchEvent::Kind::changed);
    a.settle();
    EXPECT_TRUE(a.has(u"from B"_s));
    EXPECT_GE(watches.opened, 2);
    ASSERT_TRUE(watches.open);
    // A different position shows that the new wait starts after the fetched changes; waiting from
    // the old one would report the same news again.
    EXPECT_NE(watches.since, firstSince);

    // A quiet end only opens the wait again.
    const int opened = watches.opened;
    // Both counts are read afresh, since the check above only sets a lower bound for the number of
    // waits.
    const int requests = cloud->modifyRequestCount();
    watches.end(Cloud::WatchEvent::Kind::quiet);
    a.settle();
    EXPECT_EQ(watches.opened, opened + 1);
    EXPECT_EQ(cloud->modifyRequestCount(), requests);

    // A failed wait says so and is tried again later, with no wait open meanwhile.
    watches.end(Cloud::WatchEvent::Kind::failed);
    a.settle();
    EXPECT_EQ(a.controller->status().kind, LauncherStatus::failed);
    EXPECT_TRUE(a.controller->hasRetryScheduled());
    EXPECT_FALSE(watches.open);
    // One failure so far, so the first delay of 5 seconds applies. The retry has to sync and then
    // open a new wait.
    a.wait(CloudSyncController::retryDelay(1));
    EXPECT_EQ(a.controller->status().kind, LauncherStatus::upToDate);
    EXPECT_TRUE(watches.open);

    // At quit the wait ends.
    a.launcher->stop();
    a.settle();
    // Nobody called end() since the wait was seen open, so it can only have been emptied by the
    // watch's destructor: the controller has dropped its watch.
    EXPECT_FALSE(watches.open);
    EXPECT_FALSE(a.controller->isWatching());
}

TEST(CloudSyncControllerRetryTest, DelaysDoubleFromFiveSecondsUpToAMinute)
{
    // The delay is 5 seconds doubled for each further failure: the fourth gives 40, the fifth
    // would give 80 and is held at 60. The 50 shows that the doubling doesn't overflow for a long
    // outage, and 0 is treated like the first failure.
    const std::pair<int, std::chrono::milliseconds> expected[] = {
        {1, 5s}, {2, 10s}, {3, 20s}, {4, 40s}, {5, 60s}, {6, 60s}, {50, 60s}, {0, 5s}};
    for (const auto &[failures, delay] : expected)
        EXPECT_EQ(CloudSyncController::retryDelay(failures), delay) << failures;
}

TEST_F(CloudSyncLauncherTest, AServerThatIsDownIsTriedLaterAndLaterAndTheHistoryStays)
{
    auto down = std::make_shared<std::atomic<bool>>(false);
    SyncLauncherDevice a(cloud, down);
    a.configure();
    a.storeSecrets();
    // Copied before launch(), so no controller hears of this write; the engine has to find the
    // item in the store when it first syncs.
    a.copy(u"kept while down"_s);
    *down = true;
    SyncLauncherLog log;
    a.launch();
    // The fake opening does not look at the outage flag, so the engine is attached and it is the
    // first sync that fails. That is failure number one, where the loop below starts.
    ASSERT_TRUE(a.controller->hasEngine());
    EXPECT_EQ(a.controller->status().kind, LauncherStatus::failed);
    EXPECT_EQ(a.controller->status().message, u"The sync server can't be reached."_s);
    EXPECT_FALSE(log.linesWith(u"sync: status failed"_s).isEmpty());

    // Each retry comes after the delay of its turn, not before; writes meanwhile add no requests.
    for (int failures = 1; failures <= 6; ++failures) {
        // At the top of each round `failures` equals the failures so far. The six rounds wait 5,
        // 10, 20, 40, 60 and 60 seconds.
        SCOPED_TRACE(failures);
        ASSERT_TRUE(a.controller->hasRetryScheduled());
        a.copy(u"copy %1"_s.arg(failures));
        a.settle();
        EXPECT_FALSE(a.controller->hasPendingSend());
        const std::chrono::milliseconds delay = CloudSyncController::retryDelay(failures);
        // Advances without settling: a retry queued too early would still be waiting in the
        // executor and be seen by the next check, whereas wait() would run it and hide it.
        a.scheduler.advance(delay - 1ms);
        EXPECT_TRUE(a.executor.isEmpty());
        a.wait(1ms);
        EXPECT_EQ(a.controller->failuresInARow(), failures + 1);
    }
    EXPECT_TRUE(a.has(u"kept while down"_s));
    // One copy from before the launch and one from each of the six rounds.
    EXPECT_EQ(a.store->items().size(), 7);

    // Back up: the next retry sends everything and the retries stop.
    *down = false;
    // The launch and six retries have failed, so the eighth attempt comes after the delay for
    // seven failures, 60 seconds.
    a.wait(CloudSyncController::retryDelay(7));
    EXPECT_EQ(a.controller->status().kind, LauncherStatus::upToDate);
    EXPECT_EQ(a.controller->failuresInARow(), 0);
    EXPECT_FALSE(a.controller->hasRetryScheduled());
    EXPECT_EQ(cloud->records(CloudSync::zoneName).size(), 7 + a.store->pinboards().size());
    a.launcher->stop();
}

// The real opening, against a server of CouchDB's protocol (pouchdb-server in memory) that lost the
// key document: no device writes a new key over the records sealed with the lost one.
class CloudSyncLauncherKeyTest : public CouchServerTest
{
protected:
    // The last argument is the same text that storeSecrets() files as the account password; the
    // two must stay equal for a device to log in.
    CloudSyncLauncherKeyTest()
        : CouchServerTest(u"launchdb-"_s, u"launcher"_s, u"account password"_s)
    {
    }

    // A device of the test's user and database, opening it as the app does.
    std::unique_ptr<SyncLauncherDevice> device() const
    {
        // The fake cloud only satisfies the constructor; with openCouch set below, no request goes
        // to it. The three settings replace what configure() wrote and must be in place before
        // storeSecrets(), whose attributes are made from them.
        auto made = std::make_unique<SyncLauncherDevice>(std::make_shared<FakeCloud>());
        made->configure();
        AppSettings &settings = AppSettings::of(made->defaults);
        settings.syncServer.set(server().url().toString());
        settings.syncDatabase.set(databaseName);
        settings.syncUser.set(user);
        made->storeSecrets();
        made->open = &CloudSyncLauncher::openCouch;
        return made;
    }
    QByteArray keyPath() const
    {
        // Each part is encoded separately, so a slash inside a name becomes part of that name and
        // does not start a new path segment.
        return '/' + QUrl::toPercentEncoding(databaseName) + '/' + QUrl::toPercentEncoding(CouchSyncKey::documentID);
    }
    // Counts live documents whose id starts with the zone name and a slash, so the key document's
    // removal does not change the number.
    int records() const { return server().liveDocumentCount(databaseName, CloudSync::zoneName + u'/'); }
    static QByteArray ledgerOf(const SyncLauncherDevice &device)
    {
        // A missing or unreadable ledger gives empty bytes, so a comparison means something only
        // after checking that the first reading was not empty.
        QFile file(device.store->syncDirectory() + u"/ledger.json"_s);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(CloudSyncLauncherKeyTest, AKeyDocumentTheServerLostIsNotMadeAnewAndSyncSaysWhy)
{
    auto a = device();
    a->copy(u"kept on A"_s);
    a->launch();
    ASSERT_TRUE(a->controller->hasEngine());
    ASSERT_EQ(a->controller->status().kind, LauncherStatus::upToDate) << qPrintable(a->controller->status().message);
    const int recordsBefore = records();
    // Without records sealed under the old key, the later checks that their number stays the same
    // would prove nothing.
    ASSERT_GT(recordsBefore, 0);
    const CouchTestServer::Answer original = server().admin("GET", keyPath());
    ASSERT_EQ(original.status, 200);

    // The server loses the key document.
    QJsonObject document = QJsonDocument::fromJson(original.body).object();
    // CouchDB deletes a document only when the request names its current revision.
    const QByteArray revision = document.value(u"_rev"_s).toString().toUtf8();
    ASSERT_EQ(server().admin("DELETE", keyPath() + "?rev=" + revision).status, 200);

    // A starts again, and so does a device that never synced: neither writes a key, both say why
    // in their status and the log, and nothing of either history or of A's ledger changes.
    const QList<ClipboardItem> historyOfA = a->store->items();
    const QByteArray ledgerOfA = ledgerOf(*a);
    ASSERT_FALSE(ledgerOfA.isEmpty());
    // Made after the key is gone. It has no ledger and no history, so it can't know from its own
    // data that a key once existed.
    auto fresh = device();
    for (SyncLauncherDevice *starting : {a.get(), fresh.get()}) {
        SCOPED_TRACE(starting == a.get() ? "A again" : "a new device");
        SyncLauncherLog log;
        if (starting == a.get())
            a->relaunch();
        else
            fresh->launch();
        EXPECT_FALSE(starting->controller->hasEngine());
        EXPECT_EQ(starting->controller->status().kind, LauncherStatus::failed);
        EXPECT_EQ(starting->controller->status().message, u"The sync key is missing on the sync server."_s);
        // The reason is logged once by itself and once within the status line. The two searches do
        // not overlap, because "status failed:" stands between "sync: " and the reason in the
        // second.
        EXPECT_EQ(log.linesWith(u"sync: The sync key is missing on the sync server."_s).size(), 1)
            << qPrintable(log.lines().join(u'\n'));
        EXPECT_EQ(log.linesWith(u"sync: status failed: The sync key is missing on the sync server."_s).size(), 1);
        // Unlike a server that can't be reached, a missing key is not retried on a timer; a new
        // launch is what tries again.
        EXPECT_FALSE(starting->controller->hasRetryScheduled());
        // Read after the launch has settled, so a 404 shows that this device did not create a key
        // document.
        EXPECT_EQ(server().admin("GET", keyPath()).status, 404);
        EXPECT_EQ(records(), recordsBefore);
    }
    EXPECT_EQ(a->store->items(), historyOfA);
    EXPECT_EQ(ledgerOf(*a), ledgerOfA);
    EXPECT_TRUE(fresh->store->items().isEmpty());

    // The same document put back: A syncs again with the key it had, its history whole.
    document.remove(u"_rev"_s);
    // The revision is removed because the document was deleted: CouchDB takes a PUT without one as
    // making it again, but answers a stale one with a conflict. It replies 201 when the write is
    // stored and 202 when it is accepted but not yet confirmed by enough copies.
    const int put = server().admin("PUT", keyPath(), QJsonDocument(document).toJson(QJsonDocument::Compact)).status;
    ASSERT_TRUE(put == 201 || put == 202) << put;
    a->relaunch();
    ASSERT_TRUE(a->controller->hasEngine());
    EXPECT_EQ(a->controller->status().kind, LauncherStatus::upToDate) << qPrintable(a->controller->status().message);
    EXPECT_EQ(a->store->items(), historyOfA);
    a->launcher->stop();
    // Lets work already queued finish while the device and the server connection still exist.
    a->settle();
}

} // namespace
