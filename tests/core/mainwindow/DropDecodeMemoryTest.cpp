#include <gtest/gtest.h>

#include <QImageWriter>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <limits>
#include <memory>

#include "batch/Thumbnails.h"
#include "core/mainwindow/MainWindowTestSupport.h"
#include "memory/Sanitized.h"
#include "preview/DecodedPreviewImage.h"
#include "shell/TaskPools.h"
#include "support/ChildProcess.h"
#include "support/HugePng.h"
#include "support/PoolBlocker.h"
#include "trace/input/DecodeAllowance.h"
#include "trace/input/ImageSuitability.h"
#include "trace/input/TraceMemoryBudget.h"

using namespace Qt::StringLiterals;

namespace {

class DropDecodeTest : public testing::Test, public MainWindowFixture {
protected:
    // `count` copies of one image written once by `write`, named `stem`N.`suffix`.
    QStringList copies(const QString& stem, const QString& suffix, int count,
                       const std::function<bool(const QString&)>& write) {
        QStringList paths;
        for (int i = 0; i < count; ++i) paths.append(dir.filePath(u"%1%2.%3"_s.arg(stem).arg(i).arg(suffix)));
        if (!write(paths.first())) return {};
        for (int i = 1; i < count; ++i)
            if (!QFile::copy(paths.first(), paths[i])) return {};
        return paths;
    }
};

// 4000 x 4000 at 16 bits a channel: Qt would read it whole at 8 bytes a
// pixel; it is reduced while it is read instead, holding about a megabyte.
bool writeDeepPng(const QString& path) {
    QImage image(4000, 4000, QImage::Format_RGBA64);
    image.fill(QColor(30, 140, 220));
    return image.save(path, "PNG");
}

// 10000 x 10000 progressive: libjpeg keeps every coefficient (300 MB)
// whatever the scale it is read at. A flat colour makes a file of 0.6 MB.
bool writeProgressiveJpeg(const QString& path) {
    QImage image(10000, 10000, QImage::Format_RGB32);
    image.fill(QColor(200, 100, 50));
    QImageWriter writer(path, "jpeg");
    writer.setProgressiveScanWrite(true);
    return writer.write(image);
}

}  // namespace

// Run in a child process of its own (see the test below): the files the
// parent names are dropped on the window with the application's grading,
// and every row's thumbnail is made while they are graded, with the default
// budget and as many threads as there are decodes.
TEST_F(DropDecodeTest, DISABLED_ADropGradedAndThumbnailedInAChild) {
    const QStringList paths = qEnvironmentVariable("PLUMET_TEST_DROP").split(u'\n');
    const bool fits = qEnvironmentVariable("PLUMET_TEST_DROP_FITS") == u"1"_s;
    QThreadPool graders;
    graders.setMaxThreadCount(int(paths.size()));
    TaskPools::ensureThreads(TaskPools::userInitiated(), int(paths.size()));
    MainViewModel::Services made = services();
    made.grade = MainViewModel::Services::application().grade;
    made.pool = &graders;
    MainViewModel intake(settings.store(), queue, made);
    ASSERT_TRUE(test_support::writePeakMark(qEnvironmentVariable("PLUMET_TEST_PEAK_FILE")));
    QList<QUrl> urls;
    for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
    const QFuture<void> dropped = intake.addFiles(urls);
    // The rows are listed as their grading starts; their thumbnails start now.
    ASSERT_TRUE(settle([&] { return queue.tasks().size() == paths.size(); }));
    QList<QFuture<void>> thumbnails;
    for (const ProcessingTaskPtr& row : queue.tasks())
        thumbnails.append(Thumbnails::loadThumbnail(row, &queue));
    // On a loaded machine (sanitizer, two cores, other tests) the whole drop
    // takes minutes.
    const auto done = [](const QFuture<void>& future) {
        return QTest::qWaitFor([&] { return future.isFinished(); }, 600000);
    };
    ASSERT_TRUE(done(dropped));
    for (const QFuture<void>& thumbnail : thumbnails) ASSERT_TRUE(done(thumbnail));

    // Those that fit the allowance get both; the others neither, and are
    // traced all the same.
    for (const ProcessingTaskPtr& row : queue.tasks()) {
        SCOPED_TRACE(row->fileName().toStdString());
        EXPECT_EQ(row->suitability().has_value(), fits);
        EXPECT_EQ(row->thumbnailImage().has_value(), fits);
        EXPECT_NE(row->state(), ProcessingState::failed);
    }
    EXPECT_TRUE(calledTimes(1)) << "the queue starts";
    EXPECT_EQ(DecodeAllowance::shared().held(), 0);
}

