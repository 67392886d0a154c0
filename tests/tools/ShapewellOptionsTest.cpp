/*
 * Checks how parseArguments turns a command line into ToolOptions, or into a UsageError when it
 * cannot. A fixed input and output pair goes in front of the arguments under test, so a case
 * passes or fails on its own option alone, and parsed also unwraps the result. Two tables drive
 * most of the checks: one runs a predicate over the resulting config, the other looks for the
 * option's name in the error message. The tests start no process and create no file, so in.png and
 * out.svg are just text here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ToolOptions.h"
#include "support/DefaultTracerArguments.h"

using shapewell_tool::parseArguments;
using shapewell_tool::ToolOptions;
using shapewell_tool::UsageError;

namespace {

// Leaving out --input or --output is an error of its own, as the last two usage cases show, so
// both are supplied here. words({"--mode", "pixel"}) gives six strings: the two fixed pairs, then
// the option and its value.
std::vector<std::string> words(const std::vector<const char*>& list) {
    std::vector<std::string> out{"--input", "in.png", "--output", "out.svg"};
    for (const char* w : list) out.emplace_back(w);
    return out;
}

ToolOptions parsed(const std::vector<const char*>& list) {
    auto r = parseArguments(words(list));
    // The message is recorded before std::get throws std::bad_variant_access, which says nothing
    // about the option. The throw also ends the test, so callers need not check for a failed
    // parse.
    if (auto* e = std::get_if<UsageError>(&r)) ADD_FAILURE() << e->message;
    return std::get<ToolOptions>(r);
}

}  // namespace

TEST(ShapewellOptions, DefaultApplicationArgumentsMapOntoTheConfig) {
    const ToolOptions o = parsed(defaultTracerArguments);
    EXPECT_EQ(o.input, "in.png");
    EXPECT_EQ(o.output, "out.svg");
    EXPECT_EQ(o.config.version, 3u);
    EXPECT_EQ(o.config.clustering, 0);
    EXPECT_EQ(o.config.hierarchical, 0);
    EXPECT_EQ(o.config.color_precision, 8);
    EXPECT_EQ(o.config.layer_difference, 32);
    EXPECT_EQ(o.config.corner_threshold, 60);
    EXPECT_EQ(o.config.length_threshold, 4.0);
    EXPECT_EQ(o.config.splice_threshold, 45);
    EXPECT_EQ(o.config.path_precision, 3);
    EXPECT_EQ(o.config.mode, 2);
    EXPECT_EQ(o.config.filter_speckle, 5u);
    // The default arguments turn this on themselves: a bare command line leaves it at 0, as the
    // "absent flags" row below shows.
    EXPECT_EQ(o.config.fit_gradients, 1);
    EXPECT_EQ(o.config.gradient_stops, 8u);
    EXPECT_EQ(o.config.max_colors, 0u);
    EXPECT_FALSE(o.progress);
}

// Named choices become numbers, and some values beyond a limit are pulled to it instead of
// refused: a speckle of -3 becomes 0, 1e12 becomes INT32_MAX and 0 gradient stops become 2. A
// colour count takes effect only together with its enabling flag, so 128 on its own leaves
// max_colors at 0.
TEST(ShapewellOptions, TableOfSingleOptions) {
    struct Case {
        std::vector<const char*> args;
        std::function<bool(const PLXConfig&)> check;
        const char* what;
    };
    const std::vector<Case> cases = {
        {{"--colormode", "bw"}, [](const PLXConfig& c) { return c.clustering == 1; }, "bw -> threshold"},
        {{"--hierarchical", "cutout"},
         [](const PLXConfig& c) { return c.hierarchical == 1; },
         "cutout -> mosaic"},
        {{"--mode", "polygon"}, [](const PLXConfig& c) { return c.mode == 1; }, "polygon -> 1"},
        {{"--mode", "pixel"}, [](const PLXConfig& c) { return c.mode == 0; }, "pixel -> 0"},
        {{"--filter_speckle", "-3"},
         [](const PLXConfig& c) { return c.filter_speckle == 0; },
         "negative speckle"},
        {{"--path_precision", "-1"},
         [](const PLXConfig& c) { return c.path_precision == -1; },
         "negative value read"},
        {{"--color_precision", "1e9"},
         [](const PLXConfig& c) { return c.color_precision == 1000000000; },
         "exponent"},
        {{"--color_precision", "1e12"},
         [](const PLXConfig& c) { return c.color_precision == INT32_MAX; },
         "clamped"},
        {{"--segment_length", "2.5"}, [](const PLXConfig& c) { return c.length_threshold == 2.5; }, "double"},
        {{"--gradient_stops", "0"},
         [](const PLXConfig& c) { return c.gradient_stops == 2; },
         "stops at least 2"},
        {{"--fit_gradients", "false"},
         [](const PLXConfig& c) { return c.fit_gradients == 0; },
         "gradients off"},
        {{},
         [](const PLXConfig& c) { return c.fit_gradients == 0 && c.max_colors == 0; },
         "absent flags are off"},
        {{"--enable_color_quantization", "true", "--color_quantization_colors", "128"},
         [](const PLXConfig& c) { return c.max_colors == 128; },
         "quantization"},
        {{"--color_quantization_colors", "128"},
         [](const PLXConfig& c) { return c.max_colors == 0; },
         "count without enabling"},
        {{"--enable_color_quantization", "true", "--color_quantization_colors", "1"},
         [](const PLXConfig& c) { return c.max_colors == 2; },
         "at least 2 colours"},
        {{"--corner_threshold=90"},
         [](const PLXConfig& c) { return c.corner_threshold == 90; },
         "inline value"},
    };
    for (const Case& k : cases) {
        std::vector<std::string> a = words({});
        for (const char* w : k.args) a.emplace_back(w);
        auto r = parseArguments(a);
        // A row that does not parse ends the test, since std::get on the next line would throw. A
        // wrong value is only an EXPECT, so the rows after it still run.
        ASSERT_TRUE(std::holds_alternative<ToolOptions>(r)) << k.what;
        EXPECT_TRUE(k.check(std::get<ToolOptions>(r).config)) << k.what;
    }
}

TEST(ShapewellOptions, MaxMemoryIsInMebibytesAndAbsentByDefault) {
    EXPECT_FALSE(parsed({}).maxMemoryMiB);
    EXPECT_EQ(parsed({"--max-memory", "512"}).maxMemoryMiB, 512u);
    // The fraction is cut off, not rounded: 1.9 gives 1.
    EXPECT_EQ(parsed({"--max-memory=1.9"}).maxMemoryMiB, 1u);
    // Beyond what 64 bits of bytes hold, the figure is held at the most they do.
    EXPECT_EQ(parsed({"--max-memory", "1e300"}).maxMemoryMiB, UINT64_MAX >> 20);
}

TEST(ShapewellOptions, UsageErrorsNameTheOption) {
    struct Case {
        // Full argument lists, unlike the table above, so that the last two rows can leave out a
        // required option.
        std::vector<std::string> args;
        const char* needle;
    };
    const std::vector<Case> cases = {
        {words({"--frobnicate", "1"}), "--frobnicate"},
        {words({"--mode", "bezier"}), "--mode"},
        {words({"--filter_speckle", "many"}), "--filter_speckle"},
        {words({"--fit_gradients", "maybe"}), "--fit_gradients"},
        {words({"--gradient_stops"}), "--gradient_stops"},
        {words({"--max-memory", "0"}), "--max-memory"},
        {words({"--max-memory", "-5"}), "--max-memory"},
        {words({"--max-memory", "lots"}), "--max-memory"},
        {{"--output", "o.svg"}, "--input"},
        {{"--input", "i.png"}, "--output"},
    };
    for (const Case& k : cases) {
        auto r = parseArguments(k.args);
        ASSERT_TRUE(std::holds_alternative<UsageError>(r)) << k.needle;
        // Only the option's name must appear, so the wording around it can change without touching
        // this table.
        EXPECT_NE(std::get<UsageError>(r).message.find(k.needle), std::string::npos)
            << std::get<UsageError>(r).message;
    }
}
