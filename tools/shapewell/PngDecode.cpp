// PNG through libpng, every colour type and bit depth expanded by libpng's
// own transforms straight into the RGBA8 rows of the output buffer, except
// 8-bit palette images: their indices are read into the end of each output
// row and looked up in a table of the palette's RGBA values in place, one
// store per pixel instead of libpng's byte-wise expansion and row copy.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "ImageDecode.h"
#include "trace/input/ReadWindow.h"

namespace shapewell_tool {
namespace {

// libpng's own defaults, which Qt's reader keeps: the tool reads the PNGs
// the application reads.
constexpr png_uint_32 kWidestPng = 1000000;
constexpr png_alloc_size_t kLongestInflatedChunk = 8000000;

struct PngReader {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::unique_ptr<png_bytep[]> rows;
    uint32_t width = 0;
    uint32_t height = 0;
    bool fallback = false;
    bool clearTransparentGray = false;
    bool paletteIndices = false;  // rows hold 8-bit indices at their end, expanded after reading
    uint8_t paletteRgba[256][4] = {};
    char message[256] = {};

    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

extern "C" void onPngError(png_structp png, png_const_charp message) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    std::snprintf(reader->message, sizeof reader->message, "%s", message);
    png_longjmp(png, 1);
}

extern "C" void onPngWarning(png_structp, png_const_charp) {}

extern "C" void readPngData(png_structp png, png_bytep data, size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, reader->file) != length)
        png_error(png, std::ferror(reader->file) ? "read error" : "the file is truncated");
}

void prepareRgbaRows(PngReader& reader, int colorType, int depth);

// Whether every chunk of the PNG on `file` (at its start) has its data
// within the file, walked by the chunk headers alone; the file is left at
// its start. libpng allocates and clears what a chunk declares before it
// reads it: a few bytes could make it take gigabytes. The application's
// decoder walks its files the same way (PngChunks, which also skips chunks
// for Qt's reader); this program links no Qt, and here libpng itself skips
// the chunks the decode does not use. The headers of a file on disk are
// read where they lie, past the stream's buffer, through a window of the
// walk's own (ReadWindow): a few hundred bytes a chunk where they are long,
// a read per window where they are short. A file whose size cannot be told
// (not seekable) is left to libpng.
bool chunksWithinFile(std::FILE* file) {
    constexpr off_t kHeaderEnd = 8;  // the signature
    struct stat status {};
    const int descriptor = fileno(file);
    const bool onDisk = descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    // A stream in memory is walked through the stream itself.
    if (!onDisk && std::fseek(file, 0, SEEK_END) != 0) return true;
    const off_t size = onDisk ? status.st_size : off_t(std::ftell(file));
    const auto readFile = [&](int64_t offset, char* data, int64_t length) -> int64_t {
        int64_t done = 0;
        while (done < length) {
            const ssize_t got = pread(descriptor, data + done, size_t(length - done), off_t(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += got;
        }
        return done;
    };
    ReadWindow window;
    const auto headerAt = [&](off_t offset, uint8_t* header) {
        if (onDisk) return window.read(offset, reinterpret_cast<char*>(header), 8, size, readFile) == 8;
        return std::fseek(file, long(offset), SEEK_SET) == 0 && std::fread(header, 1, 8, file) == 8;
    };
    bool within = true;
    for (off_t offset = kHeaderEnd; size >= 0 && size - offset >= 8;) {
        uint8_t header[8];
        if (!headerAt(offset, header)) break;
        const uint32_t length = uint32_t{header[0]} << 24 | uint32_t{header[1]} << 16 |
                                uint32_t{header[2]} << 8 | uint32_t{header[3]};
        if (length > 0x7fffffffu || length > uint64_t(size - offset - 8)) {
            within = false;
            break;
        }
        if (std::memcmp(header + 4, "IEND", 4) == 0) break;
        offset += 12 + off_t(length);
    }
    std::rewind(file);
    return within;
}

// Only plain values live in the frames of readHeader and readRows: libpng
// leaves them by longjmp on any decoding error. Both return false with
// reader.message set.
bool readHeader(PngReader& reader) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_set_read_fn(reader.png, &reader, readPngData);
    // As Qt's reader has them: no wider or taller images, no chunk inflated
    // further. The chunks the decode does not use are skipped unread.
    png_set_user_limits(reader.png, kWidestPng, kWidestPng);
    png_set_chunk_malloc_max(reader.png, kLongestInflatedChunk);
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte kUsedChunks[] = "iCCP\0sRGB\0gAMA\0cHRM\0eXIf";
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kUsedChunks, 5);
    png_read_info(reader.png, reader.info);

    // Qt converts these to sRGB; that conversion is left to the Qt decoder.
    const png_infop info = reader.info;
    const bool srgb = png_get_valid(reader.png, info, PNG_INFO_sRGB) != 0;
    const bool icc = png_get_valid(reader.png, info, PNG_INFO_iCCP) != 0;
    const bool gamma = png_get_valid(reader.png, info, PNG_INFO_gAMA) != 0;
    const bool chromaticities = png_get_valid(reader.png, info, PNG_INFO_cHRM) != 0;
    const bool exif = png_get_valid(reader.png, info, PNG_INFO_eXIf) != 0;
    if (icc || exif || (!srgb && (gamma || chromaticities))) {
        reader.fallback = true;
        return true;
    }

    const uint32_t width = png_get_image_width(reader.png, info);
    const uint32_t height = png_get_image_height(reader.png, info);
    const uint64_t bytes = uint64_t{width} * height * 4;
    if (width == 0 || height == 0 || bytes > kMaxRgbaBytes) {
        std::snprintf(reader.message, sizeof reader.message, "the image is too large (%u x %u pixels)", width,
                      height);
        return false;
    }

    const int colorType = png_get_color_type(reader.png, info);
    const int depth = png_get_bit_depth(reader.png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE && depth == 8) {
        // What libpng's palette and transparency expansion gives each index:
        // entries past the palette are black, past the tRNS list opaque.
        png_colorp palette = nullptr;
        int paletteSize = 0;
        png_get_PLTE(reader.png, info, &palette, &paletteSize);
        png_bytep alpha = nullptr;
        int alphaSize = 0;
        if (png_get_valid(reader.png, info, PNG_INFO_tRNS))
            png_get_tRNS(reader.png, info, &alpha, &alphaSize, nullptr);
        for (int i = 0; i < 256; ++i) {
            uint8_t* entry = reader.paletteRgba[i];
            if (palette && i < paletteSize) {
                entry[0] = palette[i].red;
                entry[1] = palette[i].green;
                entry[2] = palette[i].blue;
            }
            entry[3] = alpha && i < alphaSize ? alpha[i] : 255;
        }
        png_set_interlace_handling(reader.png);
        png_read_update_info(reader.png, info);
        if (png_get_rowbytes(reader.png, info) != size_t{width})
            png_error(reader.png, "unexpected pixel layout");
        reader.paletteIndices = true;
    } else {
        prepareRgbaRows(reader, colorType, depth);
    }

    reader.rows.reset(new (std::nothrow) png_bytep[height]);
    if (!reader.rows) png_error(reader.png, "out of memory");
    reader.width = width;
    reader.height = height;
    reader.clearTransparentGray =
        colorType == PNG_COLOR_TYPE_GRAY && depth < 16 && png_get_valid(reader.png, info, PNG_INFO_tRNS);
    return true;
}

