#include "trace/input/ImageFileDecoder.h"

#include <dlfcn.h>
#include <libheif/heif.h>

#include <QBuffer>
#include <QColorSpace>
#include <QColorTransform>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QScopeGuard>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "shell/Log.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/ImageTooLargeError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/BoxReduction.h"
#include "trace/input/CancellableDevice.h"
#include "trace/input/ImageHeaders.h"
#include "trace/input/ImageTurn.h"
#include "trace/input/JpegSegments.h"
#include "trace/input/PngChunks.h"
#include "trace/input/PngRowReader.h"
#include "trace/input/TraceMemoryBudget.h"
#include "trace/records/CancelToken.h"

namespace {

// Qt keeps a line of 64-bit pixels addressable with int arithmetic.
constexpr qint64 kMaxSide = (INT_MAX - 31) / 64;

// Room for the largest traceable image at 8 bytes a pixel (16-bit formats).
constexpr int kAllocationLimitMiB = int((ImageFileDecoder::kMaxPixels * 8) >> 20);

// Above this many pixels a reduced image is first cut down without filtering.
constexpr qint64 kCoarseReductionPixels = qint64(8192) * 8192;

QSize fittedSize(QSize size, int maxDimension) {
    const int longer = std::max(size.width(), size.height());
    if (maxDimension <= 0 || longer <= maxDimension) return size;
    const double scale = double(maxDimension) / double(longer);
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

[[noreturn]] void failInvalid(const QString& path, const QString& why) {
    qCDebug(Log::vectorizer()) << "cannot decode" << path << ":" << why;
    throw VectorizationError::invalidImage();
}

// --- HEIF ------------------------------------------------------------------

// libheif and its codecs cost every process start time; they are loaded
// when the first file that may be HEIF arrives.
#define PLUMET_HEIF_FUNCTIONS(X)                    \
    X(heif_check_filetype)                          \
    X(heif_context_alloc)                           \
    X(heif_context_free)                            \
    X(heif_context_set_maximum_image_size_limit)    \
    X(heif_context_read_from_memory_without_copy)   \
    X(heif_context_read_from_file)                  \
    X(heif_context_get_primary_image_handle)        \
    X(heif_image_handle_release)                    \
    X(heif_image_handle_get_width)                  \
    X(heif_image_handle_get_height)                 \
    X(heif_image_handle_get_ispe_width)             \
    X(heif_image_handle_get_ispe_height)            \
    X(heif_image_handle_get_luma_bits_per_pixel)    \
    X(heif_image_handle_has_alpha_channel)          \
    X(heif_image_handle_is_premultiplied_alpha)     \
    X(heif_image_handle_get_color_profile_type)     \
    X(heif_image_handle_get_raw_color_profile_size) \
    X(heif_image_handle_get_raw_color_profile)      \
    X(heif_image_handle_get_nclx_color_profile)     \
    X(heif_nclx_color_profile_free)                 \
    X(heif_decode_image)                            \
    X(heif_image_release)                           \
    X(heif_image_get_width)                         \
    X(heif_image_get_height)                        \
    X(heif_image_get_plane_readonly)

struct HeifLibrary {
#define PLUMET_HEIF_POINTER(name) decltype(&::name) name = nullptr;
    PLUMET_HEIF_FUNCTIONS(PLUMET_HEIF_POINTER)
#undef PLUMET_HEIF_POINTER
};

// The loaded library, or null (once logged) when it cannot be loaded.
const HeifLibrary* heifLibrary() {
    static const HeifLibrary* const library = []() -> const HeifLibrary* {
        void* handle = dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qCWarning(Log::vectorizer()) << "HEIF decoding unavailable:" << dlerror();
            return nullptr;
        }
        auto* loaded = new HeifLibrary;
        bool complete = true;
#define PLUMET_HEIF_RESOLVE(name)                                                        \
    loaded->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));            \
    if (!loaded->name) {                                                                 \
        qCWarning(Log::vectorizer()) << "HEIF decoding unavailable: no symbol" << #name; \
        complete = false;                                                                \
    }
        PLUMET_HEIF_FUNCTIONS(PLUMET_HEIF_RESOLVE)
#undef PLUMET_HEIF_RESOLVE
        if (complete) return loaded;
        delete loaded;
        return nullptr;
    }();
    return library;
}

// Only called once heifLibrary() has answered.
const HeifLibrary& heif() {
    return *heifLibrary();
}

struct HeifContextDeleter {
    void operator()(heif_context* c) const { heif().heif_context_free(c); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* h) const { heif().heif_image_handle_release(h); }
};
// Also the cleanup of an image that reads a decoded plane in place.
void releaseHeifImage(void* image) {
    heif().heif_image_release(static_cast<heif_image*>(image));
}
struct HeifImageDeleter {
    void operator()(heif_image* i) const { releaseHeifImage(i); }
};
struct HeifNclxDeleter {
    void operator()(heif_color_profile_nclx* n) const { heif().heif_nclx_color_profile_free(n); }
};

