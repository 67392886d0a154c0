#include "trace/input/PngRowReader.h"

#include <png.h>

#include <QByteArray>
#include <QColorSpace>
#include <QColorTransform>
#include <QIODevice>
#include <QPointF>
#include <QScopeGuard>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "trace/input/BoxReduction.h"
#include "trace/input/PngChunks.h"
#include "trace/records/CancelToken.h"

namespace {

// What libpng and zlib hold besides the rows: the structures, the inflate
// window and state, the buffered compressed data and the file's buffer.
constexpr qint64 kPngReaderOverhead = qint64(96) << 10;

// The widest and tallest image libpng reads by default, as Qt's reader
// keeps it.
constexpr png_uint_32 kWidestPng = 1000000;

// One read: libpng's state, the row it fills and what the rows go into.
// Only plain values are touched in the frames libpng may leave by longjmp.
struct PngRowRead {
    QIODevice* device = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool atEnd = false;  // past the image data, reading the chunks after it
    char message[256] = {};

    png_uint_32 width = 0, height = 0;
    bool interlaced = false;
    bool indexed = false;  // rows of palette indices, looked up in `palette`
    bool deep = false;     // 16-bit samples
    int channels = 0;      // per pixel as libpng gives them
    std::unique_ptr<png_byte[], decltype(&std::free)> row{nullptr, &std::free};
    QRgba64 palette[256] = {};  // straight after the header, premultiplied once in sRGB
    // A colour space other than sRGB is converted a row at a time before
    // the reduction, as a whole read converts the image before reducing it.
    std::optional<QColorTransform> toSRgb;
    std::unique_ptr<QRgba64[], decltype(&std::free)> straight{nullptr, &std::free};
    BoxReduction* reduction = nullptr;
    const CancelToken* cancel = nullptr;

    ~PngRowRead() { png_destroy_read_struct(&png, &info, nullptr); }
};

extern "C" void plumetPngRowError(png_structp png, png_const_charp message) {
    auto* read = static_cast<PngRowRead*>(png_get_error_ptr(png));
    std::snprintf(read->message, sizeof read->message, "%s", message);
    png_longjmp(png, 1);
}

extern "C" void plumetPngRowWarning(png_structp, png_const_charp) {}

extern "C" void plumetPngRowData(png_structp png, png_bytep data, size_t length) {
    auto* read = static_cast<PngRowRead*>(png_get_io_ptr(png));
    QIODevice* device = read->device;
    // Qt reads a file whose last chunk lacks its CRC: so does this.
    if (read->atEnd && length == 4 && !device->isSequential() && device->size() - device->pos() < 4) {
        static const png_byte kEndCrc[4] = {0xae, 0x42, 0x60, 0x82};
        std::memcpy(data, kEndCrc, 4);
        device->seek(device->size());
        return;
    }
    while (length > 0) {
        const qint64 got = device->read(reinterpret_cast<char*>(data), qint64(length));
        if (got <= 0) png_error(png, "the file is truncated");
        data += got;
        length -= size_t(got);
    }
}

// The colours Qt gives a palette image's indices, straight: the palette
// with the transparency of the tRNS entries; an index past the palette reads
// as the first entry (as Qt's check of 8-bit indices makes it), or as
// transparent black in a 1-bit image.
void choosePaletteColours(PngRowRead& read, int depth) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(read.png, read.info, &colours, &count);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p unused = nullptr;
    if (!png_get_tRNS(read.png, read.info, &alphas, &alphaCount, &unused)) alphas = nullptr;
    for (int i = 0; i < 256; ++i) {
        const int entry = i < count ? i : (depth == 1 ? -1 : 0);
        if (entry < 0 || !colours || count == 0) {
            read.palette[i] = qRgba64(0, 0, 0, 0);
            continue;
        }
        const png_color& c = colours[entry];
        const int alpha = alphas && entry < alphaCount ? alphas[entry] : 255;
        read.palette[i] = qRgba64(quint16(c.red * 257), quint16(c.green * 257), quint16(c.blue * 257),
                                  quint16(alpha * 257));
    }
}

