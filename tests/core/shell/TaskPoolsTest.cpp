#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QObject>
#include <QRunnable>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "shell/TaskPools.h"
#include "support/ChildProcess.h"
#include "support/GuiApplication.h"
#include "support/PoolBlocker.h"
#include "trace/errors/CancellationError.h"

using namespace Qt::StringLiterals;

namespace {

// Releases `count` of a semaphore when deleted, run or not: quitting's
// clearing of the queue reaches it.
class ReleaseWhenDropped final : public QRunnable {
public:
    ReleaseWhenDropped(QSemaphore& semaphore, int count) : m_semaphore(semaphore), m_count(count) {}
    ~ReleaseWhenDropped() override { m_semaphore.release(m_count); }
    void run() override {}

private:
    QSemaphore& m_semaphore;
    int m_count;
};

}  // namespace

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

// A job quitting drops ends its future then and there, cancelled and with no
// result, and the chain after it with it (a continuation is skipped, a
// cancellation handler runs), rather than never; one that runs gives its
// result, or what it threw.
TEST(TaskPools, AJobDroppedAtQuitEndsItsFutureCancelled) {
    QThreadPool* pool = TaskPools::userInitiated();
    {
        PoolBlocker busy(pool);
        QFuture<int> dropped = TaskPools::run(pool, [] { return 1; });
        QFuture<int> next = dropped.then([](int value) { return value + 1; });
        QFuture<int> handled = next.onCanceled([] { return -1; });
        busy.releaseWhenCleared();
        TaskPools::waitForAll();
        EXPECT_TRUE(dropped.isFinished() && dropped.isCanceled());
        EXPECT_EQ(TaskPools::resultOf(dropped), std::nullopt);
        EXPECT_TRUE(next.isFinished() && next.isCanceled());
        ASSERT_TRUE(handled.isFinished());
        EXPECT_EQ(TaskPools::resultOf(handled), -1);
    }
    EXPECT_EQ(TaskPools::resultOf(TaskPools::run(pool, [] { return 7; })), 7);
    EXPECT_THROW(TaskPools::resultOf(TaskPools::run(pool, []() -> int { throw CancellationError(); })),
                 CancellationError);
    bool ran = false;
    TaskPools::resultOf(TaskPools::run(pool, [&] { ran = true; }).then([] { return 0; }));
    EXPECT_TRUE(ran);
}

// A job the quit must not lose that gives a future: one still queued when
// quitting clears the queue runs then, on the quitting thread, where its
// future delivers its result, or what it threw, and its continuation there
// runs; ordinary work queued beside it is dropped as before. Away from the
// quit it runs on a thread of the pool, as run()'s, a job that only moves too.
TEST(TaskPools, ANeverDroppedJobWithAFutureRunsAtQuitAndDelivers) {
    plumet::test::ensureGuiApplication();
    for (QThreadPool* pool : {TaskPools::userInitiated(), TaskPools::utility()}) {
        SCOPED_TRACE(pool->objectName().toStdString());
        QObject context;
        std::atomic<QThread*> ranOn = nullptr;
        int delivered = 0;
        QFuture<int> kept, thrown, dropped;
        {
            PoolBlocker busy(pool);
            kept = TaskPools::runNeverDropped(pool, [&] {
                ranOn = QThread::currentThread();
                return 7;
            });
            thrown = TaskPools::runNeverDropped(pool, []() -> int { throw CancellationError(); });
            kept.then(&context, [&](int value) { delivered = value; });
            dropped = TaskPools::run(pool, [] { return 1; });
            busy.releaseWhenCleared();
            TaskPools::waitForAll();
            ASSERT_TRUE(kept.isFinished() && thrown.isFinished());
        }
        EXPECT_FALSE(kept.isCanceled());
        EXPECT_EQ(ranOn, QThread::currentThread());
        EXPECT_EQ(TaskPools::resultOf(kept), 7);
        EXPECT_THROW(TaskPools::resultOf(thrown), CancellationError);
        EXPECT_TRUE(dropped.isFinished() && dropped.isCanceled());
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(delivered, 7);
    }
    std::atomic<QThread*> ranOn = nullptr;
    auto owned = std::make_unique<int>(3);
    EXPECT_EQ(TaskPools::resultOf(TaskPools::runNeverDropped(TaskPools::userInitiated(),
                                                             [&ranOn, owned = std::move(owned)] {
                                                                 ranOn = QThread::currentThread();
                                                                 return *owned;
                                                             })),
              3);
    EXPECT_NE(ranOn, QThread::currentThread());
}