// Every HEIF file starts with its file-type box; nothing else needs libheif
// to be told apart. Without the library such a file counts as HEIF (and
// fails to decode, saying why).
bool looksLikeHeifHead(const QByteArray& head) {
    if (head.size() < 12 || head.mid(4, 4) != "ftyp") return false;
    const HeifLibrary* library = heifLibrary();
    if (!library) return true;
    const auto result =
        library->heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), int(head.size()));
    return result == heif_filetype_yes_supported || result == heif_filetype_yes_unsupported;
}

bool looksLikeHeif(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return looksLikeHeifHead(file.read(64));
}

QColorSpace heifColorSpace(const heif_image_handle* handle) {
    const HeifLibrary& h = heif();
    switch (h.heif_image_handle_get_color_profile_type(handle)) {
        case heif_color_profile_type_prof:
        case heif_color_profile_type_rICC: {
            QByteArray icc(qsizetype(h.heif_image_handle_get_raw_color_profile_size(handle)), '\0');
            if (icc.isEmpty()) return {};
            if (h.heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
                return {};
            return QColorSpace::fromIccProfile(icc);
        }
        case heif_color_profile_type_nclx: {
            heif_color_profile_nclx* raw = nullptr;
            if (h.heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok || !raw)
                return {};
            std::unique_ptr<heif_color_profile_nclx, HeifNclxDeleter> nclx(raw);
            // BT.709 primaries (or none stated) are sRGB's own.
            if (nclx->color_primaries == heif_color_primaries_ITU_R_BT_709_5 ||
                nclx->color_primaries == heif_color_primaries_unspecified)
                return {};
            QColorSpace::TransferFunction transfer;
            float gamma = 0.0f;
            switch (nclx->transfer_characteristics) {
                case heif_transfer_characteristic_IEC_61966_2_1:
                case heif_transfer_characteristic_ITU_R_BT_709_5:
                case heif_transfer_characteristic_ITU_R_BT_601_6:
                case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
                case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
                case heif_transfer_characteristic_unspecified:
                    transfer = QColorSpace::TransferFunction::SRgb;
                    break;
                case heif_transfer_characteristic_linear:
                    transfer = QColorSpace::TransferFunction::Linear;
                    break;
                case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
                    transfer = QColorSpace::TransferFunction::Gamma;
                    gamma = 2.2f;
                    break;
                case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
                    transfer = QColorSpace::TransferFunction::Gamma;
                    gamma = 2.8f;
                    break;
                default:
                    return {};  // HDR curves: left as decoded.
            }
            return QColorSpace(QPointF(nclx->color_primary_white_x, nclx->color_primary_white_y),
                               QPointF(nclx->color_primary_red_x, nclx->color_primary_red_y),
                               QPointF(nclx->color_primary_green_x, nclx->color_primary_green_y),
                               QPointF(nclx->color_primary_blue_x, nclx->color_primary_blue_y), transfer,
                               gamma);
        }
        default:
            return {};
    }
}

// Reads the file at `path` into `context`, or `bytes` when given (`path`
// then only names it in logs).
heif_error readHeif(heif_context* context, const QString& path, const QByteArray* bytes) {
    const HeifLibrary& h = heif();
    if (bytes)
        return h.heif_context_read_from_memory_without_copy(context, bytes->constData(),
                                                            size_t(bytes->size()), nullptr);
    const QByteArray encodedPath = QFile::encodeName(path);
    return h.heif_context_read_from_file(context, encodedPath.constData(), nullptr);
}

QImage decodeHeif(const QString& path, const QByteArray* bytes = nullptr) {
    if (!heifLibrary()) failInvalid(path, QStringLiteral("HEIF decoding unavailable (libheif not loaded)"));
    const HeifLibrary& h = heif();
    std::unique_ptr<heif_context, HeifContextDeleter> context(h.heif_context_alloc());
    if (!context) failInvalid(path, QStringLiteral("no HEIF context"));
    h.heif_context_set_maximum_image_size_limit(context.get(), int(kMaxSide));
    heif_error error = readHeif(context.get(), path, bytes);
    if (error.code != heif_error_Ok) failInvalid(path, QString::fromUtf8(error.message));

    heif_image_handle* rawHandle = nullptr;
    error = h.heif_context_get_primary_image_handle(context.get(), &rawHandle);
    if (error.code != heif_error_Ok || !rawHandle) failInvalid(path, QString::fromUtf8(error.message));
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);

    const int handleWidth = h.heif_image_handle_get_width(handle.get());
    const int handleHeight = h.heif_image_handle_get_height(handle.get());
    ImageFileDecoder::checkSize(handleWidth, handleHeight);
    // Derived images (grids, overlays) state their canvas again in their own
    // data: hold the decoder near the size the header promised before any
    // crop or rotation, so that a few bytes cannot ask it for gigabytes. The
    // room left over covers pictures coded in whole blocks and slack in
    // what encoders write.
    const int promised =
        std::max({handleWidth, handleHeight, h.heif_image_handle_get_ispe_width(handle.get()),
                  h.heif_image_handle_get_ispe_height(handle.get())});
    h.heif_context_set_maximum_image_size_limit(context.get(),
                                                int(std::min<qint64>(kMaxSide, 2 * qint64(promised) + 256)));

    heif_image* rawImage = nullptr;
    error = h.heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                                nullptr);
    if (error.code != heif_error_Ok || !rawImage) failInvalid(path, QString::fromUtf8(error.message));
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);

    const int width = h.heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = h.heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = h.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || width < 1 || height < 1 || stride < width * 4)
        failInvalid(path, QStringLiteral("no interleaved RGBA plane"));

    const bool premultiplied = h.heif_image_handle_has_alpha_channel(handle.get()) &&
                               h.heif_image_handle_is_premultiplied_alpha(handle.get());
    // The image reads libheif's plane, which it keeps until the image goes:
    // no copy of the whole picture.
    QImage result(plane, width, height, stride,
                  premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888,
                  releaseHeifImage, image.get());
    if (result.isNull()) failInvalid(path, QStringLiteral("no image for the RGBA plane"));
    image.release();
    result.setColorSpace(heifColorSpace(handle.get()));
    return result;
}

