// The optimizer tool, run as a process the way the application runs it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "OptimizeOracle.h"
#include "PlumetTestPaths.h"
#include "support/SvgRaster.h"

namespace {

using plumet::test::compareImages;
using plumet::test::rasterizeSvg;
using plumet::test::svgDefaultSize;

// The build directory is a string macro, joined to the rest of the path at compile time, so the
// tool must have been built there before these tests run.
const QString kTool = QStringLiteral(PLUMET_BINARY_DIR "/tools/optimize/optimize");

// What one run left behind. The exit code is -1 unless the tool ended by itself, so a crash or a
// kill never looks like success.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Sends the whole document through standard input and collects both output streams. A failure to
// start or finish is recorded with EXPECT, which does not end the test, so the caller still gets a
// ToolRun and goes on to its own checks.
ToolRun runTool(const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start(kTool, arguments);
    EXPECT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
    process.write(input);
    // Closing the channel is what tells the tool that the document is complete. Without it, a tool
    // that reads to the end of its input would wait until the time limit.
    process.closeWriteChannel();
    // A tool that tried to read a named pipe would block here and fail the test.
    const bool finished = process.waitForFinished(30000);
    EXPECT_TRUE(finished) << "the tool did not finish";
    if (!finished) {
        process.kill();
        // The second wait lets QProcess notice that the killed process has ended, so that
        // exitStatus below reports a crash and the exit code becomes -1.
        process.waitForFinished();
    }
    ToolRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // QProcess collects both streams in its own buffers while it waits, so a large output cannot
    // block the tool and reading after the end loses nothing.
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The three presets' argument lists, as the application builds them.
const QStringList kConservative = {
    QStringLiteral("--precision"),
    QStringLiteral("5"),
    QStringLiteral("--numeric-precision"),
    QStringLiteral("5"),
    QStringLiteral("--polyline-detection-threshold"),
    QStringLiteral("0.1"),
    QStringLiteral("--path-smoothing-tolerance"),
    QStringLiteral("0.01"),
    QStringLiteral("--coordinate-precision"),
    QStringLiteral("5"),
    QStringLiteral("--transform-precision"),
    QStringLiteral("5"),
};

// The part that Balanced and Aggressive share. These are all plain switches; the flags that take a
// value are added around them by the two functions below.
const QStringList kCleanupFlags = {
    QStringLiteral("--merge-paths"),
    QStringLiteral("--remove-hidden"),
    QStringLiteral("--minify-colors"),
    QStringLiteral("--remove-empty-attrs"),
    QStringLiteral("--remove-empty-containers"),
    QStringLiteral("--collapse-groups"),
    QStringLiteral("--remove-comments"),
    QStringLiteral("--trim-ids"),
    QStringLiteral("--remove-title"),
    QStringLiteral("--remove-desc"),
    QStringLiteral("--remove-unused-defs"),
    QStringLiteral("--trim-xml-space"),
    QStringLiteral("--remove-default-attrs"),
    QStringLiteral("--remove-xmlns-xlink"),
};

// Balanced rounds to two decimals throughout and lets the tool add more where the drawing needs
// them. Unlike Aggressive it passes neither the advanced path rewriting nor the removal of leading
// zeros.
QStringList balancedArguments() {
    return QStringList{QStringLiteral("--remove-metadata"), QStringLiteral("--precision"),
                       QStringLiteral("2")} +
           kCleanupFlags +
           QStringList{QStringLiteral("--numeric-precision"),
                       QStringLiteral("2"),
                       QStringLiteral("--polyline-detection-threshold"),
                       QStringLiteral("0.1"),
                       QStringLiteral("--path-smoothing-tolerance"),
                       QStringLiteral("0.01"),
                       QStringLiteral("--coordinate-precision"),
                       QStringLiteral("2"),
                       QStringLiteral("--transform-precision"),
                       QStringLiteral("2"),
                       QStringLiteral("--context-aware-precision")};
}

QStringList aggressiveArguments() {
    return QStringList{QStringLiteral("--remove-metadata"), QStringLiteral("--precision"),
                       QStringLiteral("0")} +
           kCleanupFlags +
           QStringList{QStringLiteral("--numeric-precision"),
                       QStringLiteral("0"),
                       QStringLiteral("--enable-advanced-path-rewriting"),
                       QStringLiteral("--polyline-detection-threshold"),
                       QStringLiteral("0.05"),
                       QStringLiteral("--path-smoothing-tolerance"),
                       QStringLiteral("0.005"),
                       QStringLiteral("--coordinate-precision"),
                       QStringLiteral("0"),
                       QStringLiteral("--transform-precision"),
                       QStringLiteral("0"),
                       QStringLiteral("--context-aware-precision"),
                       QStringLiteral("--remove-leading-zeros")};
}

// A hand-written editor export: comments, metadata, title and description,
// editor namespaces, nested groups, used and unused definitions, xlink
// references, shapes of every kind and colours in several notations.
const QByteArray kEditorSvg = R"svg(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<!-- Created with a vector editor -->
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
     xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
     xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
     xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:dc="http://purl.org/dc/elements/1.1/"
     width="120" height="80" viewBox="0 0 120 80" version="1.1" inkscape:version="1.2">
  <title>Test drawing</title>
  <desc>Shapes for the optimizer</desc>
  <metadata><rdf:RDF><rdf:Description><dc:title>Test</dc:title></rdf:Description></rdf:RDF></metadata>
  <sodipodi:namedview id="namedview1" pagecolor="#ffffff"/>
  <defs id="defs1">
    <linearGradient id="stops"><stop offset="0" stop-color="#FF0000" stop-opacity="1"/><stop offset="1.0000" stop-color="rgb(0, 0, 255)"/></linearGradient>
    <linearGradient id="usedGradient" xlink:href="#stops" gradientUnits="userSpaceOnUse" x1="10.123456" y1="0" x2="60.987654" y2="0"/>
    <radialGradient id="unusedGradient" cx="50%" cy="50%" r="50%"><stop offset="0" stop-color="yellow"/></radialGradient>
    <path id="star" d="M 10,0 L 12.9389,5.9549 L 19.5106,6.9098 L 14.7553,11.5451 L 15.8779,18.0902 L 10,15 L 4.1221,18.0902 L 5.2447,11.5451 L 0.4894,6.9098 L 7.0611,5.9549 Z"/>
  </defs>
  <!-- background -->
  <rect x="0" y="0" width="120" height="80" fill="#FFFFFF" fill-opacity="1" stroke="none"/>
  <g id="layer1" inkscape:label="Layer 1" inkscape:groupmode="layer">
    <g fill="#336699" class="">
      <rect x="5.5" y="5.25" width="30.125" height="20.0625" rx="3.3333"/>
    </g>
    <g transform="translate(40.25,5.5)">
      <g opacity="0.85">
        <circle cx="12.5" cy="12.5" r="10.4567" fill="rgb(255,128,0)" stroke="black" stroke-width="1.5"/>
      </g>
    </g>
    <ellipse cx="95.25" cy="15.75" rx="18.333" ry="9.6667" fill="url(#usedGradient)"/>
    <path d="m 8,40 c 5.5,-6.25 14.25,-6.25 20,0 s 14.5,6.25 20,0 q 6,-8 12,0 t 12,0 l 10,12 h -8 v 8 H 50 V 52 a 6,4 0 0 1 -12,0 z" fill="#2E8B57" stroke="#000000" stroke-width="0.75" stroke-linejoin="round"/>
    <polygon points="90.5,40 110.25,42.75 104,58.125 88.375,55" fill="purple"/>
    <use xlink:href="#star" x="20" y="58" fill="#FFD700"/>
    <rect x="70" y="60" width="0" height="10" fill="red"/>
    <circle cx="100" cy="70" r="5" display="none"/>
    <g/>
    <line x1="60" y1="78" x2="118" y2="62.5" stroke="#000" stroke-width="2" stroke-linecap="round"/>
  </g>
</svg>
)svg";

// Features where a careless pass would change the picture: transforms that
// enlarge, clip paths in both unit systems, patterns, markers, symbols, a style
// sheet, bounding-box gradients, group opacity over overlapping children,
// implicit and relative path commands, arcs, thin strokes and text.
const QByteArray kTrickySvg =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="160" height="120">
  <style>.warm { fill: #e25822; } #styled { stroke: navy; }</style>
  <defs>
    <linearGradient id="bbox" x1="0.1" y1="0.15" x2="0.85" y2="0.9">
      <stop offset="0.05" stop-color="rgb(100%, 50%, 0%)"/><stop offset="0.95" stop-color="#123456" stop-opacity="0.55"/>
    </linearGradient>
    <clipPath id="clipUser"><circle cx="40" cy="90" r="22.5"/></clipPath>
    <clipPath id="clipBox" clipPathUnits="objectBoundingBox"><rect x="0.1" y="0.1" width="0.8" height="0.45"/></clipPath>
    <pattern id="dots" width="6.5" height="6.5" patternUnits="userSpaceOnUse"><circle cx="3.25" cy="3.25" r="1.75" fill="teal"/></pattern>
    <marker id="arrow" markerWidth="6" markerHeight="6" refX="3" refY="3" orient="auto"><path d="M0,0L6,3L0,6z" fill="black"/></marker>
    <symbol id="sym" viewBox="0 0 10 10"><rect x="1.25" y="1.25" width="7.5" height="7.5" fill="olive"/></symbol>
  </defs>
  <g transform="scale(10)">
    <path d="M0.12,0.34L2.56,0.78L1.5,3.33Z" fill="#8B0000"/>
  </g>
  <g transform="rotate(12.5 80 20)"><rect x="60.25" y="5.5" width="30" height="12.75" fill="url(#bbox)"/></g>
  <g opacity="0.6">
    <rect x="100" y="5" width="30" height="30" fill="blue"/>
    <rect x="115" y="20" width="30" height="30" fill="red"/>
  </g>
  <rect x="10" y="60" width="60" height="60" fill="url(#dots)" clip-path="url(#clipUser)"/>
  <ellipse cx="110" cy="80" rx="30" ry="18" fill="orange" clip-path="url(#clipBox)"/>
  <polyline points="80,110 95,95 110,112 125,98" fill="none" stroke="black" stroke-width="0.4" marker-mid="url(#arrow)"/>
  <path class="warm" d="m10 10 20 0 0 20z"/>
  <path id="styled" d="M140,60 a12,8 30 1 0 10,10 Q150,90 140,100 T130,110" fill="none" stroke-width="1.25"/>
  <use xlink:href="#sym" x="130" y="5" width="24" height="24"/>
  <text x="12.5" y="55" font-size="9.5" fill="#333333">Plumet  text</text>
</svg>
)svg";

// Engine-like output: header, generator comment, root with width and height,
// gradient definitions and runs of equal fill grouped, compact path data.
QByteArray engineLikeSvg() {
    // 8 cells of 12 units fill the 96 x 96 root. The root's size and the gradient's end point are
    // written out below, so they must change along with these.
    constexpr int kCells = 8;
    constexpr double kCell = 12.0;
    const char* const palette[] = {"#1F77B4", "#FF7F0E", "#2CA02C", "url(#g0)"};
    QByteArray svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- Generator: chromafold Shapewell 1.0.0-alpha.4 -->\n"
        "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"96\">\n"
        "<defs><linearGradient id=\"g0\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" "
        "x2=\"96\" y2=\"96\"><stop offset=\"0\" stop-color=\"#FF0000\"/><stop offset=\".5\" "
        "stop-color=\"#00FF00\"/><stop offset=\"1\" stop-color=\"#0000FF\"/></linearGradient></defs>\n";
    // The attribute of the group now open. It is empty before the first cell, so no closing tag is
    // written ahead of the first group.
    QByteArray open;
    for (int k = 0; k < kCells * kCells; ++k) {
        const int row = k / kCells;
        const int col = k % kCells;
        // The integer division makes runs of equal fill: col / 3 goes 0 0 0 1 1 1 2 2, so row 0
        // takes palette entries 0, 1 and 2 and row 1 takes 1, 2 and 3. A row never ends on the
        // fill the next one starts with, so the 64 paths fall into 24 groups.
        const QByteArray fill = palette[(row + col / 3) % 4];
        const QByteArray attr = "fill=\"" + fill + "\"";
        if (attr != open) {
            if (!open.isEmpty()) svg += "</g>\n";
            svg += "<g " + attr + ">\n";
            open = attr;
        }
        // The small offsets vary the second decimal from cell to cell. Cell 9, in row 1 and column
        // 1, starts at x = 12 + 1.37 + 0.02 = 13.39 and y = 12 + 2.21 + 0.04 = 14.25.
        const double x = col * kCell + 1.37 + 0.01 * (k % 7);
        const double y = row * kCell + 2.21 + 0.01 * (k % 5);
        // Two decimals are written even when they are zero, so 3.1 becomes 3.10. Together with the
        // comma before each minus sign this leaves bytes that an optimizer can save.
        auto n = [](double v) { return QByteArray::number(v, 'f', 2); };
        // A blob of relative curves, a straight edge and a close.
        svg += "<path d=\"M" + n(x) + "," + n(y) + "c" + n(3.1) + "," + n(-1.23) + "," + n(7.05) + "," +
               n(-0.5) + "," + n(8.76) + "," + n(1.9) + "c" + n(1.2) + "," + n(2.5) + "," + n(0.4) + "," +
               n(5.75) + "," + n(-2.33) + "," + n(6.9) + "l" + n(-4.4) + "," + n(0.6) + "C" + n(x + 0.5) +
               "," + n(y + 8.0) + "," + n(x - 0.8) + "," + n(y + 4.2) + "," + n(x) + "," + n(y) + "Z\"/>\n";
    }
    // The loop closes a group only when the next one begins, so the last group is still open here.
    svg += "</g>\n</svg>\n";
    return svg;
}

// The root element's viewBox, width and height as written.
QStringList rootGeometry(const QByteArray& svg) {
    // Only the first start element is looked at, so a viewBox on a symbol further in does not
    // count. A missing attribute gives an empty string: a root without a viewBox must come back
    // without one to compare equal. A text with no element gives an empty list.
    QXmlStreamReader reader(svg);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            const auto attrs = reader.attributes();
            return {attrs.value(QStringLiteral("viewBox")).toString(),
                    attrs.value(QStringLiteral("width")).toString(),
                    attrs.value(QStringLiteral("height")).toString()};
        }
    }
    return {};
}

