/*
 * Runs small shell scripts in place of the vector tracer and checks the exact text each outcome
 * turns into: exit statuses, launch failures, time limits and cancellation. Many tests write a
 * script through ToolScripts and hand it to traceWith, which calls runTracerTool inside
 * runWithTimeLimit and turns a PipelineError into its description. Where a test must know that a
 * stopped tool is gone, its script records its process id first and isGone looks that id up
 * afterwards. The last tests leave the tracer out and drive runWithTimeLimit, SubprocessHandle and
 * ToolProcess directly.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLoggingCategory>
#include <QTextStream>
#include <cerrno>
#include <csignal>
#include <future>
#include <ostream>
#include <thread>

#include "ToolScripts.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/SubprocessTimeoutError.h"
#include "trace/errors/ToolLaunchError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/records/CancelToken.h"
#include "trace/tools/RunWithTimeLimit.h"
#include "trace/tools/SubprocessHandle.h"
#include "trace/tools/ToolProcess.h"
#include "trace/tools/TracerToolRun.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs the tracer tool the way the external tracer does; returns the error
// text, empty on success.
QString traceWith(const QString& tool, double seconds = 120.0, const CancelToken& cancel = CancelToken(),
                  const QStringList& arguments = {}, std::chrono::milliseconds grace = 2s) {
    // An exception that is not a PipelineError passes through and fails the calling test, so it
    // can't be mistaken for a message.
    try {
        runWithTimeLimit(u"shapewell"_s, seconds, cancel, [&](SubprocessHandle& handle) {
            runTracerTool(handle, tool, u"/in.png"_s, u"/out.svg"_s, arguments, grace);
        });
        return {};
    } catch (const PipelineError& error) {
        return error.errorDescription();
    }
}

// A file that can't be opened reads as empty; for a pid file that makes isGone false, so a script
// that never wrote its id can't pass.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True once no process has that id (it was stopped and reaped).
bool isGone(const QByteArray& pidText) {
    bool ok = false;
    const pid_t pid = pidText.trimmed().toInt(&ok);
    // Signal 0 delivers nothing and only asks whether the id exists. An ended process that nobody
    // has waited for still answers, so ESRCH proves the reaping too. Ids of 0 and below are ruled
    // out because kill would address process groups with them.
    return ok && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

struct ExitCase {
    const char* name;
    const char* script;
    const char* message;  // the whole description
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExitCase; without it a failure would print the struct's raw bytes.
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class TracerExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(TracerExit, JudgesTheExitStatus) {
    ToolScripts scripts;
    const QString tool = scripts.write(u"shapewell"_s, GetParam().script);
    EXPECT_EQ(traceWith(tool), QString::fromUtf8(GetParam().message));
}

// Statuses 126 and 127 have fixed texts that win over whatever the tool wrote to standard error.
// For other failures the error text is the message, and the status is named only when that text is
// missing or not valid UTF-8. A death by signal counts as 128 plus its number, so SIGSEGV (11)
// gives 139. The `cat` case would sit until the 120 second limit if the tool's standard input were
// left open.
INSTANTIATE_TEST_SUITE_P(
    Statuses, TracerExit,
    ::testing::Values(ExitCase{"success", "exit 0", ""}, ExitCase{"stdinIsEmpty", "cat; exit 0", ""},
                      ExitCase{"errorTextIsTheMessage", "printf 'cannot read input' >&2; exit 1",
                               "Vector tracing failed: cannot read input"},
                      ExitCase{"errorTextWithStatus3", "printf 'bad input' >&2; exit 3",
                               "Vector tracing failed: bad input"},
                      ExitCase{"noErrorText", "echo 'on stdout only'; exit 3",
                               "Vector tracing failed: Process exited with code 3"},
                      ExitCase{"notExecutableStatus", "echo denied >&2; exit 126",
                               "Vector tracing failed: Permission denied - shapewell is not executable"},
                      ExitCase{"commandNotFoundStatus", "echo missing >&2; exit 127",
                               "Vector tracing failed: Command not found - shapewell binary issue"},
                      ExitCase{"invalidUtf8CountsAsNoText", "printf '\\377\\376' >&2; exit 2",
                               "Vector tracing failed: Process exited with code 2"},
                      ExitCase{"killedBySignal", "kill -SEGV $$",
                               "Vector tracing failed: Process exited with code 139"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TracerToolRun, PassesInputOutputAndFurtherArgumentsInOrder) {
    ToolScripts scripts;
    const QString log = scripts.path(u"arguments.txt"_s);
    // Each argument goes on a line of its own, so "a b" arriving as one line shows that no shell
    // split it on the way.
    const QString tool = scripts.write(
        u"shapewell"_s, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log.toUtf8() + "'");
    EXPECT_EQ(traceWith(tool, 120.0, CancelToken(), {u"--preset"_s, u"a b"_s, u"--speckle"_s, u"4"_s}),
              QString());
    EXPECT_EQ(readFile(log), "--input\n/in.png\n--output\n/out.svg\n--preset\na b\n--speckle\n4\n");
}

TEST(TracerToolRun, LaunchFailuresHaveTheirTexts) {
    ToolScripts scripts;
    // The text names shapewell although the file is called "missing": the tool's name in messages
    // does not come from its path.
    EXPECT_EQ(traceWith(scripts.path(u"missing"_s)),
              u"Vector tracing failed: Failed to launch shapewell: No such file or directory"_s);

    // Without the execute bit the start itself fails, which reads differently from a tool that
    // started and exited with 126.
    const QString plain = scripts.write(u"plain"_s, "exit 0", QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(traceWith(plain), u"Vector tracing failed: Failed to launch shapewell: Permission denied"_s);

    // Executable, but no program this system can load.
    const QString garbage = scripts.path(u"garbage"_s);
    {
        // Written by hand because scripts.write would add a "#!" line and make it loadable. It
        // must be closed before the run, since Linux refuses to execute a file that is still open
        // for writing.
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x01\x02\x03 not a program\n");
        file.close();
        file.setPermissions(ToolScripts::executable());
    }
    EXPECT_EQ(traceWith(garbage),
              u"Vector tracing failed: Failed to launch process - binary may not be properly signed"_s);
}

TEST(TracerToolRun, ALargeErrorTextDoesNotStallTheTool) {
    // The texts would flood the test log.
    QLoggingCategory::setFilterRules(u"plumet.vectorizer.debug=false\nplumet.vectorizer.critical=false"_s);
    // Filter rules hold for the whole process. A destructor resets them even when the ASSERT below
    // leaves the test early, so later tests can log again.
    struct RestoreRules {
        ~RestoreRules() { QLoggingCategory::setFilterRules({}); }
    } restore;
    ToolScripts scripts;
    // 5 MB on each stream, far beyond what a pipe holds.
    const QString tool = scripts.write(
        u"shapewell"_s,
        "head -c 5000000 /dev/zero | tr '\\0' 'o'; head -c 5000000 /dev/zero | tr '\\0' 'e' >&2; exit 5");
    // If one stream were left unread, or the exit awaited before reading, the script would block
    // on a full pipe and the time limit's text would come back instead.
    const QString message = traceWith(tool);
    const QString prefix = u"Vector tracing failed: "_s;
    // The size is compared first, so a cut text fails on two numbers and not on a dump of millions
    // of characters.
    ASSERT_EQ(message.size(), prefix.size() + 5'000'000);
    EXPECT_EQ(message.mid(prefix.size()), QString(5'000'000, u'e'));
}

TEST(TracerToolRun, TimeLimitStopsTheToolAndNamesIt) {
    ToolScripts scripts;
    const QString pidFile = scripts.path(u"pid"_s);
    // `exec` puts sleep in the shell's place under the same id, so the recorded id belongs to the
    // process that has to be stopped.
    const QString tool = scripts.write(u"shapewell"_s, "echo $$ > '" + pidFile.toUtf8() + "'; exec sleep 60");
    // One second also has to be enough for the script to write its id; stopped sooner, it would
    // leave no id for isGone to check.
    EXPECT_EQ(traceWith(tool, 1.0), u"shapewell did not finish within 1 seconds and was stopped."_s);
    EXPECT_TRUE(isGone(readFile(pidFile)));
}

TEST(TracerToolRun, AToolIgnoringTerminationIsKilledAfterTheGrace) {
    ToolScripts scripts;
    const QString pidFile = scripts.path(u"pid"_s);
    const QString tool =
        scripts.write(u"shapewell"_s, "trap '' TERM; echo $$ > '" + pidFile.toUtf8() + "'; exec sleep 600");
    // An ignored signal stays ignored across `exec`, so sleep doesn't react to SIGTERM and only
    // the kill after the grace ends it. The grace is cut from the default 2 s to 200 ms to keep
    // the test short.
    EXPECT_EQ(traceWith(tool, 1.0, CancelToken(), {}, 200ms),
              u"shapewell did not finish within 1 seconds and was stopped."_s);
    EXPECT_TRUE(isGone(readFile(pidFile)));
}

TEST(TracerToolRun, CancellingStopsTheRunningTool) {
    ToolScripts scripts;
    const QString started = scripts.fifo(u"started"_s);
    const QString pidFile = scripts.path(u"pid"_s);
    // The id is written before the pipe is opened, so once waitForLine returns the pid file is
    // complete and the tool is running.
    const QString tool =
        scripts.write(u"shapewell"_s, "echo $$ > '" + pidFile.toUtf8() + "'; echo started > '" +
                                          started.toUtf8() + "'; exec sleep 600");
    // Declared before `run`, because the future's destructor waits for the thread, and that thread
    // still uses this token and the strings above if the ASSERT returns early.
    CancelToken cancel;
    // A deferred launch would not start until get(), and waitForLine would then block forever on a
    // pipe without a writer.
    auto run = std::async(std::launch::async, [&] {
        try {
            runWithTimeLimit(u"shapewell"_s, 120.0, cancel, [&](SubprocessHandle& handle) {
                runTracerTool(handle, tool, u"/in.png"_s, u"/out.svg"_s, {});
            });
            return u"finished"_s;
        } catch (const CancellationError&) {
            return u"cancelled"_s;
        } catch (const PipelineError& error) {
            return error.errorDescription();
        }
    });
    ASSERT_EQ(waitForLine(started), "started");
    cancel.cancel();
    // get() returns only after runWithTimeLimit has ended, so the check for the process below
    // needs no waiting.
    EXPECT_EQ(run.get(), u"cancelled"_s);
    EXPECT_TRUE(isGone(readFile(pidFile)));
}

TEST(TracerToolRun, AnAlreadyCancelledCallStartsNothing) {
    ToolScripts scripts;
    const QString marker = scripts.path(u"ran"_s);
    // The script's only effect is the marker file, so its absence shows that the tool never ran,
    // not merely that the call threw.
    const QString tool = scripts.write(u"shapewell"_s, "touch '" + marker.toUtf8() + "'");
    CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(runWithTimeLimit(u"shapewell"_s, 120.0, cancel,
                                  [&](SubprocessHandle& handle) {
                                      runTracerTool(handle, tool, u"/in.png"_s, u"/out.svg"_s, {});
                                  }),
                 CancellationError);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(RunWithTimeLimit, AZeroOrNegativeLimitStopsAtOnce) {
    ToolScripts scripts;
    const QString tool = scripts.write(u"shapewell"_s, "exec sleep 600");
    // Limits are not raised to a minimum: -3.5 reaches the message as -3, cut toward zero. The
    // script sleeps for ten minutes, so an ignored limit would be plain to see.
    EXPECT_EQ(traceWith(tool, 0.0), u"shapewell did not finish within 0 seconds and was stopped."_s);
    EXPECT_EQ(traceWith(tool, -3.5), u"shapewell did not finish within -3 seconds and was stopped."_s);
}

TEST(RunWithTimeLimit, ReturnsTheOperationsResultOrError) {
    EXPECT_EQ(runWithTimeLimit(u"tool"_s, 120.0, CancelToken(), [](SubprocessHandle&) { return 42; }), 42);
    // The `-> int` is needed to keep the form that returns a value, since a lambda that only
    // throws would deduce void. The error must arrive with its own type, not wrapped.
    EXPECT_THROW(runWithTimeLimit(u"tool"_s, 120.0, CancelToken(),
                                  [](SubprocessHandle&) -> int { throw VectorizationError::invalidImage(); }),
                 VectorizationError);
}

TEST(SubprocessTimeoutError, DescribesTheToolAndTheWholeSeconds) {
    EXPECT_EQ(SubprocessTimeoutError(u"shapewell"_s, 120).errorDescription(),
              u"shapewell did not finish within 120 seconds and was stopped."_s);
    // Fractions are cut toward zero, so 2.9 gives 2 and -0.5 gives 0. A value beyond int is held
    // at the maximum, because converting it directly would be undefined.
    EXPECT_EQ(detail::wholeSeconds(2.9), 2);
    EXPECT_EQ(detail::wholeSeconds(-0.5), 0);
    EXPECT_EQ(detail::wholeSeconds(1e12), std::numeric_limits<int>::max());
}

TEST(SubprocessHandle, TerminateIsFinalAndHarmless) {
    SubprocessHandle handle;
    EXPECT_FALSE(handle.isTerminated());
    handle.terminate();
    handle.terminate();
    EXPECT_TRUE(handle.isTerminated());
    // Once terminated, the handle refuses a process that arrives late, and neither a second
    // terminate() nor detach() brings it back.
    EXPECT_FALSE(
        handle.attach(std::make_shared<ToolProcess>(ToolProcess::Options{.program = u"/bin/true"_s})));
    handle.detach();
    EXPECT_TRUE(handle.isTerminated());
}

TEST(ToolProcess, AStopBeforeTheStartKeepsTheToolFromStarting) {
    ToolScripts scripts;
    const QString marker = scripts.path(u"ran"_s);
    const QString tool = scripts.write(u"tool"_s, "touch '" + marker.toUtf8() + "'");
    ToolProcess process(ToolProcess::Options{.program = tool});
    // The stop is remembered, so the later run() returns with neverStarted set and launches
    // nothing.
    process.stop();
    EXPECT_TRUE(process.run().neverStarted);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(ToolProcess, FeedsStandardInputWhileReadingTheOutput) {
    // 10 MB through cat: neither side may wait for the other to finish.
    QByteArray input(10 * 1024 * 1024, Qt::Uninitialized);
    // The buffer starts uninitialized, so every byte is set. A running alphabet also shows lost or
    // swapped blocks that a single repeated letter would hide.
    for (qsizetype i = 0; i < input.size(); ++i) input[i] = char('a' + i % 26);
    ToolProcess process(ToolProcess::Options{.program = u"/bin/cat"_s, .standardInput = input});
    const ToolProcess::Outcome outcome = process.run();
    EXPECT_EQ(outcome.exitStatus, 0);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print both 10 MB buffers.
    EXPECT_TRUE(outcome.standardOutput == input);
}

TEST(ToolProcess, AToolThatStopsReadingEarlyDoesNotBreakTheRun) {
    // head takes 3 bytes and the shell exits while most of the 4 MB is still unsent. Writing to
    // the closed pipe then fails, and by default raises SIGPIPE, which would end this test
    // program; the run must still report status 0 and the output.
    ToolProcess process(ToolProcess::Options{.program = u"/bin/sh"_s,
                                             .arguments = {u"-c"_s, u"head -c 3; exit 0"_s},
                                             .standardInput = QByteArray(4 * 1024 * 1024, 'x')});
    const ToolProcess::Outcome outcome = process.run();
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardOutput, "xxx");
}

}  // namespace
