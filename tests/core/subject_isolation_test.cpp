/*
 * Follows a picture on its way to a cut-out subject: the segmenter observes the image, its
 * instances yield a float mask, and the mask is feathered and multiplied into the alpha. The
 * SubjectIsolation tests feed canned masks and errors through a ScriptedSegmenter, whose call
 * counters also show how far a run got before it stopped. The GrabCutSegmenter tests run real
 * segmentation on painted canvases and sample points well inside or outside the subject, so a
 * small shift of the outline doesn't fail them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "PixelCanvas.h"
#include "ScriptedSegmenter.h"
#include "trace/errors/CancellationError.h"
#include "trace/errors/VectorizationError.h"
#include "trace/input/GrabCutSegmenter.h"
#include "trace/input/SubjectIsolation.h"

namespace {

using plumet::test::PixelCanvas;
using plumet::test::ScriptedSegmenter;
using Rgba = PixelCanvas::Rgba;
using Script = ScriptedSegmenter::Script;

// The colour channels all differ, so a swapped channel shows up, and with full alpha the result's
// alpha is simply 255 times the mask value.
constexpr Rgba kOpaque{200, 100, 50, 255};

ForegroundMask uniformMask(int width, int height, float value) {
    return ScriptedSegmenter::floatMask(width, height, std::vector<float>(size_t(width) * height, value));
}

// Runs isolation and returns the description of the VectorizationError it
// throws (empty when it succeeds).
QString failureOf(const TraceInput& input, const ScriptedSegmenter& segmenter) {
    try {
        SubjectIsolation::isolateNow(input, segmenter);
    } catch (const VectorizationError& error) {
        return error.errorDescription();
    }
    // Success gives an empty string, which matches none of the expected texts, so an isolation
    // that wrongly succeeds still fails the caller's comparison.
    return {};
}

TEST(SubjectIsolation, NothingFoundIsNoSubjectAndAsksForNoMask) {
    const TraceInput input = PixelCanvas(8, 8, kOpaque).input();
    const QString expected = QStringLiteral("No clear subject was found in this image");

    ScriptedSegmenter noObservation(ScriptedSegmenter::Script().noObservation());
    ScriptedSegmenter noInstances(ScriptedSegmenter::Script().withInstances({}));
    // A missing observation and an observation without instances must end in the same error.
    for (const ScriptedSegmenter* segmenter : {&noObservation, &noInstances}) {
        try {
            SubjectIsolation::isolateNow(input, *segmenter);
            // ADD_FAILURE doesn't return, so the second segmenter is still tried when the first
            // one misbehaves.
            ADD_FAILURE() << "isolation succeeded";
        } catch (const VectorizationError& error) {
            EXPECT_EQ(error.kind(), VectorizationError::Kind::noSubjectFound);
            EXPECT_EQ(error.errorDescription(), expected);
        }
        EXPECT_EQ(segmenter->maskCalls(), 0);
    }
}

TEST(SubjectIsolation, ReportsEachFailureWithItsText) {
    const TraceInput input = PixelCanvas(8, 8, kOpaque).input();
    ForegroundMask otherFormat = uniformMask(8, 8, 1.0f);
    otherFormat.format = ForegroundMask::Format::other;
    ForegroundMask noPixels = uniformMask(8, 8, 1.0f);
    noPixels.pixels.clear();
    // The size fields stay at 8 x 8 while the buffer loses its end. A mask of the image's size is
    // copied and one of another size is resampled, and each route has its own length check and
    // text, hence the two short masks.
    ForegroundMask shortSameSize = uniformMask(8, 8, 1.0f);
    shortSameSize.pixels.chop(4);
    ForegroundMask shortOtherSize = uniformMask(4, 4, 1.0f);
    shortOtherSize.pixels.chop(4);

    struct Case {
        const char* name;
        ScriptedSegmenter::Script script;
        const char* text;
    };
    const Case cases[] = {
        {"segmenter fails", Script().failObserve(QStringLiteral("no model")),
         "Vector tracing failed: Subject detection failed: no model"},
        {"mask fails", Script().failMask(QStringLiteral("out of memory")),
         "Vector tracing failed: Subject mask failed: out of memory"},
        {"other format", Script().withMask(otherFormat),
         "Vector tracing failed: Subject mask came back in an unexpected format"},
        {"no pixels", Script().withMask(noPixels), "Vector tracing failed: Subject mask has no pixels"},
        {"short buffer, same size", Script().withMask(shortSameSize),
         "Vector tracing failed: Subject mask copy failed"},
        {"short buffer, other size", Script().withMask(shortOtherSize),
         "Vector tracing failed: Subject mask resample failed"},
    };
    for (const Case& c : cases) {
        const ScriptedSegmenter segmenter(c.script);
        EXPECT_EQ(failureOf(input, segmenter), QString::fromUtf8(c.text)) << c.name;
    }
}

TEST(SubjectIsolation, EmptyPixelsAreNoImage) {
    // The scripted mask is usable, so the failure can only come from the input. The zero observe
    // count below shows the pixels are checked before the segmenter is called.
    const ScriptedSegmenter segmenter(Script().withMask(uniformMask(1, 1, 1.0f)));
    EXPECT_EQ(failureOf(TraceInput(QByteArray(), 0, 0, false), segmenter),
              QStringLiteral("The selected file is not a valid image"));
    EXPECT_EQ(segmenter.observeCalls(), 0);
}

TEST(SubjectIsolation, ACancelledCallerStopsBeforeSegmenting) {
    const ScriptedSegmenter segmenter(Script().withMask(uniformMask(4, 4, 1.0f)));
    CancelToken cancel;
    // The token is cancelled before the call, so isolate must look at it before its first piece of
    // work.
    cancel.cancel();
    EXPECT_THROW(SubjectIsolation::isolate(PixelCanvas(4, 4, kOpaque).input(), segmenter, cancel),
                 CancellationError);
    EXPECT_EQ(segmenter.observeCalls(), 0);
}

TEST(SubjectIsolation, AppliesTheFeatheredMaskOfEveryInstance) {
    // Mask 1 everywhere but one pixel: the 3 x 3 blur spreads the hole over
    // its neighbours at 8/9, the border keeps its full value.
    std::vector<float> values(64, 1.0f);
    // Row 3, column 4 in row-major order.
    values[3 * 8 + 4] = 0.0f;
    const ScriptedSegmenter segmenter(
        Script().withInstances({1, 2}).withMask(ScriptedSegmenter::floatMask(8, 8, values)));
    const TraceInput input = PixelCanvas(8, 8, kOpaque).input();
    const TraceInput result = SubjectIsolation::isolate(input, segmenter, CancelToken());

    EXPECT_EQ(segmenter.maskInstances(), (QList<int>{1, 2}));
    EXPECT_NE(result.id(), input.id());
    // The hole itself: its window holds eight ones and one zero, and 226.67 rounds to 227. Colour
    // stays as it was because the input isn't premultiplied.
    EXPECT_EQ(PixelCanvas::at(result, 4, 3), (Rgba{200, 100, 50, 227}));  // 255 * 8/9
    EXPECT_EQ(PixelCanvas::at(result, 5, 4), (Rgba{200, 100, 50, 227}));
    // Two columns from the hole, the window covers columns 5 to 7 and misses it, so the alpha
    // stays at 255.
    EXPECT_EQ(PixelCanvas::at(result, 6, 3), kOpaque);
    EXPECT_EQ(PixelCanvas::at(result, 0, 0), kOpaque) << "edges are extended, not faded";
    EXPECT_EQ(PixelCanvas::at(result, 7, 7), kOpaque);
}

TEST(SubjectIsolation, ResamplesAMaskOfAnotherSize) {
    // Left half background, right half subject, at half the image's size.
    std::vector<float> values(16 * 8, 0.0f);
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x) values[size_t(y * 16 + x)] = 1.0f;
    // The mask's step at column 8 lands at column 16 of the 32-pixel image. The sampled columns 2
    // and 29 are at least 13 pixels from it, out of reach of both interpolation and blur.
    const ScriptedSegmenter segmenter(Script().withMask(ScriptedSegmenter::floatMask(16, 8, values)));
    const TraceInput result = SubjectIsolation::isolate(PixelCanvas(32, 16, kOpaque).input(), segmenter, {});

    ASSERT_EQ(result.width(), 32);
    EXPECT_EQ(PixelCanvas::alphaAt(result, 2, 8), 0);
    EXPECT_EQ(PixelCanvas::alphaAt(result, 29, 8), 255);
}

TEST(SubjectIsolation, ApplyMaskScalesAlphaAndPremultipliedColour) {
    struct Case {
        float value;
        bool premultiplied;
        Rgba expected;
    };
    // Values are clamped to 0..1, so 1.5 acts as 1 and -1 as 0, and NaN counts as 0. Half of 255
    // is 127.5, which rounds up to 128. Premultiplied colour shrinks along with alpha, 200 to 100,
    // while straight colour is kept even at alpha 0.
    const Case cases[] = {
        {1.0f, false, {200, 100, 50, 255}}, {1.5f, true, {200, 100, 50, 255}},
        {0.0f, false, {200, 100, 50, 0}},   {0.0f, true, {0, 0, 0, 0}},
        {-1.0f, false, {200, 100, 50, 0}},  {0.5f, false, {200, 100, 50, 128}},
        {0.5f, true, {100, 50, 25, 128}},   {std::nanf(""), true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const TraceInput input = PixelCanvas(1, 1, kOpaque).input(c.premultiplied);
        const TraceInput result = SubjectIsolation::applyMask({c.value}, input);
        EXPECT_EQ(PixelCanvas::at(result, 0, 0), c.expected)
            << c.value << (c.premultiplied ? " premultiplied" : "");
        EXPECT_EQ(result.premultiplied(), c.premultiplied);
        // The source must keep its pixels: applyMask works on a copy.
        EXPECT_EQ(PixelCanvas::at(input, 0, 0), kOpaque);
    }
}

// A noisy backdrop of every colour with one or more red discs on it.
TraceInput discsOnNoise(int size, const std::vector<std::array<int, 3>>& discs) {
    // A fixed seed gives the same backdrop on each run with the same standard library.
    std::mt19937 random(7);
    // The disc colour 230, 20, 30 lies outside this range in each channel, so no backdrop pixel
    // can match it.
    std::uniform_int_distribution<int> noise(40, 215);
    PixelCanvas canvas(size, size);
    canvas.paint([&](int x, int y) -> Rgba {
        // Noise is drawn before the disc test, so each painted pixel uses up three numbers and
        // moving a disc doesn't change the backdrop around it.
        const Rgba backdrop{uchar(noise(random)), uchar(noise(random)), uchar(noise(random)), 255};
        // Distance is taken from the pixel's centre. For a disc at 60, 60 with radius 30, column
        // 89 of row 60 is about 29.5 away and inside, column 90 about 30.5 and outside.
        for (const auto& [cx, cy, r] : discs)
            if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) < r) return {230, 20, 30, 255};
        return backdrop;
    });
    return canvas.input();
}

TEST(GrabCutSegmenter, IsolatesADiscOnANoisyBackdrop) {
    const TraceInput input = discsOnNoise(120, {{60, 60, 30}});
    const TraceInput result = SubjectIsolation::isolate(input, GrabCutSegmenter(), {});
    EXPECT_EQ(PixelCanvas::alphaAt(result, 60, 60), 255);
    for (const auto& [x, y] : {std::pair{0, 0}, {119, 0}, {0, 119}, {119, 119}, {10, 60}})
        EXPECT_EQ(PixelCanvas::alphaAt(result, x, y), 0) << x << "," << y;
}

TEST(GrabCutSegmenter, KeepsTwoSeparateObjects) {
    const TraceInput input = discsOnNoise(120, {{30, 60, 18}, {90, 60, 18}});
    const TraceInput result = SubjectIsolation::isolate(input, GrabCutSegmenter(), {});
    EXPECT_EQ(PixelCanvas::alphaAt(result, 30, 60), 255);
    EXPECT_EQ(PixelCanvas::alphaAt(result, 90, 60), 255);
    // The discs end near columns 48 and 72, so this point is 12 pixels from both and shows that
    // the gap wasn't filled in.
    EXPECT_EQ(PixelCanvas::alphaAt(result, 60, 60), 0);
}

TEST(GrabCutSegmenter, TransparentPixelsAreBackground) {
    // An opaque square on transparency, reaching nearly to the edges.
    PixelCanvas canvas(60, 60);
    canvas.fillRect(15, 15, 45, 45, {20, 120, 220, 255});
    const TraceInput result = SubjectIsolation::isolate(canvas.input(), GrabCutSegmenter(), {});
    EXPECT_EQ(PixelCanvas::alphaAt(result, 30, 30), 255);
    EXPECT_EQ(PixelCanvas::alphaAt(result, 8, 30), 0);
}

TEST(GrabCutSegmenter, AnImageTooSmallToSegmentHasNoSubject) {
    try {
        SubjectIsolation::isolate(PixelCanvas(3, 3, kOpaque).input(), GrabCutSegmenter(), {});
        ADD_FAILURE() << "isolation succeeded";
    } catch (const VectorizationError& error) {
        // Too few pixels must read as an ordinary missing subject, not as a segmenter failure.
        EXPECT_EQ(error.kind(), VectorizationError::Kind::noSubjectFound);
    }
}

TEST(GrabCutSegmenter, ScalesItsMaskBackToALargeImage) {
    PixelCanvas canvas(900, 500, {250, 250, 250, 255});
    canvas.fillRect(300, 150, 600, 350, {10, 10, 10, 255});
    // Calls the segmenter directly, without isolate, to see the mask before it is feathered.
    const std::vector<std::shared_ptr<const ForegroundObservation>> observations =
        GrabCutSegmenter().observe(canvas.input().makeImage());
    // The count has to be asserted first, since front() on an empty vector is undefined.
    ASSERT_EQ(observations.size(), 1u);
    const QList<int> instances = observations.front()->allInstances();
    ASSERT_EQ(instances.size(), 1);
    const ForegroundMask mask = observations.front()->scaledMask(instances);
    EXPECT_EQ(mask.width, 900);
    EXPECT_EQ(mask.height, 500);
    const std::vector<float> values = SubjectIsolation::maskValues(mask, 900, 500);
    // Values are row-major, y * 900 + x: this is the middle of the dark rectangle, the next one a
    // point near the top left corner.
    EXPECT_FLOAT_EQ(values[250 * 900 + 450], 1.0f);
    EXPECT_FLOAT_EQ(values[10 * 900 + 10], 0.0f);
}

}  // namespace
