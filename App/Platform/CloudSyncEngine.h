#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

#include "App/Platform/CloudDatabase.h"

namespace Cloud {

// A change waiting to be sent: the save or the deletion of one record.
struct PendingRecordZoneChange
{
    enum class Type { save, deleteRecord };
    Type type;
    RecordID id;
    friend bool operator==(const PendingRecordZoneChange &, const PendingRecordZoneChange &) = default;
};

class SyncEngine;

// The engine's persistent state: change tokens and the changes waiting to be sent. Thread-safe.
// Adding a change that is pending already does nothing; a save replaces a pending deletion of the
// same record and the other way round.
class SyncEngineState
{
public:
    // Opaque JSON; what a state-update event hands over for keeping.
    struct Serialization
    {
        QByteArray json;
        friend bool operator==(const Serialization &, const Serialization &) = default;
    };

    void addPendingZoneSave(const QString &zoneName);
    QStringList pendingZoneSaves() const;
    void addPendingRecordZoneChanges(const QList<PendingRecordZoneChange> &changes);
    void removePendingRecordZoneChanges(const QList<PendingRecordZoneChange> &changes);
    QList<PendingRecordZoneChange> pendingRecordZoneChanges() const;
    // The zone's change token: where its last fetch ended (empty before the first).
    QString zoneToken(const QString &zoneName) const;

private:
    friend class SyncEngine;
    Serialization serialization() const;
    bool restore(const Serialization &serialization);
    void removePendingZoneSave(const QString &zoneName);

    mutable QMutex m_lock;
    QString m_databaseToken;
    QHash<QString, QString> m_zoneTokens;
    QStringList m_zoneSaves;
    QList<PendingRecordZoneChange> m_changes;
    QSet<RecordID> m_pendingIDs;
};

// What the engine tells its delegate. Exactly the members of `kind` are filled.
struct SyncEvent
{
    enum class Kind {
        stateUpdate,
        accountChange,
        fetchedDatabaseChanges,
        fetchedRecordZoneChanges,
        sentDatabaseChanges,
        sentRecordZoneChanges,
        willFetchChanges,
        didFetchChanges,
        willSendChanges,
        didSendChanges,
    };
    enum class AccountChange { signIn, signOut, switchAccounts };

    explicit SyncEvent(Kind kind) : kind(kind) {}

    Kind kind;
    SyncEngineState::Serialization stateSerialization;   // stateUpdate
    AccountChange accountChange = AccountChange::signIn;  // accountChange
    QStringList deletedZones;                             // fetchedDatabaseChanges
    QList<Record> modifiedRecords;                        // fetchedRecordZoneChanges
    QList<RecordID> deletedRecordIDs;                     // fetchedRecordZoneChanges, sentRecordZoneChanges
    QStringList savedZones;                               // sentDatabaseChanges
    QList<std::pair<QString, Error>> failedZoneSaves;     // sentDatabaseChanges
    QList<Record> savedRecords;                           // sentRecordZoneChanges
    QList<std::pair<Record, Error>> failedRecordSaves;    // sentRecordZoneChanges
    QList<std::pair<RecordID, Error>> failedRecordDeletes;// sentRecordZoneChanges
};

// Which pending changes a batch may take.
struct SendScope
{
    QSet<RecordID> excluded;   // tried often enough during this send
    bool contains(const PendingRecordZoneChange &change) const { return !excluded.contains(change.id); }
};

struct RecordZoneChangeBatch
{
    QList<PendingRecordZoneChange> changes;
    // The record to save for a pending save; none drops the change from the batch.
    std::function<std::optional<Record>(const RecordID &)> recordProvider;
};

class SyncEngineDelegate
{
public:
    virtual ~SyncEngineDelegate() = default;
    virtual void handleEvent(const SyncEvent &event, SyncEngine &engine) = 0;
    // None when nothing in scope is pending.
    virtual std::optional<RecordZoneChangeBatch> nextRecordZoneChangeBatch(const SendScope &scope,
                                                                          SyncEngine &engine) = 0;
};

// Drives one database: fetches its changes in pages and sends the pending changes in batches the
// delegate builds, reporting each step as an event. Runs on the caller's thread (the owner's
// executor); the delegate is called on that thread, with no lock of the engine held.
class SyncEngine
{
public:
    struct Configuration
    {
        Database *database = nullptr;
        std::optional<SyncEngineState::Serialization> stateSerialization;
        SyncEngineDelegate *delegate = nullptr;
        int fetchPageSize = 400;
        int maxAttemptsPerSend = 3;
    };

    explicit SyncEngine(const Configuration &configuration);

    SyncEngineState &state() { return m_state; }

    // Fetches every change since the last fetch. The error of a failed request; the changes handed
    // over before it stay handed over.
    std::optional<Error> fetchChanges();
    // Saves the pending zones, then sends batches until nothing in scope is pending.
    std::optional<Error> sendChanges();
    // Hands an account change of the database's owner to the delegate.
    void deliverAccountChange(SyncEvent::AccountChange change);

private:
    void emitEvent(SyncEvent event);
    void emitStateUpdate();

    Database *m_database;
    SyncEngineDelegate *m_delegate;
    int m_fetchPageSize;
    int m_maxAttempts;
    SyncEngineState m_state;
};

} // namespace Cloud
