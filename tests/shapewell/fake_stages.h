// Fake stages for driving session::run (and plx_trace through its test
// hooks) without the real front ends, fitters and writer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/pipeline.h"
#include "session/run.h"
#include "session/stages.h"

namespace fake {

using namespace shapewell;

// What the fakes of one test did, across the traces of a session.
struct Log {
    // Counts calls to segment_reporting; the plain segment call leaves no trace here.
    int segmentations = 0;
    int region_pass_runs = 0;
    int fits = 0;
    int tidy_runs = 0;
    // One entry per stage call, in call order: "segment", "region", "fit" or "tidy". A stage
    // called twice appears twice.
    std::vector<std::string> stage_order;
};

// A region whose mask is completely set, so it covers side * side pixels with its top left corner
// at (x, y).
inline Region square_region(int32_t x, int32_t y, uint64_t side, Rgba color) {
    Region r;
    r.mask = chromafold::BinaryImage(side, side);
    for (uint64_t i = 0; i < side * side; ++i) r.mask.set_index(i, true);
    r.origin_x = x;
    r.origin_y = y;
    r.paint = Paint::solid(color);
    return r;
}

// Bears the same name as its base, so the base has to be written with its namespace; inside fake
// the bare name means this class. The other fakes follow the same pattern.
class Frontend final : public shapewell::Frontend {
public:
    Frontend(std::shared_ptr<Log> log, Segmentation result, std::function<void()> during = {})
        : log_(std::move(log)), result_(std::move(result)), during_(std::move(during)) {}
    StageInfo info() const override { return {"FakeFrontend", {}}; }
    Result<Segmentation> segment(const ImageRecord&) override { return result_; }
    // The hook runs between the half-way report and the cancel check, so a test that cancels from
    // the hook gets the cancelled error and no report of 1.0. The call is logged before that, so a
    // cancelled run still counts.
    Result<Segmentation> segment_reporting(const ImageRecord&, const CancelFlag& cancel,
                                           const StageProgress& progress) override {
        ++log_->segmentations;
        log_->stage_order.push_back("segment");
        progress.report(0, 0.5f);
        if (during_) during_();
        if (cancel.cancelled()) return TraceError::cancelled();
        progress.report(0, 1.0f);
        return result_;
    }

private:
    std::shared_ptr<Log> log_;
    Segmentation result_;
    std::function<void()> during_;
};

// Paints every region with `color`, so tests can tell a refined result apart.
class RegionPass final : public shapewell::RegionPass {
public:
    RegionPass(std::shared_ptr<Log> log, Rgba color, std::function<void()> during = {})
        : log_(std::move(log)), color_(color), during_(std::move(during)) {}
    StageInfo info() const override { return {"FakeRegionPass", {}}; }
    void apply(Segmentation& s) override {
        ++log_->region_pass_runs;
        log_->stage_order.push_back("region");
        for (Region& r : s.regions) r.paint = Paint::solid(color_);
        // Called once the regions are repainted. This stage receives no cancel flag, so a cancel
        // raised in the hook can only be noticed by the caller.
        if (during_) during_();
    }

private:
    std::shared_ptr<Log> log_;
    Rgba color_;
    std::function<void()> during_;
};

// Returns the given paths for every region.
class ClusterFitter final : public shapewell::ClusterFitter {
public:
    ClusterFitter(std::shared_ptr<Log> log, std::vector<FittedPath> paths)
        : log_(std::move(log)), paths_(std::move(paths)) {}
    StageInfo info() const override { return {"FakeClusterFitter", {}}; }
    // Ignores the region, so the number of logged fits tells how often the caller asked, and each
    // call yields the same paths.
    std::vector<FittedPath> fit(const Region&) override {
        ++log_->fits;
        log_->stage_order.push_back("fit");
        return paths_;
    }

private:
    std::shared_ptr<Log> log_;
    std::vector<FittedPath> paths_;
};

class EditablePass final : public shapewell::EditablePass {
public:
    EditablePass(std::shared_ptr<Log> log, std::function<void()> during = {})
        : log_(std::move(log)), during_(std::move(during)) {}
    StageInfo info() const override { return {"FakeEditablePass", {}}; }
    // Leaves the document as it is; just the call and the hook are observable.
    void apply(ir::Document&) override {
        ++log_->tidy_runs;
        log_->stage_order.push_back("tidy");
        if (during_) during_();
    }

private:
    std::shared_ptr<Log> log_;
    std::function<void()> during_;
};

// Everything a fake pipeline is made of; build() makes a fresh one per trace.
struct Kit {
    // Shared by pointer: copies of the kit and the pipelines they build write to this one log, so
    // a test can read it after the pipelines are gone.
    std::shared_ptr<Log> log = std::make_shared<Log>();
    Segmentation segmentation;
    std::vector<FittedPath> paths{FittedPath::polyline({{0, 0}, {1, 0}, {1, 1}})};
    int tidy_passes = 2;
    std::function<void()> during_segment;
    std::function<void()> during_region_pass;
    std::function<void()> during_tidy;

    session::Pipeline build(const session::EngineConfig& config) const {
        // Starts from the pipeline the configuration really gives, then swaps stages, so settings
        // such as the mosaic mode stay true to the configuration.
        session::Pipeline p = session::build_pipeline(config);
        p.frontend = std::make_unique<Frontend>(log, segmentation, during_segment);
        p.region_passes.clear();
        p.region_passes.push_back(std::make_unique<RegionPass>(log, Rgba{9, 9, 9, 255}, during_region_pass));
        // A mosaic pipeline keeps whatever fitter build_pipeline left in it, so no "fit" entries
        // come from this fake there.
        if (!p.is_mosaic()) p.fitter = std::make_unique<ClusterFitter>(log, paths);
        p.simplifiers.clear();
        p.editable_passes.clear();
        for (int i = 0; i < tidy_passes; ++i)
            p.editable_passes.push_back(std::make_unique<EditablePass>(log, during_tidy));
        return p;
    }

    // Writes one path element per shape, enough for the statistics scan.
    static std::string write(const svg::SvgOptions&, const ir::Document& d) {
        std::string s =
            "<svg width=\"" + std::to_string(d.width) + "\" height=\"" + std::to_string(d.height) + "\">";
        for (const ir::Shape& shape : d.shapes) {
            const Rgba c = shape.paint.representative();
            // Coordinates are placeholders; only the kinds and number of commands reflect the
            // shape. The fill is the red channel in decimal, so a shape painted by the fake region
            // pass gets "#9", which is not a real colour code.
            s += "<path d=\"";
            for (const ir::Subpath& sub : shape.subpaths)
                for (const ir::Segment& seg : sub)
                    s += seg.kind == ir::Segment::Kind::MoveTo  ? "M0 0"
                         : seg.kind == ir::Segment::Kind::Close ? "Z"
                                                                : "L1 1";
            s += "\" fill=\"#" + std::to_string(c.r) + "\"/>";
        }
        return s + "</svg>";
    }

    session::RunHooks hooks() const {
        // The lambda holds a copy of the kit. Changes made to segmentation, paths or hooks after
        // this call do not reach it, while the log stays shared.
        return {[kit = *this](const session::EngineConfig& c) { return kit.build(c); }, &Kit::write};
    }
};

}  // namespace fake
