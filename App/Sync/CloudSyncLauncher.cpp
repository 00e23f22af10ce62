/*
 * Brings up cloud sync in stages, where the end of one stage starts the next. A configuration that
 * is ready leads to two secret lookups, and once both have answered, a job on the executor opens
 * the database and makes the engine. The result comes back by a queued call, and the engine is
 * then attached to the controller and begun. The launcher keeps both secrets until an opening
 * succeeds or fails for good, because a retry copies them again. Once m_stopped is set, late
 * answers and queued results are dropped on arrival.
 */
#include "App/Sync/CloudSyncLauncher.h"

#include <QPointer>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Executor.h"
#include "App/Platform/Logging.h"
#include "App/Platform/couch/CouchCloudDatabase.h"
#include "App/Platform/couch/CouchSyncKey.h"
#include "App/Sync/CloudSync.h"
#include "App/Sync/CloudSyncController.h"

using namespace Qt::StringLiterals;
using Status = CloudSync::Status;

CloudSyncLauncher::CloudSyncLauncher(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
}

CloudSyncLauncher::~CloudSyncLauncher()
{
    // The controller holds a plain pointer to the engine, so it lets go before the members that
    // own the engine are destroyed.
    if (m_environment.controller && m_sync)
        m_environment.controller->attach(nullptr);
}

void CloudSyncLauncher::start()
{
    // Tested here as well as in the overload, so that a second call does not read the settings
    // again.
    if (!m_started)
        start(SyncConfiguration::read(*m_environment.settings));
}

void CloudSyncLauncher::start(const SyncConfiguration &configuration)
{
    if (m_started)
        return;
    // Set before the state is looked at: a configuration that is off or invalid uses up the one
    // start too.
    m_started = true;
    m_configuration = configuration;
    switch (m_configuration.state) {
    case SyncConfiguration::State::off:
        return;
    case SyncConfiguration::State::invalid:
        qCWarning(lcSync, "sync: %s %s", qUtf8Printable(m_configuration.key), qUtf8Printable(m_configuration.reason));
        m_environment.controller->report(Status{Status::Kind::noAccount, {}, {}});
        return;
    case SyncConfiguration::State::ready:
        break;
    }
    // Both are asked at once; the answers come back here, on the main thread.
    const auto ask = [this](const QMap<QString, QString> &attributes, std::optional<QByteArray> *slot,
                            const char *what) {
        m_environment.secrets->lookup(attributes, this, [this, slot, what](const SecretStore::Answer &answer) {
            // The first failed lookup sets m_secretsFailed, so two missing secrets give one
            // warning and one status. A secret that arrives after the other has failed is not
            // stored.
            if (m_secretsFailed || m_stopped)
                return;
            if (!answer) {
                m_secretsFailed = true;
                qCWarning(lcSync, "sync: no %s: %s", what, qUtf8Printable(SecretStore::describe(answer.error())));
                m_environment.controller->report(Status{Status::Kind::noAccount, {}, {}});
                return;
            }
            *slot = answer.value();
            secretArrived();
        });
    };
    ask(m_configuration.passwordAttributes(), &m_password, "account password");
    ask(m_configuration.passphraseAttributes(), &m_passphrase, "sync passphrase");
}

void CloudSyncLauncher::secretArrived()
{
    // Runs once for each stored secret, in whichever order they arrive. The first call finds the
    // other slot empty and returns, the second goes on. The test is whether a value is there, not
    // whether it has any bytes.
    if (!m_password || !m_passphrase)
        return;
    if (!m_environment.executor) {
        // Registered before the executor, so that at quit it runs after the executor has ended.
        std::shared_ptr<std::atomic<bool>> drained = m_drained;
        m_release = WorkerThreads::add([this, drained](std::chrono::milliseconds) {
            // A job still running on the executor may use the database: then it is left alone.
            if (drained->load()) {
                // The engine was made over this database, so it goes first.
                m_sync.reset();
                m_database.reset();
            }
            return true;
        });
        m_ownExecutor = std::make_unique<SerialQueueExecutor>(u"orbelle-sync"_s);
        m_executor = m_ownExecutor.get();
    } else {
        m_executor = m_environment.executor;
    }
    open();
}

