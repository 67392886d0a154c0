/*
 * Routes incoming URLs by one ready flag: before it is set they collect in a pending list,
 * afterwards they go straight out as AppEvents signals and the list is bypassed. The flag is never
 * cleared, so the list is drained by a single markReady call.
 */
#include "batch/FileQueue.h"

#include <QCoreApplication>

#include "shell/AppEvents.h"
#include "shell/Log.h"

using namespace Qt::StringLiterals;

FileQueue& FileQueue::shared() {
    // The static's initializer runs once even when several threads make the first call together;
    // the others wait for it.
    static FileQueue* queue = [] {
        auto* created = new FileQueue();
        // An object can only be pushed away from the thread it lives in, so the move happens here,
        // on the creating thread. Without an application object the queue stays where it was made.
        if (auto* app = QCoreApplication::instance(); app && created->thread() != app->thread())
            created->moveToThread(app->thread());
        return created;
    }();
    return *queue;
}

FileQueue::FileQueue(QObject* parent) : QObject(parent) {
    qCDebug(Log::queue()).noquote() << u"FileQueue: Initialized"_s;
}

void FileQueue::addFiles(const QList<QUrl>& urls) {
    qCDebug(Log::queue()).noquote() << u"FileQueue: addFiles called with %1 files, isReady=%2"_s
                                           .arg(urls.size())
                                           .arg(m_isReady ? u"true"_s : u"false"_s);
    if (m_isReady) {
        qCDebug(Log::queue()).noquote() << u"FileQueue: Processing files immediately"_s;
        emit AppEvents::shared().dockDroppedFiles(urls);
        return;
    }
    qCDebug(Log::queue()).noquote() << u"FileQueue: Queueing files for later processing"_s;
    setPendingFiles(m_pendingFiles + urls);
}

void FileQueue::addFiles(const QList<QUrl>& urls, const std::function<void(const QString& refusal)>& answer) {
    if (!answer) return addFiles(urls);
    if (!m_isReady) {
        addFiles(urls);
        // Answered before the window has seen the files, so a later refusal does not reach this
        // caller.
        answer(QString());
        return;
    }
    qCDebug(Log::queue()).noquote() << u"FileQueue: addFiles called with %1 files, isReady=true"_s.arg(
        urls.size());
    emit AppEvents::shared().dockDroppedFilesAnswered(urls, answer);
}

void FileQueue::markReady() {
    qCDebug(Log::queue()).noquote() << u"FileQueue: Marked as ready"_s;
    if (!m_isReady) {
        // Set before the signal, so a directly connected slot that adds files sends them at once,
        // ahead of the pending ones.
        m_isReady = true;
        emit isReadyChanged();
    }
    if (m_pendingFiles.isEmpty()) return;
    qCDebug(Log::queue()).noquote() << u"FileQueue: Processing %1 pending files"_s.arg(m_pendingFiles.size());
    // Emptied before the hand-over, so a receiver that adds files again finds
    // the queue ready and empty.
    const QList<QUrl> files = m_pendingFiles;
    setPendingFiles({});
    emit AppEvents::shared().dockDroppedFiles(files);
}

void FileQueue::setPendingFiles(QList<QUrl> files) {
    // Adding an empty list while waiting ends here without a signal.
    if (m_pendingFiles == files) return;
    m_pendingFiles = std::move(files);
    emit pendingFilesChanged();
}
