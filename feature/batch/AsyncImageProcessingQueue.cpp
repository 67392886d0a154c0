/*
 * Converts a list of images to SVG with a bounded number of workers, which are not threads but
 * chains of GUI-thread callbacks. startProcessing() launches them; a worker picks the first queued
 * task, waits until its memory need is known and fits the budget, posts the conversion and goes on
 * from its completion callback. Size probes, re-optimization and metric measurement run on thread
 * pools and report back through guiThreadContext(). Handles with cancel tokens and serial numbers
 * tie late endings to the right conversion, and changes of task state lead to a refresh that
 * recounts totals and batch timing from the list.
 */
#include "batch/AsyncImageProcessingQueue.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPromise>
#include <QUnhandledException>
#include <algorithm>
#include <cmath>

#include "batch/AppSandbox.h"
#include "batch/FileError.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "batch/UserCancelledError.h"
#include "settings/SVGOptimizationSettings.h"
#include "shell/GuiContinuation.h"
#include "shell/Log.h"
#include "shell/SettingsStore.h"
#include "shell/SoundManager.h"
#include "shell/TaskPools.h"
#include "trace/engines/ImageVectorizer.h"
#include "trace/errors/ImageTooLargeError.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/input/TraceMemoryBudget.h"
#include "trace/svg/SVGMetrics.h"
#include "trace/tools/ExternalSVGOptimizer.h"

using namespace Qt::StringLiterals;

namespace {

const QString kMaxConcurrentOperationsKey = u"maxConcurrentOperations"_s;
const QString kAutoSaveEnabledKey = u"autoSaveEnabled"_s;

// Writes `value` and emits `changed` only when it differs.
template <typename T, typename Signal>
void assign(AsyncImageProcessingQueue* queue, T& field, const T& value, Signal changed) {
    if (field == value) return;
    // Stored before the signal goes out, so a directly connected slot reads the new value here,
    // while fields assigned later in the same refresh still hold their old ones.
    field = value;
    emit(queue->*changed)();
}

QString describe(const std::exception_ptr& error) {
    return describeError(error, u"The operation couldn\u2019t be completed."_s);
}

}  // namespace

AsyncImageProcessingQueue& AsyncImageProcessingQueue::shared() {
    // Created with new and not deleted, so no destructor runs during static destruction, when Qt's
    // application object may already be gone.
    static AsyncImageProcessingQueue* queue = [] {
        auto* created = new AsyncImageProcessingQueue(SettingsStore::shared(), &ImageVectorizer::shared());
        // A first call from another thread would leave the queue belonging to that thread, and its
        // queued calls would run there. moveToThread() must be called from the object's current
        // thread, which holds here because it was just created on it.
        if (auto* app = QCoreApplication::instance(); app && created->thread() != app->thread())
            created->moveToThread(app->thread());
        return created;
    }();
    return *queue;
}

AsyncImageProcessingQueue::AsyncImageProcessingQueue(SettingsStore& store, ImageVectorizer* vectorizer,
                                                     Clock clock, Processor processor, QObject* parent)
    : QObject(parent),
      m_store(&store),
      m_vectorizer(vectorizer),
      m_clock(std::move(clock)),
      m_processor(std::move(processor)) {
    if (!m_processor) {
        // The fallback gets the queue as an argument rather than capturing it, so a processor
        // passed in has the same access as this one.
        m_processor = [](AsyncImageProcessingQueue& queue, const ProcessingTaskPtr& task,
                         const ConversionSettings& settings, const QString& presetName,
                         const CancelToken& cancel) {
            return queue.processTask(task, settings, presetName, cancel);
        };
    }
    m_optimizer = [](const QByteArray& svg, const SVGOptimizationSettings& settings,
                     const CancelToken& cancel) {
        return ExternalSVGOptimizer::shared().optimize(svg, settings, cancel);
    };
    m_completionSound = [] { SoundManager::shared().playCompleteSound(); };
    m_sandboxed = AppSandbox::isSandboxed();
    m_bookmarks = &SecurityScopedBookmarkManager::shared();
    m_sizeProbe = [](const QString& path) { return ImageFileDecoder::probeSize(path); };
    // Captures the store pointer and not the queue; the store must outlive the queue in any case,
    // since the settings getters read it too.
    m_memoryBudget = [store = m_store] { return TraceMemoryBudget::budget(*store); };
    m_drainTimer.setSingleShot(true);
    connect(&m_drainTimer, &QTimer::timeout, this, &AsyncImageProcessingQueue::delayedRefresh);
}

AsyncImageProcessingQueue::~AsyncImageProcessingQueue() {
    // Conversions still running end on their own; nothing waits for them.
    for (const ConversionHandle& handle : std::as_const(m_runningTasks)) handle.token.cancel();
    // A run cut short still finishes its future; a QPromise destroyed unfinished would cancel it
    // instead. Between runs the pointer is null.
    if (m_runFinished) m_runFinished->finish();
}

QObject* AsyncImageProcessingQueue::guiThreadContext() {
    return guiContext();
}

