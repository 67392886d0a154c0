// The trace driver. One line per stage in run(); each stage's handling of
// the caches, cancellation and progress sits in a helper below it.
#include "session/run.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#endif

#include "frontend/watershed/basins_api.h"
#include "mosaic/compose.h"
#include "session/unsupported_stage.h"
#include "svg/writer.h"

namespace shapewell::session {
namespace {

// Stage numbers passed to StageProgress::report. The region passes have none of their own, so
// progress stands still while they run.
constexpr uint8_t kSegmentationStage = 0;
constexpr uint8_t kFittingStage = 1;
constexpr uint8_t kTidyingStage = 2;

// Basins are made once per session from its image and kept; the area
// carries no upscale factor on this path.
// A single-trace session does not keep them: they are the largest record of
// a trace and nothing after the segmentation reads them. Cancelled basins
// are never kept.
Result<Segmentation> segment_with_session_basins(SessionState& state, const EngineConfig& config,
                                                 const CancelFlag& cancel) {
    // This local reference keeps the basins alive through segment_basins even when the session
    // does not store them; in a single-trace session they are freed on return.
    std::shared_ptr<const frontend::watershed::WatershedBasins> basins = state.basins;
    if (!basins) {
        Result<frontend::watershed::WatershedBasins> made =
            frontend::watershed::compute_basins(*state.image, cancel);
        // Leaves before anything is stored, so after a failure or a cancel the next trace computes
        // the basins afresh.
        if (!made) return made.error();
        basins = std::make_shared<const frontend::watershed::WatershedBasins>(made.take());
        if (!state.single_trace) state.basins = basins;
    }
    const uint8_t layer_difference = static_cast<uint8_t>(std::clamp(config.layer_difference, 0, 255));
    // speckle squared, saturating rather than wrapping to a small area
    const uint64_t s = config.filter_speckle;
    // 4294967295 squared still fits in 64 bits; from 4294967296 on the square would not, and the
    // largest value is used.
    const uint64_t area = s > UINT32_MAX ? UINT64_MAX : s * s;
    return frontend::watershed::segment_basins(*basins, *state.image, config.watershed_detail, area,
                                               layer_difference, cancel);
}

// Watershed without a prepass: the session's basins instead of the front end.
Result<Segmentation> segment_watershed_directly(SessionState& state, const EngineConfig& config,
                                                const CancelFlag& cancel, const StageProgress& progress) {
    if (cancel.cancelled()) return TraceError::cancelled();
    Result<Segmentation> made = segment_with_session_basins(state, config, cancel);
    if (!made) return made;
    Segmentation segmentation = made.take();
    // No prepass ran on this path, so the regions lie in the session image's own pixels and that
    // image belongs with them.
    segmentation.image = state.image;
    // Drops a finished segmentation if the flag was set meanwhile, so the caller does not cache it
    // for a cancelled trace.
    if (cancel.cancelled()) return TraceError::cancelled();
    // The front end is bypassed here, so completion has to be reported by hand.
    progress.report(kSegmentationStage, 1.0f);
    return segmentation;
}

// True only when no prepass is wanted, since the basins come from the unmodified session image.
// The negated comparison lets a NaN factor count as no enlargement. A prescaled image has factor
// 1.0 and qualifies too.
bool takes_direct_watershed_path(const EngineConfig& config) {
    return config.clustering == 2 && config.denoise == 0 && !(prepass_factor(config) > 1.0);
}

// The cached segmentation for this configuration, made and stored first if
// the cache holds another one. The cache changes only once the new one is whole.
Result<const Segmentation*> segmentation_for(SessionState& state, const EngineConfig& config,
                                             Pipeline& pipeline, const CancelFlag& cancel,
                                             const StageProgress& progress) {
    const SegmentationKey key = SegmentationKey::of(config);
    // The keys hold doubles compared with ==, so a NaN setting never matches and the segmentation
    // is made again each time.
    if (state.segmentation && state.segmentation->key == key) return &state.segmentation->segmentation;

    Result<Segmentation> made = takes_direct_watershed_path(config)
                                    ? segment_watershed_directly(state, config, cancel, progress)
                                    : pipeline.frontend->segment_reporting(*state.image, cancel, progress);
    if (!made) return made.error();
    Segmentation segmentation = made.take();
    // Keeps an image the front end supplied, such as one of another size, and fills in the
    // session's only where none was set.
    if (!segmentation.image) segmentation.image = state.image;

    state.segmentation = CacheEntry<SegmentationKey>{key, std::move(segmentation)};
    // The cached pass result came from the segmentation just replaced. Its key could no longer
    // match this configuration, so dropping it now frees the memory before the passes run. The
    // pointer returned below stays valid only until the entry is replaced or reset.
    state.region_passes.reset();
    return &state.segmentation->segmentation;
}

// Segmentation::clone a region at a time, the flag read between regions;
// false, `to` unfinished, once it is set.
bool clone_until(const Segmentation& from, Segmentation& to, const CancelFlag& cancel) {
    // Copies field by field, so a field added to Segmentation must be added here as well, or
    // clones will silently lack it.
    to.gradients = from.gradients;
    to.image = from.image;
    to.mosaic = from.mosaic;
    to.width = from.width;
    to.height = from.height;
    to.regions.reserve(from.regions.size());
    for (const Region& region : from.regions) {
        if (cancel.cancelled()) return false;
        to.regions.push_back(region);
    }
    return true;
}

// The region passes' result for this configuration, run on a clone of the
// segmentation when not cached; a single-trace session hands its
// segmentation over instead.
Result<const Segmentation*> region_passes_for(SessionState& state, const EngineConfig& config,
                                              Pipeline& pipeline, const Segmentation& segmentation,
                                              const CancelFlag& cancel) {
    const RegionPassKey key = RegionPassKey::of(config);
    if (state.region_passes && state.region_passes->key == key) return &state.region_passes->segmentation;
    if (cancel.cancelled()) return TraceError::cancelled();

    Segmentation refined;
    // The address comparison makes sure the argument really is the cached entry before it is
    // emptied. After the reset the `segmentation` parameter refers to a destroyed object, so
    // nothing below may read it, nor may run_stages use its own pointer to it afterwards.
    if (state.single_trace && state.segmentation && &state.segmentation->segmentation == &segmentation) {
        refined = std::move(state.segmentation->segmentation);
        state.segmentation.reset();
    } else if (!clone_until(segmentation, refined, cancel)) {
        return TraceError::cancelled();
    }
    for (auto& pass : pipeline.region_passes) {
        pass->apply_until(refined, cancel);
        // apply_until may have stopped halfway, so the flag is read right after each pass, the
        // last one included; otherwise a half-refined result could reach the cache. A single-trace
        // session cancelled here has already given up its segmentation and would have to segment
        // again.
        if (cancel.cancelled()) return TraceError::cancelled();
    }
    state.region_passes = CacheEntry<RegionPassKey>{key, std::move(refined)};
    return &state.region_passes->segmentation;
}

// Fits regions one at a time and keeps their order in the document. With no regions the loop is
// skipped, so there is no progress report and no division by zero.
Result<ir::Document> fit_per_cluster(ClusterFitter& fitter, Pipeline& pipeline,
                                     const Segmentation& segmentation, const CancelFlag& cancel,
                                     const StageProgress& progress) {
    ir::Document document;
    document.gradients = segmentation.gradients;
    document.width = segmentation.width;
    document.height = segmentation.height;
    const size_t n = segmentation.regions.size();
    for (size_t i = 0; i < n; ++i) {
        if (cancel.cancelled()) return TraceError::cancelled();
        const Region& region = segmentation.regions[i];
        ir::Shape shape;
        std::vector<FittedPath> fitted = fitter.fit(region);
        for (FittedPath& path : fitted) {
            for (auto& simplifier : pipeline.simplifiers) path = simplifier->simplify_second(path);
            ir::Subpath subpath = to_subpath(path);
            // to_subpath returns an empty outline for degenerate paths. Those are dropped here,
            // and a region left with no outlines adds no shape, though it still counts towards
            // progress.
            if (!subpath.empty()) shape.subpaths.push_back(std::move(subpath));
        }
        if (!shape.subpaths.empty()) {
            shape.paint = region.paint;
            document.shapes.push_back(std::move(shape));
        }
        // After the third of four regions this reports 0.75.
        progress.report(kFittingStage, std::min(1.0f, static_cast<float>(i + 1) / static_cast<float>(n)));
    }
    return document;
}

Result<ir::Document> compose_document(MosaicFitting& mosaic, Pipeline& pipeline,
                                      const Segmentation& segmentation, const CancelFlag& cancel) {
    return mosaic::compose(segmentation, *mosaic.fitter, mosaic.settings.merge_threshold,
                           pipeline.simplifiers, mosaic.settings.gradients, mosaic.settings, cancel);
}

Result<ir::Document> fit_mosaic(MosaicFitting& mosaic, Pipeline& pipeline, const Segmentation& segmentation,
                                const CancelFlag& cancel, const StageProgress& progress) {
    if (cancel.cancelled()) return TraceError::cancelled();
    // compose is given no progress object, so this stage shows only its start and its end.
    progress.report(kFittingStage, 0.0f);
    Result<ir::Document> document = compose_document(mosaic, pipeline, segmentation, cancel);
    if (!document) return document;
    // A cancel that arrives during composing discards even a complete document.
    if (cancel.cancelled()) return TraceError::cancelled();
    progress.report(kFittingStage, 1.0f);
    return document;
}

Result<ir::Document> fit(Pipeline& pipeline, const Segmentation& segmentation, const CancelFlag& cancel,
                         const StageProgress& progress) {
    // get_if gives null when the variant holds the other alternative, which makes the std::get
    // below certain to succeed. The cluster fitter itself must not be null, also in a pipeline
    // built by a hook.
    if (auto* mosaic = std::get_if<MosaicFitting>(&pipeline.fitter))
        return fit_mosaic(*mosaic, pipeline, segmentation, cancel, progress);
    return fit_per_cluster(*std::get<std::unique_ptr<ClusterFitter>>(pipeline.fitter), pipeline, segmentation,
                           cancel, progress);
}

// No check follows the last pass: a cancel during writing is not seen.
Result<bool> tidy(Pipeline& pipeline, ir::Document& document, const CancelFlag& cancel,
                  const StageProgress& progress) {
    const size_t n = pipeline.editable_passes.size();
    for (size_t i = 0; i < n; ++i) {
        if (cancel.cancelled()) return TraceError::cancelled();
        // Each pass edits the document in place and sees what the earlier ones did.
        pipeline.editable_passes[i]->apply(document);
        progress.report(kTidyingStage, std::min(1.0f, static_cast<float>(i + 1) /
                                                          static_cast<float>(std::max<size_t>(n, 1))));
    }
    // Needed when there are no passes, as the loop then reports nothing. With four passes the
    // reports are 0.25, 0.5, 0.75, 1 and 1 again.
    progress.report(kTidyingStage, 1.0f);
    return true;
}

Result<TraceOutput> run_stages(SessionState& state, const EngineConfig& config, const CancelFlag& cancel,
                               const StageProgress& progress, const RunHooks& hooks) {
    // Read before the pipeline is built, so assembly counts towards the trace's duration.
    const auto started = trace_clock_now();
    Pipeline pipeline = hooks.build_pipeline ? hooks.build_pipeline(config) : build_pipeline(config);

    Result<const Segmentation*> segmentation = segmentation_for(state, config, pipeline, cancel, progress);
    if (!segmentation) return segmentation.error();
    Result<const Segmentation*> refined =
        region_passes_for(state, config, pipeline, *segmentation.value(), cancel);
    if (!refined) return refined.error();
    Result<ir::Document> document = fit(pipeline, *refined.value(), cancel, progress);
    // Fitting was the last reader of the refined regions, so a single-trace session releases them
    // before tidying and writing. This precedes the error check so that a failed or cancelled fit
    // releases them too. `refined` dangles from here on.
    if (state.single_trace) state.region_passes.reset();
    if (!document) return document.error();
    if (Result<bool> tidied = tidy(pipeline, document.value(), cancel, progress); !tidied)
        return tidied.error();

    std::string svg = hooks.write_document ? hooks.write_document(pipeline.svg, document.value())
                                           : svg::write_document(pipeline.svg, document.value());
    return TraceOutput{std::move(svg), started};
}

}  // namespace

SegmentationKey SegmentationKey::of(const EngineConfig& c) {
    // A setting the front ends read but this key leaves out would let an outdated segmentation
    // pass as a hit. Fitting and output settings stay out so that changing them reuses the cache.
    SegmentationKey k;
    k.filter_speckle = c.filter_speckle;
    k.adaptive_t = c.adaptive_t;
    k.upscale = effective_upscale(c);
    k.color_precision = c.color_precision;
    k.layer_difference = c.layer_difference;
    k.adaptive_window = c.adaptive_window;
    k.watershed_detail = c.watershed_detail;
    k.binary_threshold = c.binary_threshold;
    k.denoise = c.denoise;
    k.clustering = c.clustering;
    k.binary_adaptive = c.binary_adaptive;
    k.prescaled = c.prescaled;
    return k;
}

RegionPassKey RegionPassKey::of(const EngineConfig& c) {
    RegionPassKey k;
    // Also brings in the upscale, layer difference and watershed detail, which gradient_settings
    // and merge_threshold read for the passes.
    k.segmentation = SegmentationKey::of(c);
    k.max_colors = c.max_colors;
    k.custom_palette = c.custom_palette;
    // An unset override stays distinct from 0, because gradient_settings then picks its own
    // default. Rounding to hundredths as it does lets 0.5 and 0.504 share an entry at 50; NaN
    // becomes 0 in both places. Overrides of 300 and 400 get different keys though both are
    // clamped to 255 there, which costs a repeated run but never a wrong hit.
    if (c.gradient_threshold) {
        const double hundredths = std::round(*c.gradient_threshold * 100.0);
        k.gradient_threshold = hundredths > 0.0 ? static_cast<uint32_t>(std::min(hundredths, 65535.0)) : 0u;
    }
    k.gradient_stops = c.gradient_stops;
    k.hierarchical = c.hierarchical;
    k.fit_gradients = c.fit_gradients;
    k.merge_regions = c.merge_regions;
    k.clean_bands = c.clean_bands;
    k.group_by_fill = c.group_by_fill;
    return k;
}

Result<TraceOutput> run(SessionState& state, const EngineConfig& config, const CancelFlag& cancel,
                        const StageProgress& progress, const RunHooks& hooks) {
    // Thrown outside the try block, as a missing image is a caller's error and not a trace result.
    if (!state.image) throw std::logic_error("session has no image");
    // UnsupportedStage may come from building the pipeline or from a running stage. Other
    // exceptions pass through to the caller.
    try {
        return run_stages(state, config, cancel, progress, hooks);
    } catch (const UnsupportedStage& missing) {
        return TraceError::unsupported(missing.kind());
    }
}

std::string error_text(const TraceError& error) {
    return error.is_cancelled() ? std::string("cancelled") : error.display();
}

ir::Subpath to_subpath(const FittedPath& path) {
    ir::Subpath subpath;
    if (path.is_curves()) {
        if (path.curves.empty()) return subpath;
        subpath.reserve(path.curves.size() + 2);
        subpath.push_back(ir::Segment::move_to(path.curves.front().p0));
        // Only the first curve's p0 is used; each later curve is taken to start where the previous
        // one ended.
        for (const CubicCurve& c : path.curves) subpath.push_back(ir::Segment::cubic_to(c.p1, c.p2, c.p3));
    } else {
        const std::vector<Point>& p = path.points;
        if (p.size() < 2) return subpath;
        // The closing segment draws the last edge, so a repeated start point would add an edge of
        // zero length. A, B, C, A becomes move A, line B, line C, close: m = 3 and four segments,
        // matching the reserve of m + 1.
        const size_t m = p.back() == p.front() ? p.size() - 1 : p.size();
        subpath.reserve(m + 1);
        subpath.push_back(ir::Segment::move_to(p[0]));
        for (size_t i = 1; i < m; ++i) subpath.push_back(ir::Segment::line_to(p[i]));
    }
    subpath.push_back(ir::Segment::close());
    return subpath;
}

std::chrono::steady_clock::time_point trace_clock_now() {
#if defined(__linux__)
    // steady_clock is CLOCK_MONOTONIC here, so the two readings compare.
    timespec ts{};
    // If the call fails, control falls through to steady_clock::now(), which reads the same clock.
    if (syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts) == 0)
        return std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
#endif
    return std::chrono::steady_clock::now();
}

double elapsed_ms(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    if (ns < 0) return 0.0;
    // Whole seconds and the remainder are converted separately and then joined: 1,500,000,000 ns
    // gives 1 + 0.5 seconds, or 1500 ms.
    const double seconds = static_cast<double>(ns / 1'000'000'000);
    const double nanos = static_cast<double>(ns % 1'000'000'000);
    return (seconds + nanos / 1e9) * 1000.0;
}

}  // namespace shapewell::session
