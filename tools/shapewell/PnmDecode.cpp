// The PNM family: P1/P4 bitmaps (1 is black), P2/P5 grey maps and P3/P6
// pixel maps, plain (text) or raw, maxval 1 to 65535 (raw samples above 255
// take two bytes, most significant first). Only the first image of a
// multi-image file is read.
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "ImageDecode.h"

namespace shapewell_tool {
namespace {

bool isSpace(uint8_t c) {
    // A fixed set of six characters, so unlike std::isspace the answer does not depend on the
    // locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A cursor over bytes it neither owns nor copies. skipSpace, number, bit and atEnd check for the
// end themselves. peek needs left() above 0 and advance needs n no larger than left(); past the
// end, left() would wrap to a huge value.
class PnmParser final {
public:
    PnmParser(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // Skips white space and '#' comments (to the end of their line).
    void skipSpace() {
        // Comments and white space may alternate, hence the loop; a comment stops before its line
        // end, which the next round skips as white space.
        while (m_pos < m_size) {
            if (m_data[m_pos] == '#') {
                while (m_pos < m_size && m_data[m_pos] != '\n' && m_data[m_pos] != '\r') ++m_pos;
            } else if (isSpace(m_data[m_pos])) {
                ++m_pos;
            } else {
                break;
            }
        }
    }

    // A decimal number up to limit; nullopt without digits or above limit.
    std::optional<uint32_t> number(uint32_t limit) {
        skipSpace();
        if (m_pos >= m_size || m_data[m_pos] < '0' || m_data[m_pos] > '9') return std::nullopt;
        // 64 bits hold the next step for any 32-bit limit, since value is at most limit before it
        // is multiplied by ten. On a number above limit the position stays on the digit that went
        // over, so atEnd() is then false and callers can tell a bad number from a truncated file.
        uint64_t value = 0;
        while (m_pos < m_size && m_data[m_pos] >= '0' && m_data[m_pos] <= '9') {
            value = value * 10 + (m_data[m_pos] - '0');
            if (value > limit) return std::nullopt;
            ++m_pos;
        }
        return static_cast<uint32_t>(value);
    }

    // A plain bitmap digit; white space between digits is optional.
    std::optional<uint8_t> bit() {
        // Takes one character per call, so 1011 is four pixels here, where number() would read one
        // value.
        skipSpace();
        if (m_pos >= m_size || (m_data[m_pos] != '0' && m_data[m_pos] != '1')) return std::nullopt;
        return static_cast<uint8_t>(m_data[m_pos++] - '0');
    }

    bool atEnd() {
        skipSpace();
        return m_pos >= m_size;
    }
    size_t pos() const { return m_pos; }
    void advance(size_t n) { m_pos += n; }
    uint8_t peek() const { return m_data[m_pos]; }
    size_t left() const { return m_size - m_pos; }
    const uint8_t* here() const { return m_data + m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

OpenedImage failure(const char* reason) {
    OpenedImage r;
    r.error = reason;
    return r;
}

// A PNM whose header openPnm has parsed, with its pixels still undecoded. It keeps a pointer into
// the caller's bytes, which must stay alive and in place until readPixels is done.
class PnmImage final : public PendingImage {
public:
    PnmImage(const uint8_t* data, size_t size, int kind, uint32_t width, uint32_t height, uint32_t maxval,
             size_t rasterStart)
        : m_data(data), m_size(size), m_kind(kind), m_maxval(maxval), m_rasterStart(rasterStart) {
        m_width = width;
        m_height = height;
    }

    bool readPixels(uint8_t* out, std::string& error) override;

private:
    const uint8_t* m_data;
    size_t m_size;
    int m_kind;
    uint32_t m_maxval;
    size_t m_rasterStart;  // where the pixel data begins
};

// Raw kinds are read without end checks and rely on openPnm having compared the bytes left with
// the raster size. Plain kinds have no size known beforehand, so they are checked value by value.
// After a failure, out may be partly written.
bool PnmImage::readPixels(uint8_t* out, std::string& error) {
    const int kind = m_kind;
    const bool bitmap = kind == 1 || kind == 4;
    const bool raw = kind >= 4;
    const int channels = (kind == 3 || kind == 6) ? 3 : 1;
    const uint32_t w = m_width;
    const uint32_t h = m_height;
    const uint32_t maxval = m_maxval;
    const uint64_t pixelCount = uint64_t{w} * h;
    const int sampleBytes = maxval > 255 ? 2 : 1;
    PnmParser in(m_data, m_size);
    in.advance(m_rasterStart);
    auto fail = [&](const char* reason) {
        error = reason;
        return false;
    };

    if (kind == 4) {
        // Eight pixels per source byte, whole bytes from a table.
        static const auto kExpanded = [] {
            std::array<std::array<uint8_t, 32>, 256> table{};
            for (int b = 0; b < 256; ++b)
                for (int k = 0; k < 8; ++k) {
                    // The highest bit is the leftmost pixel and a set bit is black: byte 0x80
                    // gives one black pixel, then seven white ones.
                    const uint8_t v = (b >> (7 - k)) & 1 ? 0 : 255;
                    table[b][k * 4] = table[b][k * 4 + 1] = table[b][k * 4 + 2] = v;
                    table[b][k * 4 + 3] = 255;
                }
            return table;
        }();
        const uint8_t* src = in.here();
        // Each row starts on a new byte. A width of 10 takes 2 bytes per row: one whole byte, then
        // 2 pixels from the second, whose other 6 bits are padding.
        const size_t rowBytes = (w + 7u) / 8u;
        const uint32_t whole = w / 8u;
        for (uint32_t y = 0; y < h; ++y, src += rowBytes) {
            uint8_t* dst = out + uint64_t{y} * w * 4;
            for (uint32_t i = 0; i < whole; ++i, dst += 32) std::memcpy(dst, kExpanded[src[i]].data(), 32);
            const uint32_t rest = w % 8u;
            // Copies only the pixels that belong to the row; a full 32-byte entry would run past
            // the end of out on the last row.
            if (rest) std::memcpy(dst, kExpanded[src[whole]].data(), size_t{rest} * 4);
        }
        return true;
    }

    // Sample value -> 0..255 exactly as Qt's reader scales it (grey
    // truncated; colour through 16 bits, then rounded), so a file traces the
    // same whichever decoder reads it.
    std::vector<uint8_t> scale(size_t{maxval} + 1);
    // Division by maxval relies on openPnm refusing 0; bitmaps carry 1.
    for (uint32_t v = 0; v <= maxval; ++v) {
        if (channels == 1) {
            // With maxval 1000, sample 999 gives 254745 / 1000, cut to 254.
            scale[v] = static_cast<uint8_t>(v * 255u / maxval);
        } else {
            // The product is at most 65535 * 65535, which still fits 32 bits. With maxval 1000,
            // sample 999 becomes 65469, then 65597 with the 128 added; less its own high part,
            // 256, that is 65341, and the shift leaves 255 where grey gives 254.
            const uint32_t wide = v * 65535u / maxval + 128u;
            scale[v] = static_cast<uint8_t>((wide - (wide >> 8)) >> 8);
        }
    }

    if (raw) {
        const uint8_t* src = in.here();
        const uint64_t samples = pixelCount * channels;
        std::array<uint8_t, 3> px{};
        // i counts samples and advances in the inner loop, p counts output bytes: one pixel moves
        // i by 1 or 3 and p by 4.
        for (uint64_t i = 0, p = 0; i < samples; p += 4) {
            for (int c = 0; c < channels; ++c, ++i) {
                uint32_t v = sampleBytes == 2 ? (uint32_t{src[0]} << 8) | src[1] : src[0];
                src += sampleBytes;
                // Must come before the lookup: with maxval 100 a raw byte can still be 200, past
                // the end of scale.
                if (v > maxval) return fail("a sample is larger than the maximum value");
                px[c] = scale[v];
            }
            out[p] = px[0];
            out[p + 1] = channels == 3 ? px[1] : px[0];
            out[p + 2] = channels == 3 ? px[2] : px[0];
            out[p + 3] = 255;
        }
        return true;
    }
    for (uint64_t i = 0; i < pixelCount; ++i) {
        uint8_t* dst = out + i * 4;
        if (bitmap) {
            const auto b = in.bit();
            if (!b) return fail(in.atEnd() ? "the file is truncated" : "malformed pixel data");
            dst[0] = dst[1] = dst[2] = *b ? 0 : 255;
        } else {
            for (int c = 0; c < channels; ++c) {
                // The limit keeps the index within scale, so a sample above maxval is reported as
                // malformed.
                const auto v = in.number(maxval);
                if (!v) return fail(in.atEnd() ? "the file is truncated" : "malformed pixel data");
                dst[c] = scale[*v];
            }
            if (channels == 1) dst[1] = dst[2] = dst[0];
        }
        dst[3] = 255;
    }
    return true;
}

}  // namespace

OpenedImage openPnm(const uint8_t* data, size_t size) {
    // The size test comes first because the others read two bytes.
    if (size < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6') return failure("not a PNM file");
    const int kind = data[1] - '0';
    const bool bitmap = kind == 1 || kind == 4;
    const bool raw = kind >= 4;
    const int channels = (kind == 3 || kind == 6) ? 3 : 1;

    PnmParser in(data, size);
    in.advance(2);
    // Without this check P640 480 would pass as a P6 file 40 pixels wide.
    if (in.left() == 0 || (!isSpace(in.peek()) && in.peek() != '#')) return failure("malformed header");
    const auto width = in.number(UINT32_MAX);
    const auto height = width ? in.number(UINT32_MAX) : std::nullopt;
    if (!width || !height) return failure(in.atEnd() ? "the file is truncated" : "malformed header");
    // Bitmap headers have no maximum value; 1 also keeps sampleBytes at 1.
    uint32_t maxval = 1;
    if (!bitmap) {
        const auto m = in.number(65535);
        if (!m && in.atEnd()) return failure("the file is truncated");
        if (!m || *m == 0) return failure("the maximum value must be 1 to 65535");
        maxval = *m;
    }
    if (*width == 0 || *height == 0) return failure("the image has no pixels");
    const uint64_t pixelCount = uint64_t{*width} * *height;
    if (pixelCount * 4 > kMaxRgbaBytes) return failure("the image is too large");
    if (raw) {
        // Exactly one white-space character ends the header of a raw file.
        if (in.left() == 0) return failure("the file is truncated");
        // skipSpace must not be used here: the first pixel bytes may have the value of a space or
        // of '#' and would be swallowed.
        if (!isSpace(in.peek())) return failure("malformed header");
        in.advance(1);
        const int sampleBytes = maxval > 255 ? 2 : 1;
        // A 10 x 3 P4 needs 6 bytes; a 2 x 2 P6 needs 12, or 24 when maxval is above 255. Bytes
        // after the raster are ignored.
        const uint64_t rasterBytes =
            kind == 4 ? uint64_t{(*width + 7u) / 8u} * *height : pixelCount * channels * sampleBytes;
        if (in.left() < rasterBytes) return failure("the file is truncated");
    }
    OpenedImage r;
    // For a raw file in.pos() is the first raster byte; for a plain one it is just after the last
    // header number, and the parser skips the space that follows.
    r.image = std::make_unique<PnmImage>(data, size, kind, *width, *height, maxval, in.pos());
    return r;
}

}  // namespace shapewell_tool