QDateTime AsyncImageProcessingQueue::now() const {
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

double AsyncImageProcessingQueue::savingsPercentage() const {
    // Guards the division while nothing is completed. The result may be negative: 1000 bytes
    // turned into 250 give 75.0, turned into 1500 they give -50.0.
    if (m_totalOriginalBytes < 1) return 0.0;
    return double(m_totalOriginalBytes - m_totalVectorBytes) / double(m_totalOriginalBytes) * 100.0;
}

int AsyncImageProcessingQueue::maxConcurrentOperations() const {
    if (!m_store->contains(kMaxConcurrentOperationsKey)) return 4;
    // A hand-edited huge value would make that many workers.
    const qint64 stored = m_store->intValue(kMaxConcurrentOperationsKey, 4);
    // Clamped as a 64-bit value before the narrowing, so a number beyond the range of int cannot
    // wrap. A stored 0 or -3 becomes 1, which keeps at least one worker in a run.
    return int(std::clamp<qint64>(stored, 1, kMaxWorkers));
}

bool AsyncImageProcessingQueue::isAutoSaveEnabled() const {
    if (!m_store->contains(kAutoSaveEnabledKey)) return true;
    return m_store->boolValue(kAutoSaveEnabledKey, true);
}

void AsyncImageProcessingQueue::setOptimizer(Optimizer optimizer) {
    m_optimizer = std::move(optimizer);
}

void AsyncImageProcessingQueue::setFootprintEstimator(FootprintEstimator estimator) {
    m_footprintEstimator = std::move(estimator);
    // Cached footprints came from the previous estimator. Probed sizes may stay, because they do
    // not depend on it.
    m_footprints.clear();
}

void AsyncImageProcessingQueue::setSizeProbe(SizeProbe probe) {
    m_sizeProbe = std::move(probe);
    m_footprints.clear();
    // Footprints are derived from probed sizes, so both caches go together; clearing only one
    // would keep answers of the old probe alive.
    m_probedSizes.clear();
}

void AsyncImageProcessingQueue::setMemoryBudget(MemoryBudget budget) {
    m_memoryBudget = std::move(budget);
    // Without this a new budget would go unnoticed until the running conversions had ended,
    // because admissionBudget() keeps its snapshot that long.
    m_budgetSnapshot.reset();
}

// Sums the needs that worker() entered when it started its conversions. An entry stays until its
// conversion has really ended, even after a cancel.
qint64 AsyncImageProcessingQueue::admittedBytes() const {
    qint64 total = 0;
    for (const qint64 bytes : m_admitted) total += bytes;
    return total;
}

void AsyncImageProcessingQueue::setCompletionSound(std::function<void()> play) {
    m_completionSound = std::move(play);
}

void AsyncImageProcessingQueue::playCompleteSound() const {
    if (m_completionSound) m_completionSound();
}

void AsyncImageProcessingQueue::setTasks(QList<ProcessingTaskPtr> tasks) {
    // The signal goes out even for an equal list, and the counts are still the old ones at that
    // moment; the callers here refresh the aggregates right after.
    m_tasks = std::move(tasks);
    emit tasksChanged();
}

// MARK: adding and running

void AsyncImageProcessingQueue::addTasks(const QList<QUrl>& urls, const ConversionSettings& settings,
                                         const QString& presetName, bool start) {
    // What reaches the queue once the quit has begun is not listed.
    if (TaskPools::quitBegun()) {
        qCDebug(Log::queue()).noquote() << u"Quitting: %1 tasks not added"_s.arg(urls.size());
        return;
    }
    qCInfo(Log::queue()).noquote() << u"Adding %1 tasks to processing queue"_s.arg(urls.size());
    QList<ProcessingTaskPtr> added;
    added.reserve(urls.size());
    for (const QUrl& url : urls) added.append(ProcessingTaskPtr::create(url, settings, presetName, m_clock));
    setTasks(m_tasks + added);
    refreshAggregatesNow();
    if (start) {
        // Queued, so addTasks() returns before a worker runs and the caller can finish its own
        // work first. With the queue as context, the call is dropped if the queue is destroyed.
        QMetaObject::invokeMethod(
            this, [this] { startProcessing(); }, Qt::QueuedConnection);
    }
}

QFuture<void> AsyncImageProcessingQueue::startProcessing() {
    if (TaskPools::quitBegun()) return QtFuture::makeReadyFuture();
    const int n = maxConcurrentOperations();
    if (m_isProcessingActive) {
        // The flag makes workerEnded() start another round. The future returned here is already
        // finished, so it tells the caller nothing about when the added work ends. The worker
        // count read above is not applied either: a changed setting counts from the next run.
        m_hasWorkArrivedMidDrain = true;
        qCDebug(Log::queue()).noquote()
            << u"Processing already active; folding the new work into the current run"_s;
        return QtFuture::makeReadyFuture();
    }
    m_isProcessingActive = true;
    m_runWork.emplace();
    qCDebug(Log::queue()).noquote() << u"Starting processing with %1 concurrent operations"_s.arg(n);
    m_runWorkerCount = n;
    // N traces at once, and thumbnails and file reads never wait behind them.
    TaskPools::ensureThreads(TaskPools::userInitiated(), n + 2);
    m_runFinished = std::make_shared<QPromise<void>>();
    m_runFinished->start();
    // Taken before the workers start: with nothing queued they end inside runWorkers(), and
    // workerEnded() then finishes and releases the promise before this method returns.
    QFuture<void> finished = m_runFinished->future();
    runWorkers();
    return finished;
}

void AsyncImageProcessingQueue::runWorkers() {
    m_hasWorkArrivedMidDrain = false;
    // Set to the full number before the first worker runs, because worker() may end at once.
    // Counting up in the loop would let the first of three idle workers bring the count to zero
    // and close the run early.
    m_liveWorkers = m_runWorkerCount;
    for (int i = 0; i < m_runWorkerCount; ++i) worker();
}

ProcessingTaskPtr AsyncImageProcessingQueue::firstQueuedTask() const {
    // Takes tasks in list order. One that was cancelled and queued again is passed over while its
    // old conversion winds down, so a worker does not start a second one beside it.
    for (const auto& task : m_tasks)
        if (task->state() == ProcessingState::queued && !hasUnfinishedConversion(task->id())) return task;
    return {};
}

bool AsyncImageProcessingQueue::hasUnfinishedConversion(const QUuid& taskId) const {
    // The map goes from serial to task id, so an old and a new conversion of one task can both be
    // listed; looking up a task therefore means searching the values.
    return std::find(m_unfinished.cbegin(), m_unfinished.cend(), taskId) != m_unfinished.cend();
}

// One pick-up of a worker. Taking the task, starting it and storing its
// handle happen in one go on the GUI thread, so no two workers take one task.
void AsyncImageProcessingQueue::worker() {
    // Once the quit has begun a worker finds no task and ends, which lets the run wind down
    // through workerEnded().
    const ProcessingTaskPtr task = TaskPools::quitBegun() ? ProcessingTaskPtr() : firstQueuedTask();
    if (!task) {
        workerEnded();
        return;
    }
    // Parked while the size is probed, and woken when the probe ends (which
    // may be at once, from within: Qt runs a continuation on a finished
    // future where it is attached).
    ++m_parkedWorkers;
    const std::optional<qint64> probed = admissionNeed(task);
    if (!probed) {
        // The tasks the other workers will look at next are probed meanwhile.
        probeQueuedSizes(m_runWorkerCount);
        return;
    }
    // The need was known without a probe, so no wake-up has used this worker's mark, and it is
    // taken back here. Left in place, it would later wake a worker that does not exist.
    --m_parkedWorkers;
    const qint64 need = *probed;
    const qint64 budget = admissionBudget();
    // Too large even with nothing else running, so waiting would not help. The refusal takes the
    // task out of the queued state, and the same worker then looks at the next one.
    if (need > budget) {
        refuseTooLarge(task);
        worker();
        return;
    }
    // Written as a subtraction so the sum cannot overflow; need is at most budget here. With a
    // budget of 1000 and 700 admitted, a need of 300 starts (700 is not above 700) and a need of
    // 400 parks (700 is above 600). The task stays first in line, so a smaller one behind it does
    // not overtake. Something must be admitted for a worker to park, as only an ending conversion
    // wakes it.
    if (!m_admitted.isEmpty() && admittedBytes() > budget - need) {
        ++m_parkedWorkers;  // woken when a running conversion ends
        return;
    }
    task->start();
    refreshAggregatesNow();
    qCDebug(Log::queue()).noquote() << u"Worker picked up %1"_s.arg(task->fileName());
    const QUuid id = task->id();
    // Only posts the work, so the handle and the admitted bytes are recorded before the processor
    // first runs.
    const ConversionHandle handle = startConversion(task, std::nullopt);
    m_runningTasks.insert(id, handle);
    m_admitted.insert(handle.serial, need);
    QFuture<void>(handle.finished)
        .then(guiThreadContext(), [self = QPointer(this), id, serial = handle.serial] {
            if (!self) return;
            self->forgetConversion(id, serial);
            // Released before worker() runs, so the next admission already counts the freed bytes.
            self->m_admitted.remove(serial);
            // A task queued again reads its file afresh.
            self->m_footprints.remove(id);
            self->m_probedSizes.remove(id);
            self->worker();
            // Parked workers may have been waiting for these bytes. The pointer is tested again
            // because worker() emits signals, and a slot could have deleted the queue.
            if (self) self->wakeParkedWorkers();
        });
}

void AsyncImageProcessingQueue::forgetConversion(const QUuid& taskId, quint64 serial) {
    // Removed by serial whatever the state of the handle. If conversion 5 was cancelled and 8 now
    // runs for the same task, the late end of 5 drops only its own entry here and leaves handle 8
    // alone.
    m_unfinished.remove(serial);
    // A cancelled conversion ending late leaves the task's newer one listed.
    if (const auto found = m_runningTasks.constFind(taskId);
        found != m_runningTasks.constEnd() && found->serial == serial)
        m_runningTasks.erase(found);
}

namespace {

// SVG files are not traced: they need no memory admission.
bool isTraced(const ProcessingTaskPtr& task) {
    return QFileInfo(task->sourceURL().toLocalFile()).suffix().compare(u"svg"_s, Qt::CaseInsensitive) != 0;
}

}  // namespace

std::optional<qint64> AsyncImageProcessingQueue::admissionNeed(const ProcessingTaskPtr& task) {
    // Three answers are possible: a number of bytes, 0 for a task that needs no admission or whose
    // size is unknown, and nothing while a probe is pending. Callers must not take nothing for 0,
    // or the task would start before its size is known.
    if (!isTraced(task)) return 0;
    const QString path = task->sourceURL().toLocalFile();
    const QUuid id = task->id();
    const ConversionSettings settings = task->conversionSettings();
    auto known = m_footprints.find(id);
    // The estimate depends on the settings too, so a task given new ones is estimated again, from
    // the size already probed and without another read of the file.
    if (known == m_footprints.end() || known->settings != settings) {
        std::optional<Footprint> footprint;
        if (m_footprintEstimator) {
            try {
                footprint = m_footprintEstimator(path, settings);
            } catch (...) {
                // No estimate: the conversion reports what is wrong with the file.
            }
        } else {
            // The header is read off the GUI thread: a slow disk never holds it.
            const auto probed = m_probedSizes.constFind(id);
            // A missing entry means not probed yet; an entry holding no size means the probe
            // failed. The latter gives no footprint, hence a need of 0, and the conversion goes
            // ahead and reports the error.
            if (probed == m_probedSizes.constEnd()) {
                probeSize(task);
                return std::nullopt;
            }
            if (const std::optional<QSize>& size = *probed)
                footprint = Footprint{TraceMemoryBudget::estimate(size->width(), size->height(), settings),
                                      size->width(), size->height()};
        }
        known = m_footprints.insert(id, KnownFootprint{settings, footprint});
    }
    return known->footprint ? known->footprint->bytes : 0;
}

void AsyncImageProcessingQueue::probeQueuedSizes(int count) {
    if (m_footprintEstimator) return;
    for (const ProcessingTaskPtr& task : std::as_const(m_tasks)) {
        if (count <= 0) return;
        if (task->state() != ProcessingState::queued || hasUnfinishedConversion(task->id())) continue;
        if (!isTraced(task)) continue;
        // Counts tasks looked at, not probes started, so this limits how far ahead the queue
        // reads. With a count of 4 and two of the first four traced tasks already probed, at most
        // two new probes begin.
        --count;
        if (!m_probedSizes.contains(task->id())) probeSize(task);
    }
}

void AsyncImageProcessingQueue::probeSize(const ProcessingTaskPtr& task) {
    const QUuid id = task->id();
    // A probe still in flight is not repeated: several workers may ask for the same first task
    // before its result is in.
    if (m_probing.contains(id) || TaskPools::quitBegun()) return;
    m_probing.insert(id);
    TaskPools::run(TaskPools::userInitiated(),
                   [probe = m_sizeProbe, path = task->sourceURL().toLocalFile()]() -> std::optional<QSize> {
                       try {
                           return probe ? probe(path) : std::nullopt;
                       } catch (...) {
                           return std::nullopt;  // the conversion reports what is wrong with the file
                       }
                   })
        .then(guiThreadContext(), [self = QPointer(this), task, id](const std::optional<QSize>& size) {
            if (!self) return;
            self->m_probing.remove(id);
            // Stored before the check below, whose admissionNeed() would otherwise find no entry
            // and start the probe again. A failed probe is stored as well, for the same reason.
            self->m_probedSizes.insert(id, size);
            // One that never fits says so at once, as a worker would.
            self->refuseIfTooLarge(task);
            self->wakeParkedWorkers();
        });
}

bool AsyncImageProcessingQueue::refuseIfTooLarge(const ProcessingTaskPtr& task) {
    // The task may have been removed, cancelled or started while its probe ran; only one still
    // waiting in the list may be failed here.
    if (!task || task->state() != ProcessingState::queued || !m_tasks.contains(task) ||
        hasUnfinishedConversion(task->id()))
        return false;
    const std::optional<qint64> need = admissionNeed(task);
    if (!need || *need <= admissionBudget()) return false;
    refuseTooLarge(task);
    return true;
}

qint64 AsyncImageProcessingQueue::admissionBudget() {
    // Read afresh when nothing is admitted and then held while conversions run, so their summed
    // needs are compared with one steady figure. Without a budget function the value is 0, which
    // refuses any task with a positive need.
    if (m_admitted.isEmpty() || !m_budgetSnapshot) m_budgetSnapshot = m_memoryBudget ? m_memoryBudget() : 0;
    return *m_budgetSnapshot;
}

void AsyncImageProcessingQueue::refuseTooLarge(const ProcessingTaskPtr& task) {
    const auto known = m_footprints.constFind(task->id());
    // Copied out, because the cache entry is removed further down. Without a footprint the error
    // carries the default width and height.
    const Footprint footprint =
        known != m_footprints.constEnd() && known->footprint ? *known->footprint : Footprint{};
    const ImageTooLargeError error(footprint.width, footprint.height);
    task->start();
    task->fail(std::make_exception_ptr(error));
    // Queued again, the task reads its file afresh, as after a conversion.
    m_footprints.remove(task->id());
    m_probedSizes.remove(task->id());
    refreshAggregatesNow();
    qCCritical(Log::queue()).noquote() << u"Failed to process %1: %2"_s.arg(
        Log::privateText(task->fileName()), Log::privateText(error.errorDescription()));
}

void AsyncImageProcessingQueue::wakeParkedWorkers() {
    // The counter is zeroed first because a woken worker may park again and raise it. With three
    // parked, exactly three calls are made, even if all three park once more; looping on the
    // counter itself might not end.
    for (int woken = std::exchange(m_parkedWorkers, 0); woken > 0; --woken) worker();
}

// Starts the conversion by a queued call, which reads the task's settings as
// they are then unless `given` names them.
AsyncImageProcessingQueue::ConversionHandle AsyncImageProcessingQueue::startConversion(
    const ProcessingTaskPtr& task, const std::optional<std::pair<ConversionSettings, QString>>& given) {
    // Shared because a QPromise can only be moved, while both the queued call and the continuation
    // inside it need this one.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    ConversionHandle handle{CancelToken(), done->future(), ++m_conversionSerial};
    // Listed from now on, not from the moment the processor starts, so the gap until the queued
    // call is covered too.
    m_unfinished.insert(handle.serial, task->id());
    const CancelToken token = handle.token;
    QPointer<AsyncImageProcessingQueue> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, task, token, done, given] {
            if (!self) return;
            // Started just before the quit: nothing of it runs.
            if (TaskPools::quitBegun()) {
                // Still finished, so the waiting worker's continuation runs, sees the quit and
                // ends.
                done->finish();
                return;
            }
            QFuture<void> converted =
                given ? self->m_processor(*self, task, given->first, given->second, token)
                      : self->m_processor(*self, task, task->conversionSettings(), task->presetName(), token);
            // Takes the future itself rather than no argument, so it runs after an exception or a
            // cancel as well. Otherwise one failed conversion would leave its worker waiting and
            // its bytes admitted.
            converted.then(guiThreadContext(), [done](QFuture<void>) { done->finish(); });
        },
        Qt::QueuedConnection);
    return handle;
}

