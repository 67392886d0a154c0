// shapewell: traces one image to SVG with the linked engine.
//   shapewell --input IN --output OUT [options]
// The SVG is written to a temporary file beside OUT and renamed into place;
// SIGTERM removes that file and ends the process at once. PNG and PNM are
// decoded here, so tracing them starts no Qt at all.
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "InputImage.h"
#include "ToolOptions.h"
#include "plx.h"
#include "svg/root_tag.h"

namespace {

enum ExitCode : int { kOk = 0, kTraceFailed = 1, kUsage = 2, kBadInput = 3, kWriteFailed = 4 };

// Path of the temporary output while it exists; read by the signal handler.
char g_tempPath[4096];
volatile sig_atomic_t g_haveTemp = 0;

extern "C" void onTerminate(int sig) {
    if (g_haveTemp) unlink(g_tempPath);
    _exit(128 + sig);
}

void installSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onTerminate;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

[[noreturn]] void fail(int code, std::string reason) {
    for (char& c : reason)
        if (c == '\n') c = ' ';
    std::fprintf(stderr, "shapewell: %s\n", reason.c_str());
    std::exit(code);
}

// The absolute form of path with "." and ".." resolved by text alone.
std::string absoluteCleanPath(const std::string& path) {
    std::string full = path;
    if (path.empty() || path[0] != '/') {
        std::vector<char> cwd(4096);
        while (!getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE)
                fail(kWriteFailed, "cannot resolve the current folder: " + std::string(std::strerror(errno)));
            cwd.resize(cwd.size() * 2);
        }
        full = std::string(cwd.data()) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= full.size()) {
        size_t end = full.find('/', start);
        if (end == std::string::npos) end = full.size();
        const std::string part = full.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

struct OutputPath {
    std::string folder;    // absolute
    std::string file;      // absolute
    std::string fileName;  // last component as given
};

OutputPath outputPath(const std::string& output) {
    OutputPath o;
    o.file = absoluteCleanPath(output);
    const size_t slash = o.file.rfind('/');
    o.folder = slash == 0 ? "/" : o.file.substr(0, slash);
    const size_t given = output.rfind('/');
    o.fileName = given == std::string::npos ? output : output.substr(given + 1);
    return o;
}

// Page faults are slow on virtual machines (tens of microseconds each under
// load), and a small trace takes a hundred or more: the tool's code and
// read-only data, and a first stretch of heap, are made present up front,
// one call each, instead of a page at a time as they are first touched.
constexpr size_t kHeapReserve = size_t{512} << 10;

int populateProgram(dl_phdr_info* info, size_t, void*) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W)) continue;
        const uintptr_t start = (info->dlpi_addr + ph.p_vaddr) & ~(page - 1);
        const uintptr_t end = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
        madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_READ);
    }
    return 1;  // the executable comes first; shared objects are left alone
}

void prefault() {
    dl_iterate_phdr(populateProgram, nullptr);
    // Freed at once, the block stays with the heap for what comes next.
    if (void* block = std::malloc(kHeapReserve)) {
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + kHeapReserve) & ~(page - 1);
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
        std::free(block);
    }
}

int32_t fillFromInput(void* context, uint8_t* rgba, uint64_t) {
    return static_cast<shapewell_tool::InputImage*>(context)->readPixels(rgba) ? 0 : 1;
}

void reportProgress(void* context, uint8_t phase, float fraction) {
    int* last = static_cast<int*>(context);
    const float f = fraction < 0.f ? 0.f : (fraction > 1.f ? 1.f : fraction);
    const int percent = static_cast<int>(((phase < 3 ? phase : 3) + f) * 25.f);
    if (percent != *last) {
        *last = percent;
        std::fprintf(stderr, "progress %d%%\n", percent);
    }
}

