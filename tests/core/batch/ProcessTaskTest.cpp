/*
 * Drives AsyncImageProcessingQueue through conversions from source file to saved SVG, with a
 * scripted engine, optimizer and save panel. A table of cases checks end state, progress, result,
 * sound and log lines. The other tests cancel, remove or requeue tasks at a chosen moment: before
 * the first step, while a dialog is open, while saves are held, or while a write waits or is under
 * way. They start the work, wait with settle() until a condition holds, act, and then compare the
 * task with the files on disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>
#include <algorithm>

#include "CapturedLog.h"
#include "QueueTestSupport.h"
#include "SaveTestSupport.h"
#include "batch/FileError.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "batch/VectorizerError.h"
#include "core/ScriptedTraceEngine.h"
#include "mainwindow/TaskRowContent.h"
#include "shell/TaskPools.h"
#include "support/PoolBlocker.h"
#include "trace/engines/ImageVectorizer.h"
#include "trace/errors/VectorizationError.h"

using namespace Qt::StringLiterals;

namespace {

// Serves both as the file's content and as the expected result, because an SVG source has to come
// through byte for byte.
const QByteArray sourceSVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><rect width=\"4\"/></svg>";

enum class Source { svg, png };
// Off clears the conversion's optimize flag, equal returns as many bytes as it was given, smaller
// returns one byte less, and failing throws.
enum class Optimizer { off, equal, smaller, failing };
// The moment at which the run's token is cancelled, which decides whether the task ends as
// cancelled or still completes.
enum class Cancel { never, beforeRun, duringTrace, duringSave };
enum class Ending { completed, cancelled, failed };

struct PipelineCase {
    const char* title;
    Source source;
    bool vectorizer;
    Optimizer optimizer;
    Cancel cancel;
    bool autoSave;
    bool shapewellFails;
    Ending ending;
    // Runs after the checks common to all rows; a row that needs nothing more leaves it empty.
    std::function<void(const ProcessingTask&, const QStringList& queueLog)> check;
};

class Pipeline : public testing::TestWithParam<PipelineCase>, public QueueFixture {
protected:
    QString writeSource(Source kind) {
        if (kind == Source::svg) {
            // The upper-case extension shows that an SVG is recognised in any letter case. On a
            // case-sensitive file system it also keeps the source apart from the output,
            // drawing.svg.
            const QString path = dir.filePath(u"drawing.SVG"_s);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(sourceSVG);
            return path;
        }
        const QString path = dir.filePath(u"img.png"_s);
        // 8 by 6 gives the 48 pixels that one row expects as the source's pixel count.
        QImage image(8, 6, QImage::Format_ARGB32);
        image.fill(Qt::red);
        image.save(path);
        return path;
    }
    QTemporaryDir dir;
    ScriptedSavePanel panel;
    CapturedLog log;
};

// Picks out the lines of interest in their logged order, so a test can compare exact messages
// without listing unrelated ones. A line that fits two prefixes would appear twice, so the
// prefixes in one list must not overlap.
QStringList withPrefix(const QStringList& lines, const QStringList& prefixes) {
    QStringList found;
    for (const QString& line : lines)
        for (const QString& prefix : prefixes)
            if (line.startsWith(prefix)) found.append(line);
    return found;
}

}  // namespace

TEST_P(Pipeline, Runs) {
    const PipelineCase& c = GetParam();
    auto engine = std::make_shared<ScriptedTraceEngine>();
    ImageVectorizer vectorizer(engine);
    // Without a vectorizer an SVG source still completes, while a PNG fails. The vectorizer is
    // declared before the queue and so is destroyed after it, which keeps the pointer valid for
    // the queue's whole life.
    AsyncImageProcessingQueue real(settings.store(), c.vectorizer ? &vectorizer : nullptr,
                                   [this] { return now; });
    SecurityScopedBookmarkManager bookmarks(&settings.store(), [] { return false; });
    real.setBookmarkManager(&bookmarks);
    real.setSandboxed(false);
    int sounds = 0;
    real.setCompletionSound([&] { ++sounds; });
    int optimizerCalls = 0;
    real.setOptimizer([&, mode = c.optimizer](const QByteArray& svg, const SVGOptimizationSettings&,
                                              const CancelToken&) -> QByteArray {
        ++optimizerCalls;
        // The exception must stop inside the queue: the task still completes, with the SVG as it
        // was before optimizing.
        if (mode == Optimizer::failing) throw std::runtime_error("optimizer broke");
        if (mode == Optimizer::smaller) return svg.chopped(1);
        // Blanks of equal length: if the queue kept them, the result would no longer equal the
        // source, so a wrong choice shows up.
        return QByteArray(svg.size(), ' ');
    });
    // Only a dialog can hold the run open in the middle of a save, so that case asks for a
    // location and the others write beside the source.
    settings.store().setValue(u"saveLocation"_s, c.cancel == Cancel::duringSave ? u"ask"_s : u"alongside"_s);
    settings.store().setValue(u"autoSaveEnabled"_s, c.autoSave);

    ConversionSettings conversion = ConversionSettings::defaults();
    conversion.optimizeSVG = c.optimizer != Optimizer::off;
    const QString path = writeSource(c.source);
    // With false the task stays queued, so the test can start it and call processTask with its own
    // token. Tests that pass true leave the running to the queue.
    real.addTasks({QUrl::fromLocalFile(path)}, conversion, u"Balanced"_s, false);
    const ProcessingTaskPtr task = real.tasks()[0];
    // A row without auto-save gets a path here so that the later check proves completion clears it
    // even when nothing was written.
    task->setPreservedSavePath(c.autoSave ? std::nullopt
                                          : std::optional(QUrl::fromLocalFile(u"/nowhere.svg"_s)));
    QList<double> progress;
    QObject::connect(task.get(), &ProcessingTask::progressChanged,
                     [&] { progress.append(task->progress()); });

    CancelToken token;
    if (c.cancel == Cancel::beforeRun) token.cancel();
    // Copies of a token share one cancelled state, so cancelling the captured copy reaches the
    // run. The hook returns instead of throwing: the trace delivers its result, and the queue has
    // to notice the cancel afterwards.
    if (c.cancel == Cancel::duringTrace) engine->failure = [token] { token.cancel(); };
    if (c.shapewellFails) engine->failure = [] { throw VectorizationError::shapewellFailed(u"x"_s); };

    task->start();
    const QFuture<void> done = real.processTask(task, conversion, u"Balanced"_s, token);
    if (c.cancel == Cancel::duringSave) {
        ASSERT_TRUE(settle([&] { return panel.isOpen(); }));
        // Conversion is finished at 0.8 and the remainder belongs to saving, so the progress
        // stands there while the dialog is open.
        EXPECT_EQ(task->progress(), 0.8);
        // A cancel this late does not stop the save as long as the task has not been queued again:
        // the answer is written and the task completes.
        token.cancel();
        panel.answer(dir.filePath(u"chosen.svg"_s));
    }
    ASSERT_TRUE(settle([&] { return done.isFinished(); }));

    switch (c.ending) {
        case Ending::completed:
            EXPECT_EQ(task->state(), ProcessingState::completed);
            ASSERT_TRUE(task->result());
            EXPECT_FALSE(task->preservedSavePath());
            EXPECT_EQ(sounds, 1);
            EXPECT_EQ(progress.last(), 1.0);
            break;
        case Ending::cancelled:
            EXPECT_EQ(task->state(), ProcessingState::failed);
            // There is no cancelled state of its own; such a task counts as failed and is told
            // apart by its error.
            EXPECT_TRUE(isUserCancelled(task->error()));
            EXPECT_TRUE(log.texts(u"plumet.queue"_s).contains(u"Cancelled conversion of <private>"_s));
            break;
        case Ending::failed:
            EXPECT_EQ(task->state(), ProcessingState::failed);
            EXPECT_TRUE(task->error());
            EXPECT_FALSE(isUserCancelled(task->error()));
            break;
    }
    // Progress reaches the end however the run turns out, so a failed or cancelled task does not
    // seem to be still at work.
    EXPECT_EQ(task->progress(), 1.0);
    EXPECT_EQ(real.completedCount() + real.failedCount(), 1);
    // The optimizer runs once when it is switched on and the task completes. A failing optimizer
    // still counts as a call.
    const bool optimizes = c.optimizer != Optimizer::off && c.ending == Ending::completed;
    EXPECT_EQ(optimizerCalls, optimizes ? 1 : 0);
    if (c.check) c.check(*task, log.texts(u"plumet.queue"_s));
    // The cancel is noticed before the source is turned into a thumbnail.
    if (c.cancel == Cancel::beforeRun) {
        EXPECT_FALSE(task->thumbnailImage());
    }
    // Having passed 0.8 proves that the trace ran to its end before the cancel took effect.
    if (c.cancel == Cancel::duringTrace) {
        EXPECT_TRUE(progress.contains(0.8));
    }
}

const QStringList optimizerLines = {u"Optimized SVG"_s, u"SVG optimization failed"_s};
// Takes in messages that some rows must not log, such as "Other error", so an extra line breaks
// the comparison too.
const QStringList errorLines = {u"Failed to process"_s, u"Error processing"_s, u"VectorizationError"_s,
                                u"Shapewell failed"_s,  u"Other error"_s,      u"Preprocessing required"_s};

// Each row names its source, whether there is a vectorizer, the optimizer's behaviour, the moment
// of cancelling, auto-save, a forced engine failure and the expected ending. The lambda then
// checks what is special to that row.
INSTANTIATE_TEST_SUITE_P(
    Table, Pipeline,
    testing::Values(
        PipelineCase{"svgSourceWithoutVectorizer", Source::svg, false, Optimizer::off, Cancel::never, true,
                     false, Ending::completed,
                     [](const ProcessingTask& task, const QStringList& lines) {
                         const ProcessedImage& r = *task.result();
                         EXPECT_EQ(r.vectorData, sourceSVG);
                         // Nothing was traced, so both sizes are those of the same bytes and there
                         // are no settings to report.
                         EXPECT_EQ(r.originalSize, r.vectorSize);
                         EXPECT_FALSE(r.usedSettings);
                         EXPECT_FALSE(r.isOptimized);
                         EXPECT_EQ(r.savedPath->fileName(), u"drawing.svg"_s);
                         EXPECT_FALSE(task.sourcePixelCount());
                         EXPECT_TRUE(task.thumbnailImage());
                         EXPECT_TRUE(lines.contains(u"Successfully processed: <private>"_s));
                     }},
        PipelineCase{"optimizerEqualSizeIsDropped", Source::svg, false, Optimizer::equal, Cancel::never, true,
                     false, Ending::completed,
                     [](const ProcessingTask& task, const QStringList& lines) {
                         // An optimized SVG is kept only if it is really smaller; at equal size
                         // the original stays, and no optimizer line is logged.
                         EXPECT_EQ(task.result()->vectorData, sourceSVG);
                         EXPECT_FALSE(task.result()->isOptimized);
                         EXPECT_FALSE(task.result()->preOptimizedSize);
                         EXPECT_TRUE(withPrefix(lines, optimizerLines).isEmpty());
                     }},
        PipelineCase{"optimizerOneByteSmaller", Source::png, true, Optimizer::smaller, Cancel::never, true,
                     false, Ending::completed,
                     [](const ProcessingTask& task, const QStringList& lines) {
                         const ProcessedImage& r = *task.result();
                         EXPECT_TRUE(r.isOptimized);
                         // The scripted optimizer cut one byte, so a traced SVG of 100 bytes would
                         // give a size of 99, an earlier size of 100 and the log text "100 → 99
                         // bytes".
                         EXPECT_EQ(r.preOptimizedSize, r.vectorSize + 1);
                         EXPECT_EQ(r.vectorSize, r.vectorData.size());
                         EXPECT_TRUE(r.usedSettings);
                         EXPECT_EQ(task.sourcePixelCount(), 48);
                         EXPECT_EQ(
                             withPrefix(lines, optimizerLines),
                             QStringList{
                                 u"Optimized SVG: %1 → %2 bytes"_s.arg(r.vectorSize + 1).arg(r.vectorSize)});
                     }},
        PipelineCase{"optimizerFailing", Source::png, true, Optimizer::failing, Cancel::never, true, false,
                     Ending::completed,
                     [](const ProcessingTask& task, const QStringList& lines) {
                         EXPECT_FALSE(task.result()->isOptimized);
                         EXPECT_EQ(withPrefix(lines, optimizerLines),
                                   QStringList{u"SVG optimization failed: <private>"_s});
                     }},
        PipelineCase{"cancelledBeforeTheRun",
                     Source::png,
                     true,
                     Optimizer::off,
                     Cancel::beforeRun,
                     true,
                     false,
                     Ending::cancelled,
                     {}},
        PipelineCase{"cancelledDuringATraceThatReturns",
                     Source::png,
                     true,
                     Optimizer::off,
                     Cancel::duringTrace,
                     true,
                     false,
                     Ending::cancelled,
                     {}},
        PipelineCase{"cancelledDuringTheSaveCompletes", Source::png, true, Optimizer::off, Cancel::duringSave,
                     true, false, Ending::completed,
                     [](const ProcessingTask& task, const QStringList&) {
                         EXPECT_EQ(task.result()->savedPath->fileName(), u"chosen.svg"_s);
                     }},
        PipelineCase{"pngWithoutVectorizer", Source::png, false, Optimizer::off, Cancel::never, true, false,
                     Ending::failed,
                     [](const ProcessingTask& task, const QStringList& lines) {
                         // An exception pointer can be examined only by throwing it again. The
                         // last catch turns a wrong type into a test failure instead of letting it
                         // escape.
                         try {
                             std::rethrow_exception(task.error());
                         } catch (const VectorizerError& error) {
                             EXPECT_EQ(error.errorDescription(), u"Image vectorizer not initialized"_s);
                         } catch (...) {
                             ADD_FAILURE() << "another error";
                         }
                         EXPECT_EQ(
                             withPrefix(lines, errorLines),
                             (QStringList{u"Failed to process <private>: <private>"_s,
                                          u"Error processing img.png: Image vectorizer not initialized"_s}));
                     }},
        PipelineCase{"shapewellFailed", Source::png, true, Optimizer::off, Cancel::never, true, true,
                     Ending::failed,
                     [](const ProcessingTask&, const QStringList& lines) {
                         // One engine failure gives six lines, from the general message down to
                         // the detail, and comparing whole lists fixes their order as well as
                         // their text.
                         const QString text = VectorizationError::shapewellFailed(u"x"_s).errorDescription();
                         EXPECT_EQ(withPrefix(lines, errorLines),
                                   (QStringList{u"Failed to process <private>: <private>"_s,
                                                u"Error processing img.png: "_s + text,
                                                u"VectorizationError details: <private>"_s,
                                                u"VectorizationError type: "_s + text,
                                                u"Shapewell failed: <private>"_s, u"Shapewell failed: x"_s}));
                     }},
        PipelineCase{"autoSaveOff", Source::png, true, Optimizer::off, Cancel::never, false, false,
                     Ending::completed,
                     [](const ProcessingTask& task, const QStringList&) {
                         // Leaving out the save is not an error, so both the path and the save
                         // error stay empty.
                         EXPECT_FALSE(task.result()->savedPath);
                         EXPECT_FALSE(task.result()->saveError);
                     }}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(Pipeline, AnUnreadableSourceFailsWithAFileError) {
    // An SVG needs no vectorizer, so the null pointer cannot be the reason for this failure; the
    // missing file is.
    AsyncImageProcessingQueue real(settings.store(), nullptr, [this] { return now; });
    real.addTasks({QUrl::fromLocalFile(dir.filePath(u"missing.svg"_s))}, ConversionSettings::defaults(),
                  u"Balanced"_s, false);
    const ProcessingTaskPtr task = real.tasks()[0];
    task->start();
    const QFuture<void> done =
        real.processTask(task, task->conversionSettings(), u"Balanced"_s, CancelToken());
    ASSERT_TRUE(settle([&] { return done.isFinished(); }));
    EXPECT_EQ(task->state(), ProcessingState::failed);
    try {
        std::rethrow_exception(task->error());
    } catch (const FileError& error) {
        EXPECT_FALSE(error.errorDescription().isEmpty());
    } catch (...) {
        ADD_FAILURE() << "not a FileError";
    }
}

// A run may outlive its claim on a task. Once the task is queued again, the old run must not mark
// it failed, set an error or move its progress, or the fresh entry would look finished before it
// started.
TEST_F(Pipeline, ACancelledRunLeavesATaskThatWasQueuedAgainAlone) {
    AsyncImageProcessingQueue real(settings.store(), nullptr, [this] { return now; });
    real.addTasks({QUrl::fromLocalFile(writeSource(Source::svg))}, ConversionSettings::defaults(),
                  u"Balanced"_s, false);
    const ProcessingTaskPtr task = real.tasks()[0];
    task->start();
    CancelToken token;
    const QFuture<void> done = real.processTask(task, task->conversionSettings(), u"Balanced"_s, token);
    // Cancelled and queued again before the run got past its first step.
    token.cancel();
    // Comes before settle(), so the old run finds the task both cancelled and reset when it goes
    // on.
    real.resetForReprocessing(task);
    ASSERT_TRUE(settle([&] { return done.isFinished(); }));
    EXPECT_EQ(task->state(), ProcessingState::queued);
    EXPECT_FALSE(task->error());
    EXPECT_EQ(task->progress(), 0.0);
    EXPECT_FALSE(task->result());
}

TEST_F(Pipeline, ASaveDialogAnsweredAfterItsTaskWasQueuedAgainWritesNothingAndAsksOnce) {
    AsyncImageProcessingQueue real(settings.store(), nullptr, [this] { return now; });
    real.setSandboxed(false);
    settings.store().setValue(u"saveLocation"_s, u"ask"_s);
    real.addTasks({QUrl::fromLocalFile(writeSource(Source::svg))}, ConversionSettings::defaults(),
                  u"Balanced"_s, false);
    const ProcessingTaskPtr task = real.tasks()[0];
    task->start();
    CancelToken token;
    const QFuture<void> first = real.processTask(task, task->conversionSettings(), u"Balanced"_s, token);
    ASSERT_TRUE(settle([&] { return panel.isOpen(); }));
    // Cancelling alone would still let the answer be written, as the table's save case shows;
    // resetting the task as well is what makes the old run give up its file.
    token.cancel();
    real.resetForReprocessing(task);
    const QString chosen = dir.filePath(u"chosen.svg"_s);
    panel.answer(chosen);
    ASSERT_TRUE(settle([&] { return first.isFinished(); }));
    EXPECT_FALSE(QFile::exists(chosen));
    EXPECT_EQ(task->state(), ProcessingState::queued);

    // The next run saves where the user chose, without a second dialog.
    task->start();
    // Takes a new token, because the first one stays cancelled and would end this run too.
    const QFuture<void> second =
        real.processTask(task, task->conversionSettings(), u"Balanced"_s, CancelToken());
    ASSERT_TRUE(settle([&] { return second.isFinished(); }));
    // Still one request after two runs, so the earlier answer was used again.
    EXPECT_EQ(panel.requests.size(), 1);
    EXPECT_EQ(task->state(), ProcessingState::completed);
    ASSERT_TRUE(task->result());
    EXPECT_EQ(task->result()->savedPath, QUrl::fromLocalFile(chosen));
    EXPECT_TRUE(QFile::exists(chosen));
}

namespace {

enum class WhileHeld { cancelAll, removeOne, clearAll };

struct HeldCase {
    const char* title;
    WhileHeld action;
};

class HeldSaves : public testing::TestWithParam<HeldCase>, public QueueFixture {
protected:
    QTemporaryDir dir;
    // Stands ready to record any dialog; these saves go beside their sources, so the list of
    // requests must stay empty.
    ScriptedSavePanel panel;
};

}  // namespace

// First start: three images finish while the save-permission sheet is up.
// Whatever the user cancels, removes or clears before answering gets no
// file, does not turn completed again and plays no sound.
TEST_P(HeldSaves, CancelledRemovedOrClearedTasksAreNotWrittenWhenTheSheetIsAnswered) {
    AsyncImageProcessingQueue real(settings.store(), nullptr, [this] { return now; });
    real.setSandboxed(false);
    int sounds = 0;
    real.setCompletionSound([&] { ++sounds; });
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    QList<QUrl> sources;
    for (const char* name : {"a", "b", "c"}) {
        const QString path = dir.filePath(QString::fromUtf8(name) + u".SVG"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sourceSVG);
        sources << QUrl::fromLocalFile(path);
    }
    // Hidden files are listed too, so a temporary file left behind by a write would be noticed.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Has to precede addTasks, which starts the tasks at once; otherwise an early one could save
    // before the hold is in place.
    real.holdAutoSaves(true);
    real.addTasks(sources, ConversionSettings::defaults(), u"Balanced"_s, true);
    const QList<ProcessingTaskPtr> tasks = real.tasks();
    // All three must have reached the hold, or the action below would hit a task that is still
    // converting and test another path.
    ASSERT_TRUE(settle([&] {
        return std::all_of(tasks.begin(), tasks.end(), [](const auto& t) { return t->awaitsSaveLocation(); });
    }));
    // Their rows say what they wait for.
    for (const ProcessingTaskPtr& t : tasks) {
        const TaskRowContent row = TaskRowContent::make(*t, false, {});
        EXPECT_EQ(row.stateText, u"Waiting for a save location"_s);
        EXPECT_FALSE(row.startTime);
    }

    QList<ProcessingState> states;
    switch (GetParam().action) {
        case WhileHeld::cancelAll:
            real.cancelAll();
            break;
        case WhileHeld::removeOne:
            real.removeTask(tasks[1]);
            break;
        case WhileHeld::clearAll:
            real.clearAll();
            break;
    }
    // States are noted after the action, and the signals are connected only then, so seen holds
    // nothing but changes that come from lifting the hold.
    for (const ProcessingTaskPtr& t : tasks) states << t->state();
    QList<ProcessingState> seen;
    for (const ProcessingTaskPtr& t : tasks)
        QObject::connect(t.get(), &ProcessingTask::stateChanged,
                         [&seen, raw = t.get()] { seen << raw->state(); });
    real.holdAutoSaves(false);
    ASSERT_TRUE(settle([&] { return !real.isProcessingActive(); }));
    drain();

    QStringList written = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Taking away the names that were there before leaves just what this run wrote.
    for (const QString& name : before) written.removeOne(name);
    written.sort();
    switch (GetParam().action) {
        case WhileHeld::cancelAll:
        case WhileHeld::clearAll:
            EXPECT_TRUE(written.isEmpty()) << written.join(u", "_s).toStdString();
            EXPECT_TRUE(seen.isEmpty());
            for (qsizetype i = 0; i < tasks.size(); ++i) EXPECT_EQ(tasks[i]->state(), states[i]) << i;
            EXPECT_EQ(sounds, 0);
            break;
        case WhileHeld::removeOne:
            // The other two go on as the user left them.
            EXPECT_EQ(written, (QStringList{u"a.svg"_s, u"c.svg"_s}));
            EXPECT_EQ(tasks[1]->state(), ProcessingState::failed);
            EXPECT_EQ(tasks[0]->state(), ProcessingState::completed);
            EXPECT_EQ(tasks[2]->state(), ProcessingState::completed);
            // One sound for each task that completes: a and c, but not the removed b.
            EXPECT_EQ(sounds, 2);
            break;
    }
    for (const ProcessingTaskPtr& t : tasks) EXPECT_FALSE(t->awaitsSaveLocation());
    EXPECT_TRUE(panel.requests.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Actions, HeldSaves,
                         testing::Values(HeldCase{"cancelAll", WhileHeld::cancelAll},
                                         HeldCase{"removeOne", WhileHeld::removeOne},
                                         HeldCase{"clearAll", WhileHeld::clearAll}),
                         [](const auto& info) { return std::string(info.param.title); });

// A task cancelled while its file waits for a pool thread gets no file.
TEST_F(Pipeline, AWriteStillWaitingForAThreadIsNotMadeForACancelledTask) {
    AsyncImageProcessingQueue real(settings.store(), nullptr, [this] { return now; });
    real.setSandboxed(false);
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    real.addTasks({QUrl::fromLocalFile(writeSource(Source::svg))}, ConversionSettings::defaults(),
                  u"Balanced"_s, false);
    const ProcessingTaskPtr task = real.tasks()[0];
    task->start();
    CancelToken token;
    // Keeps the pool busy so that the write can only queue up. It has to be in place before
    // autoSave is called, or the file might be written before the cancel.
    PoolBlocker busy(TaskPools::userInitiated());
    // Calls the save step directly with ready bytes, so no conversion has to pass through the
    // blocked pool first.
    const QFuture<AsyncImageProcessingQueue::SaveOutcome> saving =
        real.autoSave(sourceSVG, task, u"Balanced"_s, token);
    token.cancel();
    busy.release();
    ASSERT_TRUE(settle([&] { return saving.isFinished(); }));
    // The outcome tells a dropped save apart from one that was made, and the listing confirms that
    // only the source is there.
    EXPECT_TRUE(saving.result().dropped);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"drawing.SVG"_s});
}

namespace {

enum class WhileWriting { cancelAll, removeOne, clearAll };

struct UnderwayCase {
    const char* title;
    WhileWriting action;
    bool preserved;  // converted again into the file it was saved to before
};

class WriteUnderway : public testing::TestWithParam<UnderwayCase>, public QueueFixture {
protected:
    QTemporaryDir dir;
    ScriptedSavePanel panel;
};

// Holds a file's write in the pool, at its flush, until the test lets it go.
class HeldFlush {
public:
    explicit HeldFlush(const QString& folder) {
        // The hook sees every atomic write, so the folder's path with its closing slash limits the
        // hold to this test's files. Returning 0 lets the step go on as usual.
        setAtomicWriteFault([this, prefix = folder + u'/'](AtomicWriteStep step, const QString& path) {
            if (step == AtomicWriteStep::sync && path.startsWith(prefix)) {
                // Tells the test that the write has come this far, then blocks the pool's thread
                // until letGo() is called.
                m_reached.release();
                m_letGo.acquire();
            }
            return 0;
        });
    }
    ~HeldFlush() {
        // A test that stops early at a failed assertion still frees the waiting thread this way.
        // The hook is removed afterwards because it refers to this object.
        letGo();
        setAtomicWriteFault({});
    }
    // Does not block, so settle() can ask again and again. A true answer uses up the signal, and
    // asking once more would give false unless another flush arrives.
    bool reached() { return m_reached.tryAcquire(); }
    void letGo() {
        // Only the first call counts, so the destructor may repeat it. The large number of permits
        // lets later flushes in the folder pass without waiting.
        if (!std::exchange(m_released, true)) m_letGo.release(1000);
    }

private:
    QSemaphore m_reached, m_letGo;
    bool m_released = false;
};

}  // namespace

// Cancel All, Remove or Clear All while a task's file is being written in
// the pool: the file does not get its name, so no row says Cancelled (or is
// gone) with a whole new file on disk; a file kept from before keeps its
// bytes.
TEST_P(WriteUnderway, LeavesTheRowAndTheDiskAgreeing) {
    const UnderwayCase& c = GetParam();
    AsyncImageProcessingQueue real(settings.store(), nullptr, [this] { return now; });
    real.setSandboxed(false);
    int sounds = 0;
    real.setCompletionSound([&] { ++sounds; });
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    const QString source = dir.filePath(u"a.SVG"_s);
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sourceSVG);
    }
    const QString kept = dir.filePath(u"kept.svg"_s);
    if (c.preserved) {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<svg>kept</svg>");
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Set up before the task is added so that its first flush is caught. Being declared after the
    // queue, it is destroyed first and frees the thread before the queue goes away.
    HeldFlush held(dir.path());
    real.addTasks({QUrl::fromLocalFile(source)}, ConversionSettings::defaults(), u"Balanced"_s, true);
    const ProcessingTaskPtr task = real.tasks()[0];
    if (c.preserved) task->setPreservedSavePath(QUrl::fromLocalFile(kept));
    // At the flush the bytes are on their way but the file does not have its final name yet, which
    // is the last stretch where a cancel can still prevent it.
    ASSERT_TRUE(settle([&] { return held.reached(); }));
    ASSERT_TRUE(task->isInProgress());
    switch (c.action) {
        case WhileWriting::cancelAll:
            real.cancelAll();
            break;
        case WhileWriting::removeOne:
            real.removeTask(task);
            break;
        case WhileWriting::clearAll:
            real.clearAll();
            break;
    }
    // What the row shows right after the action is what it must still show once the write has been
    // let go.
    const ProcessingState shown = task->state();
    held.letGo();
    ASSERT_TRUE(settle([&] { return !real.isProcessingActive(); }));
    drain();

    // The same listing, hidden files included, means neither a new output nor a leftover temporary
    // file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    if (c.preserved) {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "<svg>kept</svg>");
    }
    EXPECT_EQ(task->state(), shown);
    EXPECT_FALSE(task->result());
    EXPECT_EQ(sounds, 0);
    // Cancelling keeps the task in the list, while removing and clearing take it out; the test's
    // own pointer keeps it readable either way.
    EXPECT_EQ(real.tasks().size(), c.action == WhileWriting::cancelAll ? 1 : 0);
    if (c.action != WhileWriting::clearAll) {
        EXPECT_TRUE(isUserCancelled(task->error()));
    }
}

INSTANTIATE_TEST_SUITE_P(Actions, WriteUnderway,
                         testing::Values(UnderwayCase{"cancelAll", WhileWriting::cancelAll, false},
                                         UnderwayCase{"removeOne", WhileWriting::removeOne, false},
                                         UnderwayCase{"clearAll", WhileWriting::clearAll, false},
                                         UnderwayCase{"cancelAllKeptFile", WhileWriting::cancelAll, true}),
                         [](const auto& info) { return std::string(info.param.title); });
