#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

// The image routines that need OpenCV. They live in a module of their own
// (plumet_vision), loaded when a feature first needs one: OpenCV and what
// it pulls in would otherwise slow the start of every process. The module
// keeps no state and throws nothing: every routine returns an empty text
// on success and the reason otherwise.
namespace vision {

// Raised whenever a routine or one of these records changes.
inline constexpr int kApiVersion = 1;

enum class Interpolation { linear, cubic, area };

// `height` rows `stride` bytes apart, each starting with `width` elements.
struct FloatPlane {
    float* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};
// The same with `channels` bytes an element.
struct BytePlane {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    int channels = 1;
};

struct GrabCutOptions {
    int workingSide = 0;  // longer side segmented at most
    int iterations = 0;
    double borderBandShare = 0.0;  // frame seeded as background, share of the shorter side
    std::uint8_t opaqueAlpha = 0;  // below it a pixel is background for sure
    int minSeedPixels = 0;         // samples each colour model needs at least
};

// The connected foreground regions at the working size. No regions (and
// every label 0) when there were too few seeds to segment.
struct GrabCutRegions {
    int width = 0;
    int height = 0;
    std::vector<std::int32_t> labels;  // one per working pixel, 0 = background
    std::vector<std::int64_t> areas;   // pixels of each label; [0] is the background
};

struct DenoiseOptions {
    int diameter = 0;
    double sigmaColour = 0.0;
    double sigmaSpace = 0.0;
};

struct Api {
    int version = kApiVersion;
    // `to` keeps its own buffer; a failure leaves it undefined.
    QString (*resizeFloat)(const FloatPlane& from, const FloatPlane& to, Interpolation interpolation);
    QString (*resizeBytes)(const BytePlane& from, const BytePlane& to, Interpolation interpolation);
    // The 3 x 3 box mean, with the edge values extended beyond the border.
    QString (*blur3Float)(const FloatPlane& from, const FloatPlane& to);
    // `rgba` holds straight RGBA pixels (four channels).
    QString (*grabCut)(const BytePlane& rgba, const GrabCutOptions& options, GrabCutRegions& regions);
    // Edge-preserving denoise of three packed colour planes of width *
    // height into three more.
    QString (*denoise)(const float* planes, int width, int height, const DenoiseOptions& options,
                       float* denoised);
    // A cubic resize, clamped to 0...1 (the kernel overshoots at edges).
    QString (*resizeClamped)(const FloatPlane& from, const FloatPlane& to);
};

// The module's one exported symbol: extern "C" const vision::Api* plumet_vision_api()
inline constexpr char kEntryPoint[] = "plumet_vision_api";
inline constexpr char kModuleFileName[] = "plumet_vision.so";
using Entry = const Api* (*)();

}  // namespace vision
