// What a reduced decode (grading at 400, thumbnails at 80) is charged
// against what it really holds: for each format and depth, the cost from
// the header (TraceMemoryBudget::checkReducedDecodingFile), the peak growth
// of a process of its own over the decode (the peak reset first, after a
// decode of a small file of the same kind has loaded the plugins), their
// ratio, and the time of one decode (the best of three). The files are made
// in a temporary folder; PLUMET_REDUCED_DECODE_FILES adds others, separated
// by ':', each as FILE,SMALL where SMALL is a small file of the same kind to
// warm up with (a HEIF photo, say: nothing here writes one).
//   reduced_decode_bench            every case at 400 and 80
//   reduced_decode_bench NAME...    the cases whose name contains one of these

#include <QColorSpace>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ProcessMemory.h"
#include "settings/ConversionSettings.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/input/TraceMemoryBudget.h"
#include "trace/tools/PNGEncoder.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kWidth = 5000;
constexpr int kHeight = 4000;

// Soft gradients with a few hard edges: what photos and drawings both have,
// and small enough compressed.
QImage picture(int width, int height, QImage::Format format, bool alpha) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int a = alpha ? 255 - (x * 200 / width) : 255;
            line[x] = qRgba(x * 255 / width, y * 255 / height, ((x / 64 + y / 64) & 1) ? 200 : 40, a);
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(220, 40, 90, alpha ? 160 : 255));
    painter.drawEllipse(QRect(width / 5, height / 5, width / 2, height / 2));
    painter.end();
    return image.convertToFormat(format);
}

bool save(const QImage& image, const QString& path, const char* format, int quality = -1,
          int compression = -1) {
    QImageWriter writer(path, format);
    if (quality >= 0) writer.setQuality(quality);
    if (compression >= 0) writer.setCompression(compression);
    return writer.write(image);
}

// Qt writes no GIF: one frame of 256 greys, every code a literal (9 bits,
// a clear code before the table would need a tenth).
bool writeGif(const QString& path, int width, int height) {
    QByteArray gif("GIF89a");
    const auto word = [&gif](int v) { gif.append(char(v & 0xff)).append(char(v >> 8)); };
    word(width);
    word(height);
    gif.append(char(0xf7)).append('\0').append('\0');
    for (int i = 0; i < 256; ++i) gif.append(char(i)).append(char(i)).append(char(255 - i));
    gif.append(',');
    word(0);
    word(0);
    word(width);
    word(height);
    gif.append('\0').append(char(8));
    QByteArray codes;
    quint32 accumulator = 0;
    int bits = 0;
    const auto put = [&](int code) {
        accumulator |= quint32(code) << bits;
        for (bits += 9; bits >= 8; bits -= 8, accumulator >>= 8) codes.append(char(accumulator & 0xff));
    };
    qint64 sinceClear = 250;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (++sinceClear > 250) {
                put(256);
                sinceClear = 0;
            }
            put(((x / 16) ^ (y / 16)) & 0xff);
        }
    put(257);
    if (bits > 0) codes.append(char(accumulator & 0xff));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append(char(block.size())).append(block);
    }
    gif.append('\0').append(';');
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(gif) == gif.size();
}

// An interlaced PNG (Qt writes none): 8-bit RGB, Adam7, unfiltered.
bool writeInterlacedPng(const QString& path, int width, int height) {
    const QImage image = picture(width, height, QImage::Format_RGB888, false);
    static const int start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static const int step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    QByteArray raw;
    for (int pass = 0; pass < 7; ++pass) {
        if (start[pass][0] >= width || start[pass][1] >= height) continue;
        for (int y = start[pass][1]; y < height; y += step[pass][1]) {
            raw.append('\0');
            const uchar* line = image.constScanLine(y);
            for (int x = start[pass][0]; x < width; x += step[pass][0])
                raw.append(reinterpret_cast<const char*>(line + 3 * x), 3);
        }
    }
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8;
    header[9] = 2;
    header[12] = 1;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    PNGEncoder::appendChunk(png, "IHDR", header);
    PNGEncoder::appendChunk(png, "IDAT", PNGEncoder::deflate(raw));
    PNGEncoder::appendChunk(png, "IEND", QByteArray());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
}

