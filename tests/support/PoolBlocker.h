#pragma once

#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <utility>

// Holds every thread of a pool until released, so that work sent there
// waits: a new state's measuring, say, or a trace.
class PoolBlocker {
public:
    explicit PoolBlocker(QThreadPool* pool)
        : m_pool(pool), m_count(pool->maxThreadCount()), m_gate(std::make_shared<Gate>(m_count)) {
        for (int i = 0; i < m_count; ++i)
            pool->start([this, gate = m_gate] {
                m_started.release();
                gate->passes.acquire();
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

    void release() { m_gate->open(); }

    // Releases the threads only when the pool's queue is cleared (as quitting
    // does): work queued before this call, at the same priority, is then
    // reached by the clearing still unstarted.
    void releaseWhenCleared() { m_pool->start(new OpenWhenDropped(m_gate)); }

private:
    // Shared with the job releaseWhenCleared queues, which may outlive the blocker.
    struct Gate {
        explicit Gate(int count) : count(count) {}
        void open() {
            if (!opened.exchange(true)) passes.release(count);
        }
        const int count;
        std::atomic<bool> opened = false;
        QSemaphore passes;
    };
    // Opens the gate when deleted, run or not: a run one found it open already.
    class OpenWhenDropped final : public QRunnable {
    public:
        explicit OpenWhenDropped(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
        ~OpenWhenDropped() override { m_gate->open(); }
        void run() override {}

    private:
        std::shared_ptr<Gate> m_gate;
    };

    QThreadPool* m_pool;
    int m_count;
    std::shared_ptr<Gate> m_gate;
    QSemaphore m_started;
    QSemaphore m_left;
};