// --- Qt image plugins ------------------------------------------------------

bool isAcceptedFormat(const QByteArray& format) {
    static const QByteArray accepted[] = {"png", "jpeg", "jpg", "gif", "webp", "bmp", "tiff", "tif"};
    for (const QByteArray& f : accepted)
        if (format == f) return true;
    return false;
}

// The format of the device's content when it is one we take, else empty:
// some plugins (tga, text formats) accept almost anything. PNG is told by
// its signature here, since asking Qt loads every image plugin to look.
// Leaves the device at its start.
QByteArray acceptedFormat(QIODevice& device) {
    static constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";
    QByteArray format;
    if (device.peek(8) == QByteArrayView(pngSignature, 8))
        format = "png";
    else
        format = QImageReader::imageFormat(&device);
    device.seek(0);
    return isAcceptedFormat(format) ? format : QByteArray();
}

// A reader of `format` alone: with auto-detection on, Qt tries every plugin
// again before the handler of the format.
void readOnlyAs(QImageReader& reader) {
    reader.setAutoDetectImageFormat(false);
}

bool isJpeg(const QByteArray& format) {
    return format == "jpeg" || format == "jpg";
}

// What Qt's reader and PngRowReader read `file` of `format` through: a PNG
// or a JPEG is walked first and read without the parts no reader is to hold
// (PngChunks, JpegSegments), `view` keeping the walk; a header probe walks a
// PNG up to its image data only. Null for a file the walk refuses
// (view->refusal() says why).
QIODevice* readableDevice(QIODevice& file, const QByteArray& format, std::unique_ptr<ReaderView>& view,
                          PngChunks::Extent extent) {
    if (format == "png")
        view = std::make_unique<PngChunks>(file, extent);
    else if (isJpeg(format))
        view = std::make_unique<JpegSegments>(file);
    else
        return &file;
    return view->refusal() ? nullptr : &view->device();
}

// The size a reader will decode to. A GIF is drawn onto its logical screen,
// which its header states and which the reader's own size can understate:
// a few bytes could otherwise ask for gigabytes past every size check.
QSize decodedSize(QImageReader& reader, QIODevice& device, const QByteArray& format) {
    QSize size = reader.size();
    // Qt's BMP reader states the height of rows stored top-down as the
    // header has it, negative; it reads them all the same.
    if (format == "bmp" && size.width() > 0 && size.height() < 0 && size.height() > INT_MIN)
        size.setHeight(-size.height());
    if (format != "gif" || !size.isValid()) return size;
    const qint64 at = device.pos();
    device.seek(0);
    const QByteArray head = device.read(10);
    device.seek(at);
    if (head.size() < 10) return size;
    const auto word = [&](int i) { return int(uchar(head[i])) | int(uchar(head[i + 1])) << 8; };
    return size.expandedTo(QSize(word(6), word(8)));
}

// Qt's PNG reader reduces a non-interlaced 8-bit truecolour file (RGB, grey
// with alpha, RGBA) while it reads, holding a few rows and the output;
// PngRowReader does so for the others, which Qt reads whole first.
bool qtReducesPng(const PngRowReader::Header& png) {
    return png.depth == 8 && (png.colourType == 2 || png.colourType == 4 || png.colourType == 6) &&
           !png.interlaced;
}

std::optional<PngRowReader::Header> pngHeader(QIODevice& device, const QByteArray& format) {
    return format == "png" ? PngRowReader::header(device) : std::nullopt;
}