bool wellFormed(const QByteArray& svg) {
    // atEnd becomes true at the end of the document and also at the first error, so the loop stops
    // either way and hasError tells the two apart. An empty or cut-off text counts as an error.
    QXmlStreamReader reader(svg);
    while (!reader.atEnd()) reader.readNext();
    return !reader.hasError();
}

// One preset and how far its output may stray from the input's picture. The limits are compared
// with the fields of ImageDifference, taken at compareImages' default tolerance of 32.
struct PresetCase {
    const char* name;
    QStringList arguments;
    double maxMeanError;     // grey levels per channel, on average
    double maxShareOffBy32;  // share of pixels with a channel off by more than 32
};

// Conservative only rounds to five decimals: at most one grey level on
// average. Balanced and Aggressive round harder: they stay within two grey
// levels on average with at most 1 % of pixels noticeably different (edges).
std::vector<PresetCase> presetCases() {
    // In the 160 x 120 tricky drawing, with its 19200 pixels, a share of 0.002 allows 38 pixels to
    // be clearly off and a share of 0.01 allows 192.
    return {
        {"Conservative", kConservative, 1.0, 0.002},
        {"Balanced", balancedArguments(), 2.0, 0.01},
        {"Aggressive", aggressiveArguments(), 2.0, 0.01},
    };
}

