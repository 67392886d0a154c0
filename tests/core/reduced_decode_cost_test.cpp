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
#include <optional>
#include <utility>

#include "memory/Sanitized.h"
#include "shell/AsyncIconLoader.h"
#include "support/ChildProcess.h"
#include "support/HugePng.h"
#include "support/PngChunkBomb.h"
#include "support/PngFiles.h"
#include "trace/errors/PipelineError.h"
#include "trace/input/DecodeAllowance.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/input/PngRowReader.h"
#include "trace/input/TraceMemoryBudget.h"
#include "trace/tools/PNGEncoder.h"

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

// A 2000 x 2000 (or the size given) RGB TIFF, Deflate-coded in a single
// strip followed by `padding` bytes the strip's byte count takes in, with
// an ICC profile tag of `profile` bytes (none for 0).
bool writeTiff(const QString& path, int width, int height, qint64 padding, qint64 profile) {
    QByteArray raw;
    raw.reserve(qsizetype(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            raw.append(char(x)).append(char(y)).append(char((x / 64 + y / 64) * 40));
    QByteArray strip = PNGEncoder::deflate(raw);
    raw.clear();
    strip.append(QByteArray(padding, '\0'));
    QByteArray file("II*\0\0\0\0\0", 8);
    const auto put = [](QByteArray& to, quint64 value, int bytes) {
        for (int i = 0; i < bytes; ++i) to.append(char((value >> (8 * i)) & 0xff));
    };
    const qint64 stripAt = file.size();
    file += strip;
    const qint64 bitsAt = file.size();
    for (int sample = 0; sample < 3; ++sample) put(file, 8, 2);
    const qint64 profileAt = file.size();
    file.append(QByteArray(profile, 'p'));
    const qint64 directoryAt = file.size();
    struct Entry {
        int tag, type;
        quint32 count, value;
    };
    QList<Entry> entries = {{256, 4, 1, quint32(width)},
                            {257, 4, 1, quint32(height)},
                            {258, 3, 3, quint32(bitsAt)},
                            {259, 3, 1, 8},
                            {262, 3, 1, 2},
                            {273, 4, 1, quint32(stripAt)},
                            {277, 3, 1, 3},
                            {278, 4, 1, quint32(height)},
                            {279, 4, 1, quint32(strip.size())},
                            {284, 3, 1, 1}};
    if (profile > 0) entries.append({34675, 7, quint32(profile), quint32(profileAt)});
    put(file, quint64(entries.size()), 2);
    for (const Entry& e : entries) {
        put(file, quint64(e.tag), 2);
        put(file, quint64(e.type), 2);
        put(file, e.count, 4);
        put(file, e.value, e.type == 3 && e.count == 1 ? 2 : 4);
        if (e.type == 3 && e.count == 1) put(file, 0, 2);
    }
    put(file, 0, 4);
    file[4] = char(directoryAt & 0xff);
    file[5] = char((directoryAt >> 8) & 0xff);
    file[6] = char((directoryAt >> 16) & 0xff);
    file[7] = char((directoryAt >> 24) & 0xff);
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size();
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

namespace {

// How much a reduced decode of `path` to `side` grew the peak of a child
// of its own (DISABLED_DecodeInAChild, warmed up on `small`). None where the
// sanitizer's allocator, keeping what is freed, blurs it, or when the child
// failed (a failure of the calling test then).
std::optional<qint64> decodeGrowthInAChild(const QString& path, const QString& small, int side,
                                           const QString& peakFile) {
    QFile::remove(peakFile);
    const test_support::ChildRun run = test_support::runThisTestInAChild(
        "ReducedDecodeCost.DISABLED_DecodeInAChild", {{"PLUMET_TEST_DECODE", path},
                                                      {"PLUMET_TEST_WARM_UP", small},
                                                      {"PLUMET_TEST_SIDE", QString::number(side)},
                                                      {"PLUMET_TEST_PEAK_FILE", peakFile}});
    const uint64_t start = test_support::readPeakMark(peakFile);
    if (run.exitCode != 0 || start == 0) {
        ADD_FAILURE() << "the child's decode failed (exit " << run.exitCode << "):\n" << run.output;
        return std::nullopt;
    }
    if (PLUMET_SANITIZED) return std::nullopt;
    return qint64(run.peakBytes) - qint64(start);
}

}  // namespace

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
            const std::optional<qint64> measured = decodeGrowthInAChild(path, small, side, peakFile);
            if (!measured) continue;
            const qint64 growth = *measured;
            EXPECT_GE(cost + kCountLag, growth) << "the peak grew by " << growth;
            EXPECT_LE(cost, 2 * (growth + kCountLag)) << "the peak grew by " << growth;
        }
    }
}

// Some 64 MiB a reader holds beside the pixels: enough to stand out of
// what the decodes of these images hold otherwise.
constexpr qint64 kBesideBytes = qint64(64) << 20;

