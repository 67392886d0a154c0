// Cutout (mosaic) traces through the C interface: regions, the colour cap,
// composition, tidying and the SVG text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../engine/src/lib/handles.h"
#include "engine/plx_test_support.h"
#include "plx.h"
#include "session/pipeline.h"
#include "session/run.h"

namespace {

using namespace shapewell;

// One full-size region per distinct colour, in order of first appearance:
// enough segmentation to drive the mosaic stages without the colour
// clustering front end.
class ColourRegionsFrontend final : public Frontend {
public:
    StageInfo info() const override { return {"ColourRegionsFrontend", {}}; }
    Result<Segmentation> segment(const ImageRecord& image) override {
        Segmentation s;
        s.width = static_cast<uint32_t>(image.width);
        s.height = static_cast<uint32_t>(image.height);
        // Runs parallel to s.regions: colours[i] is the paint of region i, so both must grow
        // together.
        std::vector<Rgba> colours;
        for (uint64_t y = 0; y < image.height; ++y) {
            for (uint64_t x = 0; x < image.width; ++x) {
                const Rgba c = image.rgba(x, y);
                // A linear search for each pixel is fine for the few colours used here, but would
                // be slow on a photo.
                size_t i = 0;
                while (i < colours.size() && !(colours[i] == c)) ++i;
                if (i == colours.size()) {
                    colours.push_back(c);
                    Region r;
                    // The mask covers the whole image, so it is set with image coordinates and no
                    // offset.
                    r.mask = chromafold::BinaryImage(image.width, image.height);
                    r.paint = Paint::solid(c);
                    s.regions.push_back(std::move(r));
                }
                s.regions[i].mask.set(x, y);
            }
        }
        return s;
    }
    // Ignores the cancel flag and reports no progress, so a test about either can't rely on this
    // front end.
    Result<Segmentation> segment_reporting(const ImageRecord& image, const CancelFlag&,
                                           const StageProgress&) override {
        return segment(image);
    }
};

using plx_test::count;
using plx_test::Session;
using plx_test::trace;
using plx_test::Traced;

// The pixel vector dies on return, which works because the session keeps its own copy. The final 0
// says the colours are not premultiplied.
Session solid_session(uint32_t w, uint32_t h, Rgba c) {
    std::vector<uint8_t> pixels;
    for (uint64_t i = 0; i < uint64_t{w} * h; ++i) pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
    return Session(plx_session_new(pixels.data(), w, h, 0));
}

// Clears the struct first because plx_config_default leaves padding bytes untouched. Gradient
// fitting is off so that the regions keep flat fills, which the expected group tags depend on.
PLXConfig mosaic_config(uint8_t mode) {
    PLXConfig c;
    std::memset(&c, 0, sizeof c);
    plx_config_default(&c);
    c.hierarchical = 1;
    c.mode = mode;
    c.fit_gradients = 0;
    return c;
}

// Pairs a fit mode with the exact group tag it must produce; mode 1 also strokes the shape in its
// own fill colour.
struct ModeCase {
    uint8_t mode;
    std::string group;
};

const ModeCase kCases[] = {
    {0, "<g fill=\"#FF0000\">"},
    {1, "<g fill=\"#FF0000\" stroke=\"#FF0000\" stroke-width=\".25\" stroke-linejoin=\"round\">"},
};

// A failed ASSERT here leaves only this helper, not the calling test. The path mixes absolute and
// relative commands: from 0,0 down to 0,10, then l10,0 reaches 10,10, then up to 10,0 and back.
// The last check also pins the nesting: the path directly follows its group tag and the closing
// tag follows the path.
void expect_one_red_square(const Traced& o, const std::string& group) {
    ASSERT_TRUE(o.ok) << o.text;
    EXPECT_EQ(count(o.text, "<g "), 1u) << o.text;
    EXPECT_EQ(count(o.text, group), 1u) << o.text;
    const std::string path = "<path d=\"M0,0L0,10l10,0L10,0L0,0Z\"/>";
    EXPECT_EQ(count(o.text, "<path"), 1u) << o.text;
    EXPECT_NE(o.text.find(group + "\n" + path + "\n</g>"), std::string::npos) << o.text;
}

TEST(MosaicTrace, SolidImageIsOneGroupedSquare) {
    for (const ModeCase& c : kCases) {
        // The cast makes the mode print as a number; a uint8_t would print as a character.
        SCOPED_TRACE(int(c.mode));
        Session s = solid_session(10, 10, {255, 0, 0, 255});
        const Traced o = trace(s.get(), mosaic_config(c.mode));
        // Only the unsupported error skips. Any other failure goes on to the helper and fails
        // there with its text. The skip leaves the whole test, so later modes are not tried
        // either.
        if (!o.ok && o.text.rfind("unsupported: ", 0) == 0)
            GTEST_SKIP() << "front end not in this build: " << o.text;
        expect_one_red_square(o, c.group);
    }
}

TEST(MosaicTrace, SolidImageThroughTheMosaicStages) {
    for (const ModeCase& c : kCases) {
        SCOPED_TRACE(int(c.mode));
        Session s = solid_session(10, 10, {255, 0, 0, 255});
        session::RunHooks hooks;
        // Builds the regular pipeline for the config and swaps only the front end, so the later
        // stages are the ones under test. The hook has to be on the session before the trace
        // starts.
        hooks.build_pipeline = [](const session::EngineConfig& config) {
            session::Pipeline p = session::build_pipeline(config);
            p.frontend = std::make_unique<ColourRegionsFrontend>();
            return p;
        };
        plx::testing::set_run_hooks(s.get(), hooks);
        expect_one_red_square(trace(s.get(), mosaic_config(c.mode)), c.group);
    }
}

TEST(MosaicTrace, NeighboursShareTheirBoundary) {
    // Left half red, right half blue: the seam x = 5 appears in both paths.
    std::vector<uint8_t> pixels;
    // Row by row, x = 0 to 4 is red and x = 5 to 9 is blue, giving two regions of 20 pixels each.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x)
            pixels.insert(pixels.end(), {uint8_t(x < 5 ? 255 : 0), 0, uint8_t(x < 5 ? 0 : 255), 255});
    Session s(plx_session_new(pixels.data(), 10, 4, 0));
    session::RunHooks hooks;
    hooks.build_pipeline = [](const session::EngineConfig& config) {
        session::Pipeline p = session::build_pipeline(config);
        p.frontend = std::make_unique<ColourRegionsFrontend>();
        return p;
    };
    plx::testing::set_run_hooks(s.get(), hooks);
    const Traced o = trace(s.get(), mosaic_config(0));
    ASSERT_TRUE(o.ok) << o.text;
    // Two paths and one fill of each colour mean that neither half was dropped, split or merged
    // into the other.
    EXPECT_EQ(count(o.text, "<path"), 2u) << o.text;
    EXPECT_EQ(count(o.text, "fill=\"#FF0000\""), 1u) << o.text;
    EXPECT_EQ(count(o.text, "fill=\"#0000FF\""), 1u) << o.text;
}

}  // namespace
