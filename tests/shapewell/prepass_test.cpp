/*
 * Checks the image preparation that runs before segmentation, denoising and enlargement, and the
 * front end wrapped around it. The pixel tests pass tiny images to prepass::run or to one of its
 * steps and compare sizes and colours with values worked out by hand. The wrapper tests put a
 * FakeFrontend inside a PrepassFrontend: the prepared image goes in, the fake notes its size and
 * the entry point used, and the result comes back with its image swapped. Ownership of the fake
 * moves into the wrapper, so the raw pointer kept beside it is usable while the wrapper lives.
 */
#include "prepass/prepass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "frontend_test_images.h"
#include "prepass/prepass_frontend.h"

using namespace shapewell;
using frontend_test::filled;
using frontend_test::from_rows;
using frontend_test::put;

namespace {

Rgba at(const ImageRecord& img, uint64_t x, uint64_t y) {
    return img.rgba(x, y);
}

// Records the image it was given; answers with a fixed result.
class FakeFrontend final : public Frontend {
public:
    explicit FakeFrontend(std::optional<TraceError> fail = std::nullopt) : fail_(fail) {}
    StageInfo info() const override { return {"Fake", {}}; }
    Result<Segmentation> segment(const ImageRecord& image) override { return answer(image, false); }
    Result<Segmentation> segment_reporting(const ImageRecord& image, const CancelFlag&,
                                           const StageProgress& p) override {
        p.report(0, 1.0f);
        return answer(image, true);
    }
    int plain_calls = 0, reporting_calls = 0;
    uint64_t seen_width = 0, seen_height = 0;

private:
    // Both entry points end here, so the size and the call are recorded even when the answer is an
    // error.
    Result<Segmentation> answer(const ImageRecord& image, bool reporting) {
        (reporting ? reporting_calls : plain_calls)++;
        seen_width = image.width;
        seen_height = image.height;
        if (fail_) return *fail_;
        Segmentation s;
        s.width = static_cast<uint32_t>(image.width);
        s.height = static_cast<uint32_t>(image.height);
        s.image = std::make_shared<const ImageRecord>(filled(1, 1, {1, 2, 3, 4}));  // replaced by the wrapper
        return s;
    }
    std::optional<TraceError> fail_;
};

struct Recorder {
    int calls = 0;
    static void fn(void* ctx, uint8_t, float) { ++static_cast<Recorder*>(ctx)->calls; }
};

}  // namespace

TEST(Prepass, EnlargedSizes) {
    struct Case {
        uint64_t w, h;
        double factor;
        uint64_t ew, eh;
    };
    // In the last four rows a factor of 1 or less, NaN or infinity keeps the size. 1 * 1.2 rounds
    // back down to 1, so a factor above 1 need not enlarge.
    const Case cases[] = {
        {3, 2, 2.0, 6, 4},
        {3, 1, 1.5, 5, 2},  // 4.5 and 1.5 round away from zero
        {1, 1, 1.2, 1, 1},
        {3, 2, 1.0, 3, 2},
        {3, 2, 0.5, 3, 2},
        {3, 2, std::numeric_limits<double>::quiet_NaN(), 3, 2},
        {3, 2, std::numeric_limits<double>::infinity(), 3, 2},
    };
    for (const Case& c : cases) {
        const ImageRecord out = prepass::run(filled(c.w, c.h, {9, 9, 9, 255}), 0, c.factor);
        EXPECT_EQ(out.width, c.ew) << c.w << "x" << c.h << " by " << c.factor;
        EXPECT_EQ(out.height, c.eh) << c.w << "x" << c.h << " by " << c.factor;
        EXPECT_EQ(out.pixels.size(), c.ew * c.eh * 4);
        EXPECT_EQ(prepass::prepared_size(c.w, c.h, c.factor), std::make_pair(c.ew, c.eh));
    }
}

TEST(Prepass, UniformImageStaysUniformIncludingAlpha) {
    // 5 * 2.5 = 12.5 and 3 * 2.5 = 7.5 round up to 13 and 8. A constant image stays constant
    // because the filter weights add up to 1 at each output position, edges included.
    const ImageRecord out = prepass::run(filled(5, 3, {17, 200, 33, 77}), 0, 2.5);
    ASSERT_EQ(out.width, 13u);
    ASSERT_EQ(out.height, 8u);
    for (uint64_t y = 0; y < out.height; ++y)
        for (uint64_t x = 0; x < out.width; ++x) ASSERT_EQ(at(out, x, y), (Rgba{17, 200, 33, 77}));
}

