#pragma once

#include <memory>
#include <mutex>

class ToolProcess;

// The meeting point of one tool run: the operation that starts the process
// attaches it here, and the time limit or a cancellation stops it through
// here from another thread.
//
// Threading: every member may be called from any thread. The lock guards
// only the two fields; it is never held while a process is started, stopped
// or waited for.
class SubprocessHandle final {
public:
    SubprocessHandle() = default;
    SubprocessHandle(const SubprocessHandle&) = delete;
    SubprocessHandle& operator=(const SubprocessHandle&) = delete;

    // Keeps a process that is about to start. False when the handle was
    // already terminated: the process must then not be started.
    bool attach(std::shared_ptr<ToolProcess> process);

    // Marks the handle terminated for good and stops the attached process,
    // if any. Repeated calls do nothing more.
    void terminate();

    // Drops the attached process (the end of every run).
    void detach();

    bool isTerminated() const;

    // Detaches on scope exit, so every way out of a run lets go of its process.
    class DetachGuard final {
    public:
        explicit DetachGuard(SubprocessHandle& handle) : m_handle(handle) {}
        ~DetachGuard() { m_handle.detach(); }
        DetachGuard(const DetachGuard&) = delete;
        DetachGuard& operator=(const DetachGuard&) = delete;

    private:
        SubprocessHandle& m_handle;
    };

private:
    mutable std::mutex m_lock;
    std::shared_ptr<ToolProcess> m_process;
    bool m_terminated = false;
};
