/*
 * Keeps a deadline on a separate thread and terminates a SubprocessHandle when it passes. m_mutex
 * guards both flags, so the wait and disarm() agree on one outcome: the limit passed first, or it
 * did not.
 */
#include "trace/tools/RunWithTimeLimit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace detail {

namespace {

// About four months: far beyond any tool run, and safe from overflow.
constexpr double longestWait = 1.0e7;

std::chrono::nanoseconds waitFor(double seconds) {
    // Written as a negation so that NaN, like zero and negative limits, expires at once.
    if (!(seconds > 0)) return std::chrono::nanoseconds(0);
    const double clamped = std::min(seconds, longestWait);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(clamped * 1.0e9));
}

}  // namespace

TimeLimitTimer::TimeLimitTimer(std::shared_ptr<SubprocessHandle> handle, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + waitFor(seconds);
    m_thread = std::thread([this, handle = std::move(handle), deadline] {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_until(lock, deadline, [this] { return m_disarmed; })) return;
        m_fired = true;
        // Unlocked first, so disarm() need not wait for terminate() to finish.
        lock.unlock();
        handle->terminate();
    });
}

// Disarming wakes the thread, so the join does not sit out the rest of the limit.
TimeLimitTimer::~TimeLimitTimer() {
    disarm();
    m_thread.join();
}

bool TimeLimitTimer::disarm() {
    bool fired = false;
    {
        std::lock_guard lock(m_mutex);
        m_disarmed = true;
        fired = m_fired;
    }
    m_wake.notify_all();
    return fired;
}

int wholeSeconds(double seconds) {
    // NaN would pass through clamp, and converting it to int is undefined.
    if (std::isnan(seconds)) return 0;
    const double clamped =
        std::clamp(seconds, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
    return static_cast<int>(std::trunc(clamped));
}

}  // namespace detail
