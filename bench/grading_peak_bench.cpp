// What grading a drop costs in memory: every file given is graded
// (ImageSuitability::analyze) and thumbnailed (Thumbnails::makeThumbnail)
// at once, each call on a thread of its own, as a drop of that many images
// asks for. Prints the peak resident growth over a mark taken after a
// warm-up decode of a small file, the wall time, and how many grades and
// thumbnails came back (a reduced decode the process's allowance skips
// gives none). Run one case per process: the peak is the process's own.
//
//   grading_peak_bench [--warm-up SMALL_IMAGE] FILE...
//   grading_peak_bench --made KIND COUNT
//
// bench/drop_bench.sh runs it three times for eight 16-bit 4000x4000 PNGs
// and for six progressive 10000x10000 JPEGs. With --made it writes COUNT
// files of a KIND into a temporary folder (one file under COUNT names) and
// a small one of the kind to warm up with, then grades those:
//   text-png     2000x2000 16-bit RGB PNG with a 150 MB text chunk
//   padded-tiff  2000x2000 RGB TIFF, one Deflate strip padded to 150 MB
//   chunk-bomb   57-byte PNG whose text chunk declares 2 GiB
//   com-jpeg     1000x1000 JPEG with 150 MB of comment segments before
//                its frame header and its first scan
// (the peak lowered to what the process holds once they are made). With
// GRADING_PEAK_KEEP=1 the folder stays, named on standard error, so that
// an older build's bench can grade the same files by name.
// It uses only calls that older builds have too, so one source measures
// both sides of a comparison.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/Thumbnails.h"
#include "settings/ConversionSettings.h"
#include "trace/input/ImageSuitability.h"
#include "trace/input/TraceMemoryBudget.h"
#include "trace/tools/PNGEncoder.h"

namespace {

constexpr qint64 kBesideBytes = qint64(150) << 20;

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray bigEndian(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A 16-bit RGB PNG of soft ramps with a text chunk of `text` bytes.
QByteArray textPng(int side, qint64 text) {
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    QByteArray header = bigEndian(quint32(side)) + bigEndian(quint32(side));
    header.append(char(16)).append(char(2)).append(3, '\0');
    PNGEncoder::appendChunk(file, "IHDR", header);
    if (text > 0) PNGEncoder::appendChunk(file, "tEXt", QByteArray("Comment\0", 8) + QByteArray(text, 'a'));
    QByteArray raw;
    raw.reserve(qsizetype(side) * (side * 6 + 1));
    for (int y = 0; y < side; ++y) {
        raw.append('\0');
        for (int x = 0; x < side; ++x)
            for (const int v : {x * 65535 / side, y * 65535 / side, 30000})
                raw.append(char(v >> 8)).append(char(v));
    }
    PNGEncoder::appendChunk(file, "IDAT", PNGEncoder::deflate(raw));
    PNGEncoder::appendChunk(file, "IEND", QByteArray());
    return file;
}

// An RGB TIFF in one Deflate strip followed by `padding` bytes its byte
// count takes in.
QByteArray paddedTiff(int side, qint64 padding) {
    QByteArray raw;
    raw.reserve(qsizetype(side) * side * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            raw.append(char(x)).append(char(y)).append(char((x / 64 + y / 64) * 40));
    const QByteArray strip = PNGEncoder::deflate(raw) + QByteArray(padding, '\0');
    const auto little = [](quint32 value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xff));
        return out;
    };
    const quint32 bitsAt = quint32(8 + strip.size()), directoryAt = bitsAt + 6;
    QByteArray file =
        QByteArray("II*\0", 4) + little(directoryAt, 4) + strip + little(8, 2) + little(8, 2) + little(8, 2);
    const quint32 entries[][4] = {{256, 4, 1, quint32(side)},
                                  {257, 4, 1, quint32(side)},
                                  {258, 3, 3, bitsAt},
                                  {259, 3, 1, 8},
                                  {262, 3, 1, 2},
                                  {273, 4, 1, 8},
                                  {277, 3, 1, 3},
                                  {278, 4, 1, quint32(side)},
                                  {279, 4, 1, quint32(strip.size())},
                                  {284, 3, 1, 1}};
    file += little(std::size(entries), 2);
    for (const auto& e : entries) {
        file += little(e[0], 2) + little(e[1], 2) + little(e[2], 4);
        file += e[1] == 3 && e[2] == 1 ? little(e[3], 2) + little(0, 2) : little(e[3], 4);
    }
    return file + little(0, 4);
}

// 16 x 16 RGB, its text chunk declaring 2 GiB: 57 bytes.
QByteArray chunkBomb() {
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    QByteArray header = bigEndian(16) + bigEndian(16);
    header.append(char(8)).append(char(2)).append(3, '\0');
    PNGEncoder::appendChunk(file, "IHDR", header);
    return file + bigEndian(0x7fffffff) + "tEXt" + QByteArray("keyword\0xxxxxxxx", 16);
}

// A side x side JPEG of soft ramps written by Qt, with `comments` bytes of
// comment segments (65,533 bytes each at most) half after its start, half
// before its first scan.
QByteArray commentedJpeg(int side, qint64 comments) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qRgb(x * 255 / side, y * 255 / side, (x / 64 + y / 64) * 40));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "jpeg").write(image)) return {};
    const auto segments = [](qint64 bytes) {
        QByteArray out;
        for (qint64 done = 0; done < bytes; done += 65533) {
            const int length = int(std::min<qint64>(65533, bytes - done));
            out.append(char(0xff))
                .append(char(0xfe))
                .append(char((length + 2) >> 8))
                .append(char((length + 2) & 0xff));
            out.append(QByteArray(length, 'c'));
        }
        return out;
    };
    const qsizetype scan = jpeg.indexOf("\xff\xda");
    if (scan < 0) return {};
    return jpeg.left(2) + segments(comments / 2) + jpeg.mid(2, scan - 2) + segments(comments - comments / 2) +
           jpeg.mid(scan);
}

