// Runs a program, or one test of this test program again, in a process of
// its own, to read that process's own figures (exit code, peak resident
// memory) with wait4, whatever other children this process ran before. The
// child's peak counts from the anonymous memory this process holds when it
// starts the child (not from this process's own peak): a child that compares
// its peak with a figure of its own taken at its start reads its growth.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ChildRun {
    int exitCode = -1;       // -1 when it could not be run or did not exit
    uint64_t peakBytes = 0;  // the child's own peak resident memory
    std::string output;      // its standard output and error
};

// Runs `program` with `args` (after its name) and `environment` added to
// this process's.
ChildRun runChild(const std::string& program, const std::vector<std::string>& args,
                  const QList<std::pair<QByteArray, QString>>& environment = {});

// Runs the test named `test` (disabled ones included) with `environment`
// added to this process's.
ChildRun runThisTestInAChild(const char* test, const QList<std::pair<QByteArray, QString>>& environment);

// For a child that compares its peak with its start: the child writes its
// peak so far into `file` as it begins the part measured (false when it
// cannot), and the parent reads it back after the run (0 when none).
bool writePeakMark(const QString& file);
uint64_t readPeakMark(const QString& file);

}  // namespace test_support