// Runs each of the three documents through each of the three presets and compares the pictures
// before and after. The text of the output is not compared, since the presets are meant to change
// it.
TEST(OptimizeToolTest, PresetsKeepTheDrawing) {
    const std::pair<const char*, QByteArray> documents[] = {
        {"editor", kEditorSvg}, {"engine", engineLikeSvg()}, {"tricky", kTrickySvg}};
    for (const auto& [docName, input] : documents) {
        const QSize size = svgDefaultSize(input);
        // With an empty size neither picture could be rendered, so the test stops here instead of
        // comparing null images.
        ASSERT_FALSE(size.isEmpty()) << docName;
        const QImage expected = rasterizeSvg(input, size);
        for (const PresetCase& preset : presetCases()) {
            SCOPED_TRACE(std::string(docName) + " / " + preset.name);
            const ToolRun run = runTool(preset.arguments, input);
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            ASSERT_TRUE(wellFormed(run.out)) << run.out.toStdString();
            // Both pictures are rendered to the same fixed size, so a changed width or height
            // might not show in the pixels. It is compared as text for that reason.
            EXPECT_EQ(rootGeometry(run.out), rootGeometry(input));
            // The output is drawn at the input's size. If the renderer cannot parse it, the null
            // image scores 255 and 1, which is above each preset's limits.
            const auto diff = compareImages(expected, rasterizeSvg(run.out, size));
            EXPECT_LE(diff.meanAbsoluteError, preset.maxMeanError) << run.out.toStdString();
            EXPECT_LE(diff.shareOff, preset.maxShareOffBy32) << run.out.toStdString();
        }
    }
}

