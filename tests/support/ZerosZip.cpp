/*
 * Writes ZIP archives field by field: for each entry a local header and its data, then the central
 * directory and the end record. putEntry builds an entry's local header and directory record
 * together from the same values. The callers write the local part at once, while the directory
 * grows in memory until putEnd writes it. Offsets come from the current file position, so each
 * header must be built just before it is written.
 */
#include "support/ZerosZip.h"

#include <zlib.h>

#include <QFile>
#include <QtEndian>
#include <vector>

namespace test_support {
namespace {

// ZIP fields are little-endian whatever the machine's own byte order.
void put16(QByteArray& out, quint16 value) {
    uchar bytes[2];
    qToLittleEndian(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 2);
}

void put32(QByteArray& out, quint32 value) {
    uchar bytes[4];
    qToLittleEndian(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// Raw deflate of `size` zeros, and their CRC-32.
bool deflateZeros(qint64 size, QByteArray* deflated, quint32* crc) {
    z_stream z{};
    // Negative window bits give raw deflate without zlib's header and trailer, which is what a ZIP
    // entry holds. Z_RLE looks only for repeats of the previous byte, all that a run of zeros
    // needs.
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 9, Z_RLE) != Z_OK) return false;
    const std::vector<Bytef> zeros(1 << 20, 0);
    std::vector<Bytef> out(1 << 16);
    uLong check = crc32(0, nullptr, 0);
    qint64 left = size;
    bool ok = true;
    while (ok) {
        // The same 1 MiB buffer is fed again and again: 2.5 MiB goes in as 1, 1 and 0.5 MiB, the
        // last with Z_FINISH. A size of 0 makes one empty round that still finishes the stream.
        const uInt chunk = uInt(std::min<qint64>(left, qint64(zeros.size())));
        left -= chunk;
        check = crc32(check, zeros.data(), chunk);
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = chunk;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        // A full output buffer may mean that more is pending, so deflate is called until it leaves
        // room. If the output ended exactly at the buffer's end, the extra call may report
        // Z_BUF_ERROR, which does not count as a failure here.
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            status = deflate(&z, flush);
            if (status == Z_STREAM_ERROR) ok = false;
            deflated->append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - z.avail_out));
        } while (ok && z.avail_out == 0);
        if (flush == Z_FINISH) break;
    }
    deflateEnd(&z);
    *crc = quint32(check);
    return ok;
}

// One entry's local header and its central directory record.
void putEntry(QByteArray& local, QByteArray& central, const QByteArray& name, quint16 method, quint32 crc,
              quint32 stored, quint32 size, quint32 offset) {
    put32(local, 0x04034b50);
    put16(local, 20);  // version needed
    put16(local, 0);   // flags
    put16(local, method);
    put16(local, 0);     // time
    put16(local, 0x21);  // 1980-01-01
    put32(local, crc);
    put32(local, stored);
    put32(local, size);
    put16(local, quint16(name.size()));
    put16(local, 0);
    local += name;

    put32(central, 0x02014b50);
    put16(central, 0x0314);  // made by: Unix, 2.0
    put16(central, 20);
    put16(central, 0);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, stored);
    put32(central, size);
    put16(central, quint16(name.size()));
    put16(central, 0);               // extra
    put16(central, 0);               // comment
    put16(central, 0);               // disk
    put16(central, 0);               // internal attributes
    // The upper 16 bits hold the Unix file mode, which readers look for because the record says it
    // was made on Unix.
    put32(central, 0100600u << 16);  // a regular file, 0600
    put32(central, offset);
    central += name;
}

bool putEnd(QFile& file, const QByteArray& central, qsizetype count) {
    // The directory starts where the last entry's data ended, so the position must be taken before
    // anything is written here.
    const quint32 centralOffset = quint32(file.pos());
    QByteArray end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, quint16(count));
    put16(end, quint16(count));
    put32(end, quint32(central.size()));
    put32(end, centralOffset);
    put16(end, 0);
    return file.write(central) == central.size() && file.write(end) == end.size() && file.flush();
}

}  // namespace

bool writeZerosZip(const QString& path, const QList<QByteArray>& names, qint64 size, qint64 declaredSize) {
    QByteArray data;
    quint32 crc = 0;
    // The headers' size fields have 32 bits, hence the limit. Deflating comes before the file is
    // opened, so a refused size leaves an existing file at the path untouched.
    if (size < 0 || size >= (qint64(1) << 32) || !deflateZeros(size, &data, &crc)) return false;
    // Only the stated unpacked size changes; the CRC and the compressed size still describe the
    // real data.
    const qint64 stated = declaredSize >= 0 ? declaredSize : size;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray central;
    for (const QByteArray& name : names) {
        QByteArray local;
        // The zeros were deflated once, and each entry gets a copy of those bytes under its own
        // name. Method 8 is deflate.
        putEntry(local, central, name, 8, crc, quint32(data.size()), quint32(stated), quint32(file.pos()));
        if (file.write(local) != local.size() || file.write(data) != data.size()) return false;
    }
    return putEnd(file, central, names.size());
}

bool writeStoredZip(const QString& path, const QList<std::pair<QByteArray, QString>>& entries) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray central;
    for (const auto& [name, source] : entries) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) return false;
        const QByteArray data = in.readAll();
        const quint32 crc =
            quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        QByteArray local;
        // Method 0 means stored, so the compressed and the unpacked size are the same number.
        putEntry(local, central, name, 0, crc, quint32(data.size()), quint32(data.size()),
                 quint32(file.pos()));
        if (file.write(local) != local.size() || file.write(data) != data.size()) return false;
    }
    return putEnd(file, central, entries.size());
}

}  // namespace test_support
