#include "shell/TaskPools.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace TaskPools {

namespace {

void drainAtExit() {
    static const bool registered = [] {
        qAddPostRoutine(waitForAll);
        return true;
    }();
    (void)registered;
}

}  // namespace

QThreadPool* userInitiated() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("plumet-user-initiated"));
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        drainAtExit();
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
        drainAtExit();
        return p;
    }();
    return pool;
}

void waitForAll() {
    for (QThreadPool* pool : {userInitiated(), utility()}) {
        pool->clear();
        pool->waitForDone();
    }
}

void ensureThreads(QThreadPool* pool, int count) {
    if (pool->maxThreadCount() < count) pool->setMaxThreadCount(count);
}

}  // namespace TaskPools
