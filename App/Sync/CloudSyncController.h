#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

#include "App/Platform/Scheduler.h"
#include "App/Sync/CloudSync.h"

class AppSettings;
class ClipboardHistoryStore;

// The app side of cloud sync: whether the user turned it on, where the attached engine stands, and
// when the engine syncs. With an engine attached:
// - local writes (the store's onLibraryWrite) are queued at once and sent after a short quiet time
//   (`pendingSchedule`);
// - while nothing fails, a wait for the server's news is held open on the backend's thread
//   (`activeObserver`, a longpoll of the changes feed, no timer), and news is fetched at once;
// - a failed sync is tried again later and later, at most once a minute while it fails;
// - the palette asks for a refresh when it opens, at most every 5 s.
// Without an engine the controller keeps its first values and does nothing. Main thread.
class CloudSyncController final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)
public:
    using Status = CloudSync::Status;

    // Refreshes closer together than this start nothing.
    static constexpr qint64 refreshInterval = 5000;   // ms
    // How long after the last local write the changes are sent.
    static constexpr std::chrono::milliseconds sendDelay{1500};
    // The wait before the next try after `failures` failed ones in a row (1 or more): doubling from
    // 5 s, never more than a minute.
    static std::chrono::milliseconds retryDelay(int failures);

    // `settings` say whether sync is on (read here). `clock` gives the current date (the system
    // clock when empty); `scheduler` runs the sends and the retries (the main thread's when none).
    CloudSyncController(ClipboardHistoryStore &store, const AppSettings &settings, QObject *parent = nullptr,
                        std::function<QDateTime()> clock = {}, Scheduler *scheduler = nullptr);
    ~CloudSyncController() override;

    bool isEnabled() const { return m_enabled; }
    const Status &status() const { return m_status; }
    ClipboardHistoryStore &store() const { return m_store; }
    bool hasEngine() const { return m_sync != nullptr; }
    QDateTime lastFetch() const { return m_lastFetch; }
    // Whether a send waits for its quiet time, a wait for news is open, a retry is due.
    bool hasPendingSend() const { return m_pendingSchedule.isActive(); }
    bool isWatching() const { return m_activeObserver != nullptr; }
    bool hasRetryScheduled() const { return m_retry.isActive(); }
    int failuresInARow() const { return m_failures; }

    // Attaches an engine (or none); its status reports arrive here on the main thread. The engine
    // must outlive the controller or be detached first.
    void attach(CloudSync *sync);
    // Starts the attached engine and syncs at once.
    void begin();
    // The store wrote its library: queue the changes, send them after the quiet time.
    void libraryChanged();
    // At quit: no more sends, retries or waits for news; the engine stops. Returns at once.
    void stop();
    // A status that no engine reports: the configuration, the secrets, the key.
    void report(const Status &status);

    // With an engine and more than 5 s since the last refresh: notes now, tells the engine the
    // library changed and asks it to sync. Returns at once; the engine works on its own executor.
    void refreshIfStale();

Q_SIGNALS:
    void enabledChanged(bool enabled);
    void statusChanged();

private:
    enum class SyncKind { full, ifPending };
    void runSync(SyncKind kind);
    void syncFinished();
    void watch();
    void watchEnded(quint64 generation, const Cloud::WatchEvent &event);
    void failed();
    void setStatus(const Status &status);

    ClipboardHistoryStore &m_store;
    bool m_enabled = false;
    Status m_status;
    CloudSync *m_sync = nullptr;
    ScheduledWork m_pendingSchedule;
    std::unique_ptr<Cloud::ChangeWatch> m_activeObserver;
    QDateTime m_lastFetch;
    std::function<QDateTime()> m_clock;
    Scheduler *m_scheduler = nullptr;
    ScheduledWork m_retry;
    int m_failures = 0;
    int m_inFlight = 0;
    quint64 m_watchGeneration = 0;
    bool m_stopped = false;
};
