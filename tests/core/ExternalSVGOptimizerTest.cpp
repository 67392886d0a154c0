/*
 * Runs the SVG optimizer wrapper against small shell scripts that play the external tool, each
 * written into a temporary folder where the wrapper looks for it. The SVG is normalized, piped
 * through the tool and normalized again. A missing tool, a failing one or one without output
 * leaves the normalized input as the result, while a tool that cannot start, runs too long or is
 * cancelled raises an exception. The last tests use the tool and the folders of the build tree.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <future>

#include "PlumetTestPaths.h"
#include "ToolScripts.h"
#include "settings/SVGOptimizationSettings.h"
#include "shell/Resources.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/SubprocessTimeoutError.h"
#include "trace/errors/ToolLaunchError.h"
#include "trace/records/CancelToken.h"
#include "trace/svg/SVGViewBox.h"
#include "trace/tools/ExternalSVGOptimizer.h"
#include "trace/tools/SubprocessHandle.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// It has a size but no viewBox, so normalizing changes it in both modes and a result that skipped
// that step would not match.
const QByteArray sizedSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect/></svg>)";

SVGOptimizationSettings settings(bool responsive) {
    SVGOptimizationSettings result(SVGOptimizationSettings::Preset::balanced);
    result.responsive = responsive;
    return result;
}

// An unreadable file gives an empty array, so a script that never wrote its file shows up as a
// failed comparison.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ExternalSVGOptimizer, WithoutAToolReturnsTheNormalizedInput) {
    ToolScripts scripts;
    const ExternalSVGOptimizer optimizer(scripts.dir());
    EXPECT_FALSE(optimizer.toolPath());
    for (bool responsive : {false, true}) {
        EXPECT_EQ(optimizer.optimize(sizedSvg, settings(responsive), CancelToken()),
                  SVGViewBox::normalize(sizedSvg, responsive));
    }
    // An empty folder name also finds no tool.
    EXPECT_FALSE(ExternalSVGOptimizer(QString()).toolPath());
}

TEST(ExternalSVGOptimizer, FindsTheToolUnderEitherName) {
    ToolScripts scripts;
    scripts.write(u"optimize.tool"_s, "exec cat");
    EXPECT_EQ(ExternalSVGOptimizer(scripts.dir()).toolPath(), scripts.path(u"optimize.tool"_s));
    // The first script is still in the folder, so this lookup has both names to choose from and
    // must prefer the plain one.
    scripts.write(u"optimize"_s, "exec cat");
    EXPECT_EQ(ExternalSVGOptimizer(scripts.dir()).toolPath(), scripts.path(u"optimize"_s));
}

TEST(ExternalSVGOptimizer, ResponsiveOutputOfAnEchoingToolHasAViewBoxAndNoSize) {
    ToolScripts scripts;
    scripts.write(u"optimize"_s, "exec cat");
    const QByteArray result =
        ExternalSVGOptimizer(scripts.dir()).optimize(sizedSvg, settings(true), CancelToken());
    // Responsive mode turns width 100 and height 50 into the viewBox and drops both attributes,
    // letting the SVG scale to its container.
    EXPECT_EQ(result, R"(<svg viewBox="0 0 100 50" xmlns="http://www.w3.org/2000/svg"><rect/></svg>)");
}

TEST(ExternalSVGOptimizer, TheToolGetsExactlyItsArgumentsAndTheSvgOnStandardInput) {
    ToolScripts scripts;
    const QString arguments = scripts.path(u"arguments.txt"_s);
    const QString input = scripts.path(u"input.svg"_s);
    // The script writes one argument per line, so an argument split or joined by a shell would
    // change the file. Then tee saves standard input and also echoes it, which gives the wrapper a
    // usable result.
    scripts.write(u"optimize"_s, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + arguments.toUtf8() +
                                     "'; tee '" + input.toUtf8() + "'");
    const SVGOptimizationSettings options = settings(false);
    ExternalSVGOptimizer(scripts.dir()).optimize(sizedSvg, options, CancelToken());
    EXPECT_EQ(readFile(arguments), (options.optimizerArguments().join(u'\n') + u'\n').toUtf8());
    // The tool is fed the normalized input.
    EXPECT_EQ(readFile(input), SVGViewBox::normalize(sizedSvg, false));
}

TEST(ExternalSVGOptimizer, KeepsTheToolsOutputNormalized) {
    ToolScripts scripts;
    // The reply has a different size from the input, so the result can only come from the tool.
    // The script drains its input first, and the missing viewBox is added from 4 x 2 while the
    // size stays, because the output is not responsive.
    scripts.write(u"optimize"_s, "cat > /dev/null; printf '<svg width=\"4\" height=\"2\"/>'");
    EXPECT_EQ(ExternalSVGOptimizer(scripts.dir()).optimize(sizedSvg, settings(false), CancelToken()),
              R"(<svg viewBox="0 0 4 2" width="4" height="2"/>)");
}

struct FailingTool {
    const char* name;
    const char* script;
};

void PrintTo(const FailingTool& tool, std::ostream* os) {
    *os << tool.name;
}

class OptimizerFailure : public ::testing::TestWithParam<FailingTool> {};

// A tool that ran but gave nothing usable is no error for the caller, who gets the same bytes as
// without a tool.
TEST_P(OptimizerFailure, ReturnsTheNormalizedInput) {
    ToolScripts scripts;
    scripts.write(u"optimize"_s, GetParam().script);
    for (bool responsive : {false, true}) {
        EXPECT_EQ(ExternalSVGOptimizer(scripts.dir()).optimize(sizedSvg, settings(responsive), CancelToken()),
                  SVGViewBox::normalize(sizedSvg, responsive));
    }
}

// The first script prints a complete SVG and still loses it, because its exit status is 1. The
// second reports success with empty output. The third may exit before its input has been written,
// so a closed pipe must not surface as an error or end the process.
INSTANTIATE_TEST_SUITE_P(Tools, OptimizerFailure,
                         ::testing::Values(FailingTool{"status1", "cat; echo broken >&2; exit 1"},
                                           FailingTool{"noOutput", "cat > /dev/null; exit 0"},
                                           FailingTool{"readsNothing", "exit 0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExternalSVGOptimizer, AToolThatCannotStartIsAnError) {
    ToolScripts scripts;
    // Without the execute permission the file is still found, but starting it fails. That is
    // reported and not hidden behind the fallback.
    scripts.write(u"optimize"_s, "exec cat", QFile::ReadOwner | QFile::WriteOwner);
    try {
        ExternalSVGOptimizer(scripts.dir()).optimize(sizedSvg, settings(false), CancelToken());
        // Reached only if nothing was thrown; an exception of another type would pass the handler
        // and fail the test as well.
        ADD_FAILURE() << "no error";
    } catch (const ToolLaunchError& error) {
        EXPECT_EQ(error.errorDescription(), u"Permission denied"_s);
    }
}

TEST(ExternalSVGOptimizer, AToolThatNeverExitsIsStoppedAtTheLimit) {
    ToolScripts scripts;
    // An ignored signal stays ignored across exec, so sleep does not react to SIGTERM either. The
    // wrapper has to go on to a signal that cannot be ignored, or the call would last the full 600
    // seconds.
    scripts.write(u"optimize"_s, "trap '' TERM; exec sleep 600");
    try {
        ExternalSVGOptimizer(scripts.dir(), 1.0, 200ms).optimize(sizedSvg, settings(false), CancelToken());
        ADD_FAILURE() << "no error";
    } catch (const SubprocessTimeoutError& error) {
        EXPECT_EQ(error.errorDescription(),
                  u"The SVG optimizer did not finish within 1 seconds and was stopped."_s);
    }
}

TEST(ExternalSVGOptimizer, CancellationStopsTheTool) {
    ToolScripts scripts;
    // Opening a fifo for writing waits for a reader, so once the line arrives the script is known
    // to be running and the second cancellation hits a live tool.
    const QString started = scripts.fifo(u"started"_s);
    scripts.write(u"optimize"_s, "echo started > '" + started.toUtf8() + "'; exec sleep 600");
    const ExternalSVGOptimizer optimizer(scripts.dir());

    // A token cancelled beforehand makes the call throw instead of returning the normalized input.
    CancelToken before;
    before.cancel();
    EXPECT_THROW(optimizer.optimize(sizedSvg, settings(false), before), CancellationError);

    CancelToken during;
    // The call blocks, so it runs on its own thread and turns its outcome into text. The future is
    // declared after the optimizer and the token it refers to, so its destructor, which waits for
    // the task, runs before theirs.
    auto run = std::async(std::launch::async, [&] {
        try {
            optimizer.optimize(sizedSvg, settings(false), during);
            return u"finished"_s;
        } catch (const CancellationError&) {
            return u"cancelled"_s;
        }
    });
    ASSERT_EQ(waitForLine(started), "started");
    during.cancel();
    EXPECT_EQ(run.get(), u"cancelled"_s);
}

TEST(ExternalSVGOptimizer, AStoppedHandleNeverLaunchesTheTool) {
    ToolScripts scripts;
    const QString marker = scripts.path(u"ran"_s);
    // The marker file is the real evidence: the exception alone would not show whether the script
    // had already been started.
    const QString tool = scripts.write(u"optimize"_s, "touch '" + marker.toUtf8() + "'; exec cat");
    SubprocessHandle handle;
    handle.terminate();
    EXPECT_THROW(ExternalSVGOptimizer::run(handle, tool, settings(false), sizedSvg), CancellationError);
    EXPECT_FALSE(QFile::exists(marker));
}

// Ten megabytes exceed what a pipe holds, and cat writes while it is still reading. Input and
// output must therefore be handled at the same time; sending everything before reading would leave
// both sides waiting for each other.
TEST(ExternalSVGOptimizer, TenMegabytesPassThroughWithoutStalling) {
    ToolScripts scripts;
    scripts.write(u"optimize"_s, "exec cat");
    // With a viewBox and no size there is nothing to normalize, so the output must equal the input
    // byte for byte.
    QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)";
    const QByteArray path = R"(<path d="M0 0L10 10L0 10Z" fill="#123456"/>)"
                            "\n";
    while (svg.size() < 10 * 1024 * 1024) svg += path;
    svg += "</svg>";
    const QByteArray result =
        ExternalSVGOptimizer(scripts.dir()).optimize(svg, settings(false), CancelToken());
    EXPECT_EQ(result.size(), svg.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both ten-megabyte texts.
    EXPECT_TRUE(result == svg);
}

// An empty original gives the ratio 0.0 and no division by zero. Saved bytes are signed: growing
// from 2 to 5 bytes counts as -3.
TEST(ExternalSVGOptimizer, SizeComparisons) {
    EXPECT_EQ(ExternalSVGOptimizer::compressionRatio({}, "abc"), 0.0);
    EXPECT_EQ(ExternalSVGOptimizer::compressionRatio("abcd", "ab"), 0.5);
    EXPECT_EQ(ExternalSVGOptimizer::bytesSaved("abcd", "ab"), 2);
    EXPECT_EQ(ExternalSVGOptimizer::bytesSaved("ab", "abcde"), -3);
}

TEST(ExternalSVGOptimizer, TheBuiltToolOptimizesThroughTheSharedRunner) {
    const ExternalSVGOptimizer& optimizer = ExternalSVGOptimizer::shared();
    if (!optimizer.toolPath()) GTEST_SKIP() << "the optimize tool is not built";
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                           R"(<!-- note --><path d="M 0.000 0.000 L 10.000 0.000 L 10.000 10.000 Z"/></svg>)";
    // Only broad features are checked, since the exact text depends on the tool. No element but
    // the root has a width, so finding none shows the responsive form.
    const QByteArray result = optimizer.optimize(svg, settings(true), CancelToken());
    EXPECT_TRUE(result.startsWith("<svg")) << result.constData();
    EXPECT_TRUE(result.contains("viewBox=")) << result.constData();
    EXPECT_FALSE(result.contains("width=")) << result.constData();
}

TEST(Resources, ToolsOfTheBuildTreeAreFoundBesideIt) {
    // This test runs from the build tree, which has no installed resources.
    EXPECT_TRUE(Resources::folder().isEmpty());
    // With no resource folder the tools come from the build directory, each in a subfolder of its
    // own name.
    EXPECT_EQ(Resources::toolFolder(u"optimize"_s), QStringLiteral(PLUMET_BINARY_DIR) + u"/tools/optimize"_s);
    EXPECT_EQ(Resources::toolFolder(u"shapewell"_s),
              QStringLiteral(PLUMET_BINARY_DIR) + u"/tools/shapewell"_s);
    EXPECT_TRUE(Resources::executableFolder().startsWith(QStringLiteral(PLUMET_BINARY_DIR)));
}

}  // namespace
