#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <limits>

#include "PlumetTestPaths.h"
#include "batch/Thumbnails.h"
#include "support/Corpus.h"
#include "support/HugePng.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/DecodeAllowance.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/input/ImageSuitability.h"
#include "trace/input/TraceMemoryBudget.h"
#include "trace/tools/PNGEncoder.h"

namespace {

const QString kFlat = QStringLiteral("Flat color and clean edges. A good candidate.");
const QString kPhoto =
    QStringLiteral("This looks like a photograph. Tracing will posterize it into thousands of shapes.");
const QString kTexture = QStringLiteral(
    "This has painted or photographic texture. Expect a very large file with thousands of pieces.");
const QString kFair = QStringLiteral(
    "Mostly flat color with some texture or gradients. Should trace well; expect some extra pieces.");

// Colour of the distinct cell `index` (5 bits a channel).
QColor cellColour(int index) {
    return QColor((index >> 10) << 3, ((index >> 5) & 31) << 3, (index & 31) << 3);
}

// An image whose counted pixels fill cells with the given counts, one cell
// per entry, laid out in rows of 400; the rest is transparent.
QImage histogramImage(const std::vector<int>& counts) {
    qsizetype total = 0;
    for (int c : counts) total += c;
    const int width = 400;
    const int height = int((total + width - 1) / width);
    QImage image(width, std::max(height, 1), QImage::Format_RGBA8888);
    image.fill(Qt::transparent);
    qsizetype at = 0;
    for (size_t cell = 0; cell < counts.size(); ++cell)
        for (int k = 0; k < counts[cell]; ++k, ++at)
            image.setPixelColor(int(at % width), int(at / width), cellColour(int(cell)));
    return image;
}

// 32 large cells summing to `top`, then single pixels, with `pairs` of them
// holding two pixels.
std::vector<int> counts(int top, int singles, int pairs) {
    std::vector<int> result;
    for (int i = 0; i < 32; ++i) result.push_back(top / 32 + (i < top % 32 ? 1 : 0));
    for (int i = 0; i < pairs; ++i) result.push_back(2);
    for (int i = 0; i < singles; ++i) result.push_back(1);
    return result;
}

}  // namespace

TEST(Suitability, GradesAndLabels) {
    EXPECT_EQ(Suitability::label(Suitability::Grade::good), QStringLiteral("Good fit"));
    EXPECT_EQ(Suitability::label(Suitability::Grade::fair), QStringLiteral("Fair fit"));
    EXPECT_EQ(Suitability::label(Suitability::Grade::poor), QStringLiteral("Poor fit"));
    for (auto grade : Suitability::allGrades())
        EXPECT_EQ(Suitability::gradeFromRawValue(Suitability::rawValue(grade)), grade);
    EXPECT_EQ(Suitability::gradeFromRawValue(QStringLiteral("Good")), std::nullopt);
}

TEST(ImageSuitability, FlatLogoIsGood) {
    QImage logo(300, 200, QImage::Format_RGBA8888);
    logo.fill(Qt::white);
    for (int y = 40; y < 160; ++y)
        for (int x = 40; x < 260; ++x)
            logo.setPixelColor(x, y, (x / 60) % 2 ? QColor(220, 30, 30) : QColor(20, 40, 160));
    const Suitability result = ImageSuitability::analyze(logo);
    EXPECT_EQ(result.grade, Suitability::Grade::good);
    EXPECT_EQ(result.coverageTop32, 1.0);
    EXPECT_EQ(result.distinctColors, 3);
    EXPECT_EQ(result.reason, kFlat);
}

TEST(ImageSuitability, NoisyPhotographIsPoor) {
    QImage noise(640, 480, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, 0xFF000000u | (random.generate() & 0xFFFFFFu));
    const Suitability result = ImageSuitability::analyze(noise);
    EXPECT_EQ(result.grade, Suitability::Grade::poor);
    EXPECT_LT(result.coverageTop32, 0.35);
    EXPECT_EQ(result.reason, kPhoto);
}

TEST(ImageSuitability, TransparentImageIsGood) {
    QImage image(50, 50, QImage::Format_RGBA8888);
    image.fill(QColor(255, 0, 0, 127));
    EXPECT_EQ(ImageSuitability::analyze(image), (Suitability{Suitability::Grade::good, 1.0, 0, kFlat}));
    EXPECT_EQ(ImageSuitability::analyze(QImage()), (Suitability{Suitability::Grade::good, 1.0, 0, kFlat}));
}

