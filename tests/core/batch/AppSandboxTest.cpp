/*
 * Checks that AppSandbox::isSandboxed follows an environment variable and keeps its first answer
 * for the life of the process. Because the answer sticks, each case needs a fresh process: probe
 * starts this same program with the variable prepared and only the AppSandboxProbe test selected,
 * then reads back the line that test prints.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>

#include "batch/AppSandbox.h"

using namespace Qt::StringLiterals;

namespace {

const QString probeVariable = u"PLUMET_SANDBOX_PROBE"_s;

// Runs this test program again, as the probe below, with the container
// variable absent or set to `value`; returns what the probe printed.
QByteArray probe(const std::optional<QString>& value) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QString::fromLatin1(AppSandbox::kContainerVariable));
    if (value) environment.insert(QString::fromLatin1(AppSandbox::kContainerVariable), *value);
    // Without this mark the probe test skips itself, as it does in an ordinary run.
    environment.insert(probeVariable, u"1"_s);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(u"/proc/self/exe"_s, {u"--gtest_filter=AppSandboxProbe.*"_s});
    if (!child.waitForFinished(-1)) return {};
    const QByteArray out = child.readAllStandardOutput();
    // GoogleTest prints its own lines around the probe's, so only the one starting here is cut
    // out.
    const qsizetype start = out.indexOf("sandboxed:");
    return start < 0 ? QByteArray() : out.mid(start, out.indexOf('\n', start) - start);
}

}  // namespace

// The child side: reports the flag, then reports it again after the
// environment changed under it.
TEST(AppSandboxProbe, ReportsTheFlag) {
    if (!qEnvironmentVariableIsSet("PLUMET_SANDBOX_PROBE"))
        GTEST_SKIP() << "runs as a child of AppSandbox tests";
    // The variable is then flipped, so an answer worked out anew would print two different digits.
    const bool first = AppSandbox::isSandboxed();
    if (first)
        qunsetenv(AppSandbox::kContainerVariable);
    else
        qputenv(AppSandbox::kContainerVariable, "changed");
    const bool second = AppSandbox::isSandboxed();
    std::printf("sandboxed: %d %d\n", int(first), int(second));
    std::fflush(stdout);
}

TEST(AppSandbox, FollowsTheContainerVariableAndNeverChanges) {
    struct Case {
        std::optional<QString> value;
        QByteArray expected;
    };
    // An empty value still counts as set: presence decides, not content.
    const Case cases[] = {
        {std::nullopt, "sandboxed: 0 0"},
        {u""_s, "sandboxed: 1 1"},
        {u"com.example.container"_s, "sandboxed: 1 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(probe(c.value), c.expected) << c.value.value_or(u"(unset)"_s).toStdString();
}

TEST(AppSandbox, ThisSessionIsNotSandboxed) {
    if (qEnvironmentVariableIsSet(AppSandbox::kContainerVariable)) GTEST_SKIP();
    EXPECT_FALSE(AppSandbox::isSandboxed());
}
