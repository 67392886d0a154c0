// Image decoding: the application's file decoder behind TraceInput::fromFile
// (PNG, JPEG, GIF, WebP, BMP, TIFF, HEIF by content) and the tracer tool's
// own PNG and PNM decoders.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "FuzzChecks.h"
#include "ImageDecode.h"
#include "trace/errors/PipelineError.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/records/TraceInput.h"

namespace {

// A header may announce any size; decoding is fuzzed, not allocating.
constexpr qint64 kMaxPixels = 4096 * 4096;

void checkDecoded(const shapewell_tool::DecodeResult& result, uint32_t width, uint32_t height) {
    if (!result.ok()) return;
    fuzz::require(result.image.width() == width && result.image.height() == height, "the size changed");
    const uint8_t* px = result.image.pixels();
    fuzz::require(px != nullptr, "decoded without pixels");
    // Every byte is read: the sanitizers see any that was not written.
    unsigned sum = 0;
    for (uint64_t i = 0; i < uint64_t{width} * height * 4; ++i) sum += px[i];
    fuzz::require(sum != 1u << 31, "unreachable");
}

void toolPng(const QByteArray& bytes) {
    std::FILE* file = fmemopen(const_cast<char*>(bytes.constData()), size_t(bytes.size()), "rb");
    if (!file) return;
    shapewell_tool::OpenedImage opened = shapewell_tool::openPng(file);
    if (opened.image && qint64(opened.image->width()) * opened.image->height() <= kMaxPixels) {
        const uint32_t w = opened.image->width(), h = opened.image->height();
        checkDecoded(shapewell_tool::decode(std::move(opened)), w, h);
    }
    std::fclose(file);
}

void toolPnm(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    shapewell_tool::OpenedImage opened = shapewell_tool::openPnm(data, size_t(bytes.size()));
    if (opened.image && qint64(opened.image->width()) * opened.image->height() <= kMaxPixels) {
        const uint32_t w = opened.image->width(), h = opened.image->height();
        checkDecoded(shapewell_tool::decode(std::move(opened)), w, h);
    }
}

void application(const QByteArray& bytes) {
    // The size the application itself checks before decoding.
    if (const auto size = ImageFileDecoder::probeSize(bytes);
        size && qint64(size->width()) * size->height() > kMaxPixels)
        return;
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("input"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fuzz::fail("cannot write the input file");
        file.write(bytes);
    }
    // What a reduced decode would hold, from the header walked by hand; the
    // reduced decode itself where that is little, to a side small enough
    // that the seeds are reduced (PNGs while they are read).
    constexpr int kSide = 3;
    if (const auto reduced = ImageFileDecoder::probeReducedDecode(path, kSide)) {
        fuzz::require(reduced->retained >= 0 && !reduced->read.isEmpty() && reduced->bytes > 0,
                      "a reduced decode of nothing");
        if (reduced->bytes <= kMaxPixels * 4) {
            try {
                const QImage image = ImageFileDecoder::decode(path, kSide);
                fuzz::require(std::max(image.width(), image.height()) <= kSide, "a reduced image too large");
            } catch (const PipelineError&) {
            }
        }
    }
    try {
        const TraceInput input = TraceInput::fromFile(path);
        fuzz::require(input.width() >= 1 && input.height() >= 1, "an empty image decoded");
        fuzz::require(input.pixelsMatchSize(), "the pixels do not match the size");
        fuzz::require(!input.premultiplied(), "a decoded image is premultiplied");
    } catch (const PipelineError&) {
        // Unreadable or too large: the answers the caller expects.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const shapewell_tool::ImageFormat format = shapewell_tool::sniffFormat(data, size);
    if (format == shapewell_tool::ImageFormat::Png) toolPng(bytes);
    if (format == shapewell_tool::ImageFormat::Pnm) toolPnm(bytes);
    application(bytes);
    return 0;
}