// A black-to-white step doubled: the a = -0.5 kernel overshoots at the
// edges (clamped) and gives 52 and 203 in between.
TEST(Prepass, BicubicStepValues) {
    ImageRecord img = filled(2, 1, {0, 0, 0, 255});
    put(img, 1, 0, {255, 255, 255, 255});
    // Output pixel 1 sits at 1.5 / 2 - 0.5 = 0.25 in source coordinates. The white pixel and its
    // repeat beyond the edge lie 0.75 and 1.75 away, with weights 0.2265625 and -0.0234375.
    // Together that is 0.203125, and 255 times it is 51.796875. Pixel 2 mirrors this with
    // 0.796875.
    const ImageRecord out = prepass::run(img, 0, 2.0);
    ASSERT_EQ(out.width, 4u);
    ASSERT_EQ(out.height, 2u);
    // Pixel 0 sits at -0.25, where the white pixel 1.25 away weighs -0.0703125: about -18 before
    // the clamp to 0.
    const uint8_t expected[4] = {0, 52, 203, 255};
    for (uint64_t y = 0; y < 2; ++y)
        for (uint64_t x = 0; x < 4; ++x) {
            EXPECT_EQ(at(out, x, y).r, expected[x]) << x << "," << y;
            EXPECT_EQ(at(out, x, y).a, 255);
        }

    // Four channels per sample, so dst[4] and dst[8] are the first channel of output samples 1 and
    // 2, before rounding.
    std::vector<float> src = {0, 0, 0, 0, 255, 255, 255, 255}, dst;
    prepass::resample_bicubic(src, dst, 1, 2, 4, 2.0, true);
    ASSERT_EQ(dst.size(), 16u);
    EXPECT_FLOAT_EQ(dst[4], 51.796875f);
    EXPECT_FLOAT_EQ(dst[8], 203.203125f);
}

TEST(Prepass, InputIsNeverChanged) {
    ImageRecord img = filled(5, 5, {100, 100, 100, 255});
    put(img, 2, 2, {250, 0, 0, 255});
    // The run asks for denoising and enlargement together, and the speck gives the denoiser
    // something to change, so a write into the input would show against this copy.
    const ImageRecord before = img;
    (void)prepass::run(img, 2, 2.0);
    EXPECT_EQ(img.pixels, before.pixels);
}

Rgba flat{100, 100, 100, 255};
Rgba speck{250, 0, 0, 255};

TEST(Prepass, DenoiseCases) {
    struct Case {
        const char* name;
        ImageRecord image;
        uint8_t level;
        uint64_t x, y;
        Rgba expected;
    };
    ImageRecord speckled = filled(5, 5, flat);
    put(speckled, 2, 2, speck);
    // Two columns by five rows: one side under 3 is enough to switch denoising off.
    ImageRecord small = filled(2, 5, flat);
    put(small, 1, 2, speck);
    // A one-pixel line of dark pixels across a white field.
    ImageRecord line = filled(5, 5, {255, 255, 255, 255});
    // A 3 x 3 window on this line sees three black and six white pixels, so a median alone would
    // erase it; the matching neighbours left and right keep it.
    for (uint64_t x = 0; x < 5; ++x) put(line, x, 2, {0, 0, 0, 255});
    // Only four opaque pixels around (1, 1), itself included.
    ImageRecord sparse = filled(3, 3, {0, 0, 0, 0});
    put(sparse, 1, 1, speck);
    put(sparse, 0, 0, flat);
    put(sparse, 2, 0, flat);
    put(sparse, 1, 2, flat);
    // The same speck, nearly transparent. The opaque pixels around it would outvote it, so its own
    // alpha has to exempt it.
    ImageRecord clear_speck = speckled;
    put(clear_speck, 2, 2, {250, 0, 0, 10});

    const Case cases[] = {
        {"speck takes the median (level 1)", speckled, 1, 2, 2, flat},
        {"flat area untouched", speckled, 1, 1, 2, flat},
        {"speck at level 2", speckled, 2, 2, 2, flat},
        {"level 0 keeps the speck", speckled, 0, 2, 2, speck},
        {"narrower than 3 never denoised", small, 2, 1, 2, speck},
        {"line pixel kept", line, 1, 2, 2, {0, 0, 0, 255}},
        {"fewer than five samples kept", sparse, 1, 1, 1, speck},
        {"transparent pixel kept", clear_speck, 2, 2, 2, {250, 0, 0, 10}},
    };
    for (const Case& c : cases) {
        const ImageRecord out = prepass::run(c.image, c.level, 1.0);
        EXPECT_EQ(at(out, c.x, c.y), c.expected) << c.name;
    }
}