// What every read sets before libpng reads the header. Called where
// libpng's errors are caught.
void startPngRead(PngRowRead& read, QSize size) {
    png_set_read_fn(read.png, &read, plumetPngRowData);
    // Besides the walk the caller made (PngChunks): no image larger than the
    // header read before, no chunk inflated past what Qt's reader allows,
    // and the chunks this decode does not use skipped unread.
    png_set_user_limits(read.png, std::min(png_uint_32(size.width()), kWidestPng),
                        std::min(png_uint_32(size.height()), kWidestPng));
    png_set_chunk_malloc_max(read.png, png_alloc_size_t(PngChunks::kLongestInflated));
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte kColourChunks[] = "iCCP\0sRGB\0gAMA\0cHRM";
    png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kColourChunks, 4);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
    // As Qt reads: files that reach too far back in the inflate window.
    png_set_option(read.png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
}

// Reads the header and sets the transforms: palette images as one index a
// byte, the others as grey, grey and alpha, RGB or RGBA of 8 or 16 bits
// (native order), transparency of tRNS as alpha. False with the message set.
bool readPngRowHeader(PngRowRead& read, QSize size) {
    if (setjmp(png_jmpbuf(read.png))) return false;
    startPngRead(read, size);
    png_read_info(read.png, read.info);
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(read.png, read.info, &read.width, &read.height, &depth, &colourType, &interlace, nullptr,
                 nullptr);
    read.interlaced = interlace != PNG_INTERLACE_NONE;
    read.indexed = colourType == PNG_COLOR_TYPE_PALETTE;
    if (read.indexed) {
        png_set_packing(read.png);
        choosePaletteColours(read, depth);
    } else {
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(read.png);
        if (png_get_valid(read.png, read.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(read.png);
        if (depth == 16) png_set_swap(read.png);
    }
    png_read_update_info(read.png, read.info);
    read.channels = png_get_channels(read.png, read.info);
    read.deep = png_get_bit_depth(read.png, read.info) == 16;
    const size_t sampleBytes = read.deep ? 2 : 1;
    if (read.channels < 1 || read.channels > 4 || (read.indexed && (read.channels != 1 || read.deep)) ||
        png_get_rowbytes(read.png, read.info) != size_t(read.width) * size_t(read.channels) * sampleBytes)
        png_error(read.png, "unexpected pixel layout");
    return true;
}

// Qt's choice of colour space for a PNG: an ICC profile it can use, else
// sRGB for an sRGB chunk, else the gamma (with the chromaticities, where
// valid) of a gAMA chunk.
QColorSpace pngColourSpace(png_structp png, png_infop info) {
    if (png_get_valid(png, info, PNG_INFO_iCCP)) {
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        png_get_iCCP(png, info, &name, &compression, &profile, &length);
        const QColorSpace space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length)));
        if (space.isValid()) return space;
    }
    if (png_get_valid(png, info, PNG_INFO_sRGB)) {
        int intent = -1;
        png_get_sRGB(png, info, &intent);
        if (intent >= 0 && intent <= 3) return QColorSpace(QColorSpace::SRgb);
    }
    double fileGamma = 0;
    if (!png_get_valid(png, info, PNG_INFO_gAMA) || !png_get_gAMA(png, info, &fileGamma) ||
        float(fileGamma) <= 0)
        return {};
    const float gamma = 1.0f / float(fileGamma);
    if (png_get_valid(png, info, PNG_INFO_cHRM)) {
        double wx = 0, wy = 0, rx = 0, ry = 0, gx = 0, gy = 0, bx = 0, by = 0;
        png_get_cHRM(png, info, &wx, &wy, &rx, &ry, &gx, &gy, &bx, &by);
        const QColorSpace space(QPointF(wx, wy), QPointF(rx, ry), QPointF(gx, gy), QPointF(bx, by),
                                QColorSpace::TransferFunction::Gamma, gamma);
        if (space.isValid()) return space;
    }
    return QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Gamma, gamma);
}

