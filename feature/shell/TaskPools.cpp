#include "shell/TaskPools.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace TaskPools {

QThreadPool* userInitiated() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("plumet-user-initiated"));
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        return p;
    }();
    return pool;
}

QThreadPool* utility() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("plumet-utility"));
        p->setThreadPriority(QThread::LowPriority);
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        return p;
    }();
    return pool;
}

void ensureThreads(QThreadPool* pool, int count) {
    if (pool->maxThreadCount() < count) pool->setMaxThreadCount(count);
}

}  // namespace TaskPools
