/*
 * Checks the values behind a batch conversion and the task object that carries one source file
 * through its states. Tables and small records test the size wording, the derived figures and the
 * state names. The task tests share a fixture whose clock moves only when a test sets it, so
 * elapsed times can be compared exactly. They drive a task through its calls and read back state,
 * progress, times and signal counts. The last part checks byte counts written out under two
 * locales.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>

#include "batch/ByteCountText.h"
#include "batch/ProcessedImage.h"
#include "batch/ProcessingTask.h"
#include "batch/SizeChange.h"
#include "support/GuiApplication.h"
#include "support/LocaleScope.h"

using namespace Qt::StringLiterals;

namespace {

// The data is vectorSize bytes of 'x', so the bytes held and the size stated agree. The source
// name has two dots, which matters for the suggested file name below.
ProcessedImage image(qint64 originalSize, qint64 vectorSize, std::optional<QUrl> savedPath = std::nullopt) {
    return ProcessedImage(QUrl::fromLocalFile(u"/a/b/photo.final.jpeg"_s), QByteArray(int(vectorSize), 'x'),
                          std::nullopt, originalSize, vectorSize, savedPath, u"Balanced"_s, std::nullopt,
                          false, std::nullopt, std::nullopt);
}

// A clock the test moves by hand.
struct DrivenClock {
    QDateTime now = QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9));
    // The returned function holds this object's address and reads now when it is called. The clock
    // must stay in place and outlive the tasks using it.
    ProcessingTask::Clock clock() {
        return [this] { return now; };
    }
};

}  // namespace

struct SizeChangeCase {
    qint64 original;
    qint64 vector;
    SizeChange expected;
    const char* label;
};

class SizeChangeTable : public testing::TestWithParam<SizeChangeCase> {};

TEST_P(SizeChangeTable, ClassifiesAndWords) {
    const SizeChangeCase& c = GetParam();
    const SizeChange change(c.original, c.vector);
    EXPECT_EQ(change, c.expected);
    EXPECT_EQ(change.label(), QString::fromUtf8(c.label));
}

// Changes below 2 percent count as the same: 1019 against 1000 is 1.9 percent, 1020 is 2.0 and
// already larger. Halves round up, so 200 to 205, or 2.5 percent, reads 3. Growth stops at 99
// percent. A shrink from 1000 to 4 is 99.6 percent but stays at 99, while 1 to 0, with nothing
// left, gives 100. A starting size of 0 has no percentage and counts as the same.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeChangeTable,
    testing::Values(SizeChangeCase{1000, 1015, SizeChange::aboutTheSame(), "about the same size"},
                    SizeChangeCase{1000, 1019, SizeChange::aboutTheSame(), "about the same size"},
                    SizeChangeCase{1000, 1020, SizeChange::larger(2), "2% larger"},
                    SizeChangeCase{1000, 980, SizeChange::smaller(2), "2% smaller"},
                    SizeChangeCase{1000, 4000, SizeChange::larger(99), "99% larger"},
                    SizeChangeCase{100, 5000, SizeChange::larger(99), "99% larger"},
                    SizeChangeCase{1000, 4, SizeChange::smaller(99), "99% smaller"},
                    SizeChangeCase{1, 0, SizeChange::smaller(100), "100% smaller"},
                    SizeChangeCase{0, 5000, SizeChange::aboutTheSame(), "about the same size"},
                    SizeChangeCase{200, 205, SizeChange::larger(3), "3% larger"}));

TEST(SizeChange, AccessibilityLabelAndHint) {
    EXPECT_EQ(SizeChange(1000, 980).accessibilityLabel(), u"2 percent smaller"_s);
    EXPECT_EQ(SizeChange(1000, 1020).accessibilityLabel(), u"2 percent larger"_s);
    EXPECT_EQ(SizeChange(1000, 1000).accessibilityLabel(), u"about the same size"_s);
    EXPECT_TRUE(SizeChange::photoHint().startsWith(u"Vector tracing a photograph"_s));
}

TEST(ProcessedImage, DerivedValues) {
    ProcessedImage unsaved = image(1000, 250);
    // Only the last suffix is replaced: photo.final.jpeg becomes photo.final.svg, not photo.svg.
    EXPECT_EQ(unsaved.suggestedFileName(), u"photo.final.svg"_s);
    // Once a saved path is set, its file name wins over the one derived from the source.
    unsaved.savedPath = QUrl::fromLocalFile(u"/x/photo.final (1).svg"_s);
    EXPECT_EQ(unsaved.suggestedFileName(), u"photo.final (1).svg"_s);
    // The percentage is the share saved, (1000 - 250) / 1000, so it is positive for a smaller
    // result. The ratio is what remains, 250 / 1000.
    EXPECT_DOUBLE_EQ(unsaved.sizeChangePercent(), 75.0);
    EXPECT_DOUBLE_EQ(unsaved.sizeRatio(), 0.25);
    EXPECT_FALSE(unsaved.isLargerThanOriginal());

    // A source size of 0 cannot be a divisor, so percentage and ratio fall back to 0.
    const ProcessedImage empty = image(0, 10);
    EXPECT_EQ(empty.sizeChangePercent(), 0.0);
    EXPECT_EQ(empty.sizeRatio(), 0.0);
    EXPECT_FALSE(empty.optimizationSavings());
    ProcessedImage optimized = image(1000, 600);
    // A size of 0 before optimizing gives no savings value, just like an absent one.
    optimized.preOptimizedSize = 0;
    EXPECT_FALSE(optimized.optimizationSavings());
    optimized.preOptimizedSize = 800;
    // Measured from the size before optimizing, not from the source: (800 - 600) / 800. It is a
    // fraction, not a percentage.
    EXPECT_DOUBLE_EQ(*optimized.optimizationSavings(), 0.25);

    // Copies keep the id; a new record gets a new one.
    const ProcessedImage copy = optimized;
    EXPECT_EQ(copy.id, optimized.id);
    EXPECT_NE(image(1, 1).id, image(1, 1).id);
}

TEST(ProcessingState, RawValues) {
    EXPECT_EQ(ProcessingStates::fromRawValue(u"Queued"_s), ProcessingState::queued);
    // Matching is case-sensitive, and an unknown word gives no state instead of a default.
    EXPECT_EQ(ProcessingStates::fromRawValue(u"queued"_s), std::nullopt);
    for (ProcessingState state : ProcessingStates::all())
        EXPECT_EQ(ProcessingStates::fromRawValue(ProcessingStates::rawValue(state)), state);
    EXPECT_EQ(ProcessingStates::rawValue(ProcessingState::optimizing), u"Optimizing"_s);
}

class TaskTest : public testing::Test {
protected:
    void SetUp() override { plumet::test::ensureGuiApplication(); }
    // The task reads the fixture's clock through the function passed in, so setting clock.now also
    // moves time for tasks already made.
    ProcessingTaskPtr makeTask(const QString& path = u"/pics/Logo Final.PNG"_s) {
        return ProcessingTaskPtr::create(QUrl::fromLocalFile(path), ConversionSettings::defaults(), u"Logo"_s,
                                         clock.clock());
    }
    DrivenClock clock;
};

TEST_F(TaskTest, ANewTaskIsQueuedAndEmpty) {
    const auto task = makeTask();
    EXPECT_EQ(task->fileName(), u"Logo Final.PNG"_s);
    EXPECT_EQ(task->state(), ProcessingState::queued);
    EXPECT_EQ(task->progress(), 0.0);
    EXPECT_FALSE(task->result() || task->error() || task->startTime() || task->endTime() ||
                 task->thumbnailImage() || task->sourcePixelCount() || task->suitability() ||
                 task->preservedSavePath());
    EXPECT_FALSE(task->elapsedTime());
}

TEST_F(TaskTest, StartThenCompleteTimesTheRun) {
    const auto task = makeTask();
    const QDateTime t0 = clock.now;
    task->start();
    EXPECT_EQ(task->progress(), 0.1);
    // While the task runs, elapsed time reaches up to the clock's current time: 1500 ms gives 1.5.
    clock.now = t0.addMSecs(1500);
    EXPECT_DOUBLE_EQ(*task->elapsedTime(), 1.5);
    clock.now = t0.addMSecs(2500);
    task->complete(image(10, 5));
    // Moving the clock on after complete() shows that the end time was stored: elapsed time stays
    // at 2.5 seconds, not 60.
    clock.now = t0.addSecs(60);
    EXPECT_EQ(task->state(), ProcessingState::completed);
    EXPECT_EQ(task->progress(), 1.0);
    EXPECT_DOUBLE_EQ(*task->elapsedTime(), 2.5);
    EXPECT_FALSE(task->error());
}

TEST_F(TaskTest, FailWithoutStartHasNoElapsedTime) {
    const auto task = makeTask();
    // The task goes from queued straight to failed. It gets an end time, but without a start there
    // is nothing to measure from.
    task->fail(std::make_exception_ptr(std::runtime_error("x")));
    EXPECT_EQ(task->state(), ProcessingState::failed);
    // Progress says that the work is over, not that it went well, so a failed task also stands at
    // 1.
    EXPECT_EQ(task->progress(), 1.0);
    EXPECT_TRUE(task->endTime());
    EXPECT_FALSE(task->startTime());
    EXPECT_FALSE(task->elapsedTime());
    EXPECT_FALSE(task->result());
}

TEST_F(TaskTest, UpdateProgressClamps) {
    const auto task = makeTask();
    for (const auto& [given, expected] : {std::pair{-0.5, 0.0}, {1.7, 1.0}, {0.42, 0.42}}) {
        task->updateProgress(given);
        EXPECT_EQ(task->progress(), expected) << given;
    }
    // NaN passes through the clamp. It is unequal to itself, so the check needs isnan and not a
    // comparison.
    task->updateProgress(std::nan(""));
    EXPECT_TRUE(std::isnan(task->progress()));
}

TEST_F(TaskTest, NotifiesOnlyRealChangesExceptResultAndError) {
    const auto task = makeTask();
    QSignalSpy state(task.get(), &ProcessingTask::stateChanged);
    QSignalSpy result(task.get(), &ProcessingTask::resultChanged);
    QSignalSpy error(task.get(), &ProcessingTask::errorChanged);
    QSignalSpy settings(task.get(), &ProcessingTask::conversionSettingsChanged);
    QSignalSpy progress(task.get(), &ProcessingTask::progressChanged);
    task->setState(ProcessingState::processing);
    task->setState(ProcessingState::processing);
    EXPECT_EQ(state.count(), 1);
    const ProcessedImage same = image(10, 5);
    // Results are not compared: setting an equal one notifies again. The same holds for errors
    // below, even when null replaces null.
    task->setResult(same);
    task->setResult(same);
    EXPECT_EQ(result.count(), 2);
    task->modifyResult([](ProcessedImage& r) { r.pathCount = 3; });
    EXPECT_EQ(result.count(), 3);
    task->setError(nullptr);
    task->setError(nullptr);
    EXPECT_EQ(error.count(), 2);
    task->setConversionSettings(ConversionSettings::defaults());
    EXPECT_EQ(settings.count(), 0);
    // NaN never equals NaN, so the repeat counts as a change and notifies again.
    task->setProgress(std::nan(""));
    task->setProgress(std::nan(""));
    EXPECT_EQ(progress.count(), 2);
    // complete() notifies the state only when it changes.
    task->setState(ProcessingState::completed);
    state.clear();
    task->complete(same);
    EXPECT_EQ(state.count(), 0);
}

TEST_F(TaskTest, ListOperations) {
    QList<ProcessingTaskPtr> tasks;
    EXPECT_EQ(ProcessingTasks::averageProgress(tasks), 0.0);
    for (double p : {0.1, 0.8, 1.0}) {
        tasks.append(makeTask());
        tasks.back()->setProgress(p);
    }
    // (0.1 + 0.8 + 1.0) / 3. This comes before the calls below, since start() and fail() set the
    // progress themselves.
    EXPECT_NEAR(ProcessingTasks::averageProgress(tasks), 0.633333333333, 1e-9);
    tasks[0]->start();
    tasks[1]->startOptimizing();
    tasks[2]->fail(nullptr);
    tasks.append(makeTask());
    // Started and optimizing tasks both count as active. The list keeps the input's order and
    // holds the same task pointers.
    EXPECT_EQ(ProcessingTasks::active(tasks), (QList<ProcessingTaskPtr>{tasks[0], tasks[1]}));
    EXPECT_EQ(ProcessingTasks::failed(tasks), QList<ProcessingTaskPtr>{tasks[2]});
    EXPECT_EQ(ProcessingTasks::pending(tasks), QList<ProcessingTaskPtr>{tasks[3]});
    EXPECT_TRUE(ProcessingTasks::completed(tasks).isEmpty());
}

struct ByteCase {
    qint64 bytes;
    const char* english;
    const char* german;
};

class ByteCountTable : public testing::TestWithParam<ByteCase> {};

TEST_P(ByteCountTable, FileStyle) {
    const ByteCase& c = GetParam();
    {
        // Each locale lives in its own block, so the first scope has ended before the second
        // begins.
        LocaleScope scope(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(ByteCountText::file(c.bytes), QString::fromUtf8(c.english));
    }
    {
        LocaleScope scope(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(ByteCountText::file(c.bytes), QString::fromUtf8(c.german));
    }
}

// Units step by 1000. KB are whole, MB have up to one decimal and GB up to two, with halves
// rounded up: 1,500 gives 2 KB and 1,250,000 gives 1.3 MB. Rounding can lift the unit: 999,500
// would come to 1000 KB and so reads 1 MB. Values beyond 1000 GB stay in GB. German changes only
// the separators, not the words.
INSTANTIATE_TEST_SUITE_P(
    Counts, ByteCountTable,
    testing::Values(ByteCase{0, "0 bytes", "0 bytes"}, ByteCase{1, "1 byte", "1 byte"},
                    ByteCase{999, "999 bytes", "999 bytes"}, ByteCase{1'000, "1 KB", "1 KB"},
                    ByteCase{1'500, "2 KB", "2 KB"}, ByteCase{1'499, "1 KB", "1 KB"},
                    ByteCase{999'499, "999 KB", "999 KB"}, ByteCase{999'500, "1 MB", "1 MB"},
                    ByteCase{1'250'000, "1.3 MB", "1,3 MB"}, ByteCase{1'249'999, "1.2 MB", "1,2 MB"},
                    ByteCase{999'949'999, "999.9 MB", "999,9 MB"}, ByteCase{999'950'000, "1 GB", "1 GB"},
                    ByteCase{1'234'567'890, "1.23 GB", "1,23 GB"},
                    ByteCase{2'105'000'000, "2.11 GB", "2,11 GB"},
                    ByteCase{1'234'000'000'000, "1,234 GB", "1.234 GB"}));