// An uncompressed 8-bit RGB TIFF in a single strip (Qt writes strips of a
// few megabytes): libtiff reads the whole strip into a buffer of its own.
bool writeSingleStripTiff(const QString& path, int width, int height) {
    const QImage image = picture(width, height, QImage::Format_RGB888, false);
    QByteArray tiff("II*\0", 4);
    const auto put = [&tiff](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i) tiff.append(char((value >> (8 * i)) & 0xff));
    };
    const quint32 stripBytes = quint32(width) * 3 * quint32(height);
    const int entries = 10;
    const quint32 bitsAt = 8 + 2 + 12 * entries + 4, dataAt = bitsAt + 6;
    put(8, 4);
    put(entries, 2);
    const auto entry = [&](int tag, int type, quint32 count, quint32 value) {
        put(quint32(tag), 2);
        put(quint32(type), 2);
        put(count, 4);
        put(value, 4);
    };
    entry(256, 4, 1, quint32(width));
    entry(257, 4, 1, quint32(height));
    entry(258, 3, 3, bitsAt);  // 8, 8, 8
    entry(259, 3, 1, 1);       // no compression
    entry(262, 3, 1, 2);       // RGB
    entry(273, 4, 1, dataAt);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, quint32(height));
    entry(279, 4, 1, stripBytes);
    entry(284, 3, 1, 1);
    put(0, 4);
    put(8, 2);
    put(8, 2);
    put(8, 2);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(tiff) != tiff.size()) return false;
    for (int y = 0; y < height; ++y)
        if (file.write(reinterpret_cast<const char*>(image.constScanLine(y)), width * 3) != width * 3)
            return false;
    return true;
}

struct Case {
    const char* name;
    const char* suffix;
    std::function<bool(const QString&, int, int)> write;
};

std::vector<Case> cases() {
    using F = QImage::Format;
    const auto qt = [](F format, bool alpha, const char* type, int quality = -1, int compression = -1) {
        return [=](const QString& path, int w, int h) {
            return save(picture(w, h, format, alpha), path, type, quality, compression);
        };
    };
    return {
        {"BMP 24-bit", "bmp", qt(F::Format_RGB32, false, "bmp")},
        {"BMP 8-bit palette", "bmp", qt(F::Format_Indexed8, false, "bmp")},
        {"TIFF RGB LZW", "tif", qt(F::Format_RGB32, false, "tiff", -1, 1)},
        {"TIFF RGB uncompressed", "tif", qt(F::Format_RGB32, false, "tiff")},
        {"TIFF RGB single strip", "tif", writeSingleStripTiff},
        {"TIFF RGBA LZW", "tif", qt(F::Format_ARGB32, true, "tiff", -1, 1)},
        {"TIFF grey LZW", "tif", qt(F::Format_Grayscale8, false, "tiff", -1, 1)},
        {"TIFF 16-bit RGBA LZW", "tif", qt(F::Format_RGBA64, true, "tiff", -1, 1)},
        {"TIFF 16-bit grey LZW", "tif", qt(F::Format_Grayscale16, false, "tiff", -1, 1)},
        {"TIFF RGB rotated", "tif",
         [](const QString& path, int w, int h) {
             QImageWriter writer(path, "tiff");
             writer.setCompression(1);
             writer.setTransformation(QImageIOHandler::TransformationRotate90);
             return writer.write(picture(w, h, QImage::Format_RGB32, false));
         }},
        {"WebP lossy", "webp", qt(F::Format_RGB32, false, "webp", 80)},
        {"WebP lossy alpha", "webp", qt(F::Format_ARGB32, true, "webp", 80)},
        {"WebP lossless", "webp", qt(F::Format_RGB32, false, "webp", 100)},
        {"GIF", "gif", writeGif},
        {"PNG 8-bit RGBA", "png", qt(F::Format_ARGB32, true, "png")},
        {"PNG 8-bit RGB interlaced", "png", writeInterlacedPng},
        {"PNG 16-bit RGBA", "png", qt(F::Format_RGBA64, true, "png")},
        {"PNG 16-bit grey", "png", qt(F::Format_Grayscale16, false, "png")},
        {"PNG 8-bit grey", "png", qt(F::Format_Grayscale8, false, "png")},
        {"PNG palette", "png", qt(F::Format_Indexed8, false, "png")},
        {"PNG 8-bit RGB Display P3", "png",
         [](const QString& path, int w, int h) {
             QImage image = picture(w, h, QImage::Format_RGB32, false);
             image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
             return image.save(path, "png");
         }},
        {"JPEG baseline", "jpg", qt(F::Format_RGB32, false, "jpeg", 90)},
    };
}

