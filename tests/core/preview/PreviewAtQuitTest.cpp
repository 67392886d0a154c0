#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QObject>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include "preview/DecodedPreviewImage.h"
#include "preview/VectorRasterizer.h"
#include "shell/TaskPools.h"
#include "support/ChildProcess.h"
#include "support/GuiApplication.h"

namespace {

// A document whose pictures take long to draw (Qt SVG takes as long): one
// path of 40,000 segments in a corner of the picture, stroked at a width Qt
// SVG draws, wide enough to reach most of the picture but never all of it.
QByteArray slowSvg() {
    QByteArray d = "M0 0";
    for (int i = 1; i <= 40'000; ++i)
        d += 'L' + QByteArray::number(i % 200 * 1.5) + ' ' + QByteArray::number(i / 200 * 1.5 + i % 2 * 3);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"1200\"><path fill=\"none\" "
           "stroke=\"#1a5fb4\" stroke-width=\"400\" d=\"" +
           d + "\"/></svg>";
}

// A quit while a tile and a preview decode of that document draw waits for
// neither beyond its next check: both end cancelled, no picture comes. The
// quit is process-wide: run in a child process of its own (below).
TEST(PreviewAtQuit, DISABLED_TheQuitStopsATileAndADecodeThatDrawInAChild) {
    alarm(240);  // a draw that never sees the quit fails the run rather than holding it
    plumet::test::ensureGuiApplication();
    const QByteArray svg = slowSvg();
    const auto rasterizer = VectorRasterizer::create(svg, QSizeF(1200, 1200));
    ASSERT_TRUE(rasterizer);
    rasterizer->submit({QRectF(0, 0, 1200, 1200), 1.0});
    QObject window;
    const QFuture<std::optional<DecodedPreviewImage>> decoded = DecodedPreviewImage::decode(&window, svg);
    // Both at work on the pool, into their drawing (each takes seconds).
    ASSERT_TRUE(QTest::qWaitFor([] { return TaskPools::userInitiated()->activeThreadCount() >= 2; }, 20000));
    QThread::msleep(300);
    ASSERT_TRUE(rasterizer->isRendering());
    ASSERT_FALSE(decoded.isFinished());

    QElapsedTimer quit;
    quit.start();
    TaskPools::finishAtQuit();
    EXPECT_LT(quit.elapsed(), 10'000);
    EXPECT_FALSE(rasterizer->tile());
    EXPECT_FALSE(rasterizer->isRendering());
    ASSERT_TRUE(decoded.isFinished());
    EXPECT_FALSE(TaskPools::resultOf(decoded).value_or(std::nullopt));
}

TEST(PreviewAtQuit, TheQuitStopsATileAndADecodeThatDraw) {
    const test_support::ChildRun run = test_support::runThisTestInAChild(
        "PreviewAtQuit.DISABLED_TheQuitStopsATileAndADecodeThatDrawInAChild", {});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

}  // namespace
