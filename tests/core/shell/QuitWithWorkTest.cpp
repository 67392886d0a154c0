#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QRunnable>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

#include "batch/Thumbnails.h"
#include "settings/ConversionSettings.h"
#include "shell/TaskPools.h"
#include "support/ChildProcess.h"
#include "support/GuiApplication.h"
#include "support/HugePng.h"
#include "trace/input/DecodeAllowance.h"
#include "trace/input/ImageSuitability.h"

using namespace Qt::StringLiterals;

namespace quit_with_work {

constexpr int kSmallImages = 8;
constexpr qint64 kBudget = qint64(4) << 30;

QString smallImageName(int i) {
    return u"small%1.png"_s.arg(i);
}

// Opens a gate when deleted, run or not: quitting's clearing reaches it.
class OpenWhenDropped final : public QRunnable {
public:
    explicit OpenWhenDropped(QSemaphore& gate, int count) : m_gate(gate), m_count(count) {}
    ~OpenWhenDropped() override { m_gate.release(m_count); }
    void run() override {}

private:
    QSemaphore& m_gate;
    int m_count;
};

}  // namespace quit_with_work

// Run in a child process of its own (see below): an application quits while
// a drop is graded and thumbnailed. One decode runs, the others have their
// memory and wait on the pool behind the user's work, every future has a
// watcher on an object that goes after the quit (as the window's models
// do), and a folder flush is queued. Quitting ends the work as the
// application does.
TEST(QuitWithWork, DISABLED_AnApplicationQuitsWhileADropIsGraded) {
    const QDir dir(qEnvironmentVariable("PLUMET_QUIT_DIR"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "plumet-quit";
    static char* argv[] = {name, nullptr};
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    QObject::connect(app.get(), &QCoreApplication::aboutToQuit, [] { TaskPools::finishAtQuit(); });
    QThreadPool* pool = TaskPools::userInitiated();
    pool->setMaxThreadCount(3);
    DecodeAllowance& allowance = DecodeAllowance::shared();
    const ConversionSettings settings = ConversionSettings::defaults();

    auto models = std::make_unique<QObject>();
    int watched = 0, ended = 0;
    const auto watch = [&]<typename T>(const QFuture<T>& future) {
        auto* watcher = new QFutureWatcher<T>(models.get());
        QObject::connect(watcher, &QFutureWatcherBase::finished, [&ended] { ++ended; });
        watcher->setFuture(future);
        ++watched;
    };

    // The large one decodes.
    watch(ImageSuitability::grade(pool, dir.filePath(u"large.png"_s), settings, quit_with_work::kBudget,
                                  CancelToken()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return allowance.held() > 0; }, 60000));
    DecodeAllowance::Share rest = allowance.tryTake(DecodeAllowance::kCapacity - allowance.held());
    if (!rest) GTEST_SKIP() << "too little memory";
    // The small ones wait for memory, with no thread.
    for (int i = 0; i < quit_with_work::kSmallImages; ++i) {
        const QString path = dir.filePath(quit_with_work::smallImageName(i));
        watch(ImageSuitability::grade(pool, path, settings, quit_with_work::kBudget, CancelToken()));
        watch(Thumbnails::startThumbnail(pool, path, settings, quit_with_work::kBudget, CancelToken()));
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return allowance.waiting() == 2 * quit_with_work::kSmallImages; }, 60000));
    // The user's work holds the other threads until the quit.
    QSemaphore started, gate;
    for (int i = 0; i < 2; ++i)
        pool->start([&] {
            started.release();
            gate.acquire();
        });
    ASSERT_TRUE(started.tryAcquire(2, 60000));
    pool->start(new quit_with_work::OpenWhenDropped(gate, 2));
    // Granted now, their jobs queue.
    rest = DecodeAllowance::Share();
    ASSERT_EQ(allowance.waiting(), 0);
    const QString flushed = dir.filePath(u"flushed"_s);
    TaskPools::startNeverDropped(pool, [flushed] {
        QFile mark(flushed);
        mark.open(QIODevice::WriteOnly);
    });

    QTimer::singleShot(0, app.get(), &QCoreApplication::quit);
    EXPECT_EQ(app->exec(), 0);
    EXPECT_EQ(ended, watched) << "every future ended and was seen while its watcher was there";
    EXPECT_TRUE(QFile::exists(flushed));
    EXPECT_EQ(allowance.held(), 0);
    models.reset();
    app.reset();
}

