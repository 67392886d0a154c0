// What the promotion's metadata probe (EmbeddedMetadata::probeFile) reads
// of large files of each kind it looks at: a 16-bit PNG as the quit check
// makes them (one image data chunk), a PNG written as libpng does (8 KiB
// chunks) with XMP after its image data, a JPEG with EXIF, and a GIF, WebP
// (with EXIF), BMP, TIFF and HEIF header over tens of megabytes each. For
// each: the file's size, the bytes this process read (rchar of
// /proc/self/io) and the wall time of one probe (the best of the runs), and
// its answer. It uses only calls older builds have too, so one source
// measures both sides of a comparison.
//
//   metadata_read_bench [--runs N] [FILE...]   (made files without FILE)
#include <zlib.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "promotion/EmbeddedMetadata.h"

namespace {

QByteArray be32(quint32 v) {
    QByteArray out(4, '\0');
    qToBigEndian(v, out.data());
    return out;
}

QByteArray le32(quint32 v) {
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
}

QByteArray pngChunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    return be32(quint32(data.size())) + body +
           be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

QByteArray pngHeader(int width, int height, int depth, int colourType) {
    QByteArray data = be32(quint32(width)) + be32(quint32(height));
    data.append(char(depth)).append(char(colourType)).append(3, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", data);
}

// "Exif\0\0" and a TIFF block naming the camera's maker.
QByteArray exifBlock() {
    QByteArray tiff("II*\0\x08\0\0\0\x01\0", 10);
    tiff += QByteArray("\x0f\x01\x02\0\x04\0\0\0Abc\0", 12);
    tiff += QByteArray(4, '\0');
    return QByteArray("Exif\0\0", 6) + tiff;
}

QByteArray xmpText() {
    return QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) +
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>image/png</dc:format>"
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// 16-bit RGBA rows deflated at level 1, in chunks of `chunkBytes`; `after`
// goes between the image data and the end.
bool writePng(const QString& path, int side, int chunkBytes, const QByteArray& after) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(pngHeader(side, side, 16, 6));
    QByteArray row(1, '\0');
    for (int x = 0; x < side; ++x) {
        const quint16 samples[] = {quint16(x * 37), 20000, quint16(x * 11), 65535};
        for (const quint16 sample : samples) row.append(char(sample >> 8)).append(char(sample & 0xff));
    }
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK) return false;
    QByteArray out(1 << 20, '\0'), pending;
    bool ok = true;
    const auto drain = [&](int flush) {
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            if (deflate(&z, flush) == Z_STREAM_ERROR) return false;
            pending += out.left(out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
        for (; pending.size() >= chunkBytes; pending.remove(0, chunkBytes))
            if (file.write(pngChunk("IDAT", pending.left(chunkBytes))) <= 0) return false;
        return true;
    };
    for (int y = 0; ok && y < side; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = uInt(row.size());
        ok = drain(Z_NO_FLUSH);
    }
    ok = ok && drain(Z_FINISH);
    deflateEnd(&z);
    if (!pending.isEmpty()) ok = ok && file.write(pngChunk("IDAT", pending)) > 0;
    return ok && file.write(after + pngChunk("IEND", {})) > 0 && file.flush();
}

QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            line[x] = 0xff000000u | (state & 0xffffffu);
        }
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

QByteArray riffChunk(const char* type, const QByteArray& data) {
    QByteArray chunk = QByteArray(type, 4) + le32(quint32(data.size())) + data;
    if (data.size() % 2) chunk += '\0';
    return chunk;
}

// Qt's WebP of `image` in an extended file that also holds EXIF after it.
QByteArray webpWithExif(const QImage& image) {
    const QByteArray plain = encoded(image, "webp", 95);
    QByteArray picture;
    for (qsizetype at = 12; at + 8 <= plain.size();) {
        const QByteArray type = plain.mid(at, 4);
        const qsizetype length = qFromLittleEndian<quint32>(plain.constData() + at + 4);
        if (type == "VP8 " || type == "VP8L")
            picture = riffChunk(type.constData(), plain.mid(at + 8, length));
        at += 8 + length + length % 2;
    }
    const QByteArray extended = QByteArray(1, '\x08') + QByteArray(3, '\0') +
                                le32(quint32(image.width() - 1)).left(3) +
                                le32(quint32(image.height() - 1)).left(3);
    const QByteArray body =
        "WEBP" + riffChunk("VP8X", extended) + picture + riffChunk("EXIF", exifBlock().mid(6));
    return "RIFF" + le32(quint32(body.size())) + body;
}

