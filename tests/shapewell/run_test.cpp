/*
 * Drives run() with fake stages and checks which stages it executes, what it keeps in the session
 * and what it reports. A trace goes through segmenting, region passes, fitting, tidying and
 * writing the SVG; SessionState caches the segmentation and the region-pass result for as long as
 * the settings they depend on stay the same, and holds the watershed basins beside them. Several
 * tests trace one state twice and read the kit's log to see what ran again. Others raise a cancel
 * flag or throw from inside a stage and check which caches survive. The last tests cover helpers
 * for error texts, subpaths and timing.
 */
#include "session/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "fake_stages.h"
#include "frontend/watershed/basins.h"
#include "session/unsupported_stages.h"

using namespace shapewell;
using namespace shapewell::session;

namespace {

struct ProgressLog {
    std::vector<std::pair<int, float>> reports;
    // Static so that it can be passed as a plain callback; context must point to a ProgressLog
    // that stays alive for the whole run.
    static void record(void* context, uint8_t phase, float fraction) {
        static_cast<ProgressLog*>(context)->reports.emplace_back(phase, fraction);
    }
    bool has_phase(int phase) const {
        for (const auto& r : reports)
            if (r.first == phase) return true;
        return false;
    }
};

// All bytes are 255, so the image is opaque white with four bytes per pixel. No cache is filled,
// so the first trace has to do all the work.
SessionState session_of(uint64_t w, uint64_t h) {
    auto image = std::make_shared<ImageRecord>();
    image->width = w;
    image->height = h;
    image->pixels.assign(w * h * 4, 255);
    SessionState s;
    s.image = std::move(image);
    return s;
}

// Two 2 by 2 squares at opposite corners of a 4 by 4 canvas. The image is left unset, which the
// image-attaching test depends on.
Segmentation two_regions() {
    Segmentation s;
    s.width = 4;
    s.height = 4;
    s.regions.push_back(fake::square_region(0, 0, 2, {255, 0, 0, 255}));
    s.regions.push_back(fake::square_region(2, 2, 2, {0, 0, 255, 255}));
    return s;
}

struct Traced {
    Result<TraceOutput> result;
    ProgressLog progress;
};

// Runs one trace and returns its result with the progress it reported. The state is changed in
// place, so a second call with the same state exercises the caches, while the progress log starts
// empty on each call.
Traced trace(SessionState& state, const EngineConfig& config, const fake::Kit& kit,
             const std::atomic<uint8_t>* flag = nullptr) {
    Traced t{TraceError::other("not run"), {}};
    // The callback receives the address of t.progress, so t has to exist before run() starts; its
    // placeholder error is replaced here.
    t.result =
        run(state, config, CancelFlag(flag), StageProgress(&ProgressLog::record, &t.progress), kit.hooks());
    return t;
}

}  // namespace

TEST(SessionRun, WalksStagesInOrderAndEndsWithTidyingDone) {
    SessionState state = session_of(4, 4);
    fake::Kit kit;
    kit.segmentation = two_regions();
    Traced t = trace(state, EngineConfig{}, kit);
    ASSERT_TRUE(t.result.ok()) << t.result.error().display();
    // There is one fit per region and one tidy per tidying pass, two of each here.
    EXPECT_EQ(kit.log->stage_order,
              (std::vector<std::string>{"segment", "region", "fit", "fit", "tidy", "tidy"}));
    EXPECT_EQ(t.result.value().svg,
              "<svg width=\"4\" height=\"4\"><path d=\"M0 0L1 1L1 1Z\" fill=\"#9\"/>"
              "<path d=\"M0 0L1 1L1 1Z\" fill=\"#9\"/></svg>");
    // Phase 0 covers segmenting, phase 2 fitting with a report per region (1/2, then 2/2) and
    // phase 3 tidying with a report per pass. The second {3, 1.0} is the closing report, which
    // comes even when there are no tidying passes.
    const std::vector<std::pair<int, float>> expected{{0, 0.5f}, {0, 1.0f}, {2, 0.5f}, {2, 1.0f},
                                                      {3, 0.5f}, {3, 1.0f}, {3, 1.0f}};
    EXPECT_EQ(t.progress.reports, expected);
}

