/*
 * Pins down how the root tag of an SVG document is found, parsed and rewritten. The helpers for
 * the tag's range, its attributes, lengths and numbers are tested on their own, then normalize,
 * which builds a viewBox from the tag's size, and finishSVG, which adds the announced size for
 * proxy quality. The tool's pixel_view_box runs on the same table of documents, so both rewrites
 * face identical input. A document that can't be rewritten has to come back unchanged, in some
 * tests down to the same buffer.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "IsolatedSettings.h"
#include "svg/root_tag.h"
#include "trace/svg/FinishSVG.h"
#include "trace/svg/SVGViewBox.h"

namespace {

QByteArray bytes(const char* text) {
    return QByteArray(text);
}

}  // namespace

// Both rewrites of the root tag: the core's (a viewBox from the tag's own
// size, the size dropped when responsive) and the tracer tool's (a viewBox
// of the traced pixels, 4 x 3 here, after the attributes). nullptr: the
// document stays as it is.
struct NormalizeCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    const char* input;
    const char* fixed;       // responsive false
    const char* responsive;  // responsive true
    const char* pixels;      // the tool's
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages in
// place of the struct's raw bytes.
void PrintTo(const NormalizeCase& c, std::ostream* os) {
    *os << c.name;
}

class SVGViewBoxNormalize : public testing::TestWithParam<NormalizeCase> {};

TEST_P(SVGViewBoxNormalize, RewritesOnlyTheRootTag) {
    const NormalizeCase& c = GetParam();
    const QByteArray input = bytes(c.input);
    EXPECT_EQ(SVGViewBox::normalize(input, false), bytes(c.fixed ? c.fixed : c.input));
    EXPECT_EQ(SVGViewBox::normalize(input, true), bytes(c.responsive ? c.responsive : c.input));

    const std::string document = c.input;
    const auto insertion = shapewell::svg::pixel_view_box(document, 4, 3);
    // Has to be an ASSERT: past this point a present insertion guarantees that c.pixels isn't
    // null, which the final comparison relies on.
    ASSERT_EQ(insertion.has_value(), c.pixels != nullptr);
    if (!insertion) return;
    std::string out = document;
    // The tool hands back an offset and a text, not a new document. The offset counts bytes of the
    // unmodified input, so it is applied to a fresh copy.
    out.insert(insertion->offset, insertion->text);
    EXPECT_EQ(out, c.pixels);
}

// px and pt are dropped without conversion, so 100px by 50pt gives 0 0 100 50. With mm, %, auto, a
// zero or a missing side the core changes nothing, even when responsive, since removing the size
// without adding a viewBox would lose it; the tool knows the pixel size and still inserts 0 0 4 3.
// An existing viewBox in any letter case blocks both insertions, yet responsive still strips width
// and height, duplicates included. A comment, quote or root tag left open leaves the document
// alone.
INSTANTIATE_TEST_SUITE_P(
    Table, SVGViewBoxNormalize,
    testing::Values(
        NormalizeCase{"SizeGainsViewBox", R"(<svg width="100" height="50"><g/></svg>)",
                      R"(<svg viewBox="0 0 100 50" width="100" height="50"><g/></svg>)",
                      R"(<svg viewBox="0 0 100 50"><g/></svg>)",
                      R"(<svg width="100" height="50" viewBox="0 0 4 3"><g/></svg>)"},
        NormalizeCase{"Units", R"(<svg width="100px" height="50pt">)",
                      R"(<svg viewBox="0 0 100 50" width="100px" height="50pt">)",
                      R"(<svg viewBox="0 0 100 50">)",
                      R"(<svg width="100px" height="50pt" viewBox="0 0 4 3">)"},
        NormalizeCase{"UnsupportedUnitMm", R"(<svg width="100mm" height="50">)",
                      R"(<svg width="100mm" height="50">)", R"(<svg width="100mm" height="50">)",
                      R"(<svg width="100mm" height="50" viewBox="0 0 4 3">)"},
        NormalizeCase{"Percent", R"(<svg width="50%" height="50">)", R"(<svg width="50%" height="50">)",
                      R"(<svg width="50%" height="50">)",
                      R"(<svg width="50%" height="50" viewBox="0 0 4 3">)"},
        NormalizeCase{"Auto", R"(<svg width="auto" height="50">)", R"(<svg width="auto" height="50">)",
                      R"(<svg width="auto" height="50">)",
                      R"(<svg width="auto" height="50" viewBox="0 0 4 3">)"},
        NormalizeCase{"SpacesAndDecimals", R"(<svg width=" 12.5 " height="1e3">)",
                      R"(<svg viewBox="0 0 12.5 1000" width=" 12.5 " height="1e3">)",
                      R"(<svg viewBox="0 0 12.5 1000">)",
                      R"(<svg width=" 12.5 " height="1e3" viewBox="0 0 4 3">)"},
        NormalizeCase{"SixSignificantDigits", R"(<svg width="123.456789" height="2">)",
                      R"(<svg viewBox="0 0 123.457 2" width="123.456789" height="2">)",
                      R"(<svg viewBox="0 0 123.457 2">)",
                      R"(<svg width="123.456789" height="2" viewBox="0 0 4 3">)"},
        NormalizeCase{"ExistingViewBoxAnyCase",
                      "<svg VIEWBOX=\"0 0 5 5\" Width=\"5\"\n\theight='5' width=\"9\" fill=\"red\"/>",
                      "<svg VIEWBOX=\"0 0 5 5\" Width=\"5\"\n\theight='5' width=\"9\" fill=\"red\"/>",
                      "<svg VIEWBOX=\"0 0 5 5\" fill=\"red\"/>", nullptr},
        NormalizeCase{
            "QuotedGreaterThan", R"(<svg data-x="a>b" width="10" height="20"><svg width="1" height="1"/>)",
            R"(<svg viewBox="0 0 10 20" data-x="a>b" width="10" height="20"><svg width="1" height="1"/>)",
            R"(<svg viewBox="0 0 10 20" data-x="a>b"><svg width="1" height="1"/>)",
            R"(<svg data-x="a>b" width="10" height="20" viewBox="0 0 4 3"><svg width="1" height="1"/>)"},
        NormalizeCase{"PrefixElementSkipped", R"(<svgfoo width="1" height="1"/><svg width="4" height="3">)",
                      R"(<svgfoo width="1" height="1"/><svg viewBox="0 0 4 3" width="4" height="3">)",
                      R"(<svgfoo width="1" height="1"/><svg viewBox="0 0 4 3">)",
                      R"(<svgfoo width="1" height="1"/><svg width="4" height="3" viewBox="0 0 4 3">)"},
        NormalizeCase{
            "CommentedRootSkipped",
            R"(<?xml version="1.0"?><!-- <svg width="1" height="1"> --><svg width="4" height="3">)",
            R"(<?xml version="1.0"?><!-- <svg width="1" height="1"> --><svg viewBox="0 0 4 3" width="4" height="3">)",
            R"(<?xml version="1.0"?><!-- <svg width="1" height="1"> --><svg viewBox="0 0 4 3">)",
            R"(<?xml version="1.0"?><!-- <svg width="1" height="1"> --><svg width="4" height="3" viewBox="0 0 4 3">)"},
        NormalizeCase{"UnclosedComment", R"(<!-- <svg width="4" height="3">)",
                      R"(<!-- <svg width="4" height="3">)", R"(<!-- <svg width="4" height="3">)", nullptr},
        NormalizeCase{"NoRoot", R"(<html width="4" height="3">)", R"(<html width="4" height="3">)",
                      R"(<html width="4" height="3">)", nullptr},
        NormalizeCase{"UnclosedTag", R"(<svg width="4" height="3")", R"(<svg width="4" height="3")",
                      R"(<svg width="4" height="3")", nullptr},
        NormalizeCase{"UnclosedQuote", R"(<svg width="4 height="3">)", R"(<svg width="4 height="3">)",
                      R"(<svg width="4 height="3">)", nullptr},
        NormalizeCase{"ZeroWidth", R"(<svg width="0" height="3">)", R"(<svg width="0" height="3">)",
                      R"(<svg width="0" height="3">)", R"(<svg width="0" height="3" viewBox="0 0 4 3">)"},
        NormalizeCase{"MissingHeight", R"(<svg width="4">)", R"(<svg width="4">)", R"(<svg width="4">)",
                      R"(<svg width="4" viewBox="0 0 4 3">)"},
        NormalizeCase{"SelfClosing", R"(<svg width="4" height="3"/>)",
                      R"(<svg viewBox="0 0 4 3" width="4" height="3"/>)", R"(<svg viewBox="0 0 4 3"/>)",
                      R"(<svg width="4" height="3" viewBox="0 0 4 3"/>)"},
        NormalizeCase{
            "DeclarationCommentAndDoctype",
            "<?xml version=\"1.0\"?>\n<!-- a > b --><!DOCTYPE svg><svg a='x>y'/>", nullptr, nullptr,
            "<?xml version=\"1.0\"?>\n<!-- a > b --><!DOCTYPE svg><svg a='x>y' viewBox=\"0 0 4 3\"/>"},
        NormalizeCase{"ViewBoxWithoutSize", R"(<svg viewBox="0 0 8 8"></svg>)", nullptr, nullptr, nullptr},
        NormalizeCase{"ViewBoxAfterLineBreak", "<svg\nviewBox=\"0 0 8 8\"></svg>", nullptr, nullptr, nullptr},
        NormalizeCase{"OtherElementOnly", "<g></g>", nullptr, nullptr, nullptr},
        NormalizeCase{"CommentNeverClosed", "<!-- never closed", nullptr, nullptr, nullptr},
        NormalizeCase{"SvgAtTheVeryEnd", "<svg", "<svg", "<svg", nullptr}),
    [](const testing::TestParamInfo<NormalizeCase>& info) { return std::string(info.param.name); });

TEST(SVGViewBox, UnchangedDocumentIsTheSameBytes) {
    // A zero width gives no usable viewBox, so even responsive mode has nothing to change.
    // constData doesn't detach a shared buffer, which makes the pointer comparison below
    // meaningful.
    const QByteArray input = bytes(R"(<svg width="0" height="3"><path d="M 0 0"/></svg>)");
    const QByteArray output = SVGViewBox::normalize(input, true);
    EXPECT_EQ(output.constData(), input.constData());  // shared, not copied
}

TEST(SVGViewBox, BytesAroundTheTagAreKeptEvenWhenNotUtf8) {
    // 0xff, 0xfe and the pair 0xc3 0x28 aren't valid UTF-8. Decoding the whole document to a
    // QString and encoding it again would turn them into replacement characters, so bytes outside
    // the tag have to be carried over raw.
    QByteArray input("\xff\xfe junk <svg width=\"2\" height=\"2\">\xc3\x28 tail");
    const QByteArray output = SVGViewBox::normalize(input, false);
    EXPECT_EQ(output,
              QByteArray("\xff\xfe junk <svg viewBox=\"0 0 2 2\" width=\"2\" height=\"2\">\xc3\x28 tail"));
}

TEST(SVGViewBox, RootTagRange) {
    // The tag starts after the two bytes ab. The > at index 10 lies in quotes, so the one at 12
    // closes the tag and the exclusive end is 13. A tab ends the element name just as a space
    // does.
    const auto range = SVGViewBox::rootTagRange(bytes("ab<svg\tx='>'>c"));
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->begin, 2);
    EXPECT_EQ(range->end, 13);
    EXPECT_FALSE(SVGViewBox::rootTagRange(bytes("<svg")).has_value());
    // The element name is matched in lower case only, unlike the attribute names, which match in
    // any case.
    EXPECT_FALSE(SVGViewBox::rootTagRange(bytes("<SVG width=\"1\">")).has_value());
}

// An "<svg" that is only text inside markup before the root is not the root.
TEST(SVGViewBox, RootTagSkipsMarkupThatOnlyMentionsSvg) {
    struct Case {
        const char* text;
        qsizetype begin;  // -1: no root
    };
    // begin is a byte offset: the XML declaration is 21 bytes long, so the root after it starts at
    // 21. The DOCTYPE rows put a > inside a quoted identifier and, within the brackets, inside an
    // entity value, a comment and a processing instruction; none of these may end the DOCTYPE.
    // Markup that is never closed swallows the rest, so no root is found.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><svg>", 21},
        {"<?pi <svg width=\"7\" ?><svg a=\"1\">", 22},
        {"<!-- <svg> --><svg>", 14},
        {"<![CDATA[<svg>]]><svg>", 17},
        {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x>y\"><svg>", 53},
        {"<!DOCTYPE svg [<!ENTITY e \"<svg>\"><!-- > --><?p > ?>]><svg>", 54},
        {"<?never closed <svg>", -1},
        {"<!DOCTYPE svg [ <svg>", -1},
    };
    for (const Case& c : cases) {
        const auto range = SVGViewBox::rootTagRange(bytes(c.text));
        if (c.begin < 0) {
            EXPECT_FALSE(range.has_value()) << c.text;
        } else {
            ASSERT_TRUE(range.has_value()) << c.text;
            EXPECT_EQ(range->begin, c.begin) << c.text;
        }
    }
    // The finished document gets its viewBox on the real root.
    const QByteArray input = bytes("<?xol <svg width=\"7\" h?>\n<svg width=\"7\" height=\"9\"></svg>");
    EXPECT_EQ(SVGViewBox::normalize(input, false),
              bytes("<?xol <svg width=\"7\" h?>\n<svg viewBox=\"0 0 7 9\" width=\"7\" height=\"9\"></svg>"));
}

TEST(SVGViewBox, Attributes) {
    // Ranges are half-open and run from the name through the closing quote: the first attribute
    // starts at 5, after the tag name and a space, and ends at 10. Spaces around the equals sign
    // belong to the range, so b spans 11 to 18.
    const QString tag = QStringLiteral("<svg a=\"1\" b = '2' c=3 flag = d=\"x>y\"/>");
    const QList<SVGViewBox::Attribute> list = SVGViewBox::attributes(tag);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0], (SVGViewBox::Attribute{QStringLiteral("a"), QStringLiteral("1"), {5, 10}}));
    EXPECT_EQ(list[1], (SVGViewBox::Attribute{QStringLiteral("b"), QStringLiteral("2"), {11, 18}}));
    EXPECT_EQ(list[2], (SVGViewBox::Attribute{QStringLiteral("c"), QStringLiteral("3"), {19, 22}}));
    // "flag =" takes the next word as its unquoted value.
    EXPECT_EQ(list[3].name, QStringLiteral("flag"));
    // An unquoted value stops at whitespace or at a >, and that > also ends the tag, so the
    // characters after it give no fifth attribute.
    EXPECT_EQ(list[3].value, QStringLiteral("d=\"x"));

    const auto bare = SVGViewBox::attributes(QStringLiteral("<svg hidden =x"));
    ASSERT_EQ(bare.size(), 1);
    EXPECT_EQ(bare[0].value, QStringLiteral("x"));
    const auto noValue = SVGViewBox::attributes(QStringLiteral("<svg hidden>"));
    ASSERT_EQ(noValue.size(), 1);
    // An attribute without a value ends with its name, so hidden covers 5 to 11.
    EXPECT_EQ(noValue[0].range, (SVGViewBox::Range{5, 11}));
    EXPECT_TRUE(SVGViewBox::attributes(QStringLiteral("<path d=\"x\">")).isEmpty());
    // Ranges count UTF-16 units, as the tag's QString does.
    const auto wide = SVGViewBox::attributes(QStringLiteral("<svg title=\"\u00e9\U0001F600\" a=\"1\">"));
    // The emoji takes two units and the accented letter one, so the title's closing quote is at 15
    // and the next attribute starts at 17; counting code points would give 16.
    ASSERT_EQ(wide.size(), 2);
    EXPECT_EQ(wide[0].value, QStringLiteral("\u00e9\U0001F600"));
    EXPECT_EQ(wide[1], (SVGViewBox::Attribute{QStringLiteral("a"), QStringLiteral("1"), {17, 22}}));
}

TEST(SVGViewBox, ParseLength) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Outer blanks, a blank before the unit and px in capitals are accepted, but a line break
    // between number and unit isn't. 0x10 is read as hexadecimal 16. Signs pass, so the result may
    // be negative and callers have to check its range. inf and nan are rejected because neither
    // could stand in a viewBox.
    const Case cases[] = {
        {"100", 100.0}, {" 100PX ", 100.0}, {"50pt", 50.0},  {"12.5", 12.5},    {"1e3", 1000.0},
        {"0x10", 16.0}, {"-3", -3.0},       {"+2.5", 2.5},   {"100 px", 100.0}, {"100mm", {}},
        {"50%", {}},    {"auto", {}},       {"", {}},        {"px", {}},        {"inf", {}},
        {"nan", {}},    {"1,5", {}},        {"100\npx", {}}, {"1 2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SVGViewBox::parseLength(QString::fromUtf8(c.text)), c.value);
    }
}

// Fractions are rounded to six significant digits. Whole numbers are written with all their digits
// up to fifteen nines; at 1e15 the form with an exponent takes over.
TEST(SVGViewBox, FormatNumber) {
    EXPECT_EQ(SVGViewBox::formatNumber(100.0), QStringLiteral("100"));
    EXPECT_EQ(SVGViewBox::formatNumber(-3.0), QStringLiteral("-3"));
    EXPECT_EQ(SVGViewBox::formatNumber(100.5), QStringLiteral("100.5"));
    EXPECT_EQ(SVGViewBox::formatNumber(123.456789), QStringLiteral("123.457"));
    EXPECT_EQ(SVGViewBox::formatNumber(0.0001), QStringLiteral("0.0001"));
    EXPECT_EQ(SVGViewBox::formatNumber(1e15), QStringLiteral("1e+15"));
    EXPECT_EQ(SVGViewBox::formatNumber(1e15 - 1), QStringLiteral("999999999999999"));
}

// The process runs with the user's locale (the test command also uses a
// decimal-comma one); number texts must not follow it.
TEST(SVGViewBox, NumbersIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The returned pointer belongs to the C library and a later setlocale may overwrite it, so the
    // name is copied before the locale changes.
    const std::string saved = previous ? previous : "C";
    // A failed setlocale leaves the locale as it was, so skipping here needs no restoring.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    EXPECT_EQ(SVGViewBox::parseLength(QStringLiteral("12.5")), 12.5);
    EXPECT_EQ(SVGViewBox::parseLength(QStringLiteral("12,5")), std::nullopt);
    EXPECT_EQ(SVGViewBox::formatNumber(100.5), QStringLiteral("100.5"));
    // The locale is process-wide and would carry over into later tests. The checks above are
    // EXPECTs, so a failed one still reaches this line.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(FinishSVG, FullQualityNormalizes) {
    const QByteArray svg = bytes(R"(<svg width="40" height="30"><path/></svg>)");
    EXPECT_EQ(finishSVG(svg, TraceQuality::full(), 40, 30, false),
              bytes(R"(<svg viewBox="0 0 40 30" width="40" height="30"><path/></svg>)"));
    EXPECT_EQ(finishSVG(svg, TraceQuality::full(), 40, 30, true),
              bytes(R"(<svg viewBox="0 0 40 30"><path/></svg>)"));
}

TEST(FinishSVG, ResponsiveComesFromTheStoredDefault) {
    IsolatedSettings settings;
    const QByteArray svg = bytes(R"(<svg width="40" height="30"><path/></svg>)");
    // Without the last argument finishSVG takes responsive from the settings, and it does so on
    // each call: the value stored below applies to the next call at once.
    EXPECT_EQ(finishSVG(svg, TraceQuality::full(), 40, 30),
              bytes(R"(<svg viewBox="0 0 40 30" width="40" height="30"><path/></svg>)"));
    settings.store().setValue(QStringLiteral("svgResponsive"), true);
    EXPECT_EQ(finishSVG(svg, TraceQuality::full(), 40, 30),
              bytes(R"(<svg viewBox="0 0 40 30"><path/></svg>)"));
    // A proxy keeps its size although responsive is now stored as true. The viewBox holds the
    // traced 40 x 30 while width and height announce 80 x 60, so a viewer scales the drawing by
    // two.
    EXPECT_EQ(finishSVG(svg, TraceQuality::proxy(20), 80, 60),
              bytes(R"(<svg viewBox="0 0 40 30" width="80" height="60"><path/></svg>)"));
}

TEST(FinishSVG, ProxyAnnouncesTheInputSize) {
    const QByteArray proxy =
        bytes(R"(<svg version="1.1" width="1024" height="768" viewBox="0 0 1024 768"><g/></svg>)");
    const QByteArray expected =
        bytes(R"(<svg version="1.1" width="4000" height="3000" viewBox="0 0 1024 768"><g/></svg>)");
    EXPECT_EQ(finishSVG(proxy, TraceQuality::proxy(1024), 4000, 3000, true), expected);

    // Normalised first: a size without viewBox gains the traced coordinates.
    EXPECT_EQ(
        finishSVG(bytes(R"(<svg width="1024" height="768">)"), TraceQuality::proxy(1024), 4000, 3000, false),
        bytes(R"(<svg viewBox="0 0 1024 768" width="4000" height="3000">)"));
}

TEST(FinishSVG, SettingRootSizeEdges) {
    const QByteArray noViewBox = bytes(R"(<svg width="auto"><g/></svg>)");
    // auto yields no viewBox, and without one a new width and height would enlarge the canvas but
    // not the drawing, so the proxy size isn't set.
    EXPECT_EQ(finishSVG(noViewBox, TraceQuality::proxy(1024), 4000, 3000, false), noViewBox);

    EXPECT_EQ(settingRootSize(bytes(R"(<svg viewBox="0 0 8 6">)"), 80, 60),
              bytes(R"(<svg height="60" width="80" viewBox="0 0 8 6">)"));
    // Existing attributes are replaced where they stand, duplicates too: the name keeps its
    // capitals, and single quotes or none become double ones. Missing ones go in directly after
    // the element name.
    EXPECT_EQ(settingRootSize(bytes(R"(<svg WIDTH='1' viewBox="0 0 8 6" width=2>)"), 80, 60),
              bytes(R"(<svg height="60" WIDTH="80" viewBox="0 0 8 6" width="80">)"));

    const QByteArray tag = bytes(R"(<svg viewBox="0 0 8 6" width="8" height="6">)");
    EXPECT_EQ(settingRootSize(tag, 0, 60), tag);
    EXPECT_EQ(settingRootSize(tag, 80, 0), tag);
    const QByteArray settled = bytes(R"(<svg viewBox="0 0 8 6" width="80" height="60">)");
    // When the values already match, the same buffer comes back with no copy made.
    EXPECT_EQ(settingRootSize(settled, 80, 60).constData(), settled.constData());
}
