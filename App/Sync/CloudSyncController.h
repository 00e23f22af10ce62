#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

#include "App/Sync/CloudSync.h"

class ClipboardHistoryStore;
class UserDefaults;

// The app side of cloud sync: whether the user turned it on, where the attached engine stands, and
// a refresh the palette asks for when it opens. The app attaches no engine: without one the
// controller keeps its first values and a refresh does nothing. Main thread.
class CloudSyncController final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)
public:
    using Status = CloudSync::Status;

    // Refreshes closer together than this start nothing.
    static constexpr qint64 refreshInterval = 5000;   // ms

    // `clock` gives the current date (the system clock when empty).
    CloudSyncController(ClipboardHistoryStore &store, const UserDefaults &defaults, QObject *parent = nullptr,
                        std::function<QDateTime()> clock = {});

    bool isEnabled() const { return m_enabled; }
    const Status &status() const { return m_status; }
    ClipboardHistoryStore &store() const { return m_store; }
    bool hasEngine() const { return m_sync != nullptr; }
    QDateTime lastFetch() const { return m_lastFetch; }

    // Attaches an engine (or none); its status reports arrive here on the main thread. The engine
    // must outlive the controller or be detached first.
    void attach(CloudSync *sync);

    // With an engine and more than 5 s since the last refresh: notes now, tells the engine the
    // library changed and asks it to sync. Returns at once; the engine works on its own executor.
    void refreshIfStale();

Q_SIGNALS:
    void enabledChanged(bool enabled);
    void statusChanged();

private:
    void setStatus(const Status &status);

    ClipboardHistoryStore &m_store;
    bool m_enabled = false;
    Status m_status;
    CloudSync *m_sync = nullptr;
    QDateTime m_lastFetch;
    std::function<QDateTime()> m_clock;
};
