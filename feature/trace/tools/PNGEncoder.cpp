/*
 * Builds a PNG file in memory from RGBA pixels. encode() copies the rows into one buffer with a
 * filter byte before each, undoes premultiplied alpha in that copy, compresses it whole with
 * deflate() and frames each part with appendChunk(). The buffer size is checked before anything is
 * allocated.
 */
#include "trace/tools/PNGEncoder.h"

#include <zlib.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

// Most significant byte first, the order PNG requires: 13 becomes 00 00 00 0D.
void appendU32(QByteArray& out, std::uint32_t value) {
    out.append(char((value >> 24) & 0xFF));
    out.append(char((value >> 16) & 0xFF));
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

// The straight form of one premultiplied channel, rounded.
unsigned char unpremultiplied(unsigned char value, unsigned char alpha) {
    // Alpha 0 would divide by zero below, and such a pixel has no colour to recover.
    if (alpha == 0) return 0;
    // Adding half of alpha rounds to nearest: value 50 at alpha 100 gives (12750 + 50) / 100 =
    // 128. A value above its alpha would pass 255, hence the cap.
    const unsigned int straight = (unsigned(value) * 255u + alpha / 2u) / alpha;
    return static_cast<unsigned char>(straight > 255u ? 255u : straight);
}

}  // namespace

namespace PNGEncoder {

void appendChunk(QByteArray& out, const char type[4], const QByteArray& data) {
    // The limit is 2^31 - 1, PNG's largest chunk length. Checking first leaves `out` untouched
    // when this throws.
    if (quint64(data.size()) > std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::length_error("PNG chunk too large");
    appendU32(out, std::uint32_t(data.size()));
    // The length field stays out of the checksum. Empty data is fine in the second step, since
    // constData() is not null even then; zlib would restart the checksum on a null pointer.
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    // zlib takes uInt lengths; a chunk here is below 2^31 bytes.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
    out.append(type, 4);
    out.append(data);
    appendU32(out, std::uint32_t(crc));
}

QByteArray deflate(const QByteArray& raw) {
    const uLong rawSize = uLong(raw.size());
    uLongf bound = compressBound(rawSize);
    if (bound > uLongf(std::numeric_limits<int>::max())) return {};
    QByteArray out(qsizetype(bound), Qt::Uninitialized);
    const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                                 reinterpret_cast<const Bytef*>(raw.constData()), rawSize, 1);
    if (status != Z_OK) return {};
    // compress2 has replaced the worst-case size in `bound` with the length really written.
    out.truncate(qsizetype(bound));
    return out;
}

QByteArray encode(const TraceInput& input) {
    input.requireMatchingPixels();
    const qint64 w = input.width();
    const qint64 h = input.height();
    const qint64 rowBytes = 4 * w;
    // Each row has one extra byte for its filter type: 100 by 50 pixels need (400 + 1) * 50 =
    // 20050 bytes.
    const qint64 rawSize = (rowBytes + 1) * h;
    if (rawSize > qint64(std::numeric_limits<int>::max()))
        throw std::length_error("image too large for a PNG file");

    const QByteArray& rgba = input.rgba();
    QByteArray raw;
    raw.reserve(qsizetype(rawSize));
    for (qint64 y = 0; y < h; ++y) {
        raw.append('\0');
        raw.append(rgba.constData() + rowBytes * y, qsizetype(rowBytes));
    }
    if (input.premultiplied()) {
        auto* bytes = reinterpret_cast<unsigned char*>(raw.data());
        for (qint64 y = 0; y < h; ++y) {
            // The + 1 steps over the row's filter byte, which must stay 0.
            unsigned char* row = bytes + (rowBytes + 1) * y + 1;
            for (qint64 x = 0; x < w; ++x) {
                unsigned char* px = row + 4 * x;
                const unsigned char a = px[3];
                if (a == 255) continue;
                for (int c = 0; c < 3; ++c) px[c] = unpremultiplied(px[c], a);
            }
        }
    }

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendU32(header, std::uint32_t(w));
    appendU32(header, std::uint32_t(h));
    // Bit depth 8 and colour type 6 (RGBA); the three zeros after them are compression, filter and
    // interlace method, completing the 13 bytes of IHDR.
    header.append(char(8));
    header.append(char(6));
    header.append(3, '\0');
    appendChunk(out, "IHDR", header);
    appendChunk(out, "IDAT", deflate(raw));
    appendChunk(out, "IEND", QByteArray());
    return out;
}

}  // namespace PNGEncoder
