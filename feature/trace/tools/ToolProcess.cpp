#include "trace/tools/ToolProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <csignal>
#include <vector>

#include "trace/errors/ToolLaunchError.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Through the system call itself: some C libraries' <sys/pidfd.h> lacks
// C linkage, so the wrapper does not link from C++ there. -1 where the
// kernel has no pidfds; the caller then polls for the exit.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// A tool that closes its input early must not kill us with SIGPIPE; the
// write then fails with EPIPE instead. The child gets the default back.
void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, nullptr);
    });
}

class Descriptor final {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    void reset(int fd) {
        close();
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

void openPipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ToolLaunchError(errno);
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
}

void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Appends what can be read now. False at end of file (or a read error).
bool readAvailable(int fd, QByteArray& into) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, count);
            continue;
        }
        if (count == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Writes what the pipe takes now. False once everything is written or the
// reader has gone (EPIPE): the pipe is then to be closed.
bool writeAvailable(int fd, const QByteArray& data, qsizetype& written) {
    while (written < data.size()) {
        const size_t chunk = static_cast<size_t>(std::min<qsizetype>(data.size() - written, 64 * 1024));
        const ssize_t count = ::write(fd, data.constData() + written, chunk);
        if (count > 0) {
            written += count;
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    return false;
}

// posix_spawn's two attribute records, released on every way out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 128;
}

}  // namespace

ToolProcess::ToolProcess(Options options)
    : m_options(std::move(options)), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ToolProcess::~ToolProcess() {
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void ToolProcess::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested = true;
        if (m_state == State::running) ::kill(-m_pid, SIGTERM);
    }
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(m_wakeFd, &one, sizeof one);
    }
}

void ToolProcess::signalGroup(int signal) {
    std::lock_guard lock(m_mutex);
    // The leader is not reaped before `run` is done with it, so the group id
    // cannot have been reused.
    if (m_state == State::running) ::kill(-m_pid, signal);
}

int ToolProcess::reap(pid_t pid, bool killGroup) {
    std::lock_guard lock(m_mutex);
    // A stopped tool takes what it started with it.
    if (killGroup || m_stopRequested) ::kill(-m_pid, SIGKILL);
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    m_state = State::finished;
    return statusOf(waitStatus);
}

ToolProcess::Outcome ToolProcess::run() {
    ignoreBrokenPipes();
    if (m_wakeFd < 0) throw ToolLaunchError(errno ? errno : EMFILE);

    const bool feedsInput = m_options.standardInput.has_value();
    Pipe input;
    Pipe output;
    Pipe error;
    if (feedsInput) openPipe(input);
    openPipe(output);
    openPipe(error);

    SpawnSetup setup;
    if (feedsInput) {
        posix_spawn_file_actions_adddup2(&setup.actions, input.read.get(), STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&setup.actions, output.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, error.write.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    // Own process group (so a stop reaches everything the tool starts), an
    // empty signal mask and default dispositions (SIGPIPE is ignored here).
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    posix_spawnattr_setsigmask(&setup.attributes, &signalSet);
    sigfillset(&signalSet);
    sigdelset(&signalSet, SIGKILL);
    sigdelset(&signalSet, SIGSTOP);
    posix_spawnattr_setsigdefault(&setup.attributes, &signalSet);

    const QByteArray program = QFile::encodeName(m_options.program);
    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(static_cast<size_t>(m_options.arguments.size()) + 1);
    argumentBytes.push_back(program);
    for (const QString& argument : m_options.arguments) argumentBytes.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes) argv.push_back(bytes.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopRequested) {
            m_state = State::finished;
            Outcome skipped;
            skipped.neverStarted = true;
            return skipped;
        }
        const int spawnError =
            posix_spawn(&pid, program.constData(), &setup.actions, &setup.attributes, argv.data(), environ);
        if (spawnError != 0) {
            m_state = State::finished;
            throw ToolLaunchError(spawnError);
        }
        m_pid = pid;
        m_state = State::running;
    }

    // Should anything below throw, the tool must not outlive this call.
    class ReapOnThrow final {
    public:
        ReapOnThrow(ToolProcess& process, pid_t pid) : m_process(process), m_pid(pid) {}
        ~ReapOnThrow() {
            if (m_armed) m_process.reap(m_pid, true);
        }
        ReapOnThrow(const ReapOnThrow&) = delete;
        ReapOnThrow& operator=(const ReapOnThrow&) = delete;
        void disarm() { m_armed = false; }

    private:
        ToolProcess& m_process;
        pid_t m_pid;
        bool m_armed = true;
    } reapGuard(*this, pid);

    input.read.close();
    output.write.close();
    error.write.close();
    Descriptor exitWatch(openPidfd(pid));

    Outcome outcome;
    qsizetype written = 0;
    if (feedsInput) {
        setNonBlocking(input.write.get());
        if (m_options.standardInput->isEmpty()) input.write.close();
    }
    setNonBlocking(output.read.get());
    setNonBlocking(error.read.get());

    std::optional<Clock::time_point> killAt;
    bool exited = false;
    while (!exited) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopRequested && !killAt) killAt = Clock::now() + m_options.killGrace;
        }
        if (killAt && Clock::now() >= *killAt) {
            signalGroup(SIGKILL);
            killAt = Clock::time_point::max();  // sent; wait for the exit
        }

        pollfd fds[5];
        nfds_t count = 0;
        auto watch = [&](const Descriptor& fd, short events) -> pollfd* {
            if (!fd.isOpen()) return nullptr;
            fds[count] = pollfd{fd.get(), events, 0};
            return &fds[count++];
        };
        pollfd* wake = &(fds[count++] = pollfd{m_wakeFd, POLLIN, 0});
        pollfd* exit = watch(exitWatch, POLLIN);
        pollfd* in = watch(input.write, POLLOUT);
        pollfd* out = watch(output.read, POLLIN);
        pollfd* err = watch(error.read, POLLIN);

        int timeout = -1;
        if (killAt && *killAt != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*killAt - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        // Without a pidfd the exit is found by asking now and then.
        if (!exitWatch.isOpen()) timeout = timeout < 0 ? 20 : std::min(timeout, 20);

        if (::poll(fds, count, timeout) < 0) {
            if (errno == EINTR) continue;
            signalGroup(SIGKILL);
            break;
        }
        if (wake->revents) {
            std::uint64_t value = 0;
            [[maybe_unused]] const ssize_t ignored = ::read(m_wakeFd, &value, sizeof value);
        }
        if (in && in->revents && !writeAvailable(in->fd, *m_options.standardInput, written))
            input.write.close();
        if (out && out->revents && !readAvailable(out->fd, outcome.standardOutput)) output.read.close();
        if (err && err->revents && !readAvailable(err->fd, outcome.standardError)) error.read.close();

        if (exit) {
            exited = exit->revents != 0;
        } else {
            siginfo_t info{};
            exited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                     info.si_pid == pid;
        }
    }

    // What the tool wrote before it exited is in the pipes; whatever it left
    // running in its group may keep them open, so take only what is there.
    input.write.close();
    if (output.read.isOpen()) readAvailable(output.read.get(), outcome.standardOutput);
    if (error.read.isOpen()) readAvailable(error.read.get(), outcome.standardError);

    reapGuard.disarm();
    outcome.exitStatus = reap(pid, false);
    return outcome;
}
