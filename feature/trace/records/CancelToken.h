#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// Cancellation of one piece of work, passed down explicitly. Copies share one
// state; any thread may cancel. Callbacks run once, on the cancelling thread,
// or at once on the registering thread when the token is already cancelled.
class CancelToken final {
public:
    using Callback = std::function<void()>;

    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancellationError when cancelled.
    void throwIfCancelled() const;

    // Returns an id for removeCallback; 0 when the callback already ran.
    std::uint64_t onCancel(Callback callback) const;
    void removeCallback(std::uint64_t id) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Registers a callback for the lifetime of a scope.
class CancelCallbackScope final {
public:
    CancelCallbackScope(const CancelToken& token, CancelToken::Callback callback)
        : m_token(token), m_id(token.onCancel(std::move(callback))) {}
    ~CancelCallbackScope() { m_token.removeCallback(m_id); }
    CancelCallbackScope(const CancelCallbackScope&) = delete;
    CancelCallbackScope& operator=(const CancelCallbackScope&) = delete;

private:
    CancelToken m_token;
    std::uint64_t m_id;
};
