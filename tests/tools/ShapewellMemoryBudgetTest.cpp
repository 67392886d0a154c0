// The tool refuses an image whose trace cannot fit in memory from its
// header, before decoding a pixel.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "PlumetTestPaths.h"
#include "support/ChildProcess.h"
#include "support/HugePng.h"

namespace {

const std::string kBudgetTool = PLUMET_BINARY_DIR "/tools/shapewell/shapewell";

struct BudgetRun {
    int exitCode = -1;
    std::string err;
    uint64_t peakBytes = 0;  // the tool's own peak resident memory
};

// Runs the tool; with --output given it writes nothing to standard output,
// so what it printed is its standard error.
BudgetRun runTool(const std::vector<std::string>& args) {
    const test_support::ChildRun child = test_support::runChild(kBudgetTool, args);
    return {child.exitCode, child.output, child.peakBytes};
}

TEST(ShapewellMemoryBudget, AHugeImageIsRefusedFromItsHeader) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("huge.png"));
    ASSERT_TRUE(test_support::writeHugeGreyPng(png, 30000, 30000));
    EXPECT_LT(QFile(png).size(), 4 << 20);
    const std::string out = dir.filePath(QStringLiteral("out.svg")).toStdString();

    // 30000 x 30000 pixels are 3.6 GB of RGBA before any tracing: no budget
    // this machine can spare for a test, nor the default, takes them.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--max-memory", "2048"}}) {
        std::vector<std::string> args{"--input", png.toStdString(), "--output", out};
        args.insert(args.end(), extra.begin(), extra.end());
        const BudgetRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find("the image is too large to trace (30000 x 30000 pixels"), std::string::npos)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Far below the 3.6 GB of the image's pixels: nothing was decoded.
        // (The figure also holds this process's size when it started the
        // tool, which the kernel carries over to the child.)
        EXPECT_LT(run.peakBytes, uint64_t{30000} * 30000 * 4 / 4);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
    }
}

// The same for 30,000 x 30,000 RGBA pixels under a 1 GB budget.
TEST(ShapewellMemoryBudget, AHugeRgbaImageIsRefusedFromItsHeader) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("huge.png"));
    ASSERT_TRUE(test_support::writeHugeRgbaPng(png, 30000, 30000));
    const std::string out = dir.filePath(QStringLiteral("out.svg")).toStdString();
    const BudgetRun run = runTool({"--input", png.toStdString(), "--output", out, "--max-memory", "1024"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("too large to trace (30000 x 30000 pixels"), std::string::npos) << run.err;
    // Nothing decoded: the tool's whole peak stays far below the pixels' 3.6 GB.
    EXPECT_LT(run.peakBytes, uint64_t{30000} * 30000 * 4 / 4);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
}

TEST(ShapewellMemoryBudget, MaxMemorySetsTheBudget) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString png = dir.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(image.save(png));
    // The same file through the Qt decoder program (BMP) is checked as well.
    const QString bmp = dir.filePath(QStringLiteral("small.bmp"));
    ASSERT_TRUE(image.save(bmp));
    const std::string out = dir.filePath(QStringLiteral("out.svg")).toStdString();
    for (const QString& input : {png, bmp}) {
        const BudgetRun refused =
            runTool({"--input", input.toStdString(), "--output", out, "--max-memory", "1"});
        EXPECT_EQ(refused.exitCode, 3) << refused.err;
        EXPECT_NE(refused.err.find("too large to trace (400 x 300 pixels"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("1 MiB available"), std::string::npos) << refused.err;
        const BudgetRun traced =
            runTool({"--input", input.toStdString(), "--output", out, "--max-memory", "4096"});
        EXPECT_EQ(traced.exitCode, 0) << traced.err;
    }
    // 2^44 MiB are 2^64 bytes: a budget that large must not wrap round to nothing.
    const BudgetRun vast =
        runTool({"--input", png.toStdString(), "--output", out, "--max-memory", "17592186044416"});
    EXPECT_EQ(vast.exitCode, 0) << vast.err;
}

}  // namespace
