#include "prepass/prepass_frontend.h"

#include "frontend/image_limits.h"
#include "prepass/prepass.h"

namespace shapewell::prepass {
namespace {

// The prepared image becomes the Segmentation's own (replacing anything the
// inner front end attached); on error it is simply dropped.
Result<Segmentation> attach(Result<Segmentation> result, ImageRecord prepared) {
    if (result) result.value().image = std::make_shared<const ImageRecord>(std::move(prepared));
    return result;
}

}  // namespace

StageInfo PrepassFrontend::info() const {
    return {"PrepassFrontend", {factor_, static_cast<double>(denoise_)}};
}

Result<Segmentation> PrepassFrontend::segment(const ImageRecord& image) {
    // Refused before enlarging, so an oversized result is never allocated.
    const auto [w, h] = prepared_size(image.width, image.height, factor_);
    if (auto refused = frontend::refuse_oversized(w, h)) return *refused;
    ImageRecord prepared = run(image, denoise_, factor_);
    Result<Segmentation> r = inner_->segment(prepared);
    return attach(std::move(r), std::move(prepared));
}

Result<Segmentation> PrepassFrontend::segment_reporting(const ImageRecord& image, const CancelFlag& cancel,
                                                        const StageProgress& progress) {
    const auto [w, h] = prepared_size(image.width, image.height, factor_);
    if (auto refused = frontend::refuse_oversized(w, h)) return *refused;
    ImageRecord prepared = run(image, denoise_, factor_, cancel);
    if (cancel.cancelled()) return TraceError::cancelled();
    Result<Segmentation> r = inner_->segment_reporting(prepared, cancel, progress);
    return attach(std::move(r), std::move(prepared));
}

}  // namespace shapewell::prepass
