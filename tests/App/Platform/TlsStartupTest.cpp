#include "App/Platform/TlsStartup.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "tests/support/ApplicationTest.h"

namespace {

class TlsStartupTest : public ApplicationTest
{
};

// A request made before the backend is in memory waits for a worker to load it and goes on the
// main thread; one whose owner went meanwhile is dropped; once loaded, a request goes at once.
TEST_F(TlsStartupTest, WaitsForTheWorkerThenRunsAtOnce)
{
    if (TlsStartup::isReady())
        GTEST_SKIP() << "an earlier test of this process loaded the TLS backend";
    QObject kept;
    auto *gone = new QObject;
    QStringList calls;
    bool onMainThread = false;
    TlsStartup::whenReady(&kept, [&] {
        calls << QStringLiteral("kept");
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    TlsStartup::whenReady(gone, [&] { calls << QStringLiteral("gone"); });
    EXPECT_TRUE(calls.isEmpty());
    delete gone;

    for (int i = 0; i < 400 && calls.isEmpty(); ++i)
        QTest::qWait(25);
    QTest::qWait(50);
    EXPECT_EQ(calls, QStringList{QStringLiteral("kept")});
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(TlsStartup::isReady());

    bool atOnce = false;
    TlsStartup::whenReady(&kept, [&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
}

} // namespace