// The input's coordinates already have two decimals, Balanced's own precision, so the saving must
// come from something other than cutting digits that count.
TEST(OptimizeToolTest, BalancedShrinksEngineOutput) {
    const QByteArray input = engineLikeSvg();
    const ToolRun run = runTool(balancedArguments(), input);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_LT(run.out.size(), input.size());
    EXPECT_FALSE(run.out.contains("Generator"));
    EXPECT_FALSE(run.out.contains("#FF0000"));  // minified to "red"
    EXPECT_TRUE(run.out.contains("url(#g0)"));  // the used gradient stays
}

// The gradient on the ellipse has no stops of its own and borrows them from another one. The tool
// therefore has to follow references more than one step, from the ellipse to usedGradient to
// stops, before it may call a definition unused.
TEST(OptimizeToolTest, BalancedRemovesEditorClutterButKeepsWhatIsUsed) {
    const ToolRun run = runTool(balancedArguments(), kEditorSvg);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray& out = run.out;
    // These are plain text searches over the whole output. The words inkscape and sodipodi catch
    // the namespace declarations as well as the attributes. The closing quote in width="0"
    // matters: without it, stroke-width="0.75" would match. The input has fill-opacity only once,
    // with its default value of 1.
    for (const char* gone : {"<!--", "<title", "<desc", "<metadata", "rdf:", "inkscape", "sodipodi",
                             "unusedGradient", "display=\"none\"", "width=\"0\"", "<g/>", "fill-opacity"}) {
        EXPECT_FALSE(out.contains(gone)) << gone;
    }
    // References keep their targets, and xlink stays declared while it is used.
    for (const char* kept :
         {"id=\"usedGradient\"", "id=\"stops\"", "id=\"star\"", "xmlns:xlink", "viewBox=\"0 0 120 80\""})
        EXPECT_TRUE(out.contains(kept)) << kept;
}

