// What the decoder reads of a large PNG made as libpng writes them: 16-bit
// RGB noise stored uncompressed (about 72 MB at 4000 x 3000), its image
// data in chunks of 8 KiB. For the header probes (ImageFileDecoder::
// probeSize, probeReducedDecode), a reduced decode (to 400) and, on
// request, a whole one (the trace's), the bytes and the read system calls
// this process made (rchar and syscr of /proc/self/io) and the wall time of
// one call, the best and the median of the runs. With --cold the page
// cache is dropped before each call (root only), so that the time includes
// the disk. It uses only calls that older builds have too, so one source
// measures both sides of a comparison.
//
// --make-hostile writes files whose headers cost a reader more than their
// size suggests:
//   fill-jpeg       a JPEG with one comment and N MiB (2) of fill bytes
//                   before its frame header
//   idat1-png       an N x N (512) 8-bit RGB PNG of noise with one text
//                   chunk, its image data in chunks of one byte
//   empty-comments  a JPEG with N (5,000,000) empty comments after its start
//
//   probe_read_bench [--cold] [--runs N] [--cases a,b,...] [FILE]
//                    (a made file without FILE; cases of probe_size,
//                    probe_reduced_decode, reduced_decode_400, decode)
//   probe_read_bench --make FILE [WIDTH HEIGHT]
//   probe_read_bench --make-hostile fill-jpeg|idat1-png|empty-comments FILE [N]
#include <unistd.h>
#include <zlib.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "trace/input/ImageFileDecoder.h"

namespace {

QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
                 crc.data());
    return out + body + crc;
}

// 16-bit RGB noise, stored, its image data cut into 8 KiB chunks.
bool writeNoisyPng(const QString& path, int width, int height) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 16;
    header[9] = 2;
    file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header));
    z_stream z{};
    if (deflateInit(&z, 0) != Z_OK) return false;
    std::vector<Bytef> row(size_t(width) * 6 + 1, 0);
    QByteArray out(8192, '\0');
    quint32 state = 2463534242u;
    const auto drain = [&](int flush) {
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            if (deflate(&z, flush) == Z_STREAM_ERROR) return false;
            const qsizetype produced = out.size() - qsizetype(z.avail_out);
            if (produced > 0 && file.write(pngChunk("IDAT", out.left(produced))) <= 0) return false;
        } while (z.avail_out == 0);
        return true;
    };
    bool ok = true;
    for (int y = 0; ok && y < height; ++y) {
        for (size_t i = 1; i < row.size(); ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            row[i] = Bytef(state);
        }
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        ok = drain(Z_NO_FLUSH);
    }
    ok = ok && drain(Z_FINISH);
    deflateEnd(&z);
    return ok && file.write(pngChunk("IEND", {})) > 0 && file.flush();
}

// A side x side JPEG of soft ramps written by Qt.
QByteArray plainJpeg(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qRgb(x * 255 / side, y * 255 / side, (x + y) & 0xff));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    return writer.write(image) ? bytes : QByteArray();
}

QByteArray jpegSegment(int marker, const QByteArray& data) {
    QByteArray out;
    out.append(char(0xff)).append(char(marker));
    out.append(char((data.size() + 2) >> 8)).append(char((data.size() + 2) & 0xff));
    return out + data;
}

bool writeHostile(const QString& kind, const QString& path, qint64 n) {
    QByteArray bytes;
    if (kind == u"fill-jpeg" || kind == u"empty-comments") {
        const QByteArray jpeg = plainJpeg(600);
        const qsizetype frame = jpeg.indexOf("\xff\xc0");
        if (jpeg.isEmpty() || frame < 0) return false;
        if (kind == u"fill-jpeg") {
            // The fill bytes stand before the frame header's own 0xff.
            bytes = jpeg.left(2) + jpegSegment(0xfe, "one comment") + jpeg.mid(2, frame - 2) +
                    QByteArray(qsizetype((n > 0 ? n : 2) << 20), char(0xff)) + jpeg.mid(frame);
        } else {
            const QByteArray empty = jpegSegment(0xfe, {});
            bytes = jpeg.left(2) + empty.repeated(qsizetype(n > 0 ? n : 5000000)) + jpeg.mid(2);
        }
    } else if (kind == u"idat1-png") {
        const int side = n > 0 ? int(n) : 512;
        QByteArray header(13, '\0');
        qToBigEndian(quint32(side), header.data());
        qToBigEndian(quint32(side), header.data() + 4);
        header[8] = 8;
        header[9] = 2;
        QByteArray raw;
        quint32 state = 2463534242u;
        for (int y = 0; y < side; ++y) {
            raw.append('\0');
            for (int i = 0; i < side * 3; ++i) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                raw.append(char(state));
            }
        }
        const QByteArray stream = qCompress(raw).mid(4);
        bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
                pngChunk("tEXt", QByteArray("Comment\0one text chunk", 22));
        for (qsizetype i = 0; i < stream.size(); ++i) bytes += pngChunk("IDAT", stream.mid(i, 1));
        bytes += pngChunk("IEND", {});
    } else {
        return false;
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// What this process has read so far: bytes (rchar) and read system calls
// (syscr).
struct ReadsSoFar {
    qint64 bytes = -1;
    qint64 calls = -1;
};
ReadsSoFar readsSoFar() {
    ReadsSoFar reads;
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);) {
        if (line.rfind("rchar:", 0) == 0) reads.bytes = std::stoll(line.substr(6));
        if (line.rfind("syscr:", 0) == 0) reads.calls = std::stoll(line.substr(6));
    }
    return reads;
}