// Writes `count` names of one file of `kind` into `folder`, and a small
// file of the kind; the names first, the small file last. Empty for an
// unknown kind or a failed write.
QStringList madeFiles(const QString& folder, const QString& kind, int count) {
    QByteArray large, small;
    QString suffix = QStringLiteral("png");
    if (kind == u"text-png") {
        large = textPng(2000, kBesideBytes);
        small = textPng(48, 0);
    } else if (kind == u"padded-tiff") {
        large = paddedTiff(2000, kBesideBytes);
        small = paddedTiff(48, 0);
        suffix = QStringLiteral("tif");
    } else if (kind == u"chunk-bomb") {
        large = chunkBomb();
        small = textPng(48, 0);
    } else if (kind == u"com-jpeg") {
        large = commentedJpeg(1000, kBesideBytes);
        small = commentedJpeg(48, 0);
        suffix = QStringLiteral("jpg");
    } else {
        return {};
    }
    const QString first = folder + QStringLiteral("/made-0.") + suffix;
    const QString warmUp = folder + QStringLiteral("/small.") + suffix;
    if (large.isEmpty() || !writeBytes(first, large) || !writeBytes(warmUp, small)) return {};
    QStringList files{first};
    for (int i = 1; i < count; ++i) {
        const QString name =
            folder + QStringLiteral("/made-") + QString::number(i) + QStringLiteral(".") + suffix;
        if (::link(QFile::encodeName(first).constData(), QFile::encodeName(name).constData()) != 0) return {};
        files.append(name);
    }
    return files << warmUp;
}

// The process's peak resident memory (VmHWM), which resetPeak lowers to
// what it holds now.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Lets every thread start its call at the same moment.
class StartLine {
public:
    void wait() {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_open; });
    }
    void open() {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList files = QGuiApplication::arguments().mid(1);
    QString warmUp;
    QTemporaryDir made;
    const bool making = files.size() == 3 && files.first() == u"--made";
    if (making) {
        files = madeFiles(made.path(), files.at(1), files.at(2).toInt());
        if (files.isEmpty()) {
            std::fprintf(stderr, "cannot make %s files\n",
                         qUtf8Printable(QGuiApplication::arguments().at(2)));
            return 1;
        }
        warmUp = files.takeLast();
        if (qEnvironmentVariableIntValue("GRADING_PEAK_KEEP") == 1) {
            made.setAutoRemove(false);
            std::fprintf(stderr, "made files kept in %s\n", qUtf8Printable(made.path()));
        }
    } else if (files.size() >= 2 && files.first() == u"--warm-up") {
        warmUp = files.at(1);
        files = files.mid(2);
    }
    if (files.isEmpty()) {
        std::fprintf(stderr,
                     "usage: grading_peak_bench [--warm-up SMALL_IMAGE] FILE...\n"
                     "       grading_peak_bench --made text-png|padded-tiff|chunk-bomb|com-jpeg COUNT\n");
        return 2;
    }

    const ConversionSettings settings = ConversionSettings::defaults();
    const qint64 budget = TraceMemoryBudget::systemBudget();
    // The image plugins and the first-use allocations are loaded before the mark.
    if (!warmUp.isEmpty()) {
        if (QImage(warmUp).isNull()) {
            std::fprintf(stderr, "cannot read the warm-up image %s\n", qUtf8Printable(warmUp));
            return 1;
        }
        (void)ImageSuitability::analyze(warmUp, settings, budget);
        (void)Thumbnails::makeThumbnail(warmUp, settings, budget);
    }

    // Made files were built in memory: their making is not measured.
    if (making) {
        malloc_trim(0);
        resetPeak();
    }

    StartLine start;
    std::atomic<int> graded{0};
    std::atomic<int> thumbnailed{0};
    std::vector<std::thread> threads;
    threads.reserve(size_t(files.size()) * 2);
    for (const QString& path : files) {
        threads.emplace_back([&, path] {
            start.wait();
            if (ImageSuitability::analyze(path, settings, budget)) ++graded;
        });
        threads.emplace_back([&, path] {
            start.wait();
            if (Thumbnails::makeThumbnail(path, settings, budget)) ++thumbnailed;
        });
    }

    const long mark = peakResidentKiB();
    const auto began = std::chrono::steady_clock::now();
    start.open();
    for (std::thread& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const long peak = peakResidentKiB();

    std::printf("files=%lld peak_growth_mib=%.1f wall_s=%.3f graded=%d thumbnails=%d budget_mib=%lld\n",
                static_cast<long long>(files.size()), double(peak - mark) / 1024.0, seconds, graded.load(),
                thumbnailed.load(), static_cast<long long>(budget >> 20));
    return 0;
}
