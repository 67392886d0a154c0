#pragma once

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "batch/ProcessingTask.h"
#include "settings/ConversionSettings.h"
#include "trace/engines/TraceMemoryRelease.h"
#include "trace/records/CancelToken.h"

class ImageVectorizer;
class SecurityScopedBookmarkManager;
class SettingsStore;
struct SVGOptimizationSettings;
template <typename T>
class QPromise;

// The batch converter: the ordered list of tasks, a run of N workers that
// convert them, the operations that edit, cancel or redo tasks, and the
// aggregates (counters, progress, byte totals, batch timing) the main window
// shows.
//
// Threading: the queue, its tasks and all of its members live on the GUI
// thread. Conversions overlap only because the per-task processor hands its
// blocking steps to pool threads and continues on the GUI thread; queue and
// task state is touched nowhere else. Every observed field has a change
// signal emitted only when its value changed; `tasksChanged` is emitted once
// per mutation of the list, also when nothing changed.
class AsyncImageProcessingQueue final : public QObject {
    Q_OBJECT

public:
    using Clock = ProcessingTask::Clock;
    // Converts one started task with the given settings and preset name and
    // finishes its future once the task is completed or failed; never fails
    // itself. The token is the conversion's cancel handle.
    using Processor = std::function<QFuture<void>(
        AsyncImageProcessingQueue& queue, const ProcessingTaskPtr& task, const ConversionSettings& settings,
        const QString& presetName, const CancelToken& cancel)>;
    // Runs the SVG optimizer (blocking; called on a pool thread).
    using Optimizer = std::function<QByteArray(const QByteArray& svg, const SVGOptimizationSettings& settings,
                                               const CancelToken& cancel)>;

    // The application's queue: the shared store, ImageVectorizer::shared(),
    // the system clock and processTask.
    static AsyncImageProcessingQueue& shared();

    // A queue on `store` (not owned, must outlive it). `vectorizer` may be
    // null; an empty clock is the system clock; an empty processor is
    // processTask.
    AsyncImageProcessingQueue(SettingsStore& store, ImageVectorizer* vectorizer, Clock clock = {},
                              Processor processor = {}, QObject* parent = nullptr);
    ~AsyncImageProcessingQueue() override;

    // Observed fields.
    const QList<ProcessingTaskPtr>& tasks() const { return m_tasks; }
    qint64 totalCount() const { return m_totalCount; }
    qint64 completedCount() const { return m_completedCount; }
    qint64 failedCount() const { return m_failedCount; }
    qint64 activeCount() const { return m_activeCount; }
    qint64 pendingCount() const { return m_pendingCount; }
    double overallProgress() const { return m_overallProgress; }
    qint64 totalOriginalBytes() const { return m_totalOriginalBytes; }
    qint64 totalVectorBytes() const { return m_totalVectorBytes; }
    bool allTasksComplete() const { return m_allTasksComplete; }
    bool hasActiveTasks() const { return m_hasActiveTasks; }
    std::optional<QDateTime> batchStartDate() const { return m_batchStartDate; }
    std::optional<QDateTime> batchEndDate() const { return m_batchEndDate; }
    std::optional<double> batchElapsedTime() const { return m_batchElapsedTime; }
    qint64 batchImageCount() const { return m_batchImageCount; }

    // Derived values.
    double savingsPercentage() const;
    qint64 totalSavedBytes() const { return m_totalOriginalBytes - m_totalVectorBytes; }
    // Workers of a run: 4 when absent, at least 1, at most 64.
    int maxConcurrentOperations() const;
    bool isAutoSaveEnabled() const;

    static constexpr int kMaxWorkers = 64;
    static constexpr double kRefreshInterval = 0.1;

    SettingsStore& defaults() const { return *m_store; }
    ImageVectorizer* vectorizer() const { return m_vectorizer; }
    QDateTime now() const;
    bool isProcessingActive() const { return m_isProcessingActive; }
    bool isRunning(const QUuid& taskId) const { return m_runningTasks.contains(taskId); }
    int runningTaskCount() const { return int(m_runningTasks.size()); }
    // The pending delayed refresh (inactive when none is pending).
    const QTimer& aggregateDrainTimer() const { return m_drainTimer; }

    // What continuations of pool work run on: the application object, which
    // outlives every queue and task (work finishing after its queue is gone
    // then finds the queue missing and stops).
    static QObject* guiThreadContext();

