#include <gtest/gtest.h>

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include "shell/TaskPools.h"
#include "support/PoolBlocker.h"

// A never-dropped job still queued when quitting clears the queue runs, once;
// ordinary work queued beside it is dropped as before.
TEST(TaskPools, AJobQueuedJustBeforeQuittingStillRuns) {
    for (QThreadPool* pool : {TaskPools::userInitiated(), TaskPools::utility()}) {
        SCOPED_TRACE(pool->objectName().toStdString());
        std::atomic<int> kept = 0, ordinary = 0;
        PoolBlocker busy(pool);
        TaskPools::startNeverDropped(pool, [&] { ++kept; });
        pool->start([&] { ++ordinary; });
        busy.releaseWhenCleared();
        TaskPools::waitForAll();
        EXPECT_EQ(kept, 1);
        EXPECT_EQ(ordinary, 0);
    }
}

// Never-dropped jobs that start more while quitting drains the pools (from
// either pool): none of them is lost, and all are done when it returns.
TEST(TaskPools, JobsStartedByAKeptJobWhileQuittingAlsoRun) {
    QThreadPool* pools[] = {TaskPools::userInitiated(), TaskPools::utility()};
    std::atomic<int> runs = 0;
    std::function<void(int)> step = [&](int left) {
        ++runs;
        if (left > 0) TaskPools::startNeverDropped(pools[left % 2], [&step, left] { step(left - 1); });
    };
    PoolBlocker busy(pools[0]);
    TaskPools::startNeverDropped(pools[0], [&step] { step(5); });
    busy.releaseWhenCleared();
    TaskPools::waitForAll();
    EXPECT_EQ(runs, 6);
}

// Threads freed just as quitting begins race it for the queued jobs: each
// job runs exactly once, whoever takes it.
TEST(TaskPools, EachKeptJobRunsExactlyOnceWhoeverTakesIt) {
    QThreadPool* pool = TaskPools::userInitiated();
    std::vector<std::atomic<int>> runs(600);
    PoolBlocker busy(pool);
    for (std::atomic<int>& each : runs) TaskPools::startNeverDropped(pool, [&each] { ++each; });
    busy.release();
    TaskPools::waitForAll();
    EXPECT_TRUE(
        std::all_of(runs.begin(), runs.end(), [](const std::atomic<int>& each) { return each == 1; }));
}
