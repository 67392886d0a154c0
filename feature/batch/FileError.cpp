#include "batch/FileError.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

FileError FileError::fromErrno(int errnoValue, const QString& path) {
    return FileError(QString::fromLocal8Bit(std::strerror(errnoValue)), QStringLiteral("POSIX"), errnoValue,
                     QStringLiteral("path: %1").arg(path));
}

FileError FileError::fromDevice(const QFileDevice& device, const QString& path) {
    return FileError(device.errorString(), QStringLiteral("QFileDevice"), static_cast<int>(device.error()),
                     QStringLiteral("path: %1").arg(path));
}

bool FileError::isOutOfSpace() const {
    if (m_domain == QStringLiteral("POSIX")) return m_code == ENOSPC || m_code == EDQUOT;
    // Qt's file devices carry the system's text, not its number.
    const QString description = errorDescription();
    for (const int code : {ENOSPC, EDQUOT})
        if (description.contains(QString::fromLocal8Bit(std::strerror(code)), Qt::CaseInsensitive))
            return true;
    return false;
}

namespace {

// A function tests install: taken under a lock, called outside it.
template <typename Function>
class TestHook {
public:
    void set(Function function) {
        auto shared = function ? std::make_shared<const Function>(std::move(function)) : nullptr;
        const std::lock_guard hold(m_lock);
        m_installed = std::move(shared);
    }
    std::shared_ptr<const Function> get() {
        const std::lock_guard hold(m_lock);
        return m_installed;
    }

private:
    std::mutex m_lock;
    std::shared_ptr<const Function> m_installed;
};

TestHook<AtomicWriteFault> installedFault;
TestHook<FolderSyncObserver> folderSyncObserver;

int injectedFault(AtomicWriteStep step, const QString& path) {
    const std::shared_ptr<const AtomicWriteFault> fault = installedFault.get();
    return fault ? (*fault)(step, path) : 0;
}

// Links deeper than this are a loop, as the system counts them.
constexpr int kMaxLinkDepth = 40;
// New names tried before giving up, each taken by someone else meanwhile.
constexpr int kMaxClaims = 1000;

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Follows a link at `path` to the file it finally names, which need not
// exist; 0, or the errno of a link that cannot be read or loops.
int resolveLinks(QByteArray* path) {
    for (int depth = 0; depth <= kMaxLinkDepth; ++depth) {
        struct stat info {};
        if (::lstat(path->constData(), &info) != 0 || !S_ISLNK(info.st_mode)) return 0;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(path->constData(), target.data(), size_t(target.size()));
        if (length < 0) return errno;
        target.truncate(length);
        *path = target.startsWith('/') ? target : folderOf(*path) + '/' + target;
    }
    return ELOOP;
}

// Why an existing file must not be written over, as an errno; 0 when it
// may be (or is not there). A folder, or anything but a plain file (a pipe,
// a device: renaming over it would put a file where it was). The user may
// not write it, or it grants writing to nobody: root's access() says yes to
// that too, but whoever made it so meant it kept.
int protection(const QByteArray& target) {
    struct stat info {};
    if (::stat(target.constData(), &info) != 0) return 0;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return ENOTSUP;
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0) return errno;
    return (info.st_mode & 0222) == 0 ? EACCES : 0;
}

// The new file under a short name of its own, so that a target name of up
// to 255 bytes still fits; created with `mode` less the umask, never through
// a link.
int createTemporary(const QByteArray& folder, QByteArray* name, mode_t mode) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = folder + "/.plumet-";
        for (int i = 0; i < 10; ++i)
            candidate += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        const int fd =
            ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) *name = candidate;
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Every byte, or the errno of the write that stopped short.
int writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min<qsizetype>(size, qsizetype(1) << 30)));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return ENOSPC;
        data += written;
        size -= written;
    }
    return 0;
}

// A hard link the file system does not make at all.
bool linksUnsupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

}  // namespace

void setAtomicWriteFault(AtomicWriteFault fault) {
    installedFault.set(std::move(fault));
}

void setFolderSyncObserver(FolderSyncObserver observer) {
    folderSyncObserver.set(std::move(observer));
}

struct StagedFile::State {
    QByteArray folder;
    QByteArray target;  // the file to replace, or the first new name
    QString shown;      // the path as the caller named it
    QByteArray temporary;
    bool committed = false;

    ~State() { drop(); }
    void drop() {
        if (committed || temporary.isEmpty()) return;
        ::unlink(temporary.constData());
        temporary.clear();
    }

    enum class Way { rename, link, reserve };
    // Gives the file `name` unless something has it (EEXIST); 0 or the errno.
    int take(Way* way, const QByteArray& name, const QString& shownName) {
        if (*way == Way::rename) {
            int error = injectedFault(AtomicWriteStep::claim, shownName);
            if (!error && ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, name.constData(),
                                      RENAME_NOREPLACE) != 0)
                error = errno;
            if (error != EINVAL && error != ENOSYS) return error;
            *way = Way::link;  // the file system cannot rename without replacing
        }
        if (*way == Way::link) {
            int error = injectedFault(AtomicWriteStep::link, shownName);
            if (!error && ::link(temporary.constData(), name.constData()) != 0) error = errno;
            if (error == 0) ::unlink(temporary.constData());
            if (!linksUnsupported(error)) return error;
            *way = Way::reserve;
        }
        // Neither one step: the name is held by an empty file only for the
        // moment before the finished one takes its place.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return errno;
        ::close(fd);
        if (::rename(temporary.constData(), name.constData()) != 0) {
            const int error = errno;
            ::unlink(name.constData());
            return error;
        }
        return 0;
    }
};

