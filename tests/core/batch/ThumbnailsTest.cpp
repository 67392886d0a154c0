/*
 * Checks the small preview pictures made for source files, and the path and colour counts measured
 * for results. The first half writes PNG, TIFF and SVG files into a temporary directory and
 * compares the picture's size and the source's pixel count. The second half works through a queue:
 * measuring runs on a thread pool and its outcome reaches the task later, so those tests must let
 * the pool finish and events run before they look. The last test covers sources that must be
 * turned down without decoding or opening them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtEndian>

#include "QueueTestSupport.h"
#include "batch/Thumbnails.h"
#include "shell/TaskPools.h"
#include "support/HugePng.h"
#include "trace/input/TraceMemoryBudget.h"

using namespace Qt::StringLiterals;

namespace {

QString writePng(const QTemporaryDir& dir, int w, int h) {
    const QString path = dir.filePath(u"%1x%2.png"_s.arg(w).arg(h));
    // This format has no alpha channel, so the alpha found in the thumbnail comes from drawing it,
    // not from the source.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.save(path);
    return path;
}

void put16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xff)).append(char(v >> 8));
}
void put32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff));
}

// An uncompressed 8-bit grey TIFF with one page per size.
QByteArray tiff(const QList<QSize>& pages) {
    QByteArray out("II");
    put16(out, 42);
    put32(out, 8);
    for (qsizetype p = 0; p < pages.size(); ++p) {
        const QSize size = pages[p];
        const quint32 pixels = quint32(size.width() * size.height());
        const quint32 ifd = quint32(out.size());
        // Must equal the number of entry() calls below, because the data offset is computed from
        // it.
        const quint32 entries = 9;
        // Pixel data follows the directory: a 2-byte count, 12 bytes for each entry and a 4-byte
        // link. For the first page, at offset 8, that is 8 + 2 + 108 + 4 = 122.
        const quint32 data = ifd + 2 + entries * 12 + 4;
        // The next directory starts right after this page's pixels, so a 10 x 5 first page links
        // to 122 + 50 = 172. A link of 0 ends the chain.
        const quint32 next = p + 1 < pages.size() ? data + pixels : 0;
        put16(out, entries);
        const auto entry = [&](quint16 tag, quint16 type, quint32 value) {
            put16(out, tag);
            put16(out, type);
            put32(out, 1);
            // The value field is 4 bytes wide. A 16-bit value fills its first half and the rest is
            // padded, which keeps the entry at 12 bytes.
            if (type == 3) {
                put16(out, quint16(value));
                put16(out, 0);
            } else {
                put32(out, value);
            }
        };
        // The entries are in ascending tag order, as TIFF requires.
        entry(256, 4, quint32(size.width()));
        entry(257, 4, quint32(size.height()));
        entry(258, 3, 8);
        entry(259, 3, 1);
        entry(262, 3, 1);
        entry(273, 4, data);
        entry(277, 3, 1);
        entry(278, 4, quint32(size.height()));
        entry(279, 4, pixels);
        put32(out, next);
        out.append(QByteArray(int(pixels), char(0x80)));
    }
    return out;
}

// An existing file of that name is replaced, so loops can reuse one name. The file is closed on
// return, and its bytes are then there for the next reader.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

}  // namespace

struct SizeCase {
    int w, h;
    int thumbW, thumbH;
};

class ThumbnailSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(ThumbnailSizes, LongerSideIs80) {
    plumet::test::ensureGuiApplication();
    QTemporaryDir dir;
    const SizeCase& c = GetParam();
    const auto thumbnail = Thumbnails::makeThumbnail(writePng(dir, c.w, c.h));
    ASSERT_TRUE(thumbnail);
    // The longer side becomes 80 and the other follows: 1200 x 800 gives 80 x 53.33, cut to 53.
    // Small sources are enlarged, so 16 x 16 also gives 80 x 80.
    EXPECT_EQ(thumbnail->image.size(), QSize(c.thumbW, c.thumbH));
    EXPECT_TRUE(thumbnail->image.hasAlphaChannel());
    // The count is that of the source, not of the thumbnail.
    EXPECT_EQ(thumbnail->pixelCount, qint64(c.w) * c.h);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThumbnailSizes,
                         testing::Values(SizeCase{1920, 1080, 80, 45}, SizeCase{1080, 1920, 45, 80},
                                         SizeCase{500, 500, 80, 80}, SizeCase{16, 16, 80, 80},
                                         SizeCase{1200, 800, 80, 53}, SizeCase{1000, 300, 80, 24},
                                         SizeCase{300, 1000, 24, 80}));

TEST(Thumbnails, TargetSize) {
    // The target keeps its fraction; whole pixels come only with the drawing.
    EXPECT_NEAR(Thumbnails::targetSize(QSizeF(1200, 800))->height(), 53.3333, 1e-3);
    EXPECT_FALSE(Thumbnails::targetSize(QSizeF(0, 0)));
    EXPECT_FALSE(Thumbnails::targetSize(QSizeF(10, 0)));
    // A side that truncates to 0 gives no picture.
    EXPECT_FALSE(Thumbnails::drawThumbnail([](QPainter&, const QRectF&) {}, QSizeF(80, 0.5)));
}

// The first page alone gives picture and pixel count: later pages are never
// read, whatever their size (a file of hundreds of pages costs one).
TEST(Thumbnails, TheFirstPageOfATiffGivesPictureAndPixelCount) {
    plumet::test::ensureGuiApplication();
    if (!QImageReader::supportedImageFormats().contains("tiff")) GTEST_SKIP() << "no TIFF plugin";
    QTemporaryDir dir;
    // One file has a larger second page and one has equal pages, so neither choosing the largest
    // page nor adding pages up would give 50.
    for (const QList<QSize>& pages : {QList<QSize>{QSize(10, 5), QSize(40, 30)},
                                      QList<QSize>{QSize(10, 5), QSize(10, 5), QSize(10, 5)}}) {
        const QString path = writeFile(dir, u"pages.tiff"_s, tiff(pages));
        // If the reader did not see every page, the checks below would prove nothing about
        // skipping them.
        ASSERT_EQ(QImageReader(path).imageCount(), pages.size());
        const auto thumbnail = Thumbnails::makeThumbnail(path);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->pixelCount, 50);
        EXPECT_EQ(thumbnail->image.size(), QSize(80, 40));
    }
}

TEST(Thumbnails, SVGAndFailures) {
    plumet::test::ensureGuiApplication();
    QTemporaryDir dir;
    const auto drawn = Thumbnails::makeThumbnail(writeFile(
        dir, u"wide.svg"_s,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\"><rect width=\"200\" "
        "height=\"100\" fill=\"#00f\"/></svg>"));
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->image.size(), QSize(80, 40));
    // The centre pixel shows that the rectangle was really drawn and the picture is not just a
    // blank of the right size.
    EXPECT_EQ(drawn->image.pixelColor(40, 20), QColor(Qt::blue));
    EXPECT_FALSE(drawn->pixelCount);

    // An SVG that exists but cannot be drawn, be it broken or of zero size, still gets a square
    // placeholder. A missing file, or a PNG that cannot be read, gets nothing.
    for (const QByteArray& undrawable :
         {QByteArray("not an svg at all"),
          QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"/>")}) {
        const auto placeholder = Thumbnails::makeThumbnail(writeFile(dir, u"bad.svg"_s, undrawable));
        ASSERT_TRUE(placeholder);
        EXPECT_EQ(placeholder->image.size(), QSize(80, 80));
        EXPECT_FALSE(placeholder->pixelCount);
    }
    EXPECT_FALSE(Thumbnails::makeThumbnail(dir.filePath(u"missing.png"_s)));
    EXPECT_FALSE(Thumbnails::makeThumbnail(dir.filePath(u"missing.svg"_s)));
    EXPECT_FALSE(Thumbnails::makeThumbnail(writeFile(dir, u"text.png"_s, "hello")));
}

namespace {

class Metrics : public testing::Test, public QueueFixture {
protected:
    ProcessedImage svgResult(const QByteArray& svg) {
        return ProcessedImage(QUrl::fromLocalFile(u"/p/a.png"_s), svg, std::nullopt, 10, svg.size(),
                              std::nullopt, u"Balanced"_s, std::nullopt, false, std::nullopt, std::nullopt);
    }
    // Lets the utility pool finish and the continuations run.
    void finishMeasuring() {
        // Waiting for the pool alone is not enough: the continuations run from the event loop.
        // Several rounds let one that posts another event complete too.
        TaskPools::utility()->waitForDone();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

}  // namespace

TEST_F(Metrics, LoadThumbnailStoresPictureAndPixelCount) {
    QTemporaryDir dir;
    add(0);
    queue.addTasks({QUrl::fromLocalFile(writePng(dir, 1920, 1080))}, ConversionSettings::defaults(), u"B"_s,
                   false);
    const ProcessingTaskPtr task = queue.tasks()[0];
    const QFuture<void> loaded = Thumbnails::loadThumbnail(task, &queue);
    ASSERT_TRUE(settle([&] { return loaded.isFinished(); }));
    EXPECT_EQ(task->thumbnailImage()->size(), QSize(80, 45));
    EXPECT_EQ(task->sourcePixelCount(), 2'073'600);
}

TEST_F(Metrics, AResultReplacedWhileMeasuredKeepsItsOwnCounts) {
    add(1);
    const ProcessingTaskPtr task = queue.tasks()[0];
    task->complete(svgResult("<svg><path fill=\"#f00\"/><path fill=\"#0f0\"/></svg>"));
    // Measuring starts on the first result, with two paths in two colours, and the result is
    // replaced before events run. Counts that arrive now belong to the old result and must not be
    // stored in the new one.
    queue.measureResultMetrics(task);
    const ProcessedImage replacement = svgResult("<svg><path/></svg>");
    task->setResult(replacement);
    finishMeasuring();
    EXPECT_FALSE(task->result()->pathCount);
    EXPECT_FALSE(task->result()->colorCount);

    // Measuring the replacement itself does store its counts.
    queue.measureResultMetrics(task);
    ASSERT_TRUE(settle([&] { return task->result()->colorCount.has_value(); }));
    EXPECT_EQ(task->result()->pathCount, 1);
}

TEST_F(Metrics, AResultWithAPathCountIsNotMeasuredAgain) {
    add(1);
    const ProcessingTaskPtr task = queue.tasks()[0];
    ProcessedImage counted = svgResult("<svg><path fill=\"#f00\"/></svg>");
    // The SVG has one path, so a count still at 5 shows that it was not measured again.
    counted.pathCount = 5;
    task->complete(counted);
    queue.measureResultMetrics(task);
    finishMeasuring();
    EXPECT_EQ(task->result()->pathCount, 5);
    EXPECT_FALSE(task->result()->colorCount);
}

// A 30,000 x 30,000 RGBA PNG of 3.5 MB that no trace takes, with a budget
// that would hold its 14 GB decode: no thumbnail, and nothing is decoded. A
// FIFO named like an image is not opened.
TEST(Thumbnails, NothingTheTraceRefusesIsDecodedAndOnlyRegularFilesAreRead) {
    QTemporaryDir dir;
    const QString huge = dir.filePath(u"huge.png"_s);
    ASSERT_TRUE(test_support::writeHugeRgbaPng(huge, 30000, 30000));
    const ConversionSettings& settings = ConversionSettings::defaults();
    // The budget of 16 GiB lies between the two estimates: enough to decode the picture, too
    // little to trace it. The refusal must therefore come from the trace's estimate.
    const qint64 budget = qint64(16) << 30;
    ASSERT_GT(budget, TraceMemoryBudget::decodingEstimate(30000, 30000));
    ASSERT_GT(TraceMemoryBudget::estimate(30000, 30000, settings), budget);
    // A process's peak memory never falls, so even a decode freed at once would show in the
    // comparison below.
    const quint64 before = test_support::peakResidentBytes();
    EXPECT_FALSE(Thumbnails::makeThumbnail(huge, settings, budget));
    EXPECT_LT(test_support::peakResidentBytes(), before + (quint64(100) << 20));

    const QString fifo = dir.filePath(u"f.png"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading can block until a writer comes, and here none ever does.
    EXPECT_FALSE(Thumbnails::makeThumbnail(fifo));

    // An ordinary image gets its thumbnail under a budget its trace fits.
    EXPECT_TRUE(Thumbnails::makeThumbnail(writePng(dir, 200, 100), settings, qint64(64) << 20));
}
