#include <gtest/gtest.h>

#include <QPainter>
#include <QSvgRenderer>
#include <optional>
#include <vector>

#include "support/GuiApplication.h"
#include "support/SvgRaster.h"
#include "trace/svg/SVGDrawing.h"
#include "trace/svg/SVGForQt.h"
#include "trace/svg/SVGThumbnailGenerator.h"

// How the long-path road reads stroke widths out of style attributes and
// style sheets, characters beyond ASCII among them, against Qt SVG 6.4
// drawing the same documents short.
namespace styleReading {

constexpr int kSide = 200;

// One subpath across the picture at mid height: short, or of more elements
// than Qt SVG reads (steps back and forth over its last pixel, far from
// the column measured).
QByteArray lineData(bool longPath) {
    QByteArray data = "M10 100H190";
    if (longPath) {
        data += 'h';
        for (int i = 0; i < 16400; ++i) data += "-1 1";
    }
    return data;
}

// The path has id "q" and classes "a p"; `sheet` goes in a <style>.
QByteArray lineDocument(const QByteArray& sheet, const QByteArray& pathAttributes, bool longPath) {
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\">";
    if (!sheet.isEmpty()) svg += "<style>" + sheet + "</style>";
    return svg + "<path id=\"q\" class=\"a p\" fill=\"none\" " + pathAttributes + " d=\"" +
           lineData(longPath) + "\"/></svg>";
}

// The width of what Qt SVG draws of the short line: its cover of one column.
double widthQtDraws(const QByteArray& svg) {
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QSvgRenderer(svg).render(&painter);
    }
    double width = 0;
    for (int y = 0; y < kSide; ++y) width += (255 - qRed(image.pixel(kSide / 2, y))) / 255.0;
    return width;
}

// The width of the pen the road draws the long line with (0 for none); none
// when it leaves the line to Qt SVG, which cuts it.
std::optional<double> widthTheRoadDraws(const QByteArray& svg) {
    const SVGForQt::Prepared prepared = SVGForQt::prepare(svg);
    if (prepared.groups.size() != 1) return std::nullopt;
    const QPen& pen = prepared.groups.front().pen;
    if (pen.style() == Qt::NoPen || pen.brush().style() == Qt::NoBrush) return 0.0;
    return std::min(pen.widthF(), double(kSide));
}

struct Spelling {
    QByteArray sheet;
    QByteArray attributes;
};

