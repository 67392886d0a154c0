#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <limits>
#include <vector>

#include "trace/input/DecodeAllowance.h"
#include "trace/input/ImageFileDecoder.h"
#include "trace/input/TraceMemoryBudget.h"
#include "trace/tools/PNGEncoder.h"

using namespace std::chrono_literals;

namespace {

constexpr qint64 kPlenty = std::numeric_limits<qint64>::max();

DecodeAllowance::SpareMemory spareOf(qint64 bytes) {
    return [bytes] { return bytes; };
}

// Waits for a condition another thread makes true; far longer than it takes.
bool allowanceSettles(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 20000);
}

// The header of a JPEG up to its first scan: an APP1 segment and fill bytes
// first, then the frame (`sof` marker, one 0xHV sampling byte per
// component) and a scan holding the first `scanComponents` components.
QByteArray jpegHead(int sof, int width, int height, const std::vector<int>& factors, int scanComponents) {
    QByteArray head("\xff\xd8", 2);
    const auto word = [&head](int v) { head.append(char(v >> 8)).append(char(v & 0xff)); };
    head.append("\xff\xe1", 2);
    word(1002);
    head.append(1000, '\0');
    head.append("\xff\xff", 2);  // fill before the next marker
    head.append(char(0xff)).append(char(sof));
    word(8 + 3 * int(factors.size()));
    head.append(char(8));
    word(height);
    word(width);
    head.append(char(factors.size()));
    for (size_t c = 0; c < factors.size(); ++c)
        head.append(char(c + 1)).append(char(factors[c])).append('\0');
    head.append("\xff\xda", 2);
    word(6 + 2 * scanComponents);
    head.append(char(scanComponents));
    for (int c = 0; c < scanComponents; ++c) head.append(char(c + 1)).append('\0');
    head.append('\0').append(char(63)).append('\0');
    head.append(64, '\0');
    head.append("\xff\xd9", 2);
    return head;
}

// The header of a PNG and a token first image data chunk (the size probe
// reads no further).
QByteArray pngHead(quint32 width, quint32 height, int depth, int colourType, int interlace) {
    QByteArray header;
    for (const quint32 value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.append(char((value >> shift) & 0xff));
    header.append(char(depth)).append(char(colourType)).append('\0').append('\0').append(char(interlace));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    PNGEncoder::appendChunk(png, "IHDR", header);
    if (colourType == 3) PNGEncoder::appendChunk(png, "PLTE", QByteArray(6, '\x7f'));
    PNGEncoder::appendChunk(png, "IDAT", PNGEncoder::deflate(QByteArray(16, '\0')));
    PNGEncoder::appendChunk(png, "IEND", QByteArray());
    return png;
}

}  // namespace

// A share the account can hold is granted at once; one it can never hold
// (beyond the account, or beyond what is free now with nothing else held)
// is refused at once rather than left waiting.
TEST(DecodeAllowance, AShareIsGrantedOrRefusedAtOnceWhenNothingElseIsHeld) {
    struct Case {
        const char* what;
        qint64 spare;
        qint64 bytes;
        bool granted;
    };
    const Case cases[] = {
        {"the whole account", kPlenty, 100, true},
        {"beyond the account", kPlenty, 101, false},
        {"within what is free", 60, 60, true},
        {"beyond what is free", 60, 61, false},
        {"nothing free", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeAllowance account(100, spareOf(c.spare), 60s);
        {
            const DecodeAllowance::Share share = account.take(c.bytes, CancelToken());
            EXPECT_EQ(bool(share), c.granted);
            EXPECT_EQ(account.held(), c.granted ? c.bytes : 0);
        }
        EXPECT_EQ(account.held(), 0);
        EXPECT_EQ(account.waiting(), 0);
    }
}

// Shares that do not fit beside those held wait, first come first served: a
// small one that would fit now does not pass a larger one waiting before it.
// Both go when the share they wait for is given back.
TEST(DecodeAllowance, SharesWaitInTurnUntilTheMemoryIsGivenBack) {
    DecodeAllowance account(100, spareOf(kPlenty), 60s);
    std::optional<DecodeAllowance::Share> first = account.take(70, CancelToken());
    ASSERT_TRUE(first && *first);

    QThreadPool pool;  // both waiters at once, whatever the cores
    pool.setMaxThreadCount(2);
    QSemaphore release;
    const auto takeAndHold = [&](qint64 bytes, bool hold) {
        const DecodeAllowance::Share share = account.take(bytes, CancelToken());
        if (share && hold) release.acquire();
        return bool(share);
    };
    QFuture<bool> large = QtConcurrent::run(&pool, [&] { return takeAndHold(50, true); });
    ASSERT_TRUE(allowanceSettles([&] { return account.waiting() == 1; }));
    QFuture<bool> small = QtConcurrent::run(&pool, [&] { return takeAndHold(20, false); });
    ASSERT_TRUE(allowanceSettles([&] { return account.waiting() == 2; })) << "the small one waits its turn";
    EXPECT_EQ(account.held(), 70);

    first.reset();
    ASSERT_TRUE(allowanceSettles([&] { return small.isFinished(); }));
    EXPECT_TRUE(small.result());
    EXPECT_EQ(account.held(), 50) << "the large one holds its share";
    release.release();
    ASSERT_TRUE(allowanceSettles([&] { return large.isFinished(); }));
    EXPECT_TRUE(large.result());
    EXPECT_EQ(account.held(), 0);
}

// A waiting decode is skipped when its caller cancels (the row went) or
// once it has waited the longest wait; the shares held stay as they are.
TEST(DecodeAllowance, AWaitEndsWithoutAShareOnCancelOrAfterTheLongestWait) {
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "waited too long");
        DecodeAllowance account(100, spareOf(kPlenty), cancelled ? 60000ms : 50ms);
        const DecodeAllowance::Share all = account.take(100, CancelToken());
        ASSERT_TRUE(all);
        const CancelToken cancel;
        QFuture<bool> waiter = QtConcurrent::run([&] { return bool(account.take(10, cancel)); });
        if (cancelled) {
            ASSERT_TRUE(allowanceSettles([&] { return account.waiting() == 1; }));
            cancel.cancel();
        }
        ASSERT_TRUE(allowanceSettles([&] { return waiter.isFinished(); }));
        EXPECT_FALSE(waiter.result());
        EXPECT_EQ(account.held(), 100);
        EXPECT_EQ(account.waiting(), 0);
    }
    // A token cancelled before is not even queued.
    DecodeAllowance account(100, spareOf(kPlenty), 60s);
    CancelToken gone;
    gone.cancel();
    EXPECT_FALSE(account.take(1, gone));
}