// Eight 16-bit 4000² PNGs and six progressive 10000² JPEGs, each drop graded
// and thumbnailed at once: the process's own peak (wait4) grows by less
// than 300 MB, as the decodes share one allowance. The PNGs, read row by
// row, all fit it at once; a JPEG's coefficients alone exceed it, so it is
// never sampled.
TEST_F(DropDecodeTest, GradingAndThumbnailsOfADropShareOneDecodeAllowance) {
    struct Drop {
        const char* name;
        QStringList paths;
        bool fits;
    };
    const Drop drops[] = {
        {"16-bit PNGs", copies(u"deep"_s, u"png"_s, 8, writeDeepPng), true},
        {"progressive JPEGs", copies(u"progressive"_s, u"jpg"_s, 6, writeProgressiveJpeg), false},
    };
    // The PNGs fit the allowance only where this much is free.
    if (TraceMemoryBudget::systemBudget() < 2 * DecodeAllowance::kCapacity)
        GTEST_SKIP() << "too little memory";
    const qint64 unlimited = std::numeric_limits<qint64>::max();
    const QString peakFile = dir.filePath(u"peak"_s);
    for (const Drop& drop : drops) {
        SCOPED_TRACE(drop.name);
        ASSERT_FALSE(drop.paths.isEmpty());
        const qint64 cost = TraceMemoryBudget::checkReducedDecodingFile(
            drop.paths.first(), ImageSuitability::kSampleSide, ConversionSettings::defaults(), unlimited);
        ASSERT_EQ(cost <= DecodeAllowance::kCapacity, drop.fits) << cost;
        QFile::remove(peakFile);
        const test_support::ChildRun run =
            test_support::runThisTestInAChild("DropDecodeTest.DISABLED_ADropGradedAndThumbnailedInAChild",
                                              {{"PLUMET_TEST_DROP", drop.paths.join(u'\n')},
                                               {"PLUMET_TEST_DROP_FITS", drop.fits ? u"1"_s : u"0"_s},
                                               {"PLUMET_TEST_PEAK_FILE", peakFile}});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const uint64_t start = test_support::readPeakMark(peakFile);
        ASSERT_GT(start, 0u) << run.output;
        // The sanitizer's allocator keeps what is freed for a while.
        if (PLUMET_SANITIZED) continue;
        EXPECT_LT(run.peakBytes, start + (uint64_t(300) << 20))
            << "peak growth " << ((run.peakBytes - start) >> 20) << " MB";
    }
}