// Style attributes on a path stroked black, 4 wide by its attribute.
std::vector<Spelling> styleSpellings() {
    const QByteArray styles[] = {
        // Latin-1's upper half ends what Qt reads wherever a token would
        // start there: inside a name or number, or starting a value.
        "font-family:Café;stroke-width:9", "font-family:Caf&#xE9;;stroke-width:9",
        "font-family:Café Neue;stroke-width:9", "font-family:&#xE9;cole;stroke-width:9",
        "stroke-width:9;font-family:Café;stroke-width:3", "font-family:Ca&#xFF;fe;stroke-width:9",
        "font-family:Ca&#x80;fe;stroke-width:9", "font-family:Ca&#x7F;fe;stroke-width:9",
        "font-family:Caf&#xE9; ;stroke-width:9", "stroke-width:9&#xA0;",
        "stroke-width:9&#xE9;;stroke-width:3", "stroke-width:9px&#xE9;",
        "stroke-width:&#xE9;9;stroke-width:3", "stroke-width:&#xA0;9", "stroke-&#xE9;width:9",
        "stroke-width&#xE9;:9", "&#xE9;;stroke-width:9",
        // Quoted, past Latin-1, or escaped, it is read on.
        "font-family:'Café';stroke-width:9", "font-family:&quot;Café&quot;;stroke-width:9",
        "font-family:Caf&#x2192;;stroke-width:9", "font-family:Ca&#x100;fe;stroke-width:9",
        "font-family:Caf\\é;stroke-width:9", "font-family:Caf\\e9;stroke-width:9",
        "font-family:Caf\\2192;stroke-width:9", "stroke-width:&#x2003;9", "stroke-width:9&#x2003;",
        "stroke-width:3;stroke-width:&#x2003;",
        // Comments are white space, before a property too.
        "/*c*/stroke-width:9", "/* c */ stroke-width:9", "/*©*/stroke-width:9", "/*c*//*d*/stroke-width:9",
        "stroke-width:/*c*/9", "stroke-width/*c*/:9", "stroke-width:9/*c*/", "stroke-width:9/*©*/",
        "stroke-width:9;/*c*/stroke-width:3", "stroke-width:9;/*©*/stroke-width:3",
        "stroke-width:3;/*c stroke-width:9", "/*c stroke-width:9", "/*c*/stroke-width:9/*",
        // Where a declaration ends, and what a value holds.
        "stroke-width:9", "stroke-width : 9", " stroke-width:9 ", "stroke-width:&#9;9",
        "stroke-width:9 !important", "stroke-width:9!important",
        "stroke-width:", "stroke-width:;stroke-width:9", "stroke-width: ;", "stroke-width:/**/;",
        "stroke-width:9;stroke-width:", "stroke-width:9;stroke-width", "stroke-width:9;x", ";stroke-width:9",
        "stroke-width:9;;stroke-width:3", "x:1;stroke-width:9", "&quot;x&quot;:1;stroke-width:9",
        "x:y;:z;stroke-width:3", "stroke-width:'9'", "stroke-width:9%", "stroke-width:9 3",
        "stroke-width:inherit", "stroke-width:inherit ", "stroke-width: inherit",
        "stroke-width:9;stroke-width:inherit", "Stroke-Width:9", "stroke-width:9;x:'a;stroke-width:3",
        "stroke-width:9;x:&quot;a;stroke-width:3", "stroke-width:9;x:url(#a;b);stroke-width:3",
        // Characters no token starts with end it too.
        "stroke-width:9;x:%;stroke-width:3", "stroke-width:9;x:&amp;;stroke-width:3",
        "stroke-width:9;x:#;stroke-width:3", "stroke-width:9;x:@;stroke-width:3",
        "stroke-width:9;x:$;stroke-width:3", "stroke-width:9;x:?;stroke-width:3",
        "stroke-width:9;x:-;stroke-width:3", "stroke-width:9;x:--&gt;;stroke-width:3",
        "stroke-width:9;x:^=;stroke-width:3", "stroke-width:9;x:\\0;stroke-width:3",
        // A backslash before other than hex digits: Qt then leaves out the
        // last token of the last value, even when that empties it.
        "stroke-width:\\39", "stroke-wid\\th:9", "stroke-wid\\th:9;", "a\\y:b;stroke-width:9",
        "a\\y:b;stroke-width:9 ", "a\\y:b;stroke-width:9 3", "stroke-width:9;a\\y:b", "stroke-width:9;a:b\\y",
        "stroke-width:9;x:\\;stroke-width:3", "stroke-width:9;x:\\é;stroke-width:3"};
    std::vector<Spelling> out;
    for (const QByteArray& style : styles)
        out.push_back({{}, "stroke=\"#000\" stroke-width=\"4\" style=\"" + style + "\""});
    // What follows a stop is not read: the stroke itself, or a width.
    out.push_back({{}, "stroke-width=\"4\" style=\"font-family:Café;stroke:#000\""});
    out.push_back({{}, "stroke-width=\"4\" style=\"font-family:'Café';stroke:#000\""});
    out.push_back({{}, "stroke=\"#000\" style=\"font-family:Café;stroke-width:9\""});
    out.push_back({{}, "stroke=\"#000\" style=\"/*c*/stroke-width:9\""});
    return out;
}