// This preset passes only precisions and thresholds, so nothing may be removed. Each text looked
// for here is one that Balanced drops from the same document.
TEST(OptimizeToolTest, ConservativeKeepsMetadataAndComments) {
    const ToolRun run = runTool(kConservative, kEditorSvg);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const char* kept : {"<!-- background -->", "<title>Test drawing</title>", "<metadata>",
                             "inkscape:label", "unusedGradient"})
        EXPECT_TRUE(run.out.contains(kept)) << kept;
}

TEST(OptimizeToolTest, UnusedXlinkDeclarationIsRemoved) {
    const QByteArray input =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="4" height="4"><rect width="2" height="2"/></svg>)svg";
    // Only this one option is given, so the removal cannot be the work of another pass.
    const ToolRun run = runTool({QStringLiteral("--remove-xmlns-xlink")}, input);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The prefix and the namespace's address both contain this word, so the whole declaration has
    // to be gone.
    EXPECT_FALSE(run.out.contains("xlink"));
    EXPECT_TRUE(run.out.contains("<rect"));
}

// One body, the options it is run with, and what the output must say. The texts are compared byte
// for byte, so they also fix the number format, the separators and the order of attributes.
struct RewriteCase {
    const char* name;
    QStringList arguments;
    QByteArray body;       // inside a 100 x 100 root
    QByteArray expected;   // must appear in the output
    QByteArray forbidden;  // must not appear (when not empty)
};