// The longest wait counts from the last share given back: a decode behind a
// queue that keeps moving gets its share however long the whole queue
// takes, as long as no single turn takes the longest wait.
TEST(DecodeAllowance, AQueueThatKeepsMovingIsServedWhateverItsLength) {
    constexpr auto kLongest = 2000ms;
    DecodeAllowance account(100, spareOf(kPlenty), kLongest);
    std::optional<DecodeAllowance::Share> first = account.take(100, CancelToken());
    ASSERT_TRUE(first && *first);

    // Three decodes each wanting the whole account, queued in turn, each
    // holding its share until the test lets it go.
    constexpr int kAhead = 3;
    QThreadPool pool;  // every waiter its own thread, whatever the cores
    pool.setMaxThreadCount(kAhead + 1);
    QSemaphore letGo[kAhead];
    QList<QFuture<bool>> ahead;
    for (int i = 0; i < kAhead; ++i) {
        ahead.append(QtConcurrent::run(&pool, [&account, &gate = letGo[i]] {
            const DecodeAllowance::Share share = account.take(100, CancelToken());
            if (share) gate.acquire();
            return bool(share);
        }));
        ASSERT_TRUE(allowanceSettles([&] { return account.waiting() == i + 1; }));
    }
    QFuture<bool> last = QtConcurrent::run(&pool, [&] { return bool(account.take(100, CancelToken())); });
    ASSERT_TRUE(allowanceSettles([&] { return account.waiting() == kAhead + 1; }));

    // Each turn takes half the longest wait; all of them twice as long.
    const auto turn = [&] { QTest::qSleep(int(kLongest.count() / 2)); };
    turn();
    first.reset();
    for (int i = 0; i < kAhead; ++i) {
        ASSERT_TRUE(allowanceSettles([&] { return account.waiting() == kAhead - i; }));
        turn();
        letGo[i].release();
        ASSERT_TRUE(allowanceSettles([&] { return ahead[i].isFinished(); }));
        EXPECT_TRUE(ahead[i].result());
    }
    ASSERT_TRUE(allowanceSettles([&] { return last.isFinished(); }));
    EXPECT_TRUE(last.result()) << "the last in line was served";
    EXPECT_EQ(account.held(), 0);
}

