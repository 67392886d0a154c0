// Stand-ins for stages this build does not provide yet. Each reports its
// kind and parameters like the real stage would, and running it fails the
// trace with "unsupported: <kind>": the Result entries return
// TraceError::unsupported, the others throw UnsupportedStage.
#pragma once

#include <memory>
#include <utility>

#include "session/stages.h"
#include "session/unsupported_stage.h"

namespace shapewell::session {

// Both entries ignore their arguments, so even an empty image gives the unsupported error and not
// EmptyImage.
class UnsupportedFrontend final : public Frontend {
public:
    explicit UnsupportedFrontend(StageInfo info) : info_(std::move(info)) {}
    StageInfo info() const override { return info_; }
    Result<Segmentation> segment(const ImageRecord&) override { return TraceError::unsupported(info_.kind); }
    // Neither reads the cancel flag nor reports progress: a trace already cancelled still gets the
    // unsupported error from here.
    Result<Segmentation> segment_reporting(const ImageRecord&, const CancelFlag&,
                                           const StageProgress&) override {
        return TraceError::unsupported(info_.kind);
    }

private:
    StageInfo info_;
};

// Keeps its inner front end so the assembled pipeline can be inspected.
class UnsupportedPrepassFrontend final : public Frontend {
public:
    UnsupportedPrepassFrontend(std::unique_ptr<Frontend> inner, double factor, uint8_t denoise)
        : inner_(std::move(inner)), info_{"PrepassFrontend", {factor, static_cast<double>(denoise)}} {}
    StageInfo info() const override { return info_; }
    // Dereferences without a check, so the constructor must have been given a non-null front end.
    // The reference lives only as long as this object.
    const Frontend& inner() const { return *inner_; }
    // The inner front end is never run, even if it is a working one.
    Result<Segmentation> segment(const ImageRecord&) override { return TraceError::unsupported(info_.kind); }
    Result<Segmentation> segment_reporting(const ImageRecord&, const CancelFlag&,
                                           const StageProgress&) override {
        return TraceError::unsupported(info_.kind);
    }

private:
    std::unique_ptr<Frontend> inner_;
    StageInfo info_;
};

// Overrides only apply; the inherited apply_until calls it, so both ways of running the pass
// throw.
class UnsupportedRegionPass final : public RegionPass {
public:
    explicit UnsupportedRegionPass(StageInfo info) : info_(std::move(info)) {}
    StageInfo info() const override { return info_; }
    // A void return leaves no room for a TraceError, hence the exception. UnsupportedStage derives
    // from std::logic_error, so a handler for it must stand before one for std::logic_error, or
    // the failure would be taken for a broken invariant.
    void apply(Segmentation&) override { throw UnsupportedStage(info_.kind); }

private:
    StageInfo info_;
};

// Throws for any region, since an empty vector of paths would look like a valid fit.
class UnsupportedClusterFitter final : public ClusterFitter {
public:
    explicit UnsupportedClusterFitter(StageInfo info) : info_(std::move(info)) {}
    StageInfo info() const override { return info_; }
    std::vector<FittedPath> fit(const Region&) override { throw UnsupportedStage(info_.kind); }

private:
    StageInfo info_;
};

// Open chains and closed rings fail alike, so whichever the trace fits first ends it.
class UnsupportedChainFitter final : public ChainFitter {
public:
    explicit UnsupportedChainFitter(StageInfo info) : info_(std::move(info)) {}
    StageInfo info() const override { return info_; }
    FittedPath fit_chain(const mosaic::BoundarySegment&) override { throw UnsupportedStage(info_.kind); }
    FittedPath fit_ring(const mosaic::BoundarySegment&) override { throw UnsupportedStage(info_.kind); }

private:
    StageInfo info_;
};

// Throws in both steps instead of returning its input, which could not be told from a path with
// nothing to simplify.
class UnsupportedPathSimplifier final : public PathSimplifier {
public:
    explicit UnsupportedPathSimplifier(StageInfo info) : info_(std::move(info)) {}
    StageInfo info() const override { return info_; }
    FittedPath simplify_first(const FittedPath&) override { throw UnsupportedStage(info_.kind); }
    FittedPath simplify_second(const FittedPath&) override { throw UnsupportedStage(info_.kind); }

private:
    StageInfo info_;
};

// Throws before touching the document, so the document is left as the earlier passes made it.
class UnsupportedEditablePass final : public EditablePass {
public:
    explicit UnsupportedEditablePass(StageInfo info) : info_(std::move(info)) {}
    StageInfo info() const override { return info_; }
    void apply(ir::Document&) override { throw UnsupportedStage(info_.kind); }

private:
    StageInfo info_;
};

}  // namespace shapewell::session
