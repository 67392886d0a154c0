// shapewell-imageio: the Qt side of the tracer tool's image reading. Every
// format QImageReader and its plugins read (and the PNGs Qt's reader
// misreads, through libpng), with the colour space converted to sRGB and
// the orientation applied, written to standard output as
// ImageioProtocol.h describes. A program of its own, so that the tool links
// no Qt and stays a static executable that starts fast.
#include <unistd.h>

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "ImageioProtocol.h"
#include "trace/input/ImageTurn.h"
#include "trace/input/JpegSegments.h"
#include "trace/input/PngChunks.h"
#include "trace/input/PngRowReader.h"

namespace {

bool writeAll(const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

ShapewellImageioHeader header(uint32_t status) {
    ShapewellImageioHeader h{};
    std::memcpy(h.magic, SHAPEWELL_IMAGEIO_MAGIC, sizeof h.magic);
    h.status = status;
    return h;
}

int fail(uint32_t status, std::string_view reason) {
    ShapewellImageioHeader h = header(status);
    if (reason.size() > SHAPEWELL_IMAGEIO_MAX_REASON) reason = reason.substr(0, SHAPEWELL_IMAGEIO_MAX_REASON);
    h.reasonSize = static_cast<uint32_t>(reason.size());
    return writeAll(&h, sizeof h) && writeAll(reason.data(), reason.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 2) return fail(SHAPEWELL_IMAGEIO_READ_FAILED, "usage: shapewell-imageio PATH");
    // Qt reads no options from the image's path: only the program name goes in.
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    QImageReader::setAllocationLimit(8192);  // MiB: every image the engine accepts (< 2^31 pixels)
    const QString path = QFile::decodeName(argv[1]);
    // A PNG or a JPEG is walked before Qt's reader or libpng sees it, as the
    // application does; any other file is read as before, its format told by
    // content and name.
    static constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
    QFile file(path);
    std::unique_ptr<ReaderView> view;
    std::unique_ptr<QImageReader> reader;
    std::optional<PngRowReader::Header> png;
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.peek(8) : QByteArray();
    if (head == QByteArrayView(kPngSignature, 8)) {
        auto chunks = std::make_unique<PngChunks>(file);
        if (chunks->damaged()) return fail(SHAPEWELL_IMAGEIO_READ_FAILED, "the file is truncated");
        if (chunks->refusal()) return fail(SHAPEWELL_IMAGEIO_READ_FAILED, chunks->refusal());
        view = std::move(chunks);
        png = PngRowReader::header(view->device());
        reader = std::make_unique<QImageReader>(&view->device(), QByteArray("png"));
    } else if (head.startsWith("\xff\xd8\xff")) {
        view = std::make_unique<JpegSegments>(file);
        reader = std::make_unique<QImageReader>(&view->device(), QByteArray("jpeg"));
    } else {
        reader = std::make_unique<QImageReader>(path);
    }
    // Turned by hand once in sRGB, as the application turns it (ImageTurn).
    reader->setAutoTransform(false);
    const QImageIOHandler::Transformations turn = reader->transformation();
    QImage image;
    if (png && PngRowReader::qtMisreads(*png)) {
        // What Qt's reader would allocate for it, and refuse beyond its limit.
        if (qint64(png->size.width()) * png->size.height() * 8 > qint64(QImageReader::allocationLimit())
                                                                     << 20)
            return fail(SHAPEWELL_IMAGEIO_READ_FAILED, "the image is too large");
        QString why;
        image = PngRowReader::read(view->device(), png->size, why);
        if (image.isNull()) return fail(SHAPEWELL_IMAGEIO_READ_FAILED, why.toUtf8().toStdString());
    } else {
        image = reader->read();
        if (image.isNull())
            return fail(SHAPEWELL_IMAGEIO_READ_FAILED, reader->errorString().toUtf8().toStdString());
    }
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    ImageTurn::apply(image, turn);
    if (!image.isNull()) image = image.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) return fail(SHAPEWELL_IMAGEIO_CONVERT_FAILED, {});

    // RGBA8888 rows are always 4 * width bytes: the buffer goes out as it is.
    ShapewellImageioHeader h = header(SHAPEWELL_IMAGEIO_OK);
    h.width = static_cast<uint32_t>(image.width());
    h.height = static_cast<uint32_t>(image.height());
    const size_t bytes = size_t{h.width} * h.height * 4;
    return writeAll(&h, sizeof h) && writeAll(image.constBits(), bytes) ? 0 : 1;
} catch (...) {
    return fail(SHAPEWELL_IMAGEIO_READ_FAILED, "out of memory");
}
