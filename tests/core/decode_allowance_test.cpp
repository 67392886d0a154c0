#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <limits>
#include <memory>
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

// What a request was answered, once it was.
struct Answer {
    std::atomic<bool> given = false;
    DecodeAllowance::Share share;
};

std::shared_ptr<Answer> ask(DecodeAllowance& account, qint64 bytes, const CancelToken& cancel = CancelToken(),
                            int priority = 0) {
    auto answer = std::make_shared<Answer>();
    account.request(
        bytes, cancel,
        [answer](DecodeAllowance::Share share) {
            answer->share = std::move(share);
            answer->given = true;
        },
        priority);
    return answer;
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
// is refused at once rather than left waiting. Either answer comes before
// the request returns.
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
            const auto answer = ask(account, c.bytes);
            ASSERT_TRUE(answer->given);
            EXPECT_EQ(bool(answer->share), c.granted);
            EXPECT_EQ(account.held(), c.granted ? c.bytes : 0);
            EXPECT_EQ(bool(account.tryTake(c.bytes)), false) << "the account is held, or it never fits";
        }
        EXPECT_EQ(account.held(), 0);
        EXPECT_EQ(account.waiting(), 0);
        EXPECT_EQ(bool(account.tryTake(c.bytes)), c.granted);
    }
}

// Shares that do not fit beside those held wait, first come first served: a
// small one that would fit now does not pass a larger one waiting before it,
// nor does one taken without waiting. Both are granted when the share they
// wait for is given back.
TEST(DecodeAllowance, SharesWaitInTurnUntilTheMemoryIsGivenBack) {
    DecodeAllowance account(100, spareOf(kPlenty), 60s);
    DecodeAllowance::Share first = account.tryTake(70);
    ASSERT_TRUE(first);

    const auto large = ask(account, 50);
    const auto small = ask(account, 20);
    EXPECT_EQ(account.waiting(), 2) << "the small one waits its turn";
    EXPECT_FALSE(large->given || small->given);
    EXPECT_FALSE(account.tryTake(10)) << "nothing passes those waiting";
    EXPECT_EQ(account.held(), 70);

    first = DecodeAllowance::Share();
    ASSERT_TRUE(large->given && small->given);
    EXPECT_TRUE(large->share && small->share);
    EXPECT_EQ(account.held(), 70);
    EXPECT_EQ(account.waiting(), 0);
    small->share = DecodeAllowance::Share();
    EXPECT_EQ(account.held(), 50) << "the large one holds its share";
    large->share = DecodeAllowance::Share();
    EXPECT_EQ(account.held(), 0);
}

// A wait of a higher priority is served before those of a lower one that
// came earlier (a row's thumbnail, which its conversion waits for, before a
// drop's gradings); within a priority, first come first served. A wait
// behind a later one of a higher priority still ends at its own longest wait.
TEST(DecodeAllowance, AHigherPriorityWaitIsServedFirst) {
    DecodeAllowance account(100, spareOf(kPlenty), 60s);
    DecodeAllowance::Share all = account.tryTake(100);
    ASSERT_TRUE(all);
    const auto grading = ask(account, 60, CancelToken(), -2);
    const auto smallGrading = ask(account, 10, CancelToken(), -2);
    const auto thumbnail = ask(account, 50, CancelToken(), -1);
    EXPECT_EQ(account.waiting(), 3);

    all = DecodeAllowance::Share();
    ASSERT_TRUE(thumbnail->given && thumbnail->share);
    EXPECT_FALSE(grading->given) << "it does not fit beside the thumbnail";
    EXPECT_FALSE(smallGrading->given) << "it would fit, but waits its turn";
    thumbnail->share = DecodeAllowance::Share();
    EXPECT_TRUE(grading->given && grading->share && smallGrading->given && smallGrading->share);
    EXPECT_EQ(account.held(), 70);

    DecodeAllowance stuck(100, spareOf(kPlenty), 50ms);
    const DecodeAllowance::Share held = stuck.tryTake(100);
    const auto first = ask(stuck, 10, CancelToken(), -2);
    QTest::qSleep(20);
    const auto later = ask(stuck, 10, CancelToken(), -1);
    ASSERT_TRUE(allowanceSettles([&] { return first->given && later->given; }));
    EXPECT_FALSE(first->share || later->share);
    EXPECT_EQ(stuck.waiting(), 0);
}

