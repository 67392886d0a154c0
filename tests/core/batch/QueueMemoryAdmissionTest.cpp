// The queue's memory admission with a scripted budget and scripted estimates.
#include <gtest/gtest.h>

#include <QHash>
#include <QTemporaryDir>
#include <algorithm>

#include "QueueTestSupport.h"
#include "support/BytesRead.h"
#include "support/HugePng.h"
#include "trace/errors/ImageTooLargeError.h"

using namespace Qt::StringLiterals;

namespace {

class QueueAdmission : public testing::Test, public QueueFixture {
protected:
    QueueAdmission() {
        queue.setMemoryBudget([this] {
            ++budgetReads;
            return budget;
        });
        queue.setFootprintEstimator([this](const QString& path, const ConversionSettings&) {
            ++estimates;
            return std::optional<AsyncImageProcessingQueue::Footprint>(AsyncImageProcessingQueue::Footprint{
                bytes.value(QFileInfo(path).baseName(), 1), 30000, 30000});
        });
    }

    // Adds tasks named n0, n1, ... with the given estimates.
    void addSized(const QList<qint64>& sizes) {
        QList<QUrl> list;
        for (qint64 size : sizes) {
            const QString name = u"n%1"_s.arg(bytes.size());
            bytes.insert(name, size);
            list.append(QUrl::fromLocalFile(u"/pics/"_s + name + u".png"_s));
        }
        queue.addTasks(list, ConversionSettings::defaults(), u"Balanced"_s, false);
    }

    // Processor calls not yet finished.
    qsizetype running() const {
        return std::count_if(scripted.calls.begin(), scripted.calls.end(),
                             [](const ScriptedProcessor::Call& c) { return !c.done->future().isFinished(); });
    }

    // Finishes the oldest running conversion and waits until the queue has
    // let it go (and started what that admits).
    void finishOldest() {
        for (qsizetype i = 0; i < scripted.calls.size(); ++i)
            if (!scripted.calls[i].done->future().isFinished()) {
                const QUuid id = scripted.calls[i].task->id();
                scripted.finish(i);
                ASSERT_TRUE(settle([&] { return !queue.isRunning(id); }));
                return;
            }
        ADD_FAILURE() << "nothing running";
    }

