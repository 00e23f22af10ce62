// The sync engine against the fake cloud, one device: lifecycle and status, the records, and what
// each failure code of a send does.

#include "App/Sync/CloudSync.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "App/Platform/fake/FakeCloud.h"
#include "App/Platform/fake/ManualExecutor.h"
#include "Kit/Sync/SyncPayload.h"
#include "Kit/Sync/SyncPlan.h"
#include "Kit/Sync/SyncRecordName.h"
#include "Kit/Sync/SyncTombstones.h"
#include "tests/support/SyncRecords.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using Status = CloudSync::Status;

namespace {

const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

ClipboardItem textItem(const QString &text, ClipboardItemKind kind = ClipboardItemKind::text)
{
    return ClipboardItem(QUuid::createUuid(), kind, text, std::nullopt,
                         kind == ClipboardItemKind::file ? std::optional<QStringList>(QStringList{u"/tmp/x"_s}) : std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, t0, t0, std::nullopt,
                         std::nullopt, false, ClipboardItem::makeContentHash(kind, text.toUtf8()));
}

// A library in memory, its images in a folder of its own.
class MemoryLibrary final : public CloudSyncLibrary
{
public:
    explicit MemoryLibrary(QString images) : m_images(std::move(images)) {}
    Snapshot syncSnapshot() const override
    {
        const QMutexLocker locker(&m_lock);
        return m_library;
    }
    void applySyncedLibrary(const Transform &transform) override
    {
        const QMutexLocker locker(&m_lock);
        transform(m_library.items, m_library.pinboards);
        ++applies;
    }
    QString imageURL(const QString &name) const override { return m_images + u'/' + name; }
    void set(QList<ClipboardItem> items, QList<Pinboard> pinboards = {})
    {
        const QMutexLocker locker(&m_lock);
        m_library = {std::move(items), std::move(pinboards)};
    }
    int applies = 0;

private:
    mutable QMutex m_lock;
    Snapshot m_library;
    QString m_images;
};

class CloudSyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library.set({}, Pinboard::defaults());
        make();
    }
    void make()
    {
        sync.reset();
        database = std::make_unique<FakeCloudDatabase>(cloud);
        sync = std::make_unique<CloudSync>(library, syncFolder(), *database, executor);
        sync->setOnStatus([this](const Status &status) { statuses.append(status); });
    }
    QString syncFolder() const { return root.filePath(u"Sync"_s); }
    QString imagesFolder() const { return root.filePath(u"Images"_s); }
    void run() { executor.runAll(); }
    void startAndSync()
    {
        sync->start();
        sync->syncNow();
        run();
    }
    QList<Status::Kind> kinds() const
    {
        QList<Status::Kind> kinds;
        for (const Status &status : statuses)
            kinds.append(status.kind);
        return kinds;
    }
    QStringList serverNames() const
    {
        QStringList names;
        for (const Cloud::Record &record : cloud->records(CloudSync::zoneName))
            names.append(record.id().recordName);
        names.sort();
        return names;
    }

    QTemporaryDir root;
    MemoryLibrary library{root.filePath(u"Images"_s)};
    std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>();
    std::unique_ptr<FakeCloudDatabase> database;
    ManualExecutor executor;
    std::unique_ptr<CloudSync> sync;
    QList<Status> statuses;
};