// A waiting decode is skipped when its caller cancels (the row went) or
// once it has waited the longest wait; the shares held stay as they are,
// and those behind it move up.
TEST(DecodeAllowance, AWaitEndsWithoutAShareOnCancelOrAfterTheLongestWait) {
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "waited too long");
        DecodeAllowance account(100, spareOf(kPlenty), cancelled ? 60000ms : 50ms);
        DecodeAllowance::Share most = account.tryTake(90);
        ASSERT_TRUE(most);
        const CancelToken cancel;
        const auto waiter = ask(account, 20, cancel);
        const auto behind = ask(account, 10);
        EXPECT_EQ(account.waiting(), 2);
        if (cancelled) {
            cancel.cancel();
            EXPECT_TRUE(waiter->given) << "at once";
            EXPECT_TRUE(behind->given && behind->share) << "the next in line fits";
        }
        ASSERT_TRUE(allowanceSettles([&] { return waiter->given && behind->given; }));
        EXPECT_FALSE(waiter->share);
        EXPECT_EQ(account.held(), behind->share ? 100 : 90);
        EXPECT_EQ(account.waiting(), 0);
    }
    // A token cancelled before is not even queued.
    DecodeAllowance account(100, spareOf(kPlenty), 60s);
    CancelToken gone;
    gone.cancel();
    const auto answer = ask(account, 1, gone);
    EXPECT_TRUE(answer->given && !answer->share);
    EXPECT_EQ(account.waiting(), 0);
}

// The longest wait counts from the last share given back: a decode behind a
// queue that keeps moving gets its share however long the whole queue
// takes, as long as no single turn takes the longest wait.
TEST(DecodeAllowance, AQueueThatKeepsMovingIsServedWhateverItsLength) {
    constexpr auto kLongest = 2000ms;
    DecodeAllowance account(100, spareOf(kPlenty), kLongest);
    DecodeAllowance::Share first = account.tryTake(100);
    ASSERT_TRUE(first);

    // Three decodes each wanting the whole account, queued in turn, each
    // holding its share until the test lets it go, and a last one.
    constexpr int kAhead = 3;
    std::vector<std::shared_ptr<Answer>> ahead;
    for (int i = 0; i < kAhead; ++i) ahead.push_back(ask(account, 100));
    const auto last = ask(account, 100);
    EXPECT_EQ(account.waiting(), kAhead + 1);

    // Each turn takes half the longest wait; all of them twice as long.
    const auto turn = [&] { QTest::qSleep(int(kLongest.count() / 2)); };
    turn();
    first = DecodeAllowance::Share();
    for (int i = 0; i < kAhead; ++i) {
        ASSERT_TRUE(ahead[size_t(i)]->given && ahead[size_t(i)]->share);
        EXPECT_EQ(account.waiting(), kAhead - i);
        turn();
        ahead[size_t(i)]->share = DecodeAllowance::Share();
    }
    ASSERT_TRUE(last->given);
    EXPECT_TRUE(last->share) << "the last in line was served";
    last->share = DecodeAllowance::Share();
    EXPECT_EQ(account.held(), 0);
}

// A decode waiting for its share holds no thread: with the account held,
// more reduced decodes than the pool has threads wait, and the pool still
// runs other work at once. Cancelling one ends its wait, and what is given
// back starts the others, which then decode.
TEST(DecodeAllowance, ADecodeWaitingForItsShareHoldsNoThread) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("small.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(path, "PNG"));

    QThreadPool pool;
    pool.setMaxThreadCount(2);
    DecodeAllowance account(qint64(64) << 20, spareOf(kPlenty), 60s);
    DecodeAllowance::Share all = account.tryTake(qint64(64) << 20);
    ASSERT_TRUE(all);
    constexpr int kDecodes = 6;
    std::vector<CancelToken> cancels(kDecodes);
    QList<QFuture<std::optional<QImage>>> decodes;
    for (int i = 0; i < kDecodes; ++i)
        decodes.append(account.decodeReduced(&pool, path, 16, ConversionSettings::defaults(), kPlenty,
                                             cancels[size_t(i)]));
    ASSERT_TRUE(allowanceSettles([&] { return account.waiting() == kDecodes; }));
    QFuture<int> other = QtConcurrent::run(&pool, [] { return 7; });
    ASSERT_TRUE(allowanceSettles([&] { return other.isFinished(); })) << "the pool runs other work";
    EXPECT_EQ(other.result(), 7);

    cancels[0].cancel();
    EXPECT_TRUE(allowanceSettles([&] { return decodes[0].isFinished(); }));
    EXPECT_EQ(decodes[0].result(), std::nullopt);
    EXPECT_EQ(account.waiting(), kDecodes - 1);

    all = DecodeAllowance::Share();
    for (int i = 1; i < kDecodes; ++i) {
        ASSERT_TRUE(allowanceSettles([&] { return decodes[i].isFinished(); }));
        const std::optional<QImage> decoded = decodes[i].result();
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size(), QSize(16, 12));
    }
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