void AsyncImageProcessingQueue::workerEnded() {
    // Only the last worker to end decides whether the run is over. Others may have ended while
    // tasks were still being added, so a new round starts with the full number of workers;
    // runWorkers() clears the flag, and a round that finds nothing closes the run.
    if (--m_liveWorkers > 0) return;
    if (!TaskPools::quitBegun() && (m_hasWorkArrivedMidDrain || firstQueuedTask())) {
        runWorkers();
        return;
    }
    m_isProcessingActive = false;
    refreshAggregatesNow();
    qCDebug(Log::queue()).noquote() << u"Finished processing queued tasks"_s;
    m_runWork.reset();
    // The member is emptied before finish(), because a continuation may run at once and start a
    // new run, whose promise must not be overwritten.
    if (auto finished = std::exchange(m_runFinished, nullptr)) finished->finish();
}

// MARK: aggregates

void AsyncImageProcessingQueue::scheduleAggregateRefresh() {
    m_aggregatesDirty = true;
    // Without an earlier refresh the elapsed time is infinite, so the first request is served at
    // once. Later ones inside the interval wait for the rest of it: with an interval of 0.5 s and
    // 0.2 s gone, the timer is set to 300 ms.
    const double elapsed = m_lastAggregateRefresh ? double(m_lastAggregateRefresh->msecsTo(now())) / 1000.0
                                                  : std::numeric_limits<double>::infinity();
    if (elapsed >= kRefreshInterval) {
        refreshAggregates();
        return;
    }
    // A timer already running is not restarted, or a steady stream of progress updates would keep
    // pushing the refresh away.
    if (m_drainTimer.isActive()) return;
    const double delay = std::max(kRefreshInterval - elapsed, 0.0);
    m_drainTimer.start(int(std::lround(delay * 1000.0)));
}

