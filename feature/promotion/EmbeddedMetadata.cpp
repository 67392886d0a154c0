#include "promotion/EmbeddedMetadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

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

// Thrown through the parser once the probe is cancelled: none of its own
// handlers takes it, so that a parse that loops on (some walk a damaged box
// for minutes) ends at its next step.
struct Stopped {};

// An open file as exiv2 reads it, read where it stands by offset: the
// readers seek past what they do not need, and that is never read. It
// behaves as exiv2's own memory stream over the file's bytes does (reads
// stop at the end, a seek past it fails), so that the answer is the same.
// Once `cancel` is cancelled every step throws Stopped; a large read is
// made in steps, so that it stops soon too. The file is neither written
// nor closed.
class FileStream final : public Exiv2::BasicIo {
public:
    FileStream(int fd, long size, CancelToken cancel, std::string path)
        : m_fd(fd), m_size(size), m_cancel(std::move(cancel)), m_path(std::move(path)) {}

    int open() override {
        m_position = 0;
        m_eof = false;
        return 0;
    }
    int close() override { return 0; }
    long write(const Exiv2::byte*, long) override { return 0; }
    long write(Exiv2::BasicIo&) override { return 0; }
    int putb(Exiv2::byte) override { return EOF; }
    void transfer(Exiv2::BasicIo&) override {
        throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "transfer");
    }

    Exiv2::DataBuf read(long count) override {
        goOn();
        if (count < 0) throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
        // No more than the file still holds is made room for.
        Exiv2::DataBuf buffer(std::min(count, m_size - m_position));
        const long got = readAt(buffer.pData_, buffer.size_);
        if (count > got) m_eof = true;
        buffer.size_ = got;
        return buffer;
    }

    long read(Exiv2::byte* buffer, long count) override {
        goOn();
        const long wanted = std::max(count, 0L);
        const long got = readAt(buffer, std::min(wanted, m_size - m_position));
        if (wanted > got) m_eof = true;
        return got;
    }

    int getb() override {
        goOn();
        // Marker scans read byte by byte: from a window, not a read each.
        if (m_position >= m_size) {
            m_eof = true;
            return EOF;
        }
        if (m_position < m_windowStart || m_position >= m_windowStart + long(m_window.size())) {
            m_window.resize(size_t(std::min(kWindowBytes, m_size - m_position)));
            m_windowStart = m_position;
            const long got = pread(m_window.data(), long(m_window.size()), m_position);
            m_window.resize(size_t(got));
            if (got == 0) {
                m_eof = true;
                return EOF;
            }
        }
        return m_window[size_t(m_position++ - m_windowStart)];
    }

    int seek(long offset, Position from) override {
        goOn();
        long base = 0;
        switch (from) {
            case beg:
                base = 0;
                break;
            case cur:
                base = m_position;
                break;
            case end:
                base = m_size;
                break;
        }
        if ((offset > 0 && base > LONG_MAX - offset) || base + offset < 0) return 1;
        const long next = base + offset;
        if (next > m_size) {
            m_eof = true;
            return 1;
        }
        m_position = next;
        m_eof = false;
        return 0;
    }

    // The readers that parse the whole file from one block (TIFF and the
    // raw formats built on it): read whole, in steps. A mapping of the file
    // would fault when it is cut short meanwhile.
    Exiv2::byte* mmap(bool isWriteable) override {
        if (isWriteable) throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "mmap");
        if (m_whole.empty()) {
            std::vector<Exiv2::byte> whole(static_cast<size_t>(m_size));
            const long got = pread(whole.data(), m_size, 0);
            goOn();
            if (got != m_size) throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
            m_whole = std::move(whole);
        }
        return m_whole.data();
    }
    int munmap() override {
        std::vector<Exiv2::byte>().swap(m_whole);
        return 0;
    }

    long tell() const override { return m_position; }
    size_t size() const override { return size_t(m_size); }
    bool isopen() const override { return true; }
    int error() const override { return 0; }
    bool eof() const override { return m_eof; }
    std::string path() const override { return m_path; }

private:
    static constexpr long kWindowBytes = 4096;
    static constexpr long kStepBytes = long(1) << 20;

    void goOn() const {
        if (m_cancel.isCancelled()) throw Stopped();
    }

    // `count` bytes at the position, which moves past those read.
    long readAt(Exiv2::byte* buffer, long count) {
        const long got = pread(buffer, count, m_position);
        goOn();
        m_position += got;
        return got;
    }

    // Up to `count` bytes at `offset`: fewer at the end of the file, on a
    // failure and once cancelled.
    long pread(Exiv2::byte* buffer, long count, long offset) const {
        long done = 0;
        while (done < count && !m_cancel.isCancelled()) {
            const ssize_t n = ::pread(m_fd, buffer + done, size_t(std::min(count - done, kStepBytes)),
                                      off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += long(n);
        }
        return done;
    }

    const int m_fd;
    const long m_size;
    const CancelToken m_cancel;
    const std::string m_path;
    long m_position = 0;
    bool m_eof = false;
    std::vector<Exiv2::byte> m_window;
    long m_windowStart = 0;
    std::vector<Exiv2::byte> m_whole;
};

// An open file descriptor, closed when it goes.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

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

bool probeFile(const QString& path, const CancelToken& cancel) {
    if (!hasRasterExtension(path) || cancel.isCancelled()) return false;
    const QByteArray name = QFile::encodeName(path);
    // Without blocking: a FIFO put in the file's place cannot hold the caller.
    const Descriptor file{::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) return false;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxProbedBytes ||
        info.st_size == 0)
        return false;
    initialiseOnce();
    try {
        Exiv2::BasicIo::AutoPtr stream(
            new FileStream(file.fd, long(info.st_size), cancel, name.toStdString()));
        const bool found = hasAny(Exiv2::ImageFactory::open(stream));
        return found && !cancel.isCancelled();
    } catch (...) {
        return false;
    }
}

}  // namespace EmbeddedMetadata

#pragma GCC diagnostic pop