// Bytes of DCT coefficients libjpeg keeps for the whole image while it
// decodes a JPEG coded in several scans (progressive, or sequential with its
// components in separate scans), whatever the output scale: one block of 64
// two-byte coefficients for every 8 x 8 samples of each component, rounded up
// to whole MCUs as libjpeg lays them out. A single-scan file is decoded MCU
// row by MCU row and keeps none. Read from the markers up to the first scan
// (SOF, then the component count of the first SOS); a header that cannot be
// walked that far (or not within a bounded number of segments and fill
// bytes) counts as several scans. Leaves the device where it was.
qint64 jpegCoefficientBytes(QIODevice& device) {
    const qint64 at = device.pos();
    const auto restore = qScopeGuard([&] { device.seek(at); });
    device.seek(0);
    if (device.read(2) != "\xff\xd8") return 0;
    struct Component {
        int h = 1, v = 1;
    };
    qint64 width = 0, height = 0;
    std::vector<Component> components;
    bool severalScans = true;
    bool progressive = false;
    // Real headers hold a few dozen segments and hardly a fill byte; a walk
    // that does not reach the first scan within this many takes the dearer
    // case.
    constexpr int kMostSegments = 1024;
    constexpr int kMostFillBytes = 1 << 16;
    int fillBytes = 0;
    for (int segment = 0; segment < kMostSegments; ++segment) {
        char byte = 0;
        if (!device.getChar(&byte) || uchar(byte) != 0xff) break;
        // Fill bytes may stand before a marker.
        while (device.getChar(&byte) && uchar(byte) == 0xff && ++fillBytes < kMostFillBytes) {
        }
        if (fillBytes >= kMostFillBytes) break;
        const int marker = uchar(byte);
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no length
        const QByteArray lengthBytes = device.read(2);
        if (lengthBytes.size() != 2) break;
        const int length = int(uchar(lengthBytes[0])) << 8 | uchar(lengthBytes[1]);
        if (length < 2) break;
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            const QByteArray sof = device.read(length - 2);
            if (sof.size() != length - 2 || sof.size() < 6) break;
            const auto byteAt = [&](int i) { return int(uchar(sof[i])); };
            height = byteAt(1) << 8 | byteAt(2);
            width = byteAt(3) << 8 | byteAt(4);
            const int count = byteAt(5);
            if (sof.size() < 6 + 3 * count) break;
            components.clear();
            for (int c = 0; c < count; ++c) {
                const int factors = byteAt(6 + 3 * c + 1);
                components.push_back({std::clamp(factors >> 4, 1, 4), std::clamp(factors & 15, 1, 4)});
            }
            // SOF2, 6, 10 and 14 are the progressive frames.
            progressive = (marker & 0x03) == 0x02;
        } else if (marker == 0xda) {
            const QByteArray scan = device.read(1);
            if (scan.size() == 1 && !components.empty())
                severalScans = progressive || int(uchar(scan[0])) < int(components.size());
            break;
        } else if (marker == 0xd9) {
            break;
        } else if (!device.seek(device.pos() + length - 2)) {
            break;
        }
    }
    if (!severalScans || width < 1 || height < 1 || components.empty()) return 0;
    int maxH = 1, maxV = 1;
    for (const Component& c : components) {
        maxH = std::max(maxH, c.h);
        maxV = std::max(maxV, c.v);
    }
    const auto blocks = [](qint64 samples, int factor, int maxFactor) {
        const qint64 count = (samples * factor + 8 * maxFactor - 1) / (8 * maxFactor);
        return (count + factor - 1) / factor * factor;
    };
    qint64 total = 0;
    for (const Component& c : components) total += blocks(width, c.h, maxH) * blocks(height, c.v, maxV) * 128;
    return total;
}

// A decoded image and the turn its orientation still asks for: made once
// the image is in sRGB (Qt 6.4 drops the colour space of a quarter-turned
// copy), and for a reduced decode once it is reduced.
struct Decoded {
    QImage image;
    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone;
};

// The PNG on `device` read through libpng (PngRowReader), whole or reduced
// to `maxDimension`, with the turn Qt's reader would give it.
Decoded decodeWithLibpng(QIODevice& device, const PngRowReader::Header& png, const QString& path,
                         int maxDimension, const CancelToken* cancel) {
    QImageIOHandler::Transformations turn;
    {
        QImageReader reader(&device, "png");
        readOnlyAs(reader);
        turn = reader.transformation();
    }
    const QSize fitted = fittedSize(png.size, maxDimension);
    if (maxDimension <= 0) ImageFileDecoder::checkSize(fitted.width(), fitted.height());
    QString why;
    QImage image = maxDimension > 0 ? PngRowReader::decode(device, png.size, fitted, why, cancel)
                                    : PngRowReader::read(device, png.size, why, cancel);
    if (image.isNull() && cancel) cancel->throwIfCancelled();
    if (image.isNull()) failInvalid(path, why);
    return {std::move(image), turn};
}

