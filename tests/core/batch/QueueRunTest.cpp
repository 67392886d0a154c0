/*
 * Runs the queue with scripted conversions and checks how many workers start, in which order they
 * take tasks, and when a run ends. Time comes from the settable clock `now`, so batch times and
 * the throttling of progress reports can be checked with exact numbers. Counters are recounted
 * from the task list, either at once or by a delayed timer, and signal spies check how often they
 * notify. Tests finish conversions by hand, because a worker holds its task until then.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "QueueTestSupport.h"

using namespace Qt::StringLiterals;

namespace {

class QueueRun : public testing::Test, public QueueFixture {};

}  // namespace

struct WorkerCase {
    // Empty means that the setting is not stored, which is how the default is tested.
    std::optional<qint64> stored;
    int workers;
};

class WorkerCount : public testing::TestWithParam<WorkerCase>, public QueueFixture {};

TEST_P(WorkerCount, StartsThatManyWorkers) {
    if (GetParam().stored) settings.store().setValue(u"maxConcurrentOperations"_s, *GetParam().stored);
    EXPECT_EQ(queue.maxConcurrentOperations(), GetParam().workers);
    // More tasks than the highest limit of 64, so that each worker finds one. With 64 workers, 6
    // tasks stay pending.
    add(70);
    const QFuture<void> run = queue.startProcessing();
    // Taken once their sizes, read off the GUI thread, are known.
    ASSERT_TRUE(calledTimes(GetParam().workers));
    EXPECT_EQ(queue.activeCount(), GetParam().workers);
    EXPECT_EQ(queue.pendingCount(), 70 - GetParam().workers);
    EXPECT_FALSE(run.isFinished());
    // Empties the list first; otherwise each finished conversion would let its worker take another
    // of the waiting tasks and the run would go on.
    queue.clearAll();
    for (qsizetype i = 0; i < scripted.calls.size(); ++i) scripted.finish(i);
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
    EXPECT_FALSE(queue.isProcessingActive());
}

// The stored value is held between 1 and 64: 0 and -3 become 1, and 1000 becomes 64. Without a
// stored value there are 4 workers.
INSTANTIATE_TEST_SUITE_P(Stored, WorkerCount,
                         testing::Values(WorkerCase{0, 1}, WorkerCase{-3, 1}, WorkerCase{std::nullopt, 4},
                                         WorkerCase{1000, 64}, WorkerCase{64, 64}, WorkerCase{2, 2}));

TEST_F(QueueRun, WorkersTakeTasksInListOrderAndTheRunEnds) {
    settings.store().setValue(u"maxConcurrentOperations"_s, 1);
    add(3);
    const QFuture<void> run = queue.startProcessing();
    for (int i = 0; i < 3; ++i) {
        // The next call appears only after the previous finish, since the single worker is busy
        // until then.
        ASSERT_TRUE(calledTimes(i + 1));
        EXPECT_EQ(scripted.calls[i].task, queue.tasks()[i]);
        EXPECT_EQ(queue.activeCount(), 1);
        scripted.finish(i);
    }
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
    EXPECT_EQ(queue.completedCount(), 3);
    EXPECT_EQ(queue.runningTaskCount(), 0);
}

TEST_F(QueueRun, TheConversionReadsTheTasksSettingsWhenItStarts) {
    add(1);
    queue.startProcessing();
    // Changed after the worker took it, before the queued start ran.
    queue.tasks()[0]->setPresetName(u"Logo"_s);
    ASSERT_TRUE(calledTimes(1));
    EXPECT_EQ(scripted.calls[0].presetName, u"Logo"_s);
    EXPECT_TRUE(queue.isRunning(queue.tasks()[0]->id()));
    scripted.finish(0);
}

TEST_F(QueueRun, AFoldedStartKeepsTheFirstWorkerCount) {
    settings.store().setValue(u"maxConcurrentOperations"_s, 1);
    add(3);
    const QFuture<void> run = queue.startProcessing();
    settings.store().setValue(u"maxConcurrentOperations"_s, 3);
    // A start during a run is folded into that run. Its own future is finished at once and tells
    // nothing about the end of the work, so the test waits on the first one.
    EXPECT_TRUE(queue.startProcessing().isFinished());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(calledTimes(i + 1));
        EXPECT_EQ(queue.activeCount(), 1);
        scripted.finish(i);
    }
    // The group restarts once (work arrived) with one worker and finds nothing.
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
    EXPECT_EQ(scripted.calls.size(), 3);
}

TEST_F(QueueRun, TasksAddedMidRunGoToTheWorkerStillRunning) {
    // N = 4: one busy worker, three that found nothing and ended.
    add(1);
    const QFuture<void> run = queue.startProcessing();
    ASSERT_TRUE(calledTimes(1));
    // The added tasks ask for a start, but this does not bring back the three idle workers: the
    // active count stays at 1 for all 11 conversions.
    add(10, true);
    drain();
    for (int i = 0; i < 11; ++i) {
        ASSERT_TRUE(calledTimes(i + 1));
        EXPECT_EQ(queue.activeCount(), 1) << i;
        EXPECT_EQ(scripted.calls[i].task, queue.tasks()[i]);
        scripted.finish(i);
    }
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
    EXPECT_EQ(queue.completedCount(), 11);
    EXPECT_EQ(scripted.calls.size(), 11);
}

TEST_F(QueueRun, AddingNothingWithStartStillNotifiesAndRuns) {
    QSignalSpy changed(&queue, &AsyncImageProcessingQueue::tasksChanged);
    queue.addTasks({}, ConversionSettings::defaults(), u"Balanced"_s, true);
    // The signal is sent even though the list did not change.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(settle([&] { return !queue.isProcessingActive(); }));
    EXPECT_TRUE(queue.tasks().isEmpty());
}

TEST_F(QueueRun, ProgressReportsAreThrottled) {
    add(1);
    const auto task = queue.tasks()[0];
    // Sets the moment from which the throttle counts. Reports less than 100 ms after a recount are
    // put off.
    queue.refreshAggregates();
    QSignalSpy progress(&queue, &AsyncImageProcessingQueue::overallProgressChanged);

    now = now.addMSecs(40);
    task->setProgress(0.5);
    queue.scheduleAggregateRefresh();
    EXPECT_TRUE(queue.aggregateDrainTimer().isActive());
    // 40 of the 100 ms have passed, so the timer gets the remaining 60.
    EXPECT_EQ(queue.aggregateDrainTimer().interval(), 60);
    EXPECT_EQ(queue.overallProgress(), 0.0);

    now = now.addMSecs(30);
    task->setProgress(0.6);
    queue.scheduleAggregateRefresh();
    // At 70 ms a second request joins the waiting one. A restarted timer would show 30 here, and
    // constant requests could keep pushing the recount back.
    EXPECT_EQ(queue.aggregateDrainTimer().interval(), 60);
    EXPECT_EQ(queue.overallProgress(), 0.0);

    QSignalSpy fired(&queue.aggregateDrainTimer(), &QTimer::timeout);
    // The timer runs in real time while `now` stands still at 70 ms, so that is the moment noted
    // for this recount. It takes the latest progress, 0.6, and sends one signal for both requests.
    ASSERT_TRUE(fired.wait(5000));
    EXPECT_EQ(queue.overallProgress(), 0.6);
    EXPECT_EQ(progress.count(), 1);

    // A tenth of a second after the last recount: at once.
    now = now.addMSecs(100);
    task->setProgress(0.7);
    queue.scheduleAggregateRefresh();
    EXPECT_FALSE(queue.aggregateDrainTimer().isActive());
    EXPECT_EQ(queue.overallProgress(), 0.7);
}

TEST_F(QueueRun, AnImmediateRecountCancelsThePendingDelayedOne) {
    add(1);
    queue.refreshAggregates();
    now = now.addMSecs(10);
    // Only 10 ms after a recount, so this one is delayed. The direct recount below makes it
    // needless.
    queue.scheduleAggregateRefresh();
    ASSERT_TRUE(queue.aggregateDrainTimer().isActive());
    queue.refreshAggregatesNow();
    EXPECT_FALSE(queue.aggregateDrainTimer().isActive());
}

TEST_F(QueueRun, BatchTiming) {
    const QDateTime t0 = now;
    add(3);
    // The batch clock starts when tasks are added, not when the run starts, and the later start
    // must not move it.
    EXPECT_EQ(queue.batchStartDate(), t0);
    EXPECT_EQ(queue.batchImageCount(), 3);
    const QFuture<void> run = queue.startProcessing();
    ASSERT_TRUE(calledTimes(3));
    EXPECT_EQ(queue.batchStartDate(), t0);
    const QDateTime t1 = t0.addSecs(12);
    now = t1;
    for (int i = 0; i < 3; ++i) scripted.finish(i);
    ASSERT_TRUE(settle([&] { return run.isFinished(); }));
    // The end is the clock's value when the last conversion finishes: 12 seconds after t0. The
    // start date is then cleared, while the end and the elapsed time stay for display.
    EXPECT_EQ(queue.batchEndDate(), t1);
    EXPECT_EQ(queue.batchElapsedTime(), 12.0);
    EXPECT_EQ(queue.batchImageCount(), 3);
    EXPECT_FALSE(queue.batchStartDate());

    now = t1.addSecs(5);
    add(2);
    // Tasks added after a finished batch raise the count from 3 to 5 but leave the last batch's
    // times alone until a run starts.
    EXPECT_EQ(queue.batchImageCount(), 5);
    EXPECT_EQ(queue.batchEndDate(), t1);
    EXPECT_EQ(queue.batchElapsedTime(), 12.0);
    EXPECT_FALSE(queue.batchStartDate());

    const QDateTime t2 = t1.addSecs(30);
    now = t2;
    queue.startProcessing();
    // Started once the sizes, read off the GUI thread, are known.
    ASSERT_TRUE(calledTimes(5));
    // This start opens a new batch: it sets a new start date and clears the old end and elapsed
    // time.
    EXPECT_EQ(queue.batchStartDate(), t2);
    EXPECT_FALSE(queue.batchEndDate());
    EXPECT_FALSE(queue.batchElapsedTime());
    EXPECT_EQ(queue.batchImageCount(), 5);
    // Indexes 0 to 2 belong to the first run, so the two new conversions are 3 and 4.
    scripted.finish(3);
    scripted.finish(4);
}

TEST_F(QueueRun, RecountOfAnEmptyList) {
    add(2);
    queue.startProcessing();
    ASSERT_TRUE(calledTimes(2));
    now = now.addSecs(3);
    scripted.finish(0);
    scripted.finish(1, 400);
    ASSERT_TRUE(settle([&] { return !queue.isProcessingActive(); }));
    // Two originals of 1,000 bytes each became 100 and 400 bytes, so 500 of 2,000 bytes are left
    // and 75 percent is saved.
    EXPECT_EQ(queue.totalOriginalBytes(), 2000);
    EXPECT_EQ(queue.totalVectorBytes(), 500);
    EXPECT_DOUBLE_EQ(queue.savingsPercentage(), 75.0);
    ASSERT_EQ(queue.batchElapsedTime(), 3.0);

    queue.clearAll();
    EXPECT_EQ(queue.totalCount(), 0);
    EXPECT_EQ(queue.completedCount() + queue.failedCount() + queue.activeCount() + queue.pendingCount(), 0);
    EXPECT_EQ(queue.overallProgress(), 0.0);
    // An empty list counts as complete although its progress is 0, and the savings are 0 instead
    // of a division by zero. The last batch's end and elapsed time outlive the clearing.
    EXPECT_TRUE(queue.allTasksComplete());
    EXPECT_FALSE(queue.hasActiveTasks());
    EXPECT_FALSE(queue.batchStartDate());
    EXPECT_EQ(queue.batchImageCount(), 0);
    EXPECT_EQ(queue.batchElapsedTime(), 3.0);
    EXPECT_TRUE(queue.batchEndDate());
    EXPECT_EQ(queue.savingsPercentage(), 0.0);
}

TEST_F(QueueRun, CountersNotifyOnlyOnChange) {
    QSignalSpy total(&queue, &AsyncImageProcessingQueue::totalCountChanged);
    QSignalSpy complete(&queue, &AsyncImageProcessingQueue::allTasksCompleteChanged);
    add(2);
    queue.refreshAggregates();
    queue.refreshAggregatesNow();
    EXPECT_EQ(total.count(), 1);
    // The empty queue started as complete, so adding two tasks turns this to false once. The two
    // recounts after it find the same values and stay silent.
    EXPECT_EQ(complete.count(), 1);
    EXPECT_FALSE(queue.allTasksComplete());
}

TEST_F(QueueRun, FailedTasksCountWithTheirProgressAndCompletedWithoutResultAddNoBytes) {
    add(2);
    queue.tasks()[0]->fail(nullptr);
    // Sets the state directly instead of calling complete, so the task has no result. The recount
    // must cope with that and add nothing to the byte totals.
    queue.tasks()[1]->setState(ProcessingState::completed);
    queue.refreshAggregatesNow();
    EXPECT_EQ(queue.completedCount(), 1);
    EXPECT_EQ(queue.failedCount(), 1);
    EXPECT_EQ(queue.totalOriginalBytes(), 0);
    EXPECT_DOUBLE_EQ(queue.overallProgress(), 0.5);
}