// The expected texts follow from the bodies by hand. A half is rounded up: 10.25 at one decimal is
// 10.3, not 10.2. Under scale(4), cutting a translation of 4.25 to 4 would move the picture by a
// whole unit, so one decimal stays even at precision 0. The two curve cases lie on either side of
// the 0.05 threshold: control points 0.01 off the line give H30, those 5 off stay a curve.
std::vector<RewriteCase> rewriteCases() {
    // The flag most number cases share. Its value is parsed as a number and then clamped: 1e0 acts
    // as 1, and -3 acts as 0, which turns 1.4,2.6 into 1,3.
    const QString p = QStringLiteral("--coordinate-precision");
    // In the relative merge the first path is not closed and ends at (0,10). The second starts
    // with m20,0, which counts from the origin while it stands alone. Once joined, the same point
    // (20,0) lies 20 to the right of (0,10) and 10 above it, hence m20-10. The overlapping pair
    // stays apart: the second path starts at (5,5), inside the first one's square.
    return {
        {"coordinates rounded to one decimal",
         {p, QStringLiteral("1")},
         R"svg(<path d="M1.234,5.678L10.25,20.75"/>)svg",
         R"svg(d="M1.2,5.7L10.3,20.8")svg",
         ""},
        {"precision above 8 is clamped to 8",
         {p, QStringLiteral("20")},
         R"svg(<path d="M1.123456789123,2L3,4"/>)svg",
         "M1.12345679,2",
         ""},
        {"negative precision is clamped to 0",
         {p, QStringLiteral("-3")},
         R"svg(<path d="M1.4,2.6L3,4"/>)svg",
         R"svg(d="M1,3L3,4")svg",
         ""},
        {"precision in exponent form",
         {p, QStringLiteral("1e0")},
         R"svg(<path d="M1.26,2L3,4"/>)svg",
         "M1.3,2",
         ""},
        {"context-aware precision adds decimals for a small drawing",
         {p, QStringLiteral("0"), QStringLiteral("--context-aware-precision")},
         R"svg(<path d="M1.26,2L3,4"/>)svg",
         "M1.3,2",
         ""},
        {"a translation after a scale keeps the decimals the scale needs",
         {QStringLiteral("--transform-precision"), QStringLiteral("0")},
         R"svg(<g transform="scale(4) translate(4.25 182.5)"><path d="M0,0H5V5Z"/></g>)svg",
         R"svg(transform="scale(4) translate(4.3,182.5)")svg",
         ""},
        {"leading zeros removed",
         {p, QStringLiteral("2"), QStringLiteral("--remove-leading-zeros")},
         R"svg(<path d="M0.5,-0.25L3,4"/>)svg",
         R"svg(d="M.5-.25L3,4")svg",
         ""},
        {"nearly straight curve becomes a line",
         {p, QStringLiteral("2"), QStringLiteral("--enable-advanced-path-rewriting"),
          QStringLiteral("--polyline-detection-threshold"), QStringLiteral("0.05")},
         R"svg(<path d="M0,0C1,0.01 2,-0.01 30,0"/>)svg",
         R"svg(d="M0,0H30")svg",
         "C"},
        {"a real curve stays a curve",
         {p, QStringLiteral("2"), QStringLiteral("--enable-advanced-path-rewriting"),
          QStringLiteral("--polyline-detection-threshold"), QStringLiteral("0.05")},
         R"svg(<path d="M0,0C1,5 2,5 30,0"/>)svg",
         "C",
         ""},
        {"neighbouring paths with equal attributes merge",
         {QStringLiteral("--merge-paths")},
         R"svg(<path fill="red" d="M0,0H10V10H0Z"/><path fill="red" d="M20,0H30V10H20Z"/>)svg",
         R"svg(<path fill="red" d="M0,0H10V10H0ZM20,0H30V10H20Z"/>)svg",
         ""},
        {"a merged relative move is taken from where the previous path ended",
         {QStringLiteral("--merge-paths")},
         R"svg(<path fill="red" d="M0,0h10v10h-10"/><path fill="red" d="m20,0h10v10h-10z"/>)svg",
         R"svg(d="M0,0h10v10h-10m20-10h10v10h-10z")svg",
         ""},
        {"overlapping paths do not merge",
         {QStringLiteral("--merge-paths")},
         R"svg(<path fill="red" d="M0,0H10V10H0Z"/><path fill="red" d="M5,5H30V10H20Z"/>)svg",
         R"svg(<path fill="red" d="M5,5H30V10H20Z"/>)svg",
         ""},
        {"colours in their shortest form",
         {QStringLiteral("--minify-colors")},
         R"svg(<rect width="5" height="5" fill="#FF0000" stroke="rgb(0,0,255)" stop-color="#aabbcc"/>)svg",
         R"svg(fill="red" stroke="#00f" stop-color="#abc")svg",
         ""},
        {"a group with one child moves its attributes to it",
         {QStringLiteral("--collapse-groups")},
         R"svg(<g fill="red" transform="translate(5,5)"><path d="M0,0H5V5Z" transform="scale(2)"/></g>)svg",
         R"svg(<path d="M0,0H5V5Z" transform="translate(5,5) scale(2)" fill="red"/>)svg",
         "<g"},
        {"a group with a clip path stays",
         {QStringLiteral("--collapse-groups")},
         R"svg(<clipPath id="c"><rect width="5" height="5"/></clipPath><g clip-path="url(#c)"><path d="M0,0H9V9Z"/></g>)svg",
         "<g clip-path",
         ""},
    };
}

TEST(OptimizeToolTest, RewritesAsTheOptionsSay) {
    for (const RewriteCase& c : rewriteCases()) {
        SCOPED_TRACE(c.name);
        // The root has a size but no viewBox. The case on context-aware precision depends on these
        // 100 units: a different size could change how many decimals are added.
        const QByteArray input =
            R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)svg" + c.body + "</svg>";
        const ToolRun run = runTool(c.arguments, input);
        // ASSERT leaves the whole test, so cases after one that exits with an error are not run.
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(c.expected)) << run.out.toStdString();
        // Every byte array contains the empty one, so an empty text would fail the check below.
        if (!c.forbidden.isEmpty()) {
            EXPECT_FALSE(run.out.contains(c.forbidden)) << run.out.toStdString();
        }
    }
}

TEST(OptimizeToolTest, EveryOptionInAnyOrderIsAccepted) {
    // Despite its name this list is in the usual order; the one built from it below is the one
    // that runs backwards.
    QStringList reversed = aggressiveArguments();
    // Flag/value pairs must stay together: reverse the pairs, not the words.
    QStringList pairs;
    for (qsizetype i = reversed.size() - 1; i >= 0; --i) {
        // A word that does not start with two dashes is the value of the flag before it. The test
        // for i > 0 keeps the look at the word before within the list.
        const bool isValue = i > 0 && !reversed[i].startsWith(u"--");
        if (isValue) {
            // Two words are used up, so i goes down once here and once in the loop. From the end
            // of the list this gives --remove-leading-zeros, --context-aware-precision, then
            // --transform-precision followed by its 0.
            pairs << reversed[i - 1] << reversed[i];
            --i;
        } else {
            pairs << reversed[i];
        }
    }
    const ToolRun run = runTool(pairs, kEditorSvg);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(wellFormed(run.out));

    // No options at all is a valid command line too, and must still give a document.
    const ToolRun noOptions = runTool({}, kEditorSvg);
    EXPECT_EQ(noOptions.exitCode, 0) << noOptions.err.toStdString();
    EXPECT_TRUE(wellFormed(noOptions.out));
}