void AsyncImageProcessingQueue::delayedRefresh() {
    // The timer may fire after a direct refresh has already covered the request; the flag is then
    // clear and nothing is recounted.
    if (m_aggregatesDirty) refreshAggregates();
}

void AsyncImageProcessingQueue::refreshAggregatesNow() {
    m_drainTimer.stop();
    refreshAggregates();
}

void AsyncImageProcessingQueue::refreshAggregates() {
    m_aggregatesDirty = false;
    m_lastAggregateRefresh = now();
    qint64 pending = 0, active = 0, completed = 0, failed = 0, originalBytes = 0, vectorBytes = 0;
    double progressSum = 0.0;
    for (const auto& task : std::as_const(m_tasks)) {
        switch (task->state()) {
            case ProcessingState::queued:
                ++pending;
                break;
            case ProcessingState::processing:
            // A re-optimized task counts as active, so until it ends it is missing from the
            // completed count and its bytes from both totals.
            case ProcessingState::optimizing:
                ++active;
                break;
            case ProcessingState::completed:
                ++completed;
                if (const auto& result = task->result()) {
                    originalBytes += result->originalSize;
                    vectorBytes += result->vectorSize;
                }
                break;
            case ProcessingState::failed:
                ++failed;
                break;
        }
        progressSum += task->progress();
    }
    const qint64 n = m_tasks.size();
    assign(this, m_totalCount, n, &AsyncImageProcessingQueue::totalCountChanged);
    assign(this, m_completedCount, completed, &AsyncImageProcessingQueue::completedCountChanged);
    assign(this, m_failedCount, failed, &AsyncImageProcessingQueue::failedCountChanged);
    assign(this, m_activeCount, active, &AsyncImageProcessingQueue::activeCountChanged);
    assign(this, m_pendingCount, pending, &AsyncImageProcessingQueue::pendingCountChanged);
    assign(this, m_totalOriginalBytes, originalBytes, &AsyncImageProcessingQueue::totalOriginalBytesChanged);
    assign(this, m_totalVectorBytes, vectorBytes, &AsyncImageProcessingQueue::totalVectorBytesChanged);
    // The mean over the whole list, waiting tasks included: progress values of 1.0, 0.5 and 0.0
    // give 0.5.
    assign(this, m_overallProgress, n < 1 ? 0.0 : progressSum / double(n),
           &AsyncImageProcessingQueue::overallProgressChanged);
    // Failed tasks count as done, and an empty list is complete because 0 equals 0.
    const bool allComplete = completed + failed == n;
    assign(this, m_allTasksComplete, allComplete, &AsyncImageProcessingQueue::allTasksCompleteChanged);
    assign(this, m_hasActiveTasks, active > 0, &AsyncImageProcessingQueue::hasActiveTasksChanged);
    updateBatchTiming(n, active, allComplete);
    // Updated after the timing step, which compares it with the new count to notice the first
    // tasks arriving in an empty list.
    m_previousTotalCount = n;
}

