/*
 * Runs the subprocess engine against small shell scripts that take the tracer's place, and checks
 * the command line, the picture handed over, the rewritten SVG, the errors and the clean-up. A
 * trace turns the input into a PNG with adjusted settings, starts the tool with paths in the work
 * folder and returns the SVG it wrote. The script leaves its records beside itself, where the
 * tests read them, so the work folder must be empty again after success, failure or timeout. One
 * last test uses the built tool.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "IsolatedSettings.h"
#include "PlumetTestPaths.h"
#include "ToolScripts.h"
#include "settings/ConversionSettings.h"
#include "settings/SVGOptimizationSettings.h"
#include "support/Corpus.h"
#include "trace/engines/SubprocessTraceEngine.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/SubprocessTimeoutError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/ProxyScaling.h"
#include "trace/tools/TempDirectoryManager.h"

namespace {

// A stand-in tracer: keeps its arguments and its input picture beside
// itself and writes a fixed 1024 x 768 SVG to the --output path.
const QByteArray kWritingTool = R"(dir=$(dirname "$0")
prev=""; in=""; out=""
for a in "$@"; do
  case "$prev" in --input) in="$a" ;; --output) out="$a" ;; esac
  prev="$a"
done
printf '%s\n' "$@" > "$dir/args.txt"
cp "$in" "$dir/input.png"
printf '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 768" width="1024" height="768"><path d="M0 0h1v1z"/></svg>' > "$out")";

class SubprocessTraceEngineTest : public ::testing::Test {
protected:
    TraceInput solid(int w, int h) const {
        // The byte 200 fills all four channels, alpha included. Widening to qsizetype first keeps
        // the product out of int arithmetic.
        return TraceInput(QByteArray(qsizetype(w) * h * 4, char(200)), w, h, false);
    }

    SubprocessTraceEngine engine(const QByteArray& body,
                                 double seconds = SubprocessTraceEngine::kToolSeconds) {
        // The engine gets a pointer to workFolder, which the fixture keeps alive for the whole
        // test.
        return SubprocessTraceEngine(tools.write(QStringLiteral("shapewell"), body), &workFolder, seconds);
    }

    QStringList toolArguments() const {
        QFile file(tools.path(QStringLiteral("args.txt")));
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // The script ends each argument with a newline, so splitting leaves one empty string at
        // the end. Only that one is dropped, and a truly empty last argument survives.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    QStringList runFiles() const {
        // Hidden and System are included so that dot files and special entries left behind count
        // too.
        return QDir(workFolder.workDirectoryPath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    IsolatedSettings settingsStore;
    ToolScripts tools;
    QTemporaryDir root;
    // Must be declared after root, whose path it reads: members are built in this order and
    // destroyed in reverse.
    TempDirectoryManager workFolder{root.path()};
    ConversionSettings settings =
        ConversionSettings::presetsByName().value(QStringLiteral("Balanced"), ConversionSettings::defaults());
};

}  // namespace

TEST_F(SubprocessTraceEngineTest, RunsToolWithInputOutputThenSettingsAndCleansUp) {
    // 20 is above the upper limit of 10 and must be lowered, while a speckle of 0 is valid and
    // must not be replaced by a minimum.
    settings.segmentLength = 20.0;
    settings.filterSpeckle = 0;
    const QByteArray svg =
        engine(kWritingTool).trace(solid(30, 20), settings, TraceQuality::full(), CancelToken());

    EXPECT_TRUE(svg.contains("viewBox=\"0 0 1024 768\""));
    const QStringList args = toolArguments();
    // Asserted because the checks below index up to args[3].
    ASSERT_GE(args.size(), 4);
    EXPECT_EQ(args[0], QStringLiteral("--input"));
    EXPECT_EQ(args[2], QStringLiteral("--output"));
    EXPECT_TRUE(args[1].endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(args[3].endsWith(QStringLiteral(".svg")));
    EXPECT_EQ(QFileInfo(args[1]).absolutePath(), workFolder.workDirectoryPath());
    EXPECT_NE(QFileInfo(args[1]).completeBaseName(), QFileInfo(args[3]).completeBaseName());

    ConversionSettings expected = settings;
    expected.segmentLength = 10.0;
    expected.filterSpeckle = 0;
    // After the two path pairs, the rest must be exactly the clamped settings' arguments, in the
    // same order.
    EXPECT_EQ(args.mid(4), expected.tracerToolArguments());

    QImage picture(tools.path(QStringLiteral("input.png")));
    EXPECT_EQ(picture.size(), QSize(30, 20));
    EXPECT_TRUE(runFiles().isEmpty());
}

TEST_F(SubprocessTraceEngineTest, PrepareKeepsSegmentLengthAndSpeckleInRange) {
    struct Case {
        double segmentLength;
        qint64 filterSpeckle;
        TraceQuality quality;
        double expectedSegment;
        qint64 expectedSpeckle;
    };
    // At full quality, segment length is held to 3.5..10 and speckle to at most 16. A proxy of 100
    // halves the 200 x 100 picture, and both settings shrink with it: 8 becomes 4, and speckle 4
    // becomes 2. Length 6 would become 3, so the lower limit lifts it to 3.5.
    const Case cases[] = {
        {20.0, 0, TraceQuality::full(), 10.0, 0},
        {1.0, 40, TraceQuality::full(), 3.5, 16},
        {8.0, 4, TraceQuality::proxy(100), 4.0, 2},
        {6.0, 4, TraceQuality::proxy(100), 3.5, 2},
    };
    for (const Case& c : cases) {
        settings.segmentLength = c.segmentLength;
        settings.filterSpeckle = c.filterSpeckle;
        const auto prepared = SubprocessTraceEngine::prepare(solid(200, 100), settings, c.quality);
        EXPECT_EQ(prepared.settings.segmentLength, c.expectedSegment) << c.segmentLength;
        EXPECT_EQ(prepared.settings.filterSpeckle, c.expectedSpeckle) << c.filterSpeckle;
        QImage picture;
        ASSERT_TRUE(picture.loadFromData(prepared.png, "PNG"));
        EXPECT_EQ(picture.size(), c.quality.isProxy() ? QSize(100, 50) : QSize(200, 100));
    }
}

TEST_F(SubprocessTraceEngineTest, ProxyTraceAnnouncesTheFullSize) {
    const QByteArray svg =
        engine(kWritingTool).trace(solid(4000, 3000), settings, TraceQuality::proxy(1024), CancelToken());
    // The longer side shrinks from 4000 to 1024, a factor of 0.256, which takes 3000 to 768. The
    // viewBox stays in these proxy units while width and height give the full size, so the drawing
    // scales up.
    EXPECT_EQ(QImage(tools.path(QStringLiteral("input.png"))).size(), QSize(1024, 768));
    EXPECT_TRUE(svg.contains("width=\"4000\""));
    EXPECT_TRUE(svg.contains("height=\"3000\""));
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 1024 768\""));
    EXPECT_TRUE(runFiles().isEmpty());
}

TEST_F(SubprocessTraceEngineTest, ResponsiveFullTraceDropsTheSize) {
    // This option comes from the settings store, not from the ConversionSettings argument, so it
    // has to be set before the trace.
    settingsStore.store().setValue(SVGOptimizationSettings::DefaultsKey::responsive, true);
    const QByteArray svg =
        engine(kWritingTool).trace(solid(8, 6), settings, TraceQuality::full(), CancelToken());
    EXPECT_TRUE(svg.contains("viewBox="));
    // The leading space keeps names such as stroke-width from matching.
    EXPECT_FALSE(svg.contains(" width="));
    EXPECT_FALSE(svg.contains(" height="));
}

TEST_F(SubprocessTraceEngineTest, ToolFailureRemovesRunFiles) {
    try {
        engine("echo 'broken input' >&2; exit 3")
            .trace(solid(4, 4), settings, TraceQuality::full(), CancelToken());
        FAIL() << "expected a failure";
    } catch (const VectorizationError& error) {
        // A non-zero exit code must surface as this kind, distinct from a tool that can't be
        // found.
        EXPECT_EQ(error.kind(), VectorizationError::Kind::shapewellFailed);
    }
    EXPECT_TRUE(runFiles().isEmpty());
}

TEST_F(SubprocessTraceEngineTest, TimeoutRemovesRunFiles) {
    EXPECT_THROW(
        engine("exec sleep 30", 0.3).trace(solid(4, 4), settings, TraceQuality::full(), CancelToken()),
        SubprocessTimeoutError);
    EXPECT_TRUE(runFiles().isEmpty());
}

TEST_F(SubprocessTraceEngineTest, ToolThatWritesNothingFails) {
    // Exit code 0 alone isn't success: the output file must be there as well.
    EXPECT_THROW(engine("exit 0").trace(solid(4, 4), settings, TraceQuality::full(), CancelToken()),
                 VectorizationError);
    EXPECT_TRUE(runFiles().isEmpty());
}

TEST_F(SubprocessTraceEngineTest, MissingToolAndCancellation) {
    SubprocessTraceEngine missing(tools.path(QStringLiteral("nothing-here")), &workFolder);
    try {
        missing.trace(solid(4, 4), settings, TraceQuality::full(), CancelToken());
        FAIL() << "expected shapewellNotFound";
    } catch (const VectorizationError& error) {
        EXPECT_EQ(error.kind(), VectorizationError::Kind::shapewellNotFound);
    }
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(engine(kWritingTool).trace(solid(4, 4), settings, TraceQuality::full(), cancelled),
                 CancellationError);
    // The script writes args.txt whenever it runs, so its absence shows that cancelling came
    // before the tool was started.
    EXPECT_FALSE(QFile::exists(tools.path(QStringLiteral("args.txt"))));
}

TEST(SubprocessTraceEngineLocate, FindsEitherNameOrNothing) {
    QTemporaryDir folder;
    EXPECT_FALSE(SubprocessTraceEngine::locate(folder.path()).has_value());
    QFile tool(folder.filePath(QStringLiteral("shapewell.tool")));
    // Opening for writing creates an empty file without execute permission, so locate must accept
    // it by its name alone.
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.close();
    const auto found = SubprocessTraceEngine::locate(folder.path());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->shapewellPath(), folder.filePath(QStringLiteral("shapewell.tool")));
}

TEST_F(SubprocessTraceEngineTest, BuiltToolTracesARealImage) {
    PLUMET_NEEDS_CORPUS();
    const auto located = SubprocessTraceEngine::locate();
    ASSERT_TRUE(located.has_value()) << "the built tool was not found";
    SubprocessTraceEngine tool(located->shapewellPath(), &workFolder);
    // entryList sorts by name, so the same picture is used as long as the folder doesn't change.
    // The folder must hold at least one PNG for first() to be valid.
    const TraceInput input = TraceInput::fromFile(
        QStringLiteral(PLUMET_CORPUS_DIR "/emoji64/") +
        QDir(QStringLiteral(PLUMET_CORPUS_DIR "/emoji64")).entryList({QStringLiteral("*.png")}).first());
    const QByteArray svg = tool.trace(input, settings, TraceQuality::full(), CancelToken());
    // Only the outer structure is checked, as the paths depend on the tracer and the picture.
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_TRUE(svg.contains("viewBox="));
    EXPECT_TRUE(runFiles().isEmpty());
}