TEST(SessionRun, ChangingOnlyFitSettingsReusesBothCaches) {
    SessionState state = session_of(4, 4);
    fake::Kit kit;
    kit.segmentation = two_regions();
    EngineConfig config;
    ASSERT_TRUE(trace(state, config, kit).result.ok());
    // These four settings matter only after the region passes, so neither cache may be dropped
    // when they change.
    config.mode = 0;
    config.corner_threshold = 10;
    config.simplify = 2.0;
    config.optimize = 2;
    Traced second = trace(state, config, kit);
    ASSERT_TRUE(second.result.ok());
    EXPECT_EQ(kit.log->segmentations, 1);
    EXPECT_EQ(kit.log->region_pass_runs, 1);
    // Phase 0 stays silent when the cached segmentation is used.
    EXPECT_FALSE(second.progress.has_phase(0));
    EXPECT_EQ(second.progress.reports.back(), std::make_pair(3, 1.0f));
}

TEST(SessionRun, RegionPassSettingReRunsPassesWithoutSegmenting) {
    SessionState state = session_of(4, 4);
    fake::Kit kit;
    kit.segmentation = two_regions();
    EngineConfig config;
    ASSERT_TRUE(trace(state, config, kit).result.ok());
    // The region passes depend on max_colors and the segmentation does not, so only the second
    // cache goes stale.
    config.max_colors = 5;
    ASSERT_TRUE(trace(state, config, kit).result.ok());
    EXPECT_EQ(kit.log->segmentations, 1);
    EXPECT_EQ(kit.log->region_pass_runs, 2);
    // The passes ran on a clone: the cached segmentation keeps its paints.
    ASSERT_TRUE(state.segmentation);
    EXPECT_EQ(state.segmentation->segmentation.regions[0].paint, Paint::solid({255, 0, 0, 255}));
    EXPECT_EQ(state.region_passes->segmentation.regions[0].paint, Paint::solid({9, 9, 9, 255}));
}

// Every segmentation field is part of the key, even one the front end ignores.
TEST(SessionRun, EverySegmentationFieldRenewsTheSegmentation) {
    // Each value must differ from the default, or the second trace would hit the cache and the row
    // would fail. A field added to the segmentation key needs a row here.
    const std::vector<std::pair<const char*, std::function<void(EngineConfig&)>>> changes{
        {"filter_speckle", [](EngineConfig& c) { c.filter_speckle = 5; }},
        {"adaptive_t", [](EngineConfig& c) { c.adaptive_t = 3.0; }},
        {"upscale", [](EngineConfig& c) { c.upscale = 2.0; }},
        {"color_precision", [](EngineConfig& c) { c.color_precision = 3; }},
        {"layer_difference", [](EngineConfig& c) { c.layer_difference = 3; }},
        {"adaptive_window", [](EngineConfig& c) { c.adaptive_window = 3; }},
        {"watershed_detail", [](EngineConfig& c) { c.watershed_detail = 3; }},
        {"binary_threshold", [](EngineConfig& c) { c.binary_threshold = 3; }},
        {"denoise", [](EngineConfig& c) { c.denoise = 1; }},
        {"clustering", [](EngineConfig& c) { c.clustering = 1; }},
        {"binary_adaptive", [](EngineConfig& c) { c.binary_adaptive = true; }},
        {"prescaled", [](EngineConfig& c) { c.prescaled = true; }},
    };
    for (const auto& [name, change] : changes) {
        // A fresh session and kit per row keep the counts at 1 before the change and 2 after it.
        SessionState state = session_of(4, 4);
        fake::Kit kit;
        kit.segmentation = two_regions();
        EngineConfig config;
        ASSERT_TRUE(trace(state, config, kit).result.ok()) << name;
        change(config);
        Traced second = trace(state, config, kit);
        ASSERT_TRUE(second.result.ok()) << name;
        EXPECT_EQ(kit.log->segmentations, 2) << name;
        // The region passes start from the segmentation, so a new segmentation makes their cached
        // result stale too.
        EXPECT_EQ(kit.log->region_pass_runs, 2) << name;
        EXPECT_TRUE(second.progress.has_phase(0)) << name;
    }
}