// A grading waiting for decoding memory ends when its row is removed,
// cleared or cancelled, and a thumbnail's when its task is cancelled:
// neither keeps its pool thread until the memory comes back.
TEST_F(DropDecodeTest, AWaitForDecodingMemoryEndsWithItsRow) {
    // All the process's allowance is held, so that every decode waits.
    const DecodeAllowance::Share all = DecodeAllowance::shared().tryTake(DecodeAllowance::kCapacity);
    if (!all) GTEST_SKIP() << "too little memory";
    const auto ended = [](const auto& future) {
        // Far less than the longest wait, far more than a cancellation takes.
        return QTest::qWaitFor([&] { return future.isFinished(); }, 20000);
    };

    MainViewModel::Services made = services();
    made.grade = MainViewModel::Services::application().grade;
    MainViewModel intake(settings.store(), queue, made);
    const struct {
        const char* how;
        std::function<void()> end;
    } endings[] = {
        {"removed", [&] { queue.removeTask(queue.tasks().first()); }},
        {"cleared", [&] { queue.clearAll(); }},
        {"cancelled", [&] { queue.cancelAll(); }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.how);
        const QFuture<void> dropped = intake.addFiles({image(u"graded.png"_s)});
        ASSERT_TRUE(settle([] { return DecodeAllowance::shared().waiting() == 1; }));
        ending.end();
        ASSERT_TRUE(ended(dropped));
        EXPECT_EQ(DecodeAllowance::shared().waiting(), 0);
        queue.clearAll();
    }

    queue.addTasks({image(u"thumbnail.png"_s)}, ConversionSettings::defaults(), u"Balanced"_s, false);
    const ProcessingTaskPtr row = queue.tasks().first();
    const CancelToken cancel;
    const QFuture<void> thumbnail = Thumbnails::loadThumbnail(row, &queue, cancel);
    ASSERT_TRUE(settle([] { return DecodeAllowance::shared().waiting() == 1; }));
    cancel.cancel();
    ASSERT_TRUE(ended(thumbnail));
    EXPECT_FALSE(row->thumbnailImage());
    EXPECT_EQ(DecodeAllowance::shared().held(), DecodeAllowance::kCapacity);
}

// While the whole allowance is held, a drop of more images than the shared
// pool has threads waits for decoding memory (gradings and thumbnails), and
// the pool still reads, saves and decodes a preview at once: no wait holds
// one of its threads. Once the memory comes back, every image is graded.
TEST_F(DropDecodeTest, DecodesWaitingForMemoryLeaveTheSharedPoolToOtherWork) {
    DecodeAllowance::Share all = DecodeAllowance::shared().tryTake(DecodeAllowance::kCapacity);
    if (!all) GTEST_SKIP() << "too little memory";
    QThreadPool* shared = TaskPools::userInitiated();
    const int count = shared->maxThreadCount() + 2;
    MainViewModel::Services made = services();
    made.grade = MainViewModel::Services::application().grade;
    MainViewModel intake(settings.store(), queue, made);
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i) urls.append(image(u"waits%1.png"_s.arg(i)));
    const QFuture<void> dropped = intake.addFiles(urls);
    ASSERT_TRUE(settle([&] { return queue.tasks().size() == count; }));
    QList<QFuture<void>> thumbnails;
    for (const ProcessingTaskPtr& row : queue.tasks())
        thumbnails.append(Thumbnails::loadThumbnail(row, &queue));
    // Enough of them wait to take every thread, were they to hold one.
    ASSERT_TRUE(settle([&] { return DecodeAllowance::shared().waiting() >= count; }))
        << DecodeAllowance::shared().waiting() << " waiting";

    // Far less than the longest wait, far more than the work takes.
    const auto soon = [](const auto& future) {
        return QTest::qWaitFor([&] { return future.isFinished(); }, 20000);
    };
    const QString source = urls.first().toLocalFile();
    const QFuture<qint64> read = QtConcurrent::run(shared, [source] {
        QFile file(source);
        return file.open(QIODevice::ReadOnly) ? qint64(file.readAll().size()) : qint64(-1);
    });
    EXPECT_TRUE(soon(read)) << "a read";
    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    const QFuture<AsyncImageProcessingQueue::SaveOutcome> saved = queue.autoSave(
        QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), queue.tasks().first(), u"Balanced"_s);
    EXPECT_TRUE(soon(saved)) << "a save";
    QFile png(source);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QFuture<std::optional<DecodedPreviewImage>> preview =
        DecodedPreviewImage::decode(&queue, png.readAll());
    EXPECT_TRUE(soon(preview)) << "a preview";
    ASSERT_TRUE(read.isFinished() && saved.isFinished() && preview.isFinished());
    EXPECT_GT(read.result(), 0);
    EXPECT_TRUE(saved.result().savedPath);
    EXPECT_TRUE(preview.result());
    EXPECT_TRUE(settle([&] { return DecodeAllowance::shared().waiting() == 2 * count; }))
        << DecodeAllowance::shared().waiting() << " waiting: every decode waits, none holds a thread";

    all = DecodeAllowance::Share();
    ASSERT_TRUE(finished(dropped));
    for (const QFuture<void>& thumbnail : thumbnails) ASSERT_TRUE(finished(thumbnail));
    for (const ProcessingTaskPtr& row : queue.tasks()) {
        EXPECT_TRUE(row->suitability());
        EXPECT_TRUE(row->thumbnailImage());
    }
}

