#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>

#include "memory/Sanitized.h"
#include "support/ChildProcess.h"
#include "support/HugePng.h"
#include "trace/input/DecodeAllowance.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/input/TraceMemoryBudget.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kWidth = 5000;
constexpr int kHeight = 4000;

// The kernel counts a process's resident pages on each core and adds them
// to the figures it reports in batches (of 32 pages, or twice the cores
// where there are more than 16): on one core, a figure lags by less than a
// batch, which matters for the decodes that hold a few hundred kilobytes.
const qint64 kCountLag = std::max<qint64>(32, 2 * sysconf(_SC_NPROCESSORS_CONF)) * sysconf(_SC_PAGESIZE);

// A 24-bit BMP written a row at a time: its pixels never exist in memory.
bool writeBmp(const QString& path, int width, int height) {
    const qint64 rowBytes = (qint64(width) * 3 + 3) / 4 * 4;
    QByteArray head(54, '\0');
    const auto put = [&head](int at, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i) head[at + i] = char((value >> (8 * i)) & 0xff);
    };
    head[0] = 'B';
    head[1] = 'M';
    put(2, quint32(54 + rowBytes * height), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, quint32(width), 4);
    put(22, quint32(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size()) return false;
    QByteArray row(rowBytes, '\0');
    for (int x = 0; x < width; ++x) row.replace(3 * x, 3, "\x30\x90\xd0", 3);
    for (int y = 0; y < height; ++y)
        if (file.write(row) != row.size()) return false;
    return true;
}

// A flat image in a format Qt writes.
std::function<bool(const QString&, int, int)> qtWritten(const char* format, int compression, int quality) {
    return [=](const QString& path, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(208, 144, 48));
        QImageWriter writer(path, format);
        if (compression >= 0) writer.setCompression(compression);
        if (quality >= 0) writer.setQuality(quality);
        return writer.write(image);
    };
}

// A flat PNG of this depth and colour type, one row `row` (of the width
// given) repeated; a palette image has a palette with transparency.
std::function<bool(const QString&, int, int)> flatPng(int depth, int colourType,
                                                      std::function<QByteArray(int)> row) {
    return [=](const QString& path, int width, int height) {
        QList<std::pair<QByteArray, QByteArray>> chunks;
        if (colourType == 3)
            chunks = {{"PLTE", QByteArray::fromHex("ff000000ff000000ff")},
                      {"tRNS", QByteArray::fromHex("ff80")}};
        return test_support::writeHugePng(path, quint32(width), quint32(height), depth, colourType,
                                          row(width), chunks);
    };
}

}  // namespace

// Run in a child process of its own (see the test below): a small file of
// the same kind is decoded reduced first so that its plugin, libraries and
// code are loaded, then the peak is reset and marked, and the file is
// decoded reduced as the parent says.
TEST(ReducedDecodeCost, DISABLED_DecodeInAChild) {
    // On one core, so that the counts of resident pages lag by one batch at
    // most (see kCountLag).
    cpu_set_t core;
    CPU_ZERO(&core);
    CPU_SET(sched_getcpu(), &core);
    ASSERT_EQ(sched_setaffinity(0, sizeof core, &core), 0);
    const int side = qEnvironmentVariableIntValue("PLUMET_TEST_SIDE");
    ImageFileDecoder::decode(qEnvironmentVariable("PLUMET_TEST_WARM_UP"), 16);
    // The peak so far becomes the memory held now.
    std::ofstream("/proc/self/clear_refs") << "5";
    ASSERT_TRUE(test_support::writePeakMark(qEnvironmentVariable("PLUMET_TEST_PEAK_FILE")));
    const QSize size = ImageFileDecoder::decode(qEnvironmentVariable("PLUMET_TEST_DECODE"), side).size();
    const bool reduced = std::max(size.width(), size.height()) == side;
    // Ends at once: the code the test program runs at its end would count
    // in the peak of a decode that holds little.
    std::fflush(nullptr);
    std::_Exit(reduced ? 0 : 3);
}

// What a reduced decode of a 5000 x 4000 image is charged from the header
// (grading at 400, thumbnails at 80) is at least what it really holds at
// its peak, in a process of its own, and at most twice that: BMP, TIFF and
// WebP decoded whole at 4 bytes a pixel and reduced without a converted
// copy, well within the allowance; 16-bit, grey and palette PNGs reduced
// while they are read.
TEST(ReducedDecodeCost, ACostIsWhatTheDecodeHoldsAndAtMostTwice) {
    struct Case {
        const char* what;
        const char* suffix;
        std::function<bool(const QString&, int, int)> write;
    };
    const Case cases[] = {
        {"8-bit BMP", "bmp", writeBmp},
        {"8-bit TIFF", "tif", qtWritten("tiff", 1, -1)},
        {"8-bit WebP", "webp", qtWritten("webp", -1, 80)},
        {"16-bit RGBA PNG", "png",
         flatPng(16, 6, [](int width) { return QByteArray(8 * qsizetype(width), '\x60'); })},
        {"8-bit grey PNG", "png", flatPng(8, 0, [](int width) { return QByteArray(width, '\x60'); })},
        {"palette PNG", "png", flatPng(8, 3, [](int width) { return QByteArray(width, '\x01'); })},
    };
    QTemporaryDir dir;
    const qint64 unlimited = std::numeric_limits<qint64>::max();
    const QString peakFile = dir.filePath(u"peak"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(u"large."_s + QLatin1String(c.suffix));
        const QString small = dir.filePath(u"small."_s + QLatin1String(c.suffix));
        ASSERT_TRUE(c.write(path, kWidth, kHeight) && c.write(small, 48, 32));
        // The child's peak counts from what this process holds when it starts it.
        malloc_trim(0);
        for (const int side : {400, 80}) {
            SCOPED_TRACE(side);
            const qint64 cost = TraceMemoryBudget::checkReducedDecodingFile(
                path, side, ConversionSettings::defaults(), unlimited);
            // Several fit the shared allowance at once.
            EXPECT_LT(cost, DecodeAllowance::kCapacity / 2);
            QFile::remove(peakFile);
            const test_support::ChildRun run = test_support::runThisTestInAChild(
                "ReducedDecodeCost.DISABLED_DecodeInAChild", {{"PLUMET_TEST_DECODE", path},
                                                              {"PLUMET_TEST_WARM_UP", small},
                                                              {"PLUMET_TEST_SIDE", QString::number(side)},
                                                              {"PLUMET_TEST_PEAK_FILE", peakFile}});
            ASSERT_EQ(run.exitCode, 0) << run.output;
            const uint64_t start = test_support::readPeakMark(peakFile);
            ASSERT_GT(start, 0u) << run.output;
            // The sanitizer's allocator keeps what is freed for a while.
            if (PLUMET_SANITIZED) continue;
            const qint64 growth = qint64(run.peakBytes) - qint64(start);
            EXPECT_GE(cost + kCountLag, growth) << "the peak grew by " << growth;
            EXPECT_LE(cost, 2 * (growth + kCountLag)) << "the peak grew by " << growth;
        }
    }
}
