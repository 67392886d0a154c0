#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "batch/ProcessedImage.h"

class Alerts;
class AsyncImageProcessingQueue;
class TraceSession;

// The saves started from preview windows: wait for the SVG (a trace may still
// be running), optimize (when asked), hand to the queue as the task's result,
// which writes the file. They belong to the application, not to a window:
// closing the window that started one neither drops it nor calls back into
// the window. One per queue, in the order they were asked for.
//
// Threading: GUI thread; optimizing and measuring run on
// TaskPools::userInitiated() and come back here.
class PreviewSaves final : public QObject {
    Q_OBJECT

public:
    struct Request {
        std::optional<QUuid> taskID;
        // The result the preview showed; the saved one is made from it.
        ProcessedImage base;
        // Ready, or still being traced; a failed one ends the save (a
        // cancelled wait silently).
        QFuture<QByteArray> svg;
        QString presetName;
        std::optional<ConversionSettings> settings;
        bool autoOptimize = true;
        // The window's object that asked; when it is gone by the end, a
        // failure is told through failedUnseen instead.
        QPointer<QObject> requester;
    };

    // How long quitting waits for saves: the optimizer's own time limit and
    // a margin for handing over and writing.
    static constexpr std::chrono::seconds kQuitWait{125};

    // The saves of `queue`, made on first use and gone with the queue.
    static PreviewSaves& of(AsyncImageProcessingQueue& queue);

    // True once the queue took the result (false: the request's task is gone,
    // being converted again, or its file could not be written; a request
    // without a task goes to the first completed task of its source); fails
    // as the SVG's wait failed.
    QFuture<bool> save(Request request);
    // Takes over the session of a closing window while a save still waits
    // for its trace; it goes once no save is left.
    void keepUntilSaved(TraceSession* session);
    qsizetype pendingCount() const { return qsizetype(m_jobs.size()); }
    // The images of the saves not yet ended, oldest first.
    QList<QUrl> pendingOriginals() const;
    // Runs events until every save has ended or `timeout` passed; true when
    // none is left.
    bool waitForAll(std::chrono::milliseconds timeout);
    // As the application quits: waits up to `bound` and, when a save is
    // still left, logs it and tells the user it could not finish; a save
    // that failed meanwhile is told as a "Save Error". Without `alerts`
    // (quitting on a signal, nobody to answer) both go only to the log.
    // True when every save ended.
    bool finishBeforeQuit(Alerts* alerts, std::chrono::milliseconds bound = kQuitWait);

    static inline const QString saveErrorTitle = QStringLiteral("Save Error");
    // The text of a failed save: which file and why.
    static QString failureText(const QString& fileName, const QString& reason);
    static inline const QString convertingAgainReason = QStringLiteral("The image is being converted again.");
    static inline const QString removedReason = QStringLiteral("The image is no longer in the list.");

signals:
    void allSaved();
    // A save whose window has closed failed or was refused; `message` is
    // its failureText, for the "Save Error" alert.
    void failedUnseen(const QString& message);

private:
    struct Job;
    explicit PreviewSaves(AsyncImageProcessingQueue& queue);
    void startNext();
    void handOver(const std::shared_ptr<Job>& job, const QByteArray& svg);
    void finish(const std::shared_ptr<Job>& job, bool applied, const std::exception_ptr& error = {},
                const QString& refusal = {});
    // Tells the user of a failed save nobody is left to see.
    void tellUnseen(const QString& message);

    AsyncImageProcessingQueue& m_queue;
    std::deque<std::shared_ptr<Job>> m_jobs;
    bool m_running = false;
    std::vector<QPointer<TraceSession>> m_kept;
    // While quitting waits: failures are gathered for the quit to tell.
    bool m_quitting = false;
    QStringList m_quitFailures;
};
