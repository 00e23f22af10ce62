// Two devices, each a history store with its own folders and engine, syncing through one fake
// cloud: what one does reaches the other.

#include "App/Sync/CloudSync.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "App/Clipboard/ClipboardCapture.h"
#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeCloud.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/ManualExecutor.h"
#include "Kit/Sync/SyncPayload.h"
#include "Kit/Sync/SyncRecordName.h"
#include "Kit/Sync/SyncTombstones.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

struct Device
{
    explicit Device(const std::shared_ptr<FakeCloud> &cloud)
        : database(cloud)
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
    // Waits for the files the store writes on its save queue.
    void settle()
    {
        scheduler.advance(ClipboardHistoryStore::saveDelay);
        store->saveQueue().flush();
    }

    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    FakeCloudDatabase database;
    ManualExecutor executor;
    std::unique_ptr<ClipboardHistoryStore> store;
    std::unique_ptr<CloudSync> sync;
    CloudSync::Status last;
};

class CloudSyncConvergenceTest : public ApplicationTest
{
protected:
    std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>();
    Device a{cloud};
    Device b{cloud};
};

TEST_F(CloudSyncConvergenceTest, EditsReachTheOtherDevice)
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
    EXPECT_EQ(cloud->records(CloudSync::zoneName).size(), 1 + a.store->pinboards().size());

    // Both stores' files hold the converged history.
    a.settle();
    b.settle();
    for (Device *device : {&a, &b}) {
        QFile history(device->root.filePath(u"Clipboard/history.json"_s));
        ASSERT_TRUE(history.open(QIODevice::ReadOnly));
        const QByteArray content = history.readAll();
        EXPECT_TRUE(content.contains("same text"));
        EXPECT_FALSE(content.contains("hello"));
    }
}

TEST_F(CloudSyncConvergenceTest, ConflictKeepsTheLocalEdit)
{
    const ClipboardItem item = a.copy(u"shared"_s);
    a.refresh();
    b.refresh();

    // A pins the item; B renames it and sends just after A fetched, so A's save is refused.
    ASSERT_TRUE(a.store->setPinboard(Pinboard::favoritesID(), item.id()));
    b.store->updateItem(item.id(), u"Renamed on B"_s, std::nullopt);
    cloud->beforeModify = [this] { b.refresh(); };
    a.refresh();

    const ClipboardItem onA = *a.withID(item.id());
    EXPECT_EQ(onA.pinboardID(), Pinboard::favoritesID());   // the local edit survives
    EXPECT_EQ(onA.customTitle(), u"Renamed on B"_s);       // and B's change is kept
    EXPECT_EQ(a.last.kind, CloudSync::Status::Kind::upToDate);
    b.refresh();
    const ClipboardItem onB = *b.withID(item.id());
    EXPECT_EQ(onB.pinboardID(), Pinboard::favoritesID());
    EXPECT_EQ(onB.customTitle(), u"Renamed on B"_s);
}

TEST_F(CloudSyncConvergenceTest, ImageTravelsWithItsFile)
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
    QFile copied(b.store->imageURL(fileName));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("\x89PNG fake image"));
}

TEST_F(CloudSyncConvergenceTest, OversizeItemIsSkippedOnce)
{
    const ClipboardItem big = a.copy(QString(SyncPayload::maxItemBytes + 10, u'x'));
    a.refresh();
    EXPECT_EQ(a.last.kind, CloudSync::Status::Kind::failed);
    const QString name = SyncRecordName::forItem(big.id());
    EXPECT_TRUE(a.sync->ledger().unsendable.contains(name));
    const int requests = cloud->modifyRequestCount();
    a.refresh();
    a.refresh();
    EXPECT_EQ(cloud->modifyRequestCount(), requests);   // not planned again
    EXPECT_EQ(a.last.kind, CloudSync::Status::Kind::upToDate);

    // Other items still go through.
    const ClipboardItem small = a.copy(u"small"_s);
    a.refresh();
    b.refresh();
    EXPECT_TRUE(b.withID(small.id()));
    EXPECT_FALSE(b.withID(big.id()));
}

} // namespace
