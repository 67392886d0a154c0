#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <mutex>
#include <optional>

// One run of an external tool: started from an argument list (never a
// shell) in a process group of its own, with standard input fed from memory
// (or /dev/null), standard output and error collected while it runs, so that
// a tool writing more than a pipe holds never stalls.
//
// A stop request sends SIGTERM to the whole group and, when the group is
// still there after the grace period, SIGKILL; a stop before the start keeps
// the tool from ever starting.
//
// Threading: `run` blocks the thread that calls it, from the spawn to the
// reaping of the process; call it once, from one thread, never the GUI
// thread. `stop` may be called from any thread, any number of times, before,
// during or after `run`. The child gets this process's environment as it
// stands (nothing here changes the environment), with default signal
// dispositions and no descriptors but its three standard ones.
class ToolProcess final {
public:
    struct Options {
        QString program;             // absolute path of the executable
        QStringList arguments = {};  // argv[1...]
        // Written to the tool's standard input, which is then closed. None:
        // the tool reads /dev/null.
        std::optional<QByteArray> standardInput = std::nullopt;
        std::chrono::milliseconds killGrace{std::chrono::seconds(2)};
    };

    struct Outcome {
        // The tool never started because a stop came first.
        bool neverStarted = false;
        // The exit status; 128 + the signal number when a signal ended it.
        int exitStatus = 0;
        QByteArray standardOutput;
        QByteArray standardError;
    };

    explicit ToolProcess(Options options);
    ~ToolProcess();

    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Starts the tool and returns once it has exited and been reaped. Throws
    // ToolLaunchError when it cannot be started.
    Outcome run();

    void stop();

private:
    enum class State { idle, running, finished };

    void signalGroup(int signal);
    // Waits for the exited (or killed) tool and returns its status.
    int reap(pid_t pid, bool killGroup);

    Options m_options;
    int m_wakeFd = -1;  // eventfd: tells `run` that a stop came

    std::mutex m_mutex;  // guards the three below; never held across a wait
    State m_state = State::idle;
    pid_t m_pid = 0;
    bool m_stopRequested = false;
};
