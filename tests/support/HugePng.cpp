/*
 * Assembles PNG files by hand on top of zlib, so that images too large to hold can be made for
 * decoders to read. The general writer streams one repeated row through a single deflate stream
 * and frames the output as chunks; the grey and RGBA forms only choose its arguments. A failure on
 * the way returns false and leaves what was written so far in place.
 */
#include "support/HugePng.h"

#include <sys/resource.h>
#include <zlib.h>

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <vector>

namespace test_support {
namespace {

// The CRC covers the type and the data but not the length, hence one body for both. The type must
// have four characters.
bool writeChunk(QFile& file, const char* type, const QByteArray& data) {
    uchar length[4];
    qToBigEndian(quint32(data.size()), length);
    QByteArray body(type, 4);
    body += data;
    uchar crc[4];
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc);
    return file.write(reinterpret_cast<const char*>(length), 4) == 4 && file.write(body) == body.size() &&
           file.write(reinterpret_cast<const char*>(crc), 4) == 4;
}

}  // namespace

// The length of pixels is not checked against width, depth and colour type: 1-bit grey at width 20
// needs 3 bytes.
bool writeHugePng(const QString& path, uint32_t width, uint32_t height, int depth, int colourType,
                  const QByteArray& pixels, const QList<std::pair<QByteArray, QByteArray>>& chunks,
                  Deflate compression) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (file.write(kSignature, 8) != 8) return false;
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = char(depth);  // no interlace
    header[9] = char(colourType);
    if (!writeChunk(file, "IHDR", header)) return false;
    for (const auto& [type, data] : chunks)
        if (!writeChunk(file, type.constData(), data)) return false;

    // One row (filter byte 0, then the pixels), fed in again for every row.
    std::vector<Bytef> row(size_t(pixels.size()) + 1, 0);
    std::copy(pixels.begin(), pixels.end(), row.begin() + 1);
    z_stream z{};
    const int strategy = compression == Deflate::runs ? Z_RLE : Z_DEFAULT_STRATEGY;
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 9, strategy) != Z_OK) return false;
    QByteArray out(1 << 20, '\0');
    bool ok = true;
    // Room left in out means that zlib has taken all its input, so the loop ends there. When the
    // output filled the buffer exactly, one more call produces nothing and no empty chunk is
    // written.
    auto drain = [&](int flush) {
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            const int status = deflate(&z, flush);
            if (status == Z_STREAM_ERROR) return false;
            const int produced = out.size() - int(z.avail_out);
            if (produced > 0 && !writeChunk(file, "IDAT", out.left(produced))) return false;
        } while (z.avail_out == 0);
        return true;
    };
    for (uint32_t y = 0; ok && y < height; ++y) {
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        ok = drain(Z_NO_FLUSH);
    }
    // Z_FINISH writes out what zlib still holds; deflateEnd then frees its state, also after a
    // failure.
    ok = ok && drain(Z_FINISH);
    deflateEnd(&z);
    return ok && writeChunk(file, "IEND", {}) && file.flush();
}

bool writeHugeGreyPng(const QString& path, uint32_t width, uint32_t height, uint8_t grey) {
    return writeHugePng(path, width, height, 8, 0, QByteArray(qsizetype(width), char(grey)));
}

bool writeHugeRgbaPng(const QString& path, uint32_t width, uint32_t height, uint8_t value) {
    return writeHugePng(path, width, height, 8, 6, QByteArray(qsizetype(width) * 4, char(value)));
}

uint64_t peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB: 2048 becomes 2097152 bytes.
    return uint64_t(usage.ru_maxrss) * 1024;
}

}  // namespace test_support