// What a reader holds beside the pixels is charged too, or not held: a
// long text chunk in a PNG reduced while it is read (by PngRowReader for a
// 16-bit file, by Qt's reader for 8-bit RGB) or decoded whole; a TIFF strip
// padded far past its coded data, and a long ICC profile in a TIFF.
TEST(ReducedDecodeCost, ACostCoversWhatTheReaderHoldsBesideThePixels) {
    const auto textPng = [](int depth, int colourType, int samples) {
        return [=](const QString& path, int width, int height, qint64 beside) {
            const QByteArray text = QByteArray("Comment\0", 8) + QByteArray(beside, 'a');
            return test_support::writeHugePng(path, quint32(width), quint32(height), depth, colourType,
                                              QByteArray(qsizetype(width) * samples * depth / 8, '\x60'),
                                              {{"tEXt", text}});
        };
    };
    struct Case {
        const char* what;
        const char* suffix;
        std::function<bool(const QString&, int, int, qint64)> write;
        int side;
    };
    const Case cases[] = {
        {"16-bit PNG with a long text chunk", "png", textPng(16, 2, 3), 400},
        {"8-bit RGB PNG with a long text chunk", "png", textPng(8, 2, 3), 400},
        {"8-bit RGB PNG with a long text chunk, whole", "png", textPng(8, 2, 3), 2000},
        {"TIFF with a padded strip", "tif",
         [](const QString& path, int width, int height, qint64 beside) {
             return writeTiff(path, width, height, beside, 0);
         },
         400},
        {"TIFF with a long ICC profile", "tif",
         [](const QString& path, int width, int height, qint64 beside) {
             return writeTiff(path, width, height, 0, beside);
         },
         400},
    };
    QTemporaryDir dir;
    const qint64 unlimited = std::numeric_limits<qint64>::max();
    const QString peakFile = dir.filePath(u"peak"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(u"beside."_s + QLatin1String(c.suffix));
        const QString small = dir.filePath(u"small."_s + QLatin1String(c.suffix));
        ASSERT_TRUE(c.write(path, 2000, 2000, kBesideBytes) && c.write(small, 48, 32, 0));
        malloc_trim(0);
        const qint64 cost = TraceMemoryBudget::checkReducedDecodingFile(
            path, c.side, ConversionSettings::defaults(), unlimited);
        const std::optional<qint64> measured = decodeGrowthInAChild(path, small, c.side, peakFile);
        if (!measured) continue;
        const qint64 growth = *measured;
        EXPECT_GE(cost + kCountLag, growth) << "the peak grew by " << growth;
    }
}