// Writes every piece in turn; false with errno set on failure.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// mkstemp with the six X at the end of path replaced by letters from
// getrandom. glibc's mkstemp mixes a clock reading into its letters, and a
// process's first clock read faults in the vDSO's data pages, which is slow
// on virtual machines.
int createTemporary(char* path) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr uint64_t kCount = sizeof kLetters - 1;
    char* x = path + std::strlen(path) - 6;
    uint64_t fallback = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        uint64_t bits = 0;
        if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
            if (fallback == 0) fallback = static_cast<uint64_t>(getpid());
            fallback += 0x9E3779B97F4A7C15ull;
            bits = fallback ^ (fallback >> 29);
        }
        for (int i = 0; i < 6; ++i, bits /= kCount) x[i] = kLetters[bits % kCount];
        const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void writeAtomically(const std::string& output, std::initializer_list<std::string_view> pieces) {
    const OutputPath path = outputPath(output);
    const std::string pattern = path.folder + "/." + path.fileName + ".XXXXXX";
    if (pattern.size() >= sizeof g_tempPath) fail(kWriteFailed, "output path too long: " + output);

    // Block termination while the handler's path is being set up.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, &old);
    std::memcpy(g_tempPath, pattern.c_str(), pattern.size() + 1);
    const int fd = createTemporary(g_tempPath);
    const int createError = errno;
    if (fd >= 0) g_haveTemp = 1;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0)
        fail(kWriteFailed, "cannot create a file in " + path.folder + ": " + std::strerror(createError));
    fchmod(fd, 0644);

    for (const std::string_view piece : pieces) {
        if (!writeAll(fd, piece)) {
            const int err = errno;
            ::close(fd);
            unlink(g_tempPath);
            g_haveTemp = 0;
            fail(kWriteFailed, "cannot write " + output + ": " + std::strerror(err));
        }
    }
    if (::close(fd) != 0 || ::rename(g_tempPath, path.file.c_str()) != 0) {
        const int err = errno;
        unlink(g_tempPath);
        g_haveTemp = 0;
        fail(kWriteFailed, "cannot write " + output + ": " + std::strerror(err));
    }
    g_haveTemp = 0;
}

}  // namespace

int main(int argc, char** argv) {
    installSignalHandlers();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = shapewell_tool::parseArguments(args);
    if (auto* err = std::get_if<shapewell_tool::UsageError>(&parsed))
        fail(kUsage, err->message + " (see --help)");
    const auto& options = std::get<shapewell_tool::ToolOptions>(parsed);
    if (options.help) {
        std::fputs(shapewell_tool::helpText(), stdout);
        return kOk;
    }

    // Fail before a long trace when the result could not be written anyway.
    const std::string folder = outputPath(options.output).folder;
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(folder.c_str(), W_OK) != 0)
        fail(kWriteFailed, "cannot write to folder " + folder);

    prefault();
    // Refused from the header, before any pixel is decoded: a trace that
    // cannot fit would end in the system's out-of-memory killer instead.
    const uint64_t budget = options.maxMemoryMiB ? *options.maxMemoryMiB << 20 : plx_memory_budget();
    auto fitsBudget = [&](uint32_t w, uint32_t h, bool separateCopy) -> std::string {
        uint64_t need = plx_estimate_memory(w, h, &options.config);
        if (separateCopy) need += std::min<uint64_t>(uint64_t{w} * h * 4, UINT64_MAX - need);
        if (need <= budget) return {};
        return "cannot trace image " + options.input + ": the image is too large to trace (" +
               std::to_string(w) + " x " + std::to_string(h) + " pixels need about " +
               std::to_string((need + (1 << 20) - 1) >> 20) + " MiB, " + std::to_string(budget >> 20) +
               " MiB available)";
    };
    shapewell_tool::InputImage input = shapewell_tool::readInputImage(options.input, fitsBudget);
    if (!input.message().empty()) fail(kBadInput, input.message());
    const uint32_t width = input.width();
    const uint32_t height = input.height();
    PLXSession* session = nullptr;
    if (input.pending()) {
        // Decoded straight into the session's memory: no second copy of the pixels.
        session = plx_session_new_filled(width, height, 0, fillFromInput, &input);
        if (!input.message().empty()) fail(kBadInput, input.message());
    } else {
        session = plx_session_new(input.image().pixels(), width, height, 0);
    }
    if (!session) fail(kBadInput, "image is too large or empty: " + options.input);
    input = {};  // the session holds the pixels

    int lastPercent = -1;
    char* error = nullptr;
    char* svg = plx_trace(session, &options.config, nullptr, options.progress ? reportProgress : nullptr,
                          &lastPercent, &error);
    if (!svg) {
        std::string reason = error ? error : "trace failed";
        plx_string_free(error);
        plx_session_free(session);
        fail(kTraceFailed, reason);
    }
    plx_session_free(session);

    // The viewBox goes in while writing: the document is not copied.
    const std::string_view document(svg);
    const auto viewBox = shapewell::svg::pixel_view_box(document, width, height);
    if (viewBox)
        writeAtomically(options.output, {document.substr(0, viewBox->offset), viewBox->text,
                                         document.substr(viewBox->offset)});
    else
        writeAtomically(options.output, {document});
    plx_string_free(svg);
    return kOk;
}