    // Memory admission: a worker takes the first queued task only when its
    // trace's estimated peak fits in what the conversions it started leave
    // of the budget; one that fits alone waits for them, one that never fits
    // fails at once with ImageTooLargeError. The image's size is read from
    // the file's header on a pool thread when a worker first looks at the
    // task (the worker waits for it, holding no thread), and the estimate
    // kept while the task waits with the same settings.
    struct Footprint {
        qint64 bytes = 0;  // estimated peak of the conversion
        qint64 width = 0;  // the image's size, for the message
        qint64 height = 0;
    };
    // Called on a pool thread: the image's size from the file's header.
    // Nothing when the header tells none (the conversion then reports the
    // file).
    using SizeProbe = std::function<std::optional<QSize>(const QString& path)>;
    void setSizeProbe(SizeProbe probe);
    // Replaces the probe and the estimate with one call on the GUI thread
    // (scripted estimates): it must read no file.
    using FootprintEstimator =
        std::function<std::optional<Footprint>(const QString& path, const ConversionSettings& settings)>;
    // The budget in bytes, read when no admitted conversion is running and
    // kept while any is (their own use would count twice).
    using MemoryBudget = std::function<qint64()>;
    void setFootprintEstimator(FootprintEstimator estimator);
    void setMemoryBudget(MemoryBudget budget);
    // Bytes the running conversions were admitted with.
    qint64 admittedBytes() const;
    // Fails a listed, queued task at once with ImageTooLargeError when its
    // header shows a trace that never fits the budget, as a worker would on
    // taking it; whether it did.
    bool refuseIfTooLarge(const ProcessingTaskPtr& task);

    // Hooks; defaults are the application's services.
    void setOptimizer(Optimizer optimizer);
    Optimizer optimizer() const { return m_optimizer; }
    // Plays the completion sound (default: SoundManager's, which sounds only
    // when "exportCompletedSound" is on).
    void setCompletionSound(std::function<void()> play);
    void playCompleteSound() const;

    // Adding and running.
    void addTasks(const QList<QUrl>& urls, const ConversionSettings& settings, const QString& presetName,
                  bool startProcessing);
    // Runs every queued task; the future finishes when the run has ended, at
    // once when the call was folded into a run in progress.
    QFuture<void> startProcessing();
    void scheduleAggregateRefresh();
    void refreshAggregates();
    // Cancels the pending delayed refresh and recounts at once.
    void refreshAggregatesNow();

    // Whether `task` is in the list.
    bool contains(const ProcessingTaskPtr& task) const;

    // Operations on tasks.
    void clearFinished();
    // Once the quit has begun, a file already written for a task it stops
    // still gets its name: the trace was finished.
    void cancelAll();
    // As cancelAll, but for the tasks being optimized again, which go on.
    void cancelConversions();
    // Tasks whose conversion the quit stopped (cancelled since it began,
    // queued ones included) and whose file was not written.
    qsizetype unsavedAtQuit() const;
    void clearAll();
    void removeTask(const ProcessingTaskPtr& task);
    void removeTasks(const QUrl& sourceURL);
    void resetForReprocessing(const ProcessingTaskPtr& task);
    void rerun(const QUrl& url, const ConversionSettings& settings, const QString& presetName);
    void reprocess(const QList<ProcessingTaskPtr>& tasks, const ConversionSettings& settings,
                   const QString& presetName);
    void reprocess(const ProcessingTaskPtr& task, const ConversionSettings& settings,
                   const QString& presetName);
    // Finishes once the task is completed again, or once cancelled or
    // removed meanwhile (then nothing is changed or written). A task that is
    // not finished is left alone.
    QFuture<void> reoptimize(const ProcessingTaskPtr& task);
    // The first completed task of that source takes the result; whether one did.
    bool updateResult(const ProcessedImage& result, const QUrl& sourceURL);
    // The given task takes the result when it is listed and completed. When
    // its saved file cannot be rewritten the task keeps its result, with the
    // write's error as its save error, and the answer is false.
    bool updateResult(const ProcessedImage& result, const ProcessingTaskPtr& task);
    // Counts paths and colours of the task's result in the background, when
    // it has a result without counts.
    void measureResultMetrics(const ProcessingTaskPtr& task);

