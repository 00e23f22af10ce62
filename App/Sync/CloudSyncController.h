#pragma once

#include <QObject>

class ClipboardHistoryStore;
class UserDefaults;

// The app side of cloud sync: whether the user turned it on and where it stands. Creating it
// fetches and sends nothing, and no sync engine is attached on this desktop.
class CloudSyncController final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)
public:
    enum class Status { idle, syncing, failed };
    Q_ENUM(Status)

    static constexpr QLatin1String enabledKey{"sync.iCloudEnabled"};

    CloudSyncController(ClipboardHistoryStore &store, const UserDefaults &defaults, QObject *parent = nullptr);
    static CloudSyncController &shared();

    bool isEnabled() const { return m_enabled; }
    Status status() const { return m_status; }
    ClipboardHistoryStore &store() const { return m_store; }
    // Whether a sync engine is attached: never on this desktop.
    bool hasEngine() const { return false; }

    // When a sync engine is attached and its last fetch is more than 5 s old, it would record now
    // as the last fetch and ask the engine to sync; without one (always here) it does nothing.
    // Main thread; returns at once.
    void refreshIfStale();

Q_SIGNALS:
    void enabledChanged(bool enabled);

private:
    ClipboardHistoryStore &m_store;
    bool m_enabled = false;
    Status m_status = Status::idle;
};
