// Shape primitives and outline style through plx_trace: the real pipeline
// from the configuration on, with the segmentation and the pixel outline of
// a solid 10 x 10 image standing in for the front end and the fitter.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../engine/src/lib/handles.h"
#include "engine/plx_test_support.h"
#include "plx.h"
#include "shapewell/fake_stages.h"

namespace {

using plx_test::Session;

// A 10 x 10 image of (255, 0, 0, 255), traced as one region whose outline
// is the image frame, as the pixel fitter gives it.
Session red_square_session() {
    // A hundred pixels of four bytes each make the 400 bytes that a 10 x 10 image needs.
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 100; ++i) pixels.insert(pixels.end(), {255, 0, 0, 255});
    Session s(plx_session_new(pixels.data(), 10, 10, 0));
    fake::Kit kit;
    kit.segmentation.width = 10;
    kit.segmentation.height = 10;
    kit.segmentation.regions.push_back(fake::square_region(0, 0, 10, {255, 0, 0, 255}));
    shapewell::session::RunHooks hooks;
    // The hook goes into the session and runs after this function has returned, so it holds its
    // own copy of the kit instead of a reference to the local one.
    hooks.build_pipeline = [kit](const shapewell::session::EngineConfig& c) {
        // The real pipeline is built first and then only two stages are exchanged, so whatever
        // else it holds still follows the configuration under test.
        shapewell::session::Pipeline p = shapewell::session::build_pipeline(c);
        p.frontend = std::make_unique<fake::Frontend>(kit.log, kit.segmentation);
        // The last point repeats the first, which closes the outline.
        p.fitter = std::make_unique<fake::ClusterFitter>(
            kit.log, std::vector<shapewell::FittedPath>{
                         shapewell::FittedPath::polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}})});
        return p;
    };
    plx::testing::set_run_hooks(s.get(), hooks);
    return s;
}

// The two parameters are the only things that differ between the tests' configurations; mode and
// gradients are pinned so that changed defaults cannot alter the result.
PLXConfig config(uint8_t shape_primitives, uint8_t output_style) {
    PLXConfig c;
    std::memset(&c, 0, sizeof c);
    plx_config_default(&c);
    c.mode = 0;
    c.fit_gradients = 0;
    c.shape_primitives = shape_primitives;
    c.output_style = output_style;
    return c;
}

// A failed trace is recorded as a test failure but does not stop the test: the caller then gets an
// empty string. That matters to the outline test, whose searches for absent elements would pass on
// empty text.
std::string trace_text(PLXSession* s, const PLXConfig& c) {
    char* error = nullptr;
    char* svg = plx_trace(s, &c, nullptr, nullptr, nullptr, &error);
    std::string out;
    if (svg)
        out = svg;
    else
        ADD_FAILURE() << (error ? error : "no error text");
    plx_string_free(svg);
    plx_string_free(error);
    return out;
}

PLXStats stats_of(const PLXSession* s) {
    PLXStats st;
    std::memset(&st, 0, sizeof st);
    EXPECT_EQ(plx_session_stats(s, &st), 0);
    return st;
}

TEST(PrimitivesTrace, SolidImageIsOneRect) {
    Session s = red_square_session();
    ASSERT_TRUE(s);
    const std::string svg = trace_text(s.get(), config(1, 0));
    // The closed five-point outline has to come back as a single rect, with the colour on the
    // group around it.
    EXPECT_NE(svg.find("<g fill=\"#FF0000\">\n<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>\n</g>\n"),
              std::string::npos)
        << svg;
    const PLXStats st = stats_of(s.get());
    EXPECT_EQ(st.paths, 1u);
    EXPECT_EQ(st.subpaths, 1u);
    // A rect counts as one node, where the same square drawn as a path would count its corners.
    EXPECT_EQ(st.nodes, 1u);
    EXPECT_EQ(st.fills, 1u);
}

TEST(PrimitivesTrace, OutlineStyleRemovesTheFrame) {
    // Without primitives the frame would be a path, with them a rect, so both settings are run and
    // both elements searched for.
    for (uint8_t primitives : {0, 1}) {
        Session s = red_square_session();
        ASSERT_TRUE(s);
        const std::string svg = trace_text(s.get(), config(primitives, 1));
        EXPECT_EQ(svg.find("<path"), std::string::npos) << svg;
        EXPECT_EQ(svg.find("<rect"), std::string::npos) << svg;
        const PLXStats st = stats_of(s.get());
        EXPECT_EQ(st.fills, 0u);
        EXPECT_EQ(st.paths, 0u);
    }
}

}  // namespace