QRgba64 premultipliedPixel(QRgba64 p) {
    return BoxReduction::premultiplied(p.red(), p.green(), p.blue(), p.alpha());
}

// Adds the row's pixels, given straight by `straight(i)`, in sRGB and
// premultiplied.
template <typename Straight>
void addStraightRow(const PngRowRead& read, int y, int first, int step, int count, Straight straight) {
    BoxReduction& reduction = *read.reduction;
    if (!read.toSRgb) {
        reduction.addRow(y, first, step, count, [&](int i) { return premultipliedPixel(straight(i)); });
        return;
    }
    QRgba64* line = read.straight.get();
    for (int i = 0; i < count; ++i) line[i] = straight(i);
    QImage converted(reinterpret_cast<uchar*>(line), count, 1, qsizetype(count) * 8, QImage::Format_RGBA64);
    converted.applyColorTransform(*read.toSRgb);
    reduction.addRow(y, first, step, count, [line](int i) { return premultipliedPixel(line[i]); });
}

// The row just read, `count` pixels at columns first, first + step, ... of
// row y, into the reduction.
void addPngRow(const PngRowRead& read, int y, int first, int step, int count) {
    const png_byte* row = read.row.get();
    if (read.indexed) {
        read.reduction->addRow(y, first, step, count, [&](int i) { return read.palette[row[i]]; });
        return;
    }
    const auto add = [&](auto sample, uint scale) {
        const auto at = [&](int i) { return quint16(sample(i) * scale); };
        switch (read.channels) {
            case 1:
                addStraightRow(read, y, first, step, count,
                               [&](int i) { return qRgba64(at(i), at(i), at(i), 65535); });
                break;
            case 2:
                addStraightRow(read, y, first, step, count, [&](int i) {
                    const quint16 v = at(2 * i);
                    return qRgba64(v, v, v, at(2 * i + 1));
                });
                break;
            case 3:
                addStraightRow(read, y, first, step, count, [&](int i) {
                    return qRgba64(at(3 * i), at(3 * i + 1), at(3 * i + 2), 65535);
                });
                break;
            default:
                addStraightRow(read, y, first, step, count, [&](int i) {
                    return qRgba64(at(4 * i), at(4 * i + 1), at(4 * i + 2), at(4 * i + 3));
                });
        }
    };
    if (read.deep) {
        const auto* samples = reinterpret_cast<const quint16*>(row);
        add([samples](int i) { return uint(samples[i]); }, 1);
    } else {
        add([row](int i) { return uint(row[i]); }, 257);
    }
}

// Reads every row (the seven passes of an interlaced file, each a smaller
// image of its own) into the reduction, then the chunks after the image
// data. False with the message set.
bool readPngRows(PngRowRead& read) {
    if (setjmp(png_jmpbuf(read.png))) return false;
    const int passes = read.interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    for (int pass = 0; pass < passes; ++pass) {
        png_uint_32 rows = read.height, columns = read.width;
        int firstRow = 0, rowStep = 1, firstColumn = 0, columnStep = 1;
        if (read.interlaced) {
            rows = PNG_PASS_ROWS(read.height, pass);
            columns = PNG_PASS_COLS(read.width, pass);
            firstRow = PNG_PASS_START_ROW(pass);
            rowStep = 1 << PNG_PASS_ROW_SHIFT(pass);
            firstColumn = PNG_PASS_START_COL(pass);
            columnStep = 1 << PNG_PASS_COL_SHIFT(pass);
        }
        // libpng skips the passes an image too small leaves empty.
        if (rows == 0 || columns == 0) continue;
        for (png_uint_32 r = 0; r < rows; ++r) {
            // A large file takes long enough for its row to be removed, or
            // the application to quit, meanwhile.
            if (read.cancel && read.cancel->isCancelled()) {
                std::snprintf(read.message, sizeof read.message, "cancelled");
                return false;
            }
            png_read_row(read.png, read.row.get(), nullptr);
            addPngRow(read, firstRow + int(r) * rowStep, firstColumn, columnStep, int(columns));
        }
    }
    read.atEnd = true;
    png_read_end(read.png, nullptr);
    return true;
}

