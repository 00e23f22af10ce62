// A sync server whose changes feed runs past the bound, sent in chunks with no length declared:
// the answer is given up as it arrives, and the sync counts it as a failure and tries again later
// and later, as after any other failure.

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "App/Clipboard/ClipboardHistoryStore.h"
#include "App/Platform/AppSettings.h"
#include "App/Platform/Executor.h"
#include "App/Platform/UserDefaults.h"
#include "App/Platform/couch/CouchCloudDatabase.h"
#include "App/Platform/couch/RecordCipher.h"
#include "App/Platform/fake/FakeScheduler.h"
#include "App/Sync/CloudSync.h"
#include "App/Sync/CloudSyncController.h"
#include "tests/support/ApplicationTest.h"
#include "tests/support/StreamingHttpServer.h"
#include "tests/support/TestPrinters.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class CloudSyncOversizedAnswerTest : public ApplicationTest
{
};

// A fixed answer: the head with its length, and the body.
StreamingCouchServer::Plan answer(const QByteArray &json)
{
    return StreamingCouchServer::Plan{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                      "Content-Length: "
                                          + QByteArray::number(json.size()) + "\r\n\r\n" + json};
}

TEST_F(CloudSyncOversizedAnswerTest, AChunkedFeedOverTheBoundFailsTheSyncAndIsTriedLaterAndLater)
{
    // A signed-in account and one zone, whose feed sends 300 MB of spaces before its JSON.
    StreamingCouchServer server([](const QByteArray &path) {
        if (path.contains("/_session"))
            return answer(R"({"ok":true,"userCtx":{"name":"alice","roles":[]}})");
        if (path.contains("/_all_docs"))
            return answer(R"({"total_rows":1,"offset":0,"rows":[{"id":"zone.Clipboard","key":"zone.Clipboard",)"
                          R"("value":{"rev":"1-a"},"doc":{"_id":"zone.Clipboard","_rev":"1-a","type":"zone",)"
                          R"("generation":"g1"}}]})");
        return StreamingCouchServer::chunkedJson(qint64(300) << 20, R"({"results":[],"last_seq":"1-x"})");
    });
    CouchCloudDatabase::Configuration configuration;
    configuration.server = server.url();
    configuration.database = u"userdb-alice"_s;
    configuration.user = u"alice"_s;
    configuration.password = u"account password"_s;
    configuration.encryptionKey = RecordCipher::makeKey();
    configuration.maxResponseBytes = 1 << 20;
    CouchCloudDatabase database(configuration);

    QTemporaryDir root;
    UserDefaults defaults;
    FakeScheduler scheduler;
    ClipboardHistoryStore::Environment environment;
    environment.storageDirectory = root.filePath(u"Clipboard"_s);
    environment.defaults = &defaults;
    environment.settings = &AppSettings::of(defaults);
    environment.scheduler = &scheduler;
    ClipboardHistoryStore store(environment);
    SerialQueueExecutor executor(u"orbelle-sync-test"_s);
    CloudSync sync(store, root.filePath(u"Sync"_s), database, executor);
    CloudSyncController controller(store, AppSettings::of(defaults), nullptr, [&] { return scheduler.now(); }, &scheduler);
    controller.attach(&sync);

    controller.begin();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.hasRetryScheduled(); }, 30'000));
    EXPECT_EQ(controller.status().kind, CloudSync::Status::Kind::failed);
    EXPECT_EQ(controller.status().message, u"The sync server's answer was too large."_s);
    // Given up near the bound, not read to its end.
    EXPECT_LT(server.bytesSent(), qint64(32) << 20);

    // Each try comes after the delay of its turn, not before, and fails the same way.
    for (int failures = 1; failures <= 3; ++failures) {
        SCOPED_TRACE(failures);
        ASSERT_EQ(controller.failuresInARow(), failures);
        const int requests = server.requestCount();
        const qint64 sent = server.bytesSent();
        scheduler.advance(CloudSyncController::retryDelay(failures) - 1ms);
        QCoreApplication::sendPostedEvents();
        executor.flush();
        EXPECT_EQ(server.requestCount(), requests) << "tried again before its delay";
        scheduler.advance(1ms);
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller.failuresInARow() == failures + 1; }, 30'000));
        EXPECT_GT(server.requestCount(), requests);
        EXPECT_LT(server.bytesSent() - sent, qint64(32) << 20);
        EXPECT_TRUE(controller.hasRetryScheduled());
        EXPECT_EQ(controller.status().message, u"The sync server's answer was too large."_s);
    }
    controller.stop();
    executor.flush();
    controller.attach(nullptr);
}

} // namespace