void AsyncImageProcessingQueue::updateBatchTiming(qint64 n, qint64 active, bool allComplete) {
    const QDateTime time = now();
    using Q = AsyncImageProcessingQueue;
    const auto begin = [&](qint64 count) {
        assign(this, m_batchStartDate, std::optional<QDateTime>(time), &Q::batchStartDateChanged);
        assign(this, m_batchEndDate, std::optional<QDateTime>(), &Q::batchEndDateChanged);
        assign(this, m_batchElapsedTime, std::optional<double>(), &Q::batchElapsedTimeChanged);
        assign(this, m_batchImageCount, count, &Q::batchImageCountChanged);
    };
    // An emptied list drops the start and the count but keeps the end and elapsed time of the last
    // batch.
    if (n == 0) {
        assign(this, m_batchStartDate, std::optional<QDateTime>(), &Q::batchStartDateChanged);
        assign(this, m_batchImageCount, qint64(0), &Q::batchImageCountChanged);
        return;
    }
    if (m_previousTotalCount == 0) {
        begin(n);
        return;
    }
    // During a batch the count only grows, so removing a task does not lower it until the batch
    // closes and takes the final number.
    if (m_batchImageCount < n) assign(this, m_batchImageCount, n, &Q::batchImageCountChanged);
    if (active == 0) {
        // Waiting tasks keep the batch open even if nothing runs at this moment. A missing start
        // marks a batch already closed, so later refreshes do not move its end. A start at
        // 10:00:00 and an end at 10:00:12.500 give 12.5 seconds.
        if (!allComplete || !m_batchStartDate) return;
        const double elapsed = double(m_batchStartDate->msecsTo(time)) / 1000.0;
        assign(this, m_batchEndDate, std::optional<QDateTime>(time), &Q::batchEndDateChanged);
        assign(this, m_batchElapsedTime, std::optional<double>(elapsed), &Q::batchElapsedTimeChanged);
        assign(this, m_batchImageCount, n, &Q::batchImageCountChanged);
        assign(this, m_batchStartDate, std::optional<QDateTime>(), &Q::batchStartDateChanged);
        return;
    }
    // Tasks run again after a closed batch open a new one when the first becomes active, not when
    // they are queued.
    if (!m_batchStartDate) begin(n);
}

