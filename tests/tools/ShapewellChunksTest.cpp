// The tool and its Qt decoder program read a PNG whose chunks ask for more
// than the file holds without allocating it: a chunk that runs past the end
// of the file makes it unreadable, and the text chunks of a valid file are
// skipped unread.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "ImageDecode.h"
#include "PlumetTestPaths.h"
#include "support/ChildProcess.h"
#include "support/PngChunkBomb.h"
#include "support/PngFiles.h"

namespace {

const std::string kChunksTool = PLUMET_BINARY_DIR "/tools/shapewell/shapewell";

// Far below the 2 GiB the bombs declare and the several copies of a long
// text chunk a reader may make, above what the tool (with its Qt decoder
// program) and this process hold.
constexpr uint64_t kChunksMostPeak = uint64_t{160} << 20;

QString writtenPng(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Read system calls this thread has made so far.
qint64 readCallsSoFar() {
    std::ifstream io("/proc/thread-self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("syscr:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

}  // namespace

TEST(ShapewellChunks, AChunkPastTheEndIsRefusedUnallocated) {
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"tEXt", test_support::pngChunkBomb("tEXt")},
        {"zTXt", test_support::pngChunkBomb("zTXt")},
        {"iTXt", test_support::pngChunkBomb("iTXt")},
        {"sPLT", test_support::pngChunkBomb("sPLT")},
        // Read up to its image data by libpng here, then by Qt to its end.
        {"tEXt after the image of a PNG with a profile", test_support::pngChunkBomb("tEXt", 8, true, true)},
    };
    QTemporaryDir dir;
    const std::string out = dir.filePath(QStringLiteral("out.svg")).toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = writtenPng(dir, "bomb.png", c.bytes);
        ASSERT_FALSE(path.isEmpty());
        malloc_trim(0);
        const test_support::ChildRun run =
            test_support::runChild(kChunksTool, {"--input", path.toStdString(), "--output", out});
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_NE(run.output.find("PNG: the file is truncated"), std::string::npos) << run.output;
        EXPECT_LT(run.peakBytes, kChunksMostPeak);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
    }
}

// A valid PNG with a long text chunk traces, whether libpng reads it here
// or (with a gamma to convert) the Qt decoder program does; neither holds
// the text: the peak stays within half the text's size of the same trace
// without it.
TEST(ShapewellChunks, ALongTextChunkIsSkipped) {
    constexpr qsizetype kText = qsizetype(64) << 20;
    QTemporaryDir dir;
    const std::string out = dir.filePath(QStringLiteral("out.svg")).toStdString();
    for (const bool gamma : {false, true}) {
        SCOPED_TRACE(gamma ? "gamma" : "sRGB");
        const QString path = writtenPng(dir, "text.png", test_support::pngWithText(kText, gamma));
        const QString plain = writtenPng(dir, "plain.png", test_support::pngWithText(0, gamma));
        ASSERT_FALSE(path.isEmpty() || plain.isEmpty());
        malloc_trim(0);
        uint64_t peaks[2] = {};
        for (const int i : {0, 1}) {
            const test_support::ChildRun run = test_support::runChild(
                kChunksTool, {"--input", (i ? path : plain).toStdString(), "--output", out});
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_TRUE(QFile::exists(QString::fromStdString(out)));
            QFile::remove(QString::fromStdString(out));
            peaks[i] = run.peakBytes;
        }
        EXPECT_LT(peaks[1], peaks[0] + kText / 2) << "without the text: " << peaks[0];
    }
}

// Any number of skipped chunks, and a colour profile libpng takes however
// long it is compressed, trace as the file without them does, whether libpng
// reads it here or the Qt decoder program does (for a gamma or a profile):
// 4,097 text chunks between time stamps, and Display P3's profile padded to
// 6 MB against the plain profile.
TEST(ShapewellChunks, ManySkippedChunksAndALongProfileTraceAsWithout) {
    const test_support::PngChunkList gamma = {{"gAMA", QByteArray::fromHex("0000d903")}};
    const test_support::PngChunkList text = test_support::textBetweenTimeStamps(4097);
    const struct {
        const char* what;
        test_support::PngChunkList chunks, plain;
    } cases[] = {
        {"4,097 text chunks", text, {}},
        {"4,097 text chunks and a gamma", gamma + text, gamma},
        {"a profile padded to 6 MB",
         {{"iCCP", test_support::displayP3ProfileChunk(6000000)}},
         {{"iCCP", test_support::displayP3ProfileChunk()}}},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray svgs[2];
        for (const int i : {0, 1}) {
            const QString path =
                writtenPng(dir, "case.png", test_support::pngPicture(8, i ? c.chunks : c.plain));
            ASSERT_FALSE(path.isEmpty());
            const QString out = dir.filePath(QStringLiteral("out.svg"));
            const test_support::ChildRun run = test_support::runChild(
                kChunksTool, {"--input", path.toStdString(), "--output", out.toStdString()});
            EXPECT_EQ(run.exitCode, 0) << run.output;
            QFile svg(out);
            if (svg.open(QIODevice::ReadOnly)) svgs[i] = svg.readAll();
            QFile::remove(out);
        }
        EXPECT_FALSE(svgs[0].isEmpty());
        EXPECT_TRUE(svgs[1] == svgs[0]) << "the traces differ";
    }
}