TEST(OptimizeToolTest, HelpNamesEveryOption) {
    // Help is asked for with an empty document, which the tool refuses otherwise, so the exit code
    // of 0 shows that it answers before it reads any SVG.
    const ToolRun run = runTool({QStringLiteral("--help")}, QByteArray());
    ASSERT_EQ(run.exitCode, 0);
    // The Aggressive list serves as the list of known flags, since it holds those of all three
    // presets. Its values, such as 0 and 0.05, are skipped.
    for (const QString& flag : aggressiveArguments()) {
        if (flag.startsWith(u"--")) {
            EXPECT_TRUE(run.out.contains(flag.toUtf8())) << flag.toStdString();
        }
    }
}

// A command line the tool must refuse, and the option its message has to name so that the caller
// can tell which word was wrong.
struct BadCommandLine {
    const char* name;
    QStringList arguments;
    QByteArray mention;  // stderr names this
};

TEST(OptimizeToolTest, BadCommandLinesFailNamingTheOption) {
    // The unknown flag comes after a valid pair, so a tool that looked only at the first words
    // would miss it. The value is missing because the list ends right at a flag that takes one.
    const std::vector<BadCommandLine> cases = {
        {"unknown flag",
         {QStringLiteral("--precision"), QStringLiteral("2"), QStringLiteral("--frobnicate")},
         "--frobnicate"},
        {"missing value", {QStringLiteral("--coordinate-precision")}, "--coordinate-precision"},
        {"value that is no number",
         {QStringLiteral("--polyline-detection-threshold"), QStringLiteral("abc")},
         "--polyline-detection-threshold"},
    };
    for (const BadCommandLine& c : cases) {
        SCOPED_TRACE(c.name);
        // The tool accepts this document when the options are good, so a failure here can only
        // come from the command line.
        const ToolRun run = runTool(c.arguments, kEditorSvg);
        EXPECT_NE(run.exitCode, 0);
        // Nothing may reach standard output on failure, or a caller could take a partial document
        // for a result.
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(c.mention)) << run.err.toStdString();
    }
}

