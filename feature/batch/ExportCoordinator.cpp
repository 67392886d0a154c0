/*
 * Exports finished tasks as SVG files, one after another, with at most one export running per
 * coordinator. `start` creates the job and queues `runNext`, which takes a task; `svgData`
 * supplies its bytes, `taskDataReady` writes them and queues `runNext` again, and `finishJob`
 * publishes the outcome. `m_job` is the shared state: while it is set an export is running, and
 * the steps that arrive later check it first. Tracing happens on other threads, but its progress
 * and results come back to the coordinator's thread before they touch the job.
 */
#include "batch/ExportCoordinator.h"

#include <QFileInfo>
#include <utility>

#include "batch/AsyncImageProcessingQueue.h"
#include "batch/FileError.h"
#include "batch/OutputFileName.h"
#include "batch/SVGExport.h"
#include "shell/Log.h"
#include "shell/SoundManager.h"
#include "shell/TaskPools.h"
#include "trace/engines/ImageVectorizer.h"
#include "trace/errors/CancellationError.h"

using namespace Qt::StringLiterals;

double ExportCoordinator::Progress::fraction() const {
    if (total < 1) return 0.0;
    // NaN fails both comparisons and becomes 0. With 1 of 4 files completed and the current one
    // half done, the result is 1.5 / 4 = 0.375.
    const double current = currentFraction > 1.0 ? 1.0 : (currentFraction > 0.0 ? currentFraction : 0.0);
    return (current + completed) / total;
}

struct ExportCoordinator::Job {
    QList<ProcessingTaskPtr> tasks;
    ExportProfile profile = ExportProfile::standard;
    Destination destination;
    CancelToken cancel;
    // Index of the task to take next; while a task is being exported, its own index is `next - 1`.
    qsizetype next = 0;
    QList<QUrl> written;
    QList<std::pair<QString, QString>> failures;  // file name, description
    // Pool work of the current task, waited for if the coordinator goes.
    QFuture<QByteArray> trace;
    QFuture<QByteArray> optimize;
};

ExportCoordinator& ExportCoordinator::shared() {
    // Held by a plain pointer, so static teardown at exit does not run the destructor and its
    // waits.
    static ExportCoordinator* instance = [] {
        auto* coordinator = new ExportCoordinator();
        coordinator->setCompletionSound([] { SoundManager::shared().playCompleteSound(); });
        return coordinator;
    }();
    return *instance;
}

ExportCoordinator::ExportCoordinator(QObject* parent) : ExportCoordinator(Services(), parent) {}

ExportCoordinator::ExportCoordinator(Services services, QObject* parent)
    : QObject(parent), m_services(services) {}

ExportCoordinator::~ExportCoordinator() {
    if (!m_job) return;
    // Cancel before waiting, so that running work can stop early. Futures that were never assigned
    // count as finished and do not block.
    m_job->cancel.cancel();
    m_job->trace.waitForFinished();
    m_job->optimize.waitForFinished();
}

AsyncImageProcessingQueue& ExportCoordinator::queue() const {
    return m_services.queue ? *m_services.queue : AsyncImageProcessingQueue::shared();
}

void ExportCoordinator::setProgress(std::optional<Progress> progress) {
    // Equal values emit nothing, so listeners hear of real changes only.
    if (m_progress == progress) return;
    m_progress = std::move(progress);
    emit progressChanged();
}

void ExportCoordinator::setFailureMessage(std::optional<QString> message) {
    if (m_failureMessage == message) return;
    m_failureMessage = std::move(message);
    emit failureMessageChanged();
}

void ExportCoordinator::setExportedURLs(QList<QUrl> urls) {
    if (m_exportedURLs == urls) return;
    m_exportedURLs = std::move(urls);
    emit exportedURLsChanged();
}

// Returns a path, not a URL. The name is free only at the moment of the check, so the writer must
// be able to ask again, as `taskDataReady` arranges.
QString ExportCoordinator::uniqueURL(const QString& folder, const QString& fileName,
                                     const QString& keptSuffix) {
    const QString name = OutputFileName::oneComponent(fileName, fileName);
    const QString candidate = folder + u'/' + name;
    if (!OutputFileName::isTaken(candidate)) return candidate;
    const QString ext = OutputFileName::extension(name);
    const QString stem = ext.isEmpty() ? name : OutputFileName::stem(name);
    // Only the plain stem gives way to the number: the suffix and the extension stay.
    const bool keeps = !keptSuffix.isEmpty() && stem.endsWith(keptSuffix) && stem.size() > keptSuffix.size();
    // With kept suffix "-web", a taken "logo-web.svg" splits into head "logo" and tail "-web
    // (2).svg", giving "logo-web (2).svg". The size check above keeps the head from being empty.
    const QString head = keeps ? stem.chopped(keptSuffix.size()) : stem;
    for (qint64 n = 2;; ++n) {
        QString tail = (keeps ? keptSuffix : QString()) + u" ("_s + QString::number(n) + u')';
        if (!ext.isEmpty()) tail += u'.' + ext;
        const QString path = folder + u'/' + OutputFileName::fitted(head, tail);
        if (!OutputFileName::isTaken(path)) return path;
    }
}

