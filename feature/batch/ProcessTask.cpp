// The conversion of one started task: thumbnail, read, trace (or take the
// SVG), optimize, save, complete. Each blocking step runs on the
// user-initiated pool; the next step continues on the GUI thread, the only
// place the task and the queue are touched.

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QUnhandledException>

#include "batch/AsyncImageProcessingQueue.h"
#include "batch/FileError.h"
#include "batch/Thumbnails.h"
#include "batch/UserCancelledError.h"
#include "batch/VectorizerError.h"
#include "settings/SVGOptimizationSettings.h"
#include "shell/Log.h"
#include "shell/TaskPools.h"
#include "trace/engines/ImageVectorizer.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/VectorizationError.h"

using namespace Qt::StringLiterals;

namespace {

// The exception a pool future ended with, unwrapped.
template <typename T>
std::exception_ptr failureOf(QFuture<T>& future, T* value) {
    // result() rethrows what the job threw. Qt wraps an exception that is not a QException in
    // QUnhandledException, so the inner one is taken out; otherwise the later checks by type would
    // see only the wrapper. A null return means `value` has been filled.
    try {
        *value = future.result();
    } catch (const QUnhandledException& unhandled) {
        return unhandled.exception() ? unhandled.exception() : std::current_exception();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Stopped from below or by the user.
bool isCancelled(const std::exception_ptr& error) {
    return isCancellation(error) || isUserCancelled(error);
}

QString describe(const std::exception_ptr& error) {
    return describeError(error, u"The operation couldn\u2019t be completed."_s);
}

// Case name, and the quoted message of the two cases that carry one.
QString caseText(const VectorizationError& error) {
    static const char* const names[] = {"shapewellFailed",   "requiresPreprocessing", "invalidImage",
                                        "shapewellNotFound", "outputNotFound",        "noSubjectFound"};
    // Indexed by the enum's value, so the table must list the names in the order of
    // VectorizationError::Kind; a new kind needs an entry here.
    const QString name = QString::fromLatin1(names[int(error.kind())]);
    switch (error.kind()) {
        case VectorizationError::Kind::shapewellFailed:
        case VectorizationError::Kind::requiresPreprocessing:
            return name + u"(\""_s + error.message() + u"\")"_s;
        default:
            return name;
    }
}

// The file as the pipeline reads it: an SVG whole, a raster only opened
// and sized (the tracer reads it itself).
struct SourceFile {
    QByteArray svg;
    qint64 size = 0;
};

// Runs on the pool, so it takes plain values and reports failure by throwing, which reaches the
// GUI thread through the future. Opening a raster that is not read here still lets an unreadable
// file fail before tracing begins.
SourceFile readSource(const QString& path, bool whole) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileError::fromDevice(file, path);
    SourceFile source;
    if (whole) {
        source.svg = file.readAll();
        // readAll returns whatever it got before an error, so only error() tells a broken read
        // from a short or empty file.
        if (file.error() != QFileDevice::NoError) throw FileError::fromDevice(file, path);
        source.size = source.svg.size();
    } else {
        source.size = file.size();
    }
    return source;
}

// Carries one task through the steps, each started by the continuation of the one before. Those
// continuations hold a shared_ptr to the run, which keeps it alive between steps, so it must be
// created with make_shared before begin() is called. Every path ends in complete(), cancelled(),
// failed() or abandon(), and each of these finishes m_done.
class PipelineRun final : public std::enable_shared_from_this<PipelineRun> {
public:
    PipelineRun(AsyncImageProcessingQueue& queue, ProcessingTaskPtr task, ConversionSettings settings,
                QString presetName, CancelToken cancel)
        : m_queue(&queue),
          m_task(std::move(task)),
          m_settings(std::move(settings)),
          m_presetName(std::move(presetName)),
          m_cancel(std::move(cancel)) {
        // Started at construction, so the future already counts as running when it is handed out.
        m_done.start();
    }

    QFuture<void> future() { return m_done.future(); }

    // Continuations given this object run on its thread, which is what lets them touch the task
    // and the queue.
    static QObject* context() { return AsyncImageProcessingQueue::guiThreadContext(); }

    void begin() {
        // A token cancelled before the start ends the run synchronously, so the future can be
        // finished by the time processTask returns it.
        if (m_cancel.isCancelled()) return cancelled();
        // A thumbnail that could not be made never holds the run up.
        Thumbnails::loadThumbnail(m_task, context(), m_cancel)
            .then(context(), [self = shared_from_this()](QFuture<void>) {
                // The queue may have been destroyed while the step ran. Each continuation checks
                // this before anything else, because the methods it goes on to call use m_queue
                // unchecked.
                if (!self->m_queue) return self->abandon();
                self->read();
            });
    }

private:
    void read() {
        // Progress moves in fixed marks: 0.1 from the task's start(), 0.2 here, 0.8 once there is
        // an SVG, and 1.0 at the end.
        advance(0.2);
        // The path is copied out here because the pool job must not reach into the task.
        const QString path = m_task->sourceURL().toLocalFile();
        m_isSVGInput = QFileInfo(path).suffix().toLower() == u"svg"_s;
        const bool whole = m_isSVGInput;
        TaskPools::run(TaskPools::userInitiated(), [path, whole] {
            return readSource(path, whole);
        }).then(context(), [self = shared_from_this()](QFuture<SourceFile> read) {
            if (!self->m_queue) return self->abandon();
            SourceFile source;
            // readSource takes no cancel token, so an error at this point is a read failure and
            // needs no test for cancellation.
            if (const auto error = failureOf(read, &source)) return self->failed(error);
            self->m_sourceSize = source.size;
            self->obtainSVG(std::move(source.svg));
        });
    }

    void obtainSVG(QByteArray svg) {
        // An SVG source needs no tracing and skips the vectorizer, so it converts even when there
        // is none. For a raster `svg` is empty here.
        if (m_isSVGInput) return haveSVG(std::move(svg));
        ImageVectorizer* vectorizer = m_queue->vectorizer();
        if (!vectorizer) return failed(std::make_exception_ptr(VectorizerError::notInitialized()));
        const QString path = m_task->sourceURL().toLocalFile();
        // Loads and traces on the user-initiated pool; returns at once.
        vectorizer->vectorize(path, m_settings, m_cancel)
            .then(context(), [self = shared_from_this()](QFuture<QByteArray> traced) {
                if (!self->m_queue) return self->abandon();
                QByteArray svg;
                if (const auto error = failureOf(traced, &svg))
                    return isCancelled(error) ? self->cancelled() : self->failed(error);
                self->haveSVG(std::move(svg));
            });
    }

    void haveSVG(QByteArray svg) {
        m_svg = std::move(svg);
        advance(0.8);
        // An SVG source reaches this point without having passed a cancellation check since
        // begin().
        if (m_cancel.isCancelled()) return cancelled();
        if (!m_settings.optimizeSVG) return save();
        const SVGOptimizationSettings options =
            SVGOptimizationSettings::loadFromDefaults(m_queue->defaults());
        m_task->startOptimizing();
        m_queue->scheduleAggregateRefresh();
        // The job gets its own copies of the optimizer, bytes, options and token, so it does not
        // depend on the queue or this run while it works. m_svg stays in place for the size
        // comparison and as the result to fall back on.
        TaskPools::run(TaskPools::userInitiated(), [optimizer = m_queue->optimizer(), svg = m_svg, options,
                                                    cancel = m_cancel] {
            return optimizer(svg, options, cancel);
        }).then(context(), [self = shared_from_this()](QFuture<QByteArray> optimized) {
            if (!self->m_queue) return self->abandon();
            QByteArray smaller;
            if (const auto error = failureOf(optimized, &smaller)) {
                // Only a cancellation ends the run here. Any other optimizer failure is logged and
                // the unoptimized SVG goes on to be saved.
                if (isCancelled(error)) return self->cancelled();
                qCCritical(Log::queue()).noquote()
                    << u"SVG optimization failed: %1"_s.arg(Log::privateText(describe(error)));
            } else if (smaller.size() < self->m_svg.size()) {
                qCInfo(Log::queue()).noquote()
                    << u"Optimized SVG: %1 → %2 bytes"_s.arg(self->m_svg.size()).arg(smaller.size());
                // Taken before m_svg is replaced. Going from 1000 to 700 bytes records 1000 here
                // and keeps the 700; a result of 1000 or more is dropped and the task is not
                // marked as optimized.
                self->m_preOptimizedSize = self->m_svg.size();
                self->m_svg = std::move(smaller);
                self->m_isOptimized = true;
            }
            // The last look at the token in this class; it also covers a cancel that arrived while
            // the optimizer was finishing or failing.
            if (self->m_cancel.isCancelled()) return self->cancelled();
            self->save();
        });
    }

    // From here on nothing stops the run: saving and completion finish.
    void save() {
        if (!isCurrentRun()) return abandon();  // no file for a result nobody takes
        // Without auto-save the task still completes, with neither a saved path nor a save error.
        if (!m_queue->isAutoSaveEnabled()) return complete({});
        m_queue->autoSave(m_svg, m_task, m_presetName, m_cancel)
            .then(context(),
                  [self = shared_from_this()](QFuture<AsyncImageProcessingQueue::SaveOutcome> saved) {
                      if (!self->m_queue) return self->abandon();
                      AsyncImageProcessingQueue::SaveOutcome outcome;
                      // A failed save does not fail the task: it completes with the SVG in memory
                      // and the error text in its result.
                      if (failureOf(saved, &outcome))
                          outcome = {std::nullopt, AsyncImageProcessingQueue::kNotSavedText};
                      // Nothing was written for a task that left the run while its save waited.
                      if (outcome.dropped) return self->isCurrentRun() ? self->cancelled() : self->abandon();
                      self->complete(outcome);
                  });
    }

    // A task the queue cancelled and queued again while this run was still
    // winding down belongs to its next run: this one leaves it alone.
    bool ownsTask() const { return m_task->state() != ProcessingState::queued; }
    // Still listed and still running this conversion: not cancelled,
    // removed, cleared or queued again.
    bool isCurrentRun() const { return m_task->isInProgress() && m_queue->contains(m_task); }

    // A task that was queued again keeps its own progress, but the totals are refreshed either
    // way.
    void advance(double progress) {
        if (ownsTask()) m_task->setProgress(progress);
        m_queue->scheduleAggregateRefresh();
    }

    void complete(const AsyncImageProcessingQueue::SaveOutcome& saved) {
        // A task cancelled or removed meanwhile stays as the user left it:
        // not completed again, no sound.
        if (!isCurrentRun()) return abandon();
        // An SVG source records no conversion settings, since no tracing used them. The vector
        // size is taken from m_svg as it stands now, after any optimization.
        const ProcessedImage result(
            m_task->sourceURL(), m_svg, std::nullopt, m_sourceSize, m_svg.size(), saved.savedPath,
            m_presetName, m_isSVGInput ? std::nullopt : std::optional<ConversionSettings>(m_settings),
            m_isOptimized, m_preOptimizedSize, saved.saveError);
        // Cleared only on completion; cancelled() and failed() leave the preserved path on the
        // task.
        m_task->setPreservedSavePath(std::nullopt);
        m_task->complete(result);
        // Comes after the task has changed state, so the new totals already count it as completed.
        m_queue->refreshAggregatesNow();
        m_queue->measureResultMetrics(m_task);
        m_queue->playCompleteSound();
        qCInfo(Log::queue()).noquote()
            << u"Successfully processed: %1"_s.arg(Log::privateText(m_task->fileName()));
        // Finished last, so whoever waits on the future finds the task and the totals up to date.
        m_done.finish();
    }

    // The queue went away mid-run, or the task is no longer this run's:
    // nothing more is touched.
    void abandon() { m_done.finish(); }

    void cancelled() {
        // A task that is no longer in progress keeps the state it was given; only a running one is
        // marked as cancelled.
        if (m_task->isInProgress()) m_task->fail(std::make_exception_ptr(UserCancelledError()));
        m_queue->refreshAggregatesNow();
        qCInfo(Log::queue()).noquote()
            << u"Cancelled conversion of %1"_s.arg(Log::privateText(m_task->fileName()));
        m_done.finish();
    }

    void failed(const std::exception_ptr& error) {
        // The task may have been cancelled and queued again while the failing step ran, and this
        // error must not be put on its next run.
        if (!ownsTask()) return abandon();
        m_task->fail(error);
        m_queue->refreshAggregatesNow();
        const QString name = m_task->fileName();
        const QString description = describe(error);
        qCCritical(Log::queue()).noquote()
            << u"Failed to process %1: %2"_s.arg(Log::privateText(name), Log::privateText(description));
        qCCritical(Log::queue()).noquote() << u"Error processing %1: %2"_s.arg(name, description);
        // An exception_ptr shows its type only when rethrown. Errors of other types end in the
        // empty handler, as the general lines above have already logged them.
        try {
            std::rethrow_exception(error);
        } catch (const VectorizationError& vectorization) {
            qCCritical(Log::queue()).noquote()
                << u"VectorizationError details: %1"_s.arg(Log::privateText(caseText(vectorization)));
            qCCritical(Log::queue()).noquote() << u"VectorizationError type: %1"_s.arg(description);
            switch (vectorization.kind()) {
                case VectorizationError::Kind::shapewellFailed:
                    qCCritical(Log::queue()).noquote()
                        << u"Shapewell failed: %1"_s.arg(Log::privateText(vectorization.message()));
                    qCCritical(Log::queue()).noquote()
                        << u"Shapewell failed: %1"_s.arg(vectorization.message());
                    break;
                case VectorizationError::Kind::requiresPreprocessing:
                    qCCritical(Log::queue()).noquote()
                        << u"Preprocessing required: %1"_s.arg(Log::privateText(vectorization.message()));
                    qCCritical(Log::queue()).noquote()
                        << u"Preprocessing required: %1"_s.arg(vectorization.message());
                    break;
                default:
                    qCCritical(Log::queue()).noquote()
                        << u"Other error: %1"_s.arg(Log::privateText(description));
                    qCCritical(Log::queue()).noquote() << u"Other error: %1"_s.arg(description);
                    break;
            }
        } catch (...) {
        }
        m_done.finish();
    }

    // Turns null by itself when the queue is destroyed, which is what the continuations test for.
    QPointer<AsyncImageProcessingQueue> m_queue;
    ProcessingTaskPtr m_task;
    ConversionSettings m_settings;
    QString m_presetName;
    CancelToken m_cancel;
    QPromise<void> m_done;

    bool m_isSVGInput = false;
    qint64 m_sourceSize = 0;
    // The best SVG so far: the source or traced one at first, then the optimized one if that is
    // smaller.
    QByteArray m_svg;
    bool m_isOptimized = false;
    // Set only together with m_isOptimized, so it is empty whenever optimization was off, failed
    // or saved nothing.
    std::optional<qint64> m_preOptimizedSize;
};

}  // namespace

QFuture<void> AsyncImageProcessingQueue::processTask(const ProcessingTaskPtr& task,
                                                     const ConversionSettings& settings,
                                                     const QString& presetName, const CancelToken& cancel) {
    auto run = std::make_shared<PipelineRun>(*this, task, settings, presetName, cancel);
    // Taken before begin(), which may finish the run at once. The future carries no outcome:
    // success, failure and cancellation are read from the task. The local `run` can go out of
    // scope because the pending continuations hold the object.
    QFuture<void> done = run->future();
    run->begin();
    return done;
}
