#include "InputImage.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ImageIoModule.h"

namespace shapewell_tool {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string cannotRead(const std::string& path, const std::string& reason) {
    return "cannot read image " + path + ": " + reason;
}

InputImage failed(std::string message) {
    InputImage r;
    r.message = std::move(message);
    return r;
}

// The rest of the file from its current position.
bool readAll(std::FILE* file, std::vector<uint8_t>& bytes) {
    uint8_t chunk[65536];
    while (true) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, file);
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk) return !std::ferror(file);
    }
}

InputImage readWithModule(const std::string& path, int argc, char** argv) {
    const std::string module = decoderModulePath();
    static void* handle = nullptr;
    if (!handle) handle = module.empty() ? nullptr : dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        std::string reason = "the image decoder module " +
                             (module.empty() ? std::string(SHAPEWELL_IMAGEIO_NAME) : module) + " cannot be loaded";
        if (why) reason += std::string(" (") + why + ")";
        return failed(cannotRead(path, reason));
    }
    auto read = reinterpret_cast<ShapewellImageioReadFn>(dlsym(handle, SHAPEWELL_IMAGEIO_READ_SYMBOL));
    auto release = reinterpret_cast<ShapewellImageioReleaseFn>(dlsym(handle, SHAPEWELL_IMAGEIO_RELEASE_SYMBOL));
    if (!read || !release)
        return failed(cannotRead(path, "the image decoder module " + module + " does not match this shapewell"));

    ShapewellDecodedImage decoded{};
    char reason[1024] = {};
    const int status = read(argc, argv, path.c_str(), &decoded, reason, sizeof reason);
    if (status == SHAPEWELL_IMAGEIO_CONVERT_FAILED) return failed("cannot convert image " + path);
    if (status != SHAPEWELL_IMAGEIO_OK) return failed(cannotRead(path, reason));
    InputImage r;
    r.image = RgbaImage(decoded.rgba, decoded.width, decoded.height, release, decoded.handle);
    return r;
}

}  // namespace

std::string decoderModulePath() {
    std::vector<char> buffer(4096);
    while (true) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string exe(buffer.data(), static_cast<size_t>(n));
            const size_t slash = exe.rfind('/');
            if (slash == std::string::npos) return {};
            return exe.substr(0, slash + 1) + SHAPEWELL_IMAGEIO_NAME;
        }
        buffer.resize(buffer.size() * 2);
    }
}

InputImage readInputImage(const std::string& path, int argc, char** argv) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return failed(cannotRead(path, errno == ENOENT ? "File not found" : std::strerror(errno)));
    uint8_t head[8];
    const size_t got = std::fread(head, 1, sizeof head, file.get());
    if (std::ferror(file.get())) return failed(cannotRead(path, std::strerror(errno)));

    DecodeResult decoded;
    switch (sniffFormat(head, got)) {
    case ImageFormat::Png:
        std::rewind(file.get());
        decoded = decodePng(file.get());
        if (!decoded.error.empty()) decoded.error = "PNG: " + decoded.error;
        break;
    case ImageFormat::Pnm: {
        std::vector<uint8_t> bytes(head, head + got);
        struct stat st {};
        if (fstat(fileno(file.get()), &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
        if (!readAll(file.get(), bytes)) return failed(cannotRead(path, std::strerror(errno)));
        file.reset();
        decoded = decodePnm(bytes.data(), bytes.size());
        if (!decoded.error.empty()) decoded.error = "PNM: " + decoded.error;
        break;
    }
    case ImageFormat::Other:
        decoded.needsFallback = true;
        break;
    }
    file.reset();
    if (decoded.needsFallback) return readWithModule(path, argc, argv);
    if (!decoded.error.empty()) return failed(cannotRead(path, decoded.error));
    InputImage r;
    r.image = std::move(decoded.image);
    return r;
}

}  // namespace shapewell_tool
