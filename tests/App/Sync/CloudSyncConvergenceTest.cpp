// Two devices, each a history store with its own folders and engine, syncing through one cloud:
// what one does reaches the other. Every scenario runs on the in-process fake and on a real server
// of CouchDB's protocol (pouchdb-server in memory, run by the test).

#include "App/Sync/CloudSync.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <ostream>

#include "App/Clipboard/ClipboardCapture.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/couch/CouchCloudDatabase.h"
#include "App/Platform/couch/RecordCipher.h"
#include "App/Platform/fake/FakeCloud.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/ManualExecutor.h"
#include "Kit/Sync/SyncPayload.h"
#include "Kit/Sync/SyncRecordName.h"
#include "Kit/Sync/SyncTombstones.h"
#include "Kit/Support/Json.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/CouchTestServer.h"
#include "tests/support/SyncRecords.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

enum class Backend { fake, couch };
void PrintTo(Backend backend, std::ostream *os)
{
    *os << (backend == Backend::fake ? "fake" : "couch");
}

// One user's cloud on either backend; each device connects to it with the user's key.
class TestCloud
{
public:
    explicit TestCloud(Backend backend)
        : m_backend(backend)
    {
        if (backend == Backend::fake)
            return;
        if (!s_server) {
            s_server = std::make_unique<CouchTestServer>();
            s_serverFailure = s_server->start();
        }
        m_unavailable = s_serverFailure;
        static int counter = 0;
        ++counter;
        m_database = u"userdb-device-%1"_s.arg(counter);
        m_user = u"owner%1"_s.arg(counter);
        if (m_unavailable.isEmpty()
            && (!s_server->addUser(m_user, m_password) || !s_server->addDatabase(m_database, {m_user})))
            m_unavailable = u"pouchdb-server did not make the user and the database"_s;
    }
    static void stopServer() { s_server.reset(); }
    // The server and the user's database, for a test that plays the server's administrator.
    CouchTestServer &server() const { return *s_server; }
    const QString &database() const { return m_database; }

    // Empty when the cloud works, else why not.
    QString unavailable() const { return m_unavailable; }
    std::unique_ptr<Cloud::Database> connect() const
    {
        if (m_backend == Backend::fake)
            return std::make_unique<FakeCloudDatabase>(m_fake);
        return std::make_unique<CouchCloudDatabase>(s_server->configuration(m_database, m_user, m_password, m_key));
    }
    // Every record of the zone as a device reads it (values opened), latest versions.
    QList<Cloud::Record> records() const
    {
        const std::unique_ptr<Cloud::Database> database = connect();
        QList<Cloud::Record> all;
        QString token;
        for (;;) {
            auto page = database->fetchZoneChanges(CloudSync::zoneName, token, 1000);
            if (!page)
                return all;
            all += page->modified;
            token = page->token;
            if (!page->moreComing)
                return all;
        }
    }
    int recordCount() const
    {
        if (m_backend == Backend::fake)
            return int(m_fake->records(CloudSync::zoneName).size());
        return s_server->liveDocumentCount(m_database, CloudSync::zoneName + u'/');
    }

private:
    Backend m_backend;
    std::shared_ptr<FakeCloud> m_fake = std::make_shared<FakeCloud>();
    QString m_database;
    QString m_user;
    const QString m_password = u"device password"_s;
    const QByteArray m_key = RecordCipher::makeKey();
    QString m_unavailable;
    static inline std::unique_ptr<CouchTestServer> s_server;
    static inline QString s_serverFailure;
};

// A device's connection that can let another device write just before its next send.
class HookedDatabase final : public Cloud::Database
{
public:
    explicit HookedDatabase(std::unique_ptr<Cloud::Database> inner) : m_inner(std::move(inner)) {}

    // Runs once, at the start of the next modify request.
    std::function<void()> beforeModify;
    int modifyRequests = 0;
    QList<Cloud::ErrorCode> failedSaves;   // the codes of every refused save
    // Pages of the changes feed no longer than this, when set: a fetch then reads several.
    int maxPageSize = 0;

