#include "support/ChildProcess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryFile>
#include <vector>

#include "support/HugePng.h"

extern char** environ;

namespace test_support {

ChildRun runChild(const std::string& program, const std::vector<std::string>& args,
                  const QList<std::pair<QByteArray, QString>>& environment) {
    ChildRun run;
    QTemporaryFile output;
    if (!output.open()) return run;
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // The child runs alone: no shard or report of the parent test's.
        bool replaced = entry.rfind("GTEST_", 0) == 0;
        for (const auto& [name, value] : environment)
            if (entry.rfind(name.toStdString() + "=", 0) == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        env.push_back(name.toStdString() + "=" + value.toStdString());
    std::vector<char*> argv, envp;
    for (std::string& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // fork, not posix_spawn: a child made with vfork counts this process's
    // own peak as its own (the kernel records the memory it leaves at exec),
    // a forked one only the anonymous memory this process holds now.
    const int outputFd = output.handle();
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (dup2(outputFd, 1) < 0 || dup2(outputFd, 2) < 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakBytes = uint64_t(usage.ru_maxrss) * 1024;
    QFile read(output.fileName());
    if (read.open(QIODevice::ReadOnly)) run.output = read.readAll().toStdString();
    return run;
}

ChildRun runThisTestInAChild(const char* test, const QList<std::pair<QByteArray, QString>>& environment) {
    const std::string program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString();
    if (program.empty()) return {};
    return runChild(program, {std::string("--gtest_filter=") + test, "--gtest_also_run_disabled_tests"},
                    environment);
}

bool writePeakMark(const QString& file) {
    QFile mark(file);
    return mark.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           mark.write(QByteArray::number(quint64(peakResidentBytes()))) > 0 && mark.flush();
}

uint64_t readPeakMark(const QString& file) {
    QFile mark(file);
    if (!mark.open(QIODevice::ReadOnly)) return 0;
    return mark.readAll().toULongLong();
}

}  // namespace test_support