// A JPEG whose comment segments run to 64 MiB around a small picture (as
// an EXIF orientation, which stays) is read without them: its reduced
// decode grows the peak by a fraction of them, and every decode gives the
// picture's own pixels, the same size from the header.
TEST(ReducedDecodeCost, CommentsAroundAJpegAreNotHeld) {
    const QByteArray plain = test_support::jpegPicture(1200, 900);
    const QByteArray commented = test_support::jpegWithComments(plain, kBesideBytes);
    ASSERT_GT(commented.size(), kBesideBytes);
    QTemporaryDir dir;
    const QString plainPath = dir.filePath(u"plain.jpg"_s);
    const QString path = dir.filePath(u"commented.jpg"_s);
    const QString small = dir.filePath(u"small.jpg"_s);
    for (const auto& [to, bytes] : {std::pair{plainPath, plain}, std::pair{path, commented},
                                    std::pair{small, test_support::jpegPicture(48, 32)}}) {
        QFile file(to);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    malloc_trim(0);
    if (const std::optional<qint64> growth =
            decodeGrowthInAChild(path, small, 400, dir.filePath(u"peak"_s))) {
        EXPECT_LT(*growth, kBesideBytes / 4);
    }

    EXPECT_EQ(ImageFileDecoder::probeSize(path), QSize(900, 1200));
    EXPECT_EQ(ImageFileDecoder::probeSize(commented), QSize(900, 1200));
    const std::optional<ImageFileDecoder::ReducedDecode> probe =
        ImageFileDecoder::probeReducedDecode(path, 400);
    ASSERT_TRUE(probe);
    EXPECT_LT(probe->bytes, kBesideBytes / 4);
    EXPECT_EQ(ImageFileDecoder::decode(path), ImageFileDecoder::decode(plainPath));
    EXPECT_EQ(ImageFileDecoder::decode(commented), ImageFileDecoder::decode(plain));
    EXPECT_EQ(ImageFileDecoder::decode(path, 400), ImageFileDecoder::decode(plainPath, 400));
}

namespace {

// A reader of a PNG in a child (see the test below), as PLUMET_TEST_READER
// names it.
bool readerRefuses(const QString& reader, const QString& path) {
    try {
        if (reader == u"costing") {
            TraceMemoryBudget::checkReducedDecodingFile(path, 400, ConversionSettings::defaults(),
                                                        std::numeric_limits<qint64>::max());
            return false;
        }
        if (reader == u"size") return !ImageFileDecoder::probeSize(path);
        if (reader == u"trace") return ImageFileDecoder::decode(path).isNull();
        if (reader == u"reduced") return ImageFileDecoder::decode(path, 8).isNull();
        if (reader == u"preview") {
            QFile file(path);
            return !file.open(QIODevice::ReadOnly) || ImageFileDecoder::decode(file.readAll()).isNull();
        }
        if (reader == u"icon") {
            QFile file(path);
            return !file.open(QIODevice::ReadOnly) || AsyncIconLoader::decode(file.readAll()).isNull();
        }
        if (reader == u"rows") {
            QFile file(path);
            QString why;
            return !file.open(QIODevice::ReadOnly) ||
                   PngRowReader::decode(file, QSize(16, 16), QSize(8, 8), why).isNull();
        }
    } catch (const PipelineError&) {
        return true;
    }
    return false;
}

}  // namespace

// Run in a child process of its own (see the test below): a small PNG is
// decoded first so that the plugins and libraries are loaded, then the
// peak is reset and marked, and the file is read as the parent says.
TEST(PngChunkBomb, DISABLED_ReadInAChild) {
    ImageFileDecoder::decode(qEnvironmentVariable("PLUMET_TEST_WARM_UP"), 8);
    std::ofstream("/proc/self/clear_refs") << "5";
    ASSERT_TRUE(test_support::writePeakMark(qEnvironmentVariable("PLUMET_TEST_PEAK_FILE")));
    const bool refused =
        readerRefuses(qEnvironmentVariable("PLUMET_TEST_READER"), qEnvironmentVariable("PLUMET_TEST_DECODE"));
    std::fflush(nullptr);
    std::_Exit(refused ? 0 : 3);
}

// A PNG whose text or palette chunk declares 2 GiB in a file of a few
// dozen bytes is refused as damaged by every reader, before any of them
// allocates what the chunk declares: the header costing (the reduced
// decode's charge and the size), the trace's decode from the file and the
// preview's from its bytes, the reduced decode, PngRowReader alone, and
// the catalogue's icons.
TEST(PngChunkBomb, AChunkPastTheEndIsRefusedUnallocated) {
    struct Case {
        const char* what;
        QByteArray file;
        QStringList readers;
    };
    const QStringList all = {u"costing"_s, u"size"_s, u"trace"_s, u"preview"_s,
                             u"reduced"_s, u"rows"_s, u"icon"_s};
    const Case cases[] = {
        {"tEXt", test_support::pngChunkBomb("tEXt"), all},
        {"zTXt", test_support::pngChunkBomb("zTXt"), {u"costing"_s, u"trace"_s, u"rows"_s}},
        {"iTXt", test_support::pngChunkBomb("iTXt"), {u"costing"_s, u"trace"_s, u"rows"_s}},
        {"sPLT", test_support::pngChunkBomb("sPLT"), {u"costing"_s, u"trace"_s, u"rows"_s}},
        {"16-bit, tEXt", test_support::pngChunkBomb("tEXt", 16), {u"costing"_s, u"reduced"_s}},
        {"tEXt after the image",
         test_support::pngChunkBomb("tEXt", 8, true),
         {u"trace"_s, u"preview"_s, u"reduced"_s, u"icon"_s}},
    };
    EXPECT_EQ(cases[0].file.size(), 57);
    QTemporaryDir dir;
    const QString warmUp = dir.filePath(u"small.png"_s);
    ASSERT_TRUE(test_support::writeHugePng(warmUp, 48, 32, 16, 2, QByteArray(48 * 6, '\x60')));
    const QString peakFile = dir.filePath(u"peak"_s);
    const QString path = dir.filePath(u"bomb.png"_s);
    for (const Case& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        for (const QString& reader : c.readers) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << reader.toStdString());
            QFile::remove(peakFile);
            const test_support::ChildRun run = test_support::runThisTestInAChild(
                "PngChunkBomb.DISABLED_ReadInAChild", {{"PLUMET_TEST_DECODE", path},
                                                       {"PLUMET_TEST_WARM_UP", warmUp},
                                                       {"PLUMET_TEST_READER", reader},
                                                       {"PLUMET_TEST_PEAK_FILE", peakFile}});
            EXPECT_EQ(run.exitCode, 0) << run.output;
            const uint64_t start = test_support::readPeakMark(peakFile);
            ASSERT_GT(start, 0u) << run.output;
            // Far below the 2 GiB declared, under the sanitizers too.
            EXPECT_LT(qint64(run.peakBytes) - qint64(start), qint64(256) << 20);
        }
    }
}
