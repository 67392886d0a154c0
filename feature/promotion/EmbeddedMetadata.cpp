#include "promotion/EmbeddedMetadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <mutex>
#include <optional>

// Exiv2 0.27's headers use std::auto_ptr, deprecated since C++11.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace EmbeddedMetadata {
namespace {

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The XMP toolkit must be set up before threads use it.
        Exiv2::XmpParser::initialize();
        // Damaged files are expected input here; their warnings are noise.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

bool hasAny(Exiv2::Image::AutoPtr image) {
    if (image.get() == nullptr) return false;
    image->readMetadata();
    if (!image->exifData().empty() || !image->iptcData().empty()) return true;
    return !image->xmpData().empty();
}

bool hasRasterExtension(const QString& path) {
    static const QSet<QString> extensions{
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("bmp"),  QStringLiteral("tiff")};
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

// The whole file when it is a regular file of at most `cap` bytes; opened
// without blocking, so a FIFO put in its place cannot hold the caller.
std::optional<QByteArray> readSmallRegularFile(const QString& path, qint64 cap) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<QByteArray> result;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= cap) {
        QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        bytes.truncate(done);  // a file that shrank meanwhile is read as it is
        result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

}  // namespace

bool hasEmbeddedMetadata(const QByteArray& bytes) {
    if (bytes.isEmpty()) return false;
    initialiseOnce();
    try {
        return hasAny(Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                                long(bytes.size())));
    } catch (...) {
        return false;
    }
}

bool probeFile(const QString& path) {
    if (!hasRasterExtension(path)) return false;
    const std::optional<QByteArray> bytes = readSmallRegularFile(path, kMaxProbedBytes);
    return bytes && hasEmbeddedMetadata(*bytes);
}

}  // namespace EmbeddedMetadata

#pragma GCC diagnostic pop
