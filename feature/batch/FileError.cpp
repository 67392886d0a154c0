#include "batch/FileError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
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

std::mutex faultLock;
std::shared_ptr<const AtomicWriteFault> installedFault;

int injectedFault(AtomicWriteStep step, const QString& path) {
    std::shared_ptr<const AtomicWriteFault> fault;
    {
        const std::lock_guard lock(faultLock);
        fault = installedFault;
    }
    return fault && *fault ? (*fault)(step, path) : 0;
}

// The new file under a short name of its own, so that a target name of up
// to 255 bytes still fits; created like any new file (mode 0666 less the
// umask), never through a link.
int createTemporary(const QString& folder, QByteArray* name) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = QFile::encodeName(folder) + "/.plumet-";
        for (int i = 0; i < 10; ++i)
            candidate += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        const int fd =
            ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) {
            *name = candidate;
            return fd;
        }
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

}  // namespace

void setAtomicWriteFault(AtomicWriteFault fault) {
    auto shared = fault ? std::make_shared<const AtomicWriteFault>(std::move(fault)) : nullptr;
    const std::lock_guard lock(faultLock);
    installedFault = std::move(shared);
}

// QSaveFile is not used: in Qt 6.4 a write into a full file system is only
// buffered, and commit() can report success after its flush failed, putting
// an empty file in place of the old one.
std::optional<FileError> writeFileAtomically(const QString& path, const QByteArray& bytes) {
    // A link is written through, as an editor would: the file it points to
    // gets the new content and the link stays.
    QString target = path;
    if (const QFileInfo info(path); info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        if (!resolved.isEmpty()) target = resolved;
    }
    const QString folder = QFileInfo(target).absolutePath();
    QByteArray temporary;
    const int fd = createTemporary(folder, &temporary);
    if (fd < 0) return FileError::fromErrno(errno, path);

    const auto fail = [&](int error) -> std::optional<FileError> {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.constData());
        return FileError::fromErrno(error, path);
    };

    // An existing file keeps its permissions.
    const QByteArray targetName = QFile::encodeName(target);
    struct stat existing {};
    if (::stat(targetName.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);

    qsizetype length = bytes.size();
    int error = 0;
    if (const int injected = injectedFault(AtomicWriteStep::write, path)) {
        length /= 2;
        error = injected;
    }
    if (const int written = writeAll(fd, bytes.constData(), length)) return fail(written);
    if (error) return fail(error);
    if (const int injected = injectedFault(AtomicWriteStep::sync, path)) return fail(injected);
    if (::fsync(fd) != 0) return fail(errno);
    struct stat written {};
    if (::fstat(fd, &written) != 0) return fail(errno);
    // Whatever the calls said, a file of the wrong size never replaces anything.
    if (written.st_size != bytes.size()) return fail(EIO);
    const int closed = ::close(fd);
    if (closed != 0) {
        const int closeError = errno;
        ::unlink(temporary.constData());
        return FileError::fromErrno(closeError, path);
    }
    if (::rename(temporary.constData(), targetName.constData()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.constData());
        return FileError::fromErrno(renameError, path);
    }
    // The new name itself is on disk too.
    if (const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}
