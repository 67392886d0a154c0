/*
 * Drives a batch queue through removal, cancelling, clearing, reprocessing, rerunning, result
 * updates and re-optimization, and checks task states, counters, conversion calls and files on
 * disk. Conversions are scripted: a started one stays open in scripted.calls until the test calls
 * scripted.finish with its index, so a test can act while it runs. Work that is queued or done on
 * another thread needs drain, settle or calledTimes before its effect is checked. Optimizers are
 * lambdas with a prepared answer, and save failures come from an impossible path, an injected
 * write fault or a read-only file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "QueueTestSupport.h"
#include "batch/FileError.h"
#include "batch/UserCancelledError.h"
#include "mainwindow/TaskRowContent.h"

using namespace Qt::StringLiterals;

namespace {

class QueueOperations : public testing::Test, public QueueFixture {
protected:
    // The index refers to the list as it is now. After a removal the later tasks move down, so a
    // test that needs the same task afterwards holds its pointer instead.
    ProcessingTaskPtr task(int index) const { return queue.tasks()[index]; }
    QList<ProcessingState> states() const {
        QList<ProcessingState> list;
        for (const auto& t : queue.tasks()) list.append(t->state());
        return list;
    }
    // The SVG data is just the letter s repeated `size` times, so two results of one size hold
    // equal data. They still differ in their id, which is how the update tests tell an old result
    // from a new one.
    ProcessedImage result(const ProcessingTaskPtr& t, qint64 size, std::optional<QUrl> saved = std::nullopt) {
        return ProcessedImage(t->sourceURL(), QByteArray(int(size), 's'), std::nullopt, 30'000, size, saved,
                              u"Balanced"_s, std::nullopt, false, std::nullopt, std::nullopt);
    }
    // Moves the task to completed without the queue or a converter. Nothing is added to
    // scripted.calls, so the calls a test starts later still count from 0.
    void completeDirectly(const ProcessingTaskPtr& t, qint64 size = 100,
                          std::optional<QUrl> saved = std::nullopt) {
        t->start();
        t->complete(result(t, size, saved));
    }
};

}  // namespace

TEST_F(QueueOperations, RemovingARunningTaskCancelsItAndTheWorkerGoesOn) {
    // With one worker the second task has to wait, which shows whether cancelling the first frees
    // the worker too early.
    settings.store().setValue(u"maxConcurrentOperations"_s, 1);
    add(2);
    const QFuture<void> run = queue.startProcessing();
    ASSERT_TRUE(calledTimes(1));
    // Held by pointer because the task leaves the list in the next step, while its state and error
    // are still checked.
    const ProcessingTaskPtr running = task(0);
    queue.removeTask(running);
    EXPECT_TRUE(scripted.calls[0].cancel.isCancelled());
    EXPECT_EQ(running->state(), ProcessingState::failed);
    EXPECT_TRUE(isUserCancelled(running->error()));
    EXPECT_EQ(queue.totalCount(), 1);
    // The task stops counting as active at once, although its conversion has not returned yet.
    EXPECT_EQ(queue.activeCount(), 0);
    EXPECT_FALSE(queue.isRunning(running->id()));
    // The next task waits until the cancelled conversion has ended.
    drain();
    EXPECT_EQ(scripted.calls.size(), 1);
    scripted.finish(0);
    ASSERT_TRUE(calledTimes(2));
    // After the removal, index 0 is the task that was added second.
    EXPECT_EQ(scripted.calls[1].task, task(0));
    scripted.finish(1);
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
    EXPECT_EQ(queue.completedCount(), 1);
}

TEST_F(QueueOperations, RemovingAQueuedOrFinishedTask) {
    add(3);
    completeDirectly(task(2));
    // Both pointers are taken before the first removal, since that removal shifts the finished
    // task from index 2 to 1.
    const ProcessingTaskPtr queued = task(0);
    const ProcessingTaskPtr done = task(2);
    queue.removeTask(queued);
    EXPECT_TRUE(isUserCancelled(queued->error()));
    queue.removeTask(done);
    // Removing a finished task must not turn it into a cancelled one: it keeps its state and gets
    // no error.
    EXPECT_EQ(done->state(), ProcessingState::completed);
    EXPECT_FALSE(done->error());
    EXPECT_EQ(queue.totalCount(), 1);
}

TEST_F(QueueOperations, RemoveTasksForASourceRemovesEveryTaskOfThatFile) {
    const QUrl url = QUrl::fromLocalFile(u"/pics/same.png"_s);
    // The same URL is listed twice with another file between them, so a removal that stops at the
    // first match or skips an entry while erasing would leave more than one task.
    queue.addTasks({url, QUrl::fromLocalFile(u"/pics/other.png"_s), url}, ConversionSettings::defaults(),
                   u"Balanced"_s, false);
    queue.removeTasks(url);
    ASSERT_EQ(queue.tasks().size(), 1);
    EXPECT_EQ(task(0)->fileName(), u"other.png"_s);
}

TEST_F(QueueOperations, CancelAllFailsUnfinishedTasksOnly) {
    settings.store().setValue(u"maxConcurrentOperations"_s, 1);
    add(3);
    completeDirectly(task(2));
    queue.startProcessing();
    ASSERT_TRUE(calledTimes(1));
    // At this point one task is converting, one is queued and one is completed, so a single call
    // meets three different states.
    queue.cancelAll();
    EXPECT_TRUE(scripted.calls[0].cancel.isCancelled());
    EXPECT_TRUE(isUserCancelled(task(0)->error()));
    EXPECT_TRUE(isUserCancelled(task(1)->error()));
    EXPECT_EQ(task(2)->state(), ProcessingState::completed);
    EXPECT_FALSE(task(2)->error());
    EXPECT_EQ(queue.failedCount(), 2);
    // Cancelled tasks count as done for the overall progress. With two failed and one completed,
    // the bar is full even though the conversion has not returned.
    EXPECT_EQ(queue.overallProgress(), 1.0);
    // The run stays active until the cancelled conversion ends. The worker then finds nothing
    // queued, so no second call is made.
    scripted.finish(0);
    EXPECT_TRUE(settle([&] { return !queue.isProcessingActive(); }));
    EXPECT_EQ(scripted.calls.size(), 1);
}

TEST_F(QueueOperations, ClearAllDuringARunEndsItAfterTheCancelledConversions) {
    add(4);
    // The limit may be set after the tasks are added, because it is read when the run starts.
    settings.store().setValue(u"maxConcurrentOperations"_s, 2);
    const QFuture<void> run = queue.startProcessing();
    ASSERT_TRUE(calledTimes(2));
    queue.clearAll();
    EXPECT_TRUE(queue.tasks().isEmpty());
    EXPECT_EQ(queue.totalCount(), 0);
    EXPECT_TRUE(scripted.calls[0].cancel.isCancelled() && scripted.calls[1].cancel.isCancelled());
    drain();
    // The list is empty by now, but two workers still wait for their cancelled conversions, so the
    // run's future must not finish yet.
    EXPECT_FALSE(run.isFinished());
    scripted.finish(0);
    scripted.finish(1);
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
    EXPECT_EQ(scripted.calls.size(), 2);
}

TEST_F(QueueOperations, ClearFinishedKeepsQueuedAndRunningInOrder) {
    add(4);
    // Sets up one task in each of four states: queued, completed, processing and failed. The two
    // to be kept are at 0 and 2, so the check also covers their order after the gaps close.
    completeDirectly(task(1));
    task(2)->start();
    task(3)->fail(nullptr);
    const ProcessingTaskPtr queued = task(0), running = task(2);
    queue.clearFinished();
    EXPECT_EQ(queue.tasks(), (QList<ProcessingTaskPtr>{queued, running}));
    EXPECT_EQ(queue.totalCount(), 2);
}

TEST_F(QueueOperations, ReprocessQueuesAgainWithThePreviousSavedFile) {
    add(3);
    const QUrl saved = QUrl::fromLocalFile(u"/out/t0-0.svg"_s);
    completeDirectly(task(0), 100, saved);
    completeDirectly(task(1));
    task(2)->start();
    // Watches for a needless signal: reprocessing with settings equal to the task's own must not
    // report a change.
    QSignalSpy settingsChanged(task(0).get(), &ProcessingTask::conversionSettingsChanged);
    ConversionSettings other = ConversionSettings::defaults();
    other.optimizeSVG = !other.optimizeSVG;

    queue.reprocess({task(0)}, ConversionSettings::defaults(), u"Balanced"_s);
    EXPECT_EQ(settingsChanged.count(), 0);
    EXPECT_EQ(task(0)->state(), ProcessingState::queued);
    // The path comes from the old result's saved file. The old result itself stays too, so the
    // task still has something to show while it waits.
    EXPECT_EQ(task(0)->preservedSavePath(), saved);
    EXPECT_TRUE(task(0)->result());

    queue.reprocess(QList<ProcessingTaskPtr>{task(1), task(2)}, other, u"Logo"_s);
    // This task was completed without a saved file, so there is no path to carry over.
    EXPECT_FALSE(task(1)->preservedSavePath());
    EXPECT_EQ(task(1)->conversionSettings(), other);
    EXPECT_EQ(task(1)->presetName(), u"Logo"_s);
    // A conversion in progress is left alone.
    EXPECT_EQ(task(2)->state(), ProcessingState::processing);
    EXPECT_EQ(task(2)->presetName(), u"Balanced"_s);
    EXPECT_EQ(queue.pendingCount(), 2);
    // Reprocessing starts a run by itself; the test never calls startProcessing. The two calls are
    // the requeued tasks, since the third was already processing.
    ASSERT_TRUE(calledTimes(2));
    EXPECT_EQ(scripted.calls[0].task, task(0));
    EXPECT_EQ(scripted.calls[1].settings, other);
    scripted.finish(0);
    scripted.finish(1);
}

TEST_F(QueueOperations, ReprocessOfNothingDoesNothing) {
    QSignalSpy started(&queue, &AsyncImageProcessingQueue::activeCountChanged);
    queue.reprocess(QList<ProcessingTaskPtr>{}, ConversionSettings::defaults(), u"Balanced"_s);
    // Gives a start that was wrongly queued the chance to run before the check.
    drain();
    EXPECT_FALSE(queue.isProcessingActive());
}

TEST_F(QueueOperations, ResetForReprocessingKeepsTheResult) {
    add(1);
    completeDirectly(task(0));
    task(0)->setPreservedSavePath(QUrl::fromLocalFile(u"/o/x.svg"_s));
    // Unlike reprocess, this only puts the task back in the queue. Its progress, times and error
    // are cleared, while the result and the preserved path stay.
    queue.resetForReprocessing(task(0));
    EXPECT_EQ(task(0)->state(), ProcessingState::queued);
    EXPECT_EQ(task(0)->progress(), 0.0);
    EXPECT_FALSE(task(0)->startTime() || task(0)->endTime() || task(0)->error());
    EXPECT_TRUE(task(0)->result());
    EXPECT_TRUE(task(0)->preservedSavePath());
    EXPECT_EQ(queue.pendingCount(), 1);
}

TEST_F(QueueOperations, RerunConvertsACompletedTaskAndAddsForAnyOther) {
    add(2);
    completeDirectly(task(0));
    task(1)->fail(nullptr);
    ConversionSettings other = ConversionSettings::defaults();
    other.optimizeSVG = !other.optimizeSVG;

    queue.rerun(task(0)->sourceURL(), other, u"Logo"_s);
    // Checked without waiting: a rerun takes the task at once instead of leaving it to a worker.
    EXPECT_EQ(task(0)->state(), ProcessingState::processing);
    EXPECT_TRUE(queue.isRunning(task(0)->id()));
    ASSERT_TRUE(calledTimes(1));
    EXPECT_EQ(scripted.calls[0].task, task(0));
    // The new settings go to the conversion, while the task's own preset name stays as it was
    // until then.
    EXPECT_EQ(scripted.calls[0].settings, other);
    EXPECT_EQ(task(0)->presetName(), u"Balanced"_s);
    // Removing it cancels the conversion.
    const ProcessingTaskPtr rerun = task(0);
    queue.removeTask(rerun);
    EXPECT_TRUE(scripted.calls[0].cancel.isCancelled());
    scripted.finish(0);

    // With the rerun task removed, index 0 is the one that failed. A failed task is not reused:
    // the rerun appends a new task for the same file, which brings the list from one back to two.
    const QUrl failedSource = task(0)->sourceURL();
    queue.rerun(failedSource, other, u"Logo"_s);
    ASSERT_EQ(queue.tasks().size(), 2);
    EXPECT_EQ(task(1)->sourceURL(), failedSource);
    ASSERT_TRUE(calledTimes(2));
    scripted.finish(1);
}

TEST_F(QueueOperations, ARerunCancelledAndQueuedAgainRunsOnceItsConversionHasEnded) {
    add(1);
    completeDirectly(task(0));
    queue.rerun(task(0)->sourceURL(), ConversionSettings::defaults(), u"Balanced"_s);
    ASSERT_TRUE(calledTimes(1));
    // The conversion is cancelled but still open, so the task is requeued below while its old call
    // has not returned. Two conversions of one task must not overlap.
    queue.cancelAll();
    queue.reprocess(task(0), ConversionSettings::defaults(), u"Balanced"_s);
    // The run this starts finds only the task whose conversion winds down
    // and ends.
    drain();
    EXPECT_FALSE(queue.isProcessingActive());
    EXPECT_EQ(scripted.calls.size(), 1);
    EXPECT_EQ(task(0)->state(), ProcessingState::queued);
    scripted.finish(0);
    // The end of the old conversion is what starts the new one; the test makes no further start
    // call.
    ASSERT_TRUE(calledTimes(2));
    EXPECT_EQ(scripted.calls[1].task, task(0));
    // The new conversion needs its own cancel token. Reusing the cancelled one would stop it at
    // once.
    EXPECT_FALSE(scripted.calls[1].cancel.isCancelled());
    scripted.finish(1);
    EXPECT_TRUE(settle([&] { return !queue.isProcessingActive(); }));
    EXPECT_EQ(task(0)->state(), ProcessingState::completed);
}

TEST_F(QueueOperations, UpdateResultForAGivenTaskChangesOnlyThatTask) {
    const QUrl url = QUrl::fromLocalFile(u"/pics/twice.png"_s);
    queue.addTasks({url, url}, ConversionSettings::defaults(), u"Balanced"_s, false);
    completeDirectly(task(0), 100);
    completeDirectly(task(1), 100);
    // A copy, not a reference, so that it still holds the old id after the second task has been
    // updated.
    const ProcessedImage first = *task(0)->result();
    // Both tasks share one URL, so passing the task is the only way to reach the second. Matching
    // by URL would have changed the first.
    EXPECT_TRUE(queue.updateResult(result(task(1), 100), task(1)));
    EXPECT_EQ(task(0)->result(), first);
    EXPECT_NE(task(1)->result()->id, first.id);

    // By URL: the first completed task of that file.
    EXPECT_TRUE(queue.updateResult(result(task(0), 100), url));
    EXPECT_NE(task(0)->result()->id, first.id);
}

TEST_F(QueueOperations, UpdateResultOnlyForACompletedListedTask) {
    add(2);
    task(0)->fail(nullptr);
    // Covers three refusals: a failed task, a queued task, and below them a completed task that
    // was never added to the queue.
    EXPECT_FALSE(queue.updateResult(result(task(0), 1), task(0)->sourceURL()));
    EXPECT_FALSE(queue.updateResult(result(task(1), 1), task(1)->sourceURL()));
    EXPECT_FALSE(task(0)->result() || task(1)->result());
    const auto stray = ProcessingTaskPtr::create(QUrl::fromLocalFile(u"/x.png"_s),
                                                 ConversionSettings::defaults(), u"Balanced"_s);
    stray->complete(result(stray, 5));
    EXPECT_FALSE(queue.updateResult(result(stray, 1), stray));
}

TEST_F(QueueOperations, UpdateResultOfTheSameSizeKeepsItsCountsAndRewritesTheSavedFile) {
    QTemporaryDir dir;
    const QUrl saved = QUrl::fromLocalFile(dir.filePath(u"out.svg"_s));
    add(1);
    completeDirectly(task(0), 100);
    ProcessedImage edited = result(task(0), 100, saved);
    // These counts are not in the data, which is only letters. If the queue measured the SVG
    // again, 7 would not survive.
    edited.pathCount = 7;
    edited.colorCount = 3;
    QSignalSpy resultChanged(task(0).get(), &ProcessingTask::resultChanged);
    EXPECT_TRUE(queue.updateResult(edited, task(0)));
    drain();
    // One signal shows that no later measurement replaced the result, as drain has let pending
    // work run.
    EXPECT_EQ(resultChanged.count(), 1);
    EXPECT_EQ(task(0)->result()->pathCount, 7);
    QFile file(saved.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), edited.vectorData);
}

TEST_F(QueueOperations, UpdateResultOfANewSizeIsMeasuredAgainAndNotWrittenWithAutoSaveOff) {
    QTemporaryDir dir;
    const QUrl saved = QUrl::fromLocalFile(dir.filePath(u"out.svg"_s));
    settings.store().setValue(u"autoSaveEnabled"_s, false);
    add(1);
    completeDirectly(task(0), 100);
    // The size goes from 100 to 48, which makes the queue measure the data. The SVG has two path
    // elements, so the counts of 9 passed in must give way to a path count of 2.
    ProcessedImage edited(task(0)->sourceURL(), "<svg><path d=\"M0 0\" fill=\"#fff\"/><path/></svg>",
                          std::nullopt, 1000, 48, saved, u"Balanced"_s, std::nullopt, false, std::nullopt,
                          std::nullopt, 9, 9);
    EXPECT_TRUE(queue.updateResult(edited, task(0)));
    // Measured again: the counts that came with it were not the SVG's.
    EXPECT_TRUE(settle([&] { return task(0)->result()->pathCount != 9; }));
    // A separate wait, because the path count may differ from 9 before a color count is there.
    EXPECT_TRUE(settle([&] { return task(0)->result()->colorCount.has_value(); }));
    EXPECT_EQ(task(0)->result()->pathCount, 2);
    EXPECT_FALSE(QFile::exists(saved.toLocalFile()));
}

TEST_F(QueueOperations, UpdateResultThatCannotBeWrittenIsAFailureAndKeepsTheSavedState) {
    QTemporaryDir dir;
    // A folder that cannot exist: its parent is a regular file.
    ASSERT_FALSE(writeFileAtomically(dir.filePath(u"file"_s), "x"));
    const QUrl before = QUrl::fromLocalFile(dir.filePath(u"before.svg"_s));
    add(1);
    completeDirectly(task(0), 100, before);
    const ProcessedImage old = *task(0)->result();
    const ProcessedImage edited = result(task(0), 60, QUrl::fromLocalFile(dir.filePath(u"file/out.svg"_s)));
    // The update is refused as a whole: the 60 new bytes are dropped with the new path, and what
    // changes is the save error on the old result.
    EXPECT_FALSE(queue.updateResult(edited, task(0)));
    EXPECT_EQ(task(0)->result()->savedPath, before);
    EXPECT_EQ(task(0)->result()->vectorData, old.vectorData);
    EXPECT_TRUE(task(0)->result()->saveError.has_value());
}

TEST_F(QueueOperations, CancelAllOrRemoveDuringAReoptimizationStopsIt) {
    for (const bool remove : {false, true}) {
        SCOPED_TRACE(remove ? "remove" : "cancel all");
        QTemporaryDir dir;
        const QString saved = dir.filePath(u"saved.svg"_s);
        // The optimizer's 10 bytes would beat these 2,000, so it has to be the cancellation that
        // keeps the old SVG and file.
        const QByteArray original(2'000, 'o');
        ASSERT_FALSE(writeFileAtomically(saved, original));
        int sounds = 0;
        queue.setCompletionSound([&] { ++sounds; });
        // The optimizer runs until it is cancelled (or let go after the
        // user's action), then answers anyway.
        std::atomic<bool> started = false;
        std::atomic<bool> letGo = false;
        queue.setOptimizer([&](const QByteArray&, const SVGOptimizationSettings&, const CancelToken& cancel) {
            started = true;
            while (!cancel.isCancelled() && !letGo) QThread::yieldCurrentThread();
            return QByteArray(10, 'n');
        });
        // The queue outlives one round of the loop, so the task left by the cancel round must go
        // before index 0 is used again.
        queue.clearAll();
        add(1);
        const ProcessingTaskPtr t = task(0);
        completeDirectly(t, 2'000, QUrl::fromLocalFile(saved));
        const QByteArray shown = t->result()->vectorData;
        const QFuture<void> done = queue.reoptimize(t);
        // Acting earlier could hit the task before the optimizer runs, and a late answer would
        // then not be tested.
        ASSERT_TRUE(settle([&] { return started.load(); }));
        EXPECT_EQ(t->state(), ProcessingState::optimizing);
        if (remove)
            queue.removeTask(t);
        else
            queue.cancelAll();
        // Ends the optimizer's loop even if its token was never cancelled, so such a mistake shows
        // in the checks below instead of as an endless spin.
        letGo = true;
        ASSERT_TRUE(settle([&] { return done.isFinished(); }));
        drain();
        EXPECT_EQ(t->state(), ProcessingState::failed);
        EXPECT_TRUE(isUserCancelled(t->error()));
        // The late answer is thrown away. The failed task still carries its earlier result.
        EXPECT_EQ(t->result()->vectorData, shown);
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), original);
        EXPECT_EQ(sounds, 0);
        EXPECT_EQ(queue.tasks().size(), remove ? 0 : 1);
    }
}

TEST_F(QueueOperations, AReoptimizationWhoseRewriteFailsKeepsTheOldResult) {
    QTemporaryDir dir;
    ASSERT_FALSE(writeFileAtomically(dir.filePath(u"file"_s), "x"));
    queue.setOptimizer([](const QByteArray&, const SVGOptimizationSettings&, const CancelToken&) {
        return QByteArray(10, 'n');
    });
    add(1);
    completeDirectly(task(0), 2'000, QUrl::fromLocalFile(dir.filePath(u"file/saved.svg"_s)));
    const ProcessedImage before = *task(0)->result();
    const QFuture<void> done = queue.reoptimize(task(0));
    ASSERT_TRUE(settle([&] { return done.isFinished(); }));
    // A failed write does not fail the task. It goes back to completed with its old data and notes
    // the problem in saveError.
    EXPECT_EQ(task(0)->state(), ProcessingState::completed);
    EXPECT_EQ(task(0)->result()->vectorData, before.vectorData);
    EXPECT_FALSE(task(0)->result()->isOptimized);
    EXPECT_TRUE(task(0)->result()->saveError.has_value());
}

TEST_F(QueueOperations, ReoptimizeLeavesAQueuedTaskToItsConversion) {
    add(1);
    completeDirectly(task(0));
    queue.reprocess(task(0), ConversionSettings::defaults(), u"Balanced"_s);
    // The task has a result left over from its first conversion, but it is queued again. The
    // returned future is already finished, so no optimization was started.
    EXPECT_TRUE(queue.reoptimize(task(0)).isFinished());
    EXPECT_EQ(task(0)->state(), ProcessingState::queued);
}

// One outcome of the optimizer, run against a saved SVG of 20,000 bytes. `kept` says whether its
// answer replaces that SVG.
struct ReoptimizeCase {
    const char* name;
    qint64 returned;  // -1: the optimizer fails
    bool kept;
};

class Reoptimize : public testing::TestWithParam<ReoptimizeCase>, public QueueFixture {};

TEST_P(Reoptimize, KeepsOnlyASmallerSVG) {
    QTemporaryDir dir;
    const QString saved = dir.filePath(u"saved.svg"_s);
    const QByteArray original(20'000, 'o');
    ASSERT_FALSE(writeFileAtomically(saved, original));
    int sounds = 0;
    queue.setCompletionSound([&] { ++sounds; });
    const qint64 returned = GetParam().returned;
    queue.setOptimizer([returned](const QByteArray&, const SVGOptimizationSettings&, const CancelToken&) {
        // Thrown inside the optimizer, this must not escape the queue; the task has to return to
        // completed like the other cases.
        if (returned < 0) throw std::runtime_error("optimizer broke");
        return QByteArray(int(returned), 'n');
    });
    add(1);
    const ProcessingTaskPtr t = queue.tasks()[0];
    t->start();
    ProcessedImage before(t->sourceURL(), original, std::nullopt, 30'000, 20'000, QUrl::fromLocalFile(saved),
                          u"Balanced"_s, std::nullopt, false, std::nullopt, std::nullopt, 4, 2);
    t->complete(before);

    QList<ProcessingState> states;
    // Records the states in order, which proves that the task passed through optimizing and did
    // not go through queued or processing.
    QObject::connect(t.get(), &ProcessingTask::stateChanged, [&] { states.append(t->state()); });
    const QFuture<void> done = queue.reoptimize(t);
    ASSERT_TRUE(settle([&] { return done.isFinished(); }));
    EXPECT_EQ(states, (QList<ProcessingState>{ProcessingState::optimizing, ProcessingState::completed}));
    // The id stays the same even when smaller data is taken, so it counts as the same result with
    // new contents.
    EXPECT_EQ(t->result()->id, before.id);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    if (GetParam().kept) {
        EXPECT_EQ(t->result()->vectorSize, returned);
        // For the smaller case, 15,000 is the new size and 20,000 is remembered as the size before
        // optimizing. The completion sound also plays just for this outcome.
        EXPECT_EQ(t->result()->preOptimizedSize, 20'000);
        EXPECT_TRUE(t->result()->isOptimized);
        EXPECT_EQ(file.readAll().size(), returned);
        EXPECT_EQ(sounds, 1);
    } else {
        // Comparing the whole result also catches a changed count, flag or save error, not just
        // changed data.
        EXPECT_EQ(*t->result(), before);
        EXPECT_EQ(file.readAll(), original);
        EXPECT_EQ(sounds, 0);
    }
}

// The equal case sets the boundary: 20,000 against 20,000 is not a gain, so the answer must be
// strictly smaller to be kept.
INSTANTIATE_TEST_SUITE_P(Outcomes, Reoptimize,
                         testing::Values(ReoptimizeCase{"smaller", 15'000, true},
                                         ReoptimizeCase{"equal", 20'000, false},
                                         ReoptimizeCase{"larger", 21'000, false},
                                         ReoptimizeCase{"failing", -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueOperations, ReoptimizeWithoutAResultDoesNothing) {
    add(1);
    EXPECT_TRUE(queue.reoptimize(task(0)).isFinished());
    EXPECT_EQ(task(0)->state(), ProcessingState::queued);
}

namespace {

// The disk fills up for writes into `folder`, for the test's length.
struct FullFolder {
    explicit FullFolder(const QString& folder) {
        // The returned number is the errno the write is to fail with, and 0 lets the step go on.
        // The slash added to the folder keeps neighbours out: a prefix of /tmp/a/ does not match
        // /tmp/ab/x.
        setAtomicWriteFault([prefix = folder + u'/'](AtomicWriteStep step, const QString& path) {
            return step == AtomicWriteStep::write && path.startsWith(prefix) ? ENOSPC : 0;
        });
    }
    // The fault applies to the whole process, so it must be taken off again or later writes into
    // this folder would fail as well.
    ~FullFolder() { setAtomicWriteFault({}); }
};

}  // namespace

// The file keeps the trace the row showed before, and the row says that
// the last save failed and why, though an older file exists.
TEST_F(QueueOperations, AReoptimizationThatCannotRewriteTheFileKeepsItAndTheRowSaysWhy) {
    QTemporaryDir dir;
    const QString saved = dir.filePath(u"saved.svg"_s);
    const QByteArray original(2'000, 's');
    ASSERT_FALSE(writeFileAtomically(saved, original));
    queue.setOptimizer([](const QByteArray&, const SVGOptimizationSettings&, const CancelToken&) {
        return QByteArray(10, 'n');
    });
    add(1);
    completeDirectly(task(0), 2'000, QUrl::fromLocalFile(saved));
    {
        // The block ends the fault before the second attempt. The optimization has to finish
        // inside it, or its write could fall after the fault is gone.
        FullFolder full(dir.path());
        const QFuture<void> done = queue.reoptimize(task(0));
        ASSERT_TRUE(settle([&] { return done.isFinished(); }));
    }
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
    // Hidden files are listed too, so a partly written temporary file left in the folder would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"saved.svg"_s});
    const TaskRowContent row = TaskRowContent::make(*task(0), false, {});
    EXPECT_TRUE(row.notSaved);
    EXPECT_EQ(row.notSavedTooltip, QString::fromLocal8Bit(std::strerror(ENOSPC)));

    // Trying again once there is room writes it and clears the failure.
    const QFuture<void> again = queue.reoptimize(task(0));
    ASSERT_TRUE(settle([&] { return again.isFinished(); }));
    EXPECT_FALSE(task(0)->result()->saveError);
    EXPECT_FALSE(TaskRowContent::make(*task(0), false, {}).notSaved);
    // Opening by name again reads the file that has the name now, from its start. The old handle
    // was already read to its end.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(10, 'n'));
}

// The time shown for a result is its trace's, however much later it is
// optimized again.
TEST_F(QueueOperations, AReoptimizationKeepsTheTraceTime) {
    queue.setOptimizer([](const QByteArray&, const SVGOptimizationSettings&, const CancelToken&) {
        return QByteArray(10, 'n');
    });
    add(1);
    task(0)->start();
    // Moves the test's clock, so no real time passes. The trace takes 3 seconds, and the 60
    // seconds added later must not show up in the elapsed time.
    now = now.addSecs(3);
    task(0)->complete(result(task(0), 2'000));
    ASSERT_EQ(task(0)->elapsedTime(), 3.0);
    now = now.addSecs(60);
    const QFuture<void> done = queue.reoptimize(task(0));
    ASSERT_TRUE(settle([&] { return done.isFinished(); }));
    ASSERT_TRUE(task(0)->result()->isOptimized);
    EXPECT_EQ(task(0)->elapsedTime(), 3.0);
}

// A saved file the user made read-only is kept by a re-optimization and by
// a save from the preview alike: the row keeps the SVG its file holds and
// says that the last save failed and why.
TEST_F(QueueOperations, AProtectedSavedFileIsKeptAndTheRowSaysWhy) {
    for (const bool fromPreview : {false, true}) {
        SCOPED_TRACE(fromPreview ? "preview save" : "re-optimize");
        QTemporaryDir dir;
        const QString saved = dir.filePath(u"saved.svg"_s);
        const QByteArray original(2'000, 's');
        ASSERT_FALSE(writeFileAtomically(saved, original));
        // The folder stays writable. On POSIX systems, replacing a file by renaming another over
        // it needs permission for the folder only, so the file's mode has to be looked at for it
        // to be respected.
        ASSERT_EQ(::chmod(QFile::encodeName(saved).constData(), 0444), 0);
        queue.setOptimizer([](const QByteArray&, const SVGOptimizationSettings&, const CancelToken&) {
            return QByteArray(10, 'n');
        });
        queue.clearAll();
        add(1);
        completeDirectly(task(0), 2'000, QUrl::fromLocalFile(saved));
        if (fromPreview) {
            // The 60 bytes differ in size from the 2,000 on disk, so an accepted save would be
            // seen in both the file and the result.
            EXPECT_FALSE(queue.updateResult(result(task(0), 60, QUrl::fromLocalFile(saved)), task(0)));
        } else {
            const QFuture<void> done = queue.reoptimize(task(0));
            ASSERT_TRUE(settle([&] { return done.isFinished(); }));
        }
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), original);
        EXPECT_EQ(task(0)->result()->vectorData, original);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"saved.svg"_s});
        const TaskRowContent row = TaskRowContent::make(*task(0), false, {});
        EXPECT_TRUE(row.notSaved);
        // The tooltip is the system's own text for the error, which makes a refused permission
        // distinct from a full disk.
        EXPECT_EQ(row.notSavedTooltip, QString::fromLocal8Bit(std::strerror(EACCES)));
    }
}