// MARK: operations

void AsyncImageProcessingQueue::cancelConversion(const QUuid& taskId) {
    const auto found = m_runningTasks.constFind(taskId);
    if (found == m_runningTasks.constEnd()) return;
    // Copied because erasing the entry invalidates the iterator. Only the handle goes: the entries
    // in m_unfinished and m_admitted stay until the conversion really ends, so its memory is still
    // counted and its task is not picked up too early.
    const CancelToken token = found->token;
    m_runningTasks.erase(found);
    token.cancel();
}

void AsyncImageProcessingQueue::clearFinished() {
    QList<ProcessingTaskPtr> kept;
    for (const auto& task : std::as_const(m_tasks))
        if (!task->isFinished()) kept.append(task);
    setTasks(kept);
    refreshAggregatesNow();
}

void AsyncImageProcessingQueue::cancelAll() {
    cancelUnfinished(true);
}

void AsyncImageProcessingQueue::cancelConversions() {
    cancelUnfinished(false);
}

void AsyncImageProcessingQueue::cancelUnfinished(bool reoptimizingToo) {
    // Works on a copy, since failing a task may run slots that change the list.
    const QList<ProcessingTaskPtr> tasks = m_tasks;
    const bool quitting = TaskPools::quitBegun();
    for (const auto& task : tasks) {
        if (task->isFinished()) continue;
        const auto running = m_runningTasks.constFind(task->id());
        const bool reoptimizing = running != m_runningTasks.constEnd() && running->reoptimizing;
        if (reoptimizing && !reoptimizingToo) continue;
        // An optimization stopped leaves the file as it was: nothing is lost.
        if (quitting && !reoptimizing) m_stoppedAtQuit.insert(task->id());
        // Does nothing for a task that is only waiting; the fail() below is what takes such a task
        // out of the queue.
        cancelConversion(task->id());
        task->fail(std::make_exception_ptr(UserCancelledError()));
    }
    refreshAggregatesNow();
}

qsizetype AsyncImageProcessingQueue::unsavedAtQuit() const {
    // Five tasks stopped and two of them saved leave 3. This is a true count as long as the saved
    // ids are among the stopped ones.
    return m_stoppedAtQuit.size() - m_savedAtQuit.size();
}

void AsyncImageProcessingQueue::clearAll() {
    // Unlike removeTask(), this cancels without marking the tasks failed, as the whole list is
    // dropped.
    for (const auto& task : std::as_const(m_tasks))
        if (!task->isFinished()) cancelConversion(task->id());
    setTasks({});
    refreshAggregatesNow();
}

void AsyncImageProcessingQueue::removeTask(const ProcessingTaskPtr& task) {
    if (!task) return;
    if (!task->isFinished()) {
        cancelConversion(task->id());
        task->fail(std::make_exception_ptr(UserCancelledError()));
    }
    QList<ProcessingTaskPtr> kept;
    for (const auto& listed : std::as_const(m_tasks))
        if (listed->id() != task->id()) kept.append(listed);
    setTasks(kept);
    refreshAggregatesNow();
}

