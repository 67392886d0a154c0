/*
 * Checks how `plx::convert_config` turns the C struct `PLXConfig` into the engine's own
 * `EngineConfig`. The result is a variant holding either a refusal message or a converted config,
 * and the helpers `failure` and `converted` each unwrap one side of it. The table tests start
 * every case from fresh defaults, apply its change and convert, so cases cannot affect one
 * another. Unknown versions and choices are refused, while numbers out of range are clamped or
 * replaced. The last test skips the conversion and calls two helper functions on engine values
 * directly.
 */
#include "../../engine/src/lib/config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <variant>

#include "plx.h"

using shapewell::session::EngineConfig;

namespace {

// The struct is zeroed before the defaults are filled in, so a field that `plx_config_default`
// left alone would read as zero and not as stack garbage.
PLXConfig defaults() {
    PLXConfig c;
    std::memset(&c, 0, sizeof c);
    plx_config_default(&c);
    return c;
}

// Success is reported as the text "(converted)", so a case that should have been refused fails
// with a readable comparison instead of an exception from `std::get`.
std::string failure(const PLXConfig& c) {
    auto r = plx::convert_config(c);
    return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : std::string("(converted)");
}

// A refusal is recorded as a non-fatal failure and a default `EngineConfig` is returned, so the
// caller's remaining cases still run. ASSERT macros would not compile here, because they need a
// function returning void.
EngineConfig converted(const PLXConfig& c) {
    auto r = plx::convert_config(c);
    if (auto* e = std::get_if<std::string>(&r)) ADD_FAILURE() << *e;
    return std::holds_alternative<EngineConfig>(r) ? std::get<EngineConfig>(r) : EngineConfig{};
}

// NaN compares false with every number, so range checks written as plain comparisons can let it
// through. Both non-finite values therefore get cases of their own below.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// Several cases break two fields at once, and the message shows which check came first. Together
// they fix the order: version, clustering, hierarchical, mode. Callers see only the first problem,
// so reordering the checks changes the message they get.
TEST(ConvertConfig, ChecksInOrder) {
    struct Case {
        const char* name;
        std::function<void(PLXConfig&)> change;
        const char* message;
    };
    const std::vector<Case> cases{
        {"version 2", [](PLXConfig& c) { c.version = 2; },
         "unsupported PLXConfig version 2 (this build expects 3)"},
        {"version unsigned",
         [](PLXConfig& c) {
             // The largest 32-bit value must be printed as 4294967295; formatting it as a signed
             // number would give -1. The bad clustering set next to it must not be the one
             // reported.
             c.version = 4294967295u;
             c.clustering = 9;
         },
         "unsupported PLXConfig version 4294967295 (this build expects 3)"},
        {"clustering before mode",
         [](PLXConfig& c) {
             c.clustering = 3;
             c.mode = 7;
         },
         "unknown clustering 3"},
        {"clustering 255",
         [](PLXConfig& c) {
             // Hierarchical is invalid too, which places the clustering check ahead of it.
             c.clustering = 255;
             c.hierarchical = 5;
         },
         "unknown clustering 255"},
        {"hierarchical",
         [](PLXConfig& c) {
             // Mode 3 is refused on its own in the last case, so getting the hierarchical message
             // here proves that check runs earlier.
             c.hierarchical = 2;
             c.mode = 3;
         },
         "unknown hierarchical mode 2"},
        {"mode", [](PLXConfig& c) { c.mode = 3; }, "unknown fit mode 3"},
    };
    for (const Case& k : cases) {
        PLXConfig c = defaults();
        k.change(c);
        EXPECT_EQ(failure(c), k.message) << k.name;
    }
}

// Path precision is the one field where the C defaults differ from a default-constructed
// `EngineConfig`. The whole structs are compared, so changing any other default on one side only
// makes this fail.
TEST(ConvertConfig, DefaultsConvertToTheEngineDefaults) {
    const EngineConfig c = converted(defaults());
    EngineConfig expected;
    expected.path_precision = 2;
    EXPECT_EQ(c, expected);
}

// Finite values out of range move to the nearest limit, but non-finite ones go to a fallback. For
// upscale, 0.5 becomes 1.0 and 9 becomes 4.0, yet infinity becomes 1.0 and not the upper limit.
// Length falls back to 4.0 and adaptive t to 15.0. Simplify must be finite and above zero,
// otherwise it is switched off; even 1e-310 counts as above zero and is kept unchanged.
TEST(ConvertConfig, ClampsAndRepairs) {
    struct Case {
        const char* name;
        std::function<void(PLXConfig&)> change;
        std::function<bool(const EngineConfig&)> holds;
    };
    const std::vector<Case> cases{
        {"upscale NaN", [](PLXConfig& c) { c.upscale = kNaN; },
         [](const EngineConfig& e) { return e.upscale == 1.0; }},
        {"upscale inf", [](PLXConfig& c) { c.upscale = kInf; },
         [](const EngineConfig& e) { return e.upscale == 1.0; }},
        {"upscale 0.5", [](PLXConfig& c) { c.upscale = 0.5; },
         [](const EngineConfig& e) { return e.upscale == 1.0; }},
        {"upscale 1.0", [](PLXConfig& c) { c.upscale = 1.0; },
         [](const EngineConfig& e) { return e.upscale == 1.0; }},
        {"upscale 2.5", [](PLXConfig& c) { c.upscale = 2.5; },
         [](const EngineConfig& e) { return e.upscale == 2.5; }},
        {"upscale 9", [](PLXConfig& c) { c.upscale = 9.0; },
         [](const EngineConfig& e) { return e.upscale == 4.0; }},
        {"length -3", [](PLXConfig& c) { c.length_threshold = -3.0; },
         [](const EngineConfig& e) { return e.length_threshold == 0.0; }},
        {"length NaN", [](PLXConfig& c) { c.length_threshold = kNaN; },
         [](const EngineConfig& e) { return e.length_threshold == 4.0; }},
        {"length inf", [](PLXConfig& c) { c.length_threshold = kInf; },
         [](const EngineConfig& e) { return e.length_threshold == 4.0; }},
        {"simplify 0", [](PLXConfig& c) { c.simplify = 0.0; },
         [](const EngineConfig& e) { return !e.simplify; }},
        {"simplify -0", [](PLXConfig& c) { c.simplify = -0.0; },
         [](const EngineConfig& e) { return !e.simplify; }},
        {"simplify -1", [](PLXConfig& c) { c.simplify = -1.0; },
         [](const EngineConfig& e) { return !e.simplify; }},
        {"simplify NaN", [](PLXConfig& c) { c.simplify = kNaN; },
         [](const EngineConfig& e) { return !e.simplify; }},
        {"simplify inf", [](PLXConfig& c) { c.simplify = kInf; },
         [](const EngineConfig& e) { return !e.simplify; }},
        {"simplify subnormal", [](PLXConfig& c) { c.simplify = 1e-310; },
         [](const EngineConfig& e) { return e.simplify == 1e-310; }},
        {"precision -1", [](PLXConfig& c) { c.path_precision = -1; },
         [](const EngineConfig& e) { return !e.path_precision; }},
        {"precision 0", [](PLXConfig& c) { c.path_precision = 0; },
         [](const EngineConfig& e) { return e.path_precision == 0; }},
        // Kept as given: the writer leaves numbers unrounded where 10^p is not finite.
        {"precision huge", [](PLXConfig& c) { c.path_precision = 2147483647; },
         [](const EngineConfig& e) { return e.path_precision == 2147483647; }},
        {"max colours 0", [](PLXConfig& c) { c.max_colors = 0; },
         [](const EngineConfig& e) { return !e.max_colors; }},
        {"max colours 7", [](PLXConfig& c) { c.max_colors = 7; },
         [](const EngineConfig& e) { return e.max_colors == 7u; }},
        {"colour precision 0", [](PLXConfig& c) { c.color_precision = 0; },
         [](const EngineConfig& e) { return e.color_precision == 1; }},
        {"colour precision 12", [](PLXConfig& c) { c.color_precision = 12; },
         [](const EngineConfig& e) { return e.color_precision == 8; }},
        {"layer difference -5", [](PLXConfig& c) { c.layer_difference = -5; },
         [](const EngineConfig& e) { return e.layer_difference == 0; }},
        {"layer difference 300", [](PLXConfig& c) { c.layer_difference = 300; },
         [](const EngineConfig& e) { return e.layer_difference == 255; }},
        {"angles",
         [](PLXConfig& c) {
             // Angles are held to 0 to 180 degrees, so -1 gives 0 and 500 gives 180.
             c.corner_threshold = -1;
             c.splice_threshold = 500;
         },
         [](const EngineConfig& e) { return e.corner_threshold == 0 && e.splice_threshold == 180; }},
        {"optimize and denoise 7",
         [](PLXConfig& c) {
             // Both levels stop at 2, unlike clustering or mode, where an unknown number is
             // refused.
             c.optimize = 7;
             c.denoise = 7;
         },
         [](const EngineConfig& e) { return e.optimize == 2 && e.denoise == 2; }},
        {"output style 2 is filled", [](PLXConfig& c) { c.output_style = 2; },
         [](const EngineConfig& e) { return !e.outline; }},
        {"output style 1 is outline", [](PLXConfig& c) { c.output_style = 1; },
         [](const EngineConfig& e) { return e.outline; }},
        {"gradient stops", [](PLXConfig& c) { c.gradient_stops = 0; },
         [](const EngineConfig& e) { return e.gradient_stops == 2; }},
        {"adaptive t NaN", [](PLXConfig& c) { c.adaptive_t = kNaN; },
         [](const EngineConfig& e) { return e.adaptive_t == 15.0; }},
        {"adaptive t -4", [](PLXConfig& c) { c.adaptive_t = -4.0; },
         [](const EngineConfig& e) { return e.adaptive_t == -4.0; }},
        {"large values pass",
         [](PLXConfig& c) {
             // 4000000000 fits an unsigned 32-bit integer but exceeds the signed maximum of
             // 2147483647, so a detour through `int` would spoil it. Gradient stops have a lower
             // limit of 2, as the case above shows, but are not capped here.
             c.filter_speckle = 4000000000u;
             c.max_iterations = 4000000000u;
             c.adaptive_window = 4000000000u;
             c.watershed_detail = 4000000000u;
             c.gradient_stops = 4000000000u;
         },
         [](const EngineConfig& e) {
             return e.filter_speckle == 4000000000u && e.max_iterations == 4000000000u &&
                    e.adaptive_window == 4000000000u && e.watershed_detail == 4000000000u &&
                    e.gradient_stops == 4000000000u;
         }},
        {"flags are non-zero",
         [](PLXConfig& c) {
             // Any non-zero byte means on, so values such as 9, 3 and 200 are used; a conversion
             // that compared with 1 would fail here.
             c.binary_adaptive = 9;
             c.fit_gradients = 0;
             c.merge_regions = 0;
             c.clean_bands = 3;
             c.group_by_fill = 0;
             c.shape_primitives = 200;
             c.prescaled = 2;
             // Hierarchical is a checked choice and not a free flag: 2 is refused, so 1 is used to
             // get a true value.
             c.hierarchical = 1;
             c.input_premultiplied = 77;
         },
         [](const EngineConfig& e) {
             // Seam strokes, the custom palette and the gradient threshold are not touched by the
             // change above, so these three show what the defaults convert to.
             return e.binary_adaptive && !e.fit_gradients && !e.merge_regions && e.clean_bands &&
                    !e.group_by_fill && e.shape_primitives && e.prescaled && e.hierarchical &&
                    e.seam_strokes && e.custom_palette.empty() && !e.gradient_threshold;
         }},
    };
    for (const Case& k : cases) {
        PLXConfig c = defaults();
        k.change(c);
        // A refused config adds its own failure inside `converted`, and the predicate then judges
        // a default `EngineConfig`.
        EXPECT_TRUE(k.holds(converted(c))) << k.name;
    }
}

TEST(ConvertConfig, EffectiveUpscaleAndRadians) {
    // This config never went through `convert_config`, so `effective_upscale` has to guard itself:
    // below one and NaN both give 1.0, while 2.5 passes unchanged.
    EngineConfig e;
    e.upscale = 2.5;
    EXPECT_EQ(shapewell::session::effective_upscale(e), 2.5);
    e.upscale = 0.5;
    EXPECT_EQ(shapewell::session::effective_upscale(e), 1.0);
    e.upscale = kNaN;
    EXPECT_EQ(shapewell::session::effective_upscale(e), 1.0);
    // The doubles are compared exactly, so the order of operations matters: dividing by 180 before
    // multiplying by pi can differ in the last bit from multiplying first.
    EXPECT_EQ(shapewell::session::rad(60), 60.0 / 180.0 * 3.141592653589793);
}