// Finishing at quit, on the GUI thread, delivers there what the work posted
// (the continuation of a job that was running, the watcher of one that was
// dropped) and runs the never-dropped jobs; work that a delivery starts, or
// that is handed over afterwards, is dropped at once and never waited for.
// It closes the pools for good: run in a child process of its own (below).
TEST(TaskPools, DISABLED_FinishingAtQuitDeliversWhatTheWorkPostedAndStartsNothing) {
    plumet::test::ensureGuiApplication();
    QThreadPool* pool = TaskPools::userInitiated();
    QObject context;
    QStringList seen;
    std::atomic<bool> kept = false, nextRan = false;
    QSemaphore started, ends, never;
    QFuture<int> next;
    // Runs, and ends only when quitting clears the queue.
    TaskPools::run(pool, [&] {
        started.release();
        ends.acquire();
        return 1;
    }).then(&context, [&](int) {
        seen << u"ran"_s;
        // Would hold the quit for a minute were it run.
        next = TaskPools::run(pool, [&] {
            nextRan = true;
            never.tryAcquire(1, 60000);
            return 2;
        });
        next.then(&context, [&](int) { seen << u"next"_s; });
    });
    // The other threads are held the same way, so that what follows queues.
    const int others = pool->maxThreadCount() - 1;
    for (int i = 0; i < others; ++i)
        pool->start([&] {
            started.release();
            ends.acquire();
        });
    ASSERT_TRUE(started.tryAcquire(others + 1, 20000));
    QFutureWatcher<int> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::canceled, [&] { seen << u"dropped"_s; });
    watcher.setFuture(TaskPools::run(pool, [] { return 3; }));
    TaskPools::startNeverDropped(pool, [&] { kept = true; });
    pool->start(new ReleaseWhenDropped(ends, others + 1));
    EXPECT_FALSE(TaskPools::quitBegun());
    TaskPools::finishAtQuit();
    EXPECT_TRUE(TaskPools::quitBegun());
    seen.sort();
    EXPECT_EQ(seen, (QStringList{u"dropped"_s, u"ran"_s}));
    EXPECT_TRUE(kept);
    EXPECT_FALSE(nextRan);
    EXPECT_TRUE(next.isFinished() && next.isCanceled());
    // Afterwards too: a job is dropped at once, a never-dropped one still runs.
    std::atomic<bool> late = false, lateKept = false;
    const QFuture<void> after = TaskPools::run(pool, [&] { late = true; });
    EXPECT_TRUE(after.isFinished() && after.isCanceled());
    TaskPools::startNeverDropped(pool, [&] { lateKept = true; });
    TaskPools::waitForAll();
    EXPECT_FALSE(late);
    EXPECT_TRUE(lateKept);
}

TEST(TaskPools, FinishingAtQuitDeliversWhatTheWorkPostedAndStartsNothing) {
    const test_support::ChildRun run = test_support::runThisTestInAChild(
        "TaskPools.DISABLED_FinishingAtQuitDeliversWhatTheWorkPostedAndStartsNothing", {});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

// Work whose result the quit does not keep ties its token to the quit: a job
// that waits on its token ends once the quit begins, so finishing waits for
// nothing; a token tied only while a job ran is left alone. The quit is
// process-wide: run in a child process of its own (below).
TEST(TaskPools, DISABLED_TheQuitCancelsTheTokensTiedToIt) {
    plumet::test::ensureGuiApplication();
    const CancelToken earlier;
    { const TaskPools::CancelAtQuit tied(earlier); }
    const CancelToken token;
    QSemaphore started;
    const QFuture<bool> job = TaskPools::run(TaskPools::userInitiated(), [&] {
        const TaskPools::CancelAtQuit tied(token);
        started.release();
        // A minute, unless the quit cancels it.
        for (int i = 0; i < 6000 && !token.isCancelled(); ++i) QThread::msleep(10);
        return token.isCancelled();
    });
    ASSERT_TRUE(started.tryAcquire(1, 20000));
    EXPECT_FALSE(TaskPools::quitToken().isCancelled());
    TaskPools::finishAtQuit();
    EXPECT_TRUE(TaskPools::quitToken().isCancelled());
    EXPECT_EQ(TaskPools::resultOf(job), true);
    EXPECT_FALSE(earlier.isCancelled());
    // Tied once the quit has begun: cancelled at once.
    const CancelToken late;
    const TaskPools::CancelAtQuit tiedLate(late);
    EXPECT_TRUE(late.isCancelled());
}

TEST(TaskPools, TheQuitCancelsTheTokensTiedToIt) {
    const test_support::ChildRun run =
        test_support::runThisTestInAChild("TaskPools.DISABLED_TheQuitCancelsTheTokensTiedToIt", {});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}
