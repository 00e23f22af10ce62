#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Kit/Support/Result.h"

// The cloud-database layer: one user's private database of record zones, reached through a backend
// (an in-process fake for tests, CouchDB's HTTP API for real). Every call is synchronous and runs on
// the sync engine's own executor, never on the main thread; it returns when the server answered or
// the backend gave up.
namespace Cloud {

// The codes the sync engine tells apart, numbered as the server protocol it was shaped after.
enum class ErrorCode : int {
    internalError = 1,
    partialFailure = 2,
    networkUnavailable = 3,
    networkFailure = 4,
    serviceUnavailable = 6,
    requestRateLimited = 7,
    notAuthenticated = 9,
    unknownItem = 11,
    serverRecordChanged = 14,
    assetFileNotFound = 16,
    zoneBusy = 23,
    quotaExceeded = 25,
    zoneNotFound = 26,
    limitExceeded = 27,
    userDeletedZone = 28,
    accountTemporarilyUnavailable = 36,
};

struct RecordID
{
    QString zoneName;
    QString recordName;
    friend bool operator==(const RecordID &, const RecordID &) = default;
};
inline size_t qHash(const RecordID &id, size_t seed = 0)
{
    return qHashMulti(seed, id.zoneName, id.recordName);
}

class Record;

struct Error
{
    ErrorCode code = ErrorCode::internalError;
    QString description;
    // With serverRecordChanged: the server's current version of the record, when known.
    std::shared_ptr<const Record> serverRecord;
    // How long the server asked the client to wait before trying again, when it said.
    std::optional<std::chrono::seconds> retryAfter;

    // Failures that go away by themselves: the same request may succeed later.
    bool isRetryable() const;
};

// One record: its type, its identity, the server's change tag of the version it was read from (empty
// for a record the server has not seen), values that the backend stores encrypted, and asset files.
class Record
{
public:
    Record() = default;
    Record(QString recordType, RecordID id) : m_recordType(std::move(recordType)), m_id(std::move(id)) {}

    const QString &recordType() const { return m_recordType; }
    const RecordID &id() const { return m_id; }
    const QString &changeTag() const { return m_changeTag; }
    void setChangeTag(QString tag) { m_changeTag = std::move(tag); }
    // Server bookkeeping the backend needs back with the next save (opaque to the engine).
    const QByteArray &serverMetadata() const { return m_serverMetadata; }
    void setServerMetadata(QByteArray metadata) { m_serverMetadata = std::move(metadata); }

    std::optional<QByteArray> encryptedValue(const QString &field) const;
    void setEncryptedValue(const QString &field, std::optional<QByteArray> value);
    // The absolute path of a readable file; on fetched records a file the backend owns, valid until
    // the next fetch. Setting none clears the field.
    std::optional<QString> asset(const QString &field) const;
    void setAsset(const QString &field, std::optional<QString> filePath);
    const QHash<QString, QByteArray> &encryptedValues() const { return m_encrypted; }
    const QHash<QString, QString> &assets() const { return m_assets; }

    // The record's identity, type, change tag and server metadata, never its values or assets.
    QByteArray encodeSystemFields() const;
    // Strict: anything but bytes written by encodeSystemFields gives none.
    static std::optional<Record> decodeSystemFields(const QByteArray &bytes);

private:
    QString m_recordType;
    RecordID m_id;
    QString m_changeTag;
    QByteArray m_serverMetadata;
    QHash<QString, QByteArray> m_encrypted;
    QHash<QString, QString> m_assets;
};

enum class AccountStatus { couldNotDetermine = 0, available = 1, restricted = 2, noAccount = 3,
                           temporarilyUnavailable = 4 };

// Changes of the database since a token: zones with changed records and deleted zones.
struct DatabaseChanges
{
    QStringList changedZones;
    QStringList deletedZones;
    QString token;   // opaque; pass it back as `since`
};

// One page of a zone's changes since a token, oldest first.
struct ZoneChanges
{
    QList<Record> modified;
    QList<RecordID> deleted;
    QString token;
    bool moreComing = false;
};

struct ModifyResult
{
    QList<Record> saved;   // as stored, with their new change tags
    QList<RecordID> deleted;
    QList<std::pair<Record, Error>> failedSaves;
    QList<std::pair<RecordID, Error>> failedDeletes;
};

// What a wait for news of a zone ended with.
struct WatchEvent
{
    enum class Kind {
        changed,   // the database moved past the token: fetch
        quiet,     // the wait ran out without news: wait again
        failed,    // see `error`
    };
    Kind kind = Kind::changed;
    Error error;
};

// A wait held open by the backend. Destroying it ends the wait: its callback is then not running
// and will not run.
class ChangeWatch
{
public:
    virtual ~ChangeWatch() = default;
};

class Database
{
public:
    virtual ~Database() = default;

    // Waits, without holding any thread of the caller's, until the zone may have changes past
    // `since` (its change token; empty: any), and calls `done` once, on a thread of the backend's,
    // which `done` must not block. None when the backend cannot wait for news: its changes are
    // then only seen when fetched.
    virtual std::unique_ptr<ChangeWatch> watchChanges(const QString &zoneName, const QString &since,
                                                      std::function<void(const WatchEvent &)> done)
    {
        return nullptr;
    }

    virtual Result<AccountStatus, Error> accountStatus() = 0;
    // Creating a zone that exists succeeds.
    virtual std::optional<Error> saveZone(const QString &zoneName) = 0;
    // Removes the zone with every record in it.
    virtual std::optional<Error> deleteZone(const QString &zoneName) = 0;
    // An empty token asks for everything.
    virtual Result<DatabaseChanges, Error> fetchDatabaseChanges(const QString &since) = 0;
    virtual Result<ZoneChanges, Error> fetchZoneChanges(const QString &zoneName, const QString &since,
                                                        int pageSize) = 0;
    // Saves and deletes; each record succeeds or fails on its own (a save whose change tag is not
    // the server's fails with serverRecordChanged and the server's record). A failure of the
    // request as a whole is the error.
    virtual Result<ModifyResult, Error> modifyRecords(const QList<Record> &saves, const QList<RecordID> &deletes) = 0;
};

} // namespace Cloud