    qint64 budget = 100;
    int budgetReads = 0;
    int estimates = 0;
    QHash<QString, qint64> bytes;
};

TEST_F(QueueAdmission, TasksThatFitTwoAtATimeRunTwoAtATime) {
    addSized({40, 40, 40, 40});
    const QFuture<void> run = queue.startProcessing();
    EXPECT_EQ(queue.activeCount(), 2);
    EXPECT_EQ(queue.pendingCount(), 2);
    EXPECT_EQ(queue.admittedBytes(), 80);
    int most = 0;
    while (queue.completedCount() < 4) {
        ASSERT_TRUE(settle([&] { return running() > 0; }));
        most = std::max(most, int(running()));
        EXPECT_LE(queue.activeCount(), 2);
        finishOldest();
    }
    EXPECT_EQ(most, 2);
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
    EXPECT_EQ(queue.admittedBytes(), 0);
    EXPECT_EQ(queue.failedCount(), 0);
    // Each task's header was read once.
    EXPECT_EQ(estimates, 4);
}

TEST_F(QueueAdmission, ATaskThatNeverFitsFailsAtOnceWithTheImagesSize) {
    addSized({40, 150, 40});
    const QFuture<void> run = queue.startProcessing();
    ASSERT_TRUE(calledTimes(2));
    // The two that fit run together; the one that cannot fit failed in between.
    EXPECT_EQ(queue.activeCount(), 2);
    EXPECT_EQ(queue.failedCount(), 1);
    const ProcessingTaskPtr huge = queue.tasks()[1];
    EXPECT_EQ(huge->state(), ProcessingState::failed);
    EXPECT_EQ(huge->progress(), 1.0);
    try {
        std::rethrow_exception(huge->error());
    } catch (const ImageTooLargeError& error) {
        EXPECT_EQ(error.errorDescription(), u"The image is too large to trace (30000 × 30000 pixels)."_s);
    } catch (...) {
        ADD_FAILURE() << "expected ImageTooLargeError";
    }
    while (running() > 0) finishOldest();
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
    EXPECT_EQ(queue.completedCount(), 2);
    EXPECT_EQ(scripted.calls.size(), 2);
}

TEST_F(QueueAdmission, ATaskThatFitsAloneWaitsForTheOthersAndKeepsItsPlace) {
    addSized({40, 40, 90, 20});
    const QFuture<void> run = queue.startProcessing();
    ASSERT_TRUE(calledTimes(2));
    EXPECT_EQ(running(), 2);
    // The third waits; the small fourth behind it does not jump the queue.
    EXPECT_EQ(queue.tasks()[2]->state(), ProcessingState::queued);
    EXPECT_EQ(queue.tasks()[3]->state(), ProcessingState::queued);
    finishOldest();
    EXPECT_EQ(queue.tasks()[2]->state(), ProcessingState::queued);
    finishOldest();
    ASSERT_TRUE(settle([&] { return running() == 1; }));
    EXPECT_EQ(scripted.calls.last().task, queue.tasks()[2]);
    EXPECT_EQ(queue.tasks()[3]->state(), ProcessingState::queued);
    finishOldest();
    ASSERT_TRUE(settle([&] { return scripted.calls.size() == 4; }));
    finishOldest();
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
    EXPECT_EQ(queue.completedCount(), 4);
    EXPECT_EQ(queue.failedCount(), 0);
}

TEST_F(QueueAdmission, SmallTasksStillRunNAtATime) {
    settings.store().setValue(u"maxConcurrentOperations"_s, 3);
    addSized({1, 1, 1, 1, 1, 1, 1});
    const QFuture<void> run = queue.startProcessing();
    EXPECT_EQ(queue.activeCount(), 3);
    EXPECT_EQ(running(), 0);  // the conversions start by queued calls
    ASSERT_TRUE(calledTimes(3));
    EXPECT_EQ(running(), 3);
    queue.clearAll();
    for (qsizetype i = 0; i < scripted.calls.size(); ++i) scripted.finish(i);
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
}

TEST_F(QueueAdmission, ATaskQueuedAgainWaitsUntilItsCancelledConversionHasEnded) {
    addSized({40, 40});
    const QFuture<void> run = queue.startProcessing();
    ASSERT_TRUE(calledTimes(2));
    queue.cancelAll();
    const ProcessingTaskPtr again = queue.tasks()[0];
    queue.reprocess(again, ConversionSettings::defaults(), u"Balanced"_s);
    // A worker comes free while the task's cancelled conversion still winds
    // down (and still holds its memory): the task is not converted twice.
    scripted.finish(1);
    ASSERT_TRUE(settle([&] { return queue.admittedBytes() == 40; }));
    drain();
    EXPECT_EQ(scripted.calls.size(), 2);
    EXPECT_EQ(again->state(), ProcessingState::queued);
    // The old conversion ends without touching the task; then it runs again.
    scripted.finish(0);
    ASSERT_TRUE(calledTimes(3));
    EXPECT_EQ(scripted.calls[2].task, again);
    EXPECT_EQ(again->state(), ProcessingState::processing);
    EXPECT_FALSE(again->error());
    EXPECT_EQ(queue.admittedBytes(), 40);
    EXPECT_TRUE(queue.isRunning(again->id()));
    scripted.finish(2);
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
    EXPECT_EQ(again->state(), ProcessingState::completed);
    EXPECT_EQ(queue.admittedBytes(), 0);
    EXPECT_FALSE(queue.isRunning(again->id()));
}

TEST_F(QueueAdmission, TheBudgetIsReadAgainOnlyWhenNothingAdmittedRuns) {
    addSized({60, 60});
    const QFuture<void> run = queue.startProcessing();
    EXPECT_EQ(queue.activeCount(), 1);
    ASSERT_TRUE(calledTimes(1));
    // A larger figure while the first runs would count its memory twice: not read.
    const int reads = budgetReads;
    budget = 1000;
    finishOldest();
    ASSERT_TRUE(settle([&] { return scripted.calls.size() == 2; }));
    EXPECT_EQ(budgetReads, reads + 1);  // read afresh once the first had ended
    finishOldest();
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
}

}  // namespace

