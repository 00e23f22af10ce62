#include "App/Platform/QtScheduler.h"
#include "App/Platform/fake/FakeScheduler.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/support/TestPrinters.h"
#include "tests/support/ApplicationTest.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

TEST(FakeSchedulerTest, RunsDueWorkInOrderWithTheClockAtItsTime)
{
    FakeScheduler scheduler;
    const QDateTime start = scheduler.now();
    QStringList ran;
    QList<qint64> at;
    auto record = [&](const char *name) {
        return [&, name] {
            ran.append(QString::fromLatin1(name));
            at.append(start.msecsTo(scheduler.now()));
        };
    };
    ScheduledWork late = scheduler.asyncAfter(300ms, record("late"));
    ScheduledWork first = scheduler.asyncAfter(100ms, record("first"));
    ScheduledWork tie = scheduler.asyncAfter(100ms, record("tie"));
    ScheduledWork chained = scheduler.asyncAfter(150ms, [&] {
        ran.append(QStringLiteral("chained"));
        // Scheduled while advancing and due within the span: runs in the same advance.
        late = scheduler.asyncAfter(50ms, record("replaced late"));
    });

    scheduler.advance(299ms);
    EXPECT_EQ(ran, QStringList({u"first"_s, u"tie"_s, u"chained"_s, u"replaced late"_s}));
    EXPECT_EQ(at, QList<qint64>({100, 100, 200}));
    EXPECT_EQ(start.msecsTo(scheduler.now()), 299);
    EXPECT_FALSE(late.isActive());
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(FakeSchedulerTest, CancelledOrReleasedWorkNeverRuns)
{
    FakeScheduler scheduler;
    int runs = 0;
    ScheduledWork cancelled = scheduler.asyncAfter(10ms, [&] { ++runs; });
    cancelled.cancel();
    {
        ScheduledWork released = scheduler.asyncAfter(10ms, [&] { ++runs; });
        EXPECT_TRUE(released.isActive());
    }
    ScheduledWork replaced = scheduler.asyncAfter(10ms, [&] { ++runs; });
    replaced = scheduler.asyncAfter(20ms, [&] { runs += 10; });
    scheduler.advance(1s);
    EXPECT_EQ(runs, 10);
}

TEST(FakeSchedulerTest, RepeatsUntilTheWorkCancelsItself)
{
    FakeScheduler scheduler;
    int ticks = 0;
    ScheduledWork timer;
    timer = scheduler.repeating(500ms, [&] {
        if (++ticks == 3)
            timer.cancel();
    });
    scheduler.advance(1200ms);
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(timer.isActive());
    scheduler.advance(10s);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(timer.isActive());
}

using QtSchedulerTest = ApplicationTest;

TEST_F(QtSchedulerTest, RunsOneShotAndRepeatingWorkOnTheEventLoop)
{
    QtScheduler scheduler;
    EXPECT_LE(qAbs(scheduler.now().secsTo(QDateTime::currentDateTimeUtc())), 1);
    EXPECT_EQ(scheduler.now().timeSpec(), Qt::UTC);

    int once = 0, cancelled = 0, repeats = 0;
    ScheduledWork one = scheduler.asyncAfter(10ms, [&] { ++once; });
    ScheduledWork dropped = scheduler.asyncAfter(10ms, [&] { ++cancelled; });
    dropped.cancel();
    ScheduledWork timer;
    timer = scheduler.repeating(5ms, [&] {
        if (++repeats == 3)
            timer.cancel();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return once == 1 && repeats == 3; }, 5000));
    QTest::qWait(30);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(one.isActive());
}

// Qt hands out the id of a finished timer again. A handle whose work has run must neither stop nor
// report as its own the work that got that id next: the store keeps such handles (the last save,
// the poll) and replaces them while other timers run.
TEST_F(QtSchedulerTest, AFinishedHandleNeverTouchesLaterWork)
{
    QtScheduler scheduler;
    bool firstRan = false;
    ScheduledWork first = scheduler.asyncAfter(0ms, [&] { firstRan = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstRan; }, 5000));
    int laterRuns = 0;
    ScheduledWork later = scheduler.asyncAfter(20ms, [&] { ++laterRuns; });
    EXPECT_FALSE(first.isActive());
    first.cancel();
    EXPECT_TRUE(later.isActive());

    // Work that schedules its successor into its own handle, as a debounce does.
    int chainRuns = 0;
    ScheduledWork chain;
    std::function<void()> step = [&] {
        if (++chainRuns < 3)
            chain = scheduler.asyncAfter(1ms, step);
    };
    chain = scheduler.asyncAfter(1ms, step);

    EXPECT_TRUE(QTest::qWaitFor([&] { return laterRuns == 1 && chainRuns == 3; }, 5000))
        << "later work ran " << laterRuns << " times, the chain " << chainRuns << " times";
}

} // namespace
