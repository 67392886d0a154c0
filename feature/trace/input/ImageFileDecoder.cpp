#include "trace/input/ImageFileDecoder.h"

#include <dlfcn.h>
#include <libheif/heif.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QScopeGuard>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "shell/Log.h"
#include "trace/errors/ImageTooLargeError.h"
#include "trace/errors/VectorizationError.h"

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
struct HeifImageDeleter {
    void operator()(heif_image* i) const { heif().heif_image_release(i); }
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
    QImage result(width, height,
                  premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
    if (result.isNull()) failInvalid(path, QStringLiteral("out of memory"));
    for (int y = 0; y < height; ++y)
        std::memcpy(result.scanLine(y), plane + qsizetype(y) * stride, size_t(width) * 4);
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

// The size a reader will decode to. A GIF is drawn onto its logical screen,
// which its header states and which the reader's own size can understate:
// a few bytes could otherwise ask for gigabytes past every size check.
QSize decodedSize(QImageReader& reader, QIODevice& device, const QByteArray& format) {
    QSize size = reader.size();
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
// with alpha, RGBA) row by row, holding little more than the reduced image;
// any other it reads whole first.
bool isRowByRowPng(QIODevice& device, const QByteArray& format) {
    if (format != "png") return false;
    const qint64 at = device.pos();
    device.seek(0);
    const QByteArray head = device.read(29);
    device.seek(at);
    // Signature, IHDR length and type, then width, height, depth, colour
    // type, compression, filter and interlace method.
    if (head.size() != 29 || head.mid(12, 4) != "IHDR") return false;
    const int depth = head[24], colourType = head[25], interlace = head[28];
    return depth == 8 && (colourType == 2 || colourType == 4 || colourType == 6) && interlace == 0;
}

// Bytes of DCT coefficients libjpeg keeps for the whole image while it
// decodes a JPEG coded in several scans (progressive, or sequential with its
// components in separate scans), whatever the output scale: one block of 64
// two-byte coefficients for every 8 x 8 samples of each component, rounded up
// to whole MCUs as libjpeg lays them out. A single-scan file is decoded MCU
// row by MCU row and keeps none. Read from the markers up to the first scan
// (SOF, then the component count of the first SOS); a header that cannot be
// walked that far counts as several scans. Leaves the device where it was.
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
    // Real headers hold a few dozen segments; a walk that does not reach the
    // first scan in this many takes the dearer case.
    for (int segment = 0; segment < 1024; ++segment) {
        char byte = 0;
        if (!device.getChar(&byte) || uchar(byte) != 0xff) break;
        // Any number of fill bytes may stand before a marker.
        while (device.getChar(&byte) && uchar(byte) == 0xff) {
        }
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

QImage decodeWithQt(QIODevice& file, const QString& path, int maxDimension) {
    const QByteArray format = acceptedFormat(file);
    if (format.isEmpty()) failInvalid(path, QStringLiteral("unsupported format"));

    QImageReader reader(&file, format);
    readOnlyAs(reader);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMiB);
    const QSize size = decodedSize(reader, file, format);
    if (size.isValid()) {
        // A reduced image is not traced: the tracing limit does not apply.
        if (maxDimension <= 0) ImageFileDecoder::checkSize(size.width(), size.height());
        // Most handlers reduce by decoding in full and scaling smoothly at
        // four bytes a pixel; for a very large image only JPEG's own
        // reduction is cheap enough (decode reduces the others).
        const bool cheap = format == "jpeg" || format == "jpg" || isRowByRowPng(file, format) ||
                           qint64(size.width()) * size.height() <= kCoarseReductionPixels;
        if (maxDimension > 0 && cheap && reader.supportsOption(QImageIOHandler::ScaledSize)) {
            // Orientation swaps the sides at most; the fit to a square stays right.
            reader.setScaledSize(fittedSize(size, maxDimension));
        }
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) failInvalid(path, reader.errorString());
    return image;
}

QImage decodeWithQt(const QString& path, int maxDimension) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) failInvalid(path, file.errorString());
    return decodeWithQt(file, path, maxDimension);
}

// Size check, sRGB and the reduction every decoded image gets.
QImage finish(QImage image, const QString& path, int maxDimension) {
    // A reduced decode (grading, previews) is not held to the tracing limit.
    if (maxDimension <= 0) ImageFileDecoder::checkSize(image.width(), image.height());
    if (maxDimension > 0 && qint64(image.width()) * image.height() > kCoarseReductionPixels) {
        // Cut a very large image down in its own format first, so that the
        // smooth pass never holds it at four or eight bytes a pixel.
        const QSize coarse = fittedSize(image.size(), 4 * maxDimension);
        image = image.scaled(coarse, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    ImageFileDecoder::convertToSRgb(image);
    if (maxDimension > 0) {
        const QSize fitted = fittedSize(image.size(), maxDimension);
        if (fitted != image.size()) {
            const bool deep = image.depth() > 32;
            image = image
                        .convertToFormat(deep ? QImage::Format_RGBA64_Premultiplied
                                              : QImage::Format_ARGB32_Premultiplied)
                        .scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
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

QImage ImageFileDecoder::decode(const QString& path, int maxDimension) {
    // A FIFO or a device would block the reader or never end.
    if (!QFileInfo(path).isFile()) failInvalid(path, QStringLiteral("not a regular file"));
    return finish(looksLikeHeif(path) ? decodeHeif(path) : decodeWithQt(path, maxDimension), path,
                  maxDimension);
}

QImage ImageFileDecoder::decode(const QByteArray& bytes, int maxDimension) {
    const QString name = QStringLiteral("<data>");
    if (looksLikeHeifHead(bytes.left(64))) return finish(decodeHeif(name, &bytes), name, maxDimension);
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) failInvalid(name, buffer.errorString());
    return finish(decodeWithQt(buffer, name, maxDimension), name, maxDimension);
}

namespace {

// The primary image's size from the header of a HEIF file (as readHeif).
std::optional<QSize> heifSize(const QString& path, const QByteArray* bytes) {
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
    return size.isValid() && !size.isEmpty() ? std::optional<QSize>(size) : std::nullopt;
}

std::optional<QSize> qtHeaderSize(QIODevice& device) {
    const QByteArray format = acceptedFormat(device);
    if (format.isEmpty()) return std::nullopt;
    QImageReader reader(&device, format);
    readOnlyAs(reader);
    QSize size = decodedSize(reader, device, format);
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
        const std::optional<QSize> size = heifSize(path, nullptr);
        if (!size) return std::nullopt;
        return ReducedDecode{*size, *size};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray format = acceptedFormat(file);
    if (format.isEmpty()) return std::nullopt;
    QImageReader reader(&file, format);
    readOnlyAs(reader);
    const QSize full = decodedSize(reader, file, format);
    if (!full.isValid() || full.isEmpty()) return std::nullopt;
    QSize read = full;
    const QSize fitted = fittedSize(full, maxDimension);
    // JPEG reads at 1/2, 1/4 or 1/8 scale (one coded in several scans still
    // keeps all its coefficients) and an 8-bit truecolour PNG row by row
    // (decodeWithQt asks for both); every other format is read whole before
    // it is reduced.
    qint64 retained = 0;
    if (isRowByRowPng(file, format)) {
        read = fitted;
    } else if (format == "jpeg" || format == "jpg") {
        retained = jpegCoefficientBytes(file);
        const int ratio = std::min(full.width() / std::max(1, fitted.width()),
                                   full.height() / std::max(1, fitted.height()));
        const int denominator = ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
        read = QSize((full.width() + denominator - 1) / denominator,
                     (full.height() + denominator - 1) / denominator);
    }
    return ReducedDecode{full, read.expandedTo(fitted), retained};
}