// Quitting while a drop is graded ends every piece of its work before what
// the work reaches goes: no crash, no sanitizer report, the queued flush
// made. The child's own assertions count too.
TEST(QuitWithWork, QuittingWhileADropIsGradedEndsEveryFutureAndRunsTheFlush) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 16 bits a channel: read row by row, slowly.
    QByteArray row;
    for (int x = 0; x < 3000; ++x)
        row.append(QByteArray::fromHex(x % 2 ? "1234567890abffff" : "fedcba9876540000"));
    ASSERT_TRUE(test_support::writeHugePng(dir.filePath(u"large.png"_s), 3000, 3000, 16, 6, row));
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    for (int i = 0; i < quit_with_work::kSmallImages; ++i)
        ASSERT_TRUE(small.save(dir.filePath(quit_with_work::smallImageName(i)), "PNG"));

    const test_support::ChildRun run = test_support::runThisTestInAChild(
        "QuitWithWork.DISABLED_AnApplicationQuitsWhileADropIsGraded", {{"PLUMET_QUIT_DIR", dir.path()}});
    if (run.output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* report : {"runtime error", "AddressSanitizer", "LeakSanitizer"})
        EXPECT_EQ(run.output.find(report), std::string::npos) << run.output;
    EXPECT_TRUE(QFile::exists(dir.filePath(u"flushed"_s))) << run.output;
}

// Run in a child process of its own (see below): the quit comes while large
// images are graded and thumbnailed for callers that never cancel (the
// window's own stop at quit is not counted on). Their decodes stop at their
// next rows: none gives a picture, and the quit waits for none of them.
TEST(QuitWithWork, DISABLED_AQuitStopsTheDecodesOfLargeImagesInAChild) {
    plumet::test::ensureGuiApplication();
    const QDir dir(qEnvironmentVariable("PLUMET_QUIT_DIR"));
    QThreadPool* pool = TaskPools::userInitiated();
    const ConversionSettings settings = ConversionSettings::defaults();
    QList<QFuture<std::optional<Suitability>>> grades;
    QList<QFuture<std::optional<Thumbnails::Thumbnail>>> thumbnails;
    for (int i = 0; i < 2; ++i) {
        const QString path = dir.filePath(u"large%1.png"_s.arg(i));
        grades << ImageSuitability::grade(pool, path, settings, quit_with_work::kBudget, CancelToken());
        thumbnails << Thumbnails::startThumbnail(pool, path, settings, quit_with_work::kBudget,
                                                 CancelToken());
    }
    // Once all four decode.
    ASSERT_TRUE(QTest::qWaitFor([] { return DecodeAllowance::shared().waiting() == 0; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([] { return DecodeAllowance::shared().held() > 0; }, 60000));
    QTest::qWait(200);
    QElapsedTimer quitting;
    quitting.start();
    TaskPools::finishAtQuit();
    const qint64 tookMs = quitting.elapsed();
    std::printf("the quit took %lld ms\n", static_cast<long long>(tookMs));
    for (const auto& grade : grades)
        EXPECT_FALSE(TaskPools::resultOf(grade).value_or(std::nullopt)) << "a grade after the quit";
    for (const auto& thumbnail : thumbnails)
        EXPECT_FALSE(TaskPools::resultOf(thumbnail).value_or(std::nullopt)) << "a picture after the quit";
    EXPECT_LT(tookMs, 5000);
    EXPECT_EQ(DecodeAllowance::shared().held(), 0);
}

TEST(QuitWithWork, AQuitStopsTheDecodesOfLargeImages) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 16 bits a channel, read row by row: seconds each.
    QByteArray row;
    for (int x = 0; x < 8000; ++x)
        row.append(QByteArray::fromHex(x % 2 ? "1234567890abffff" : "fedcba9876540000"));
    ASSERT_TRUE(test_support::writeHugePng(dir.filePath(u"large0.png"_s), 8000, 8000, 16, 6, row));
    ASSERT_TRUE(QFile::copy(dir.filePath(u"large0.png"_s), dir.filePath(u"large1.png"_s)));
    const test_support::ChildRun run = test_support::runThisTestInAChild(
        "QuitWithWork.DISABLED_AQuitStopsTheDecodesOfLargeImagesInAChild", {{"PLUMET_QUIT_DIR", dir.path()}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}