namespace {

std::variant<StagedFile, FileError> failure(int error, const QString& path) {
    return FileError::fromErrno(error, path);
}

}  // namespace

// QSaveFile is not used: in Qt 6.4 a write into a full file system is only
// buffered, and commit() can report success after its flush failed, putting
// an empty file in place of the old one.
std::variant<StagedFile, FileError> StagedFile::stage(const QByteArray& target, const QString& shown,
                                                      const QByteArray& bytes, bool keepMode) {
    auto state = std::make_shared<State>();
    state->folder = folderOf(target);
    state->target = target;
    state->shown = shown;
    // Over an existing file, the new content is open to its owner alone until
    // it is all there (the old file may be private); a new file is made like
    // any other (0666 less the umask).
    struct stat existing {};
    const bool replacing =
        keepMode && ::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    const int fd = createTemporary(state->folder, &state->temporary, replacing ? 0600 : 0666);
    if (fd < 0) return failure(errno, shown);
    // The state removes the temporary file on every way out.
    const auto fail = [&](int error) {
        ::close(fd);
        return failure(error, shown);
    };

    qsizetype length = bytes.size();
    int error = 0;
    if (const int injected = injectedFault(AtomicWriteStep::write, shown)) {
        length /= 2;
        error = injected;
    }
    if (const int written = writeAll(fd, bytes.constData(), length)) return fail(written);
    if (error) return fail(error);
    if (replacing) {
        // The old file's owner and group where the system lets them be given
        // (root's save of a user's file stays the user's), else its group
        // alone; then its permissions.
        [[maybe_unused]] const bool owned = ::fchown(fd, existing.st_uid, existing.st_gid) == 0 ||
                                            ::fchown(fd, uid_t(-1), existing.st_gid) == 0;
        ::fchmod(fd, existing.st_mode & 07777);
    }
    if (const int injected = injectedFault(AtomicWriteStep::sync, shown)) return fail(injected);
    if (::fsync(fd) != 0) return fail(errno);
    struct stat written {};
    if (::fstat(fd, &written) != 0) return fail(errno);
    // Whatever the calls said, a file of the wrong size never takes a name.
    if (written.st_size != bytes.size()) return fail(EIO);
    if (::close(fd) != 0) return failure(errno, shown);
    return StagedFile(std::move(state));
}

std::variant<StagedFile, FileError> StagedFile::toReplace(const QString& path, const QByteArray& bytes) {
    // A link is written through, as an editor would: the file it points to
    // gets the new content (made when it is not there yet) and the link stays.
    QByteArray target = QFile::encodeName(path);
    if (const int error = resolveLinks(&target)) return failure(error, path);
    if (const int refused = protection(target)) return failure(refused, path);
    return stage(target, path, bytes, true);
}

std::variant<StagedFile, FileError> StagedFile::toCreate(const QString& firstName, const QByteArray& bytes) {
    return stage(QFile::encodeName(firstName), firstName, bytes, false);
}

std::optional<FileError> StagedFile::replace() const {
    State& s = *m_state;
    int error = protection(s.target);
    if (!error) error = injectedFault(AtomicWriteStep::claim, s.shown);
    if (!error && ::rename(s.temporary.constData(), s.target.constData()) != 0) error = errno;
    if (error) {
        s.drop();
        return FileError::fromErrno(error, s.shown);
    }
    s.committed = true;
    return std::nullopt;
}

std::variant<QString, FileError> StagedFile::claim(const std::function<QString()>& next) const {
    State& s = *m_state;
    State::Way way = State::Way::rename;
    QString name = s.shown;
    for (int attempt = 0; attempt < kMaxClaims; ++attempt) {
        if (attempt > 0) {
            QString following = next ? next() : QString();
            if (following.isEmpty()) break;
            name = std::move(following);
        }
        const int error = s.take(&way, QFile::encodeName(name), name);
        if (error == 0) {
            s.committed = true;
            return name;
        }
        if (error != EEXIST) {
            s.drop();
            return FileError::fromErrno(error, name);
        }
    }
    s.drop();
    return FileError::fromErrno(EEXIST, name);
}

void StagedFile::discard() const {
    m_state->drop();
}

QString StagedFile::folder() const {
    return QFile::decodeName(m_state->folder);
}

void syncFolder(const QString& folder) {
    if (const std::shared_ptr<const FolderSyncObserver> observer = folderSyncObserver.get())
        (*observer)(folder);
    if (const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::optional<FileError> writeFileAtomically(const QString& path, const QByteArray& bytes) {
    std::variant<StagedFile, FileError> staged = StagedFile::toReplace(path, bytes);
    if (const auto* error = std::get_if<FileError>(&staged)) return *error;
    const StagedFile& file = std::get<StagedFile>(staged);
    if (std::optional<FileError> error = file.replace()) return error;
    // The new name itself is on disk too.
    syncFolder(file.folder());
    return std::nullopt;
}

std::variant<QString, FileError> writeNewFileAtomically(const QString& firstName, const QByteArray& bytes,
                                                        const std::function<QString()>& next) {
    std::variant<StagedFile, FileError> staged = StagedFile::toCreate(firstName, bytes);
    if (const auto* error = std::get_if<FileError>(&staged)) return *error;
    const StagedFile& file = std::get<StagedFile>(staged);
    std::variant<QString, FileError> taken = file.claim(next);
    if (std::holds_alternative<QString>(taken)) syncFolder(file.folder());
    return taken;
}