TEST(Prepass, LinePixelDirections) {
    // The centre c differs from a by 10 in green, and from e by 10 in red and in green. The other
    // three directions meet pixels 200 away in red, so one matching direction has to be enough.
    const ImageRecord img = from_rows({"a.b", ".c.", "d.e"}, [](char ch) -> Rgba {
        switch (ch) {
            case '.':
                return {0, 0, 0, 255};
            case 'a':
                return {200, 200, 200, 255};
            case 'e':
                return {210, 200, 200, 255};
            case 'c':
                return {200, 210, 200, 255};
            default:
                return {0, 200, 0, 255};
        }
    });
    // Centre: the diagonal a-e is within 48 of it.
    EXPECT_TRUE(prepass::is_line_pixel(img, 1, 1, img.rgba(1, 1)));
    // Corners have neighbours outside the image in every direction.
    EXPECT_FALSE(prepass::is_line_pixel(img, 0, 0, img.rgba(0, 0)));
    // The distance bound is inclusive: 48 still counts.
    ImageRecord row = filled(3, 1, {100, 100, 100, 255});
    // A single row leaves left and right as the one usable direction, and both sides must match.
    // Red 148 - 100 and green 100 - 52 are both 48; changing 52 to 51 makes 49 and fails although
    // the left side still matches.
    put(row, 0, 0, {148, 100, 100, 255});
    put(row, 2, 0, {100, 52, 100, 255});
    EXPECT_TRUE(prepass::is_line_pixel(row, 1, 0, row.rgba(1, 0)));
    put(row, 2, 0, {100, 51, 100, 255});
    EXPECT_FALSE(prepass::is_line_pixel(row, 1, 0, row.rgba(1, 0)));
    put(row, 2, 0, {100, 100, 100, 127});  // transparent neighbour
    EXPECT_FALSE(prepass::is_line_pixel(row, 1, 0, row.rgba(1, 0)));
}

// Dominant colour: replaced only when another key strictly outnumbers the
// pixel's own; between two other keys of equal count the smaller key wins.
TEST(Prepass, DominantColourRules) {
    // The keys noted here keep the top five bits of each channel: 200 >> 3 = 25, which gives 25 <<
    // 10 = 25600 for red, 25 << 5 = 800 for green and 25 for blue.
    auto legend = [](char ch) -> Rgba {
        switch (ch) {
            case 'R':
                return {200, 0, 0, 255};  // key 25600
            case 'K':
                return {0, 0, 0, 255};  // key 0
            case 'G':
                return {0, 200, 0, 255};  // key 800
            case 'B':
                return {0, 0, 200, 255};  // key 25
            default:
                return {255, 255, 255, 255};
        }
    };
    // Centre R, 12 R against 12 K: a tie is not a majority.
    const std::vector<std::string> tie = {"RRRRK", "RRRKR", "KRRKK", "KRKKR", "KKKKG"};
    EXPECT_EQ(prepass::dominant_denoise(from_rows(tie, legend)).rgba(2, 2), legend('R'));
    // One more K: 13 against 12, the centre becomes black.
    std::vector<std::string> more = tie;
    // The changed pixel is in the far corner, so the window round the centre has to reach two
    // pixels each way.
    more[4][4] = 'K';
    EXPECT_EQ(prepass::dominant_denoise(from_rows(more, legend)).rgba(2, 2), legend('K'));
    // Centre B alone; G is met first, K ties with it and has the smaller key.
    const std::vector<std::string> others = {"GGGGG", "GKGKG", "KGBKG", "KGKGK", "KKKKK"};
    // G and K have 12 pixels each, so keeping the first key met would give green.
    EXPECT_EQ(prepass::dominant_denoise(from_rows(others, legend)).rgba(2, 2), legend('K'));
}