// A JPEG coded in several scans (progressive, or sequential with its first
// scan short of the frame's components) keeps every DCT coefficient at full
// size, two bytes each, per component's sampling, in whole MCUs; a
// single-scan one keeps none. Read from the header alone.
TEST(DecodeAllowance, AJpegInSeveralScansCostsItsFullSizeCoefficients) {
    struct Case {
        const char* what;
        int sof;
        int width, height;
        std::vector<int> factors;
        int scanComponents;
        qint64 retained;
    };
    const Case cases[] = {
        {"progressive 4:2:0", 0xc2, 10000, 10000, {0x22, 0x11, 0x11}, 3, 300'000'000},
        {"baseline", 0xc0, 10000, 10000, {0x22, 0x11, 0x11}, 3, 0},
        {"extended sequential", 0xc1, 10000, 10000, {0x22, 0x11, 0x11}, 3, 0},
        // Y in 1252 x 1250 blocks (whole MCUs), Cb and Cr in 626 x 625.
        {"baseline in separate scans", 0xc0, 10001, 9999, {0x22, 0x11, 0x11}, 1, 300'480'000},
        {"progressive 4:4:4", 0xc2, 1001, 999, {0x11, 0x11, 0x11}, 3, 126 * 125 * 128 * 3},
        {"progressive grey", 0xc2, 4000, 3000, {0x11}, 1, 500 * 375 * 128},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("head.jpg"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(jpegHead(c.sof, c.width, c.height, c.factors, c.scanComponents));
        file.close();
        const auto decode = ImageFileDecoder::probeReducedDecode(path, 400);
        ASSERT_TRUE(decode);
        EXPECT_EQ(decode->full, QSize(c.width, c.height));
        EXPECT_EQ(decode->retained, c.retained);
    }

    // Files as Qt writes them (4:2:0), and what a reduced decode of them
    // costs: its pixels at an eighth of the size, plus the coefficients.
    QImage image(4000, 3000, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (const bool progressive : {true, false}) {
        SCOPED_TRACE(progressive ? "written progressive" : "written baseline");
        const QString path = dir.filePath(progressive ? QStringLiteral("p.jpg") : QStringLiteral("b.jpg"));
        QImageWriter writer(path, "jpeg");
        writer.setProgressiveScanWrite(progressive);
        ASSERT_TRUE(writer.write(image));
        const auto decode = ImageFileDecoder::probeReducedDecode(path, 400);
        ASSERT_TRUE(decode);
        EXPECT_EQ(decode->read, QSize(500, 375));
        // Y in 500 x 376 blocks (375 rows of blocks make whole MCUs of 2),
        // Cb and Cr in 250 x 188.
        const qint64 coefficients = (500 * 376 + 2 * 250 * 188) * 128;
        EXPECT_EQ(decode->retained, progressive ? coefficients : 0);
        EXPECT_EQ(
            TraceMemoryBudget::checkReducedDecodingFile(path, 400, ConversionSettings::defaults(), kPlenty),
            TraceMemoryBudget::decodingEstimate(500, 375) + decode->retained);
    }
}

// A PNG larger than the fit is reduced while it is read, whatever its kind
// (Qt's reader reduces a non-interlaced 8-bit truecolour one, PngRowReader
// the others): from its header alone it is read at the fitted size and
// costs its output and a few rows of the file (an interlaced one the sums
// of its whole output too), nowhere near the 3000 rows of a whole read. One
// within the fit is read whole.
TEST(DecodeAllowance, APngReducedWhileReadCostsItsOutputAndAFewRows) {
    struct Case {
        const char* what;
        int depth, colourType, interlace;
        qint64 output;  // bytes of the reduced image, and of its sums when interlaced
    };
    const qint64 pixels = 400 * 300;
    const Case cases[] = {
        {"8-bit RGBA", 8, 6, 0, 4 * pixels},
        {"8-bit RGB", 8, 2, 0, 4 * pixels},
        {"8-bit grey and alpha", 8, 4, 0, 4 * pixels},
        {"16-bit RGBA", 16, 6, 0, 8 * pixels},
        {"16-bit RGB", 16, 2, 0, 8 * pixels},
        {"16-bit grey", 16, 0, 0, 8 * pixels},
        {"palette", 8, 3, 0, 4 * pixels},
        {"4-bit palette", 4, 3, 0, 4 * pixels},
        {"8-bit grey", 8, 0, 0, 4 * pixels},
        {"1-bit grey", 1, 0, 0, 4 * pixels},
        {"interlaced 8-bit RGBA", 8, 6, 1, 4 * pixels + 32 * pixels},
        {"interlaced 16-bit grey", 16, 0, 1, 8 * pixels + 32 * pixels},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("head.png"));
    const auto write = [&](quint32 width, quint32 height, const Case& c) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(pngHead(width, height, c.depth, c.colourType, c.interlace)) > 0;
    };
    // The widest row libpng and the reader hold: 16-bit RGBA.
    const qint64 row = 4000 * 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write(4000, 3000, c));
        const auto decode = ImageFileDecoder::probeReducedDecode(path, 400);
        ASSERT_TRUE(decode);
        EXPECT_EQ(decode->read, QSize(400, 300));
        EXPECT_EQ(decode->retained, 0);
        const qint64 cost =
            TraceMemoryBudget::checkReducedDecodingFile(path, 400, ConversionSettings::defaults(), kPlenty);
        EXPECT_GE(cost, c.output);
        EXPECT_LE(cost, c.output + 16 * row);

        ASSERT_TRUE(write(400, 300, c));
        EXPECT_EQ(ImageFileDecoder::probeReducedDecode(path, 400)->read, QSize(400, 300));
    }
}
