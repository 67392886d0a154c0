// How the threshold front end decides which pixels are dark.
#pragma once

#include <cstdint>

namespace shapewell::frontend {

// Defaults of the threshold front end, and so of the engine.
inline constexpr uint8_t kDefaultThreshold = 128;  // grey level
inline constexpr double kDefaultAdaptiveOffset = 15.0;

struct ThresholdMode {
    enum class Kind : uint8_t { Fixed = 0, Adaptive = 1 };
    Kind kind = Kind::Fixed;
    uint8_t threshold = kDefaultThreshold;  // Fixed: grey level
    uint32_t window = 0;                    // Adaptive: window side, 0 = automatic
    double t = kDefaultAdaptiveOffset;      // Adaptive: offset from the window mean

    static ThresholdMode fixed(uint8_t threshold) {
        ThresholdMode m;
        m.threshold = threshold;
        return m;
    }
    static ThresholdMode adaptive(uint32_t window, double t) {
        ThresholdMode m;
        m.kind = Kind::Adaptive;
        m.window = window;
        m.t = t;
        return m;
    }
    friend bool operator==(const ThresholdMode&, const ThresholdMode&) = default;
};

}  // namespace shapewell::frontend