TEST(ImageSuitability, Thresholds) {
    struct Case {
        const char* name;
        std::vector<int> counts;
        Suitability::Grade grade;
        std::int64_t distinct;
        double coverage;
        QString reason;
    };
    const Case cases[] = {
        // 700 of 2000 pixels in the top cells: exactly 0.35 is not poor.
        {"coverage 0.35", counts(700, 1300, 0), Suitability::Grade::fair, 1332, 0.35, kFair},
        {"coverage below 0.35", counts(699, 1300, 0), Suitability::Grade::poor, 1332, 699.0 / 1999.0, kPhoto},
        // 2202 of 3670: exactly 0.6 with 1499 cells is good, with 1500 fair.
        {"0.6 and 1499 cells", counts(2202, 1466, 1), Suitability::Grade::good, 1499, 0.6, kFlat},
        {"0.6 and 1500 cells", counts(2205, 1466, 2), Suitability::Grade::fair, 1500, 0.6, kFair},
        {"2500 cells", counts(3200, 2468, 0), Suitability::Grade::fair, 2500, 3200.0 / 5668.0, kFair},
        {"2501 cells", counts(3200, 2469, 0), Suitability::Grade::poor, 2501, 3200.0 / 5669.0, kTexture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Suitability result = ImageSuitability::analyze(histogramImage(c.counts));
        EXPECT_EQ(result.grade, c.grade);
        EXPECT_EQ(result.distinctColors, c.distinct);
        EXPECT_EQ(result.coverageTop32, c.coverage);
        EXPECT_EQ(result.reason, c.reason);
    }
}

TEST(ImageSuitability, HalfTransparentPixelsCountWithTheirOwnColour) {
    QImage image(3, 1, QImage::Format_RGBA8888);
    image.setPixelColor(0, 0, QColor(255, 0, 0, 128));  // counted as red
    image.setPixelColor(1, 0, QColor(0, 255, 0, 127));  // ignored
    image.setPixelColor(2, 0, QColor(250, 5, 2, 255));  // same cell as the red
    const Suitability result = ImageSuitability::analyze(image);
    EXPECT_EQ(result.distinctColors, 1);
    EXPECT_EQ(result.coverageTop32, 1.0);
}

TEST(ImageSuitability, FilesAreGradedOrGiveNothing) {
    PLUMET_NEEDS_CORPUS();
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.png"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain words");
    file.close();
    EXPECT_EQ(ImageSuitability::analyze(text), std::nullopt);

    const auto logo =
        ImageSuitability::analyze(QStringLiteral(PLUMET_CORPUS_DIR "/lineart512/filled-bath.png"));
    ASSERT_TRUE(logo.has_value());
    EXPECT_NE(logo->grade, Suitability::Grade::poor);

    const auto sheet =
        ImageSuitability::analyze(QStringLiteral(PLUMET_CORPUS_DIR "/large/emoji-sheet-4092.png"));
    ASSERT_TRUE(sheet.has_value());
}

