/*
 * Checks that a SerialQueue runs its jobs singly and in submission order, whether they come
 * through async or sync, and that its destructor finishes the queued ones. Jobs write to locals
 * captured by reference, so each test reads these after flush, sync or destruction has waited for
 * the jobs.
 */
#include "App/Platform/SerialQueue.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/TestPrinters.h"

namespace {

TEST(SerialQueueTest, RunsJobsOneAtATimeInSubmissionOrder)
{
    SerialQueue queue(QStringLiteral("test.queue"));
    std::vector<int> order;   // touched by the queue only, read after flush
    std::atomic<int> running{0};
    bool overlapped = false;
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            // fetch_add returns the earlier count, so a nonzero value means another job is still
            // running.
            if (running.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    queue.flush();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_FALSE(overlapped);
}

TEST(SerialQueueTest, SyncRunsOnTheQueueAfterEarlierJobs)
{
    SerialQueue queue(QStringLiteral("test.queue"));
    std::vector<int> order;
    queue.async([&] {
        QThread::msleep(20);
        order.push_back(1);
    });
    bool onQueue = false;
    queue.sync([&] {
        onQueue = queue.isCurrent();
        order.push_back(2);
    });
    EXPECT_EQ(order, std::vector<int>({1, 2}));
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, DestroyingRunsWhatIsStillQueued)
{
    // Declared outside the block because the queue's destructor still runs jobs that append to it.
    std::vector<int> done;
    {
        SerialQueue queue(QStringLiteral("test.queue"));
        queue.async([] { QThread::msleep(20); });
        for (int i = 0; i < 5; ++i)
            queue.async([&, i] { done.push_back(i); });
    }
    EXPECT_EQ(done, std::vector<int>({0, 1, 2, 3, 4}));
}

} // namespace