void AsyncImageProcessingQueue::removeTasks(const QUrl& sourceURL) {
    // Collected first, because removeTask() replaces the list that would otherwise be iterated.
    QList<ProcessingTaskPtr> matching;
    for (const auto& task : std::as_const(m_tasks))
        if (task->sourceURL() == sourceURL) matching.append(task);
    for (const auto& task : matching) removeTask(task);
}

namespace {

// Leaves the result alone, so the previous one is not discarded by this step.
void requeue(ProcessingTask& task) {
    task.setState(ProcessingState::queued);
    task.setProgress(0.0);
    task.setError(nullptr);
    task.setStartTime(std::nullopt);
    task.setEndTime(std::nullopt);
}

}  // namespace

void AsyncImageProcessingQueue::resetForReprocessing(const ProcessingTaskPtr& task) {
    requeue(*task);
    refreshAggregatesNow();
}

void AsyncImageProcessingQueue::rerun(const QUrl& url, const ConversionSettings& settings,
                                      const QString& presetName) {
    for (const auto& task : std::as_const(m_tasks)) {
        // Only the first completed task of this source is run again; with none, the URL is added
        // as a new task at the end.
        if (task->sourceURL() != url || task->state() != ProcessingState::completed) continue;
        resetForReprocessing(task);
        // Marked started and registered, so no worker takes it and a removal
        // cancels it.
        task->start();
        refreshAggregatesNow();
        const QUuid id = task->id();
        // The settings are handed over explicitly, because the task keeps its own and the queued
        // call would read those. This conversion runs beside the workers and enters nothing in
        // m_admitted.
        const ConversionHandle handle = startConversion(task, std::make_pair(settings, presetName));
        m_runningTasks.insert(id, handle);
        QFuture<void>(handle.finished)
            .then(guiThreadContext(), [self = QPointer(this), task, serial = handle.serial] {
                if (!self) return;
                self->forgetConversion(task->id(), serial);
                // Queued again while this conversion wound down: its run may
                // have ended without it.
                if (task->state() == ProcessingState::queued && !self->m_isProcessingActive)
                    self->startProcessing();
            });
        return;
    }
    addTasks({url}, settings, presetName, true);
}

void AsyncImageProcessingQueue::reprocess(const ProcessingTaskPtr& task, const ConversionSettings& settings,
                                          const QString& presetName) {
    reprocess(QList<ProcessingTaskPtr>{task}, settings, presetName);
}

void AsyncImageProcessingQueue::reprocess(const QList<ProcessingTaskPtr>& tasks,
                                          const ConversionSettings& settings, const QString& presetName) {
    if (tasks.isEmpty()) return;
    for (const auto& task : tasks) {
        // A conversion still in progress is left to finish.
        if (task->isInProgress()) continue;
        task->setConversionSettings(settings);
        task->setPresetName(presetName);
        // Taken from the old result, so the path of the saved file is at hand for the new
        // conversion; a task without a result gets none.
        task->setPreservedSavePath(task->result() ? task->result()->savedPath : std::nullopt);
        requeue(*task);
    }
    refreshAggregatesNow();
    QMetaObject::invokeMethod(
        this, [this] { startProcessing(); }, Qt::QueuedConnection);
}

QFuture<void> AsyncImageProcessingQueue::reoptimize(const ProcessingTaskPtr& task) {
    // A task waiting for or in a conversion is that conversion's.
    if (!task || !task->result() || !task->isFinished() || TaskPools::quitBegun())
        return QtFuture::makeReadyFuture();
    const SVGOptimizationSettings options = SVGOptimizationSettings::loadFromDefaults(*m_store);
    task->startOptimizing();
    scheduleAggregateRefresh();
    // Held like a conversion's, so Cancel All and Remove stop it.
    ConversionHandle handle;
    handle.serial = ++m_conversionSerial;
    handle.reoptimizing = true;
    m_runningTasks.insert(task->id(), handle);
    const ProcessedImage old = *task->result();
    // Copied along with the data, so a later setOptimizer() does not affect this run and the pool
    // thread does not reach into the queue.
    const Optimizer optimizer = m_optimizer;
    const QByteArray svg = old.vectorData;
    const CancelToken cancel = handle.token;
    return TaskPools::run(TaskPools::userInitiated(),
                          [optimizer, svg, options, cancel] { return optimizer(svg, options, cancel); })
        .then(guiThreadContext(), [self = QPointer(this), task, old, cancel,
                                   serial = handle.serial](QFuture<QByteArray> optimized) {
            if (!self) return;
            self->forgetConversion(task->id(), serial);
            // Whoever cancelled has already dealt with the task, and a task that has left the
            // optimizing state belongs to something newer; completing it here would overwrite
            // that.
            if (cancel.isCancelled() || task->state() != ProcessingState::optimizing) return;
            self->finishReoptimizing(task, old, optimized);
        });
}