Decoded decodeWithQt(QIODevice& file, const QString& path, int maxDimension,
                     const CancelToken* cancel = nullptr) {
    // Once cancelled, the readers read a file cut short and say so.
    std::optional<QuietOnceCancelled> quiet;
    if (cancel) quiet.emplace(*cancel);
    const QByteArray format = acceptedFormat(file);
    if (format.isEmpty()) failInvalid(path, QStringLiteral("unsupported format"));
    if (format == "tiff" || format == "tif") QuietOnceCancelled::coverLibtiff();
    std::unique_ptr<ReaderView> view;
    QIODevice* const device = readableDevice(file, format, view, PngChunks::Extent::Whole);
    if (!device) failInvalid(path, QString::fromUtf8(view->refusal()));
    const std::optional<PngRowReader::Header> png = pngHeader(*device, format);
    if (png && (PngRowReader::qtMisreads(*png) ||
                (!qtReducesPng(*png) && fittedSize(png->size, maxDimension) != png->size)))
        return decodeWithLibpng(*device, *png, path, maxDimension, cancel);

    // Qt's readers decode in one call: they see a cancellation as the file's end.
    std::optional<CancellableDevice> cancellable;
    if (cancel) cancellable.emplace(*device, *cancel);
    QIODevice& readFrom = cancellable ? *cancellable : *device;
    QImageReader reader(&readFrom, format);
    readOnlyAs(reader);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(kAllocationLimitMiB);
    const QSize size = decodedSize(reader, readFrom, format);
    if (size.isValid()) {
        // A reduced image is not traced: the tracing limit does not apply.
        if (maxDimension <= 0) ImageFileDecoder::checkSize(size.width(), size.height());
        // JPEG reduces at a smaller scale and Qt's PNG reader row by row; the
        // others would decode whole and keep a smoothly scaled copy besides
        // (finish reduces them).
        const bool reducesWhileReading = isJpeg(format) || (png && qtReducesPng(*png));
        if (maxDimension > 0 && reducesWhileReading && reader.supportsOption(QImageIOHandler::ScaledSize)) {
            // Orientation swaps the sides at most; the fit to a square stays right.
            reader.setScaledSize(fittedSize(size, maxDimension));
        }
    }
    Decoded decoded;
    decoded.turn = reader.transformation();
    const bool read = reader.read(&decoded.image) && !decoded.image.isNull();
    // A reader may keep what it had as a short file.
    if (cancel) cancel->throwIfCancelled();
    if (!read) failInvalid(path, reader.errorString());
    return decoded;
}

Decoded decodeWithQt(const QString& path, int maxDimension, const CancelToken* cancel = nullptr) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) failInvalid(path, file.errorString());
    return decodeWithQt(file, path, maxDimension, cancel);
}

// The formats Qt's smooth scale reads as they are; it converts any other
// whole first.
bool smoothScalesAsItIs(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied ||
           format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64_Premultiplied;
}

// `image` in sRGB reduced to `fitted` by area averaging, premultiplied: by
// Qt's smooth scale where it takes the format as it is (converted to sRGB
// in place first), else a row at a time, each converted on its own, so that
// no converted copy of the whole image is made. Null when out of memory.
QImage reduceToFit(QImage image, QSize fitted) {
    if (smoothScalesAsItIs(image.format())) {
        ImageFileDecoder::convertToSRgb(image);
        return image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const bool deep = image.depth() > 32;
    BoxReduction reduction(image.size(), fitted, false, deep);
    if (!reduction.isValid()) return {};
    // Deep rows are premultiplied here: Qt 6.4 gets their alpha wrong.
    const QImage::Format rowFormat = deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32_Premultiplied;
    const QColorSpace space = image.colorSpace();
    const QColorSpace sRgb(QColorSpace::SRgb);
    std::optional<QColorTransform> toSRgb;
    if (space.isValid() && space != sRgb) toSRgb = space.transformationToColorSpace(sRgb);
    const QList<QRgb> colours = image.colorTable();
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        QImage line(image.constScanLine(y), width, 1, image.bytesPerLine(), image.format());
        if (!colours.isEmpty()) line.setColorTable(colours);
        QImage row = line.convertToFormat(rowFormat);
        if (row.isNull()) return {};
        if (toSRgb) row.applyColorTransform(*toSRgb);
        if (deep) {
            const auto* pixels = reinterpret_cast<const QRgba64*>(row.constScanLine(0));
            reduction.addRow(y, 0, 1, width, [pixels](int i) {
                const QRgba64 p = pixels[i];
                return BoxReduction::premultiplied(p.red(), p.green(), p.blue(), p.alpha());
            });
        } else {
            const auto* pixels = reinterpret_cast<const QRgb*>(row.constScanLine(0));
            reduction.addRow(y, 0, 1, width, [pixels](int i) { return QRgba64::fromArgb32(pixels[i]); });
        }
    }
    QImage result = reduction.result();
    result.setColorSpace(toSRgb ? sRgb : space);
    return result;
}

