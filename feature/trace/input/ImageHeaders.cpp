#include "trace/input/ImageHeaders.h"

#include <QByteArray>
#include <QIODevice>
#include <QScopeGuard>
#include <algorithm>

namespace {

// Real headers hold a few dozen entries or chunks; a walk that needs more
// gives up.
constexpr int kMostSteps = 4096;

// The device at `offset`, `length` bytes; short when the file is.
QByteArray bytesAt(QIODevice& device, qint64 offset, qint64 length) {
    if (offset < 0 || !device.seek(offset)) return {};
    return device.read(length);
}

quint64 unsignedAt(const QByteArray& bytes, int at, int size, bool bigEndian) {
    quint64 value = 0;
    for (int i = 0; i < size; ++i) {
        const int index = bigEndian ? at + i : at + size - 1 - i;
        value = value << 8 | uchar(bytes[index]);
    }
    return value;
}

// Bytes a value of a TIFF field type takes; 0 for a type libtiff ignores.
quint64 tiffTypeSize(quint64 type) {
    switch (type) {
        case 1:  // BYTE
        case 2:  // ASCII
        case 6:  // SBYTE
        case 7:  // UNDEFINED
            return 1;
        case 3:  // SHORT
        case 8:  // SSHORT
            return 2;
        case 4:   // LONG
        case 9:   // SLONG
        case 11:  // FLOAT
        case 13:  // IFD
            return 4;
        case 5:   // RATIONAL
        case 10:  // SRATIONAL
        case 12:  // DOUBLE
        case 16:  // LONG8
        case 17:  // SLONG8
        case 18:  // IFD8
            return 8;
        default:
            return 0;
    }
}

// Tables longer than this are not read for their largest value: the file's
// size bounds it.
constexpr quint64 kLongestTable = quint64(16) << 20;

// The largest of `values` numbers of `size` bytes an entry holds at
// `valueAt` (in the entry when they fit, else where it points); nothing
// when they cannot be read.
std::optional<quint64> largestValue(QIODevice& device, const QByteArray& entries, int valueAt, quint64 values,
                                    int size, int valueSize, bool bigEndian) {
    const quint64 bytes = values * quint64(size);
    if (values > kLongestTable / quint64(size)) return std::nullopt;
    const QByteArray table =
        bytes <= quint64(valueSize)
            ? entries.mid(valueAt, qsizetype(bytes))
            : bytesAt(device, qint64(unsignedAt(entries, valueAt, valueSize, bigEndian)), qint64(bytes));
    if (quint64(table.size()) != bytes) return std::nullopt;
    quint64 largest = 0;
    for (quint64 i = 0; i < values; ++i)
        largest = std::max(largest, unsignedAt(table, int(i) * size, size, bigEndian));
    return largest;
}

}  // namespace

