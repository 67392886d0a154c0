/*
 * Follows one task in the queue and turns its changes into signals for the window. Queue and task
 * signals all lead to evaluate, which looks the task up again, works out the state and emits what
 * changed. The first result starts a single read of the original; when it ends, evaluate runs
 * again and the state goes from loading to showing. The window then asks for previewInputs, whose
 * callbacks lead back here for closing and saving.
 */
#include "preview/PreviewWindowRoot.h"

#include <QFile>
#include <QFileInfo>

#include "batch/AsyncImageProcessingQueue.h"
#include "preview/PreviewSaves.h"
#include "shell/AppEvents.h"
#include "shell/GuiContinuation.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"
#include "shell/TaskPools.h"

PreviewWindowRoot::PreviewWindowRoot(std::optional<QUuid> taskID, QObject* parent)
    : PreviewWindowRoot(taskID, AsyncImageProcessingQueue::shared(), parent) {}

PreviewWindowRoot::PreviewWindowRoot(std::optional<QUuid> taskID, AsyncImageProcessingQueue& queue,
                                     QObject* parent)
    : QObject(parent), m_taskID(taskID), m_queue(queue) {
    m_missingTimer.setSingleShot(true);
    m_missingTimer.setInterval(kMissingCloseMilliseconds);
    connect(&m_missingTimer, &QTimer::timeout, this, &PreviewWindowRoot::closeRequested);
    connect(&m_queue, &AsyncImageProcessingQueue::tasksChanged, this, &PreviewWindowRoot::evaluate);
    connect(&AppEvents::shared(), &AppEvents::customPresetsUpdated, this,
            &PreviewWindowRoot::reloadCustomPresets);
    // Runs before evaluate, while the state is still missing, so it loads the presets without a
    // signal.
    reloadCustomPresets();
    // Signals sent from here have no outside listener yet, so the creator has to read the state
    // after construction.
    evaluate();
}

PreviewWindowRoot::~PreviewWindowRoot() = default;

// Searches by id on each call and keeps no pointer, so a task that left the queue is not found
// again.
ProcessingTaskPtr PreviewWindowRoot::task() const {
    if (!m_taskID) return {};
    for (const ProcessingTaskPtr& task : m_queue.tasks())
        if (task->id() == *m_taskID) return task;
    return {};
}

std::optional<ProcessedImage> PreviewWindowRoot::result() const {
    const ProcessingTaskPtr t = task();
    return t ? t->result() : std::nullopt;
}

std::optional<double> PreviewWindowRoot::traceTime() const {
    const ProcessingTaskPtr t = task();
    if (!t || t->state() != ProcessingState::completed) return std::nullopt;
    return t->elapsedTime();
}

QMap<QString, ConversionSettings> PreviewWindowRoot::availablePresets() const {
    QMap<QString, ConversionSettings> presets = ConversionSettings::presetsByName();
    for (auto it = m_customPresets.cbegin(); it != m_customPresets.cend(); ++it)
        presets.insert(it.key(), it.value());
    return presets;
}

void PreviewWindowRoot::reloadCustomPresets() {
    m_customPresets = loadCustomPresets(m_queue.defaults());
    if (m_state == State::showing) emit inputsChanged();
}

// Two results with the same id and the same SVG size count as one identity and refresh the view in
// place.
QString PreviewWindowRoot::identity(const ProcessedImage& result) {
    return result.id.toString(QUuid::WithoutBraces) + u'-' + QString::number(result.vectorSize);
}

QString PreviewWindowRoot::identity() const {
    return m_identity;
}

QString PreviewWindowRoot::fileName(const ProcessedImage& result) {
    if (result.savedPath) {
        const QString saved = QFileInfo(result.savedPath->toLocalFile()).fileName();
        if (!saved.isEmpty()) return saved;
    }
    QString name = QFileInfo(result.originalURL.toLocalFile()).fileName();
    // toLocalFile is empty for a URL that is not a local file, so the name then comes from the URL
    // itself.
    if (name.isEmpty()) name = result.originalURL.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Greater than 0 keeps a leading dot: "a.b.png" gives "a.b.svg", and ".png" gives ".png.svg".
    if (dot > 0) name.truncate(dot);
    return name + QStringLiteral(".svg");
}

void PreviewWindowRoot::observeTask(const ProcessingTaskPtr& task) {
    // evaluate calls this each time, so without this test the connections would be dropped and
    // remade on every signal.
    if (m_observed == task.data()) return;
    for (const auto& c : std::as_const(m_taskConnections)) disconnect(c);
    m_taskConnections.clear();
    m_observed = task.data();
    if (!task) return;
    m_taskConnections << connect(task.data(), &ProcessingTask::stateChanged, this,
                                 &PreviewWindowRoot::evaluate)
                      << connect(task.data(), &ProcessingTask::resultChanged, this,
                                 &PreviewWindowRoot::evaluate);
}