// A JPEG with 64 MiB of comments around a small picture traces as the
// picture alone does, and the Qt decoder program holds none of them: the
// peak stays within half their size of the plain picture's trace.
TEST(ShapewellChunks, CommentsAroundAJpegAreSkipped) {
    constexpr qint64 kComments = qint64(64) << 20;
    const QByteArray plain = test_support::jpegPicture(600, 400);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.svg"));
    // Both files are written before either trace: each child starts from
    // what this process holds then.
    const QString paths[2] = {
        writtenPng(dir, "plain.jpg", plain),
        writtenPng(dir, "commented.jpg", test_support::jpegWithComments(plain, kComments))};
    ASSERT_FALSE(paths[0].isEmpty() || paths[1].isEmpty());
    malloc_trim(0);
    QByteArray svgs[2];
    uint64_t peaks[2] = {};
    for (const int i : {0, 1}) {
        const test_support::ChildRun run = test_support::runChild(
            kChunksTool, {"--input", paths[i].toStdString(), "--output", out.toStdString()});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        QFile svg(out);
        if (svg.open(QIODevice::ReadOnly)) svgs[i] = svg.readAll();
        QFile::remove(out);
        peaks[i] = run.peakBytes;
    }
    EXPECT_FALSE(svgs[0].isEmpty());
    EXPECT_TRUE(svgs[1] == svgs[0]) << "the traces differ";
    EXPECT_LT(peaks[1], peaks[0] + kComments / 2) << "without the comments: " << peaks[0];
}

// The tool's walk over a PNG whose image data comes in chunks of one byte
// (with a text chunk) reads a window of the file at a time, not a chunk:
// opening it (the walk and libpng's header) costs a read system call per
// 16 KiB of the file at most, and a few more; the file decodes as the
// picture without them.
TEST(ShapewellChunks, OneByteChunksCostAReadPerWindowNotPerChunk) {
    QTemporaryDir dir;
    const QByteArray bytes = test_support::pngOfOneByteChunks(8);
    const QString path = writtenPng(dir, "one-byte-chunks.png", bytes);
    const QString plain = writtenPng(dir, "plain.png", test_support::pngPicture(8));
    ASSERT_FALSE(path.isEmpty() || plain.isEmpty());
    ASSERT_GE(readCallsSoFar(), 0) << "no /proc/thread-self/io";
    const auto decoded = [](const QString& from, qint64* openingReads) {
        std::unique_ptr<std::FILE, decltype(&std::fclose)> file(
            std::fopen(from.toLocal8Bit().constData(), "rb"), &std::fclose);
        if (!file) return shapewell_tool::DecodeResult{};
        const qint64 before = readCallsSoFar();
        shapewell_tool::OpenedImage opened = shapewell_tool::openPng(file.get());
        if (openingReads) *openingReads = readCallsSoFar() - before;
        return shapewell_tool::decode(std::move(opened));
    };
    qint64 reads = 0;
    const shapewell_tool::DecodeResult result = decoded(path, &reads);
    const shapewell_tool::DecodeResult expected = decoded(plain, nullptr);
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_TRUE(expected.ok()) << expected.error;
    EXPECT_LE(reads, bytes.size() / (16 << 10) + 64);
    ASSERT_EQ(result.image.width(), expected.image.width());
    ASSERT_EQ(result.image.height(), expected.image.height());
    EXPECT_EQ(std::memcmp(result.image.pixels(), expected.image.pixels(),
                          size_t(expected.image.width()) * expected.image.height() * 4),
              0);
}
