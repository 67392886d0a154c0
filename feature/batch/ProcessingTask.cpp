/*
 * Holds the observable state of one conversion task and sorts lists of tasks by state. The setters
 * store a value and emit its signal, most of them only on a real change. start, startOptimizing,
 * complete and fail are built from these setters, so their order decides what a listener sees at
 * each signal. The functions at the end only read the tasks they are given.
 */
#include "batch/ProcessingTask.h"

#include <algorithm>

namespace {

// Returns whether the field changed, so that a setter emits only then and setting an equal value
// stays silent.
template <typename T>
bool assign(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

bool isRunningState(ProcessingState state) {
    return state == ProcessingState::processing || state == ProcessingState::optimizing;
}

}  // namespace

// m_fileName is read from m_sourceURL after the URL has moved in, so m_sourceURL must be declared
// before it in the class.
ProcessingTask::ProcessingTask(QUrl sourceURL, ConversionSettings conversionSettings, QString presetName,
                               Clock clock, QObject* parent)
    : QObject(parent),
      m_sourceURL(std::move(sourceURL)),
      m_fileName(m_sourceURL.fileName()),
      m_clock(std::move(clock)),
      m_conversionSettings(std::move(conversionSettings)),
      m_presetName(std::move(presetName)) {}

QDateTime ProcessingTask::now() const {
    // An empty clock means system time; a supplied one decides every timestamp the task takes.
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void ProcessingTask::setState(ProcessingState state) {
    // Only a running task waits for a save location.
    if (!isRunningState(state)) setAwaitsSaveLocation(false);
    // The waiting flag is dropped first, so a stateChanged listener never finds a finished or
    // queued task still waiting.
    if (assign(m_state, state)) emit stateChanged();
}

void ProcessingTask::setProgress(double progress) {
    // Compared as doubles, so NaN always notifies.
    if (m_progress == progress) return;
    m_progress = progress;
    emit progressChanged();
}

// Notifies on every call, even for an equal result.
void ProcessingTask::setResult(std::optional<ProcessedImage> result) {
    m_result = std::move(result);
    emit resultChanged();
}

void ProcessingTask::modifyResult(const std::function<void(ProcessedImage&)>& edit) {
    if (!m_result) return;
    // Edits the stored result in place, so its id stays unless `edit` changes it. Without a result
    // `edit` is not called and nothing is emitted.
    edit(*m_result);
    emit resultChanged();
}

void ProcessingTask::setError(std::exception_ptr error) {
    m_error = std::move(error);
    emit errorChanged();
}

void ProcessingTask::setStartTime(std::optional<QDateTime> time) {
    if (assign(m_startTime, std::move(time))) emit startTimeChanged();
}

void ProcessingTask::setEndTime(std::optional<QDateTime> time) {
    if (assign(m_endTime, std::move(time))) emit endTimeChanged();
}

void ProcessingTask::setThumbnailImage(std::optional<QImage> image) {
    if (assign(m_thumbnailImage, std::move(image))) emit thumbnailImageChanged();
}

void ProcessingTask::setSourcePixelCount(std::optional<qint64> count) {
    if (assign(m_sourcePixelCount, count)) emit sourcePixelCountChanged();
}

void ProcessingTask::setSuitability(std::optional<Suitability> suitability) {
    if (assign(m_suitability, std::move(suitability))) emit suitabilityChanged();
}

void ProcessingTask::setConversionSettings(const ConversionSettings& settings) {
    if (assign(m_conversionSettings, settings)) emit conversionSettingsChanged();
}

void ProcessingTask::setPresetName(const QString& name) {
    if (assign(m_presetName, name)) emit presetNameChanged();
}

void ProcessingTask::setPreservedSavePath(std::optional<QUrl> path) {
    if (assign(m_preservedSavePath, std::move(path))) emit preservedSavePathChanged();
}

void ProcessingTask::setAwaitsSaveLocation(bool awaits) {
    if (assign(m_awaitsSaveLocation, awaits)) emit awaitsSaveLocationChanged();
}

void ProcessingTask::start() {
    setState(ProcessingState::processing);
    setStartTime(now());
    setProgress(0.1);
}

void ProcessingTask::updateProgress(double value) {
    // Clamps to 0..1: -0.3 gives 0.0 and 1.7 gives 1.0. Using <= also turns -0.0 into plain 0.0.
    if (value <= 0.0)
        value = 0.0;
    else if (value > 1.0)
        value = 1.0;
    setProgress(value);
}

void ProcessingTask::startOptimizing() {
    setState(ProcessingState::optimizing);
    setProgress(0.8);
}

void ProcessingTask::complete(const ProcessedImage& result) {
    // Stored before the state changes, so a listener that reacts to `completed` already finds the
    // result. The end time comes last and is not yet set during the earlier signals.
    setResult(result);
    setState(ProcessingState::completed);
    setProgress(1.0);
    setEndTime(now());
}

void ProcessingTask::fail(std::exception_ptr error) {
    // As in complete(), the error is in place before `failed` is announced.
    setError(std::move(error));
    setState(ProcessingState::failed);
    // A failed task counts as fully done, so it does not hold averageProgress below 1.
    setProgress(1.0);
    setEndTime(now());
}

std::optional<double> ProcessingTask::elapsedTime() const {
    if (!m_startTime) return std::nullopt;
    // Runs on with the clock until an end time is set, then stays fixed. 2500 ms gives 2.5
    // seconds.
    const QDateTime end = m_endTime ? *m_endTime : now();
    return double(m_startTime->msecsTo(end)) / 1000.0;
}

namespace ProcessingTasks {

namespace {

// Keeps the order of `tasks`; the returned list shares the same task objects.
QList<ProcessingTaskPtr> filtered(const QList<ProcessingTaskPtr>& tasks,
                                  std::initializer_list<ProcessingState> states) {
    QList<ProcessingTaskPtr> out;
    for (const auto& task : tasks)
        if (std::find(states.begin(), states.end(), task->state()) != states.end()) out.append(task);
    return out;
}

}  // namespace

QList<ProcessingTaskPtr> completed(const QList<ProcessingTaskPtr>& tasks) {
    return filtered(tasks, {ProcessingState::completed});
}

QList<ProcessingTaskPtr> failed(const QList<ProcessingTaskPtr>& tasks) {
    return filtered(tasks, {ProcessingState::failed});
}

QList<ProcessingTaskPtr> active(const QList<ProcessingTaskPtr>& tasks) {
    return filtered(tasks, {ProcessingState::processing, ProcessingState::optimizing});
}

QList<ProcessingTaskPtr> pending(const QList<ProcessingTaskPtr>& tasks) {
    return filtered(tasks, {ProcessingState::queued});
}

double averageProgress(const QList<ProcessingTaskPtr>& tasks) {
    // Avoids dividing by zero. Tasks at 1.0, 0.5 and 0.0 average 0.5, each with the same weight
    // whatever its file size.
    if (tasks.isEmpty()) return 0.0;
    double sum = 0.0;
    for (const auto& task : tasks) sum += task->progress();
    return sum / double(tasks.size());
}

}  // namespace ProcessingTasks