TEST(SessionRun, CancelDuringFrontEndKeepsTheCachedSegmentation) {
    SessionState state = session_of(4, 4);
    std::atomic<uint8_t> flag{0};
    fake::Kit kit;
    kit.segmentation = two_regions();
    EngineConfig config;
    ASSERT_TRUE(trace(state, config, kit, &flag).result.ok());
    const Segmentation* cached = &state.segmentation->segmentation;

    fake::Kit cancelling = kit;
    // Raises the flag while the second segmentation is under way, so its result must be thrown
    // away instead of replacing the cached one.
    cancelling.during_segment = [&] { flag.store(1); };
    config.layer_difference = 40;
    Traced t = trace(state, config, cancelling, &flag);
    ASSERT_FALSE(t.result.ok());
    EXPECT_EQ(error_text(t.result.error()), "cancelled");
    // The key still belongs to the default configuration, not to layer_difference 40, so it keeps
    // matching the segmentation that is stored with it.
    EXPECT_EQ(state.segmentation->key, SegmentationKey::of(EngineConfig{}));
    EXPECT_EQ(&state.segmentation->segmentation, cached);
    EXPECT_TRUE(state.region_passes.has_value());
}

TEST(SessionRun, CancelAfterARegionPassDropsTheCloneOnly) {
    SessionState state = session_of(4, 4);
    std::atomic<uint8_t> flag{0};
    fake::Kit kit;
    kit.segmentation = two_regions();
    // The flag goes up during the region pass and is noticed before the pass result is stored and
    // before any fitting starts.
    kit.during_region_pass = [&] { flag.store(1); };
    Traced t = trace(state, EngineConfig{}, kit, &flag);
    EXPECT_EQ(error_text(t.result.error()), "cancelled");
    EXPECT_TRUE(state.segmentation.has_value());  // updated in this trace: stays
    EXPECT_FALSE(state.region_passes.has_value());
    EXPECT_EQ(kit.log->fits, 0);
}

TEST(SessionRun, CancelBeforeATidyingPassStopsButNotAfterTheLast) {
    {
        SessionState state = session_of(4, 4);
        std::atomic<uint8_t> flag{0};
        fake::Kit kit;
        kit.segmentation = two_regions();
        // Two tidying passes are due; the first raises the flag and the check ahead of the second
        // ends the trace, so one run is logged.
        kit.during_tidy = [&] { flag.store(1); };
        Traced t = trace(state, EngineConfig{}, kit, &flag);
        EXPECT_EQ(error_text(t.result.error()), "cancelled");
        EXPECT_EQ(kit.log->tidy_runs, 1);
    }
    {
        // A cancel during the last pass (or during writing) is not seen.
        SessionState state = session_of(4, 4);
        std::atomic<uint8_t> flag{0};
        fake::Kit kit;
        kit.segmentation = two_regions();
        // With a single pass there is no later check to notice the flag, so the trace succeeds.
        kit.tidy_passes = 1;
        kit.during_tidy = [&] { flag.store(1); };
        EXPECT_TRUE(trace(state, EngineConfig{}, kit, &flag).result.ok());
    }
}

TEST(SessionRun, NoRegionsGivesNoFittingProgressAndAnEmptyDocument) {
    SessionState state = session_of(3, 2);
    fake::Kit kit;
    kit.segmentation.width = 3;
    kit.segmentation.height = 2;
    // With no tidying passes either, phase 3 is reported by the closing message alone.
    kit.tidy_passes = 0;
    Traced t = trace(state, EngineConfig{}, kit);
    ASSERT_TRUE(t.result.ok());
    EXPECT_EQ(t.result.value().svg, "<svg width=\"3\" height=\"2\"></svg>");
    EXPECT_FALSE(t.progress.has_phase(2));
    EXPECT_EQ(t.progress.reports.back(), std::make_pair(3, 1.0f));
}

