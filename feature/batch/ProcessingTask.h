#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <functional>
#include <optional>

#include "batch/ProcessedImage.h"
#include "batch/ProcessingState.h"
#include "settings/ConversionSettings.h"
#include "trace/input/Suitability.h"

// One image of the batch: the queue creates it, drives it through its
// states and stores the outcome; the rows and windows observe it. Shared as a
// QSharedPointer by the queue and the views.
//
// Each observed field has its own change signal, emitted once after a write
// that changed the value; `result` and `error` notify on every write, and an
// in-place edit of `result` (modifyResult) notifies once per edit. The
// transitions apply their assignments whatever the current state.
//
// Threading: GUI thread only.
class ProcessingTask final : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // `clock` gives "now" for the start and end times (default: the system
    // clock).
    ProcessingTask(QUrl sourceURL, ConversionSettings conversionSettings, QString presetName,
                   Clock clock = {}, QObject* parent = nullptr);

    QUuid id() const { return m_id; }
    QUrl sourceURL() const { return m_sourceURL; }
    QString fileName() const { return m_fileName; }

    ProcessingState state() const { return m_state; }
    double progress() const { return m_progress; }
    const std::optional<ProcessedImage>& result() const { return m_result; }
    std::exception_ptr error() const { return m_error; }
    std::optional<QDateTime> startTime() const { return m_startTime; }
    std::optional<QDateTime> endTime() const { return m_endTime; }
    std::optional<QImage> thumbnailImage() const { return m_thumbnailImage; }
    std::optional<qint64> sourcePixelCount() const { return m_sourcePixelCount; }
    std::optional<Suitability> suitability() const { return m_suitability; }
    ConversionSettings conversionSettings() const { return m_conversionSettings; }
    QString presetName() const { return m_presetName; }
    std::optional<QUrl> preservedSavePath() const { return m_preservedSavePath; }
    // The finished SVG waits for the user to say where it goes (the
    // save-permission sheet or the question about a failing folder).
    bool awaitsSaveLocation() const { return m_awaitsSaveLocation; }

    void setState(ProcessingState state);
    void setProgress(double progress);
    void setResult(std::optional<ProcessedImage> result);
    // Changes the present result in place and notifies once; nothing happens
    // without a result.
    void modifyResult(const std::function<void(ProcessedImage&)>& edit);
    void setError(std::exception_ptr error);
    void setStartTime(std::optional<QDateTime> time);
    void setEndTime(std::optional<QDateTime> time);
    void setThumbnailImage(std::optional<QImage> image);
    void setSourcePixelCount(std::optional<qint64> count);
    void setSuitability(std::optional<Suitability> suitability);
    void setConversionSettings(const ConversionSettings& settings);
    void setPresetName(const QString& name);
    void setPreservedSavePath(std::optional<QUrl> path);
    void setAwaitsSaveLocation(bool awaits);

    // Transitions.
    void start();
    // Clamped to 0...1; NaN passes through.
    void updateProgress(double value);
    void startOptimizing();
    void complete(const ProcessedImage& result);
    void fail(std::exception_ptr error);

    // Seconds from start to end (or now); none before start.
    std::optional<double> elapsedTime() const;
    bool isInProgress() const {
        return m_state == ProcessingState::processing || m_state == ProcessingState::optimizing;
    }
    bool isFinished() const {
        return m_state == ProcessingState::completed || m_state == ProcessingState::failed;
    }

    QDateTime now() const;

signals:
    void stateChanged();
    void progressChanged();
    void resultChanged();
    void errorChanged();
    void startTimeChanged();
    void endTimeChanged();
    void thumbnailImageChanged();
    void sourcePixelCountChanged();
    void suitabilityChanged();
    void conversionSettingsChanged();
    void presetNameChanged();
    void preservedSavePathChanged();
    void awaitsSaveLocationChanged();

private:
    QUuid m_id = QUuid::createUuid();
    QUrl m_sourceURL;
    QString m_fileName;
    Clock m_clock;

    ProcessingState m_state = ProcessingState::queued;
    double m_progress = 0.0;
    std::optional<ProcessedImage> m_result;
    std::exception_ptr m_error;
    std::optional<QDateTime> m_startTime;
    std::optional<QDateTime> m_endTime;
    std::optional<QImage> m_thumbnailImage;
    std::optional<qint64> m_sourcePixelCount;
    std::optional<Suitability> m_suitability;
    ConversionSettings m_conversionSettings;
    QString m_presetName;
    std::optional<QUrl> m_preservedSavePath;
    bool m_awaitsSaveLocation = false;
};

using ProcessingTaskPtr = QSharedPointer<ProcessingTask>;

// List operations, each keeping list order.
namespace ProcessingTasks {

QList<ProcessingTaskPtr> completed(const QList<ProcessingTaskPtr>& tasks);
QList<ProcessingTaskPtr> failed(const QList<ProcessingTaskPtr>& tasks);
QList<ProcessingTaskPtr> active(const QList<ProcessingTaskPtr>& tasks);
QList<ProcessingTaskPtr> pending(const QList<ProcessingTaskPtr>& tasks);
// Mean progress; 0 for an empty list.
double averageProgress(const QList<ProcessingTaskPtr>& tasks);

}  // namespace ProcessingTasks