// Builds on the saved file's name if there is one, otherwise on the source's: "a.b.png" becomes
// "a.b.svg". An existing profile suffix is stripped first, so that suffixes do not pile up when an
// exported file is exported again.
QString ExportCoordinator::exportFileName(const ProcessedImage& result, ExportProfile profile) {
    const QString base = result.savedPath
                             ? QFileInfo(result.savedPath->toLocalFile()).fileName()
                             : QFileInfo(result.originalURL.toLocalFile()).completeBaseName() + u".svg"_s;
    const QString name = profile.outputFileName(ExportProfile::strippingSuffix(base));
    // Too long for a file name: the name gives way, the profile's suffix stays.
    const QString tail = profile.suffix() + u'.' + OutputFileName::extension(name);
    if (!name.endsWith(tail)) return name;
    return OutputFileName::fitted(name.chopped(tail.size()), tail);
}

// Returns false, changing nothing, if an export is running, the application is quitting, or no
// task is completed with a result. True means the export was accepted; its outcome arrives later
// through the signals.
bool ExportCoordinator::start(const QList<ProcessingTaskPtr>& tasks, ExportProfile profile,
                              const Destination& destination) {
    if (m_job || TaskPools::quitBegun()) return false;
    QList<ProcessingTaskPtr> kept;
    for (const ProcessingTaskPtr& task : tasks)
        if (task && task->state() == ProcessingState::completed && task->result()) kept << task;
    if (kept.isEmpty()) return false;
    // Counted after filtering: three selected tasks of which one is completed may still go to a
    // single file.
    if (destination.kind == Destination::Kind::file && kept.size() > 1) return false;

    // Set before the setters below emit, so a listener that calls `start` from one of those
    // signals is refused.
    m_job = std::make_unique<Job>();
    m_job->tasks = kept;
    m_job->profile = profile;
    m_job->destination = destination;
    setProgress(Progress{profile, 0, int(kept.size()), kept.constFirst()->fileName(), 0.0});
    setExportedURLs({});
    setFailureMessage(std::nullopt);
    QMetaObject::invokeMethod(this, &ExportCoordinator::runNext, Qt::QueuedConnection);
    return true;
}

// Sets the token and nothing more. The job ends when `runNext` or `taskDataReady` next looks at
// it, and files already written stay and are reported.
void ExportCoordinator::cancel() {
    if (m_job) m_job->cancel.cancel();
}

void ExportCoordinator::runNext() {
    if (!m_job) return;
    Job& job = *m_job;
    // Quitting ends an export between two files.
    if (job.cancel.isCancelled() || TaskPools::quitBegun() || job.next >= job.tasks.size()) {
        finishJob();
        return;
    }
    const ProcessingTaskPtr task = job.tasks[job.next++];
    // A task that lost its result since the start ends the export.
    if (!task->result()) {
        finishJob();
        return;
    }
    exportTask(task, *task->result());
}

void ExportCoordinator::exportTask(const ProcessingTaskPtr& task, const ProcessedImage& result) {
    if (m_progress) {
        Progress progress = *m_progress;
        progress.currentName = task->fileName();
        progress.currentFraction = 0.0;
        setProgress(progress);
    }
    // Taking the future rather than its bytes lets failures and cancellation reach `taskDataReady`
    // too. `result` is captured by copy, so the write does not depend on the task keeping it.
    svgData(task, result).then(this, [this, task, result](QFuture<QByteArray> data) {
        taskDataReady(task, result, std::move(data));
    });
}

// Supplies the bytes for the current task. SVG sources and the standard profile reuse the existing
// vector data; other cases trace the source again with the profile's settings. Needs `m_job`, with
// `next` already advanced past this task.
QFuture<QByteArray> ExportCoordinator::svgData(const ProcessingTaskPtr& task, const ProcessedImage& result) {
    Job& job = *m_job;
    const bool svgSource = QFileInfo(task->sourceURL().path()).suffix().toLower() == u"svg"_s;
    if (svgSource || job.profile == ExportProfile::standard)
        return QtFuture::makeReadyFuture(result.vectorData);

    const ConversionSettings settings = job.profile.apply(task->conversionSettings());
    ImageVectorizer* vectorizer = m_services.vectorizer ? m_services.vectorizer : &ImageVectorizer::shared();
    const CancelToken cancel = job.cancel;
    const qsizetype index = job.next - 1;
    // Fractions come from the tracing thread; each reaches the GUI thread by
    // a queued call, dropped once the export has moved on.
    TraceEngine::Progress report = [this, index](double fraction) {
        QMetaObject::invokeMethod(
            this,
            [this, index, fraction] {
                // A late report for task 0 that arrives once `next` is 2 finds 2 - 1 = 1 and is
                // dropped, so it cannot move the next file's progress.
                if (!m_job || m_job->next - 1 != index || !m_progress) return;
                Progress progress = *m_progress;
                progress.currentFraction = fraction;
                setProgress(progress);
            },
            Qt::QueuedConnection);
    };
    const QString path = task->sourceURL().toLocalFile();
    // Loads and traces on the user-initiated pool; returns at once.
    job.trace = vectorizer->vectorize(path, settings, cancel, report);
    if (!task->conversionSettings().optimizeSVG) return job.trace;
    const ExportProfile profile = job.profile;
    // Runs on the coordinator's thread, so it may touch `m_job`. A failed or cancelled trace skips
    // this step and passes straight to `taskDataReady`; `unwrap` flattens the nested future into
    // one.
    return job.trace
        .then(this,
              [this, profile, cancel](const QByteArray& traced) {
                  QFuture<QByteArray> optimized = SVGExport::optimizedForExport(
                      traced, profile, cancel, m_services.optimizer, m_services.store);
                  // Stored so that the destructor can wait for the optimizer as well.
                  if (m_job) m_job->optimize = optimized;
                  return optimized;
              })
        .unwrap();
}