// libpng's transforms to RGBA8 rows for every other colour type and depth.
void prepareRgbaRows(PngReader& reader, int colorType, int depth) {
    const png_infop info = reader.info;
    const uint32_t width = png_get_image_width(reader.png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(reader.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(reader.png);
    if (png_get_valid(reader.png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(reader.png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(reader.png);
    if (depth == 16) png_set_scale_16(reader.png);
    png_set_filler(reader.png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, info);
    if (png_get_rowbytes(reader.png, info) != size_t{width} * 4)
        png_error(reader.png, "unexpected pixel layout");
}

bool readRows(PngReader& reader, uint8_t* out) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    // Indices go into the last quarter of their row.
    const size_t indexOffset = reader.paletteIndices ? size_t{reader.width} * 3 : 0;
    for (uint32_t y = 0; y < reader.height; ++y)
        reader.rows[y] = out + size_t{y} * reader.width * 4 + indexOffset;
    png_read_image(reader.png, reader.rows.get());
    png_read_end(reader.png, nullptr);
    return true;
}

// Each row's indices, at its end, replaced by their RGBA values from the
// front: pixel x is written over bytes [4x, 4x + 4), all before the index of
// pixel x + 1 at 3 * width + x + 1, so no index is overwritten before it is read.
void expandPaletteRows(const PngReader& reader, uint8_t* out) {
    uint32_t table[256];
    std::memcpy(table, reader.paletteRgba, sizeof table);
    const size_t width = reader.width;
    for (uint32_t y = 0; y < reader.height; ++y) {
        uint8_t* row = out + size_t{y} * width * 4;
        const uint8_t* index = row + width * 3;
        for (size_t x = 0; x < width; ++x) {
            const uint32_t rgba = table[index[x]];
            std::memcpy(row + 4 * x, &rgba, 4);
        }
    }
}

class PngImage final : public PendingImage {
public:
    explicit PngImage(std::unique_ptr<PngReader> reader) : m_reader(std::move(reader)) {
        m_width = m_reader->width;
        m_height = m_reader->height;
    }

    bool readPixels(uint8_t* out, std::string& error) override {
        PngReader& reader = *m_reader;
        if (!readRows(reader, out)) {
            error = reader.message[0] ? reader.message : "invalid PNG data";
            return false;
        }
        reader.rows.reset();
        if (reader.paletteIndices) expandPaletteRows(reader, out);
        if (reader.clearTransparentGray) {
            // Qt reads the transparent grey of an 8-bit or narrower grey image
            // as transparent black; traces must not depend on the decoder.
            uint8_t* p = out;
            const uint64_t count = uint64_t{reader.width} * reader.height;
            for (uint64_t i = 0; i < count; ++i, p += 4)
                if (p[3] == 0) p[0] = p[1] = p[2] = 0;
        }
        return true;
    }

private:
    std::unique_ptr<PngReader> m_reader;
};

}  // namespace

OpenedImage openPng(std::FILE* file) {
    OpenedImage result;
    auto reader = std::make_unique<PngReader>();
    reader->file = file;
    reader->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader.get(), onPngError, onPngWarning);
    if (reader->png) reader->info = png_create_info_struct(reader->png);
    if (!reader->png || !reader->info) {
        result.error = "out of memory";
        return result;
    }
    if (!chunksWithinFile(file)) {
        result.error = "the file is truncated";
        return result;
    }
    if (!readHeader(*reader)) {
        result.error = reader->message[0] ? reader->message : "invalid PNG data";
        return result;
    }
    if (reader->fallback) {
        result.needsFallback = true;
        return result;
    }
    result.image = std::make_unique<PngImage>(std::move(reader));
    return result;
}

}  // namespace shapewell_tool