namespace {

// A 1-bit grey PNG of width x height, each row black on the left half and
// white on the right, compressed a row at a time (the file stays small).
QByteArray halfAndHalfPng(quint32 width, quint32 height) {
    QByteArray header;
    for (const quint32 value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.append(char((value >> shift) & 0xFF));
    header.append("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey, deflate, no filter, no interlace

    QByteArray row(qsizetype(1 + width / 8), char(0));
    std::fill(row.begin() + 1 + width / 16, row.end(), char(0xFF));
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 1), Z_OK);
    QByteArray compressed;
    char chunk[1 << 16];
    for (quint32 y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk);
            z.avail_out = sizeof chunk;
            deflate(&z, flush);
            compressed.append(chunk, qsizetype(sizeof chunk - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    PNGEncoder::appendChunk(png, "IHDR", header);
    PNGEncoder::appendChunk(png, "IDAT", compressed);
    PNGEncoder::appendChunk(png, "IEND", QByteArray());
    return png;
}

// A GIF of one red pixel on a canvas of `size`, which its background (the
// same red) fills.
QByteArray gifCanvas(QSize size) {
    QByteArray gif("GIF89a");
    const auto word = [&gif](int v) { gif.append(char(v & 0xff)).append(char(v >> 8)); };
    word(size.width());
    word(size.height());
    gif.append(QByteArray::fromHex("800000ff0000000000"));  // two colours, background 0
    gif.append(QByteArray::fromHex("2c00000000010001000002024401003b"));
    return gif;
}

}  // namespace

// Too large to trace: not graded, and nothing of it decoded.
TEST(ImageSuitability, AnImageBeyondTheTracingLimitIsNotGraded) {
    const quint32 width = 65536, height = 65537;
    ASSERT_GE(qint64(width) * height, ImageFileDecoder::kMaxPixels);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(halfAndHalfPng(width, height));
    file.close();

    const quint64 before = test_support::peakResidentBytes();
    EXPECT_EQ(
        ImageSuitability::analyze(path, ConversionSettings::defaults(), std::numeric_limits<qint64>::max()),
        std::nullopt);
    EXPECT_LT(test_support::peakResidentBytes(), before + (quint64(100) << 20));
}

// A 30,000 x 30,000 RGBA PNG of 3.5 MB, with a 1 GB budget and with one that
// would hold its whole 14 GB decode: the trace refuses it from its header,
// so it is not sampled.
TEST(ImageSuitability, AnImageTheTraceRefusesIsNotSampled) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.png"));
    ASSERT_TRUE(test_support::writeHugeRgbaPng(path, 30000, 30000));
    const ConversionSettings& settings = ConversionSettings::defaults();
    for (const qint64 budget : {qint64(1) << 30, qint64(16) << 30}) {
        const quint64 before = test_support::peakResidentBytes();
        EXPECT_EQ(ImageSuitability::analyze(path, settings, budget), std::nullopt);
        EXPECT_LT(test_support::peakResidentBytes(), before + (quint64(100) << 20));
    }
}

// What a reduced decode holds is bounded whatever the budget: JPEG decodes
// at an eighth of its size and a PNG row by row, whatever its kind; a format
// read whole is sampled only when that fits the process's decode allowance.
TEST(ImageSuitability, AReducedDecodeStaysWithinAFixedAllowance) {
    QTemporaryDir dir;
    const qint64 unlimited = std::numeric_limits<qint64>::max();
    const ConversionSettings& settings = ConversionSettings::defaults();
    const QString path = dir.filePath(QStringLiteral("big.jpg"));
    {
        QImage image(4000, 3000, QImage::Format_RGB32);
        image.fill(Qt::white);
        ASSERT_TRUE(image.save(path, "JPEG"));
    }
    const auto reduced = ImageFileDecoder::probeReducedDecode(path, ImageSuitability::kSampleSide);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->full, QSize(4000, 3000));
    EXPECT_EQ(reduced->read, QSize(500, 375));
    EXPECT_TRUE(ImageSuitability::analyze(path, settings, unlimited).has_value());

    const QString png = dir.filePath(QStringLiteral("big.png"));
    ASSERT_TRUE(test_support::writeHugeRgbaPng(png, 4000, 3000));
    EXPECT_EQ(ImageFileDecoder::probeReducedDecode(png, ImageSuitability::kSampleSide)->read,
              QSize(400, 300));
    EXPECT_TRUE(ImageSuitability::analyze(png, settings, unlimited).has_value());
    // A grey PNG, which Qt would read whole before reducing it.
    const QString grey = dir.filePath(QStringLiteral("grey.png"));
    ASSERT_TRUE(test_support::writeHugeGreyPng(grey, 4000, 3000));
    EXPECT_EQ(ImageFileDecoder::probeReducedDecode(grey, ImageSuitability::kSampleSide)->read,
              QSize(400, 300));
    EXPECT_TRUE(ImageSuitability::analyze(grey, settings, unlimited).has_value());

    // A BMP is read whole at 4 bytes a pixel: 9000 x 9000 would hold 324 MB,
    // so its header alone refuses the sample (the file holds no pixels at all).
    QByteArray bmp("BM");
    const auto put32 = [&bmp](quint32 v) {
        for (int i = 0; i < 4; ++i) bmp.append(char((v >> (8 * i)) & 0xff));
    };
    const auto put16 = [&bmp](quint16 v) { bmp.append(char(v & 0xff)).append(char(v >> 8)); };
    put32(54 + 9000u * 9000u * 3u);
    put32(0);
    put32(54);
    put32(40);
    put32(9000);
    put32(9000);
    put16(1);
    put16(24);
    for (int i = 0; i < 6; ++i) put32(0);
    const QString wide = dir.filePath(QStringLiteral("wide.bmp"));
    QFile file(wide);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bmp);
    file.close();
    ASSERT_EQ(ImageFileDecoder::probeReducedDecode(wide, ImageSuitability::kSampleSide)->read,
              QSize(9000, 9000));
    ASSERT_GT(
        TraceMemoryBudget::checkReducedDecodingFile(wide, ImageSuitability::kSampleSide, settings, unlimited),
        DecodeAllowance::kCapacity);
    EXPECT_EQ(ImageSuitability::analyze(wide, settings, unlimited), std::nullopt);
}

