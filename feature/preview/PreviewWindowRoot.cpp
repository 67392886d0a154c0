#include "preview/PreviewWindowRoot.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent>
#include <exception>

#include "batch/AsyncImageProcessingQueue.h"
#include "settings/SVGOptimizationSettings.h"
#include "shell/AppEvents.h"
#include "shell/GuiContinuation.h"
#include "shell/Log.h"
#include "shell/SettingsStore.h"
#include "shell/StoredSettings.h"
#include "shell/TaskPools.h"
#include "trace/errors/PipelineError.h"
#include "trace/svg/SVGMetrics.h"

struct PreviewWindowRoot::SaveJob {
    QByteArray svg;
    QString presetName;
    std::optional<ConversionSettings> settings;
    bool autoOptimize = true;
    std::optional<ProcessedImage> base;
    std::shared_ptr<QPromise<bool>> promise = std::make_shared<QPromise<bool>>();
};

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
    reloadCustomPresets();
    evaluate();
}

PreviewWindowRoot::~PreviewWindowRoot() {
    for (const auto& job : m_saves) {
        job->promise->addResult(false);
        job->promise->finish();
    }
}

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
    if (name.isEmpty()) name = result.originalURL.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0) name.truncate(dot);
    return name + QStringLiteral(".svg");
}

void PreviewWindowRoot::observeTask(const ProcessingTaskPtr& task) {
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

void PreviewWindowRoot::evaluate() {
    const ProcessingTaskPtr t = task();
    observeTask(t);
    const std::optional<ProcessedImage> r = t ? t->result() : std::nullopt;
    const State previous = m_state;
    const bool first = !m_evaluated;
    m_evaluated = true;
    State next = State::missing;
    if (r) next = m_didLoadOriginal ? State::showing : State::loading;

    m_state = next;
    if (next == State::missing) {
        if (first || previous != State::missing) m_missingTimer.start();
    } else if (previous == State::missing && !first && m_missingTimer.isActive()) {
        // The notice disappeared before its time: close at once all the same.
        m_missingTimer.stop();
        emit closeRequested();
    }
    if (first || previous != next) emit stateChanged(next);
    if (next == State::showing) {
        const QString id = identity(*r);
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
    m_loadingOriginal = true;
    const QString path = url.toLocalFile();
    QtConcurrent::run(TaskPools::userInitiated(), [path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) return std::nullopt;
        return bytes;
    }).then(guiContext(), guardedBy(this, [this](std::optional<QByteArray> bytes) {
                m_originalImageData = std::move(bytes);
                m_didLoadOriginal = true;
                m_loadingOriginal = false;
                evaluate();
            }));
}

PreviewInputs PreviewWindowRoot::previewInputs() {
    PreviewInputs in;
    const auto r = result();
    if (!r) return in;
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
    const QPointer<PreviewWindowRoot> self(this);
    in.onClose = [self] {
        if (self) emit self->closeRequested();
    };
    in.onSave = [self](const QByteArray& svg, const QString& preset,
                       const std::optional<ConversionSettings>& c) -> QFuture<bool> {
        if (!self) return QtFuture::makeReadyFuture(false);
        return self->saveResult(svg, preset, c);
    };
    in.saveFailure = [self]() -> std::optional<QString> {
        const ProcessingTaskPtr t = self ? self->task() : ProcessingTaskPtr();
        if (!t || t->state() != ProcessingState::completed || !t->result()) return std::nullopt;
        return t->result()->saveError;
    };
    return in;
}

QFuture<bool> PreviewWindowRoot::saveResult(const QByteArray& svg, const QString& presetName,
                                            const std::optional<ConversionSettings>& settings) {
    auto job = std::make_shared<SaveJob>();
    job->svg = svg;
    job->presetName = presetName;
    job->settings = settings;
    job->autoOptimize = StoredSettings::autoOptimizeEnabled.read(m_queue.defaults());
    QFuture<bool> future = job->promise->future();
    job->promise->start();
    const auto base = m_inputsResult ? m_inputsResult : result();
    if (!base) {
        job->promise->addResult(false);
        job->promise->finish();
        return future;
    }
    job->base = base;
    m_saves.push_back(job);
    startNextSave();
    return future;
}

void PreviewWindowRoot::startNextSave() {
    if (m_saving || m_saves.empty()) return;
    m_saving = true;
    const std::shared_ptr<SaveJob> job = m_saves.front();
    const auto optimizer = m_queue.optimizer();
    const SVGOptimizationSettings optimizerSettings =
        SVGOptimizationSettings::loadFromDefaults(m_queue.defaults());
    struct Outcome {
        QByteArray data;
        bool optimized = false;
        std::optional<qint64> preOptimizedSize;
        SVGMetrics::Measurement metrics;
    };
    QtConcurrent::run(TaskPools::userInitiated(), [job, optimizer, optimizerSettings] {
        Outcome outcome{job->svg, false, std::nullopt, {}};
        if (job->autoOptimize && optimizer) {
            try {
                const QByteArray optimized = optimizer(job->svg, optimizerSettings, CancelToken());
                if (optimized.size() < job->svg.size()) {
                    outcome.data = optimized;
                    outcome.optimized = true;
                    outcome.preOptimizedSize = job->svg.size();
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
    }).then(guiContext(), guardedBy(this, [this, job](Outcome outcome) {
                ProcessedImage n = *job->base;
                n.usedPreset = job->presetName;
                n.usedSettings = job->settings ? job->settings : job->base->usedSettings;
                n.vectorData = outcome.data;
                n.vectorSize = outcome.data.size();
                n.isOptimized = outcome.optimized;
                n.preOptimizedSize = outcome.preOptimizedSize;
                n.pathCount = int(outcome.metrics.pathCount);
                n.colorCount = int(outcome.metrics.colorCount);
                const ProcessingTaskPtr t = task();
                const bool applied =
                    t ? m_queue.updateResult(n, t) : m_queue.updateResult(n, job->base->originalURL);
                m_saves.pop_front();
                m_saving = false;
                job->promise->addResult(applied);
                job->promise->finish();
                startNextSave();
            }));
}
