#pragma once

#include <QPromise>
#include <QTemporaryDir>
#include <exception>
#include <memory>

#include "batch/ExportCoordinator.h"
#include "batch/SecurityScopedBookmarkManager.h"
#include "batch/UserCancelledError.h"
#include "core/batch/QueueTestSupport.h"
#include "mainwindow/ExportPanels.h"

// Export panels the test answers: each request waits for `answer`.
class ScriptedExportPanels final : public ExportPanels {
public:
    struct Request {
        bool folder = false;
        int count = 0;
        QString suggestedName;
        std::optional<QString> directory;
        std::optional<ExportProfile> profile;
        std::shared_ptr<QPromise<ExportPanelOutcome>> promise;
    };

    QFuture<ExportPanelOutcome> chooseExportFolder(int count, std::optional<ExportProfile> profile) override {
        return add({true, count, {}, std::nullopt, profile, nullptr});
    }
    QFuture<ExportPanelOutcome> chooseExportFile(const QString& suggestedName,
                                                 const std::optional<QString>& directory,
                                                 std::optional<ExportProfile> profile) override {
        return add({false, 0, suggestedName, directory, profile, nullptr});
    }

    void answer(qsizetype index, const ExportPanelOutcome& outcome) {
        auto& promise = *requests[index].promise;
        promise.addResult(outcome);
        promise.finish();
    }

    QList<Request> requests;

private:
    QFuture<ExportPanelOutcome> add(Request request) {
        request.promise = std::make_shared<QPromise<ExportPanelOutcome>>();
        request.promise->start();
        requests.append(request);
        return request.promise->future();
    }
};

// A bookmark manager whose folder and folder panel the test decides.
class ScriptedBookmarks final : public SecurityScopedBookmarkManager {
public:
    explicit ScriptedBookmarks(SettingsStore& store)
        : SecurityScopedBookmarkManager(&store), m_store(store) {}

    std::optional<QString> resolveCustomFolder() const override { return folder; }
    void selectCustomFolder(std::function<void(bool)> completion) override {
        ++panelsShown;
        pending = std::move(completion);
    }
    // The user picks `path` in the open panel (or cancels with none).
    void choose(const std::optional<QString>& path) {
        auto done = std::move(pending);
        pending = nullptr;
        if (path) {
            folder = *path;
            m_store.setValue(customFolderURLKey, *path);
        }
        done(path.has_value());
    }

    std::optional<QString> folder;
    int panelsShown = 0;
    std::function<void(bool)> pending;

private:
    SettingsStore& m_store;
};

// Queue tasks put straight into a state, without a run.
inline ProcessedImage resultFor(
    const ProcessingTask& task, qint64 originalSize = 1000,
    QByteArray svg = QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")) {
    const qint64 size = svg.size();
    return ProcessedImage(task.sourceURL(), std::move(svg), std::nullopt, originalSize, size, std::nullopt,
                          QStringLiteral("Balanced"), std::nullopt, false, std::nullopt, std::nullopt);
}

inline void completeTask(AsyncImageProcessingQueue& queue, const ProcessingTaskPtr& task,
                         std::optional<ProcessedImage> result = std::nullopt) {
    task->start();
    task->complete(result ? *result : resultFor(*task));
    queue.refreshAggregatesNow();
}

inline void failTask(AsyncImageProcessingQueue& queue, const ProcessingTaskPtr& task) {
    task->start();
    task->fail(std::make_exception_ptr(UserCancelledError()));
    queue.refreshAggregatesNow();
}

inline void startTask(AsyncImageProcessingQueue& queue, const ProcessingTaskPtr& task) {
    task->start();
    queue.refreshAggregatesNow();
}
