// Two devices, each a history store with its own folders and engine, syncing through one cloud:
// what one does reaches the other. Every scenario runs on the in-process fake and on a real server
// of CouchDB's protocol (pouchdb-server in memory, run by the test).

#include "App/Sync/CloudSync.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include "App/Clipboard/ClipboardCapture.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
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

    // Empty when the cloud works, else why not.
    QString unavailable() const { return m_unavailable; }
    std::unique_ptr<Cloud::Database> connect() const
    {
        if (m_backend == Backend::fake)
            return std::make_unique<FakeCloudDatabase>(m_fake);
        return std::make_unique<CouchCloudDatabase>(s_server->configuration(m_database, m_user, m_password, m_key));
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
        return m_inner->fetchZoneChanges(zone, since, pageSize);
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
        scheduler.advance(ClipboardHistoryStore::saveDelay);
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
    EXPECT_EQ(cloud.recordCount(), 1 + a.store->pinboards().size());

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

INSTANTIATE_TEST_SUITE_P(Backends, CloudSyncConvergenceTest, ::testing::Values(Backend::fake, Backend::couch),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return info.param == Backend::fake ? "fake" : "couch";
                         });

} // namespace
