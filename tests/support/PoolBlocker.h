#pragma once

#include <QSemaphore>
#include <QThreadPool>

// Holds every thread of a pool until released, so that work sent there
// waits: a new state's measuring, say, or a trace.
class PoolBlocker {
public:
    explicit PoolBlocker(QThreadPool* pool) : m_count(pool->maxThreadCount()) {
        for (int i = 0; i < m_count; ++i)
            pool->start([this] {
                m_started.release();
                m_release.acquire();
                m_left.release();
            });
        m_started.acquire(m_count);
    }
    // Waits until every held thread has let go of this blocker's semaphores.
    ~PoolBlocker() {
        release();
        m_left.acquire(m_count);
    }
    PoolBlocker(const PoolBlocker&) = delete;
    PoolBlocker& operator=(const PoolBlocker&) = delete;

    void release() {
        if (m_released) return;
        m_released = true;
        m_release.release(m_count);
    }

private:
    int m_count;
    bool m_released = false;
    QSemaphore m_started;
    QSemaphore m_release;
    QSemaphore m_left;
};
