#include "batch/FileError.h"

#include <QSaveFile>
#include <cerrno>
#include <cstring>

FileError FileError::fromErrno(int errnoValue, const QString& path) {
    return FileError(QString::fromLocal8Bit(std::strerror(errnoValue)), QStringLiteral("POSIX"), errnoValue,
                     QStringLiteral("path: %1").arg(path));
}

FileError FileError::fromDevice(const QFileDevice& device, const QString& path) {
    return FileError(device.errorString(), QStringLiteral("QFileDevice"), static_cast<int>(device.error()),
                     QStringLiteral("path: %1").arg(path));
}

std::optional<FileError> writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return FileError::fromDevice(file, path);
    if (file.write(bytes) != bytes.size()) {
        FileError error = FileError::fromDevice(file, path);
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) return FileError::fromDevice(file, path);
    return std::nullopt;
}