TEST(SessionRun, AttachesTheSessionImageWhenTheFrontEndGaveNone) {
    SessionState state = session_of(4, 4);
    fake::Kit kit;
    kit.segmentation = two_regions();
    ASSERT_TRUE(trace(state, EngineConfig{}, kit).result.ok());
    ASSERT_TRUE(state.segmentation->segmentation.image);
    // two_regions() sets no image, so this one was attached by run(). Pixels are compared here;
    // the next line compares pointers, because the clone shares its image.
    EXPECT_EQ(state.segmentation->segmentation.image->pixels, state.image->pixels);
    EXPECT_EQ(state.region_passes->segmentation.image, state.segmentation->segmentation.image);
}

TEST(SessionRun, WatershedWithoutPrepassTakesTheDirectPath) {
    struct Case {
        double upscale;
        bool prescaled;
        uint8_t denoise;
        bool direct;
    };
    // The direct path needs clustering 2 and denoise 0. An upscale of 2.0 still qualifies when
    // prescaled is true, but goes through the front end when it is false.
    for (const Case& c : {Case{1.0, false, 0, true}, Case{2.0, true, 0, true}, Case{2.0, false, 0, false},
                          Case{1.0, false, 1, false}}) {
        SessionState state = session_of(4, 4);
        fake::Kit kit;
        kit.segmentation = two_regions();
        EngineConfig config;
        config.clustering = 2;
        config.upscale = c.upscale;
        config.prescaled = c.prescaled;
        config.denoise = c.denoise;
        Traced t = trace(state, config, kit);
        if (c.direct) {
            ASSERT_TRUE(t.result.ok()) << t.result.error().display();
            // The direct path bypasses the kit's front end, so its counter stays at 0, and the
            // segmentation holds the session's own image pointer.
            EXPECT_EQ(kit.log->segmentations, 0);
            EXPECT_TRUE(state.basins);
            EXPECT_EQ(state.segmentation->segmentation.image, state.image);
        } else {
            EXPECT_TRUE(t.result.ok());
            EXPECT_EQ(kit.log->segmentations, 1);
        }
    }
}

// The session's basins are computed by its first direct watershed trace and
// serve every later one, whatever the detail, area or layer difference.
TEST(SessionRun, DirectWatershedComputesBasinsOncePerSession) {
    SessionState state = session_of(6, 4);
    fake::Kit kit;
    EngineConfig config;
    config.clustering = 2;
    // The counter is not tied to one session and other tests add to it, so the difference is
    // checked rather than the total.
    const uint64_t before = frontend::watershed::basins_computed_count();
    ASSERT_TRUE(trace(state, config, kit).result.ok());
    const auto* kept = state.basins.get();
    ASSERT_NE(kept, nullptr);
    for (uint32_t detail : {0u, 200u}) {
        // Changing these settings makes the cached segmentation unusable, so each trace really
        // goes back to the basins.
        config.watershed_detail = detail;
        config.filter_speckle = detail == 0 ? 1 : 3;
        config.layer_difference = 300;  // clamped to 255
        Traced t = trace(state, config, kit);
        ASSERT_TRUE(t.result.ok()) << t.result.error().display();
        EXPECT_EQ(t.progress.reports.front(), std::make_pair(0, 1.0f));
    }
    EXPECT_EQ(state.basins.get(), kept);
    // Backs up the pointer check, since a recomputed object could land at the same address.
    EXPECT_EQ(frontend::watershed::basins_computed_count(), before + 1);
    EXPECT_EQ(kit.log->segmentations, 0);
}

