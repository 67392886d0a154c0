#pragma once

#include <QByteArray>
#include <QFuture>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <memory>
#include <optional>

#include "batch/ProcessedImage.h"
#include "batch/ProcessingTask.h"
#include "preview/PreviewInputs.h"
#include "settings/CustomPresets.h"

class AsyncImageProcessingQueue;

// The model behind one preview window: finds its task's result in the batch
// queue, reads the original file once, derives the preview's inputs, keeps
// the preset list current and saves a re-traced SVG back to the queue.
// Missing: no task, no such task or no result; the window closes 1.2 s
// later, or at once when the content changes before that.
//
// Threading: GUI thread. The original is read on TaskPools::userInitiated();
// the result comes back here.
class PreviewWindowRoot final : public QObject {
    Q_OBJECT

public:
    enum class State { missing, loading, showing };
    static constexpr int kMissingCloseMilliseconds = 1200;

    // `queue` is the application's queue (the parameter serves tests).
    explicit PreviewWindowRoot(std::optional<QUuid> taskID, QObject* parent = nullptr);
    PreviewWindowRoot(std::optional<QUuid> taskID, AsyncImageProcessingQueue& queue,
                      QObject* parent = nullptr);
    ~PreviewWindowRoot() override;

    std::optional<QUuid> taskID() const { return m_taskID; }
    State state() const { return m_state; }
    ProcessingTaskPtr task() const;
    std::optional<ProcessedImage> result() const;
    // Seconds the completed task took; none while it is not completed.
    std::optional<double> traceTime() const;
    const CustomPresetMap& customPresets() const { return m_customPresets; }
    // Built-in presets with the custom ones over them.
    QMap<QString, ConversionSettings> availablePresets() const;
    void reloadCustomPresets();

    const std::optional<QByteArray>& originalImageData() const { return m_originalImageData; }

    // "<result id>-<SVG byte size>": a new identity needs a new preview view.
    QString identity() const;
    static QString identity(const ProcessedImage& result);
    // The saved file's name, else the original's name with its last
    // extension replaced by ".svg".
    static QString fileName(const ProcessedImage& result);
    // The preview's inputs from the current result (empty while none).
    PreviewInputs previewInputs();

    // Optimizes (when auto-optimize is on) and hands the SVG to the queue as
    // this task's result, through the application's PreviewSaves: the save
    // outlives this window. Saves run in order. The future tells whether the
    // queue took it (false: no completed task had it).
    QFuture<bool> saveResult(const QByteArray& svg, const QString& presetName,
                             const std::optional<ConversionSettings>& settings);
    // The same for an SVG whose trace may still be running.
    QFuture<bool> saveResult(QFuture<QByteArray> svg, const QString& presetName,
                             const std::optional<ConversionSettings>& settings);

    const QTimer& missingTimer() const { return m_missingTimer; }

signals:
    void stateChanged(PreviewWindowRoot::State state);
    // The result has a new identity: build a new preview view.
    void identityChanged(const QString& identity);
    // Same identity, new inputs for the existing view.
    void inputsChanged();
    // The window should close.
    void closeRequested();

private:
    void evaluate();
    void observeTask(const ProcessingTaskPtr& task);
    void loadOriginal(const QUrl& url);

    std::optional<QUuid> m_taskID;
    AsyncImageProcessingQueue& m_queue;
    State m_state = State::missing;
    bool m_evaluated = false;
    QString m_identity;
    QPointer<ProcessingTask> m_observed;
    QList<QMetaObject::Connection> m_taskConnections;
    bool m_loadingOriginal = false;
    bool m_didLoadOriginal = false;
    std::optional<QByteArray> m_originalImageData;
    CustomPresetMap m_customPresets;
    QTimer m_missingTimer;
    // The result the preview's inputs were last made from.
    std::optional<ProcessedImage> m_inputsResult;
};
