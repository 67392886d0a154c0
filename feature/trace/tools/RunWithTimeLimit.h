#pragma once

#include <QString>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "trace/errors/CancellationError.h"
#include "trace/errors/SubprocessTimeoutError.h"
#include "trace/records/CancelToken.h"
#include "trace/tools/SubprocessHandle.h"

// Runs `operation(handle)` (which starts a tool and attaches it to the
// handle) under a time limit: when the limit passes first, the handle is
// terminated and the call throws SubprocessTimeoutError of `toolName` and the
// whole seconds, even though the stopped operation ends a moment later with a
// cancellation of its own. Cancelling `cancel` terminates the handle too;
// the operation's CancellationError then comes through. When `cancel` is
// already cancelled, nothing runs and CancellationError is thrown.
//
// Threading: blocks the calling thread, on which the operation runs (so its
// process is created, run and reaped on one thread); call it from a worker
// thread. A helper thread of its own keeps the time; it is gone when the
// call returns.
template <typename Operation>
auto runWithTimeLimit(const QString& toolName, double seconds, const CancelToken& cancel,
                      Operation&& operation) -> std::invoke_result_t<Operation&, SubprocessHandle&>;

namespace detail {

// Terminates the handle when the limit passes, unless disarmed first.
class TimeLimitTimer final {
public:
    TimeLimitTimer(std::shared_ptr<SubprocessHandle> handle, double seconds);
    ~TimeLimitTimer();
    TimeLimitTimer(const TimeLimitTimer&) = delete;
    TimeLimitTimer& operator=(const TimeLimitTimer&) = delete;

    // Stops the timer; true when the limit had already passed.
    bool disarm();

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_disarmed = false;
    bool m_fired = false;
    std::thread m_thread;
};

// The limit as reported: converted toward zero.
int wholeSeconds(double seconds);

}  // namespace detail

template <typename Operation>
auto runWithTimeLimit(const QString& toolName, double seconds, const CancelToken& cancel,
                      Operation&& operation) -> std::invoke_result_t<Operation&, SubprocessHandle&> {
    using Result = std::invoke_result_t<Operation&, SubprocessHandle&>;
    auto handle = std::make_shared<SubprocessHandle>();
    CancelCallbackScope onCancel(cancel, [handle] { handle->terminate(); });
    if (cancel.isCancelled()) throw CancellationError();

    detail::TimeLimitTimer timer(handle, seconds);
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        try {
            operation(*handle);
        } catch (...) {
            failure = std::current_exception();
        }
        if (timer.disarm()) throw SubprocessTimeoutError(toolName, detail::wholeSeconds(seconds));
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<Result> result;
        try {
            result.emplace(operation(*handle));
        } catch (...) {
            failure = std::current_exception();
        }
        if (timer.disarm()) throw SubprocessTimeoutError(toolName, detail::wholeSeconds(seconds));
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
}
