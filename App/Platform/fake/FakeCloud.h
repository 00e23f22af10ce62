#pragma once

#include <QHash>
#include <QMutex>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "App/Platform/CloudDatabase.h"

// An in-process cloud: one private database of zones shared by every FakeCloudDatabase made on it,
// so several engines in one test act as devices of one user. It keeps the server's rules the engine
// relies on: change tags that must match (else the server's record comes back with
// serverRecordChanged), unknownItem for a record it does not hold, zoneNotFound in a missing zone, a
// size limit per record (limitExceeded), and a change feed with opaque tokens. Failures can be
// injected for the next request or for one record. Thread-safe.
class FakeCloud final
{
public:
    // Values plus asset bytes of one record; the default is generous, tests lower it.
    qsizetype maxRecordBytes = 1'000'000;

    void setAccountStatus(Cloud::AccountStatus status);
    // The next database request (not the account check) fails with this error, once.
    void failNextRequest(Cloud::Error error);
    // The next `times` saves or deletes of this record fail with this error.
    void failRecord(const QString &recordName, Cloud::Error error, int times = 1);

    // Called once, at the start of the next modify request, outside the cloud's lock: a test can let another
    // device write in between a fetch and a send.
    std::function<void()> beforeModify;

    // What the server holds, for checks.
    bool hasZone(const QString &zoneName) const;
    QList<Cloud::Record> records(const QString &zoneName) const;   // values only, no assets
    std::optional<QByteArray> assetBytes(const QString &zoneName, const QString &recordName,
                                         const QString &field) const;
    int modifyRequestCount() const;

private:
    friend class FakeCloudDatabase;
    struct Stored
    {
        Cloud::Record record;
        QHash<QString, QByteArray> assets;
        qint64 sequence = 0;
    };
    struct Zone
    {
        QHash<QString, Stored> records;
        QHash<QString, qint64> deletions;
        qint64 latest = 0;
    };

    std::optional<Cloud::Error> takeRequestFailure();
    std::optional<Cloud::Error> takeRecordFailure(const QString &recordName);

    mutable QMutex m_lock;
    Cloud::AccountStatus m_accountStatus = Cloud::AccountStatus::available;
    QHash<QString, Zone> m_zones;
    QList<std::pair<QString, qint64>> m_zoneDeletions;
    qint64 m_sequence = 0;
    std::optional<Cloud::Error> m_nextFailure;
    QHash<QString, std::pair<Cloud::Error, int>> m_recordFailures;
    int m_modifyRequests = 0;
};

// One device's connection to a FakeCloud. Fetched assets are written to a folder of its own.
class FakeCloudDatabase final : public Cloud::Database
{
public:
    explicit FakeCloudDatabase(std::shared_ptr<FakeCloud> cloud);

    Result<Cloud::AccountStatus, Cloud::Error> accountStatus() override;
    std::optional<Cloud::Error> saveZone(const QString &zoneName) override;
    std::optional<Cloud::Error> deleteZone(const QString &zoneName) override;
    Result<Cloud::DatabaseChanges, Cloud::Error> fetchDatabaseChanges(const QString &since) override;
    Result<Cloud::ZoneChanges, Cloud::Error> fetchZoneChanges(const QString &zoneName, const QString &since,
                                                              int pageSize) override;
    Result<Cloud::ModifyResult, Cloud::Error> modifyRecords(const QList<Cloud::Record> &saves,
                                                           const QList<Cloud::RecordID> &deletes) override;

private:
    // The server's record with its assets as files of this device.
    Cloud::Record withAssetFiles(const FakeCloud::Stored &stored);

    std::shared_ptr<FakeCloud> m_cloud;
    QTemporaryDir m_assets;
    qint64 m_assetCounter = 0;
};