// Reads the header of a 16-bit file and sets the transforms of a whole
// read: straight RGBA of 16 bits (native order), grey made RGB,
// transparency of tRNS as alpha, an opaque alpha added where there is
// none, the passes of an interlaced file put together. False with the
// message set.
bool readWholePngHeader(PngRowRead& read, QSize size) {
    if (setjmp(png_jmpbuf(read.png))) return false;
    startPngRead(read, size);
    png_read_info(read.png, read.info);
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(read.png, read.info, &read.width, &read.height, &depth, &colourType, &interlace, nullptr,
                 nullptr);
    if (depth != 16) png_error(read.png, "not a 16-bit PNG");
    read.interlaced = interlace != PNG_INTERLACE_NONE;
    if (png_get_valid(read.png, read.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(read.png);
    png_set_gray_to_rgb(read.png);
    png_set_add_alpha(read.png, 0xffff, PNG_FILLER_AFTER);
    png_set_swap(read.png);
    png_set_interlace_handling(read.png);
    png_read_update_info(read.png, read.info);
    if (png_get_channels(read.png, read.info) != 4 || png_get_bit_depth(read.png, read.info) != 16 ||
        png_get_rowbytes(read.png, read.info) != size_t(read.width) * 8)
        png_error(read.png, "unexpected pixel layout");
    return true;
}

// Reads every row into the image whose rows of `stride` bytes start at
// `bits` (every pass, for an interlaced file), then the chunks after the
// image data. False with the message set.
bool readWholePngRows(PngRowRead& read, uchar* bits, qsizetype stride) {
    if (setjmp(png_jmpbuf(read.png))) return false;
    const int passes = read.interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < read.height; ++y) {
            if (read.cancel && read.cancel->isCancelled()) {
                std::snprintf(read.message, sizeof read.message, "cancelled");
                return false;
            }
            png_read_row(read.png, bits + qsizetype(y) * stride, nullptr);
        }
    }
    read.atEnd = true;
    png_read_end(read.png, nullptr);
    return true;
}

// Sets up libpng on `device` from its start; the reason in `read.message`
// when it cannot.
bool startPngRead(PngRowRead& read, QIODevice& device, const CancelToken* cancel) {
    read.device = &device;
    read.cancel = cancel;
    if (!device.seek(0)) {
        std::snprintf(read.message, sizeof read.message, "cannot read the file");
        return false;
    }
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, plumetPngRowError, plumetPngRowWarning);
    if (read.png) read.info = png_create_info_struct(read.png);
    if (!read.png || !read.info) {
        std::snprintf(read.message, sizeof read.message, "out of memory");
        return false;
    }
    return true;
}

// No image, with libpng's reason when it gave one, else `why`.
QImage failed(const PngRowRead& read, const char* why, QString& error) {
    error = QString::fromUtf8(read.message[0] ? read.message : why);
    return QImage();
}

}  // namespace

QImage PngRowReader::read(QIODevice& device, QSize size, QString& error, const CancelToken* cancel) {
    PngRowRead read;
    const auto fail = [&](const char* why) { return failed(read, why, error); };
    if (!startPngRead(read, device, cancel)) return fail("cannot read the file");
    if (!readWholePngHeader(read, size)) return fail("invalid PNG header");
    if (QSize(int(read.width), int(read.height)) != size) return fail("the header changed");
    QImage image(size, QImage::Format_RGBA64);
    if (image.isNull()) return fail("out of memory");
    image.setColorSpace(pngColourSpace(read.png, read.info));
    if (!readWholePngRows(read, image.bits(), image.bytesPerLine())) return fail("invalid PNG data");
    return image;
}

