// The six stage interfaces a trace is assembled from, the error record
// stages return, the result type, the cancel flag and stage progress.
// Stages report expected failures as TraceError values, never by throwing;
// a broken invariant throws (std::logic_error) and ends the trace through
// the worker's fault guard.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ir/records.h"
#include "mosaic/boundary_segment.h"

namespace shapewell {

// Variant 0 "input image is empty", 1 no key colour, 2 "unsupported: {}",
// 3 cancelled, anything else: its text as it is.
struct TraceError {
    // What went wrong; the values are those the engine has always reported.
    enum class Kind : uint32_t {
        EmptyImage = 0,
        NoKeyColor = 1,  // every colour is in use, none is left for the key
        Unsupported = 2,
        Cancelled = 3,
        Other = 4,
    };
    Kind kind = Kind::Other;
    std::string text;

    static TraceError empty_image() { return {Kind::EmptyImage, {}}; }
    static TraceError no_key_color() { return {Kind::NoKeyColor, {}}; }
    static TraceError unsupported(std::string what) { return {Kind::Unsupported, std::move(what)}; }
    static TraceError cancelled() { return {Kind::Cancelled, {}}; }
    static TraceError other(std::string t) { return {Kind::Other, std::move(t)}; }

    bool is_cancelled() const { return kind == Kind::Cancelled; }
    std::string display() const {
        switch (kind) {
            case Kind::EmptyImage:
                return "input image is empty";
            case Kind::NoKeyColor:
                return "unable to find an unused color in image to use as key";
            case Kind::Unsupported:
                return "unsupported: " + text;
            case Kind::Cancelled:
                return "conversion cancelled";
            case Kind::Other:
                break;
        }
        return text;
    }
    friend bool operator==(const TraceError&, const TraceError&) = default;
};

// A value or a TraceError.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(TraceError error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T take() { return std::move(std::get<0>(v_)); }
    const TraceError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, TraceError> v_;
};

// Read side of the caller's cancel token: one byte, relaxed loads, any
// non-zero value means cancelled. A null flag is never cancelled.
class CancelFlag {
public:
    CancelFlag() = default;
    explicit CancelFlag(const std::atomic<uint8_t>* flag) : flag_(flag) {}
    bool cancelled() const { return flag_ && flag_->load(std::memory_order_relaxed) != 0; }
    // For loops over pixels, edges or pairs: reads the flag at every
    // 65,536th item only, a cost lost next to the items' own work.
    bool cancelled_at(uint64_t item) const { return (item & 0xFFFF) == 0 && cancelled(); }
    // The byte itself, for the clustering library below, which reads it the
    // same way.
    const std::atomic<uint8_t>* byte() const { return flag_; }

private:
    const std::atomic<uint8_t>* flag_ = nullptr;
};

// Caller progress: (context, phase, fraction) on the worker thread.
using ProgressFn = void (*)(void* context, uint8_t phase, float fraction);

// Stage 0 (segmentation) -> phase 0, 1 (fitting) -> 2, 2 (tidying) -> 3.
class StageProgress {
public:
    StageProgress() = default;
    StageProgress(ProgressFn fn, void* context) : fn_(fn), context_(context) {}
    void report(uint8_t stage, float fraction) const {
        if (!fn_) return;
        static constexpr uint8_t kPhase[3] = {0, 2, 3};
        fn_(context_, stage < 3 ? kPhase[stage] : uint8_t{3}, fraction);
    }

private:
    ProgressFn fn_ = nullptr;
    void* context_ = nullptr;
};

// What a stage is and with which numbers: lets tests and the driver see the
// assembled pipeline without running it.
struct StageInfo {
    std::string kind;            // e.g. "ClusterSplineFitter"
    std::vector<double> params;  // in the order the stage's description lists them
    friend bool operator==(const StageInfo&, const StageInfo&) = default;
};

class Stage {
public:
    virtual ~Stage() = default;
    virtual StageInfo info() const = 0;
};

class Frontend : public Stage {
public:
    virtual Result<Segmentation> segment(const ImageRecord& image) = 0;
    // Reports stage-0 progress; returns TraceError::cancelled() once it sees the flag.
    virtual Result<Segmentation> segment_reporting(const ImageRecord& image, const CancelFlag& cancel,
                                                   const StageProgress& progress) = 0;
};

class RegionPass : public Stage {
public:
    virtual void apply(Segmentation& segmentation) = 0;
    // apply, but a pass that may run for seconds stops early once `cancel`
    // is set, leaving the segmentation unfinished: the trace is then given up.
    virtual void apply_until(Segmentation& segmentation, const CancelFlag& cancel) {
        (void)cancel;
        apply(segmentation);
    }
};

class ClusterFitter : public Stage {
public:
    virtual std::vector<FittedPath> fit(const Region& region) = 0;
};

class ChainFitter : public Stage {
public:
    virtual FittedPath fit_chain(const mosaic::BoundarySegment& chain) = 0;  // open, fixed ends
    virtual FittedPath fit_ring(const mosaic::BoundarySegment& ring) = 0;    // closed
};

class PathSimplifier : public Stage {
public:
    virtual FittedPath simplify_first(const FittedPath& open_chain) = 0;
    virtual FittedPath simplify_second(const FittedPath& closed_outline) = 0;
};

class EditablePass : public Stage {
public:
    virtual void apply(ir::Document& document) = 0;
};

}  // namespace shapewell