    // The conversion of one started task (the default processor): read,
    // trace or take the SVG, optimize when asked, save automatically,
    // complete or fail. Never fails itself.
    QFuture<void> processTask(const ProcessingTaskPtr& task, const ConversionSettings& settings,
                              const QString& presetName, const CancelToken& cancel);

    // What automatic saving left on the result: the file written, or a
    // message for the user when nothing was saved.
    struct SaveOutcome {
        std::optional<QUrl> savedPath;
        std::optional<QString> saveError;
        // Nothing was written because the task was cancelled, removed,
        // cleared or queued again while the save waited.
        bool dropped = false;
        static SaveOutcome droppedOutcome() { return {std::nullopt, std::nullopt, true}; }
    };
    // Saves a finished SVG: to the task's preserved path, else to a fresh
    // outputURL; shows the save dialog for "ask" and when every automatic
    // way failed. Never fails; finishes on the GUI thread. A save that has
    // to wait (held saves, the folder question, a dialog, a pool thread)
    // writes nothing when its task has left the run meanwhile; `cancel` is
    // the run's token, seen by the write off the GUI thread.
    QFuture<SaveOutcome> autoSave(const QByteArray& svg, const ProcessingTaskPtr& task,
                                  const QString& presetName, const CancelToken& cancel = CancelToken());

    // The file a finished task of `source` is saved to: a name from the
    // source's name or the file-name template (always one path component),
    // in the folder the save location names, made free of collisions.
    QUrl outputURL(const QUrl& source, const QString& presetName) const;
    // The folder and the name outputURL makes free of collisions.
    std::pair<QString, QString> outputPlace(const QUrl& source, const QString& presetName) const;

    static inline const QString kAskMessage = QStringLiteral("Choose where to save the converted file");
    static inline const QString kSaveCancelledText =
        QStringLiteral("Save cancelled. Use 'Save Now' to save the file.");
    static inline const QString kNotSavedText =
        QStringLiteral("File not saved. Use 'Save Now' button when ready.");

    // Whether saving takes the sandboxed ways (default: AppSandbox).
    void setSandboxed(bool sandboxed) { m_sandboxed = sandboxed; }
    bool isSandboxed() const { return m_sandboxed; }
    // The keeper of the custom save folder (not owned; default: shared()).
    void setBookmarkManager(SecurityScopedBookmarkManager* manager) { m_bookmarks = manager; }

    // While held (the save-permission sheet waits for its answer), automatic
    // saves wait; released, they go on under the location stored by then.
    void holdAutoSaves(bool hold);
    bool areAutoSavesHeld() const { return m_autoSavesHeld; }

signals:
    void tasksChanged();
    void totalCountChanged();
    void completedCountChanged();
    void failedCountChanged();
    void activeCountChanged();
    void pendingCountChanged();
    void overallProgressChanged();
    void totalOriginalBytesChanged();
    void totalVectorBytesChanged();
    void allTasksCompleteChanged();
    void hasActiveTasksChanged();
    void batchStartDateChanged();
    void batchEndDateChanged();
    void batchElapsedTimeChanged();
    void batchImageCountChanged();

private:
    struct ConversionHandle {
        CancelToken token;
        QFuture<void> finished;
        quint64 serial = 0;
        bool reoptimizing = false;  // a finished task optimized again, not a conversion
    };

    void setTasks(QList<ProcessingTaskPtr> tasks);
    void delayedRefresh();
    void updateBatchTiming(qint64 n, qint64 active, bool allComplete);
    void cancelConversion(const QUuid& taskId);
    void cancelUnfinished(bool reoptimizingToo);
    // The conversion has ended; drops the task's handle when it is still
    // that conversion's.
    void forgetConversion(const QUuid& taskId, quint64 serial);
    ConversionHandle startConversion(const ProcessingTaskPtr& task,
                                     const std::optional<std::pair<ConversionSettings, QString>>& given);
    // The first queued task none of whose conversions is still winding down.
    ProcessingTaskPtr firstQueuedTask() const;
    bool hasUnfinishedConversion(const QUuid& taskId) const;
    void runWorkers();
    void worker();
    void workerEnded();
    // The bytes a task is admitted with (0 when its size is unknown); none
    // while its size is probed (probeSize then wakes the parked workers).
    std::optional<qint64> admissionNeed(const ProcessingTaskPtr& task);
    void probeSize(const ProcessingTaskPtr& task);
    // Probes the first `count` queued tasks whose size is not known yet.
    void probeQueuedSizes(int count);
    qint64 admissionBudget();
    void refuseTooLarge(const ProcessingTaskPtr& task);
    void wakeParkedWorkers();
    void finishReoptimizing(const ProcessingTaskPtr& task, const ProcessedImage& old,
                            QFuture<QByteArray> optimized);