void CloudSyncLauncher::open()
{
    if (m_stopped)
        return;
    QPointer<CloudSyncLauncher> self(this);
    // Copied on the main thread, so that the job reads no member of the launcher while it runs on
    // the executor.
    const SyncConfiguration configuration = m_configuration;
    const QByteArray password = *m_password;
    const QByteArray passphrase = *m_passphrase;
    const Open openDatabase = m_environment.open;
    ClipboardHistoryStore *store = m_environment.store;
    const QString directory = store->syncDirectory();
    Executor *executor = m_executor;
    m_executor->post([self, configuration, password, passphrase, openDatabase, store, directory, executor] {
        const bool synced = CloudSync::hasSyncedBefore(directory);
        // The result owns the database through a unique_ptr and can't be copied. Behind a shared
        // pointer the queued lambda can carry it, and opened() then receives it by move.
        auto result = std::make_shared<Opened>(openDatabase(configuration, password, passphrase, synced));
        // The engine reads its ledger as it is made: here, not on the main thread.
        std::shared_ptr<CloudSync> sync;
        if (*result)
            sync = std::make_shared<CloudSync>(*store, directory, *result->value(), *executor);
        QMetaObject::invokeMethod(
            self.data(),
            [self, result, sync]() mutable {
                if (self)
                    self->opened(std::move(*result), std::move(sync));
            },
            Qt::QueuedConnection);
    });
}

void CloudSyncLauncher::opened(Opened result, std::shared_ptr<CloudSync> sync)
{
    if (m_stopped)
        return;
    CloudSyncController &controller = *m_environment.controller;
    if (!result) {
        const OpenFailure &failure = result.error();
        if (failure.wrongPassphrase || failure.foreignDocument || failure.keyMissing) {
            // Nothing was sent or applied, and nothing will be: the same passphrase opens nothing
            // later, a key document this app did not write is not tried again, and a missing one
            // is not made anew over records sealed with the lost key (the next start looks again).
            const QString why = failure.wrongPassphrase   ? CouchSyncKey::wrongPassphraseText
                                : failure.foreignDocument ? CouchSyncKey::foreignDocumentText
                                                          : CouchSyncKey::missingKeyText;
            qCWarning(lcSync, "sync: %s", qUtf8Printable(why));
            // No retry follows this kind of failure, so the secrets are not needed again.
            m_password.reset();
            m_passphrase.reset();
            controller.report(Status{Status::Kind::failed, {}, why});
            return;
        }
        qCWarning(lcSync, "sync: couldn't open the sync database: %s", qUtf8Printable(failure.error.description));
        controller.report(Status::of(failure.error));
        // Counted before the delay is asked for: the first failure waits retryDelay(1), the second
        // retryDelay(2). The secrets stay in place for the next open(), and m_retry is kept so
        // that stop() can cancel it.
        ++m_openFailures;
        m_retry = m_environment.scheduler->asyncAfter(CloudSyncController::retryDelay(m_openFailures), [this] { open(); });
        return;
    }
    m_password.reset();
    m_passphrase.reset();
    m_database = std::move(result).value();
    m_sync = std::move(sync);
    // Only a plain pointer is passed on. The launcher keeps the engine and its database alive
    // while the controller uses them, and attaching comes before begin().
    controller.attach(m_sync.get());
    controller.begin();
}

void CloudSyncLauncher::stop()
{
    if (m_stopped)
        return;
    // Set before anything else, so that a result already queued for opened() is ignored when it
    // arrives.
    m_stopped = true;
    m_retry.cancel();
    m_environment.controller->stop();
    if (m_executor) {
        std::shared_ptr<std::atomic<bool>> drained = m_drained;
        // Queued behind the jobs already posted. Until it has run, the callback registered in
        // secretArrived() leaves the engine and the database alone.
        m_executor->post([drained] { drained->store(true); });
    }
}

CloudSyncLauncher::Opened CloudSyncLauncher::openCouch(const SyncConfiguration &configuration,
                                                       const QByteArray &password, const QByteArray &passphrase,
                                                       bool deviceHasSynced)
{
    CouchCloudDatabase::Configuration couch;
    couch.server = configuration.server;
    couch.database = configuration.database;
    couch.user = configuration.user;
    couch.password = QString::fromUtf8(password);
    {
        // The key document needs no key: a connection without one reads and writes it.
        CouchCloudDatabase keyless(couch);
        // Reads or makes the key document. A failure is returned as it is, because its flags
        // decide in opened() whether the opening is tried again.
        auto key = CouchSyncKey::establish(keyless, passphrase, CloudSync::zoneName, deviceHasSynced);
        if (!key)
            return Opened::failure(key.error());
        couch.encryptionKey = key.value();
    }
    return Opened(std::make_unique<CouchCloudDatabase>(couch));
}
