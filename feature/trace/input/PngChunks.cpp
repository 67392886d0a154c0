#include "trace/input/PngChunks.h"

#include <zlib.h>

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
// The PNG format's own bound on a chunk's length.
constexpr qint64 kLongestChunk = 0x7fffffff;
// Enough of an iCCP chunk for its keyword and the deflate block header in
// front of the profile's first bytes.
constexpr qint64 kProfileHead = 1024;

quint32 chunkWordAt(const char* bytes) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | uchar(bytes[i]);
    return value;
}

bool isChunkType(const char* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// Lower case first letter: the chunk is not needed to show the image.
bool isAncillary(const char* type) {
    return (uchar(type[0]) & 0x20) != 0;
}

// Chunks none of the decoders here reads, and that libpng holds whole
// (several text chunks, each inflated to its limit, and Qt copies each).
bool isNeverDecoded(const char* type) {
    return isChunkType(type, "tEXt") || isChunkType(type, "zTXt") || isChunkType(type, "iTXt") ||
           isChunkType(type, "sPLT");
}

// The size the ICC profile of the iCCP chunk whose head is `head` states in
// its first four bytes, inflated: what libpng allocates for it, whatever the
// chunk's compressed length. Zero for a profile libpng refuses as too long,
// its limit when the head cannot be read.
qint64 statedProfileBytes(const QByteArray& head) {
    // The keyword, its terminator and the compression method come first.
    const qsizetype keywordEnd = head.indexOf('\0');
    if (keywordEnd < 1 || keywordEnd + 2 > head.size()) return PngChunks::kLongestInflated;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return PngChunks::kLongestInflated;
    unsigned char size[4] = {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head.constData() + keywordEnd + 2));
    stream.avail_in = uInt(head.size() - keywordEnd - 2);
    stream.next_out = size;
    stream.avail_out = sizeof size;
    inflate(&stream, Z_SYNC_FLUSH);
    const bool complete = stream.avail_out == 0;
    inflateEnd(&stream);
    if (!complete) return PngChunks::kLongestInflated;
    const qint64 stated = chunkWordAt(reinterpret_cast<const char*>(size));
    return stated > PngChunks::kLongestInflated ? 0 : stated;
}

}  // namespace

PngChunks::PngChunks(QIODevice& file, Extent extent) : ReaderView(file), m_extent(extent) {
    walk();
}

ReaderView::Part PngChunks::partAt(qint64 offset, bool first) {
    const qint64 size = fileSize();
    const Part rest{size - offset, true};
    // Anything but a PNG is left as it is.
    if (offset == 0) return readAt(0, 8) == QByteArrayView(kPngSignature, 8) ? Part{8, true} : rest;
    if (size - offset < 8) return rest;
    char header[8];
    if (readAt(offset, header, 8) != 8) {
        if (first) refuse("the file cannot be read");
        return {};
    }
    const qint64 length = chunkWordAt(header);
    const char* type = header + 4;
    if (length > kLongestChunk || length > size - offset - 8) {
        if (first) {
            m_damaged = true;
            refuse("a chunk runs past the end of the file");
        }
        return {};
    }
    // The CRC of the last chunk may be missing: Qt's reader takes that.
    const Part chunk{std::min(size, offset + 12 + length) - offset, true};
    if (isChunkType(type, "IDAT")) {
        if (m_imageAt < 0) m_imageAt = offset;
        return m_extent == Extent::Header ? rest : chunk;
    }
    if (isChunkType(type, "IEND")) return rest;
    if (!isAncillary(type)) return chunk;
    return {chunk.length, keepsAncillary(offset, type, length, first)};
}

bool PngChunks::keepsAncillary(qint64 offset, const char* type, qint64 length, bool first) {
    // After the image data only text is read, by Qt's reader.
    if (m_imageAt >= 0 && offset > m_imageAt) return false;
    if (isNeverDecoded(type)) return false;
    if (isChunkType(type, "iCCP")) {
        // libpng reads the first profile alone and keeps it if its inflated
        // size is within its limit: the profile inflated and copied, Qt's
        // copy and its parse.
        if (first && m_profileAt < 0) {
            m_profileAt = offset;
            const qint64 bytes = statedProfileBytes(readAt(offset + 8, std::min(length, kProfileHead)));
            m_profileKept = bytes > 0;
            hold(4 * bytes);
        }
        return offset == m_profileAt && m_profileKept;
    }
    if (isChunkType(type, "eXIf")) {
        // libpng reads the first into a buffer and keeps a copy; Qt copies
        // it once more.
        if (first && m_exifAt < 0) {
            m_exifAt = offset;
            if (length <= kLongestInflated) hold(3 * length);
        }
        return offset == m_exifAt && length <= kLongestInflated;
    }
    if (length > kLongestAncillary) return false;
    // libpng reads the first calibration and scale into buffers and keeps
    // copies.
    if (first && ((isChunkType(type, "pCAL") && !std::exchange(m_calibrationSeen, true)) ||
                  (isChunkType(type, "sCAL") && !std::exchange(m_scaleSeen, true))))
        hold(3 * length);
    return true;
}
