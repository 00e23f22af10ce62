#include "App/Sync/CloudSyncController.h"

#include <QPointer>

#include <algorithm>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Logging.h"
#include "App/Platform/QtScheduler.h"
#include "App/Platform/UserDefaults.h"
#include "Kit/Support/Json.h"

using namespace std::chrono_literals;

namespace {

const char *statusName(CloudSync::Status::Kind kind)
{
    switch (kind) {
    case CloudSync::Status::Kind::upToDate:
        return "upToDate";
    case CloudSync::Status::Kind::failed:
        return "failed";
    case CloudSync::Status::Kind::idle:
        return "idle";
    case CloudSync::Status::Kind::syncing:
        return "syncing";
    case CloudSync::Status::Kind::noAccount:
        return "noAccount";
    }
    return "idle";
}

bool isFailure(const CloudSync::Status &status)
{
    return status.kind == CloudSync::Status::Kind::failed || status.kind == CloudSync::Status::Kind::noAccount;
}

} // namespace

CloudSyncController::CloudSyncController(ClipboardHistoryStore &store, const AppSettings &settings,
                                         QObject *parent, std::function<QDateTime()> clock, Scheduler *scheduler)
    : QObject(parent)
    , m_store(store)
    , m_enabled(settings.cloudSyncEnabled.value())
    , m_lastFetch(Json::distantPast())
    , m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); })
    , m_scheduler(scheduler ? scheduler : &QtScheduler::main())
{
}

CloudSyncController::~CloudSyncController()
{
    // The wait's callback must not outlive the controller.
    m_activeObserver.reset();
}

std::chrono::milliseconds CloudSyncController::retryDelay(int failures)
{
    const int doublings = std::clamp(failures - 1, 0, 10);
    return std::min<std::chrono::milliseconds>(5s * (1 << doublings), 60s);
}

void CloudSyncController::attach(CloudSync *sync)
{
    if (!sync) {
        m_activeObserver.reset();
        m_pendingSchedule.cancel();
        m_retry.cancel();
    }
    m_sync = sync;
    if (!sync)
        return;
    QPointer<CloudSyncController> self(this);
    sync->setOnStatus([self](const Status &status) {
        // Reported on the engine's executor.
        QMetaObject::invokeMethod(
            self.data(),
            [self, status] {
                if (self)
                    self->setStatus(status);
            },
            Qt::QueuedConnection);
    });
}

void CloudSyncController::begin()
{
    if (!m_sync || m_stopped)
        return;
    m_sync->start();
    runSync(SyncKind::full);
}

void CloudSyncController::libraryChanged()
{
    if (!m_sync || m_stopped)
        return;
    m_sync->localChanged();
    // While syncs fail, the retry sends what waits: writes do not make the server be asked more.
    if (m_retry.isActive())
        return;
    m_pendingSchedule = m_scheduler->asyncAfter(sendDelay, [this] { runSync(SyncKind::ifPending); });
}

void CloudSyncController::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_pendingSchedule.cancel();
    m_retry.cancel();
    m_activeObserver.reset();
    if (m_sync)
        m_sync->stop(false);
}

void CloudSyncController::report(const Status &status)
{
    setStatus(status);
}

void CloudSyncController::refreshIfStale()
{
    if (!m_sync || m_stopped)
        return;
    if (m_lastFetch.msecsTo(m_clock()) <= refreshInterval)
        return;
    m_lastFetch = m_clock();
    m_sync->localChanged();
    runSync(SyncKind::full);
}

void CloudSyncController::runSync(SyncKind kind)
{
    if (!m_sync || m_stopped)
        return;
    m_pendingSchedule.cancel();
    // A full sync fetches whatever the wait would have told; a new wait starts after it.
    if (kind == SyncKind::full)
        m_activeObserver.reset();
    ++m_inFlight;
    QPointer<CloudSyncController> self(this);
    auto done = [self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->syncFinished();
            },
            Qt::QueuedConnection);
    };
    if (kind == SyncKind::full)
        m_sync->syncNow(std::move(done));
    else
        m_sync->syncIfPending(std::move(done));
}

// The statuses of a sync are delivered before its end (both are queued from the executor, in order).
void CloudSyncController::syncFinished()
{
    m_inFlight = std::max(0, m_inFlight - 1);
    if (m_inFlight > 0 || m_stopped || !m_sync)
        return;
    // A refusal of what the server sent is not tried again: the next news or write syncs anew.
    if (isFailure(m_status) && m_status.retryHelps) {
        failed();
        return;
    }
    m_failures = 0;
    m_retry.cancel();
    watch();
}

void CloudSyncController::failed()
{
    ++m_failures;
    m_activeObserver.reset();
    m_pendingSchedule.cancel();
    const std::chrono::milliseconds delay = retryDelay(m_failures);
    qCInfo(lcSync, "sync: trying again in %lld s", qlonglong(std::chrono::duration_cast<std::chrono::seconds>(delay).count()));
    m_retry = m_scheduler->asyncAfter(delay, [this] { runSync(SyncKind::full); });
}

void CloudSyncController::watch()
{
    if (!m_sync || m_stopped || m_activeObserver)
        return;
    QPointer<CloudSyncController> self(this);
    const quint64 generation = ++m_watchGeneration;
    m_activeObserver = m_sync->watchChanges(
        [self, generation](const Cloud::WatchEvent &event) {
            // On the backend's thread.
            QMetaObject::invokeMethod(
                self.data(),
                [self, generation, event] {
                    if (self)
                        self->watchEnded(generation, event);
                },
                Qt::QueuedConnection);
        },
        [self, generation] {
            // On the executor: no wait opened (the engine stopped, or the database can't wait), so
            // none is held; the next sync that ends well tries again.
            QMetaObject::invokeMethod(
                self.data(),
                [self, generation] {
                    if (self && generation == self->m_watchGeneration)
                        self->m_activeObserver.reset();
                },
                Qt::QueuedConnection);
        });
}

void CloudSyncController::watchEnded(quint64 generation, const Cloud::WatchEvent &event)
{
    // The end of a wait dropped since (its news was queued before it was dropped) is old news.
    if (!m_activeObserver || generation != m_watchGeneration || m_stopped)
        return;
    m_activeObserver.reset();
    switch (event.kind) {
    case Cloud::WatchEvent::Kind::changed:
        runSync(SyncKind::full);
        return;
    case Cloud::WatchEvent::Kind::quiet:
        watch();
        return;
    case Cloud::WatchEvent::Kind::failed:
        setStatus(Status::of(event.error));
        failed();
        return;
    }
}

void CloudSyncController::setStatus(const Status &status)
{
    if (m_status == status)
        return;
    // A new date of the same status is no news for the log.
    if (m_status.kind != status.kind || m_status.message != status.message) {
        if (status.message.isEmpty())
            qCInfo(lcSync, "sync: status %s", statusName(status.kind));
        else
            qCInfo(lcSync, "sync: status %s: %s", statusName(status.kind), qUtf8Printable(status.message));
    }
    m_status = status;
    Q_EMIT statusChanged();
}