// Sheets for a path stroked by them.
std::vector<Spelling> sheetSpellings() {
    const QByteArray rule = "path{stroke:#000;stroke-width:9}";
    std::vector<Spelling> out;
    const QByteArray sheets[] = {
        rule, "path{stroke:#000;stroke-width:9;stroke-width:3}", "path{stroke:#000} path{stroke-width:9}",
        "path{stroke:#000;Stroke-Width:9}",
        // Other than ASCII where Qt reads on: comments, strings, another
        // sheet, past Latin-1, after the last rule.
        "/* © 2024 */" + rule, rule + "/* © */", rule + "/*©", "<![CDATA[/* © */" + rule + "]]>",
        "path{stroke:#000;/* © */stroke-width:9}", "path{stroke:#000;stroke-width:/*©*/9}",
        "path{stroke:#000;stroke-width:9;font-family:'Café'}", "path{stroke:#000;stroke-width:9;x:\"©\"}",
        "path[class='é'], " + rule, ".x{content:'©'} " + rule, rule + "é", rule + "@é",
        ".x{a:é}</style><style>" + rule, "path{stroke:#000;stroke-width:9→}",
        "path{stroke:#000;stroke-width:9 →}", "path→{stroke-width:3} " + rule, ".→, " + rule,
        "path{stroke:#000;stroke-width:9;x:\\é}",
        // Where Qt stops: in a value, a selector or a name. The rules before
        // the failing one still apply, all of one order then.
        "path{stroke:#000;stroke-width:9é}", "path{stroke:#000;stroke-width:é9}",
        "path{stroke:#000;stroke-width:9;font-family:Café}",
        "path{font-family:Café;stroke:#000;stroke-width:9}", "path{stroke:#000;stroke-width:9;x:&#xE9;}",
        "pathé{stroke:#000;stroke-width:9}", "path.é{stroke:#000;stroke-width:9}",
        "path,é{stroke:#000;stroke-width:9}", ".é, " + rule, "path{stroke:#000;stroke-width:9;x:'é}",
        rule + " path{stroke-width:3} .x{a:é}", rule + " .p{stroke-width:3} .x{a:é}",
        rule + " path{stroke-width:3} .x{a:b", ".x{a:b} " + rule + " .y{c:é}",
        "path{stroke:#000} path{stroke-width:9} .x{a:é}", "PATH{stroke:#000;stroke-width:9}",
        "PATH{stroke:#000;stroke-width:9} .x{a:é}", "path{stroke:#000;stroke-width:9\\e9}",
        "path{stroke:#000;stroke-width:9;x:\\e9}",
        // Where Qt's parser fails without such a character.
        "path{stroke:#000;stroke-width:5.}", rule + " path{stroke-width:5.}",
        "path{stroke:#000;stroke-width:9", "path{stroke:#000;stroke-width:9;",
        "path{stroke:#000;stroke-width:9 !important}", "path{stroke:#000;stroke-width:9 ! important}",
        "path{stroke:#000;stroke-width:9 !foo}", rule + " path{stroke-width:3 !foo}",
        "path{stroke:#000;stroke-width:9;x:#zz}", "path{x:#zz;stroke:#000;stroke-width:9}",
        "path{ x:#zz;stroke:#000;stroke-width:9}", "path{stroke:#000;x:#zz;stroke-width:9}",
        "path{stroke:#000;x:[}];stroke-width:9}", "path{stroke:#000;x:(;stroke-width:3);stroke-width:9}",
        "path{stroke:#000;stroke-width:+ 9}", "path{stroke:#000;stroke-width:9 x}",
        "path{stroke:#000;stroke-width:9,3}", "path{stroke:#000;stroke-width:9/3}",
        // At-rules, markup and pseudo-classes.
        "@media screen{path{stroke-width:3}} " + rule, "@media print{" + rule + "}",
        "@import url(x.css); " + rule, "@import 'x.css' screen, print; " + rule,
        "@charset \"utf-8\"; " + rule, "@font-face{font-family:x} " + rule,
        "@page :first{margin:1in} " + rule, "@xmedia screen{path{stroke-width:3}} " + rule,
        "<![CDATA[<!-- " + rule + " -->]]>", "path:enabled{stroke:#000;stroke-width:9}",
        "path:ENABLED{stroke:#000;stroke-width:9}", "path::enabled{stroke:#000;stroke-width:9}",
        "path:hover{stroke:#000;stroke-width:9}", "path:enabled:!hover{stroke:#000;stroke-width:9}",
        "path:!hover{stroke:#000;stroke-width:9}", "path:enabled:foo{stroke:#000;stroke-width:9}",
        "path:foo(bar){stroke:#000;stroke-width:9}", rule + " path:hover{stroke-width:3}",
        // Selectors.
        "path /**/ {stroke:#000;stroke-width:9}", "svg path{stroke:#000;stroke-width:9}",
        "svg>path{stroke:#000;stroke-width:9}", "svg > path{stroke:#000;stroke-width:9}",
        "g path{stroke:#000;stroke-width:9}", "#q{stroke:#000;stroke-width:9}",
        ".p{stroke:#000;stroke-width:9}", "[class~=p]{stroke:#000;stroke-width:9}",
        "[id=\"q\"]{stroke:#000;stroke-width:9}", "path#q.a.p{stroke:#000;stroke-width:9}",
        "*{stroke:#000;stroke-width:9}", "#q#q{stroke:#000;stroke-width:9}",
        "path#q{stroke:#000;stroke-width:9} path{stroke-width:3}",
        "#q{stroke:#000;stroke-width:9} .p{stroke-width:3}",
        ".p{stroke:#000;stroke-width:9} .a{stroke-width:3}", ".p, path{stroke:#000;stroke-width:9}",
        "p\\ath{stroke:#000;stroke-width:9}", "PATH{stroke:#000;stroke-width:9} .p{stroke-width:3} .x{a:é}",
        // Sibling combinators with no sibling to match: the long line is
        // still drawn whole.
        "rect + path{stroke-width:3} " + rule, "rect ~ path{stroke-width:3} " + rule,
        // Values as the parser makes them text again.
        "path{stroke:#000;stroke-width:1e1}", "path{stroke:#000;stroke-width:2mm}",
        "path{stroke:#000;stroke-width:+4}", "path{stroke:#000;stroke-width:-4}",
        "path{stroke:#000;stroke-width:.5e1}", "path{stroke:#000;stroke-width:09.50}",
        "path{stroke:#000;stroke-width:7%}", "path{stroke:#000;stroke-width:'9'}",
        "path{stroke:#000;stroke-width:\\39}", "path{stroke:#000;stroke-width:inherit}",
        "path{stroke:#000;stroke-width:INHERIT}", "path{stroke:#000;stroke-width:none}",
        "path{stroke:#000;stroke-width:calc(9)}",
        "path{stroke:#000;stroke-width:" + QByteArray(400, '1') + "}",
        "path{stroke:#000;stroke-width:0." + QByteArray(300, '0') + "9}", "path{stroke:NONE;stroke-width:9}",
        "path{stroke:#000000;stroke-width:9}", "path{stroke:rgb(0,0,0);stroke-width:9}",
        "path{stroke:black;stroke-width:9}", "path{stroke:#00;stroke-width:9}"};
    for (const QByteArray& sheet : sheets) out.push_back({sheet, {}});
    // Each of these before a rule that sets the width, and between the rule
    // and one that sets it again: does Qt read on past it?
    const QByteArray others[] = {"/* © */",
                                 "/* é → */",
                                 ".x{font-family:Café}",
                                 ".x{font-family:'Café'}",
                                 ".x{font-family:\"Café\"}",
                                 ".x{font-family:Café→}",
                                 ".x{font-family:→Café}",
                                 ".x{font-family:Caf\\e9}",
                                 ".x{font-family:Caf\\2192}",
                                 ".x{font-family:Caf\\é}",
                                 ".x{a:&#xA0;}",
                                 ".x{a:b&#x7F;}",
                                 ".x{a:b&#x100;}",
                                 ".é{a:b}",
                                 ".x→{a:b}",
                                 "#é{a:b}",
                                 "[class=é]{a:b}",
                                 "[class='é']{a:b}",
                                 ".x{a:url(é.png)}",
                                 ".x{a:url('é.png')}",
                                 "@media é{.x{a:b}}",
                                 "@font-face{font-family:Café}",
                                 "@font-face{font-family:'Café'}",
                                 "@é{}",
                                 ".x{a:'é}"};
    for (const QByteArray& other : others) {
        out.push_back({other + " " + rule, {}});
        out.push_back({rule + " " + other + " path{stroke-width:3}", {}});
    }
    return out;
}

