#pragma once

#include <QFileDevice>
#include <QString>
#include <functional>
#include <optional>

#include "trace/errors/PipelineError.h"

// A failed file operation, as the save paths report it: a description for
// people and the facts a log line needs (an error domain, a numeric code and
// a user-info text naming the path).
class FileError final : public PipelineError {
public:
    FileError(QString description, QString domain, int code, QString userInfo)
        : PipelineError(std::move(description)),
          m_domain(std::move(domain)),
          m_code(code),
          m_userInfo(std::move(userInfo)) {}

    // From an errno value (domain "POSIX"), for `path`.
    static FileError fromErrno(int errnoValue, const QString& path);
    // From a failed QFileDevice (domain "QFileDevice"); the description is the
    // device's error string.
    static FileError fromDevice(const QFileDevice& device, const QString& path);

    QString domain() const { return m_domain; }
    int code() const { return m_code; }
    QString userInfo() const { return m_userInfo; }
    // The file system is full or the user's quota is used up, whichever
    // way the failure was reported.
    bool isOutOfSpace() const;

    void raise() const override { throw *this; }
    FileError* clone() const override { return new FileError(*this); }

private:
    QString m_domain;
    int m_code = 0;
    QString m_userInfo;
};

// Writes `bytes` to `path` so that either the whole new content is in place
// or the old file is left as it was. The bytes go to a short-named
// temporary file in the same folder, every write, the sync to disk and the
// size are checked, and only then does it replace `path`; a failure leaves
// no temporary file behind. Empty on success.
// Threading: any thread.
std::optional<FileError> writeFileAtomically(const QString& path, const QByteArray& bytes);

// For tests: a step of writeFileAtomically that can be made to fail.
enum class AtomicWriteStep {
    write,  // the data stops half way (a short write)
    sync,   // the flush to disk fails
};
// Called at each step with the target path; a nonzero errno makes that step
// fail with it. Empty: no faults (the default).
using AtomicWriteFault = std::function<int(AtomicWriteStep step, const QString& path)>;
void setAtomicWriteFault(AtomicWriteFault fault);
