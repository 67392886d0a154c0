/*
 * Runs the saves asked for by previews one after another, from a queue of shared jobs. save
 * appends a job; startNext takes the front one, waits for its SVG and passes it to handOver, which
 * optimizes and measures on a worker thread and then gives the result to the processing queue on
 * the GUI thread. Each outcome ends in finish, which removes the job, settles its future and
 * starts the next. m_running keeps a single job in progress, so finish can rely on the front job
 * being its own.
 */
#include "preview/PreviewSaves.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPromise>
#include <QTimer>
#include <exception>
#include <utility>

#include "batch/AsyncImageProcessingQueue.h"
#include "settings/SVGOptimizationSettings.h"
#include "shell/Alerts.h"
#include "shell/GuiContinuation.h"
#include "shell/Log.h"
#include "shell/TaskPools.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/PipelineError.h"
#include "trace/session/TraceSession.h"
#include "trace/svg/SVGMetrics.h"

// Held by shared pointer, because the continuations still use the job after finish has taken it
// off the queue.
struct PreviewSaves::Job {
    explicit Job(Request r) : request(std::move(r)) {}
    Request request;
    QPromise<bool> promise;
};

PreviewSaves::PreviewSaves(AsyncImageProcessingQueue& queue) : QObject(&queue), m_queue(queue) {}

PreviewSaves& PreviewSaves::of(AsyncImageProcessingQueue& queue) {
    // The constructor makes the queue the parent, which is what this search finds later and what
    // deletes the object.
    if (auto* saves = queue.findChild<PreviewSaves*>(QString(), Qt::FindDirectChildrenOnly)) return *saves;
    return *new PreviewSaves(queue);
}

QFuture<bool> PreviewSaves::save(Request request) {
    auto job = std::make_shared<Job>(std::move(request));
    QFuture<bool> future = job->promise.future();
    job->promise.start();
    // Queued before startNext, which does nothing while another job runs; finish then gets to this
    // one.
    m_jobs.push_back(job);
    startNext();
    return future;
}

QList<QUrl> PreviewSaves::pendingOriginals() const {
    QList<QUrl> originals;
    for (const std::shared_ptr<Job>& job : m_jobs) originals.append(job->request.base.originalURL);
    return originals;
}

bool PreviewSaves::waitForAll(std::chrono::milliseconds timeout) {
    // allSaved is emitted only when a job ends, so an empty queue would otherwise wait out the
    // whole timeout.
    if (m_jobs.empty()) return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &PreviewSaves::allSaved, &loop, &QEventLoop::quit);
    limit.start(timeout);
    // Saves advance through continuations on this thread, which need a running event loop.
    loop.exec();
    return m_jobs.empty();
}

bool PreviewSaves::finishBeforeQuit(Alerts* alerts, std::chrono::milliseconds bound) {
    // While this is set, tellUnseen collects messages instead of emitting them; they are told
    // below, once the wait is over.
    m_quitting = true;
    const bool done = waitForAll(bound);
    m_quitting = false;
    if (!done) {
        qCCritical(Log::app(), "A save from the preview did not finish before quitting");
        if (alerts)
            alerts->run({QStringLiteral("A save from the preview could not finish."),
                         QStringLiteral("The image keeps the SVG it had before."),
                         Alerts::Style::warning,
                         {QStringLiteral("OK")}});
    }
    for (const QString& failure : std::exchange(m_quitFailures, {})) {
        qCCritical(Log::app()).noquote()
            << QStringLiteral("A save from the preview failed: %1").arg(Log::privateText(failure));
        if (alerts) alerts->run({saveErrorTitle, failure, Alerts::Style::warning, {QStringLiteral("OK")}});
    }
    return done;
}

QString PreviewSaves::failureText(const QString& fileName, const QString& reason) {
    return QStringLiteral("\u201C%1\u201D could not be saved: %2").arg(fileName, reason);
}

void PreviewSaves::tellUnseen(const QString& message) {
    if (m_quitting)
        m_quitFailures.append(message);
    else
        emit failedUnseen(message);
}

void PreviewSaves::keepUntilSaved(TraceSession* session) {
    if (!session) return;
    session->setParent(this);
    // With no job left, finish will not run to release the session, so it goes at once.
    if (m_jobs.empty()) {
        session->deleteLater();
        return;
    }
    m_kept.emplace_back(session);
}

void PreviewSaves::startNext() {
    if (m_running || m_jobs.empty()) return;
    m_running = true;
    const std::shared_ptr<Job> job = m_jobs.front();
    // Out of the job: the continuation holds the job, and Qt 6.4 keeps a
    // continuation as long as its future, so a job holding it would never go.
    QFuture<QByteArray> pending = std::exchange(job->request.svg, {});
    pending.then(guiContext(), guardedBy(this, [this, job](QFuture<QByteArray> traced) {
                     QByteArray svg;
                     try {
                         // Rethrows a failed trace's exception, which ends this save and lets the
                         // next one start.
                         svg = traced.result();
                     } catch (...) {
                         finish(job, false, std::current_exception());
                         return;
                     }
                     handOver(job, svg);
                 }));
}