// A session made for one trace lets go of its basins and both cached
// segmentations by the end of the trace, gives the SVG a keeping session
// gives, and still traces again (recomputing the basins).
TEST(SessionRun, SingleTraceSessionKeepsNothingAndTracesTheSame) {
    auto painted = [] {
        auto image = std::make_shared<ImageRecord>();
        image->width = 8;
        image->height = 6;
        image->pixels.assign(8 * 6 * 4, 255);
        // Lowers the red byte to 20 in the rectangle x 3 to 7, y 2 to 5, which gives the watershed
        // two colours to separate. The factor 4 steps over whole pixels.
        for (uint64_t y = 2; y < 6; ++y)
            for (uint64_t x = 3; x < 8; ++x) image->pixels[(y * 8 + x) * 4] = 20;
        SessionState s;
        s.image = std::move(image);
        return s;
    };
    for (const bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct watershed" : "front end");
        EngineConfig config;
        config.clustering = direct ? 2 : 0;
        fake::Kit kit;
        kit.segmentation = two_regions();
        SessionState kept = painted();
        const Traced reference = trace(kept, config, kit);
        ASSERT_TRUE(reference.result.ok()) << reference.result.error().display();
        EXPECT_EQ(static_cast<bool>(kept.basins), direct);
        EXPECT_TRUE(kept.segmentation.has_value());
        EXPECT_TRUE(kept.region_passes.has_value());

        SessionState once = painted();
        once.single_trace = true;
        // Read after the keeping session's trace, so the basins computed there are not part of the
        // count.
        const uint64_t before = frontend::watershed::basins_computed_count();
        for (int round = 0; round < 2; ++round) {
            const Traced t = trace(once, config, kit);
            ASSERT_TRUE(t.result.ok()) << t.result.error().display();
            EXPECT_EQ(t.result.value().svg, reference.result.value().svg);
            EXPECT_FALSE(once.basins);
            EXPECT_FALSE(once.segmentation.has_value());
            EXPECT_FALSE(once.region_passes.has_value());
        }
        // Each of the two rounds has to compute the basins again on the direct path, hence 2; the
        // front-end path computes none.
        EXPECT_EQ(frontend::watershed::basins_computed_count(), before + (direct ? 2 : 0));
    }
}

TEST(SessionRun, DirectWatershedChecksCancelFirst) {
    SessionState state = session_of(4, 4);
    // Raised before the trace begins, so the direct path has to look at the flag even though no
    // stage of the kit sets it.
    std::atomic<uint8_t> flag{1};
    fake::Kit kit;
    EngineConfig config;
    config.clustering = 2;
    EXPECT_EQ(error_text(trace(state, config, kit, &flag).result.error()), "cancelled");
}

TEST(SessionRun, MosaicReportsFittingAroundComposition) {
    SessionState state = session_of(4, 4);
    fake::Kit kit;
    kit.segmentation = two_regions();
    EngineConfig config;
    config.hierarchical = true;
    Traced t = trace(state, config, kit);
    ASSERT_TRUE(t.result.ok()) << error_text(t.result.error());
    const auto& r = t.progress.reports;
    // With hierarchical set, fitting reports 0 and then 1 with nothing between, unlike the
    // per-region steps of the ordinary path. Both end checks must come before the dereference,
    // which would otherwise read past the list.
    const auto start = std::find(r.begin(), r.end(), std::make_pair(2, 0.0f));
    ASSERT_NE(start, r.end());
    ASSERT_NE(start + 1, r.end());
    EXPECT_EQ(*(start + 1), std::make_pair(2, 1.0f));
}

TEST(SessionRun, MissingStageFailsAsUnsupportedNotAsFault) {
    SessionState state = session_of(4, 4);
    fake::Kit kit;
    kit.segmentation = two_regions();
    RunHooks hooks = kit.hooks();
    // Wraps the kit's own builder and appends one more editable pass. The kit is captured by copy,
    // so the hook does not depend on the local variable.
    hooks.build_pipeline = [kit](const EngineConfig& c) {
        Pipeline p = kit.build(c);
        p.editable_passes.push_back(
            std::make_unique<UnsupportedEditablePass>(StageInfo{"PrimitivesPass", {0.75}}));
        return p;
    };
    ProgressLog progress;
    auto result =
        run(state, EngineConfig{}, CancelFlag(), StageProgress(&ProgressLog::record, &progress), hooks);
    ASSERT_FALSE(result.ok());
    // An unsupported stage comes back as an error value carrying the stage's name, whereas a
    // thrown std::logic_error leaves run() as an exception.
    EXPECT_EQ(result.error(), TraceError::unsupported("PrimitivesPass"));
    EXPECT_EQ(error_text(result.error()), "unsupported: PrimitivesPass");
}

