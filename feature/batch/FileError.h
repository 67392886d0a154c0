#pragma once

#include <QFileDevice>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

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

// A file's new content, written in full and flushed to disk under a short,
// hidden temporary name in the folder where it is to go, before anything
// bears its final name. Committing gives it that name in one step (replace
// or claim); discarded, or dropped uncommitted, it leaves nothing behind.
// Copies share one file, as handles do (so the members are const).
// Threading: any thread, one at a time.
class StagedFile final {
public:
    // To be written over `path`: through a link, the file the link points to
    // (a dangling link's target is created and the link stays); the file
    // replaced keeps its permissions and, where the system lets it, its owner
    // and group. An existing file the user may not write, or one that grants
    // writing to nobody (root's own check would let it pass), is refused
    // before anything is written, with the system's text ("Permission
    // denied"); so is a folder or anything else that is not a plain file.
    static std::variant<StagedFile, FileError> toReplace(const QString& path, const QByteArray& bytes);
    // To be a new file in the folder of `firstName`; never written through a
    // link.
    static std::variant<StagedFile, FileError> toCreate(const QString& firstName, const QByteArray& bytes);

    // Takes the place of the file named at toReplace, refused as there when
    // it was protected meanwhile.
    std::optional<FileError> replace() const;
    // Takes the name given at toCreate or, each time the name it tries was
    // taken meanwhile, the one `next` gives (in the same folder), never
    // replacing anything; the name it took.
    std::variant<QString, FileError> claim(const std::function<QString()>& next) const;
    // Removes the temporary file now (nothing happens once committed).
    void discard() const;

    // The folder the file goes to; syncFolder makes a committed name lasting.
    QString folder() const;

private:
    struct State;
    static std::variant<StagedFile, FileError> stage(const QByteArray& target, const QString& shown,
                                                     const QByteArray& bytes, bool keepMode);
    explicit StagedFile(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// Writes `bytes` to `path` so that either the whole new content is in place
// or the old file is left as it was: staged (every write, the sync to disk
// and the size checked), then replacing `path`, then the name synced. A
// protected file is refused as StagedFile::toReplace says. Empty on success.
// Threading: any thread.
std::optional<FileError> writeFileAtomically(const QString& path, const QByteArray& bytes);

// Writes `bytes` as a new file, never replacing anything, under `firstName`
// or, when that was taken meanwhile, the next name `next` gives: nothing
// bears the final name before the whole file is there. The name taken.
// Threading: any thread.
std::variant<QString, FileError> writeNewFileAtomically(const QString& firstName, const QByteArray& bytes,
                                                        const std::function<QString()>& next);

// Flushes the folder's entries (a name just committed) to disk.
void syncFolder(const QString& folder);

// For tests: a step of writing a file that can be made to fail.
enum class AtomicWriteStep {
    write,  // the data stops half way (a short write)
    sync,   // the flush to disk fails
    claim,  // the finished file takes its name: over the old file, or as a new one
    link,   // a new name taken by a second link, where the file system cannot rename without replacing
};
// Called at each step with the target path (for a new file, at `write` and
// `sync` the first name); a nonzero errno makes that step fail with it.
// Empty: no faults (the default).
using AtomicWriteFault = std::function<int(AtomicWriteStep step, const QString& path)>;
void setAtomicWriteFault(AtomicWriteFault fault);

// For tests: told of each folder syncFolder flushes, on the thread that
// flushes it. Apart from the faults: an auto-save's flush may come after
// the test that set a fault is over.
using FolderSyncObserver = std::function<void(const QString& folder)>;
void setFolderSyncObserver(FolderSyncObserver observer);