    Result<Cloud::AccountStatus, Cloud::Error> accountStatus() override { return m_inner->accountStatus(); }
    std::optional<Cloud::Error> saveZone(const QString &zone) override { return m_inner->saveZone(zone); }
    std::optional<Cloud::Error> deleteZone(const QString &zone) override { return m_inner->deleteZone(zone); }
    Result<Cloud::DatabaseChanges, Cloud::Error> fetchDatabaseChanges(const QString &since) override
    {
        return m_inner->fetchDatabaseChanges(since);
    }
    Result<Cloud::ZoneChanges, Cloud::Error> fetchZoneChanges(const QString &zone, const QString &since,
                                                              int pageSize) override
    {
        return m_inner->fetchZoneChanges(zone, since, maxPageSize > 0 ? std::min(pageSize, maxPageSize) : pageSize);
    }
    Result<Cloud::ModifyResult, Cloud::Error> modifyRecords(const QList<Cloud::Record> &saves,
                                                           const QList<Cloud::RecordID> &deletes) override
    {
        if (std::function<void()> hook = std::exchange(beforeModify, {}))
            hook();
        ++modifyRequests;
        auto result = m_inner->modifyRecords(saves, deletes);
        if (result) {
            for (const auto &[record, error] : result->failedSaves)
                failedSaves.append(error.code);
        }
        return result;
    }

private:
    std::unique_ptr<Cloud::Database> m_inner;
};

struct Device
{
    explicit Device(const TestCloud &cloud)
        : database(cloud.connect())
    {
        ClipboardHistoryStore::Environment environment;
        environment.storageDirectory = root.filePath(u"Clipboard"_s);
        environment.defaults = &defaults;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        store = std::make_unique<ClipboardHistoryStore>(environment);
        store->saveQueue().flush();
        sync = std::make_unique<CloudSync>(*store, root.filePath(u"Sync"_s), database, executor);
        sync->setOnStatus([this](const CloudSync::Status &status) { last = status; });
        sync->start();
        executor.runAll();
    }

    // What the controller does when the palette opens.
    void refresh()
    {
        sync->localChanged();
        sync->syncNow();
        executor.runAll();
    }

    QString text(const ClipboardItem &item) const { return item.text().value_or(QString()); }
    std::optional<ClipboardItem> withText(const QString &text) const
    {
        for (const ClipboardItem &item : store->items()) {
            if (item.text() == text)
                return item;
        }
        return std::nullopt;
    }
    std::optional<ClipboardItem> withID(const QUuid &id) const
    {
        for (const ClipboardItem &item : store->items()) {
            if (item.id() == id)
                return item;
        }
        return std::nullopt;
    }
    ClipboardItem copy(const QString &text)
    {
        ClipboardCapture capture;
        capture.text = text;
        capture.contentHash = ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8());
        store->ingest(capture, u"org.example.Editor"_s, u"Editor"_s, scheduler.now());
        return *withText(text);
    }
    // The history file once the store wrote what it holds.
    QByteArray historyFile()
    {
        scheduler.advance(ClipboardHistoryStorage::saveDelay);
        store->saveQueue().flush();
        QFile history(root.filePath(u"Clipboard/history.json"_s));
        return history.open(QIODevice::ReadOnly) ? history.readAll() : QByteArray();
    }

    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    HookedDatabase database;
    ManualExecutor executor;
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<CloudSync> sync;
    CloudSync::Status last;
};

class CloudSyncConvergenceTest : public ApplicationTest, public ::testing::WithParamInterface<Backend>
{
protected:
    static void TearDownTestSuite()
    {
        TestCloud::stopServer();
        ApplicationTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        // Without the server the real backend is not proven: that fails, it is not skipped.
        ASSERT_TRUE(cloud.unavailable().isEmpty()) << qPrintable(cloud.unavailable());
    }

    TestCloud cloud{GetParam()};
    Device a{cloud};
    Device b{cloud};
};