TEST(PrepassFrontend, HandsPreparedImageInAndAttachesIt) {
    auto inner = std::make_unique<FakeFrontend>();
    FakeFrontend* fake = inner.get();
    prepass::PrepassFrontend fe(std::move(inner), 2.0, 1);
    EXPECT_EQ(fe.info(), (StageInfo{"PrepassFrontend", {2.0, 1.0}}));
    EXPECT_EQ(fe.inner().info().kind, "Fake");

    Result<Segmentation> r = fe.segment(filled(3, 2, {5, 6, 7, 255}));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(fake->plain_calls, 1);
    EXPECT_EQ(fake->seen_width, 6u);
    EXPECT_EQ(fake->seen_height, 4u);
    // The fake attached a 1 x 1 image, so a 6 x 4 one shows that it was replaced. The use count of
    // 1 below means that the result is its sole owner.
    ASSERT_TRUE(r.value().image);
    EXPECT_EQ(r.value().image->width, 6u);
    EXPECT_EQ(r.value().image->height, 4u);
    EXPECT_EQ(r.value().image->rgba(5, 3), (Rgba{5, 6, 7, 255}));
    EXPECT_EQ(r.value().image.use_count(), 1);
}

TEST(PrepassFrontend, CancelAfterPrepassSkipsInner) {
    auto inner = std::make_unique<FakeFrontend>();
    FakeFrontend* fake = inner.get();
    prepass::PrepassFrontend fe(std::move(inner), 1.0, 1);
    Recorder rec;
    // A non-zero flag means cancelled. It is set before the call starts, yet the test expects
    // neither an inner call nor a progress report.
    std::atomic<uint8_t> flag{1};
    Result<Segmentation> r = fe.segment_reporting(filled(4, 4, {1, 1, 1, 255}), CancelFlag(&flag),
                                                  StageProgress(&Recorder::fn, &rec));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_cancelled());
    EXPECT_EQ(fake->reporting_calls + fake->plain_calls, 0);
    EXPECT_EQ(rec.calls, 0);

    // The same wrapper runs again: a cancelled call must leave nothing behind that stops the next
    // one.
    flag = 0;
    r = fe.segment_reporting(filled(4, 4, {1, 1, 1, 255}), CancelFlag(&flag),
                             StageProgress(&Recorder::fn, &rec));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(fake->reporting_calls, 1);
    EXPECT_EQ(rec.calls, 1);  // the inner front end's report only
    EXPECT_EQ(r.value().image->width, 4u);
}

TEST(PrepassFrontend, InnerErrorsPassThrough) {
    prepass::PrepassFrontend fe(std::make_unique<FakeFrontend>(TraceError::empty_image()), 2.0, 0);
    Result<Segmentation> r = fe.segment(filled(2, 2, {}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), TraceError::empty_image());
    Result<Segmentation> r2 = fe.segment_reporting(filled(2, 2, {}), CancelFlag(), StageProgress());
    ASSERT_FALSE(r2.ok());
    EXPECT_EQ(r2.error(), TraceError::empty_image());
}

// An enlargement to 2^31 pixels or more is refused before it is made.
TEST(PrepassFrontend, RefusesOversizedEnlargement) {
    auto inner = std::make_unique<FakeFrontend>();
    FakeFrontend* fake = inner.get();
    prepass::PrepassFrontend fe(std::move(inner), 2.0, 0);
    ImageRecord big;  // claims 2^30 pixels; none are read
    // 2^15 doubled is 65536, so the enlargement would have 2^32 pixels. The pixel buffer stays
    // empty, so the decision has to rest on width and height alone.
    big.width = uint64_t{1} << 15;
    big.height = uint64_t{1} << 15;
    Result<Segmentation> r = fe.segment(big);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "unsupported: image of 65536x65536 pixels is too large to trace");
    EXPECT_EQ(fake->plain_calls, 0);
}