// Share of pixels that differ by more than antialiasing would.
double shareOff(const QImage& a, const QImage& b) {
    return plumet::test::shareOffBy(a, b, 96);
}

QImage picture(const QByteArray& svg, bool road) {
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (road)
        SVGDrawing(svg).render(&painter);
    else
        QSvgRenderer(svg).render(&painter);
    return image;
}

// Widths written in style attributes and sheets every way, characters beyond
// ASCII among them: the road draws a long line's stroke (one subpath, which
// Qt SVG would cut) as wide as Qt SVG draws the same line short.
TEST(SVGStyleReading, WidthsDrawAsQtSVGDrawsThem) {
    plumet::test::ensureGuiApplication();
    std::vector<Spelling> spellings = styleSpellings();
    for (Spelling& s : sheetSpellings()) spellings.push_back(std::move(s));
    for (const Spelling& s : spellings) {
        const double qt = widthQtDraws(lineDocument(s.sheet, s.attributes, false));
        const std::optional<double> road = widthTheRoadDraws(lineDocument(s.sheet, s.attributes, true));
        const QByteArray what = s.sheet + " | " + s.attributes;
        if (!road) {
            ADD_FAILURE() << "left to Qt SVG's cut: " << what.constData();
            continue;
        }
        EXPECT_NEAR(*road, qt, 0.05) << what.constData();
    }
}