bool dropPageCache() {
    sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3";
    drop.flush();
    return bool(drop);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = QGuiApplication::arguments().mid(1);
    if (args.value(0) == u"--make" && (args.size() == 2 || args.size() == 4)) {
        const int width = args.size() == 4 ? args.at(2).toInt() : 4000;
        const int height = args.size() == 4 ? args.at(3).toInt() : 3000;
        return writeNoisyPng(args.at(1), width, height) ? 0 : 1;
    }
    if (args.value(0) == u"--make-hostile" && (args.size() == 3 || args.size() == 4))
        return writeHostile(args.at(1), args.at(2), args.size() == 4 ? args.at(3).toLongLong() : 0) ? 0 : 1;
    const bool cold = args.removeAll(QStringLiteral("--cold")) > 0;
    int runs = 5;
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at >= 0 && at + 1 < args.size()) {
        runs = std::max(1, args.at(at + 1).toInt());
        args.remove(at, 2);
    }
    QStringList chosen = {QStringLiteral("probe_size"), QStringLiteral("probe_reduced_decode"),
                          QStringLiteral("reduced_decode_400")};
    if (const qsizetype at = args.indexOf(QStringLiteral("--cases")); at >= 0 && at + 1 < args.size()) {
        chosen = args.at(at + 1).split(u',');
        args.remove(at, 2);
    }
    QTemporaryDir made;
    QString path = args.value(0);
    if (path.isEmpty()) {
        path = made.filePath(QStringLiteral("noise.png"));
        if (!writeNoisyPng(path, 4000, 3000)) {
            std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(path));
            return 1;
        }
    }
    if (cold && !dropPageCache()) {
        std::fprintf(stderr, "cannot drop the page cache (root only)\n");
        return 1;
    }
    // The image plugins are loaded before anything is counted.
    const QString small = made.filePath(QStringLiteral("small.png"));
    if (!writeNoisyPng(small, 40, 30) || !ImageFileDecoder::probeSize(small)) {
        std::fprintf(stderr, "cannot read a small file\n");
        return 1;
    }
    (void)ImageFileDecoder::decode(small, 16);

    const struct {
        const char* name;
        std::function<bool()> call;
    } cases[] = {
        {"probe_size", [&] { return bool(ImageFileDecoder::probeSize(path)); }},
        {"probe_reduced_decode", [&] { return bool(ImageFileDecoder::probeReducedDecode(path, 400)); }},
        {"reduced_decode_400", [&] { return !ImageFileDecoder::decode(path, 400).isNull(); }},
        {"decode", [&] { return !ImageFileDecoder::decode(path).isNull(); }},
    };
    std::printf("file=%s bytes=%lld cache=%s runs=%d\n", qUtf8Printable(path),
                static_cast<long long>(QFile(path).size()), cold ? "cold" : "warm", runs);
    for (const auto& c : cases) {
        if (!chosen.contains(QLatin1String(c.name))) continue;
        std::vector<double> ms;
        ReadsSoFar read;
        bool ok = true;
        for (int run = 0; run < runs; ++run) {
            if (cold) dropPageCache();
            const ReadsSoFar before = readsSoFar();
            QElapsedTimer timer;
            timer.start();
            try {
                ok = c.call() && ok;
            } catch (const std::exception&) {
                ok = false;
            }
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            const ReadsSoFar after = readsSoFar();
            read = {after.bytes - before.bytes, after.calls - before.calls};
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%s read_bytes=%lld read_calls=%lld best_ms=%.2f median_ms=%.2f ok=%d\n", c.name,
                    static_cast<long long>(read.bytes), static_cast<long long>(read.calls), ms.front(),
                    ms[ms.size() / 2], ok ? 1 : 0);
    }
    return 0;
}