// Size check, sRGB, the turn and the reduction every decoded image gets; a
// reduced image is converted and turned once reduced.
QImage finish(Decoded decoded, const QString& path, int maxDimension) {
    QImage image = std::move(decoded.image);
    if (maxDimension <= 0) {
        ImageFileDecoder::checkSize(image.width(), image.height());
        ImageFileDecoder::convertToSRgb(image);
        ImageTurn::apply(image, decoded.turn);
        if (image.isNull()) failInvalid(path, QStringLiteral("out of memory"));
        return image;
    }
    // A reduced decode (grading, previews) is not held to the tracing limit.
    if (qint64(image.width()) * image.height() > kCoarseReductionPixels) {
        // Cut a very large image down in its own format first, so that the
        // reduction does not read all of it.
        const QSize coarse = fittedSize(image.size(), 4 * maxDimension);
        image = image.scaled(coarse, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    const QSize fitted = fittedSize(image.size(), maxDimension);
    if (fitted != image.size()) image = reduceToFit(std::move(image), fitted);
    ImageFileDecoder::convertToSRgb(image);
    ImageTurn::apply(image, decoded.turn);
    if (image.isNull()) failInvalid(path, QStringLiteral("out of memory"));
    return image;
}

}  // namespace

void ImageFileDecoder::checkSize(qint64 width, qint64 height) {
    if (width > kMaxSide || height > kMaxSide || (width > 0 && height > 0 && width * height >= kMaxPixels))
        throw ImageTooLargeError(width, height);
}

void ImageFileDecoder::convertToSRgb(QImage& image) {
    const QColorSpace space = image.colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb)) return;
    image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
}

namespace {

QImage decodeFile(const QString& path, int maxDimension, const CancelToken* cancel) {
    // A FIFO or a device would block the reader or never end.
    if (!QFileInfo(path).isFile()) failInvalid(path, QStringLiteral("not a regular file"));
    return finish(looksLikeHeif(path) ? Decoded{decodeHeif(path)} : decodeWithQt(path, maxDimension, cancel),
                  path, maxDimension);
}

}  // namespace

QImage ImageFileDecoder::decode(const QString& path, int maxDimension) {
    return decodeFile(path, maxDimension, nullptr);
}

namespace {

// `decode()`, its cancellation logged.
template <typename Decode>
QImage noteCancellation(const QString& path, const Decode& decode) {
    try {
        return decode();
    } catch (const CancellationError&) {
        qCInfo(Log::vectorizer()).noquote()
            << QStringLiteral("Decode cancelled: %1").arg(Log::privateText(path));
        throw;
    }
}

}  // namespace

QImage ImageFileDecoder::decode(const QString& path, int maxDimension, const CancelToken& cancel) {
    return noteCancellation(path, [&] { return decodeFile(path, maxDimension, &cancel); });
}

QImage ImageFileDecoder::decode(QIODevice& file, const QString& name, int maxDimension,
                                const CancelToken& cancel) {
    return noteCancellation(name, [&] {
        if (looksLikeHeifHead(file.peek(64))) {
            const QByteArray bytes = file.readAll();
            return finish({decodeHeif(name, &bytes)}, name, maxDimension);
        }
        return finish(decodeWithQt(file, name, maxDimension, &cancel), name, maxDimension);
    });
}

QImage ImageFileDecoder::decode(const QByteArray& bytes, int maxDimension) {
    const QString name = QStringLiteral("<data>");
    if (looksLikeHeifHead(bytes.left(64))) return finish({decodeHeif(name, &bytes)}, name, maxDimension);
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) failInvalid(name, buffer.errorString());
    return finish(decodeWithQt(buffer, name, maxDimension), name, maxDimension);
}

namespace {

// The primary image's size and bits a sample from the header of a HEIF
// file (as readHeif).
struct HeifHeader {
    QSize size;
    int bits = 8;
};
std::optional<HeifHeader> heifHeader(const QString& path, const QByteArray* bytes) {
    if (!heifLibrary()) return std::nullopt;
    const HeifLibrary& h = heif();
    std::unique_ptr<heif_context, HeifContextDeleter> context(h.heif_context_alloc());
    if (!context || readHeif(context.get(), path, bytes).code != heif_error_Ok) return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (h.heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok ||
        !rawHandle)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);
    const QSize size(h.heif_image_handle_get_width(handle.get()),
                     h.heif_image_handle_get_height(handle.get()));
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    return HeifHeader{size, h.heif_image_handle_get_luma_bits_per_pixel(handle.get())};
}

