/*
 * Checks when the controller starts a sync and what it reports afterwards, with a fake cloud in
 * place of a server and a clock the tests set by hand. The tests that need an engine build one
 * over the fixture's store and attach it to a controller. Engine work waits in a manual executor
 * until runAll, and results come back as posted events, so a test drains both before it reads the
 * controller's status.
 */
#include "App/Sync/CloudSyncController.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/fake/FakeCloud.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Platform/fake/ManualExecutor.h"
#include "Kit/Support/Json.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;

namespace {

// The store is given pointers to the defaults and the scheduler, so it is declared after them and
// destroyed before them.
class CloudSyncControllerTest : public ApplicationTest
{
protected:
    CloudSyncControllerTest()
    {
        ClipboardHistoryStore::Environment environment;
        environment.storageDirectory = root.filePath(u"Clipboard"_s);
        environment.defaults = &defaults;
        environment.settings = &AppSettings::of(defaults);
        environment.scheduler = &scheduler;
        store = std::make_unique<ClipboardHistoryStore>(environment);
    }

    // The clock lambda reads the fixture's `now` on every call, so assigning `now` moves time for
    // a controller that already exists.
    std::unique_ptr<CloudSyncController> controller()
    {
        return std::make_unique<CloudSyncController>(*store, AppSettings::of(defaults), nullptr, [this] { return now; });
    }

    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    std::unique_ptr<ClipboardHistoryStore> store;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
};

TEST_F(CloudSyncControllerTest, WithoutAnEngineNothingHappens)
{
    auto c = controller();
    EXPECT_FALSE(c->isEnabled());
    EXPECT_EQ(c->status().kind, CloudSync::Status::Kind::idle);
    c->refreshIfStale();
    EXPECT_EQ(c->lastFetch(), Json::distantPast());

    // The setting is read once, at creation.
    defaults.setBoolean(AppSettings::of(defaults).cloudSyncEnabled.key(), true);
    auto enabled = controller();
    EXPECT_TRUE(enabled->isEnabled());
    defaults.setBoolean(AppSettings::of(defaults).cloudSyncEnabled.key(), false);
    EXPECT_TRUE(enabled->isEnabled());
}

TEST_F(CloudSyncControllerTest, RefreshesAtMostEveryFiveSeconds)
{
    auto cloud = std::make_shared<FakeCloud>();
    FakeCloudDatabase database(cloud);
    ManualExecutor executor;
    CloudSync sync(*store, root.filePath(u"Sync"_s), database, executor);
    auto c = controller();
    c->attach(&sync);
    sync.start();
    // Runs what start() queued, so the first step below counts only work from its own refresh.
    executor.runAll();

    const QDateTime first = now;
    // Offsets count from `first`, not from the previous step. Exactly 5,000 ms is still too soon.
    // A refused refresh must not restart the interval: if the one at 4,900 did, 5,100 would be
    // only 200 ms later and would not sync.
    const struct { qint64 afterMs; bool syncs; } steps[] = {{0, true}, {4'900, false}, {5'000, false}, {5'100, true}};
    for (const auto &step : steps) {
        now = first.addMSecs(step.afterMs);
        c->refreshIfStale();
        EXPECT_EQ(executor.runAll() > 0, step.syncs) << step.afterMs;
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(c->status().kind, CloudSync::Status::Kind::upToDate);
    EXPECT_EQ(c->lastFetch(), first.addMSecs(5'100));
    c->attach(nullptr);
}

// A wait for news that never opens (the engine stopped, or a database that can't wait, as the fake
// cloud's) is not held as open: the controller says it does not watch and opens one after the next
// sync that ends well.
TEST_F(CloudSyncControllerTest, AWaitThatNeverOpensIsNotHeldAsOpen)
{
    auto cloud = std::make_shared<FakeCloud>();
    FakeCloudDatabase database(cloud);
    ManualExecutor executor;
    CloudSync sync(*store, root.filePath(u"Sync"_s), database, executor);
    auto c = controller();
    c->attach(&sync);
    // Delivering events can queue executor work and that work can post events, so this repeats
    // until a round runs nothing.
    const auto settle = [&] {
        do
            QCoreApplication::sendPostedEvents();
        while (executor.runAll() > 0);
    };

    c->begin();
    settle();
    ASSERT_EQ(c->status().kind, CloudSync::Status::Kind::upToDate);
    EXPECT_FALSE(c->isWatching()) << "the database can't wait";

    // The engine stops under the controller: the next sync finds none and no wait opens either.
    sync.stop(false);
    settle();
    // A minute is well past the five-second limit, so the limit is not what holds this refresh
    // back.
    now = now.addSecs(60);
    c->refreshIfStale();
    settle();
    EXPECT_FALSE(c->isWatching()) << "no engine";
    c->attach(nullptr);
}

} // namespace
