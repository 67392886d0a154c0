// The Qt side of image reading: every format QImageReader and its plugins
// read, with the orientation applied and the colour space converted to sRGB.
// Built as a module of its own so that the tool links no Qt.
#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstdio>

#include "ImageIoModule.h"

#define SHAPEWELL_IMAGEIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int g_argc = 0;

void ensureApplication(int argc, char** argv) {
    if (QCoreApplication::instance()) return;
    // Kept for the process's lifetime, as QCoreApplication requires.
    g_argc = argc;
    new QCoreApplication(g_argc, argv);
}

}  // namespace

SHAPEWELL_IMAGEIO_EXPORT int shapewell_imageio_read_v1(int argc, char** argv, const char* path,
                                                       ShapewellDecodedImage* out, char* reason,
                                                       size_t reasonSize) try {
    ensureApplication(argc, argv);
    QImageReader::setAllocationLimit(8192);  // MiB: every image the engine accepts (< 2^31 pixels)
    QImageReader reader(QFile::decodeName(path));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        std::snprintf(reason, reasonSize, "%s", reader.errorString().toUtf8().constData());
        return SHAPEWELL_IMAGEIO_READ_FAILED;
    }
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    image = image.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull()) return SHAPEWELL_IMAGEIO_CONVERT_FAILED;

    // RGBA8888 rows are always 4 * width bytes: the image's own buffer is
    // handed over as it is.
    auto* held = new QImage(std::move(image));
    out->rgba = held->constBits();
    out->width = static_cast<uint32_t>(held->width());
    out->height = static_cast<uint32_t>(held->height());
    out->handle = held;
    return SHAPEWELL_IMAGEIO_OK;
} catch (...) {
    std::snprintf(reason, reasonSize, "out of memory");
    return SHAPEWELL_IMAGEIO_READ_FAILED;
}

SHAPEWELL_IMAGEIO_EXPORT void shapewell_imageio_release_v1(void* handle) { delete static_cast<QImage*>(handle); }