// Unsafe and broken documents. The entity and DOCTYPE targets are named pipes:
// a tool that opened one to read it would block, so finishing at all shows that
// nothing was read.
TEST(OptimizeToolTest, RefusesUnsafeAndMalformedDocuments) {
    // The directory is deleted with everything in it, the pipe included, when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // These are the bytes the file system itself uses for the path. The same bytes go to mkfifo
    // and into the documents, so the references point at this very pipe.
    const QByteArray pipe = QFile::encodeName(dir.filePath(QStringLiteral("secret")));
    // Opening a named pipe for reading waits until some process opens it for writing, and none
    // does here. If the pipe could not be made, the cases that refer to it would prove nothing, so
    // the test stops.
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);

    // In the chain of entities, lol1 holds ten copies of lol and each later one ten copies of the
    // one before. Thus lol9 stands for 10^9 copies, or 3 billion characters, and has to be refused
    // without being written out in full. The nesting case is well formed, 1000 groups opened and
    // closed again, so it is the depth alone that must be refused.
    const std::pair<const char*, QByteArray> cases[] = {
        {"external entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY x SYSTEM \"file://" + pipe +
                                "\">]>\n<svg xmlns=\"http://www.w3.org/2000/svg\"><text>&x;</text></svg>"},
        {"external parameter entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY % p SYSTEM \"" +
                                          pipe + "\"> %p;]>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
        {"DOCTYPE pointing at a local file",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE svg SYSTEM \"" + pipe +
             "\">\n<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"1\" height=\"1\"/></svg>"},
        {"billion laughs", R"svg(<?xml version="1.0"?>
<!DOCTYPE svg [
 <!ENTITY lol "lol">
 <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
 <!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
 <!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
 <!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
 <!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
 <!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">
]>
<svg xmlns="http://www.w3.org/2000/svg"><text>&lol9;</text></svg>)svg"},
        {"unclosed element", R"svg(<svg xmlns="http://www.w3.org/2000/svg"><g><path d="M0,0"/></svg>)svg"},
        {"not XML at all", "this is not an SVG"},
        {"empty input", ""},
        {"undeclared entity", R"svg(<svg xmlns="http://www.w3.org/2000/svg"><text>&nope;</text></svg>)svg"},
        {"elements nested too deeply", QByteArray(R"svg(<svg xmlns="http://www.w3.org/2000/svg">)svg") +
                                           QByteArray("<g>").repeated(1000) +
                                           QByteArray("</g>").repeated(1000) + "</svg>"},
        {"not an svg root", R"svg(<html xmlns="http://www.w3.org/1999/xhtml"/>)svg"},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        // Each case uses the Balanced options, which other tests here show to be accepted, so it
        // is the document that is refused.
        const ToolRun run = runTool(balancedArguments(), input);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        // One line naming the reason.
        EXPECT_TRUE(run.err.endsWith('\n'));
        // Together with the check for a final line break, this allows exactly one line and no
        // further output after it.
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        // The prefix "optimize: " and the line break already make 11 bytes, so a message of more
        // than 12 must say something after the prefix.
        EXPECT_GT(run.err.size(), 12);
    }
}

// The counterpart of the refusals above: a DOCTYPE with a public identifier and an entity that is
// plain text in the document itself must be let through, since such files are ordinary SVG.
TEST(OptimizeToolTest, AcceptsTheStandardDoctypeWithPlainEntities) {
    const QByteArray input = R"svg(<?xml version="1.0"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd" [
  <!ENTITY ns_svg "http://www.w3.org/2000/svg">
]>
<svg xmlns="&ns_svg;" width="10" height="10"><rect width="5" height="5" fill="red"/></svg>)svg";
    const ToolRun run = runTool(balancedArguments(), input);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The root's namespace is given only through the entity. The output must have it written out,
    // since a reader could not resolve the reference without its declaration.
    EXPECT_TRUE(run.out.contains("xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_TRUE(run.out.contains("<rect"));
}

// Mutated engine output that the reader alone would take: exit 1 with the
// line and column, and nothing written.
TEST(OptimizeToolTest, MalformedDocumentsFailNamingTheLineAndColumn) {
    // The namespace declaration that the inputs share. The first case repeats it five times on one
    // element to get its duplicate attribute.
    const QByteArray ns = "xmlns=\"http://www.w3.org/2000/svg\"";
    // A document and the start of the message it must cause. The text stops after the word column,
    // so the line is fixed while the column number is left open.
    struct Case {
        const char* name;
        QByteArray input;
        const char* position;
    };
    const Case cases[] = {
        {"duplicate attribute",
         "<?xml version=\"1.0\"?>\n<svg " + ns + " " + ns + " " + ns + " " + ns + " " + ns +
             " width=\"4\" height=\"4\">\n<path d=\"M0 0h4\"/></svg>\n",
         "line 2, column "},
        {"bad name", "<svg " + ns + ">\n<path d=\"M0 0h4\" fi{ll=\"red\"/>\n</svg>", "line 2, column "},
        {"unclosed tag", "<svg " + ns + ">\n<g>\n<path d=\"M0 0h4\"/>\n</svg>", "line 4, column "},
        {"two roots", "<svg " + ns + "/>\n<svg " + ns + "/>", "line 2, column "},
        {"undefined entity", "<svg " + ns + ">\n<text>&nbsp;</text>\n</svg>", "line 2, column "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool(balancedArguments(), c.input);
        // Exactly 1 is asked for, because a crash would give -1 and would also pass a mere test
        // for a code other than 0.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        // The line has to begin with the tool's name and the position, so a message that mentions
        // the position only later fails.
        EXPECT_TRUE(run.err.startsWith(QByteArray("optimize: ") + c.position)) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        // The oracle also judges refusals: it gets the input, whether the tool succeeded, and the
        // output. A null result means it found nothing wrong.
        EXPECT_EQ(fuzz::optimizeOracle(c.input, run.exitCode == 0, run.out), nullptr);
    }
}

// The fuzz target's oracle over its seeds, run by the tool as the
// application runs it: the first byte picks the preset, as in the target.
TEST(OptimizeToolTest, TheFuzzOracleHoldsOnTheSeeds) {
    // The order matters: a seed's first byte picks the preset by its index here.
    const QList<QStringList> presets{kConservative, balancedArguments(), aggressiveArguments()};
    // The seeds lie beside the test data directory, and cleanPath resolves the step up through the
    // parent.
    const QDir seeds(QDir::cleanPath(QStringLiteral(PLUMET_TEST_DATA_DIR "/../fuzz/corpus/fuzz_optimize")));
    const QStringList names = seeds.entryList(QDir::Files);
    // A missing or empty directory gives an empty list. Without this check the loop would not run
    // at all, and the wrong path would be reported only as a lack of successes.
    ASSERT_FALSE(names.isEmpty());
    int succeeded = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(seeds.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray seed = file.readAll();
        // The first byte is no part of the document. For an empty seed this gives an empty
        // document, not an error.
        const QByteArray svg = seed.mid(1);
        // The byte is read as unsigned so that the index cannot be negative: 0xFF is 255 and gives
        // 0, while as a signed -1 it would point before the list. The letter A, 65, gives 2 and so
        // Aggressive. An empty seed has no first byte and takes preset 0.
        const ToolRun run = runTool(presets[seed.isEmpty() ? 0 : uchar(seed[0]) % presets.size()], svg);
        const char* broken = fuzz::optimizeOracle(svg, run.exitCode == 0, run.out);
        // The text is printed only when the check fails, and then it is not null.
        EXPECT_EQ(broken, nullptr) << broken;
        if (run.exitCode == 0) ++succeeded;
    }
    // At least one seed must go all the way through, so that a tool that refuses each document
    // cannot pass this test.
    EXPECT_GT(succeeded, 0);
}

}  // namespace