// Sets the state before any signal, so a handler that reads state() sees the new one. stateChanged
// goes out before identityChanged or inputsChanged.
void PreviewWindowRoot::evaluate() {
    const ProcessingTaskPtr t = task();
    observeTask(t);
    const std::optional<ProcessedImage> r = t ? t->result() : std::nullopt;
    const State previous = m_state;
    // The state starts as missing, so only this flag tells a first evaluation from one that stayed
    // missing.
    const bool first = !m_evaluated;
    m_evaluated = true;
    State next = State::missing;
    if (r) next = m_didLoadOriginal ? State::showing : State::loading;

    m_state = next;
    if (next == State::missing) {
        // Starts on entering the state only; further evaluations while missing do not push the
        // closing time back.
        if (first || previous != State::missing) m_missingTimer.start();
    } else if (previous == State::missing && !first && m_missingTimer.isActive()) {
        // The notice disappeared before its time: close at once all the same.
        m_missingTimer.stop();
        emit closeRequested();
    }
    if (first || previous != next) emit stateChanged(next);
    if (next == State::showing) {
        const QString id = identity(*r);
        // Coming back to showing announces the identity even when it is unchanged, so a view is
        // built again.
        if (id != m_identity || previous != State::showing) {
            m_identity = id;
            emit identityChanged(id);
        } else {
            emit inputsChanged();
        }
    }
    // Last: a read that is already done continues at once and evaluates again.
    if (r && !m_didLoadOriginal && !m_loadingOriginal) loadOriginal(r->originalURL);
}

void PreviewWindowRoot::loadOriginal(const QUrl& url) {
    // Set before the read starts, because the continuation that clears it may run at once. Until
    // then it keeps evaluate from starting a second read.
    m_loadingOriginal = true;
    const QString path = url.toLocalFile();
    // The worker gets only a copy of the path and does not touch this object.
    TaskPools::run(TaskPools::userInitiated(), [path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) return std::nullopt;
        return bytes;
    }).then(guiContext(), guardedBy(this, [this](std::optional<QByteArray> bytes) {
                m_originalImageData = std::move(bytes);
                // Set after a failed read as well: the preview then shows without original data,
                // and the file is not read again.
                m_didLoadOriginal = true;
                m_loadingOriginal = false;
                evaluate();
            }));
}

PreviewInputs PreviewWindowRoot::previewInputs() {
    PreviewInputs in;
    const auto r = result();
    if (!r) return in;
    // Remembers which result the view was made from, so that a later save builds on it even if the
    // task has a newer one by then.
    m_inputsResult = r;
    in.fileName = fileName(*r);
    in.originalImageData = m_originalImageData;
    in.originalFileSize = r->originalSize;
    in.svgFileSize = r->vectorSize;
    in.presetUsed = r->usedPreset;
    in.settingsUsed = r->usedSettings;
    if (r->pathCount) in.pathCount = *r->pathCount;
    if (r->colorCount) in.colorCount = *r->colorCount;
    in.traceTime = traceTime();
    in.originalURL = r->originalURL;
    in.availablePresets = availablePresets();
    in.openingSVGData = r->vectorData;
    // The callbacks may be called after this object is gone, so they check this pointer; a save
    // then reports false.
    const QPointer<PreviewWindowRoot> self(this);
    in.onClose = [self] {
        if (self) emit self->closeRequested();
    };
    in.onSave = [self](QFuture<QByteArray> svg, const QString& preset,
                       const std::optional<ConversionSettings>& c) -> QFuture<bool> {
        if (!self) return QtFuture::makeReadyFuture(false);
        return self->saveResult(std::move(svg), preset, c);
    };
    // The queue outlives every window: a save waiting for its trace goes on there.
    in.keepTracing = [queue = &m_queue](TraceSession* session) {
        PreviewSaves::of(*queue).keepUntilSaved(session);
    };
    // Looks the task up when called, so it tells of the latest result, not the one these inputs
    // came from.
    in.saveFailure = [self]() -> std::optional<QString> {
        const ProcessingTaskPtr t = self ? self->task() : ProcessingTaskPtr();
        if (!t || t->state() != ProcessingState::completed || !t->result()) return std::nullopt;
        return t->result()->saveError;
    };
    return in;
}

QFuture<bool> PreviewWindowRoot::saveResult(const QByteArray& svg, const QString& presetName,
                                            const std::optional<ConversionSettings>& settings) {
    return saveResult(QtFuture::makeReadyFuture(svg), presetName, settings);
}

// Falls back to the current result when no inputs were made yet. The auto-optimize setting is read
// now, not when the trace finishes.
QFuture<bool> PreviewWindowRoot::saveResult(QFuture<QByteArray> svg, const QString& presetName,
                                            const std::optional<ConversionSettings>& settings) {
    const auto base = m_inputsResult ? m_inputsResult : result();
    if (!base) return QtFuture::makeReadyFuture(false);
    // The save is the application's: it goes on when this window closes.
    return PreviewSaves::of(m_queue).save({m_taskID, *base, std::move(svg), presetName, settings,
                                           StoredSettings::autoOptimizeEnabled.read(m_queue.defaults()),
                                           this});
}
