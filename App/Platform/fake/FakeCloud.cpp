/*
 * Plays the sync server in memory. Each accepted save or delete takes the next number from one
 * counter shared by all zones, and that number orders the change feed, forms the change tag and
 * serves as the token a device hands back. Apart from the account check, a request locks the
 * shared state, gives way to an injected failure if one is waiting, and only then does its work.
 * Saves read asset files into memory; fetches write those bytes out again as files of the asking
 * device.
 */
#include "App/Platform/fake/FakeCloud.h"

#include <QFile>

#include <algorithm>
#include <utility>

namespace {

Cloud::Error error(Cloud::ErrorCode code, const char *description)
{
    return Cloud::Error{code, QString::fromLatin1(description), nullptr, std::nullopt};
}

// A token is a sequence number in decimal. An empty one means from the beginning and gives 0, "12"
// gives 12, while "abc" or "-1" give none, which the fetches report as internalError.
std::optional<qint64> parseToken(const QString &token)
{
    if (token.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = token.toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

// --- FakeCloud -----------------------------------------------------------------------------------

void FakeCloud::setAccountStatus(Cloud::AccountStatus status)
{
    const QMutexLocker locker(&m_lock);
    m_accountStatus = status;
}

void FakeCloud::failNextRequest(Cloud::Error error)
{
    const QMutexLocker locker(&m_lock);
    m_nextFailure = std::move(error);
}

void FakeCloud::failRecord(const QString &recordName, Cloud::Error error, int times)
{
    const QMutexLocker locker(&m_lock);
    // Keyed by the record name alone, so the same name in two zones shares one entry. A second
    // call for a name replaces the first; their counts do not add up.
    m_recordFailures.insert(recordName, {std::move(error), times});
}

bool FakeCloud::hasZone(const QString &zoneName) const
{
    const QMutexLocker locker(&m_lock);
    return m_zones.contains(zoneName);
}

QList<Cloud::Record> FakeCloud::records(const QString &zoneName) const
{
    const QMutexLocker locker(&m_lock);
    QList<Cloud::Record> records;
    // An unknown zone yields an empty list. The order is that of the hash, so checks should not
    // depend on it.
    for (const Stored &stored : m_zones.value(zoneName).records)
        records.append(stored.record);
    return records;
}

std::optional<QByteArray> FakeCloud::assetBytes(const QString &zoneName, const QString &recordName,
                                                const QString &field) const
{
    const QMutexLocker locker(&m_lock);
    const auto zone = m_zones.constFind(zoneName);
    if (zone == m_zones.cend())
        return std::nullopt;
    const auto stored = zone->records.constFind(recordName);
    if (stored == zone->records.cend() || !stored->assets.contains(field))
        return std::nullopt;
    return stored->assets.value(field);
}

int FakeCloud::modifyRequestCount() const
{
    const QMutexLocker locker(&m_lock);
    return m_modifyRequests;
}

// The caller must already hold m_lock, here and in takeRecordFailure: the mutex is not recursive,
// so locking again would deadlock.
std::optional<Cloud::Error> FakeCloud::takeRequestFailure()
{
    std::optional<Cloud::Error> failure = std::move(m_nextFailure);
    // An optional that was moved from still holds a value, so without the reset the following
    // request would fail as well.
    m_nextFailure.reset();
    return failure;
}

std::optional<Cloud::Error> FakeCloud::takeRecordFailure(const QString &recordName)
{
    auto found = m_recordFailures.find(recordName);
    if (found == m_recordFailures.end())
        return std::nullopt;
    Cloud::Error failure = found->first;
    // With times = 2 the first call leaves 1 and the second reaches 0 and removes the entry. The
    // error is copied out beforehand because erasing destroys it.
    if (--found->second <= 0)
        m_recordFailures.erase(found);
    return failure;
}

// --- FakeCloudDatabase ---------------------------------------------------------------------------

FakeCloudDatabase::FakeCloudDatabase(std::shared_ptr<FakeCloud> cloud)
    : m_cloud(std::move(cloud))
{
}

Cloud::Record FakeCloudDatabase::withAssetFiles(const FakeCloud::Stored &stored)
{
    Cloud::Record record = stored.record;
    for (auto it = stored.assets.cbegin(); it != stored.assets.cend(); ++it) {
        // The counter gives each fetched asset a new path, so files handed out by earlier fetches
        // keep their content. It is changed under the cloud's lock, which the callers hold.
        const QString path = m_assets.filePath(QString::number(++m_assetCounter));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(it.value()) == it.value().size())
            record.setAsset(it.key(), path);
    }
    return record;
}

Result<Cloud::AccountStatus, Cloud::Error> FakeCloudDatabase::accountStatus()
{
    const QMutexLocker locker(&m_cloud->m_lock);
    return m_cloud->m_accountStatus;
}

std::optional<Cloud::Error> FakeCloudDatabase::saveZone(const QString &zoneName)
{
    const QMutexLocker locker(&m_cloud->m_lock);
    if (auto failure = m_cloud->takeRequestFailure())
        return failure;
    // Saving a zone that exists keeps its records. A new zone starts with latest at 0, so it shows
    // up as changed only after its first record change.
    if (!m_cloud->m_zones.contains(zoneName))
        m_cloud->m_zones.insert(zoneName, FakeCloud::Zone{});
    return std::nullopt;
}

std::optional<Cloud::Error> FakeCloudDatabase::deleteZone(const QString &zoneName)
{
    const QMutexLocker locker(&m_cloud->m_lock);
    if (auto failure = m_cloud->takeRequestFailure())
        return failure;
    if (!m_cloud->m_zones.remove(zoneName))
        return error(Cloud::ErrorCode::zoneNotFound, "Zone not found");
    // The zone's records and their deletion entries are gone by now; this entry is what tells
    // devices with an older token.
    m_cloud->m_zoneDeletions.append({zoneName, ++m_cloud->m_sequence});
    return std::nullopt;
}

Result<Cloud::DatabaseChanges, Cloud::Error> FakeCloudDatabase::fetchDatabaseChanges(const QString &since)
{
    using R = Result<Cloud::DatabaseChanges, Cloud::Error>;
    const QMutexLocker locker(&m_cloud->m_lock);
    if (auto failure = m_cloud->takeRequestFailure())
        return R::failure(*failure);
    const std::optional<qint64> from = parseToken(since);
    if (!from)
        return R::failure(error(Cloud::ErrorCode::internalError, "Bad change token"));
    Cloud::DatabaseChanges changes;
    for (const auto &[zone, sequence] : std::as_const(m_cloud->m_zoneDeletions)) {
        // A zone deleted, created anew and deleted again since the token is listed once.
        if (sequence > *from && !changes.deletedZones.contains(zone))
            changes.deletedZones.append(zone);
    }
    for (auto it = m_cloud->m_zones.cbegin(); it != m_cloud->m_zones.cend(); ++it) {
        if (it->latest > *from)
            changes.changedZones.append(it.key());
    }
    // Hash order can vary between runs; sorting makes the answer repeatable.
    changes.changedZones.sort();
    changes.token = QString::number(m_cloud->m_sequence);
    return changes;
}

Result<Cloud::ZoneChanges, Cloud::Error> FakeCloudDatabase::fetchZoneChanges(const QString &zoneName,
                                                                             const QString &since, int pageSize)
{
    using R = Result<Cloud::ZoneChanges, Cloud::Error>;
    const QMutexLocker locker(&m_cloud->m_lock);
    if (auto failure = m_cloud->takeRequestFailure())
        return R::failure(*failure);
    const auto zone = m_cloud->m_zones.constFind(zoneName);
    if (zone == m_cloud->m_zones.cend())
        return R::failure(error(Cloud::ErrorCode::zoneNotFound, "Zone not found"));
    const std::optional<qint64> from = parseToken(since);
    if (!from)
        return R::failure(error(Cloud::ErrorCode::internalError, "Bad change token"));

    // Every change after the token, oldest first: (sequence, record name, deleted).
    struct Entry { qint64 sequence; QString name; bool deleted; };
    // A record keeps only its latest sequence, so one saved three times since the token appears
    // once. It cannot appear as both saved and deleted, because each operation removes the other's
    // entry.
    QList<Entry> entries;
    for (auto it = zone->records.cbegin(); it != zone->records.cend(); ++it) {
        if (it->sequence > *from)
            entries.append({it->sequence, it.key(), false});
    }
    for (auto it = zone->deletions.cbegin(); it != zone->deletions.cend(); ++it) {
        if (*it > *from)
            entries.append({*it, it.key(), true});
    }
    // A cut page relies on this order: its token must have every undelivered change above it.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.sequence < b.sequence; });
    Cloud::ZoneChanges page;
    page.moreComing = entries.size() > pageSize;
    // With changes 3, 5 and 8 and a page size of 2, this page holds 3 and 5 and its token is "5";
    // the next fetch from there returns 8.
    if (page.moreComing)
        entries.resize(pageSize);
    for (const Entry &entry : std::as_const(entries)) {
        if (entry.deleted)
            page.deleted.append(Cloud::RecordID{zoneName, entry.name});
        else
            page.modified.append(withAssetFiles(zone->records.value(entry.name)));
    }
    // With nothing to report the token never moves back: a zone created anew has latest 0, and a
    // device that asks from 9 gets "9" again.
    page.token = QString::number(entries.isEmpty() ? std::max(*from, zone->latest) : entries.constLast().sequence);
    return page;
}

Result<Cloud::ModifyResult, Cloud::Error> FakeCloudDatabase::modifyRecords(const QList<Cloud::Record> &saves,
                                                                          const QList<Cloud::RecordID> &deletes)
{
    using R = Result<Cloud::ModifyResult, Cloud::Error>;
    // The hook is taken out before it runs, so a modify request made inside it does not call it
    // again. It runs before the lock is taken because its own calls on the cloud need that lock.
    if (std::function<void()> hook = std::exchange(m_cloud->beforeModify, {}))
        hook();
    const QMutexLocker locker(&m_cloud->m_lock);
    // Counted before the injected failure is considered, so failed requests count too.
    ++m_cloud->m_modifyRequests;
    if (auto failure = m_cloud->takeRequestFailure())
        return R::failure(*failure);
    Cloud::ModifyResult result;
    // Each record stands on its own: a rejected one is reported in failedSaves, and the others are
    // still stored.
    for (const Cloud::Record &record : saves) {
        const QString &name = record.id().recordName;
        if (auto failure = m_cloud->takeRecordFailure(name)) {
            result.failedSaves.append({record, *failure});
            continue;
        }
        auto zone = m_cloud->m_zones.find(record.id().zoneName);
        if (zone == m_cloud->m_zones.end()) {
            result.failedSaves.append({record, error(Cloud::ErrorCode::zoneNotFound, "Zone not found")});
            continue;
        }
        QHash<QString, QByteArray> assets;
        qsizetype size = 0;
        // A flag is needed because a continue inside the asset loop would only move on to the next
        // asset, not the next record.
        bool assetMissing = false;
        for (const QByteArray &value : record.encryptedValues())
            size += value.size();
        for (auto it = record.assets().cbegin(); it != record.assets().cend(); ++it) {
            QFile file(it.value());
            if (!file.open(QIODevice::ReadOnly)) {
                assetMissing = true;
                break;
            }
            assets.insert(it.key(), file.readAll());
            size += assets.value(it.key()).size();
        }
        if (assetMissing) {
            result.failedSaves.append({record, error(Cloud::ErrorCode::assetFileNotFound, "Asset file not found")});
            continue;
        }
        // The limit itself is allowed: at 1'000'000, values of 600'000 bytes with an asset of
        // 400'000 pass, and one byte more is refused.
        if (size > m_cloud->maxRecordBytes) {
            result.failedSaves.append({record, error(Cloud::ErrorCode::limitExceeded, "Record too large")});
            continue;
        }
        const auto existing = zone->records.constFind(name);
        // If the server holds "tag-7", a save carrying "tag-5" or no tag at all is a conflict. The
        // error carries the server's record, assets included, so the caller can merge without
        // another fetch.
        if (existing != zone->records.cend() && existing->record.changeTag() != record.changeTag()) {
            Cloud::Error conflict = error(Cloud::ErrorCode::serverRecordChanged, "Server record changed");
            conflict.serverRecord = std::make_shared<Cloud::Record>(withAssetFiles(*existing));
            result.failedSaves.append({record, conflict});
            continue;
        }
        // A tag shows the record was on the server once, so its absence is reported instead of the
        // record being created again.
        if (existing == zone->records.cend() && !record.changeTag().isEmpty()) {
            result.failedSaves.append({record, error(Cloud::ErrorCode::unknownItem, "Record not found")});
            continue;
        }
        // Taken only after all the checks, so a rejected save leaves the feed and the tags
        // untouched.
        const qint64 sequence = ++m_cloud->m_sequence;
        FakeCloud::Stored stored{record, assets, sequence};
        stored.record.setChangeTag(QStringLiteral("tag-%1").arg(sequence));
        // The paths belong to the saving device; the server's copy relies on the bytes in
        // `assets`.
        for (auto it = record.assets().cbegin(); it != record.assets().cend(); ++it)
            stored.record.setAsset(it.key(), std::nullopt);
        zone->records.insert(name, stored);
        // Without this, a record deleted and then saved again would be in the feed as both
        // modified and deleted.
        zone->deletions.remove(name);
        zone->latest = sequence;
        // The caller gets the new tag, which its next save must carry, along with its own file
        // paths.
        Cloud::Record saved = stored.record;
        for (auto it = record.assets().cbegin(); it != record.assets().cend(); ++it)
            saved.setAsset(it.key(), it.value());
        result.saved.append(saved);
    }
    // Deletes run after the saves, so a record in both lists ends up deleted. No change tag is
    // compared here.
    for (const Cloud::RecordID &id : deletes) {
        if (auto failure = m_cloud->takeRecordFailure(id.recordName)) {
            result.failedDeletes.append({id, *failure});
            continue;
        }
        auto zone = m_cloud->m_zones.find(id.zoneName);
        if (zone == m_cloud->m_zones.end()) {
            result.failedDeletes.append({id, error(Cloud::ErrorCode::zoneNotFound, "Zone not found")});
            continue;
        }
        if (!zone->records.remove(id.recordName)) {
            result.failedDeletes.append({id, error(Cloud::ErrorCode::unknownItem, "Record not found")});
            continue;
        }
        const qint64 sequence = ++m_cloud->m_sequence;
        // The deletion takes a place in the feed, so devices with an older token learn of it.
        zone->deletions.insert(id.recordName, sequence);
        zone->latest = sequence;
        result.deleted.append(id);
    }
    return result;
}
