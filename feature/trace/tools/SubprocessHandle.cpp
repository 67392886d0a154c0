/*
 * Lets a stop and a start come in either order: the flag turns away a later attach(), and a
 * process already attached is stopped.
 */
#include "trace/tools/SubprocessHandle.h"

#include "trace/tools/ToolProcess.h"

bool SubprocessHandle::attach(std::shared_ptr<ToolProcess> process) {
    std::lock_guard lock(m_lock);
    if (m_terminated) return false;
    m_process = std::move(process);
    return true;
}

void SubprocessHandle::terminate() {
    std::shared_ptr<ToolProcess> process;
    {
        std::lock_guard lock(m_lock);
        m_terminated = true;
        // Taken out under the lock and stopped after it, so a repeated call finds no process.
        process.swap(m_process);
    }
    if (process) process->stop();
}

void SubprocessHandle::detach() {
    std::lock_guard lock(m_lock);
    m_process.reset();
}

bool SubprocessHandle::isTerminated() const {
    std::lock_guard lock(m_lock);
    return m_terminated;
}