// A stroke of one subpath longer than Qt SVG reads (the rows of a
// serpentine), its width from a sheet with a copyright sign in a comment:
// the road draws it whole, as with "(c)" there, and as Qt SVG draws the same
// rows short, in the drawing and the thumbnail.
TEST(SVGStyleReading, ACopyrightSignInASheetLeavesALongStrokeWhole) {
    plumet::test::ensureGuiApplication();
    auto document = [](const QByteArray& sign, bool longPath) {
        QByteArray data = "M20 20";
        for (int row = 0; row < 6; ++row) {
            if (row > 0) data += "v30";
            if (longPath)
                for (int i = 0; i < 8000; ++i) data += row % 2 ? "h-0.02" : "h0.02";
            else
                data += row % 2 ? "H20" : "H180";
        }
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\"><style>/* " + sign +
               " Harrowmark */\npath{fill:none;stroke:#1a5fb4;stroke-width:6}</style><path d=\"" + data +
               "\"/></svg>";
    };
    const QByteArray copyright = "\xc2\xa9";  // U+00A9 in UTF-8
    const QImage expected = picture(document(copyright, false), false);
    // Qt SVG alone cuts the long one: the fault this guards against.
    ASSERT_GT(shareOff(expected, picture(document(copyright, true), false)), 0.02);

    EXPECT_LT(shareOff(expected, picture(document(copyright, true), true)), 0.002);
    EXPECT_LT(shareOff(picture(document("(c)", true), true), picture(document(copyright, true), true)),
              0.002);
    const auto thumbnail = SVGThumbnailGenerator::thumbnail(document(copyright, true), kSide);
    const auto shortThumbnail = SVGThumbnailGenerator::thumbnail(document(copyright, false), kSide);
    ASSERT_TRUE(thumbnail && shortThumbnail);
    EXPECT_LT(shareOff(*shortThumbnail, *thumbnail), 0.004);
}