void AsyncImageProcessingQueue::finishReoptimizing(const ProcessingTaskPtr& task, const ProcessedImage& old,
                                                   QFuture<QByteArray> optimized) {
    // The task's times are its trace's: optimizing again moves neither.
    const std::optional<QDateTime> traceEnd = task->endTime();
    const auto finish = [&](const ProcessedImage& result) {
        task->complete(result);
        // Set after complete(), so it has the last word on the end time.
        task->setEndTime(traceEnd);
        refreshAggregatesNow();
    };
    const qint64 oldSize = old.vectorData.size();
    QByteArray data;
    std::optional<QString> failure;
    try {
        data = optimized.result();
    } catch (const QUnhandledException& unhandled) {
        failure = describe(unhandled.exception());
    } catch (...) {
        failure = describe(std::current_exception());
    }
    if (failure) {
        qCCritical(Log::queue()).noquote() << u"Re-optimization failed: %1"_s.arg(Log::privateText(*failure));
        finish(old);
        return;
    }
    const qint64 newSize = data.size();
    // Only a strictly smaller SVG is taken. With 1000 bytes before and 1000 after, the old result
    // goes back unchanged and the file is not written.
    if (newSize >= oldSize) {
        qCInfo(Log::queue()).noquote() << u"SVG is already as small as this preset can make it"_s;
        finish(old);
        return;
    }
    ProcessedImage smaller = old;
    smaller.vectorData = data;
    smaller.vectorSize = newSize;
    smaller.isOptimized = true;
    // The size before this pass, not before the first one: 900 bytes reduced to 700 and later to
    // 650 record 700.
    smaller.preOptimizedSize = oldSize;
    // The counts belong to the old SVG, and measureResultMetrics() returns at once while a path
    // count is present.
    smaller.pathCount.reset();
    smaller.colorCount.reset();
    if (smaller.savedPath) {
        // Written before the task takes the new result, so a failed write can still fall back to
        // the old one.
        if (const auto failure = writeFileAtomically(smaller.savedPath->toLocalFile(), data)) {
            qCCritical(Log::queue()).noquote() << u"Failed to rewrite optimized SVG: %1"_s.arg(
                Log::privateText(failure->errorDescription()));
            // The file still holds the old SVG, so the row keeps showing it.
            ProcessedImage kept = old;
            kept.saveError = failure->errorDescription();
            finish(kept);
            return;
        }
    }
    // The file now holds this SVG: an earlier failed save is over.
    if (smaller.savedPath) smaller.saveError.reset();
    finish(smaller);
    measureResultMetrics(task);
    playCompleteSound();
    qCInfo(Log::queue()).noquote() << u"Re-optimized SVG: %1 → %2 bytes"_s.arg(oldSize).arg(newSize);
}

bool AsyncImageProcessingQueue::updateResult(const ProcessedImage& result, const QUrl& sourceURL) {
    // With several completed tasks of one source, only the first in the list is updated, and its
    // outcome is returned.
    for (const auto& task : std::as_const(m_tasks))
        if (task->sourceURL() == sourceURL && task->state() == ProcessingState::completed)
            return updateResult(result, task);
    return false;
}

bool AsyncImageProcessingQueue::updateResult(const ProcessedImage& result, const ProcessingTaskPtr& task) {
    if (!task || task->state() != ProcessingState::completed || !contains(task)) return false;
    ProcessedImage taken = result;
    // Without auto-save or a saved path the result is taken in memory only, and an earlier save
    // error stays with it.
    if (isAutoSaveEnabled() && result.savedPath) {
        const QString path = result.savedPath->toLocalFile();
        if (const auto failure = writeFileAtomically(path, result.vectorData)) {
            qCCritical(Log::queue()).noquote()
                << u"Failed to save updated file: %1"_s.arg(Log::privateText(failure->errorDescription()));
            // Nothing new is on disk: the task keeps the result its file holds.
            task->modifyResult([&](ProcessedImage& image) { image.saveError = failure->errorDescription(); });
            return false;
        }
        qCInfo(Log::queue()).noquote() << u"Updated saved file at: %1"_s.arg(Log::privateText(path));
        // The file holds this result: an earlier failed save is over.
        taken.saveError.reset();
    }
    // Read before setResult() replaces it. A missing old result counts as changed below, while one
    // of equal size keeps the counts it came with and is not measured again here.
    const std::optional<qint64> oldSize =
        task->result() ? std::optional<qint64>(task->result()->vectorSize) : std::nullopt;
    task->setResult(taken);
    refreshAggregatesNow();
    if (!oldSize || *oldSize != result.vectorSize) {
        task->modifyResult([](ProcessedImage& image) {
            image.pathCount.reset();
            image.colorCount.reset();
        });
        measureResultMetrics(task);
    }
    return true;
}

void AsyncImageProcessingQueue::measureResultMetrics(const ProcessingTaskPtr& task) {
    if (!task || !task->result() || task->result()->pathCount) return;
    // The bytes and the id are taken now, because the task may hold another result by the time the
    // measurement ends.
    const QByteArray svg = task->result()->vectorData;
    const QUuid resultId = task->result()->id;
    TaskPools::run(TaskPools::utility(), [svg] {
        return SVGMetrics::measure(svg);
    }).then(guiThreadContext(), [task, resultId](SVGMetrics::Measurement measured) {
        // A result replaced meanwhile keeps its own counts.
        if (!task->result() || task->result()->id != resultId) return;
        task->modifyResult([&](ProcessedImage& image) { image.pathCount = int(measured.pathCount); });
        // Checked again, since the signals of the first change may have led a slot to replace or
        // drop the result.
        if (!task->result() || task->result()->id != resultId) return;
        task->modifyResult([&](ProcessedImage& image) { image.colorCount = int(measured.colorCount); });
    });
}