// A GIF's header, screen and image descriptor, then image data sub-blocks
// (not a real picture: no reader here decodes it).
QByteArray gif(int bytes) {
    QByteArray out("GIF89a", 6);
    out += QByteArray("\xa0\x0f\xb8\x0b\x00\x00\x00", 7);  // 4000 x 3000, no colour table
    out += QByteArray("\x2c\0\0\0\0\xa0\x0f\xb8\x0b\0\x08", 11);
    const QByteArray block = QByteArray(1, '\xff') + QByteArray(255, '\x55');
    while (out.size() < bytes) out += block;
    return out + QByteArray("\0;", 2);
}

// An ISO media file's type box naming HEIF, then a large media data box.
QByteArray heif(int bytes) {
    QByteArray out = be32(24) + "ftypheic" + be32(0) + "mif1heic";
    out += be32(quint32(bytes)) + "mdat" + QByteArray(bytes - 8, '\x33');
    return out;
}

qint64 bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("rchar:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = QGuiApplication::arguments().mid(1);
    int runs = 3;
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at >= 0 && at + 1 < args.size()) {
        runs = std::max(1, args.at(at + 1).toInt());
        args.remove(at, 2);
    }
    QTemporaryDir made;
    if (args.isEmpty()) {
        const auto path = [&](const char* name) { return made.filePath(QString::fromLatin1(name)); };
        const QImage picture = noise(4000, 3000);
        QByteArray jpeg = encoded(picture, "jpeg", 98);
        const QByteArray app1 = exifBlock();
        jpeg.insert(2, QByteArray("\xff\xe1", 2) + be32(quint32(app1.size() + 2)).right(2) + app1);
        const bool ok = writePng(path("check-16bit.png"), 4000, 1 << 30, {}) &&
                        writePng(path("libpng-chunks-xmp.png"), 4000, 8192, pngChunk("iTXt", xmpText())) &&
                        write(path("noise-exif.jpg"), jpeg) && write(path("screen.gif"), gif(48'000'000)) &&
                        write(path("noise-exif.webp"), webpWithExif(picture)) &&
                        write(path("noise.bmp"), encoded(picture, "bmp")) &&
                        write(path("noise.tiff"), encoded(picture, "tiff")) &&
                        write(path("media.heic"), heif(48'000'000));
        if (!ok) {
            std::fprintf(stderr, "cannot make the files\n");
            return 1;
        }
        for (const char* name : {"check-16bit.png", "libpng-chunks-xmp.png", "noise-exif.jpg", "screen.gif",
                                 "noise-exif.webp", "noise.bmp", "noise.tiff", "media.heic"})
            args << path(name);
    }
    std::printf("%-24s %12s %12s %9s %8s  %s\n", "file", "size", "bytes read", "share", "best ms",
                "metadata");
    for (const QString& file : std::as_const(args)) {
        qint64 read = 0, best = -1;
        bool found = false;
        for (int run = 0; run < runs; ++run) {
            const qint64 before = bytesReadSoFar();
            QElapsedTimer clock;
            clock.start();
            found = EmbeddedMetadata::probeFile(file);
            const qint64 took = clock.nsecsElapsed();
            read = bytesReadSoFar() - before;
            if (best < 0 || took < best) best = took;
        }
        const qint64 size = QFileInfo(file).size();
        std::printf("%-24s %12lld %12lld %8.3f%% %8.2f  %s\n", qPrintable(QFileInfo(file).fileName()),
                    static_cast<long long>(size), static_cast<long long>(read),
                    size > 0 ? 100.0 * double(read) / double(size) : 0.0, double(best) / 1e6,
                    found ? "yes" : "no");
    }
    return 0;
}
