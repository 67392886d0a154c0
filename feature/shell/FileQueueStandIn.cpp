/*
 * Joins the files of several early calls, in order, into one signal; after markReady() each call
 * emits its own.
 */
#include "shell/FileQueueStandIn.h"

void FileQueueStandIn::addFiles(const QList<QUrl>& urls) {
    if (m_ready) {
        emit dockDroppedFiles(urls);
        return;
    }
    m_pending += urls;
}

void FileQueueStandIn::markReady() {
    m_ready = true;
    if (m_pending.isEmpty()) return;
    const QList<QUrl> files = std::exchange(m_pending, {});
    emit dockDroppedFiles(files);
}