// What the road adds to a style for Qt SVG to read (a definition hidden in
// the documents around a long path, the fill and stroke passes of a split
// path) is read whatever the style holds before it: a character
// Qt's scanner stops at, a comment or string left open, a backslash.
TEST(SVGStyleReading, WhatTheRoadAddsToAStyleIsRead) {
    plumet::test::ensureGuiApplication();
    const QByteArray styles[] = {"", "font-family:Café", "font-family:Caf&#xE9;;x:y", "font-family:'Café'",
                                 "x:&#x7F;", "x:/*a", "x:'a", "x:&quot;a", "a\\y:b", "x:\\e9b",
                                 // Escapes for characters no XML may hold.
                                 "/*\\1*/x:y \xC3\xA9", "/*\\0*/x:y \xC3\xA9", "/*\\fffe*/x:y \xC3\xA9",
                                 "/*\\d800*/x:y \xC3\xA9"};
    for (const QByteArray& style : styles) {
        // A rectangle in a clip path, which Qt SVG 6.4 draws where it stands,
        // under a long bar the painter draws.
        auto hidden = [&](bool longPath) {
            QByteArray bar = "M10 95";
            if (longPath)
                for (int i = 0; i < 36000; ++i) bar += "h0.005";
            else
                bar += "H190";
            return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\"><clipPath "
                   "id=\"c\">"
                   "<rect x=\"50\" y=\"50\" width=\"100\" height=\"100\" style=\"fill:#1a5fb4;" +
                   style + "\"/></clipPath><path fill=\"#e01b24\" d=\"" + bar + "v10H10z\"/></svg>";
        };
        EXPECT_LT(shareOff(picture(hidden(false), false), picture(hidden(true), true)), 0.002)
            << "hidden: " << style.constData();
        // A sharp wedge whose miter reaches into a square beside it, many
        // squares out of sight between them, so that the square is drawn in
        // a later part of the split: its fill must still come before the
        // wedge's stroke.
        auto passes = [&](bool longPath) {
            QByteArray data = "M20 40L100 50L20 60z";
            if (longPath) {
                data += "M1000000 1000000h1v1h-1z";
                for (int i = 0; i < 6600; ++i) data += "m3 0h1v1h-1z";
            }
            data += "M104 30h86v40h-86z";
            return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\"><path style=\""
                   "fill:#1a5fb4;stroke:#e01b24;stroke-width:12;stroke-miterlimit:20;stroke-dasharray:9999;" +
                   style + "\" d=\"" + data + "\"/></svg>";
        };
        EXPECT_LT(shareOff(picture(passes(false), false), picture(passes(true), true)), 0.002)
            << "passes: " << style.constData();
    }
}

// A document with a sheet and the path (id "q", classes "a p") among
// siblings: `before` and `after` it, inside `<g>` when `grouped`; the
// sheet's first rule paints the path.
struct SiblingCase {
    QByteArray sheet, before, after;
    bool grouped;
    bool squares;  // many filled squares (split into pieces) rather than a stroked line
    QByteArray pathAttributes = {};
};

// Filled squares across the middle; long: among many out of sight, each
// square seen in a different piece of the split path.
QByteArray squaresData(bool longPath) {
    QByteArray data;
    for (int i = 0; i < 6600; ++i) {
        if (i % 600 == 0)
            data += "M" + QByteArray::number(12 + i / 600 * 16) + " 92h10v16h-10z";
        else if (longPath)
            data += "M" + QByteArray::number(1000000 + 3 * i) + " 1000000h1v1h-1z";
    }
    return data;
}

QByteArray siblingDocument(const SiblingCase& c, bool longPath) {
    QByteArray path = "<path id=\"q\" class=\"a p\" ";
    if (!c.squares) path += "fill=\"none\" ";
    path += c.pathAttributes + " d=\"" + (c.squares ? squaresData(longPath) : lineData(longPath)) + "\"/>";
    QByteArray body = c.before + path + c.after;
    if (c.grouped) body = "<g>" + body + "</g>";
    // The path's paint by a rule of a type alone, which the rules that
    // name a sibling outweigh.
    const QByteArray paint = c.squares ? "path{fill:#1a5fb4} " : "path{stroke:#000;stroke-width:4} ";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\"><style>" + paint +
           c.sheet + "</style>" + body + "</svg>";
}