TEST_F(CloudSyncTest, LifecycleAndStatus)
{
    // Before start: nothing happens, nothing is reported.
    sync->localChanged();
    sync->syncNow();
    run();
    EXPECT_TRUE(statuses.isEmpty());

    const ClipboardItem a = textItem(u"a"_s);
    library.set({a}, Pinboard::defaults());
    startAndSync();
    ASSERT_FALSE(statuses.isEmpty());
    EXPECT_EQ(statuses.constFirst().kind, Status::Kind::syncing);
    EXPECT_EQ(statuses.constLast().kind, Status::Kind::upToDate);
    EXPECT_TRUE(sync->ledger().zoneReady);
    EXPECT_EQ(serverNames().size(), 3);
    EXPECT_TRUE(QFile::exists(syncFolder() + u"/ledger.json"_s));
    EXPECT_TRUE(QFile::exists(syncFolder() + u"/engine-state.json"_s));

    // Unchanged: nothing is sent again.
    const int requests = cloud->modifyRequestCount();
    sync->localChanged();
    sync->syncNow();
    run();
    EXPECT_EQ(cloud->modifyRequestCount(), requests);

    // Stop without reset keeps the files; a new engine object resumes from them (no zone save).
    sync->stop(false);
    run();
    EXPECT_EQ(statuses.constLast().kind, Status::Kind::idle);
    make();
    EXPECT_TRUE(sync->ledger().zoneReady);
    EXPECT_EQ(sync->ledger().fingerprints.size(), 3);

    // Accounts that are not usable report noAccount and fetch nothing.
    for (Cloud::AccountStatus status : {Cloud::AccountStatus::restricted, Cloud::AccountStatus::temporarilyUnavailable,
                                        Cloud::AccountStatus::noAccount}) {
        cloud->setAccountStatus(status);
        statuses.clear();
        startAndSync();
        EXPECT_EQ(kinds(), QList<Status::Kind>{Status::Kind::noAccount});
    }
    cloud->setAccountStatus(Cloud::AccountStatus::available);

    // A failed fetch reports failed once and sends nothing; not authenticated is noAccount.
    library.set({a, textItem(u"b"_s)}, Pinboard::defaults());
    statuses.clear();
    cloud->failNextRequest({Cloud::ErrorCode::networkFailure, u"The network failed."_s, nullptr, std::nullopt});
    sync->localChanged();
    startAndSync();
    EXPECT_EQ(statuses.constLast(), (Status{Status::Kind::failed, {}, u"The network failed."_s}));
    EXPECT_EQ(kinds().count(Status::Kind::failed), 1);
    EXPECT_EQ(serverNames().size(), 3);
    statuses.clear();
    cloud->failNextRequest({Cloud::ErrorCode::notAuthenticated, u"x"_s, nullptr, std::nullopt});
    sync->syncNow();
    run();
    EXPECT_EQ(statuses.constLast().kind, Status::Kind::noAccount);

    // Stop with reset: an empty ledger on disk and no engine state.
    sync->stop(true);
    run();
    EXPECT_FALSE(QFile::exists(syncFolder() + u"/engine-state.json"_s));
    make();
    EXPECT_EQ(sync->ledger(), SyncLedger());

    // Deleting the cloud data removes the zone and resets.
    startAndSync();
    std::optional<std::optional<Cloud::Error>> result;
    sync->deleteCloudData([&](std::optional<Cloud::Error> error) { result = error; });
    run();
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_FALSE(cloud->hasZone(CloudSync::zoneName));
    EXPECT_FALSE(sync->isStarted());
}

