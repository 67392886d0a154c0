/*
 * Lets one thread signal cancellation to work running on others, by a flag they can poll and by
 * callbacks. The flag, the callback list and the record of who is running callbacks live in one
 * shared State. A mutex orders registration, removal and cancellation, while the callbacks
 * themselves run outside it.
 */
#include "trace/records/CancelToken.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "trace/errors/CancellationError.h"

struct CancelToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable callbacksDone;
    bool runningCallbacks = false;
    std::thread::id cancellingThread;
    std::uint64_t nextId = 1;
    std::vector<std::pair<std::uint64_t, Callback>> callbacks;
};

CancelToken::CancelToken() : m_state(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    std::vector<std::pair<std::uint64_t, Callback>> toRun;
    {
        std::lock_guard lock(m_state->mutex);
        // Only the first call gets past this; a later one returns at once, even while the first is
        // still running callbacks.
        if (m_state->cancelled.exchange(true)) return;
        toRun.swap(m_state->callbacks);
        m_state->runningCallbacks = true;
        m_state->cancellingThread = std::this_thread::get_id();
    }
    // Outside the lock: a callback may touch the token again.
    for (auto& entry : toRun) entry.second();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->runningCallbacks = false;
    }
    m_state->callbacksDone.notify_all();
}

bool CancelToken::isCancelled() const {
    return m_state->cancelled.load();
}

void CancelToken::throwIfCancelled() const {
    if (isCancelled()) throw CancellationError();
}

std::uint64_t CancelToken::onCancel(Callback callback) const {
    {
        std::lock_guard lock(m_state->mutex);
        // Tested under the lock that cancel holds while taking the list, so a callback is either
        // in that list or sees the flag and runs below; none is lost in between.
        if (!m_state->cancelled.load()) {
            const std::uint64_t id = m_state->nextId++;
            m_state->callbacks.emplace_back(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

// An id still in the list is simply erased. Otherwise this waits for running callbacks to finish,
// except on the cancelling thread, where a callback removing itself would wait for its own end.
void CancelToken::removeCallback(std::uint64_t id) const {
    if (id == 0) return;
    std::unique_lock lock(m_state->mutex);
    auto& list = m_state->callbacks;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->first == id) {
            list.erase(it);
            return;
        }
    }
    // The callback may be running on the cancelling thread right now: wait for
    // it, so that what it refers to can be destroyed once this returns.
    if (m_state->cancellingThread != std::this_thread::get_id())
        m_state->callbacksDone.wait(lock, [this] { return !m_state->runningCallbacks; });
}
