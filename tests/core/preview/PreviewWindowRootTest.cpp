/*
 * Tests the object behind a preview window against a real processing queue, from finding its task
 * to saving a re-traced SVG into it. The root looks its task up by id, shows it once the original
 * has been read, or announces that it is missing and asks to be closed. Saves go through the
 * queue's optimizer in the background and are tracked per queue by PreviewSaves, so they outlive
 * the window and can be waited for when quitting. Tests steer the timing by replacing the
 * optimizer, often with one that blocks on a semaphore, and run the event loop while they wait.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>

#include "batch/AsyncImageProcessingQueue.h"
#include "core/IsolatedSettings.h"
#include "mainwindow/TaskRowContent.h"
#include "preview/PreviewSaves.h"
#include "preview/PreviewWindowRoot.h"
#include "settings/CustomPresets.h"
#include "shell/Alerts.h"
#include "support/GuiApplication.h"
#include "trace/errors/ToolLaunchError.h"

namespace {

// One path with one fill, so a count of 1 is expected wherever these shapes are kept.
const QByteArray kSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
    "<path d=\"M0 0H5V5Z\" fill=\"#ff0000\"/></svg>";

// The vector size is taken from the SVG so that the two agree. 1234 is an arbitrary original size
// that need not match the file on disk; it reappears as originalFileSize in the preview inputs.
ProcessedImage resultFor(const QUrl& original, const QByteArray& svg = kSvg,
                         std::optional<QUrl> saved = std::nullopt) {
    return ProcessedImage(original, svg, std::nullopt, 1234, svg.size(), std::move(saved),
                          QStringLiteral("Balanced"), ConversionSettings::defaults(), false, std::nullopt,
                          std::nullopt, 1, 1);
}

// A real queue whose conversions never run; tests complete tasks themselves.
class PreviewWindowRootTest : public testing::Test {
protected:
    void SetUp() override {
        // The application has to exist before the queue and the roots, which rely on an event
        // loop.
        plumet::test::ensureGuiApplication();
        queue = std::make_unique<AsyncImageProcessingQueue>(
            settings.store(), nullptr, AsyncImageProcessingQueue::Clock{},
            [](auto&, const auto&, const auto&, const auto&, const auto&) {
                // The conversion reports itself done without touching the task, so a task changes
                // state only when a test drives it.
                return QtFuture::makeReadyFuture();
            });
        // No real optimizer runs unless a test sets one.
        queue->setOptimizer(
            [](const QByteArray& svg, const SVGOptimizationSettings&, const CancelToken&) { return svg; });
        // Two dots in the name let the tests see that only the last suffix is replaced.
        originalPath = dir.filePath(QStringLiteral("photo.large.png"));
        QFile file(originalPath);
        // The file is closed when it goes out of scope at the end of SetUp, so its bytes are on
        // disk before a test body reads them.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("original bytes");
    }

    // The queue measures a saved result's counts in the background and posts
    // the outcome back to itself: let that land before the queue goes.
    void TearDown() override {
        // qWaitFor runs the event loop, which is what delivers the posted outcome. The result is
        // deliberately ignored: a test that leaves counts open costs up to five seconds here but
        // does not fail for it.
        [[maybe_unused]] const bool settled = QTest::qWaitFor(
            [&] {
                for (const ProcessingTaskPtr& task : queue->tasks())
                    if (task->result() && (!task->result()->pathCount || !task->result()->colorCount))
                        return false;
                return true;
            },
            5000);
    }

    // Brings a task to the completed state by hand. The path need not exist, as nothing here opens
    // it, and calling this twice with one path yields two separate tasks, which the UnseenSave
    // tests depend on.
    ProcessingTaskPtr addCompletedTask(const QString& path) {
        queue->addTasks({QUrl::fromLocalFile(path)}, ConversionSettings::defaults(),
                        QStringLiteral("Balanced"), false);
        // Tasks are appended, so the last one is the one just added.
        ProcessingTaskPtr task = queue->tasks().last();
        task->start();
        task->complete(resultFor(QUrl::fromLocalFile(path)));
        return task;
    }

    // The original is read in the background, so a new root needs the event loop before it shows.
    // A failed ASSERT leaves this helper only; the calling test carries on.
    void waitShowing(PreviewWindowRoot& root) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return root.state() == PreviewWindowRoot::State::showing; }, 30000));
    }

    // Saves and waits for the outcome. On a timeout it returns false without asking for the
    // result, because result() on an unfinished future would block the thread whose event loop the
    // save may need.
    bool save(PreviewWindowRoot& root, const QByteArray& svg,
              std::optional<ConversionSettings> settings = {}) {
        QFuture<bool> future = root.saveResult(svg, QStringLiteral("Logo"), settings);
        if (!QTest::qWaitFor([&] { return future.isFinished(); }, 30000)) return false;
        return future.result();
    }

    // Members are destroyed in reverse order, so the queue goes first, while the settings store it
    // was given and the folder its tasks point into still exist. Keep the queue last.
    IsolatedSettings settings;
    QTemporaryDir dir;
    QString originalPath;
    std::unique_ptr<AsyncImageProcessingQueue> queue;
};

TEST_F(PreviewWindowRootTest, NoTaskShowsTheNoticeAndClosesAfterTheDelay) {
    PreviewWindowRoot root(std::nullopt, *queue);
    EXPECT_EQ(root.state(), PreviewWindowRoot::State::missing);
    EXPECT_TRUE(root.missingTimer().isActive());
    EXPECT_EQ(root.missingTimer().interval(), 1200);
    QSignalSpy closed(&root, &PreviewWindowRoot::closeRequested);
    // The wait is well above the 1200 ms interval, so a slow machine does not fail the test.
    EXPECT_TRUE(closed.wait(5000));
}

TEST_F(PreviewWindowRootTest, ContentChangingDuringTheNoticeClosesAtOnce) {
    queue->addTasks({QUrl::fromLocalFile(originalPath)}, ConversionSettings::defaults(),
                    QStringLiteral("Balanced"), false);
    ProcessingTaskPtr task = queue->tasks().last();
    PreviewWindowRoot root(task->id(), *queue);
    EXPECT_EQ(root.state(), PreviewWindowRoot::State::missing);  // no result yet
    QSignalSpy closed(&root, &PreviewWindowRoot::closeRequested);
    // Completing the task gives it a result while the notice is up. The root does not switch over
    // to showing it but asks to be closed, directly within this call, so no wait is needed, and
    // stops the timer so that it cannot ask a second time.
    task->complete(resultFor(task->sourceURL()));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(root.missingTimer().isActive());
}

TEST_F(PreviewWindowRootTest, ReadsTheOriginalOnceAndShows) {
    ProcessingTaskPtr task = addCompletedTask(originalPath);
    PreviewWindowRoot root(task->id(), *queue);
    waitShowing(root);
    EXPECT_EQ(root.originalImageData(), QByteArray("original bytes"));
    const PreviewInputs in = root.previewInputs();
    EXPECT_EQ(in.fileName, QStringLiteral("photo.large.svg"));
    EXPECT_EQ(in.openingSVGData, kSvg);
    EXPECT_EQ(in.originalFileSize, 1234);
    EXPECT_TRUE(in.traceTime.has_value());
    // Removing the task shows the notice.
    queue->removeTask(task);
    // The change is visible as soon as removeTask returns, without running the event loop.
    EXPECT_EQ(root.state(), PreviewWindowRoot::State::missing);
    EXPECT_TRUE(root.missingTimer().isActive());
}

TEST_F(PreviewWindowRootTest, UnreadableOriginalStillShows) {
    // No such file was created, so the background read fails. The window still opens, and the
    // missing bytes show as an empty optional and not as an empty array.
    ProcessingTaskPtr task = addCompletedTask(dir.filePath(QStringLiteral("gone.png")));
    PreviewWindowRoot root(task->id(), *queue);
    waitShowing(root);
    EXPECT_FALSE(root.originalImageData());
}

// Without a saved path the name is the original's with its last suffix replaced by .svg, or with
// .svg added if it had none. A saved path wins and is used as it is.
TEST_F(PreviewWindowRootTest, FileNames) {
    const QUrl photo = QUrl::fromLocalFile(QStringLiteral("/p/photo.large.png"));
    EXPECT_EQ(PreviewWindowRoot::fileName(resultFor(photo)), QStringLiteral("photo.large.svg"));
    EXPECT_EQ(PreviewWindowRoot::fileName(resultFor(QUrl::fromLocalFile(QStringLiteral("/p/scan")))),
              QStringLiteral("scan.svg"));
    EXPECT_EQ(PreviewWindowRoot::fileName(
                  resultFor(photo, kSvg, QUrl::fromLocalFile(QStringLiteral("/out/logo-traced.svg")))),
              QStringLiteral("logo-traced.svg"));
}

// The identity is the result's id, a dash and the SVG's size. The view is rebuilt when that text
// changes; other edits to the result merely refresh the inputs.
TEST_F(PreviewWindowRootTest, NewIdentityRebuildsSameIdentityKeeps) {
    ProcessingTaskPtr task = addCompletedTask(originalPath);
    PreviewWindowRoot root(task->id(), *queue);
    QSignalSpy rebuilt(&root, &PreviewWindowRoot::identityChanged);
    QSignalSpy updated(&root, &PreviewWindowRoot::inputsChanged);
    waitShowing(root);
    rebuilt.clear();  // the first view may have been asked for already
    const QString first = root.identity();
    EXPECT_EQ(first, task->result()->id.toString(QUuid::WithoutBraces) + QStringLiteral("-") +
                         QString::number(kSvg.size()));
    updated.clear();
    task->modifyResult([](ProcessedImage& r) { r.usedPreset = QStringLiteral("Logo"); });
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(updated.count(), 1);
    task->modifyResult([](ProcessedImage& r) {
        // One more byte under the same id changes the size part of the identity. The size field is
        // updated along with the data, as the two describe the same SVG.
        r.vectorData += ' ';
        r.vectorSize = r.vectorData.size();
    });
    EXPECT_EQ(rebuilt.count(), 1);
    // The SVG is again kSvg, so its size equals the first one, and it is the id alone that tells
    // this result from the first.
    task->complete(resultFor(task->sourceURL()));  // a new trace: new id
    EXPECT_EQ(rebuilt.count(), 2);
    EXPECT_NE(root.identity(), first);
}

TEST_F(PreviewWindowRootTest, CustomPresetReplacesTheBuiltInOfThatName) {
    ConversionSettings mine = ConversionSettings::defaults();
    mine.filterSpeckle = 77;
    PreviewWindowRoot root(std::nullopt, *queue);
    // The preset is stored after the root was built and is still found, so the presets are read
    // when asked for and not kept from construction. The unchanged number of presets shows a
    // replacement, not an addition.
    ASSERT_TRUE(saveCustomPresets({{QStringLiteral("Logo"), mine}}, settings.store()));
    const auto presets = root.availablePresets();
    EXPECT_EQ(presets.size(), ConversionSettings::presetsByName().size());
    ASSERT_TRUE(presets.contains(QStringLiteral("Logo")));
    EXPECT_EQ(presets.find(QStringLiteral("Logo"))->filterSpeckle, 77);
}

struct OptimizerCase {
    const char* name;
    bool autoOptimize;
    int outputSizeChange;  // output size minus input size; 99: the optimizer fails
    bool expectOptimized;
};
// The base fixture is already a testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PreviewSave : public PreviewWindowRootTest, public testing::WithParamInterface<OptimizerCase> {};

TEST_P(PreviewSave, KeepsOptimizerOutputOnlyWhenSmaller) {
    const OptimizerCase c = GetParam();
    settings.store().setValue(QStringLiteral("autoOptimizeEnabled"), c.autoOptimize);
    // The trailing comment gives the fake optimizer bytes to work on. Chopping 5 from its end cuts
    // only the comment, so the path in front survives and the count at the end is 1 in each case.
    const QByteArray retraced = kSvg + QByteArray("<!-- retraced -->");
    int calls = 0;
    // Replaces the pass-through optimizer from SetUp. It captures locals by reference, so the save
    // has to be over before the test returns.
    queue->setOptimizer([&](const QByteArray& svg, const SVGOptimizationSettings&, const CancelToken&) {
        ++calls;
        // A throwing optimizer must not cost the user the save: the unoptimized SVG is stored and
        // the save still reports success.
        if (c.outputSizeChange == 99) throw ToolLaunchError(2);
        QByteArray out = svg;
        if (c.outputSizeChange < 0)
            out.chop(-c.outputSizeChange);
        else
            out.replace("retraced", "RETRACED");  // same size, other bytes
        return out;
    });
    ProcessingTaskPtr task = addCompletedTask(originalPath);
    PreviewWindowRoot root(task->id(), *queue);
    waitShowing(root);
    root.previewInputs();
    EXPECT_TRUE(save(root, retraced));
    // With the setting off the optimizer is not even called, which the unchanged output alone
    // would not prove.
    EXPECT_EQ(calls, c.autoOptimize ? 1 : 0);
    const ProcessedImage& saved = *task->result();
    EXPECT_EQ(saved.isOptimized, c.expectOptimized);
    EXPECT_EQ(saved.usedPreset, QStringLiteral("Logo"));
    EXPECT_EQ(saved.usedSettings, ConversionSettings::defaults());  // none given: kept
    // When the smaller output is kept, preOptimizedSize remembers the size before, and vectorSize
    // is 5 less. When it is not, the stored bytes are exactly the re-traced ones; in the sameSize
    // case they would otherwise hold "RETRACED".
    if (c.expectOptimized) {
        EXPECT_EQ(saved.preOptimizedSize, retraced.size());
        EXPECT_EQ(saved.vectorSize, retraced.size() + c.outputSizeChange);
    } else {
        EXPECT_EQ(saved.vectorData, retraced);
        EXPECT_FALSE(saved.preOptimizedSize);
    }
    // The counts may arrive after the save has finished, so they are awaited separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return task->result()->pathCount.has_value(); }, 30000));
    EXPECT_EQ(task->result()->pathCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewSave,
                         testing::Values(OptimizerCase{"smaller", true, -5, true},
                                         OptimizerCase{"sameSize", true, 0, false},
                                         OptimizerCase{"fails", true, 99, false},
                                         OptimizerCase{"off", false, -5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The size, and with it the identity, stays the same although the content changes, so counts
// carried over on the strength of an equal size would be wrong.
TEST_F(PreviewWindowRootTest, SameSizeSaveGetsFreshCounts) {
    settings.store().setValue(QStringLiteral("autoOptimizeEnabled"), false);
    ProcessingTaskPtr task = addCompletedTask(originalPath);
    PreviewWindowRoot root(task->id(), *queue);
    waitShowing(root);
    QByteArray twoPaths = kSvg;
    twoPaths.replace("<path d=\"M0 0H5V5Z\" fill=\"#ff0000\"/>", "<path d=\"M0 0Z\"/><path d=\"M1 1Z\"/>");
    // The single path element has 36 characters and the two new ones 34 together, so two spaces
    // make up the difference.
    twoPaths.append(QByteArray(kSvg.size() - twoPaths.size(), ' '));
    ASSERT_EQ(twoPaths.size(), kSvg.size());
    EXPECT_TRUE(save(root, twoPaths));
    EXPECT_EQ(task->result()->pathCount, 2);
}

TEST_F(PreviewWindowRootTest, ASaveNoCompletedTaskTakesIsReported) {
    ProcessingTaskPtr task = addCompletedTask(originalPath);
    PreviewWindowRoot root(task->id(), *queue);
    waitShowing(root);
    // The window stays open and the task still has its old result, but only a completed task
    // accepts a save. The save reports false and the old SVG is left alone.
    task->setState(ProcessingState::processing);  // being converted again
    EXPECT_FALSE(save(root, kSvg + " "));
    EXPECT_EQ(task->result()->vectorData, kSvg);
    // The preview's save action reports the same.
    QFuture<bool> viaInputs = root.previewInputs().onSave(QtFuture::makeReadyFuture(kSvg + "  "),
                                                          QStringLiteral("Logo"), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viaInputs.isFinished(); }, 30000));
    EXPECT_FALSE(viaInputs.result());
}

TEST_F(PreviewWindowRootTest, ASaveWhoseFileCannotBeWrittenIsAFailureWithItsReason) {
    settings.store().setValue(QStringLiteral("autoOptimizeEnabled"), false);
    ProcessingTaskPtr task = addCompletedTask(originalPath);
    // Its folder cannot exist: the parent is a regular file.
    const QUrl saved = QUrl::fromLocalFile(originalPath + QStringLiteral("/photo.svg"));
    // A result with a saved path has its file written again on save, and that is the step which
    // fails here.
    task->modifyResult([&](ProcessedImage& image) { image.savedPath = saved; });
    PreviewWindowRoot root(task->id(), *queue);
    waitShowing(root);
    EXPECT_FALSE(root.previewInputs().saveFailure());
    EXPECT_FALSE(save(root, kSvg + " "));
    // The file is written before the result is replaced, or the result is put back: either way a
    // failed write leaves the task with its old SVG and path.
    EXPECT_EQ(task->result()->vectorData, kSvg);
    EXPECT_EQ(task->result()->savedPath, saved);
    // The reason is fetched through fresh inputs after the failure; the same call gave nothing
    // before the save.
    const auto failure = root.previewInputs().saveFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());
}

// Blocks the first save inside the optimizer and checks that the second has not reached it. The
// later save must land last, so that its preset "B" is what remains.
TEST_F(PreviewWindowRootTest, OneWindowsSavesRunInOrder) {
    settings.store().setValue(QStringLiteral("autoOptimizeEnabled"), true);
    QSemaphore releaseFirst;
    QMutex mutex;
    QList<QByteArray> seen;
    queue->setOptimizer([&](const QByteArray& svg, const SVGOptimizationSettings&, const CancelToken&) {
        {
            // The optimizer runs away from the test's thread, which reads the list at the same
            // time, hence the lock. It is released before the semaphore is taken, or the test
            // could not look at the list while the first save is held.
            QMutexLocker lock(&mutex);
            seen << svg;
        }
        // Only the first SVG ends in "first", so the second passes without a release of its own.
        if (svg.endsWith("first")) releaseFirst.acquire();
        return svg;
    });
    ProcessingTaskPtr task = addCompletedTask(originalPath);
    PreviewWindowRoot root(task->id(), *queue);
    waitShowing(root);
    QFuture<bool> first = root.saveResult(kSvg + "first", QStringLiteral("A"), std::nullopt);
    QFuture<bool> second = root.saveResult(kSvg + "second!", QStringLiteral("B"), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QMutexLocker lock(&mutex);
            return !seen.isEmpty();
        },
        5000));
    {
        QMutexLocker lock(&mutex);
        EXPECT_EQ(seen.size(), 1);  // the second waits for the first
    }
    releaseFirst.release();
    // Waiting for the second is enough, as it starts after the first has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isFinished(); }, 30000));
    EXPECT_TRUE(first.result());
    EXPECT_TRUE(second.result());
    EXPECT_EQ(task->result()->usedPreset, QStringLiteral("B"));
}

}  // namespace

namespace {

// Stands in for the dialogs: it keeps each alert in order and answers 0 at once, so nothing waits
// for a user.
class RecordingAlerts final : public Alerts {
public:
    int run(const Alert& alert) override {
        shown << alert;
        return 0;
    }
    QList<Alert> shown;
};

// Quitting waits for a save; one that cannot end within the bound is
// reported to the user, one that ends is not.
TEST_F(PreviewWindowRootTest, QuittingSaysWhenASaveCouldNotFinish) {
    settings.store().setValue(QStringLiteral("autoOptimizeEnabled"), true);
    QSemaphore release;
    // The semaphore starts empty, so the save hangs here until the test releases it. One release
    // lets exactly one call through.
    queue->setOptimizer([&](const QByteArray& svg, const SVGOptimizationSettings&, const CancelToken&) {
        release.acquire();
        return svg;
    });
    ProcessingTaskPtr task = addCompletedTask(originalPath);
    PreviewWindowRoot root(task->id(), *queue);
    waitShowing(root);
    QFuture<bool> taken = root.saveResult(kSvg + " ", QStringLiteral("Logo"), std::nullopt);
    PreviewSaves& saves = PreviewSaves::of(*queue);
    RecordingAlerts alerts;

    // The save cannot end within 50 ms because its optimizer is held, so the call gives up,
    // returns false and shows one alert.
    EXPECT_FALSE(saves.finishBeforeQuit(&alerts, std::chrono::milliseconds(50)));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].message, QStringLiteral("A save from the preview could not finish."));
    EXPECT_EQ(alerts.shown[0].informativeText, QStringLiteral("The image keeps the SVG it had before."));
    EXPECT_EQ(alerts.shown[0].style, Alerts::Style::warning);

    release.release();
    // Giving up did not cancel the save: once released it ends within the new bound, adds no
    // second alert and stores its SVG.
    EXPECT_TRUE(saves.finishBeforeQuit(&alerts, std::chrono::seconds(30)));
    EXPECT_EQ(alerts.shown.size(), 1);
    ASSERT_TRUE(taken.isFinished());
    EXPECT_TRUE(taken.result());
    EXPECT_EQ(task->result()->vectorData, kSvg + " ");
}

}  // namespace

namespace {

// What happens to the save's target between closing the window and writing the result. Each value
// leads to a different reason in the message.
enum class WhileClosed { folderReplacedByAFile, taskRemoved, fileMadeReadOnly };

// The title becomes the test's name, so it must be unique and made of letters, digits and
// underscores. With quitting set, the failure is met inside finishBeforeQuit and not in the
// running application.
struct UnseenCase {
    const char* title;
    WhileClosed what;
    bool quitting;
};

class UnseenSave : public PreviewWindowRootTest, public testing::WithParamInterface<UnseenCase> {};

}  // namespace

// A save that fails after its window closed is told: as a "Save Error"
// through the main window (or the quit that waits for it), with the file's
// name and the reason; the row keeps its hint, and a save whose task went
// never lands on another task of the same file.
TEST_P(UnseenSave, IsToldWithTheFileAndTheReason) {
    const UnseenCase& c = GetParam();
    // Optimizing has to be on, because the blocked optimizer is what holds the save open until the
    // window is gone and the target is spoiled.
    settings.store().setValue(QStringLiteral("autoOptimizeEnabled"), true);
    QSemaphore release;
    queue->setOptimizer([&](const QByteArray& svg, const SVGOptimizationSettings&, const CancelToken&) {
        release.acquire();
        return svg;
    });
    const QString folder = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString savedFile = folder + QStringLiteral("/photo.svg");
    // The temporary QFile creates the file and closes it at once, leaving an empty saved SVG to be
    // overwritten.
    ASSERT_TRUE(QFile(savedFile).open(QIODevice::WriteOnly));
    // Both tasks have the same source, and this one comes first in the queue, so a search by file
    // instead of by id would hit the wrong one.
    ProcessingTaskPtr other = addCompletedTask(originalPath);
    ProcessingTaskPtr task = addCompletedTask(originalPath);
    task->modifyResult([&](ProcessedImage& image) { image.savedPath = QUrl::fromLocalFile(savedFile); });
    const ProcessedImage otherBefore = *other->result();

    auto root = std::make_unique<PreviewWindowRoot>(task->id(), *queue);
    waitShowing(*root);
    // The spy sits on the queue's PreviewSaves, which is still there after the root has been
    // destroyed.
    QSignalSpy told(&PreviewSaves::of(*queue), &PreviewSaves::failedUnseen);
    // The save starts while the root is alive; its future is held here and stays valid without the
    // root.
    QFuture<bool> saving = root->saveResult(kSvg + " ", QStringLiteral("Logo"), std::nullopt);
    root.reset();  // the window closes
    switch (c.what) {
        case WhileClosed::folderReplacedByAFile:
            // A regular file takes the folder's place, so the path below it runs through something
            // that is not a directory, and the system answers ENOTDIR.
            ASSERT_TRUE(QDir(folder).removeRecursively());
            ASSERT_TRUE(QFile(folder).open(QIODevice::WriteOnly));
            break;
        case WhileClosed::taskRemoved:
            queue->removeTask(task);
            break;
        // The file can be read but not written, which the system reports as EACCES.
        case WhileClosed::fileMadeReadOnly:
            ASSERT_TRUE(QFile(savedFile).setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                        QFileDevice::ReadOther));
            break;
    }
    // Released only now, so the save meets the changed target for certain and not by chance.
    release.release();
    RecordingAlerts alerts;
    if (c.quitting) {
        // True means that the save ended in time, not that it succeeded; its failure is told
        // through the alerts.
        EXPECT_TRUE(PreviewSaves::of(*queue).finishBeforeQuit(&alerts, std::chrono::seconds(30)));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return saving.isFinished(); }, 30000));
    EXPECT_FALSE(saving.result());

    // A removed task has no system error behind it, so it gets a fixed text. The other two use the
    // system's own wording, built here the same way so that the test does not depend on the
    // platform's phrasing or language.
    const QString reason = c.what == WhileClosed::taskRemoved
                               ? PreviewSaves::removedReason
                               : QString::fromLocal8Bit(std::strerror(
                                     c.what == WhileClosed::fileMadeReadOnly ? EACCES : ENOTDIR));
    const QString expected = QStringLiteral("\u201Cphoto.svg\u201D could not be saved: ") + reason;
    // A failure is told exactly once: while quitting by an alert and not by the signal, otherwise
    // by the signal, whose single argument is the finished message.
    if (c.quitting) {
        EXPECT_TRUE(told.isEmpty());
        ASSERT_EQ(alerts.shown.size(), 1);
        EXPECT_EQ(alerts.shown[0].message, QStringLiteral("Save Error"));
        EXPECT_EQ(alerts.shown[0].informativeText, expected);
    } else {
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0][0].toString(), expected);
    }
    // A removed task has no row left to carry the hint. For the others the row shows the bare
    // reason, without the file's name.
    if (c.what != WhileClosed::taskRemoved) {
        const TaskRowContent row = TaskRowContent::make(*task, false, {});
        EXPECT_TRUE(row.notSaved);
        EXPECT_EQ(row.notSavedTooltip, reason);
    }
    // The other task of the same file took nothing.
    EXPECT_EQ(other->result()->vectorData, otherBefore.vectorData);
    // The id is compared too, as a save or new trace that happened to store equal bytes would not
    // show in the data.
    EXPECT_EQ(other->result()->id, otherBefore.id);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnseenSave,
                         testing::Values(UnseenCase{"folderReplacedByAFile",
                                                    WhileClosed::folderReplacedByAFile, false},
                                         UnseenCase{"taskRemoved", WhileClosed::taskRemoved, false},
                                         UnseenCase{"fileMadeReadOnly", WhileClosed::fileMadeReadOnly, false},
                                         UnseenCase{"folderReplacedByAFileWhileQuitting",
                                                    WhileClosed::folderReplacedByAFile, true}),
                         [](const auto& info) { return std::string(info.param.title); });

// Quitting on a signal has nobody to answer an alert: the failure goes to
// the log only.
TEST_F(PreviewWindowRootTest, AFailureWhileQuittingOnASignalIsLogged) {
    // The saved path lies below a regular file, so the write fails by itself. No semaphore is
    // needed: it does not matter how far the save has come when the root is destroyed.
    ProcessingTaskPtr task = addCompletedTask(originalPath);
    task->modifyResult([&](ProcessedImage& image) {
        image.savedPath = QUrl::fromLocalFile(originalPath + QStringLiteral("/photo.svg"));
    });
    auto root = std::make_unique<PreviewWindowRoot>(task->id(), *queue);
    waitShowing(*root);
    QFuture<bool> saving = root->saveResult(kSvg + " ", QStringLiteral("Logo"), std::nullopt);
    root.reset();
    QSignalSpy told(&PreviewSaves::of(*queue), &PreviewSaves::failedUnseen);
    // A null alerts pointer is how the caller says that nobody can answer. The wait still runs to
    // the save's end and returns true.
    EXPECT_TRUE(PreviewSaves::of(*queue).finishBeforeQuit(nullptr, std::chrono::seconds(30)));
    ASSERT_TRUE(saving.isFinished());
    EXPECT_FALSE(saving.result());
    // The signal stays silent as well, since the main window that would show it is on its way out.
    EXPECT_TRUE(told.isEmpty());
}