class QueueAdmissionOfFiles : public testing::Test, public QueueFixture {};

TEST_F(QueueAdmissionOfFiles, AHugePngFailsFromItsHeaderWithoutBeingConverted) {
    settings.store().setValue(u"maxTraceMemoryMB"_s, 4096);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString huge = dir.filePath(u"huge.png"_s);
    ASSERT_TRUE(test_support::writeHugeGreyPng(huge, 30000, 30000));
    queue.addTasks({QUrl::fromLocalFile(huge), QUrl::fromLocalFile(dir.filePath(u"small.png"_s))},
                   ConversionSettings::defaults(), u"Balanced"_s, false);
    const QFuture<void> run = queue.startProcessing();
    const ProcessingTaskPtr task = queue.tasks()[0];
    // The header is read off the GUI thread.
    ASSERT_TRUE(settle([&] { return task->state() == ProcessingState::failed; }));
    EXPECT_THROW(std::rethrow_exception(task->error()), ImageTooLargeError);
    // The next one (missing: no size known) goes on to its conversion.
    ASSERT_TRUE(calledTimes(1));
    EXPECT_EQ(scripted.calls[0].task, queue.tasks()[1]);
    scripted.finish(0);
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
}

// A task refused for its size reads its file afresh when converted again:
// the file may have been replaced by one that fits.
TEST_F(QueueAdmissionOfFiles, ARefusedTaskIsConvertedOnceItsFileIsReplaced) {
    settings.store().setValue(u"maxTraceMemoryMB"_s, 4096);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"photo.png"_s);
    ASSERT_TRUE(test_support::writeHugeGreyPng(path, 30000, 30000));
    queue.addTasks({QUrl::fromLocalFile(path)}, ConversionSettings::defaults(), u"Balanced"_s, false);
    const ProcessingTaskPtr task = queue.tasks()[0];
    QFuture<void> run = queue.startProcessing();
    ASSERT_TRUE(settle([&] { return task->state() == ProcessingState::failed; }));
    EXPECT_THROW(std::rethrow_exception(task->error()), ImageTooLargeError);
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));

    ASSERT_TRUE(test_support::writeHugeGreyPng(path, 64, 48));
    queue.reprocess(task, ConversionSettings::defaults(), u"Balanced"_s);
    ASSERT_TRUE(settle([&] { return task->state() != ProcessingState::queued; }));
    ASSERT_EQ(task->state(), ProcessingState::processing) << "refused again, its file unread";
    ASSERT_TRUE(calledTimes(1));
    EXPECT_EQ(scripted.calls[0].task, task);
    scripted.finish(0);
    EXPECT_TRUE(settle([&] { return task->state() == ProcessingState::completed; }));
}

// The admission reads an image's header off the GUI thread: a slow disk
// never holds the window up, whatever the file.
TEST_F(QueueAdmissionOfFiles, TheGuiThreadReadsNoImageToAdmitIt) {
    settings.store().setValue(u"maxTraceMemoryMB"_s, 4096);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QList<QUrl> images;
    for (int i = 0; i < 4; ++i) {
        const QString path = dir.filePath(u"wide%1.png"_s.arg(i));
        ASSERT_TRUE(test_support::writeHugeGreyPng(path, 3000, 2000));
        images.append(QUrl::fromLocalFile(path));
    }
    queue.addTasks(images, ConversionSettings::defaults(), u"Balanced"_s, false);
    const qint64 before = test_support::bytesReadByThisThread();
    ASSERT_GE(before, 0);
    const QFuture<void> run = queue.startProcessing();
    ASSERT_TRUE(calledTimes(4));
    EXPECT_LT(test_support::bytesReadByThisThread() - before, 4096) << "bytes read on the GUI thread";
    for (qsizetype i = 0; i < scripted.calls.size(); ++i) scripted.finish(i);
    EXPECT_TRUE(settle([&] { return run.isFinished(); }));
}