// In the process the parent starts: the warm-up file decoded, the peak
// reset, the file decoded; prints the peak growth, then the best time of
// three more decodes, in milliseconds.
int measure(const QString& path, const QString& warmUp, int maxDimension) {
    try {
        // Reduced, so that the same code runs.
        ImageFileDecoder::decode(warmUp, 16);
        std::ofstream("/proc/self/clear_refs") << "5";
        const double start = bench::statusMiB("VmRSS");
        const QImage first = ImageFileDecoder::decode(path, maxDimension);
        const double growth = bench::statusMiB("VmHWM") - start;
        if (first.isNull()) return 1;
        double best = std::numeric_limits<double>::max();
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer timer;
            timer.start();
            const QImage again = ImageFileDecoder::decode(path, maxDimension);
            best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("%.3f %.1f\n", growth, best);
        return 0;
    } catch (...) {
        return 2;
    }
}

void report(const QString& name, const QString& path, const QString& warmUp) {
    const ConversionSettings& settings = ConversionSettings::defaults();
    const qint64 unlimited = std::numeric_limits<qint64>::max();
    for (const int side : {400, 80}) {
        qint64 cost = -1;
        try {
            cost = TraceMemoryBudget::checkReducedDecodingFile(path, side, settings, unlimited);
        } catch (...) {
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--measure"), path, warmUp, QString::number(side)});
        child.waitForFinished(-1);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (child.exitCode() != 0 || figures.size() != 2) {
            std::printf("%-28s %4d  decode failed\n", qPrintable(name), side);
            continue;
        }
        const double growth = figures[0].toDouble();
        const double costMiB = double(cost) / (1 << 20);
        std::printf("%-28s %4d %10.2f %10.2f %7.2f %9.1f\n", qPrintable(name), side, costMiB, growth,
                    growth > 0 ? costMiB / growth : 0.0, figures[1].toDouble());
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == QStringLiteral("--measure"))
        return measure(args[1], args[2], args[3].toInt());

    QTemporaryDir dir;
    std::printf("%-28s %4s %10s %10s %7s %9s\n", "file", "side", "cost MiB", "peak MiB", "ratio", "ms");
    for (const Case& c : cases()) {
        const QString name = QString::fromLatin1(c.name);
        if (!args.isEmpty() && std::none_of(args.begin(), args.end(), [&](const QString& a) {
                return name.contains(a, Qt::CaseInsensitive);
            }))
            continue;
        const QString path = dir.filePath(u"big.%1"_s.arg(QLatin1String(c.suffix)));
        const QString warmUp = dir.filePath(u"small.%1"_s.arg(QLatin1String(c.suffix)));
        if (!c.write(path, kWidth, kHeight) || !c.write(warmUp, 48, 32)) {
            std::printf("%-28s cannot be written\n", c.name);
            continue;
        }
        report(name, path, warmUp);
        std::fflush(stdout);
    }
    for (const QString& entry :
         qEnvironmentVariable("PLUMET_REDUCED_DECODE_FILES").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QStringList paths = entry.split(QLatin1Char(','));
        report(QFileInfo(paths.first()).fileName(), paths.first(), paths.last());
    }
    return 0;
}