    SettingsStore* m_store;
    ImageVectorizer* m_vectorizer;
    Clock m_clock;
    Processor m_processor;
    Optimizer m_optimizer;
    std::function<void()> m_completionSound;
    SecurityScopedBookmarkManager* m_bookmarks = nullptr;
    bool m_sandboxed = false;

    QList<ProcessingTaskPtr> m_tasks;
    qint64 m_totalCount = 0;
    qint64 m_completedCount = 0;
    qint64 m_failedCount = 0;
    qint64 m_activeCount = 0;
    qint64 m_pendingCount = 0;
    double m_overallProgress = 0.0;
    qint64 m_totalOriginalBytes = 0;
    qint64 m_totalVectorBytes = 0;
    bool m_allTasksComplete = true;
    bool m_hasActiveTasks = false;
    std::optional<QDateTime> m_batchStartDate;
    std::optional<QDateTime> m_batchEndDate;
    std::optional<double> m_batchElapsedTime;
    qint64 m_batchImageCount = 0;

    bool m_aggregatesDirty = false;
    std::optional<QDateTime> m_lastAggregateRefresh;  // none: long ago
    QTimer m_drainTimer;
    qint64 m_previousTotalCount = 0;

    bool m_isProcessingActive = false;
    bool m_hasWorkArrivedMidDrain = false;
    int m_runWorkerCount = 0;
    int m_liveWorkers = 0;
    std::shared_ptr<QPromise<void>> m_runFinished;
    // Held for a run: the traces' freed memory goes back when it ends, not after every image.
    std::optional<TraceMemoryRelease::Work> m_runWork;
    QHash<QUuid, ConversionHandle> m_runningTasks;

    struct KnownFootprint {
        ConversionSettings settings;  // the estimate holds for these only
        std::optional<Footprint> footprint;
    };
    FootprintEstimator m_footprintEstimator;
    SizeProbe m_sizeProbe;
    // Sizes probed off the GUI thread (none: the header tells none), and
    // the tasks whose probe runs.
    QHash<QUuid, std::optional<QSize>> m_probedSizes;
    QSet<QUuid> m_probing;
    MemoryBudget m_memoryBudget;
    std::optional<qint64> m_budgetSnapshot;
    QHash<QUuid, KnownFootprint> m_footprints;
    QHash<quint64, qint64> m_admitted;  // by serial: conversions taken by workers, until they end
    int m_parkedWorkers = 0;
    quint64 m_conversionSerial = 0;
    // Task of every started conversion by serial, until it has ended
    // (cancelled ones too): a task is never converted twice at once.
    QHash<quint64, QUuid> m_unfinished;
    QSet<QUuid> m_stoppedAtQuit;  // conversions cancelled once the quit began
    QSet<QUuid> m_savedAtQuit;    // those of them whose file was written all the same
    // Files chosen in a save dialog answered after its task was queued again,
    // for that task's next save.
    QHash<QUuid, QUrl> m_chosenSavePaths;

    // While saves are held, each waiting save's resumption (a future takes
    // one continuation only, so each save keeps its own).
    bool m_autoSavesHeld = false;
    QList<std::function<void()>> m_heldAutoSaves;

    // A folder automatic saving cannot write into is asked about once per
    // batch; the answer (another folder, or none: keep unsaved) holds for
    // the batch's other files.
    struct FolderAnswer {
        bool answered = false;
        bool abandoned = false;  // the file that was to ask went before asking
        std::optional<QString> folder;
        QList<std::function<void()>> waiting;
    };
    QFuture<SaveOutcome> saveAfterFolderFailure(const QString& folder, const QString& reason,
                                                const QByteArray& svg, const QString& name,
                                                const QString& near, const ProcessingTaskPtr& task,
                                                const std::function<bool()>& wanted);
    QHash<QString, std::shared_ptr<FolderAnswer>> m_folderAnswers;
    std::optional<QDateTime> m_folderAnswersBatch;  // the batch the answers belong to
};