TEST(SessionRun, FaultsReachTheCaller) {
    SessionState state = session_of(4, 4);
    fake::Kit kit;
    kit.segmentation = two_regions();
    kit.during_tidy = [] { throw std::logic_error("broken invariant"); };
    // run() does not turn this exception into a Result, so a caller has to be ready for both ways
    // of failing.
    EXPECT_THROW(trace(state, EngineConfig{}, kit), std::logic_error);
    EXPECT_TRUE(state.region_passes.has_value());  // caches updated before the fault stay
}

TEST(SessionRun, ErrorTexts) {
    EXPECT_EQ(error_text(TraceError::cancelled()), "cancelled");
    EXPECT_EQ(error_text(TraceError::empty_image()), "input image is empty");
    EXPECT_EQ(error_text(TraceError::no_key_color()),
              "unable to find an unused color in image to use as key");
    // An unsupported error puts a prefix before the name, while the text given to other is passed
    // through unchanged.
    EXPECT_EQ(error_text(TraceError::unsupported("X")), "unsupported: X");
    EXPECT_EQ(error_text(TraceError::other("odd")), "odd");
}

TEST(SessionRun, FittedPathsBecomeSubpaths) {
    using ir::Segment;
    const Point a{0, 0}, b{2, 0}, c{2, 2};
    struct Case {
        const char* name;
        FittedPath path;
        ir::Subpath expected;
    };
    // A polyline whose last point equals its first loses that point, because close() draws the
    // final edge. {b, b} shrinks to one point and still gives a move and a close, while {a} gives
    // nothing, so the test for too few points has to look at the count before the drop. Curves
    // keep their last end point a, since the cubic needs it.
    const std::vector<Case> cases{
        {"closing point dropped",
         FittedPath::polyline({a, b, c, a}),
         {Segment::move_to(a), Segment::line_to(b), Segment::line_to(c), Segment::close()}},
        {"open polyline",
         FittedPath::polyline({a, b, c}),
         {Segment::move_to(a), Segment::line_to(b), Segment::line_to(c), Segment::close()}},
        {"two equal points", FittedPath::polyline({b, b}), {Segment::move_to(b), Segment::close()}},
        {"one point", FittedPath::polyline({a}), {}},
        {"no curves", FittedPath::from_curves({}), {}},
        {"curves",
         FittedPath::from_curves({{a, {1, 0}, {2, 1}, c}, {c, {1, 2}, {0, 1}, a}}),
         {Segment::move_to(a), Segment::cubic_to({1, 0}, {2, 1}, c), Segment::cubic_to({1, 2}, {0, 1}, a),
          Segment::close()}},
    };
    for (const Case& k : cases) EXPECT_EQ(to_subpath(k.path), k.expected) << k.name;
}

TEST(SessionRun, ElapsedMilliseconds) {
    // A fixed start 5 s after the clock's epoch keeps the test independent of real time.
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::seconds(5);
    EXPECT_DOUBLE_EQ(elapsed_ms(t0, t0 + std::chrono::milliseconds(1500)), 1500.0);
    // An end before the start gives 0, not -1000.
    EXPECT_EQ(elapsed_ms(t0, t0 - std::chrono::seconds(1)), 0.0);
}

// The trace clock reads the same clock as steady_clock, so durations taken
// with either compare.
TEST(SessionRun, TraceClockFollowsTheSteadyClock) {
    const auto before = std::chrono::steady_clock::now();
    // Taken between two steady_clock readings; the checks allow equality because the clock may not
    // advance between calls.
    const auto reading = trace_clock_now();
    const auto after = std::chrono::steady_clock::now();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);
}