TEST_F(CloudSyncTest, Records)
{
    QDir().mkpath(imagesFolder());
    const QString imageName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".png"_s;
    ClipboardItem image = textItem(QString(), ClipboardItemKind::image);
    image.setText(std::nullopt);
    image.setImageFileName(imageName);
    const Cloud::RecordID id = CloudSync::recordID(SyncRecordName::forItem(image.id()));

    // File items never; an image whose file is gone has no asset.
    EXPECT_FALSE(sync->itemRecord(textItem(u"f"_s, ClipboardItemKind::file), id));
    EXPECT_FALSE(sync->itemRecord(image, id)->asset(u"image"_s));
    QFile file(imagesFolder() + u'/' + imageName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("png bytes");
    file.close();
    EXPECT_EQ(sync->itemRecord(image, id)->asset(u"image"_s), file.fileName());

    // Read back: the image goes into the Images folder, and an existing file is left alone.
    Cloud::Record record = *sync->itemRecord(image, id);
    EXPECT_EQ(std::get<ClipboardItem>(sync->readRecord(record)->value), image);

    // Skipped: another zone, no payload, a bad name, an undecodable payload, another identity, a
    // file item.
    const auto variant = [&](const std::function<void(Cloud::Record &)> &change) {
        Cloud::Record copy = record;
        change(copy);
        return sync->readRecord(copy);
    };
    EXPECT_FALSE(variant([](Cloud::Record &r) { r = Cloud::Record(u"Item"_s, {u"Other"_s, r.id().recordName}); }));
    EXPECT_FALSE(variant([](Cloud::Record &r) { r.setEncryptedValue(u"payload"_s, std::nullopt); }));
    EXPECT_FALSE(variant([](Cloud::Record &r) {
        Cloud::Record renamed(u"Item"_s, {CloudSync::zoneName, u"item.nope"_s});
        renamed.setEncryptedValue(u"payload"_s, r.encryptedValue(u"payload"_s));
        r = renamed;
    }));
    EXPECT_FALSE(variant([](Cloud::Record &r) { r.setEncryptedValue(u"payload"_s, QByteArray("{")); }));
    EXPECT_FALSE(variant([](Cloud::Record &r) { r.setEncryptedValue(u"payload"_s, SyncPayload::encode(textItem(u"x"_s))); }));
    ClipboardItem file2 = textItem(u"f"_s, ClipboardItemKind::file);
    EXPECT_FALSE(variant([&](Cloud::Record &r) {
        Cloud::Record other(u"Item"_s, CloudSync::recordID(SyncRecordName::forItem(file2.id())));
        other.setEncryptedValue(u"payload"_s, SyncPayload::encode(file2));
        r = other;
    }));

    // An image name from the cloud in any other form drops the image and writes nothing.
    for (const QString &bad : {u"../escape.png"_s, u"name.png"_s, imageName.toLower(), u"/etc/passwd"_s}) {
        ClipboardItem hostile = image;
        hostile.setImageFileName(bad);
        Cloud::Record r(u"Item"_s, id);
        r.setEncryptedValue(u"payload"_s, SyncPayload::encode(hostile));
        r.setAsset(u"image"_s, file.fileName());
        const auto read = sync->readRecord(r);
        ASSERT_TRUE(read) << bad.toStdString();
        EXPECT_FALSE(std::get<ClipboardItem>(read->value).imageFileName());
    }
    EXPECT_EQ(QDir(imagesFolder()).entryList(QDir::Files).size(), 1);
    EXPECT_FALSE(QFile::exists(root.filePath(u"escape.png"_s)));

    // System fields of another type, or corrupt ones, give a new record.
    library.set({image});
    startAndSync();
    SyncLedger ledger = sync->ledger();
    const QString name = SyncRecordName::forItem(image.id());
    ASSERT_TRUE(ledger.systemFields.contains(name));
    EXPECT_FALSE(sync->record(u"Item"_s, id).changeTag().isEmpty());
    EXPECT_TRUE(sync->record(u"Pinboard"_s, id).changeTag().isEmpty());
    EXPECT_FALSE(Cloud::Record::decodeSystemFields("garbage"));
    EXPECT_FALSE(Cloud::Record::decodeSystemFields(R"({"version":1})"));
    EXPECT_EQ(cloud->assetBytes(CloudSync::zoneName, name, u"image"_s), QByteArray("png bytes"));
}

// Every code a record save or delete can fail with, and what the engine does about it.
TEST_F(CloudSyncTest, SendResultsByCode)
{
    using Code = Cloud::ErrorCode;
    struct Case
    {
        Code code;
        bool saveQueuedAgain;     // the save is retried (and succeeds) within the same sync
        bool syncReportsFailed;   // a change failed for good
        // A deletion travels as the save of a sealed tombstone, so it is retried as saves are.
        bool deleteKeepsTombstone;
    };
    const QList<Case> cases{
        {Code::networkUnavailable, false, false, true}, {Code::networkFailure, false, false, true},
        {Code::serviceUnavailable, false, false, true}, {Code::requestRateLimited, false, false, true},
        {Code::notAuthenticated, false, false, true},   {Code::unknownItem, true, false, false},
        {Code::serverRecordChanged, true, false, false}, {Code::zoneBusy, false, false, true},
        {Code::zoneNotFound, true, false, false},       {Code::accountTemporarilyUnavailable, false, false, true},
        {Code::quotaExceeded, false, true, true},       {Code::limitExceeded, false, true, true},
        {Code::assetFileNotFound, false, true, true},   {Code::userDeletedZone, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.code));
        root.remove();
        ASSERT_TRUE(QDir().mkpath(root.path()));
        cloud = std::make_shared<FakeCloud>();
        const ClipboardItem item = textItem(u"a"_s);
        const QString name = SyncRecordName::forItem(item.id());
        library.set({item}, {});
        make();
        cloud->failRecord(name, {c.code, u"failure"_s, nullptr, std::nullopt});
        statuses.clear();
        startAndSync();
        EXPECT_EQ(serverNames().contains(name), c.saveQueuedAgain);
        EXPECT_EQ(statuses.constLast().kind, c.syncReportsFailed ? Status::Kind::failed : Status::Kind::upToDate);

        // Deletes: a tombstone stays unless the server confirmed or no longer knows the record.
        library.set({}, {});
        if (!c.saveQueuedAgain) {
            sync->localChanged();
            sync->syncNow();
            run();
        }
        SyncTombstones::add({name}, syncFolder());
        cloud->failRecord(name, {c.code, u"failure"_s, nullptr, std::nullopt});
        sync->localChanged();
        sync->syncNow();
        run();
        EXPECT_EQ(SyncTombstones::load(syncFolder()).contains(name), c.deleteKeepsTombstone);
        sync->localChanged();
        sync->syncNow();
        run();
        EXPECT_FALSE(SyncTombstones::load(syncFolder()).contains(name));   // retried and confirmed
        // The server holds the record's sealed deletion, newer than anything sent of it before.
        const QList<Cloud::Record> held = cloud->records(CloudSync::zoneName);
        ASSERT_EQ(held.size(), 1);
        EXPECT_TRUE(SyncRecords::isDeletion(held.constFirst()));
        EXPECT_EQ(sync->ledger().versions.value(name), *SyncRecords::versionOf(held.constFirst()));
    }
}

