#pragma once

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

#include "App/Platform/CloudDatabase.h"
#include "App/Platform/Scheduler.h"
#include "App/Platform/SecretStore.h"
#include "App/Platform/WorkerThreads.h"
#include "App/Platform/couch/CouchSyncKey.h"
#include "App/Sync/SyncConfiguration.h"
#include "Kit/Support/Result.h"

class AppSettings;
class ClipboardHistoryStore;
class CloudSync;
class CloudSyncController;
class Executor;

// Attaches a sync engine to the controller at start, when the settings switch sync on and name a
// server: the account password and the sync passphrase are read from the secret store (off the
// main thread), the user's database is opened and the record key derived on the engine's executor,
// and only then is the engine made, attached and started. Whatever is missing or refused ends in
// one log line and a status; the app then runs without sync. Main thread.
class CloudSyncLauncher final : public QObject
{
    Q_OBJECT
public:
    // Why the database did not open: a passphrase that does not open its key check, a key that is
    // missing on the server (nothing is then sent or applied), or the server's error.
    using OpenFailure = CouchSyncKey::Failure;
    using Opened = Result<std::unique_ptr<Cloud::Database>, OpenFailure>;
    // Opens the user's database with the secrets: runs on the engine's executor, may block there.
    // `deviceHasSynced`: this device's ledger holds anything (CloudSync::hasSyncedBefore).
    using Open = std::function<Opened(const SyncConfiguration &configuration, const QByteArray &password,
                                      const QByteArray &passphrase, bool deviceHasSynced)>;

    struct Environment
    {
        CloudSyncController *controller = nullptr;
        ClipboardHistoryStore *store = nullptr;
        const AppSettings *settings = nullptr;
        SecretStore *secrets = nullptr;
        Scheduler *scheduler = nullptr;
        Open open;
        // The engine's executor; none: a worker thread of the launcher's own ("orbelle-sync").
        Executor *executor = nullptr;
    };

    explicit CloudSyncLauncher(Environment environment, QObject *parent = nullptr);
    ~CloudSyncLauncher() override;

    // Reads the configuration and goes on from there; once.
    void start();
    // The same with the configuration the settings gave already.
    void start(const SyncConfiguration &configuration);
    // At quit: the controller stops, and a launch still under way attaches nothing.
    void stop();

    const SyncConfiguration &configuration() const { return m_configuration; }
    CloudSync *engine() const { return m_sync.get(); }

    // The real opening: CouchDB with the key from the passphrase (CouchSyncKey).
    static Opened openCouch(const SyncConfiguration &configuration, const QByteArray &password,
                            const QByteArray &passphrase, bool deviceHasSynced);

private:
    void secretArrived();
    void open();
    void opened(Opened result, std::shared_ptr<CloudSync> sync);

    Environment m_environment;
    SyncConfiguration m_configuration;
    // Ends the engine and the database at quit, once the executor has drained (it is registered
    // first, so it runs after the executor's own stop).
    WorkerThreads::Registration m_release;
    std::shared_ptr<std::atomic<bool>> m_drained = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<Executor> m_ownExecutor;
    Executor *m_executor = nullptr;
    std::unique_ptr<Cloud::Database> m_database;
    std::shared_ptr<CloudSync> m_sync;
    std::optional<QByteArray> m_password;
    std::optional<QByteArray> m_passphrase;
    bool m_secretsFailed = false;
    bool m_started = false;
    bool m_stopped = false;
    int m_openFailures = 0;
    ScheduledWork m_retry;
};