std::optional<ImageHeaders::TiffBuffers> ImageHeaders::tiffBuffers(QIODevice& device) {
    const qint64 at = device.pos();
    const auto restore = qScopeGuard([&] { device.seek(at); });
    const QByteArray head = bytesAt(device, 0, 16);
    if (head.size() < 16 || (head.left(2) != "II" && head.left(2) != "MM")) return std::nullopt;
    const bool bigEndian = head[0] == 'M';
    const auto number = [bigEndian](const QByteArray& bytes, int offset, int size) {
        return unsignedAt(bytes, offset, size, bigEndian);
    };
    const quint64 magic = number(head, 2, 2);
    if (magic != 42 && magic != 43) return std::nullopt;
    const bool big = magic == 43;  // BigTIFF: 64-bit counts and offsets
    const int countSize = big ? 8 : 2, entrySize = big ? 20 : 12, valueSize = big ? 8 : 4;
    const qint64 directory = qint64(big ? number(head, 8, 8) : number(head, 4, 4));
    const QByteArray countBytes = bytesAt(device, directory, countSize);
    if (countBytes.size() != countSize) return std::nullopt;
    const quint64 count = number(countBytes, 0, countSize);
    if (count == 0 || count > quint64(kMostSteps)) return std::nullopt;
    const QByteArray entries = bytesAt(device, directory + countSize, qint64(count) * entrySize);
    if (entries.size() != qint64(count) * entrySize) return std::nullopt;

    const quint64 fileSize = quint64(std::max<qint64>(device.size(), 0));
    // Width, length, bits per sample, samples per pixel, rows per strip,
    // planar configuration, tile width and length, with the defaults of
    // the format.
    quint64 width = 0, length = 0, bits = 1, samples = 1, rowsPerStrip = ~quint64(0), planar = 1;
    quint64 tileWidth = 0, tileLength = 0, compression = 1, strips = 0;
    std::optional<quint64> largestCoded;  // from the strip or tile byte counts
    quint64 apart = 0, profile = 0;
    for (quint64 e = 0; e < count; ++e) {
        const int base = int(e) * entrySize;
        const quint64 tag = number(entries, base, 2);
        const quint64 type = number(entries, base + 2, 2);
        const quint64 values = number(entries, base + 4, big ? 8 : 4);
        const int valueAt = base + 4 + (big ? 8 : 4);
        // Values too many for the entry lie apart, read whole (as large as
        // the file at most: libtiff reads them in steps).
        if (const quint64 typeSize = tiffTypeSize(type);
            typeSize > 0 && values > quint64(valueSize) / typeSize) {
            const quint64 bytes = values > fileSize / typeSize ? fileSize : values * typeSize;
            apart += bytes;
            if (tag == 34675) profile = bytes;  // ICC profile
        }
        const int size = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;  // SHORT, LONG, LONG8
        if (size == 0 || values == 0) continue;
        if (tag == 279 || tag == 325) {  // strip or tile byte counts
            largestCoded =
                largestValue(device, entries, valueAt, values, size, valueSize, bigEndian).value_or(fileSize);
            continue;
        }
        // The first value: in the entry when all of them fit, else where it points.
        quint64 value = 0;
        if (values * quint64(size) <= quint64(valueSize)) {
            value = number(entries, valueAt, size);
        } else {
            const QByteArray far = bytesAt(device, qint64(number(entries, valueAt, valueSize)), size);
            if (far.size() != size) return std::nullopt;
            value = number(far, 0, size);
        }
        switch (tag) {
            case 256:
                width = value;
                break;
            case 257:
                length = value;
                break;
            case 258:
                bits = value;
                break;
            case 259:
                compression = value;
                break;
            case 273:
                strips = values;
                break;
            case 277:
                samples = value;
                break;
            case 278:
                rowsPerStrip = value;
                break;
            case 284:
                planar = value;
                break;
            case 322:
                tileWidth = value;
                break;
            case 323:
                tileLength = value;
                break;
            default:
                break;
        }
    }
    const quint64 side = quint64(1) << 32;
    if (width == 0 || length == 0 || width >= side || length >= side || bits == 0 || bits > 64 ||
        samples == 0 || samples > 64)
        return std::nullopt;
    const bool separate = planar == 2;
    const quint64 rowSamples = separate ? 1 : samples;
    const quint64 planes = separate ? samples : 1;
    const auto rowBytes = [&](quint64 columns) { return (columns * rowSamples * bits + 7) / 8; };
    // libtiff keeps the values apart (its strip tables at 8 bytes an entry
    // whatever their type) and Qt copies the profile.
    const qint64 tags = qint64(std::min(2 * apart + profile, 3 * fileSize));
    // Where the byte counts are not stated, libtiff's own estimate: about
    // the decoded size (coding can make it larger).
    const auto coded = [&](quint64 decoded) {
        return qint64(std::min(largestCoded.value_or(decoded + decoded / 2), fileSize));
    };
    if (tileWidth > 0 && tileLength > 0 && tileWidth < side && tileLength < side) {
        const quint64 tile = rowBytes(tileWidth) * tileLength;
        return TiffBuffers{qint64(tile * planes), coded(tile), tags};
    }
    quint64 rows = std::min(rowsPerStrip, length);
    // libtiff reads a single uncompressed strip as strips of about 8 kB,
    // each read on its own.
    if (strips == 1 && compression == 1 && !separate) {
        rows = std::min(rows, std::max<quint64>(1, 8192 / std::max<quint64>(1, rowBytes(width))));
        const qint64 decoded = qint64(rowBytes(width) * rows);
        return TiffBuffers{decoded, decoded, tags};
    }
    const quint64 strip = rowBytes(width) * rows;
    return TiffBuffers{qint64(strip * planes), coded(strip), tags};
}

std::optional<ImageHeaders::WebpLayout> ImageHeaders::webpLayout(QIODevice& device) {
    const qint64 at = device.pos();
    const auto restore = qScopeGuard([&] { device.seek(at); });
    const QByteArray riff = bytesAt(device, 0, 12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WEBP") return std::nullopt;
    WebpLayout layout;
    qint64 offset = 12;
    for (int step = 0; step < kMostSteps; ++step) {
        const QByteArray chunk = bytesAt(device, offset, 8);
        if (chunk.size() != 8) return std::nullopt;
        const QByteArray type = chunk.left(4);
        const qint64 size = qint64(unsignedAt(chunk, 4, 4, false));
        if (type == "VP8 ") return layout;
        if (type == "VP8L") {
            layout.lossless = true;
            return layout;
        }
        if (type == "ALPH") layout.alpha = true;
        if (type == "ICCP") layout.profile = std::min(size, device.size());
        if (type == "VP8X") {
            const QByteArray flags = bytesAt(device, offset + 8, 1);
            if (flags.size() != 1) return std::nullopt;
            // Frames are not walked: the dearest frame there may be.
            if (uchar(flags[0]) & 0x02) {
                layout.lossless = layout.alpha = layout.animated = true;
                return layout;
            }
        }
        offset += 8 + size + (size & 1);
    }
    return std::nullopt;
}

bool ImageHeaders::gifKeepsFirstFrame(QIODevice& device) {
    const qint64 at = device.pos();
    const auto restore = qScopeGuard([&] { device.seek(at); });
    const QByteArray screen = bytesAt(device, 0, 13);
    if (screen.size() != 13 || !screen.startsWith("GIF")) return true;
    const int packed = uchar(screen[10]);
    qint64 offset = 13 + ((packed & 0x80) ? 3 * (2 << (packed & 7)) : 0);
    bool restored = false;  // as the last graphic control before the frame says
    for (int step = 0; step < kMostSteps; ++step) {
        const QByteArray introducer = bytesAt(device, offset, 2);
        if (introducer.isEmpty()) return true;
        if (introducer[0] == ',') return restored;
        if (introducer[0] != '!' || introducer.size() != 2) return true;
        const int label = uchar(introducer[1]);
        offset += 2;
        // The extension's sub-blocks, up to the empty one.
        for (bool first = true;; first = false) {
            const QByteArray block = bytesAt(device, offset, 2);
            if (block.isEmpty()) return true;
            const int size = uchar(block[0]);
            if (first && label == 0xf9 && size >= 1 && block.size() == 2)
                restored = ((uchar(block[1]) >> 2) & 7) == 3;
            offset += 1 + size;
            if (size == 0) break;
            if (++step >= kMostSteps) return true;
        }
    }
    return true;
}
