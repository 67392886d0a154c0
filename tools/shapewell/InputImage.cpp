/*
 * Opens an input image either with the PNG and PNM decoders in this process or through a helper
 * program that sends finished pixels over a pipe. readInputImage picks the route from the first
 * bytes and runs the caller's size check before memory for the pixels is taken. The helper route
 * returns a complete image; the other returns a pending decoder, whose pixels
 * InputImage::readPixels fetches later, so its file or bytes stay in the InputImage until then.
 * Failures travel as ready-made message texts.
 */
#include "InputImage.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ImageioProtocol.h"

namespace shapewell_tool {
namespace {

std::string cannotRead(const std::string& path, const std::string& reason) {
    return "cannot read image " + path + ": " + reason;
}

// An empty message means success, and only then does image hold pixels.
struct Read {
    RgbaImage image;
    std::string message;
};

Read failed(std::string message) {
    Read r;
    r.message = std::move(message);
    return r;
}

// The rest of the file from its current position, appended to bytes; read
// straight into place, sized by the file's length when it has one.
bool readAll(std::FILE* file, std::vector<uint8_t>& bytes) {
    size_t want = 65536;
    struct stat st {};
    // With 8 bytes already held from a 1000-byte file, want is 993; fread returns 992, and the
    // short count ends the loop without a second read.
    if (fstat(fileno(file), &st) == 0 && st.st_size > 0 && static_cast<uint64_t>(st.st_size) > bytes.size())
        want = static_cast<size_t>(st.st_size) - bytes.size() + 1;  // one more byte sees the end at once
    while (true) {
        const size_t have = bytes.size();
        bytes.resize(have + want);
        const size_t n = std::fread(bytes.data() + have, 1, want, file);
        // Cuts the vector back to what was really read before any return, so no zero filling is
        // left at its end.
        bytes.resize(have + n);
        if (n < want) return !std::ferror(file);
        want = std::max<size_t>(want, 65536);
    }
}

// Reads exactly size bytes unless the stream ends first; false on an early
// end or an error.
bool readExact(int fd, void* data, size_t size) {
    // A pipe may hand over fewer bytes than asked for, hence the loop. A size of 0 succeeds
    // without reading.
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The helper's exit, as words for a message: empty for a clean exit.
std::string exitText(pid_t pid) {
    int status = 0;
    // Besides giving the text, this reaps the child, so it is also called where the text is not
    // used; without it the ended helper would stay as a zombie.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return {};
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0 ? std::string()
                                        : "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return {};
}

// Decodes through the Qt decoder program: it writes a header and the pixels
// (or a reason) into a pipe; a helper that is missing, crashes or writes
// anything else is reported by name.
Read readWithHelper(const std::string& path, const SizeCheck& check) {
    const std::string helper = decoderHelperPath();
    const std::string named = helper.empty() ? std::string(SHAPEWELL_IMAGEIO_NAME) : helper;
    // Testing first gives a precise reason here. After the fork, a failed start shows only as exit
    // status 127.
    if (helper.empty() || access(helper.c_str(), X_OK) != 0) {
        const std::string why = helper.empty() ? "the tool's folder is unknown" : std::strerror(errno);
        return failed(cannotRead(path, "the image decoder " + named + " cannot be started (" + why + ")"));
    }
    int pipeFds[2];
    // Close-on-exec keeps the helper from inheriting the read end. If it held one, its writes
    // would not fail after the tool closes its own, and it could block on a full pipe for ever.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return failed(cannotRead(
            path, "the image decoder cannot be started (" + std::string(std::strerror(errno)) + ")"));
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        // Saved at once, because close may overwrite errno.
        const int err = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return failed(cannotRead(
            path, "the image decoder cannot be started (" + std::string(std::strerror(err)) + ")"));
    }
    if (pid == 0) {
        // The decoder ends with the tool: a stopped trace leaves no helper behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the tool ended before prctl took effect, no signal will come; the changed parent id
        // shows that case.
        if (getppid() != parent) _exit(127);
        // The copy made by dup2 lacks the close-on-exec flag, so standard output survives execv.
        if (dup2(pipeFds[1], STDOUT_FILENO) < 0) _exit(127);
        char* const args[] = {const_cast<char*>(helper.c_str()), const_cast<char*>(path.c_str()), nullptr};
        execv(helper.c_str(), args);
        // Reached only when execv fails. _exit leaves out the exit handlers and buffered output
        // copied from the parent.
        _exit(127);
    }
    ::close(pipeFds[1]);
    // The tool's own write end is closed by now; otherwise the death of the helper would not show
    // as the end of the stream.
    const int in = pipeFds[0];

