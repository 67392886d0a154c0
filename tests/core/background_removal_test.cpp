/*
 * Paints small images with PixelCanvas, runs BackgroundRemoval::remove on them and checks the
 * alpha of chosen pixels. Together the cases pin down how a backdrop is found and cleared: the
 * commonest border colour is taken if it covers enough of the border, and a fill spreads inward
 * from the edges within the tolerance. A second fill can follow when the first took little, and
 * the last argument extends the clearing to enclosed areas. A result with the input's id was given
 * back unchanged, while a new id means that pixels were cleared.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PixelCanvas.h"
#include "trace/input/BackgroundRemoval.h"

namespace {

using plumet::test::PixelCanvas;
using Rgba = PixelCanvas::Rgba;

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kClear{0, 0, 0, 0};

// White 100 x 100 with a black ring of outer diameter 50 and inner diameter
// 20 in the middle.
PixelCanvas ringImage() {
    PixelCanvas canvas(100, 100, kWhite);
    canvas.paint([](int x, int y) {
        // Measured from pixel centres to the image's centre. Pixel (50, 32) lies about 17.5 away
        // and is black, while (50, 50) lies about 0.7 away and belongs to the white disc.
        const double d = std::hypot(x + 0.5 - 50.0, y + 0.5 - 50.0);
        return (d >= 10.0 && d < 25.0) ? kBlack : kWhite;
    });
    return canvas;
}

TEST(BackgroundRemoval, ClearsASingleOpaquePixelWithANewId) {
    const TraceInput input = PixelCanvas(1, 1, kWhite).input();
    const TraceInput result = BackgroundRemoval::remove(input, 0, false);
    EXPECT_NE(result.id(), input.id());
    // Only the alpha drops to 0; the colour bytes stay white.
    EXPECT_EQ(PixelCanvas::at(result, 0, 0), (Rgba{255, 255, 255, 0}));
    EXPECT_EQ(PixelCanvas::alphaAt(input, 0, 0), 255) << "the input's own bytes never change";
}

TEST(BackgroundRemoval, GivesBackInputsItCannotJudge) {
    // With no opaque pixel, or no pixel at all, there is no border colour to take, so even the
    // flag for enclosed areas changes nothing.
    const TraceInput transparent = PixelCanvas(10, 10, kClear).input();
    EXPECT_EQ(BackgroundRemoval::remove(transparent, 10, true).id(), transparent.id());

    const TraceInput empty(QByteArray(), 0, 0, false);
    EXPECT_EQ(BackgroundRemoval::remove(empty, 10, true).id(), empty.id());
}

TEST(BackgroundRemoval, ClearsTheBackdropAroundARingAndKeepsItsInsideUnlessAsked) {
    const TraceInput input = ringImage().input();

    // The white outside the ring is about 8,000 of the 10,000 pixels. The disc has the same
    // colour, but the ring cuts it off from the edges.
    const TraceInput kept = BackgroundRemoval::remove(input, 10, false);
    EXPECT_EQ(PixelCanvas::alphaAt(kept, 0, 0), 0);
    EXPECT_EQ(PixelCanvas::alphaAt(kept, 99, 50), 0);
    EXPECT_EQ(PixelCanvas::alphaAt(kept, 50, 50), 255) << "the enclosed disc stays";
    // More than a quarter came off in the first fill, so there is no second
    // fill that would take the ring's own colour.
    EXPECT_EQ(PixelCanvas::alphaAt(kept, 50, 32), 255);

    const TraceInput enclosed = BackgroundRemoval::remove(input, 10, true);
    EXPECT_EQ(PixelCanvas::alphaAt(enclosed, 50, 50), 0);
    EXPECT_EQ(PixelCanvas::alphaAt(enclosed, 50, 32), 255);
    EXPECT_EQ(PixelCanvas::alphaAt(enclosed, 0, 0), 0);
}

TEST(BackgroundRemoval, SecondFillClearsTheFieldInsideAThinFrame) {
    PixelCanvas canvas(100, 100, {128, 128, 128, 255});
    // The grey frame is only about 4 % of the image, so clearing it doesn't count as enough. The
    // blue now lies at the cleared edge and goes in the second fill, which stops at the white
    // square.
    canvas.fillRect(1, 1, 99, 99, {0, 0, 255, 255});
    canvas.fillRect(40, 40, 60, 60, kWhite);
    const TraceInput result = BackgroundRemoval::remove(canvas.input(), 10, false);

    EXPECT_EQ(PixelCanvas::alphaAt(result, 0, 0), 0) << "frame";
    EXPECT_EQ(PixelCanvas::alphaAt(result, 1, 1), 0) << "blue ring next to the frame";
    EXPECT_EQ(PixelCanvas::alphaAt(result, 30, 50), 0) << "blue field";
    EXPECT_EQ(PixelCanvas::alphaAt(result, 50, 50), 255) << "logo";
}

TEST(BackgroundRemoval, SecondFillAlsoTakesALogoThatFillsAllButAThinMargin) {
    PixelCanvas canvas(100, 100, kWhite);
    // The white margin is about 8 % of the image, again too little, so the dark area is taken as a
    // backdrop too.
    canvas.fillRect(2, 2, 98, 98, {20, 20, 20, 255});
    canvas.fillRect(40, 40, 60, 60, {200, 0, 0, 255});
    const TraceInput result = BackgroundRemoval::remove(canvas.input(), 10, false);

    EXPECT_EQ(PixelCanvas::alphaAt(result, 0, 0), 0);
    EXPECT_EQ(PixelCanvas::alphaAt(result, 10, 10), 0) << "the logo's edge colour is reached from the edges";
    EXPECT_EQ(PixelCanvas::alphaAt(result, 50, 50), 255) << "other colours stay";
}

// 100 x 100 black image whose border pixels all have different colour keys,
// except `white` of them at the start of the top row.
TraceInput variedBorder(int white) {
    PixelCanvas canvas(100, 100, kBlack);
    int next = 0;
    auto distinct = [&]() -> Rgba {
        const int key = next++;
        // Each channel carries four bits of the key, and the 8 puts the value in the middle of its
        // step of 16. Key 300 (0x12C) becomes 24, 40, 200. Neighbouring keys therefore never share
        // a colour key.
        return {uchar(((key >> 8) & 15) * 16 + 8), uchar(((key >> 4) & 15) * 16 + 8),
                uchar((key & 15) * 16 + 8), 255};
    };
    for (int x = 0; x < 100; ++x) canvas.set(x, 0, x < white ? kWhite : distinct());
    for (int x = 0; x < 100; ++x) canvas.set(x, 99, distinct());
    // The corners belong to the two rows above, so the columns run from 1 to 98 and each border
    // pixel is set once: 100 + 100 + 98 + 98 = 396.
    for (int y = 1; y < 99; ++y) {
        canvas.set(0, y, distinct());
        canvas.set(99, y, distinct());
    }
    return canvas.input();
}

TEST(BackgroundRemoval, NeedsTwoPercentOfTheBorderInTheBackdropColour) {
    struct Case {
        int white;
        bool changed;
    };
    // 396 border pixels: 7 is below 2 %, 8 is not.
    for (const Case& c : {Case{1, false}, Case{7, false}, Case{8, true}}) {
        // Two percent of 396 is 7.92. The other border colours occur once each, so white is the
        // commonest as soon as there are two of it, and only its share decides.
        const TraceInput input = variedBorder(c.white);
        const TraceInput result = BackgroundRemoval::remove(input, 0, false);
        EXPECT_EQ(result.id() != input.id(), c.changed) << c.white << " white border pixels";
        if (c.changed) {
            EXPECT_EQ(PixelCanvas::alphaAt(result, 0, 0), 0);
        }
    }
}

TEST(BackgroundRemoval, TiedBorderColoursPickTheLowerColourKey) {
    PixelCanvas canvas(10, 10);
    // Both colours hold 18 of the 36 border pixels. Red is the highest part of the key, so green
    // has the lower one and is the backdrop.
    canvas.paint([](int x, int) { return x < 5 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255}; });
    const TraceInput result = BackgroundRemoval::remove(canvas.input(), 0, false);
    EXPECT_EQ(PixelCanvas::alphaAt(result, 9, 0), 0) << "green clears";
    EXPECT_EQ(PixelCanvas::alphaAt(result, 5, 5), 0);
    EXPECT_EQ(PixelCanvas::alphaAt(result, 0, 0), 255) << "red stays";
    EXPECT_EQ(PixelCanvas::alphaAt(result, 4, 5), 255);
}

TEST(BackgroundRemoval, ToleranceIsClampedToTheByteRange) {
    PixelCanvas canvas(20, 20, kWhite);
    canvas.fillRect(5, 5, 15, 15, {250, 250, 250, 255});
    canvas.fillRect(8, 8, 12, 12, {10, 10, 10, 255});
    const TraceInput input = canvas.input();
    struct Case {
        int given;
        int clamped;
    };
    for (const Case& c : {Case{-5, 0}, Case{300, 255}}) {
        // The pixels are compared, not the ids, because two separate removals give two ids.
        EXPECT_EQ(BackgroundRemoval::remove(input, c.given, true).rgba(),
                  BackgroundRemoval::remove(input, c.clamped, true).rgba())
            << c.given;
    }
    // At tolerance 0 the square of 250 differs from the white backdrop and stays; at 255 no colour
    // differs enough to stop the fill, so even the dark centre goes.
    EXPECT_EQ(PixelCanvas::alphaAt(BackgroundRemoval::remove(input, -5, false), 6, 6), 255);
    EXPECT_EQ(PixelCanvas::alphaAt(BackgroundRemoval::remove(input, 300, false), 10, 10), 0);
}

TEST(BackgroundRemoval, PremultipliedPixelsLoseTheirColourStraightOnesOnlyAlpha) {
    PixelCanvas canvas(10, 10, kWhite);
    canvas.fillRect(3, 3, 7, 7, kBlack);
    const TraceInput straight = BackgroundRemoval::remove(canvas.input(false), 0, false);
    EXPECT_EQ(PixelCanvas::at(straight, 0, 0), (Rgba{255, 255, 255, 0}));
    EXPECT_FALSE(straight.premultiplied());

    // A premultiplied colour can't exceed its alpha, so a cleared pixel has to become all zero,
    // while a straight one may keep its colour.
    const TraceInput premultiplied = BackgroundRemoval::remove(canvas.input(true), 0, false);
    EXPECT_EQ(PixelCanvas::at(premultiplied, 0, 0), kClear);
    EXPECT_EQ(PixelCanvas::at(premultiplied, 5, 5), kBlack);
    EXPECT_TRUE(premultiplied.premultiplied());
}

TEST(BackgroundRemoval, SemiTransparentPixelsCountAsTransparent) {
    // The fill walks through pixels below alpha 128 even when their colour
    // differs, and reaches the white pocket behind them.
    PixelCanvas canvas(30, 30, kWhite);
    canvas.fillRect(5, 5, 25, 25, kBlack);
    // This strip at alpha 100 is the only way through the black square to the white pocket, which
    // the fill must reach without the flag for enclosed areas.
    canvas.fillRect(12, 5, 14, 15, {0, 0, 255, 100});
    canvas.fillRect(10, 15, 20, 20, kWhite);
    const TraceInput result = BackgroundRemoval::remove(canvas.input(), 0, false);
    EXPECT_EQ(PixelCanvas::alphaAt(result, 12, 6), 0);
    EXPECT_EQ(PixelCanvas::alphaAt(result, 15, 17), 0);
    EXPECT_EQ(PixelCanvas::alphaAt(result, 7, 7), 255);
}

TEST(BackgroundRemoval, NarrowImagesTreatEveryPixelAsBorder) {
    PixelCanvas canvas(2, 6, kWhite);
    // With two columns no pixel lies inside. White holds 11 of the 12 border pixels, and the left
    // column keeps it connected past the black one.
    canvas.set(1, 3, kBlack);
    const TraceInput result = BackgroundRemoval::remove(canvas.input(), 0, false);
    for (int y = 0; y < 6; ++y) EXPECT_EQ(PixelCanvas::alphaAt(result, 0, y), 0) << y;
    EXPECT_EQ(PixelCanvas::alphaAt(result, 1, 3), 255);
}

}  // namespace