QImage PngRowReader::decode(QIODevice& device, QSize size, QSize target, QString& error,
                            const CancelToken* cancel) {
    PngRowRead read;
    const auto fail = [&](const char* why) { return failed(read, why, error); };
    if (!startPngRead(read, device, cancel)) return fail("cannot read the file");
    if (!readPngRowHeader(read, size)) return fail("invalid PNG header");
    if (QSize(int(read.width), int(read.height)) != size) return fail("the header changed");
    QColorSpace colourSpace = pngColourSpace(read.png, read.info);
    if (colourSpace.isValid() && colourSpace != QColorSpace(QColorSpace::SRgb)) {
        read.toSRgb = colourSpace.transformationToColorSpace(QColorSpace(QColorSpace::SRgb));
        colourSpace = QColorSpace(QColorSpace::SRgb);
        read.straight.reset(static_cast<QRgba64*>(std::malloc(sizeof(QRgba64) * read.width)));
        if (!read.straight) return fail("out of memory");
    }
    if (read.indexed)
        for (QRgba64& colour : read.palette)
            colour = premultipliedPixel(read.toSRgb ? read.toSRgb->map(colour) : colour);

    read.row.reset(static_cast<png_byte*>(std::malloc(png_get_rowbytes(read.png, read.info))));
    BoxReduction reduction(size, target, read.interlaced, read.deep);
    if (!read.row || !reduction.isValid()) return fail("out of memory");
    read.reduction = &reduction;
    if (!readPngRows(read)) return fail("invalid PNG data");
    QImage image = reduction.result();
    image.setColorSpace(colourSpace);
    return image;
}

std::optional<PngRowReader::Header> PngRowReader::header(QIODevice& device) {
    const qint64 at = device.pos();
    const auto restore = qScopeGuard([&] { device.seek(at); });
    if (!device.seek(0)) return std::nullopt;
    const QByteArray head = device.read(33);
    // Signature, IHDR length and type, then width, height, depth, colour
    // type, compression, filter and interlace method, and IHDR's CRC.
    if (head.size() != 33 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return std::nullopt;
    const auto word = [](const QByteArray& bytes, int i) {
        return qFromBigEndian<quint32>(bytes.constData() + i);
    };
    const quint32 width = word(head, 16), height = word(head, 20);
    if (width < 1 || height < 1 || width > quint32(INT_MAX) || height > quint32(INT_MAX)) return std::nullopt;
    Header header{QSize(int(width), int(height)), head[24], head[25], head[28] != 0};
    // The chunks up to the image data, by their headers alone.
    qint64 offset = 33;
    for (int step = 0; step < 4096 && device.seek(offset); ++step) {
        const QByteArray chunk = device.read(8);
        if (chunk.size() != 8) break;
        const QByteArray type = chunk.mid(4, 4);
        if (type == "IDAT") break;
        if (type == "tRNS") header.transparency = true;
        if (type == "iCCP" || type == "gAMA") header.colourSpace = true;
        offset += 12 + qint64(word(chunk, 0));
    }
    return header;
}

qint64 PngRowReader::bytes(const Header& header, QSize target) {
    // libpng's row and the previous one (for the filters) and the row it
    // fills, each as wide as the transformed row: palette indices, or the
    // samples (with an alpha channel from tRNS) of 8 or 16 bits.
    const bool alpha = header.colourType == PNG_COLOR_TYPE_GA || header.colourType == PNG_COLOR_TYPE_RGBA ||
                       header.transparency;
    const int colours =
        header.colourType == PNG_COLOR_TYPE_RGB || header.colourType == PNG_COLOR_TYPE_RGBA ? 3 : 1;
    const int samples = header.colourType == PNG_COLOR_TYPE_PALETTE ? 1 : colours + (alpha ? 1 : 0);
    const qint64 width = header.size.width();
    const qint64 row = width * samples * (header.depth == 16 ? 2 : 1);
    // And the row converted to sRGB, for a file in another colour space.
    const qint64 converted = header.colourSpace ? width * qint64(sizeof(QRgba64)) : 0;
    return 3 * row + converted + BoxReduction::bytes(target, header.interlaced, header.depth == 16) +
           kPngReaderOverhead;
}
