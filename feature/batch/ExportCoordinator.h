#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "batch/ProcessingTask.h"
#include "trace/records/CancelToken.h"
#include "trace/records/ExportProfile.h"

class AsyncImageProcessingQueue;
class ExternalSVGOptimizer;
class ImageVectorizer;
class SettingsStore;

// Writes finished conversions to a place the user chose, in one of the
// export profiles, one export at a time for the whole process. It publishes
// the export's progress for the progress sheet and leaves one summary of its
// failures for the "Export Failed" alert.
//
// The standard profile, and every profile for a task whose source is itself
// an SVG file, writes the task's SVG unchanged; the other profiles trace the
// source again with settings derived from the task's own (on the
// user-initiated pool) and optimize the trace when the task asks for it
// (SVGExport::optimizedForExport). Into a folder, each file is named after
// the task and the profile; a taken name gets the first free number from 2,
// reserved before it is written, so an export never replaces a file there.
//
// Threading: GUI thread only. The export loop runs there too and waits for
// traces and the optimizer without blocking it; progress of a trace arrives
// by queued calls. Every observed field notifies only when its value changed.
class ExportCoordinator final : public QObject {
    Q_OBJECT

public:
    struct Progress {
        ExportProfile profile = ExportProfile::standard;
        int completed = 0;
        int total = 0;
        QString currentName;
        double currentFraction = 0.0;

        // (currentFraction clamped to 0...1 + completed) / total; 0 without tasks.
        double fraction() const;
        bool operator==(const Progress&) const = default;
    };

    struct Destination {
        enum class Kind { file, folder };
        Kind kind = Kind::folder;
        QString path;

        static Destination file(const QString& path) { return {Kind::file, path}; }
        static Destination folder(const QString& path) { return {Kind::folder, path}; }
    };

    // The services an export uses; nullptr members are the application's.
    struct Services {
        AsyncImageProcessingQueue* queue = nullptr;
        ImageVectorizer* vectorizer = nullptr;
        const ExternalSVGOptimizer* optimizer = nullptr;
        const SettingsStore* store = nullptr;
    };

    // The application's coordinator (the application's services and
    // SoundManager's completion sound), made on first use, never released.
    static ExportCoordinator& shared();

    explicit ExportCoordinator(QObject* parent = nullptr);
    explicit ExportCoordinator(Services services, QObject* parent = nullptr);
    ~ExportCoordinator() override;

    // Observed fields.
    const std::optional<Progress>& progress() const { return m_progress; }
    const std::optional<QString>& failureMessage() const { return m_failureMessage; }
    // The main window clears the message once it has shown it.
    void setFailureMessage(std::optional<QString> message);
    const QList<QUrl>& exportedURLs() const { return m_exportedURLs; }

    // Whether an export runs.
    bool isExporting() const { return m_job != nullptr; }

    // Starts exporting the completed tasks with a result among `tasks`, in
    // order. Whether it started: not while an export runs, not without such a
    // task, not into one file with more than one such task.
    bool start(const QList<ProcessingTaskPtr>& tasks, ExportProfile profile, const Destination& destination);
    // Stops the running export at its next check; files written stay.
    void cancel();

    // Plays the completion sound after an export without failures (default:
    // nothing; the shared coordinator uses SoundManager).
    void setCompletionSound(std::function<void()> play) { m_playCompleteSound = std::move(play); }

    // The first free path for `fileName` in `folder`: the name itself, else
    // "stem (n).ext" for n = 2, 3, ... A stem ending in `keptSuffix` (a
    // profile's suffix) keeps it when a long name has to be shortened.
    static QString uniqueURL(const QString& folder, const QString& fileName,
                             const QString& keptSuffix = QString());
    // The name an export into a folder gives a result: its saved file's name,
    // else the source's name with ".svg", carrying the profile's suffix.
    static QString exportFileName(const ProcessedImage& result, ExportProfile profile);

signals:
    void progressChanged();
    void failureMessageChanged();
    void exportedURLsChanged();
    // Once an export has ended (finished, failed or cancelled), after the
    // observed fields are final.
    void exportFinished();

private:
    struct Job;

    void setProgress(std::optional<Progress> progress);
    void setExportedURLs(QList<QUrl> urls);
    void runNext();
    void exportTask(const ProcessingTaskPtr& task, const ProcessedImage& result);
    void taskDataReady(const ProcessingTaskPtr& task, const ProcessedImage& result, QFuture<QByteArray> data);
    void finishJob();
    QFuture<QByteArray> svgData(const ProcessingTaskPtr& task, const ProcessedImage& result);
    AsyncImageProcessingQueue& queue() const;

    Services m_services;
    std::optional<Progress> m_progress;
    std::optional<QString> m_failureMessage;
    QList<QUrl> m_exportedURLs;
    std::unique_ptr<Job> m_job;
    std::function<void()> m_playCompleteSound;
};