std::optional<QSize> heifSize(const QString& path, const QByteArray* bytes) {
    const std::optional<HeifHeader> header = heifHeader(path, bytes);
    return header ? std::optional<QSize>(header->size) : std::nullopt;
}

// --- What a reduced decode holds ----------------------------------------

// The cost of a whole decode no account can hold (and checkSize refuses).
constexpr qint64 kNoRoom = std::numeric_limits<qint64>::max();

// What any decode holds besides its pixels and the buffers counted below:
// the reader and its plugin's state, the file's buffer, the output's metadata.
constexpr qint64 kDecoderOverhead = qint64(256) << 10;

// libheif's decode, a pixel: the codec's picture, libheif's planes and
// their conversion to interleaved RGBA (which the decode reads in place).
// Measured at 7.4 for 8-bit 4:2:0 and 14.7 for 10-bit 4:2:0; the header
// does not tell the chroma, and 4:4:4 planes are twice as large.
constexpr qint64 kHeifBytesPerPixel = 11;
constexpr qint64 kHeifDeepBytesPerPixel = 22;

// Bytes of an image of `size` at `depth` bits a pixel, its rows laid out
// as QImage lays them (whole 32-bit words).
qint64 imageBytes(QSize size, int depth) {
    return ((qint64(size.width()) * depth + 31) >> 5 << 2) * size.height();
}

// What finish holds besides the decoded image to reduce one of `format` and
// `size` to `maxDimension` and turn it: the coarse cut of a very large
// image, then Qt's smooth scale and its output, or the rows and sums of a
// BoxReduction and its output; a turned copy of the output.
qint64 reducingBytes(QImage::Format format, QSize size, int maxDimension,
                     QImageIOHandler::Transformations turn) {
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    qint64 bytes = 0;
    QSize from = size;
    if (maxDimension > 0 && qint64(size.width()) * size.height() > kCoarseReductionPixels) {
        from = fittedSize(size, 4 * maxDimension);
        bytes += imageBytes(from, depth);
    }
    const QSize fitted = fittedSize(from, maxDimension);
    qint64 output = imageBytes(fitted, depth);
    if (fitted != from) {
        if (smoothScalesAsItIs(format)) {
            bytes += output;
        } else {
            const bool deep = depth > 32;
            output = imageBytes(fitted, deep ? 64 : 32);
            bytes +=
                BoxReduction::bytes(fitted, false, deep) + imageBytes(QSize(from.width(), 1), deep ? 64 : 32);
        }
    } else {
        // Not reduced: a colour conversion may hold a 32-bit copy of it.
        bytes += imageBytes(fitted, 32);
    }
    if (turn.testFlag(QImageIOHandler::TransformationRotate90)) bytes += output;
    return bytes;
}

// What Qt's image plugins hold besides the image they decode into.
qint64 pluginBytes(QIODevice& file, const QByteArray& format, QSize size) {
    const qint64 pixels = qint64(size.width()) * size.height();
    if (format == "bmp") return imageBytes(QSize(size.width(), 1), 32);  // a row of the file
    if (format == "tiff" || format == "tif") {
        // libtiff reads a strip or tile at a time into a buffer of its own
        // and decodes it into another, beside the directory's values.
        if (const auto buffers = ImageHeaders::tiffBuffers(file))
            return buffers->decoded + buffers->coded + buffers->tags;
        const qint64 chunk = imageBytes(size, 128);
        return chunk + std::min(file.size(), chunk + chunk / 2);
    }
    if (format == "gif")
        // The area of a frame to be restored, and the decoder's tables.
        return (ImageHeaders::gifKeepsFirstFrame(file) ? 4 * pixels : 0) + (qint64(32) << 10);
    if (format == "webp") {
        // The file read whole; a lossless image decoded into a buffer of
        // its own, an alpha plane (itself coded lossless) apart, animation
        // drawn onto a canvas; the lossy decoder's rows of macroblocks; the
        // ICC profile copied and parsed. Where the chunks cannot be walked,
        // all of it, a profile as large as the file.
        const ImageHeaders::WebpLayout layout =
            ImageHeaders::webpLayout(file).value_or(ImageHeaders::WebpLayout{true, true, true, file.size()});
        return file.size() + (layout.lossless ? 4 * pixels : 0) + (layout.alpha ? 5 * pixels : 0) +
               (layout.animated ? 4 * pixels : 0) + qint64(size.width()) * 128 + 2 * layout.profile;
    }
    return 0;
}

// Qt's PNG reader reducing while it reads: libpng's two rows, the row it
// reads into, its sums (four 32-bit sums a pixel of the file's row) and
// the output row, then the output; libpng's and zlib's state.
qint64 qtReducedPngBytes(QSize size, QSize fitted) {
    const qint64 row = imageBytes(QSize(size.width(), 1), 32);
    return 2 * row + row + 4 * row + row + imageBytes(fitted, 32) + (qint64(64) << 10);
}