void PreviewSaves::handOver(const std::shared_ptr<Job>& job, const QByteArray& svg) {
    // Read on the GUI thread and captured by value, so the worker does not touch the queue object.
    const auto optimizer = m_queue.optimizer();
    const SVGOptimizationSettings optimizerSettings =
        SVGOptimizationSettings::loadFromDefaults(m_queue.defaults());
    struct Outcome {
        QByteArray data;
        bool optimized = false;
        std::optional<qint64> preOptimizedSize;
        SVGMetrics::Measurement metrics;
    };
    const bool autoOptimize = job->request.autoOptimize;
    TaskPools::run(TaskPools::userInitiated(), [svg, autoOptimize, optimizer, optimizerSettings] {
        Outcome outcome{svg, false, std::nullopt, {}};
        if (autoOptimize && optimizer) {
            try {
                const QByteArray optimized = optimizer(svg, optimizerSettings, CancelToken());
                // Only a smaller result is taken: 10000 bytes reduced to 8000 are saved with
                // preOptimizedSize 10000, while a result of 10000 or more keeps the traced SVG and
                // leaves isOptimized false. An optimizer that throws is logged and likewise keeps
                // the traced SVG.
                if (optimized.size() < svg.size()) {
                    outcome.data = optimized;
                    outcome.optimized = true;
                    outcome.preOptimizedSize = svg.size();
                }
            } catch (const PipelineError& error) {
                qCCritical(Log::optimizer()).noquote()
                    << QStringLiteral("Optimization failed: %1").arg(error.errorDescription());
            } catch (const std::exception& error) {
                qCCritical(Log::optimizer()).noquote()
                    << QStringLiteral("Optimization failed: %1").arg(QString::fromUtf8(error.what()));
            }
        }
        // Counts of what is saved: a same-size result would otherwise keep the old ones.
        outcome.metrics = SVGMetrics::measure(outcome.data);
        return outcome;
    }).then(guiContext(), guardedBy(this, [this, job](QFuture<Outcome> done) {
                const Request& r = job->request;
                Outcome outcome;
                try {
                    outcome = done.result();
                } catch (...) {
                    // Out of memory, say: the save fails, the next ones still run.
                    finish(job, false, std::current_exception());
                    return;
                }
                // Starts as a copy of the shown result, so fields not set below, such as
                // originalURL, carry over.
                ProcessedImage n = r.base;
                n.usedPreset = r.presetName;
                n.usedSettings = r.settings ? r.settings : r.base.usedSettings;
                n.vectorData = outcome.data;
                n.vectorSize = outcome.data.size();
                n.isOptimized = outcome.optimized;
                n.preOptimizedSize = outcome.preOptimizedSize;
                n.pathCount = int(outcome.metrics.pathCount);
                n.colorCount = int(outcome.metrics.colorCount);
                if (!r.taskID) {
                    const bool applied = m_queue.updateResult(n, r.base.originalURL);
                    finish(job, applied, {}, applied ? QString() : removedReason);
                    return;
                }
                // The save is its own task's only: with that task gone it is
                // refused, never given to another task of the same file.
                ProcessingTaskPtr task;
                for (const ProcessingTaskPtr& t : m_queue.tasks())
                    if (t->id() == *r.taskID) task = t;
                if (!task) return finish(job, false, {}, removedReason);
                if (m_queue.updateResult(n, task)) return finish(job, true);
                // A refusal is put down to a running conversion unless the task is completed and
                // carries a saveError, which then gives the reason.
                QString refusal = convertingAgainReason;
                if (task->state() == ProcessingState::completed && task->result() &&
                    task->result()->saveError)
                    refusal = *task->result()->saveError;
                finish(job, false, {}, refusal);
            }));
}

// Ends the front job, which must be `job`: it is popped without a comparison, so each job may come
// here only once. An error fails the future; a refusal is an ordinary false result, with its
// reason in `refusal`.
void PreviewSaves::finish(const std::shared_ptr<Job>& job, bool applied, const std::exception_ptr& error,
                          const QString& refusal) {
    m_jobs.pop_front();
    m_running = false;
    // The window that asked may be gone: its continuation checks that
    // itself, and a failure nobody is left to see is told here.
    const ProcessedImage& base = job->request.base;
    // The message names the SVG: the file saved earlier, or else a name made from the source,
    // where photo.v2.png gives photo.v2.svg.
    const QString fileName = base.savedPath ? QFileInfo(base.savedPath->toLocalFile()).fileName()
                                            : QFileInfo(base.originalURL.toLocalFile()).completeBaseName() +
                                                  QStringLiteral(".svg");
    // Also true for a request that never named a requester.
    const bool unseen = !job->request.requester;
    if (!error && !applied) {
        qCCritical(Log::queue()).noquote()
            << QStringLiteral("Saving from the preview failed: %1").arg(refusal);
        if (unseen) tellUnseen(failureText(fileName, refusal));
    }
    if (error) {
        // A cancelled save is neither logged nor told, but its future still gets the exception.
        if (!isCancellation(error)) {
            QString reason = QStringLiteral("unknown error");
            try {
                std::rethrow_exception(error);
            } catch (const PipelineError& e) {
                reason = e.errorDescription();
            } catch (const std::exception& e) {
                reason = QString::fromUtf8(e.what());
            } catch (...) {
            }
            qCCritical(Log::queue()).noquote()
                << QStringLiteral("Saving from the preview failed: %1").arg(reason);
            if (unseen) tellUnseen(failureText(fileName, reason));
        }
        job->promise.setException(error);
    } else {
        job->promise.addResult(applied);
    }
    // The job is off the queue by now, so code reacting to the future already sees the reduced
    // pendingCount.
    job->promise.finish();
    if (m_jobs.empty()) {
        // Sessions kept for a closed window's save: none is waited for now.
        for (const QPointer<TraceSession>& kept : std::exchange(m_kept, {}))
            if (kept) kept->deleteLater();
        emit allSaved();
    }
    // Runs after failures too, or the saves behind a failed one would stay queued.
    startNext();
}
