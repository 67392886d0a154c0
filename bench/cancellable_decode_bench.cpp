// Decodes through a cancel token nobody cancels (the trace's, the grading's
// and the thumbnail's decodes) against decodes without one: Qt's readers then
// read their file through CancellableDevice. Prints the median time of each
// (ms, after one decode to warm up) for whole decodes and reduced ones (400,
// the grading's sample), and whether the two images are the same bytes.
//   cancellable_decode_bench [--runs N] [FILE...]
//       FILE... (default: run-length BMPs of 1200 x 1200 and 4000 x 4000 made
//       in a temporary folder, the reader Qt reads a byte at a time)
//   cancellable_decode_bench --digest FILE...
//       one line a file and size (whole, 400, 80): a digest of the image
//       decoded through a token nobody cancels and of one decoded without,
//       to compare builds

#include <QColorSpace>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "trace/input/ImageFileDecoder.h"
#include "trace/records/CancelToken.h"

namespace {

// An 8-bit run-length BMP (BI_RLE8) of soft gradients in 216 colours with
// a few flat shapes: runs short in the gradients, long in the shapes.
QByteArray runLengthBmp(int width, int height) {
    QByteArray pixels;
    for (int y = 0; y < height; ++y) {
        const auto index = [&](int x) {
            const int dx = x - width / 2, dy = y - height / 2;
            if (qint64(dx) * dx + qint64(dy) * dy < qint64(width) * width / 16) return 215;
            return (x * 6 / width) * 36 + (y * 6 / height) * 6 + ((x / 7 + y / 5) % 6);
        };
        for (int x = 0; x < width;) {
            const int value = index(x);
            int run = 1;
            while (x + run < width && run < 255 && index(x + run) == value) ++run;
            pixels.append(char(run)).append(char(value));
            x += run;
        }
        pixels.append('\0').append('\0');  // end of line
    }
    pixels.append('\0').append('\1');  // end of bitmap
    const auto put32 = [](QByteArray& out, quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto put16 = [](QByteArray& out, quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    const quint32 offset = 14 + 40 + 256 * 4;
    QByteArray file("BM");
    put32(file, offset + quint32(pixels.size()));
    put32(file, 0);
    put32(file, offset);
    put32(file, 40);
    put32(file, quint32(width));
    put32(file, quint32(height));
    put16(file, 1);
    put16(file, 8);
    put32(file, 1);  // BI_RLE8
    put32(file, quint32(pixels.size()));
    put32(file, 2835);
    put32(file, 2835);
    put32(file, 256);
    put32(file, 0);
    for (int i = 0; i < 256; ++i) {
        const int r = (i / 36) * 51, g = (i / 6 % 6) * 51, b = (i % 6) * 51;
        file.append(char(b)).append(char(g)).append(char(r)).append('\0');
    }
    return file + pixels;
}

double medianMs(int runs, const std::function<void()>& decode) {
    decode();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        decode();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QByteArray digest(const QImage& image) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArray::number(int(image.format())) + ' ' + QByteArray::number(image.width()) + 'x' +
                 QByteArray::number(image.height()) + ' ' + image.colorSpace().iccProfile());
    for (const QRgb c : image.colorTable()) hash.addData(QByteArray::number(c));
    const qsizetype row = (qsizetype(image.width()) * image.depth() + 7) / 8;
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), row));
    return hash.result().toHex().left(16);
}

// The image's digest, or what the decode threw.
template <typename Decode>
QByteArray outcome(const Decode& decode) {
    try {
        return digest(decode());
    } catch (const std::exception& e) {
        return QByteArray("threw ") + e.what();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 7;
    if (args.size() >= 2 && args[0] == u"--runs") {
        runs = std::max(1, args[1].toInt());
        args = args.mid(2);
    }
    if (!args.isEmpty() && args[0] == u"--digest") {
        for (const QString& path : args.mid(1))
            for (const int maxDimension : {0, 400, 80}) {
                const QByteArray through =
                    outcome([&] { return ImageFileDecoder::decode(path, maxDimension, CancelToken()); });
                const QByteArray without =
                    outcome([&] { return ImageFileDecoder::decode(path, maxDimension); });
                std::printf("%s\t%d\t%s\t%s\n", qUtf8Printable(path), maxDimension, through.constData(),
                            without.constData());
            }
        return 0;
    }
    QTemporaryDir dir;
    if (args.isEmpty())
        for (const int side : {1200, 4000}) {
            const QString path = dir.filePath(QStringLiteral("rle8-%1.bmp").arg(side));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(runLengthBmp(side, side)) < 0) return 1;
            args << path;
        }
    std::printf("%-40s %10s %8s %12s %12s %6s\n", "file", "bytes", "size", "token_ms", "no_token_ms", "same");
    for (const QString& path : args) {
        for (const int maxDimension : {0, 400}) {
            const QImage through = ImageFileDecoder::decode(path, maxDimension, CancelToken());
            const QImage without = ImageFileDecoder::decode(path, maxDimension);
            const double token =
                medianMs(runs, [&] { (void)ImageFileDecoder::decode(path, maxDimension, CancelToken()); });
            const double none = medianMs(runs, [&] { (void)ImageFileDecoder::decode(path, maxDimension); });
            std::printf("%-40s %10lld %8s %12.1f %12.1f %6s\n", qUtf8Printable(QFileInfo(path).fileName()),
                        QFileInfo(path).size(), maxDimension ? "400" : "whole", token, none,
                        digest(through) == digest(without) ? "yes" : "NO");
        }
    }
    return 0;
}