// Rules with sibling combinators, matching and not, about the long path
// and the nodes beside it: the road draws what Qt SVG draws of the same
// document short (its pieces, siblings of each other, read as the whole).
TEST(SVGStyleReading, SiblingRulesDrawAsQtSVGDrawsThem) {
    plumet::test::ensureGuiApplication();
    const QByteArray rect = "<rect x=\"0\" y=\"0\" width=\"30\" height=\"30\" fill=\"#26a269\"/>";
    const QByteArray circle = "<circle cx=\"180\" cy=\"20\" r=\"15\" fill=\"#c061cb\"/>";
    const QByteArray later =
        "<rect class=\"b\" x=\"0\" y=\"160\" width=\"40\" height=\"40\" fill=\"#26a269\"/>";
    const SiblingCase cases[] = {
        {"rect + path{display:none}", rect, "", false, false},
        {"rect + path{display:none}", "", rect, false, false},
        {"rect+path{display:none}", rect, "", false, true},
        {"rect ~ path{display:none}", rect, "", false, false},
        {"rect ~ path{display:none}", "<rect/>", "", false, false},
        {"rect ~ path{display:none}", "", rect, false, false},
        {"rect~path{display:none}", rect, circle, false, true},
        {"g > rect + path{display:none}", rect, "", true, false},
        {"g > rect + path{display:none}", rect, "", false, false},
        {"g rect + path{display:none}", rect, "", true, true},
        {"rect + path{visibility:hidden}", rect, "", false, false},
        {"circle + path{display:none}", circle, "", false, false},
        {"circle + path{display:none}", circle + rect, "", false, false},
        {"rect + path{stroke:#e01b24}", rect, "", false, false},
        {"rect ~ path{stroke-width:9}", rect, "", false, false},
        {"rect + path{stroke-width:9}", "", rect, false, false},
        {"rect ~ #q{stroke:#e01b24;stroke-width:12}", rect, circle, true, false},
        {"rect + path{fill:#e01b24}", rect, "", false, true},
        {"rect + .p{stroke:#e01b24;stroke-width:3}", rect, "", true, true},
        // The path's siblings after it.
        {"path + rect{display:none}", circle, later, false, false},
        {"path + .b{fill:#e01b24}", "", later, false, true},
        {"path ~ rect{display:none}", rect, circle + later, true, false},
        {"#q + rect + rect{display:none}", "", later + rect, false, false},
        {"path + rect{visibility:visible}", "", later, false, false, "visibility=\"hidden\""},
        // The pieces of a split path follow one another.
        {"path + path{stroke:#e01b24;stroke-width:3}", "", "", false, true},
        {"path+path{display:none}", "", "", false, true},
        {"path ~ path{fill:#e01b24}", rect, "", true, true},
        {"path+path{display:none}", "<path d=\"M0 0h1\"/>", "", false, true},
        {"rect+path+path{fill:#e01b24}", rect, "", false, true},
        {"path + path{stroke-width:9}", "", "", false, false},
        {"path + path + .b{display:none}", "", later, false, true},
        {".a ~ #q + rect{display:none}", "", later, true, true},
    };
    for (const SiblingCase& c : cases) {
        const QImage expected = picture(siblingDocument(c, false), false);
        const QImage road = picture(siblingDocument(c, true), true);
        EXPECT_LT(shareOff(expected, road), 0.002)
            << (c.sheet + " | " + c.before + " PATH " + c.after).constData()
            << (c.grouped ? " (in a group)" : "") << (c.squares ? " (squares)" : "");
    }
}

}  // namespace styleReading