TEST_F(CloudSyncTest, ZoneDeletedElsewhereIsSavedAgain)
{
    const ClipboardItem a = textItem(u"a"_s), b = textItem(u"b"_s);
    library.set({a, b}, {});
    startAndSync();
    ASSERT_EQ(serverNames().size(), 2);
    ASSERT_FALSE(database->deleteZone(CloudSync::zoneName));

    // The fetch sees the zone gone and resets the ledger; the next saves find no zone, save it
    // again and recreate everything.
    for (int i = 0; i < 2; ++i) {
        sync->localChanged();
        sync->syncNow();
        run();
    }
    EXPECT_EQ(serverNames().size(), 2);
    EXPECT_TRUE(sync->ledger().zoneReady);
}

// Signing out or switching accounts forgets what was sent and says there is no account; signing
// in starts over: an empty ledger, the zone saved again by the engine that told, and every local
// item sent again.
TEST_F(CloudSyncTest, AccountChanges)
{
    using Change = Cloud::SyncEvent::AccountChange;
    library.set({textItem(u"a"_s)}, {});
    Cloud::SyncEngine eventEngine({database.get(), std::nullopt, sync.get()});
    const auto accountChange = [&](Change change) {
        Cloud::SyncEvent event(Cloud::SyncEvent::Kind::accountChange);
        event.accountChange = change;
        sync->handleEvent(event, eventEngine);
    };
    const auto ledgerOnDisk = [&] {
        QFile file(syncFolder() + u"/ledger.json"_s);
        return file.open(QIODevice::ReadOnly) ? SyncLedger::fromJson(file.readAll()).value() : SyncLedger();
    };

    for (Change change : {Change::signOut, Change::switchAccounts}) {
        startAndSync();
        ASSERT_FALSE(sync->ledger().fingerprints.isEmpty());
        statuses.clear();
        accountChange(change);
        EXPECT_EQ(sync->ledger(), SyncLedger());
        EXPECT_EQ(ledgerOnDisk(), SyncLedger());
        EXPECT_EQ(kinds(), QList<Status::Kind>{Status::Kind::noAccount});
        EXPECT_TRUE(eventEngine.state().pendingZoneSaves().isEmpty());
    }

    statuses.clear();
    accountChange(Change::signIn);
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(sync->ledger().fingerprints.isEmpty());
    EXPECT_FALSE(sync->ledger().zoneReady);
    EXPECT_EQ(eventEngine.state().pendingZoneSaves(), QStringList{CloudSync::zoneName});
    const int requests = cloud->modifyRequestCount();
    sync->syncNow();
    run();
    EXPECT_GT(cloud->modifyRequestCount(), requests);
    EXPECT_EQ(sync->ledger().fingerprints.size(), 1);
}

// Whether a device synced before decides whether it may make a lost sync key anew: only an empty
// or absent ledger says it did not; one that cannot be read says it may have.
TEST(CloudSyncLedgerFileTest, OnlyAnEmptyOrAbsentLedgerMeansTheDeviceNeverSynced)
{
    SyncLedger versionsOnly;
    versionsOnly.versions.insert(u"item.X"_s, SyncVersion{3, 1, true});
    SyncLedger zoneOnly;
    zoneOnly.zoneReady = true;
    const struct
    {
        const char *name;
        std::optional<QByteArray> file;   // none: no ledger.json
        bool synced;
    } cases[] = {
        {"no file", std::nullopt, false},
        {"the empty ledger", SyncLedger().toJson(), false},
        {"an empty object", QByteArray("{}"), false},
        {"the zone known", zoneOnly.toJson(), true},
        {"only the version of a deletion", versionsOnly.toJson(), true},
        {"not JSON", QByteArray("{not json"), true},
        {"a member of the wrong type", QByteArray(R"({"fingerprints":[]})"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        if (c.file) {
            QFile file(folder.filePath(u"ledger.json"_s));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
        }
        EXPECT_EQ(CloudSync::hasSyncedBefore(folder.path()), c.synced);
    }
}

} // namespace