TEST_P(CloudSyncConvergenceTest, EditsReachTheOtherDevice)
{
    // A copy on A appears on B, with the boards.
    const ClipboardItem hello = a.copy(u"hello"_s);
    a.refresh();
    b.refresh();
    ASSERT_TRUE(b.withID(hello.id()));
    EXPECT_EQ(b.store->pinboards().size(), a.store->pinboards().size());
    EXPECT_EQ(b.last.kind, CloudSync::Status::Kind::upToDate);

    // A rename on B reaches A.
    b.store->updateItem(hello.id(), u"Greeting"_s, std::nullopt);
    b.refresh();
    a.refresh();
    EXPECT_EQ(a.withID(hello.id())->customTitle(), u"Greeting"_s);

    // A deletion on A (a tombstone) removes it on B, and the tombstone is gone once confirmed.
    a.store->deleteItem(*a.withID(hello.id()));
    a.refresh();
    EXPECT_TRUE(SyncTombstones::load(a.root.filePath(u"Sync"_s)).isEmpty());
    b.refresh();
    EXPECT_FALSE(b.withID(hello.id()));

    // The same text copied on both ends becomes one item on both.
    const ClipboardItem onA = a.copy(u"same text"_s);
    const ClipboardItem onB = b.copy(u"same text"_s);
    a.refresh();
    b.refresh();
    a.refresh();
    b.refresh();
    const QUuid keeper = std::min(onA.id(), onB.id(), [](const QUuid &x, const QUuid &y) {
        return x.toString().toUpper() < y.toString().toUpper();
    });
    for (Device *device : {&a, &b}) {
        const QList<ClipboardItem> items = device->store->items();
        EXPECT_EQ(std::count_if(items.cbegin(), items.cend(), [](const ClipboardItem &i) { return i.text() == u"same text"_s; }), 1);
        EXPECT_EQ(device->withText(u"same text"_s)->id(), keeper);
    }
    // On the server: the kept item, the boards, and the sealed deletions of "hello" and of the
    // folded duplicate.
    EXPECT_EQ(SyncRecords::valueCount(cloud.records()), 1 + a.store->pinboards().size());
    EXPECT_EQ(cloud.recordCount(), 3 + a.store->pinboards().size());

    // Both stores' files hold the converged history.
    for (Device *device : {&a, &b}) {
        const QByteArray content = device->historyFile();
        EXPECT_TRUE(content.contains("same text"));
        EXPECT_EQ(content.count("same text"), 1);
        EXPECT_FALSE(content.contains("hello"));
    }
}

TEST_P(CloudSyncConvergenceTest, ConflictKeepsTheLocalEdit)
{
    const ClipboardItem item = a.copy(u"shared"_s);
    a.refresh();
    b.refresh();

    // A pins the item; B renames it and sends just after A fetched, so A's save is refused.
    ASSERT_TRUE(a.store->setPinboard(Pinboard::favoritesID(), item.id()));
    b.store->updateItem(item.id(), u"Renamed on B"_s, std::nullopt);
    a.database.beforeModify = [this] { b.refresh(); };
    a.refresh();
    EXPECT_TRUE(a.database.failedSaves.contains(Cloud::ErrorCode::serverRecordChanged));

    const ClipboardItem onA = *a.withID(item.id());
    EXPECT_EQ(onA.pinboardID(), Pinboard::favoritesID());   // the local edit survives
    EXPECT_EQ(onA.customTitle(), u"Renamed on B"_s);       // and B's change is kept
    EXPECT_EQ(a.last.kind, CloudSync::Status::Kind::upToDate);
    b.refresh();
    const ClipboardItem onB = *b.withID(item.id());
    EXPECT_EQ(onB.pinboardID(), Pinboard::favoritesID());
    EXPECT_EQ(onB.customTitle(), u"Renamed on B"_s);
    for (Device *device : {&a, &b}) {
        const QByteArray content = device->historyFile();
        EXPECT_TRUE(content.contains("Renamed on B"));
        EXPECT_TRUE(content.contains(QByteArray::fromStdString(Json::encodeUuid(Pinboard::favoritesID()))));
    }
}