// Handles the end of one task. Cancellation finishes the whole job, while any other failure is
// recorded and the export goes on with the next file.
void ExportCoordinator::taskDataReady(const ProcessingTaskPtr& task, const ProcessedImage& result,
                                      QFuture<QByteArray> future) {
    if (!m_job) return;
    Job& job = *m_job;
    QByteArray data;
    std::optional<QString> failure;
    try {
        // Rethrows an exception stored in the future.
        data = future.result();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A cancelled trace ends the export without counting this task.
        if (isCancellation(error) || job.cancel.isCancelled()) {
            finishJob();
            return;
        }
        failure = describeError(error, u"An unknown error occurred."_s);
    }
    // Data that arrived despite a cancel is not written.
    if (!failure && job.cancel.isCancelled()) {
        finishJob();
        return;
    }

    if (!failure) {
        // Starts out as success with the chosen path; the file branch replaces it only on error.
        std::variant<QString, FileError> written = job.destination.path;
        if (job.destination.kind == Destination::Kind::file) {
            if (std::optional<FileError> error = writeFileAtomically(job.destination.path, data))
                written = *error;
        } else {
            // A name of the folder taken only once the whole file is there,
            // never one another file took meanwhile.
            const auto free = [folder = job.destination.path, name = exportFileName(result, job.profile),
                               suffix = job.profile.suffix()] { return uniqueURL(folder, name, suffix); };
            // `free` is called for the first candidate and also handed over, so a new name can be
            // found if that one is taken meanwhile.
            written = writeNewFileAtomically(free(), data, free);
        }
        if (const auto* error = std::get_if<FileError>(&written)) {
            // The system's own words ("File name too long"), not Qt's "Unknown error".
            failure = error->errorDescription();
        } else {
            const QString target = std::get<QString>(written);
            job.written << QUrl::fromLocalFile(target);
            qCInfo(Log::files()).noquote() << u"Exported %1 to %2"_s.arg(job.profile.rawValue(), target);
            // Only a standard export to a chosen file becomes the task's saved file in the queue.
            // Folder exports and other profiles leave the task's result as it was.
            if (job.destination.kind == Destination::Kind::file && job.profile == ExportProfile::standard) {
                ProcessedImage saved = result;
                saved.savedPath = QUrl::fromLocalFile(target);
                saved.saveError = std::nullopt;
                queue().updateResult(saved, task);
            }
        }
    }
    if (failure) {
        qCCritical(Log::files()).noquote() << u"Export of %1 failed: %2"_s.arg(task->fileName(), *failure);
        job.failures.append({task->fileName(), *failure});
    }
    // Failed files count as completed too, so the bar still reaches the end.
    if (m_progress) {
        Progress progress = *m_progress;
        ++progress.completed;
        setProgress(progress);
    }
    // Queued rather than called, so the stack does not grow with the number of files and a cancel
    // can be handled in between.
    QMetaObject::invokeMethod(this, &ExportCoordinator::runNext, Qt::QueuedConnection);
}

// Publishes the results while the job still exists, then drops it. The reset comes before the last
// two signals so that a listener to `exportFinished` can start another export.
void ExportCoordinator::finishJob() {
    if (!m_job) return;
    const Job& job = *m_job;
    setExportedURLs(job.written);
    if (job.failures.isEmpty()) {
        // The sound needs a clean run: no failures, at least one file written and no cancel.
        if (!job.written.isEmpty() && !job.cancel.isCancelled() && m_playCompleteSound) m_playCompleteSound();
    } else if (job.failures.size() == 1) {
        setFailureMessage(job.failures[0].first + u": "_s + job.failures[0].second);
    } else {
        // The total is the number of accepted tasks, including those a cancel left unreached. Name
        // and description go in through one `arg` call, so a "%4" inside a file name is not taken
        // for a placeholder.
        setFailureMessage(
            u"%1 of %2 files could not be exported. The first failure: %3: %4"_s.arg(job.failures.size())
                .arg(job.tasks.size())
                .arg(job.failures[0].first, job.failures[0].second));
    }
    m_job.reset();
    setProgress(std::nullopt);
    emit exportFinished();
}
