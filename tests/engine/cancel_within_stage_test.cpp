// A trace cancelled while one of its long steps runs gives up inside that
// step: plx_trace answers "cancelled" with no SVG, no later step begins,
// and the session keeps nothing half made. The cancel lands as the step
// begins, from the trace's own thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/plx_test_support.h"
#include "plx.h"
#include "session/stages.h"
#include "session/steps.h"

namespace {

using plx_test::Session;
using shapewell::CancelFlag;
using shapewell::steps::Step;

// Cancels the token as `at` first begins and notes every step that begins
// after that.
class CancelAt final : public shapewell::steps::Watcher {
public:
    CancelAt(Step at, PLXCancelToken* token) : at_(at), token_(token) { shapewell::steps::watch(this); }
    ~CancelAt() override { shapewell::steps::watch(nullptr); }
    CancelAt(const CancelAt&) = delete;
    CancelAt& operator=(const CancelAt&) = delete;

    void begun(Step step, const CancelFlag&) override {
        if (cancelled) {
            after.push_back(step);
        } else if (step == at_) {
            plx_cancel_token_cancel(token_);
            cancelled = true;
        }
    }

    bool cancelled = false;
    std::vector<Step> after;

private:
    Step at_;
    PLXCancelToken* token_;
};

// Two ramps, a disc and a band, with a little fixed noise: every step of
// both roads below has work to do.
std::vector<uint8_t> picture(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px;
    px.reserve(size_t{w} * h * 4);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>((noise >> 16) % 7) - 3;
            int r = 40 + static_cast<int>(180 * x / w), g = 60 + static_cast<int>(120 * y / h), b = 150;
            const double dx = x - 0.3 * w, dy = y - 0.5 * h;
            if (std::sqrt(dx * dx + dy * dy) < 0.2 * h) r = 230, g = 40 + static_cast<int>(y % 50), b = 30;
            if (x > 0.7 * w && x < 0.8 * w) r = 20, g = 20, b = 20;
            auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            px.insert(px.end(), {clamp(r + n), clamp(g + n), clamp(b + n), 255});
        }
    }
    return px;
}

// The mosaic road of the default preset: watershed regions, gradients,
// clean bands, the mosaic's shapes.
PLXConfig watershed_mosaic() {
    return plx_test::config_with([](PLXConfig& c) {
        c.clustering = PLX_CLUSTERING_WATERSHED;
        c.hierarchical = PLX_HIERARCHICAL_CUTOUT;
        c.watershed_detail = 240;
        c.filter_speckle = 3;
        c.layer_difference = 8;
        c.fit_gradients = 1;
        c.clean_bands = 1;
        c.optimize = PLX_OPTIMIZE_MORE;
        c.upscale = 1.0;
    });
}

// The same mosaic from colour clusters, with a colour cap (AI Art).
PLXConfig cluster_mosaic() {
    return plx_test::config_with([](PLXConfig& c) {
        c.clustering = PLX_CLUSTERING_COLOR;
        c.hierarchical = PLX_HIERARCHICAL_CUTOUT;
        c.filter_speckle = 6;
        c.max_colors = 32;
        c.fit_gradients = 1;
        c.clean_bands = 1;
        c.optimize = PLX_OPTIMIZE_MORE;
        c.upscale = 1.0;
    });
}

struct Case {
    const char* name;
    PLXConfig config;
    Step at;
};

TEST(CancelWithinStage, ATraceCancelledAsALongStepBeginsEndsInThatStep) {
    const uint32_t w = 160, h = 120;
    const std::vector<uint8_t> pixels = picture(w, h);
    const Case cases[] = {
        {"watershed basins", watershed_mosaic(), Step::WatershedBasins},
        {"watershed regions", watershed_mosaic(), Step::WatershedRegions},
        {"watershed layers", watershed_mosaic(), Step::WatershedLayers},
        {"mosaic gradients", watershed_mosaic(), Step::MosaicGradients},
        {"label cleaning", watershed_mosaic(), Step::LabelCleaning},
        {"mosaic shapes", watershed_mosaic(), Step::MosaicShapes},
        {"clustered mosaic gradients", cluster_mosaic(), Step::MosaicGradients},
        {"clustered label cleaning", cluster_mosaic(), Step::LabelCleaning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Session fresh(plx_session_new(pixels.data(), w, h, 0));
        const plx_test::Traced whole = plx_test::trace(fresh.get(), c.config);
        ASSERT_TRUE(whole.ok) << whole.text;

        const Session s(plx_session_new(pixels.data(), w, h, 0));
        PLXCancelToken* token = plx_cancel_token_new();
        {
            CancelAt watcher(c.at, token);
            char* error = nullptr;
            char* svg = plx_trace(s.get(), &c.config, token, nullptr, nullptr, &error);
            EXPECT_EQ(svg, nullptr);
            EXPECT_STREQ(error, "cancelled");
            plx_string_free(svg);
            plx_string_free(error);
            ASSERT_TRUE(watcher.cancelled) << "the step never began";
            EXPECT_TRUE(watcher.after.empty())
                << "a later step began: " << static_cast<int>(watcher.after[0]);
        }
        plx_cancel_token_free(token);
        PLXStats stats{};
        EXPECT_EQ(plx_session_stats(s.get(), &stats), 1) << "a cancelled trace counts as none";

        // Nothing half made stays in the session: its next trace is whole.
        const plx_test::Traced again = plx_test::trace(s.get(), c.config);
        ASSERT_TRUE(again.ok) << again.text;
        EXPECT_EQ(again.text, whole.text);
    }
}

}  // namespace