TEST_P(CloudSyncConvergenceTest, ImageTravelsWithItsFile)
{
    const QString fileName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".png"_s;
    QDir().mkpath(a.store->imageURL(fileName).section(u'/', 0, -2));
    QFile file(a.store->imageURL(fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG fake image");
    file.close();
    ClipboardItem image(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt, std::nullopt,
                        fileName, 4, 4, std::nullopt, std::nullopt, a.scheduler.now(), a.scheduler.now(),
                        std::nullopt, std::nullopt, false, ClipboardItem::makeContentHash(ClipboardItemKind::image, "img"));
    a.store->insert(image);
    a.refresh();
    b.refresh();
    ASSERT_TRUE(b.withID(image.id()));
    for (Device *device : {&a, &b}) {
        QFile copied(device->store->imageURL(fileName));
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
        EXPECT_EQ(copied.readAll(), QByteArray("\x89PNG fake image"));
        EXPECT_TRUE(device->historyFile().contains(fileName.toUtf8()));
    }
}

TEST_P(CloudSyncConvergenceTest, OversizeItemIsSkippedOnce)
{
    const ClipboardItem big = a.copy(QString(SyncPayload::maxItemBytes + 10, u'x'));
    a.refresh();
    EXPECT_EQ(a.last.kind, CloudSync::Status::Kind::failed);
    const QString name = SyncRecordName::forItem(big.id());
    EXPECT_TRUE(a.sync->ledger().unsendable.contains(name));
    const int requests = a.database.modifyRequests;
    a.refresh();
    a.refresh();
    EXPECT_EQ(a.database.modifyRequests, requests);   // not planned again
    EXPECT_EQ(a.last.kind, CloudSync::Status::Kind::upToDate);

    // Other items still go through.
    const ClipboardItem small = a.copy(u"small"_s);
    a.refresh();
    b.refresh();
    EXPECT_TRUE(b.withID(small.id()));
    EXPECT_FALSE(b.withID(big.id()));
}

// The server turns hostile after a normal sync, as its administrator (or anyone holding the
// account's password) could: it deletes documents, puts old ciphertext back, changes sealed values.
// Only what was made with the key counts; nothing of the history is lost or brought back.
class HostileServerTest : public ApplicationTest
{
protected:
    static void TearDownTestSuite()
    {
        TestCloud::stopServer();
        ApplicationTest::TearDownTestSuite();
    }
    void SetUp() override { ASSERT_TRUE(cloud.unavailable().isEmpty()) << qPrintable(cloud.unavailable()); }

    QByteArray documentPath(const QString &recordName) const
    {
        return '/' + QUrl::toPercentEncoding(cloud.database()) + '/'
               + QUrl::toPercentEncoding(CloudSync::zoneName + u'/' + recordName);
    }
    QJsonObject document(const QString &recordName) const
    {
        return QJsonDocument::fromJson(cloud.server().admin("GET", documentPath(recordName)).body).object();
    }
    // The document as a new revision on top of the current one, as the administrator can write it.
    bool putBack(const QString &recordName, QJsonObject content) const
    {
        content.insert(u"_rev"_s, document(recordName).value(u"_rev"_s));
        const int status = cloud.server().admin("PUT", documentPath(recordName), QJsonDocument(content).toJson()).status;
        return status == 201 || status == 202;
    }
    // Every live item document marked deleted, plainly, as CouchDB deletes.
    int deleteItemsOnTheServer() const
    {
        const QByteArray path = '/' + QUrl::toPercentEncoding(cloud.database()) + "/_all_docs";
        const QJsonArray rows = QJsonDocument::fromJson(cloud.server().admin("GET", path).body).object().value(u"rows"_s).toArray();
        QJsonArray docs;
        for (const QJsonValue &row : rows) {
            const QString id = row.toObject().value(u"id"_s).toString();
            if (id.startsWith(CloudSync::zoneName + u"/item."_s)) {
                docs.append(QJsonObject{{u"_id"_s, id},
                                        {u"_rev"_s, row.toObject().value(u"value"_s).toObject().value(u"rev"_s)},
                                        {u"_deleted"_s, true}});
            }
        }
        const auto answer = cloud.server().admin("POST", '/' + QUrl::toPercentEncoding(cloud.database()) + "/_bulk_docs",
                                                 QJsonDocument(QJsonObject{{u"docs"_s, docs}}).toJson());
        return answer.status == 201 ? int(docs.size()) : -1;
    }
    // An image item on `device`, its file written as the store does.
    static ClipboardItem imageOn(Device &device, const QByteArray &bytes)
    {
        const QString fileName = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".png"_s;
        QDir().mkpath(QFileInfo(device.store->imageURL(fileName)).absolutePath());
        QFile file(device.store->imageURL(fileName));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        const QDateTime now = device.scheduler.now();
        ClipboardItem image(QUuid::createUuid(), ClipboardItemKind::image, std::nullopt, std::nullopt, std::nullopt,
                            fileName, 4, 4, std::nullopt, std::nullopt, now, now, std::nullopt, std::nullopt, false,
                            ClipboardItem::makeContentHash(ClipboardItemKind::image, bytes));
        device.store->insert(image);
        return image;
    }
    // The sealed bytes of a record's image as the server holds them.
    QByteArray sealedImage(const QString &recordName) const
    {
        const QJsonObject stored =
            QJsonDocument::fromJson(cloud.server().admin("GET", documentPath(recordName) + "?attachments=true").body).object();
        const QString data = stored.value(u"_attachments"_s).toObject().value(u"image"_s).toObject().value(u"data"_s).toString();
        return QByteArray::fromBase64(data.toLatin1());
    }
    static QByteArray fileContent(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Two copies on A that both devices hold.
    std::pair<ClipboardItem, ClipboardItem> copiedOnBoth(const QString &first, const QString &second)
    {
        std::pair<ClipboardItem, ClipboardItem> copies{a.copy(first), a.copy(second)};
        a.refresh();
        b.refresh();
        return copies;
    }
    int itemValuesOnTheServer() const
    {
        int count = 0;
        for (const Cloud::Record &record : cloud.records()) {
            if (record.id().recordName.startsWith(u"item."_s) && SyncRecords::versionOf(record)
                && !SyncRecords::isDeletion(record))
                ++count;
        }
        return count;
    }

    TestCloud cloud{Backend::couch};
    Device a{cloud};
    Device b{cloud};
};

TEST_F(HostileServerTest, AMassDeletionOnTheServerLeavesTheHistoryAndPutsTheRecordsBack)
{
    for (int i = 0; i < 5; ++i)
        a.copy(u"clip %1"_s.arg(i));
    a.refresh();
    b.refresh();
    ASSERT_EQ(b.store->items().size(), 5);

    ASSERT_EQ(deleteItemsOnTheServer(), 5);
    ASSERT_EQ(itemValuesOnTheServer(), 0);
    a.refresh();
    EXPECT_EQ(a.store->items().size(), 5);
    EXPECT_EQ(a.last.kind, CloudSync::Status::Kind::failed);
    EXPECT_TRUE(a.last.message.contains(u"removed 5 records it could not vouch for"_s)) << a.last.message.toStdString();
    EXPECT_FALSE(a.last.retryHelps);
    // The same sync wrote them again.
    EXPECT_EQ(itemValuesOnTheServer(), 5);

    b.refresh();
    EXPECT_EQ(b.store->items().size(), 5);
    a.refresh();
    EXPECT_EQ(a.last.kind, CloudSync::Status::Kind::upToDate);
    // A deletion made with the key still deletes everywhere after that.
    a.store->deleteItem(*a.withText(u"clip 0"_s));
    a.refresh();
    b.refresh();
    EXPECT_FALSE(b.withText(u"clip 0"_s));
    EXPECT_EQ(b.store->items().size(), 4);
}

TEST_F(HostileServerTest, OldCiphertextPutBackIsRefusedAndASealedDeletionDeletes)
{
    const auto [doomed, renamed] = copiedOnBoth(u"deleted on A"_s, u"renamed on A"_s);
    ASSERT_TRUE(b.withID(doomed.id()));
    const QString doomedName = SyncRecordName::forItem(doomed.id());
    const QString renamedName = SyncRecordName::forItem(renamed.id());
    const QJsonObject doomedBefore = document(doomedName);
    const QJsonObject renamedBefore = document(renamedName);
    ASSERT_TRUE(doomedBefore.contains(u"values"_s));

    // A deletes one item and renames the other; B follows. The deletion is a live document whose
    // sealed value says so, not a CouchDB deletion.
    a.store->deleteItem(*a.withID(doomed.id()));
    a.store->updateItem(renamed.id(), u"Second title"_s, std::nullopt);
    a.refresh();
    b.refresh();
    EXPECT_FALSE(b.withID(doomed.id()));
    EXPECT_EQ(b.withID(renamed.id())->customTitle(), u"Second title"_s);
    const QJsonObject tombstone = document(doomedName);
    EXPECT_FALSE(tombstone.value(u"_deleted"_s).toBool());
    EXPECT_TRUE(tombstone.contains(u"values"_s));
    EXPECT_NE(tombstone.value(u"values"_s), doomedBefore.value(u"values"_s));

    // The server puts the old ciphertexts back as new revisions: both devices refuse them.
    ASSERT_TRUE(putBack(doomedName, QJsonObject{{u"type"_s, doomedBefore.value(u"type"_s)},
                                                {u"values"_s, doomedBefore.value(u"values"_s)}}));
    ASSERT_TRUE(putBack(renamedName, QJsonObject{{u"type"_s, renamedBefore.value(u"type"_s)},
                                                 {u"values"_s, renamedBefore.value(u"values"_s)}}));
    for (Device *device : {&a, &b}) {
        device->refresh();
        EXPECT_FALSE(device->withID(doomed.id()));
        EXPECT_EQ(device->withID(renamed.id())->customTitle(), u"Second title"_s);
        EXPECT_FALSE(device->historyFile().contains("deleted on A"));
        // Refused, and counted as what could not be opened: the status is not "up to date".
        EXPECT_EQ(device->last.kind, CloudSync::Status::Kind::failed);
        EXPECT_EQ(device->last.message, u"2 records on the sync server could not be opened."_s);
        EXPECT_FALSE(device->last.retryHelps);
    }
    // A sealed value moved to another record does not open there.
    ASSERT_TRUE(putBack(renamedName, QJsonObject{{u"type"_s, tombstone.value(u"type"_s)},
                                                 {u"values"_s, tombstone.value(u"values"_s)}}));
    b.refresh();
    EXPECT_TRUE(b.withID(renamed.id()));
    EXPECT_EQ(b.last.kind, CloudSync::Status::Kind::failed);
    EXPECT_TRUE(b.last.message.contains(u"1 record on the sync server could not be opened"_s)) << b.last.message.toStdString();
}

TEST_F(HostileServerTest, RecordsThatDoNotOpenGiveAFailureWithTheirCount)
{
    const auto [first, second] = copiedOnBoth(u"first"_s, u"second"_s);
    ASSERT_TRUE(b.withID(second.id()));

    // Every sealed value of both documents altered by one bit.
    for (const ClipboardItem &item : {first, second}) {
        const QString name = SyncRecordName::forItem(item.id());
        QJsonObject values = document(name).value(u"values"_s).toObject();
        for (auto it = values.begin(); it != values.end(); ++it) {
            QByteArray sealed = QByteArray::fromBase64(it.value().toString().toLatin1());
            sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 1);
            it.value() = QString::fromLatin1(sealed.toBase64());
        }
        ASSERT_TRUE(putBack(name, QJsonObject{{u"type"_s, u"Item"_s}, {u"values"_s, values}}));
    }
    b.refresh();
    EXPECT_EQ(b.last.kind, CloudSync::Status::Kind::failed);
    EXPECT_TRUE(b.last.message.contains(u"2 records on the sync server could not be opened"_s)) << b.last.message.toStdString();
    EXPECT_TRUE(b.withID(first.id()));
    EXPECT_TRUE(b.withID(second.id()));
    // Nothing new since: the next sync is up to date again.
    b.refresh();
    EXPECT_EQ(b.last.kind, CloudSync::Status::Kind::upToDate);
}

// An image the key does not open (changed, or another record's moved here) is not dropped from its
// item: the record counts as one that could not be opened and nothing of it is taken.
TEST_F(HostileServerTest, AnImageThatDoesNotOpenKeepsItsItemOutAndIsCounted)
{
    const ClipboardItem first = imageOn(a, "\x89PNG first image");
    const ClipboardItem second = imageOn(a, "\x89PNG second image");
    a.refresh();
    const QString firstName = SyncRecordName::forItem(first.id());
    const QByteArray firstSealed = sealedImage(firstName);
    const QByteArray secondSealed = sealedImage(SyncRecordName::forItem(second.id()));
    ASSERT_FALSE(firstSealed.isEmpty());
    ASSERT_FALSE(secondSealed.isEmpty());
    const QJsonObject before = document(firstName);

    const struct
    {
        const char *name;
        QByteArray sealed;
    } cases[] = {
        {"one bit changed", [&] { QByteArray changed = firstSealed; changed[changed.size() - 1] = char(changed.back() ^ 1); return changed; }()},
        {"another item's image", secondSealed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The item's values as they were; only the image is the server's.
        ASSERT_TRUE(putBack(firstName, QJsonObject{{u"type"_s, before.value(u"type"_s)},
                                                   {u"values"_s, before.value(u"values"_s)},
                                                   {u"_attachments"_s,
                                                    QJsonObject{{u"image"_s,
                                                                 QJsonObject{{u"content_type"_s, u"application/octet-stream"_s},
                                                                             {u"data"_s, QString::fromLatin1(c.sealed.toBase64())}}}}}}));
        // A device that never synced takes the other item, not this one without its image.
        Device fresh{cloud};
        fresh.refresh();
        EXPECT_FALSE(fresh.withID(first.id()));
        ASSERT_TRUE(fresh.withID(second.id()));
        EXPECT_EQ(fileContent(fresh.store->imageURL(*second.imageFileName())), QByteArray("\x89PNG second image"));
        EXPECT_FALSE(QFileInfo::exists(fresh.store->imageURL(*first.imageFileName())));
        EXPECT_FALSE(fresh.historyFile().contains(first.imageFileName()->toUtf8()));
        EXPECT_EQ(fresh.last.kind, CloudSync::Status::Kind::failed);
        EXPECT_EQ(fresh.last.message, u"1 record on the sync server could not be opened."_s);

        // The device that holds it keeps it with its image, and says the same.
        a.refresh();
        ASSERT_TRUE(a.withID(first.id()));
        EXPECT_EQ(a.withID(first.id())->imageFileName(), first.imageFileName());
        EXPECT_EQ(fileContent(a.store->imageURL(*first.imageFileName())), QByteArray("\x89PNG first image"));
        EXPECT_EQ(a.last.kind, CloudSync::Status::Kind::failed);
        EXPECT_EQ(a.last.message, u"1 record on the sync server could not be opened."_s);
    }
}

// What a sync refuses is one sum however many pages of the feed it came in.
TEST_F(HostileServerTest, RefusalsOverSeveralPagesOfTheFeedAreOneSum)
{
    QList<ClipboardItem> copies;
    for (int i = 0; i < 5; ++i)
        copies.append(a.copy(u"clip %1"_s.arg(i)));
    a.refresh();
    b.refresh();
    ASSERT_EQ(b.store->items().size(), 5);
    a.database.maxPageSize = 2;
    b.database.maxPageSize = 2;

    ASSERT_EQ(deleteItemsOnTheServer(), 5);
    a.refresh();
    EXPECT_EQ(a.store->items().size(), 5);
    EXPECT_EQ(a.last.kind, CloudSync::Status::Kind::failed);
    EXPECT_EQ(a.last.message, u"The sync server removed 5 records it could not vouch for; they were kept and are sent again."_s);

    // Three values altered by one bit: one count for the three, over two pages.
    for (qsizetype i = 0; i < 3; ++i) {
        const QString name = SyncRecordName::forItem(copies.at(i).id());
        QJsonObject values = document(name).value(u"values"_s).toObject();
        for (auto it = values.begin(); it != values.end(); ++it) {
            QByteArray sealed = QByteArray::fromBase64(it.value().toString().toLatin1());
            sealed[sealed.size() - 1] = char(sealed.back() ^ 1);
            it.value() = QString::fromLatin1(sealed.toBase64());
        }
        ASSERT_TRUE(putBack(name, QJsonObject{{u"type"_s, u"Item"_s}, {u"values"_s, values}}));
    }
    b.refresh();
    EXPECT_EQ(b.store->items().size(), 5);
    EXPECT_EQ(b.last.kind, CloudSync::Status::Kind::failed);
    EXPECT_EQ(b.last.message, u"3 records on the sync server could not be opened."_s);
}

// Records written before values carried a version (the item's JSON form itself, sealed) still open,
// count as the oldest, and are taken over by the next write.
TEST_F(HostileServerTest, ADatabaseSyncedBeforeVersionsStillOpens)
{
    const std::unique_ptr<Cloud::Database> earlier = cloud.connect();
    ASSERT_FALSE(earlier->saveZone(CloudSync::zoneName));
    const auto legacyItem = [&](const QString &text) {
        const QDateTime now = a.scheduler.now();
        return ClipboardItem(QUuid::createUuid(), ClipboardItemKind::text, text, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, now, now,
                             std::nullopt, std::nullopt, false,
                             ClipboardItem::makeContentHash(ClipboardItemKind::text, text.toUtf8()));
    };
    const ClipboardItem kept = legacyItem(u"synced long ago"_s);
    const ClipboardItem edited = legacyItem(u"edited after the update"_s);
    QList<Cloud::Record> legacy;
    for (const ClipboardItem &item : {kept, edited}) {
        Cloud::Record record(u"Item"_s, CloudSync::recordID(SyncRecordName::forItem(item.id())));
        record.setEncryptedValue(u"payload"_s, SyncPayload::encode(item));
        legacy.append(record);
    }
    const auto written = earlier->modifyRecords(legacy, {});
    ASSERT_TRUE(written);
    ASSERT_EQ(written->saved.size(), 2);
    const QJsonObject editedBefore = document(SyncRecordName::forItem(edited.id()));

    a.refresh();
    ASSERT_TRUE(a.withID(kept.id()));
    ASSERT_TRUE(a.withID(edited.id()));
    EXPECT_EQ(a.last.kind, CloudSync::Status::Kind::upToDate);

    // The first write of a record gives it a version; the old ciphertext is then older.
    a.store->updateItem(edited.id(), u"New title"_s, std::nullopt);
    a.refresh();
    b.refresh();
    EXPECT_EQ(b.withID(edited.id())->customTitle(), u"New title"_s);
    EXPECT_TRUE(b.withID(kept.id()));
    ASSERT_TRUE(putBack(SyncRecordName::forItem(edited.id()),
                        QJsonObject{{u"type"_s, u"Item"_s}, {u"values"_s, editedBefore.value(u"values"_s)}}));
    for (Device *device : {&a, &b}) {
        device->refresh();
        EXPECT_EQ(device->withID(edited.id())->customTitle(), u"New title"_s);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, CloudSyncConvergenceTest, ::testing::Values(Backend::fake, Backend::couch),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return info.param == Backend::fake ? "fake" : "couch";
                         });

} // namespace
