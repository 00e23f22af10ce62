#include "App/Sync/CloudSyncController.h"

#include <QPointer>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "Kit/Support/Json.h"

CloudSyncController::CloudSyncController(ClipboardHistoryStore &store, const UserDefaults &defaults,
                                         QObject *parent, std::function<QDateTime()> clock)
    : QObject(parent)
    , m_store(store)
    , m_enabled(AppSettings::of(defaults).cloudSyncEnabled.value())
    , m_lastFetch(Json::distantPast())
    , m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); })
{
}

void CloudSyncController::attach(CloudSync *sync)
{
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

void CloudSyncController::setStatus(const Status &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void CloudSyncController::refreshIfStale()
{
    if (!m_sync)
        return;
    if (m_lastFetch.msecsTo(m_clock()) <= refreshInterval)
        return;
    m_lastFetch = m_clock();
    m_sync->localChanged();
    m_sync->syncNow();
}