    // The pipe is closed before waiting, so a helper still writing fails instead of blocking while
    // the tool waits for it. The message can end in, for example, "gave no image (exit status
    // 127)".
    auto broken = [&](const std::string& what) {
        ::close(in);
        const std::string exited = exitText(pid);
        return failed(cannotRead(path, "the image decoder " + named + " " + what +
                                           (exited.empty() ? std::string() : " (" + exited + ")")));
    };
    ShapewellImageioHeader header{};
    if (!readExact(in, &header, sizeof header) ||
        std::memcmp(header.magic, SHAPEWELL_IMAGEIO_MAGIC, sizeof header.magic) != 0)
        return broken("gave no image");
    if (header.status != SHAPEWELL_IMAGEIO_OK) {
        // Tested before the string is made, so a wrong size cannot cause a large allocation.
        if (header.reasonSize > SHAPEWELL_IMAGEIO_MAX_REASON) return broken("gave no image");
        std::string reason(header.reasonSize, '\0');
        if (!readExact(in, reason.data(), reason.size())) return broken("gave no image");
        ::close(in);
        exitText(pid);
        if (header.status == SHAPEWELL_IMAGEIO_CONVERT_FAILED) return failed("cannot convert image " + path);
        if (reason.empty()) reason = "unknown error";
        return failed(cannotRead(path, reason));
    }
    const uint64_t bytes = uint64_t{header.width} * header.height * 4;
    if (header.width == 0 || header.height == 0) return broken("gave an empty image");
    if (bytes > kMaxRgbaBytes) {
        ::close(in);
        exitText(pid);
        return failed(cannotRead(path, "the image is too large"));
    }
    if (check) {
        // The third argument is true on this route and false for the decoders in this process. An
        // empty answer accepts the size.
        if (std::string refused = check(header.width, header.height, true); !refused.empty()) {
            // The decoder stops at its next write: the pipe has no reader.
            ::close(in);
            exitText(pid);
            return failed(std::move(refused));
        }
    }
    PixelBuffer pixels = PixelBuffer::allocate(bytes);
    if (!pixels) {
        ::close(in);
        exitText(pid);
        return failed(cannotRead(path, "out of memory"));
    }
    if (!readExact(in, pixels.data(), static_cast<size_t>(bytes))) return broken("gave a cut image");
    ::close(in);
    // With all pixels received, the exit status no longer matters; the call only reaps the helper.
    exitText(pid);
    Read r;
    r.image = RgbaImage(std::move(pixels), header.width, header.height);
    return r;
}

}  // namespace

std::string decoderHelperPath() {
    std::vector<char> buffer(4096);
    while (true) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink neither ends the text with a NUL nor reports a cut, so a result that fills the
        // buffer may be incomplete. With 4096 bytes, a length of 4095 is accepted and 4096 leads
        // to a retry with 8192.
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string exe(buffer.data(), static_cast<size_t>(n));
            const size_t slash = exe.rfind('/');
            if (slash == std::string::npos) return {};
            return exe.substr(0, slash + 1) + SHAPEWELL_IMAGEIO_NAME;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Works once: the decoder is gone afterwards, and a second call returns false. It also returns
// false for an image from the helper, which has no pending decoder. The caller provides room for
// width x height x 4 bytes.
bool InputImage::readPixels(uint8_t* out) {
    if (!m_pending) return false;
    std::string error;
    const bool ok = m_pending->readPixels(out, error);
    // The decoder goes first, because it reads from the file or the bytes released after it.
    m_pending.reset();
    m_file.reset();
    m_bytes = {};
    if (!ok) m_message = cannotRead(m_path, m_kind + error);
    return ok;
}

InputImage readInputImage(const std::string& path, const SizeCheck& check) {
    InputImage input;
    input.m_path = path;
    // Moves input out, so its result must be returned at once.
    auto fail = [&](std::string message) {
        input.m_message = std::move(message);
        return std::move(input);
    };
    input.m_file.reset(std::fopen(path.c_str(), "rb"));
    std::FILE* file = input.m_file.get();
    if (!file) return fail(cannotRead(path, errno == ENOENT ? "File not found" : std::strerror(errno)));
    // Eight bytes are as many as sniffFormat looks at; a shorter file just gives a smaller count.
    uint8_t head[8];
    const size_t got = std::fread(head, 1, sizeof head, file);
    if (std::ferror(file)) return fail(cannotRead(path, std::strerror(errno)));

    OpenedImage opened;
    const ImageFormat format = sniffFormat(head, got);
    switch (format) {
        case ImageFormat::Png:
            // openPng expects the file at its start, and the sniffing has moved past that.
            std::rewind(file);
            opened = openPng(file);
            break;
        case ImageFormat::Pnm:
            // The sniffed bytes go back in front of the rest, so no rewind is needed.
            input.m_bytes.assign(head, head + got);
            if (!readAll(file, input.m_bytes)) return fail(cannotRead(path, std::strerror(errno)));
            input.m_file.reset();
            // The decoder goes on reading from m_bytes, which must stay unchanged until readPixels
            // has run.
            opened = openPnm(input.m_bytes.data(), input.m_bytes.size());
            break;
        case ImageFormat::Other:
            opened.needsFallback = true;
            break;
    }
    // Tested after the switch because openPng can ask for the helper as well, for a colour space
    // that needs converting.
    if (opened.needsFallback) {
        input.m_file.reset();
        Read read = readWithHelper(path, check);
        if (!read.message.empty()) return fail(std::move(read.message));
        input.m_image = std::move(read.image);
        return input;
    }
    if (!opened.error.empty())
        return fail(cannotRead(path, (format == ImageFormat::Png ? "PNG: " : "PNM: ") + opened.error));
    if (check) {
        // Only the header has been read so far, so a refused size costs no pixel decoding.
        std::string refused = check(opened.image->width(), opened.image->height(), false);
        if (!refused.empty()) return fail(std::move(refused));
    }
    // Kept for readPixels, which puts it in front of a decoder error found later.
    input.m_kind = format == ImageFormat::Png ? "PNG: " : "PNM: ";
    input.m_pending = std::move(opened.image);
    return input;
}

}  // namespace shapewell_tool