// A GIF is drawn whole onto its canvas at 4 bytes a pixel before it is
// reduced: a canvas of 4000 x 3000 fits the allowance and is sampled and
// thumbnailed; one of 9000 x 9000 does not, and its header alone refuses
// both (the file decodes well, so nothing but the allowance refuses it), at
// once even while every share of the allowance is held: it never waits in
// line for a share it cannot have.
TEST(ImageSuitability, ADecodeBeyondTheAllowanceIsRefusedFromItsHeaderAtOnce) {
    // The smaller one fits the allowance only where this much is free.
    if (TraceMemoryBudget::systemBudget() < 2 * DecodeAllowance::kCapacity)
        GTEST_SKIP() << "too little memory";
    QTemporaryDir dir;
    const qint64 unlimited = std::numeric_limits<qint64>::max();
    const ConversionSettings& settings = ConversionSettings::defaults();
    const QString within = dir.filePath(QStringLiteral("within.gif"));
    const QString beyond = dir.filePath(QStringLiteral("beyond.gif"));
    for (const auto& [path, side] :
         {std::pair{within, QSize(4000, 3000)}, std::pair{beyond, QSize(9000, 9000)}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(gifCanvas(side));
    }
    for (const QString& path : {within, beyond}) {
        const bool fits = path == within;
        SCOPED_TRACE(fits ? "within" : "beyond");
        ASSERT_EQ(TraceMemoryBudget::checkReducedDecodingFile(path, ImageSuitability::kSampleSide, settings,
                                                              unlimited) <= DecodeAllowance::kCapacity,
                  fits);
        EXPECT_EQ(ImageSuitability::analyze(path, settings, unlimited).has_value(), fits);
        EXPECT_EQ(Thumbnails::makeThumbnail(path, settings, unlimited).has_value(), fits);
    }

    std::optional<DecodeAllowance::Share> all = DecodeAllowance::shared().tryTake(DecodeAllowance::kCapacity);
    if (!*all) GTEST_SKIP() << "too little memory";
    QFuture<bool> sampled = QtConcurrent::run([beyond, settings] {
        const qint64 budget = std::numeric_limits<qint64>::max();
        return ImageSuitability::analyze(beyond, settings, budget).has_value() ||
               Thumbnails::makeThumbnail(beyond, settings, budget).has_value();
    });
    // Far less than the longest wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sampled.isFinished(); }, 20000)) << "it waited in line";
    all.reset();
    EXPECT_FALSE(sampled.result());
}

// A FIFO named like an image is never opened: it would block for good.
TEST(ImageSuitability, AFifoIsNotRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_EQ(ImageSuitability::analyze(path), std::nullopt);
    EXPECT_THROW(ImageFileDecoder::decode(path), VectorizationError);
    EXPECT_EQ(ImageFileDecoder::probeSize(path), std::nullopt);
}

// A BMP that stores its rows top-down (a negative height in its header) is
// graded and thumbnailed as its bottom-up twin is, the right way up.
TEST(ImageSuitability, ATopDownBmpIsGradedAndThumbnailed) {
    constexpr int kWidth = 64, kHeight = 48;
    const qint64 rowBytes = kWidth * 3;
    QByteArray bmp(54, '\0');
    const auto put = [&bmp](int at, qint64 value, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp[at + i] = char((value >> (8 * i)) & 0xff);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, 54 + rowBytes * kHeight, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, kWidth, 4);
    put(22, -kHeight, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    // The first rows stored, the top ones, red; the rest blue (BGR).
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) bmp.append(y < kHeight / 2 ? "\x20\x20\xe0" : "\xe0\x20\x20", 3);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("top-down.bmp"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bmp);
    file.close();

    EXPECT_EQ(ImageFileDecoder::probeSize(path), QSize(kWidth, kHeight));
    const auto grade = ImageSuitability::analyze(path);
    ASSERT_TRUE(grade.has_value());
    EXPECT_EQ(grade->grade, Suitability::Grade::good);
    const auto thumbnail = Thumbnails::makeThumbnail(path);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_EQ(thumbnail->pixelCount, kWidth * kHeight);
    EXPECT_EQ(thumbnail->image.size(), QSize(80, 60));
    const QColor top = thumbnail->image.pixelColor(40, 5), bottom = thumbnail->image.pixelColor(40, 55);
    EXPECT_GT(top.red(), top.blue());
    EXPECT_GT(bottom.blue(), bottom.red());
}