std::optional<QSize> qtHeaderSize(QIODevice& file) {
    const QByteArray format = acceptedFormat(file);
    if (format.isEmpty()) return std::nullopt;
    std::unique_ptr<ReaderView> view;
    QIODevice* const device = readableDevice(file, format, view, PngChunks::Extent::Header);
    if (!device) return std::nullopt;
    QImageReader reader(device, format);
    readOnlyAs(reader);
    QSize size = decodedSize(reader, *device, format);
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
    return size;
}

}  // namespace

std::optional<QSize> ImageFileDecoder::probeSize(const QString& path) {
    if (!QFileInfo(path).isFile()) return std::nullopt;
    if (looksLikeHeif(path)) return heifSize(path, nullptr);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return qtHeaderSize(file);
}

std::optional<QSize> ImageFileDecoder::probeSize(const QByteArray& bytes) {
    if (looksLikeHeifHead(bytes.left(64))) return heifSize(QString(), &bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    return qtHeaderSize(buffer);
}

std::optional<ImageFileDecoder::ReducedDecode> ImageFileDecoder::probeReducedDecode(const QString& path,
                                                                                    int maxDimension) {
    if (!QFileInfo(path).isFile()) return std::nullopt;
    if (looksLikeHeif(path)) {
        const std::optional<HeifHeader> header = heifHeader(path, nullptr);
        if (!header) return std::nullopt;
        const QSize size = header->size;
        if (qint64(size.width()) * size.height() >= kMaxPixels) return ReducedDecode{size, size, 0, kNoRoom};
        // libheif's decoded planes and their RGBA conversion, which the
        // decode reads in place.
        const qint64 perPixel = header->bits > 8 ? kHeifDeepBytesPerPixel : kHeifBytesPerPixel;
        return ReducedDecode{size, size, 0,
                             qint64(size.width()) * size.height() * perPixel +
                                 reducingBytes(QImage::Format_RGBA8888, size, maxDimension, {}) +
                                 kDecoderOverhead};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray format = acceptedFormat(file);
    if (format.isEmpty()) return std::nullopt;
    std::unique_ptr<ReaderView> view;
    QIODevice* const device = readableDevice(file, format, view, PngChunks::Extent::Header);
    if (!device) return std::nullopt;
    // What the reader holds for the chunks or segments it reads besides the
    // pixels (colour profiles, EXIF blocks).
    const qint64 chunkBytes = view ? view->heldBytes() : 0;
    QImageReader reader(device, format);
    readOnlyAs(reader);
    const QSize full = decodedSize(reader, *device, format);
    if (!full.isValid() || full.isEmpty()) return std::nullopt;
    const QSize fitted = fittedSize(full, maxDimension);

    // JPEG reads at 1/2, 1/4 or 1/8 scale, charged as the trace's decoding
    // estimate (one coded in several scans still keeps all its coefficients).
    if (isJpeg(format)) {
        const qint64 retained = jpegCoefficientBytes(*device);
        const int ratio = std::min(full.width() / std::max(1, fitted.width()),
                                   full.height() / std::max(1, fitted.height()));
        const int denominator = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
        const QSize read = QSize((full.width() + denominator - 1) / denominator,
                                 (full.height() + denominator - 1) / denominator)
                               .expandedTo(fitted);
        return ReducedDecode{
            full, read, retained,
            TraceMemoryBudget::decodingEstimate(read.width(), read.height()) + retained + chunkBytes};
    }
    // A PNG larger than the fit is reduced while it is read: by Qt's reader
    // for 8-bit truecolour, by PngRowReader for the others (and for those
    // Qt's reader misreads, whatever their size).
    if (const std::optional<PngRowReader::Header> png = pngHeader(*device, format);
        png && (fitted != full || PngRowReader::qtMisreads(*png))) {
        const qint64 bytes =
            qtReducesPng(*png) ? qtReducedPngBytes(full, fitted) : PngRowReader::bytes(*png, fitted);
        return ReducedDecode{full, fitted, 0, bytes + chunkBytes};
    }
    // Any other is decoded whole, in the format the plugin states from the
    // header (the dearest it may use where it states none), then reduced.
    if (qint64(full.width()) * full.height() >= kMaxPixels) return ReducedDecode{full, full, 0, kNoRoom};
    QImage::Format decoded = reader.imageFormat();
    if (decoded == QImage::Format_Invalid)
        decoded = format == "tiff" || format == "tif" ? QImage::Format_RGBA32FPx4 : QImage::Format_ARGB32;
    const qint64 bytes =
        imageBytes(full, QImage::toPixelFormat(decoded).bitsPerPixel()) + pluginBytes(file, format, full) +
        reducingBytes(decoded, full, maxDimension, reader.transformation()) + kDecoderOverhead + chunkBytes;
    return ReducedDecode{full, full, 0, bytes};
}
