// shapewell: traces one image to SVG with the linked engine.
//   shapewell --input IN --output OUT [options]
// The SVG is written to a temporary file beside OUT and renamed into place;
// SIGTERM removes that file and ends the process at once.
#include <QColorSpace>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SvgRoot.h"
#include "ToolOptions.h"
#include "plx.h"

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

[[noreturn]] void fail(int code, const QString& reason) {
    QByteArray line = reason.toUtf8();
    line.replace('\n', ' ');
    std::fprintf(stderr, "shapewell: %s\n", line.constData());
    std::exit(code);
}

QImage readImage(const QString& path) {
    QImageReader::setAllocationLimit(8192);  // MiB: every image the engine accepts (< 2^31 pixels)
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) fail(kBadInput, QStringLiteral("cannot read image %1: %2").arg(path, reader.errorString()));
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    image = image.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) fail(kBadInput, QStringLiteral("cannot convert image %1").arg(path));
    return image;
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

void writeAtomically(const QString& output, const QByteArray& data) {
    const QFileInfo info(output);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const QByteArray pattern = dir + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    if (static_cast<size_t>(pattern.size()) >= sizeof g_tempPath)
        fail(kWriteFailed, QStringLiteral("output path too long: %1").arg(output));

    // Block termination while the handler's path is being set up.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, &old);
    std::memcpy(g_tempPath, pattern.constData(), static_cast<size_t>(pattern.size()) + 1);
    const int fd = mkstemp(g_tempPath);
    if (fd >= 0) g_haveTemp = 1;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) fail(kWriteFailed, QStringLiteral("cannot create a file in %1: %2")
                                        .arg(info.absolutePath(), QString::fromLocal8Bit(std::strerror(errno))));
    fchmod(fd, 0644);

    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            unlink(g_tempPath);
            g_haveTemp = 0;
            fail(kWriteFailed, QStringLiteral("cannot write %1: %2").arg(output, QString::fromLocal8Bit(std::strerror(err))));
        }
        p += n;
        left -= n;
    }
    if (::close(fd) != 0 || ::rename(g_tempPath, QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
        const int err = errno;
        unlink(g_tempPath);
        g_haveTemp = 0;
        fail(kWriteFailed, QStringLiteral("cannot write %1: %2").arg(output, QString::fromLocal8Bit(std::strerror(err))));
    }
    g_haveTemp = 0;
}

}  // namespace

int main(int argc, char** argv) {
    installSignalHandlers();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    auto parsed = shapewell_tool::parseArguments(args);
    if (auto* err = std::get_if<shapewell_tool::UsageError>(&parsed))
        fail(kUsage, err->message + QStringLiteral(" (see --help)"));
    const auto& options = std::get<shapewell_tool::ToolOptions>(parsed);
    if (options.help) {
        std::fputs(shapewell_tool::helpText().toUtf8().constData(), stdout);
        return kOk;
    }

    // Fail before a long trace when the result could not be written anyway.
    const QFileInfo outDir(QFileInfo(options.output).absolutePath());
    if (!outDir.isDir() || !outDir.isWritable())
        fail(kWriteFailed, QStringLiteral("cannot write to folder %1").arg(outDir.filePath()));

    const QImage image = readImage(options.input);
    const uint32_t width = static_cast<uint32_t>(image.width());
    const uint32_t height = static_cast<uint32_t>(image.height());
    // Rows must be tightly packed for the engine.
    QByteArray pixels;
    pixels.resize(static_cast<qsizetype>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(pixels.data() + static_cast<qsizetype>(y) * width * 4, image.constScanLine(static_cast<int>(y)),
                    static_cast<size_t>(width) * 4);

    PLXSession* session = plx_session_new(reinterpret_cast<const uint8_t*>(pixels.constData()), width, height, 0);
    if (!session) fail(kBadInput, QStringLiteral("image is too large or empty: %1").arg(options.input));
    pixels = QByteArray();

    int lastPercent = -1;
    char* error = nullptr;
    char* svg = plx_trace(session, &options.config, nullptr, options.progress ? reportProgress : nullptr,
                          &lastPercent, &error);
    if (!svg) {
        const QString reason = QString::fromUtf8(error ? error : "trace failed");
        plx_string_free(error);
        plx_session_free(session);
        fail(kTraceFailed, reason);
    }
    const QByteArray document = shapewell_tool::withViewBox(QByteArray(svg), width, height);
    plx_string_free(svg);
    plx_session_free(session);

    writeAtomically(options.output, document);
    return kOk;
}