// Reduced decodes granted and queued on the shared pool (a drop's gradings,
// its rows' thumbnails) yield it: a save and a preview decode queued after
// them run first, so that a batch's next step and an opened preview wait for
// no more than the decodes already running. With one thread the order is
// the queue's alone; a job of the user's queued last then holds that thread,
// so that no decode may run before the save and the preview have finished.
TEST_F(DropDecodeTest, ASaveAndAPreviewQueuedAfterGrantedDecodesGoFirst) {
    DecodeAllowance::Share all = DecodeAllowance::shared().tryTake(DecodeAllowance::kCapacity);
    if (!all) GTEST_SKIP() << "too little memory";
    QThreadPool* shared = TaskPools::userInitiated();
    const int threads = shared->maxThreadCount();
    const auto restore = qScopeGuard([&] { shared->setMaxThreadCount(threads); });
    shared->setMaxThreadCount(1);
    MainViewModel::Services made = services();
    made.grade = MainViewModel::Services::application().grade;
    MainViewModel intake(settings.store(), queue, made);
    constexpr int kImages = 4;
    QList<QUrl> urls;
    for (int i = 0; i < kImages; ++i) urls.append(image(u"later%1.png"_s.arg(i)));
    const QFuture<void> dropped = intake.addFiles(urls);
    ASSERT_TRUE(settle([&] { return queue.tasks().size() == kImages; }));
    QList<QFuture<void>> thumbnails;
    for (const ProcessingTaskPtr& row : queue.tasks())
        thumbnails.append(Thumbnails::loadThumbnail(row, &queue));
    ASSERT_TRUE(settle([] { return DecodeAllowance::shared().waiting() == 2 * kImages; }));

    // Granted while the pool's thread is held: every decode is queued.
    auto busy = std::make_unique<PoolBlocker>(shared);
    all = DecodeAllowance::Share();
    const qint64 granted = DecodeAllowance::shared().held();
    ASSERT_GT(granted, 0);
    ASSERT_EQ(DecodeAllowance::shared().waiting(), 0);

    settings.store().setValue(u"saveLocation"_s, u"alongside"_s);
    const QFuture<AsyncImageProcessingQueue::SaveOutcome> saved = queue.autoSave(
        QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), queue.tasks().first(), u"Balanced"_s);
    QFile png(urls.first().toLocalFile());
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QFuture<std::optional<DecodedPreviewImage>> preview =
        DecodedPreviewImage::decode(&queue, png.readAll());
    QSemaphore holding, letGo;
    TaskPools::run(shared, [&] {
        holding.release();
        letGo.acquire();
    });
    busy.reset();

    ASSERT_TRUE(settle([&] { return saved.isFinished() && preview.isFinished(); }))
        << "a save and a preview queued after the decodes wait for them";
    EXPECT_TRUE(saved.result().savedPath);
    EXPECT_TRUE(preview.result());
    ASSERT_TRUE(holding.tryAcquire(1, 20000));
    EXPECT_EQ(DecodeAllowance::shared().held(), granted) << "no decode ran before them";
    letGo.release();
    ASSERT_TRUE(finished(dropped));
    for (const QFuture<void>& thumbnail : thumbnails) ASSERT_TRUE(finished(thumbnail));
    for (const ProcessingTaskPtr& row : queue.tasks()) {
        EXPECT_TRUE(row->suitability());
        EXPECT_TRUE(row->thumbnailImage());
    }
    EXPECT_EQ(DecodeAllowance::shared().held(), 0);
}
