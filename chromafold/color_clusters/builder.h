// Settings of one colour clustering and the start of its job.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "chromafold/color.h"
#include "chromafold/image/format.h"

namespace chromafold::color_clusters {

class Runner;

struct Builder {
    std::optional<image::format::Rgba8Image> image;
    int32_t is_same_color_a = 0;        // low bits dropped before colours are compared, 0..7
    uint32_t same_color_tolerance = 1;  // largest difference of shifted channels
    uint64_t min_area = 0;              // area threshold of the hierarchy
    uint64_t max_area = 0;              // areas at or above this are never layers
    int32_t layer_difference = 0;       // colour difference above which a cluster becomes a layer
    uint64_t hole_neighbour_limit = 1;  // a layer with at most this many neighbours is a hole of its target
    uint32_t batch_size = 25600;        // pixels per pixel-stage step
    color::Rgba8 key_color;             // all zero: no key
    bool diagonal = false;              // pixel stage also joins through corners
    // With a key colour: pixels of alpha below this read as the key colour,
    // as if painted in it; 0 for none.
    uint32_t key_alpha_below = 0;

    // Pixels read in place instead of an owned image; they must outlive the
    // job, whose result then holds an empty image.
    std::span<const uint8_t> view;
    uint64_t view_width = 0, view_height = 0;

    Builder& from(image::format::Rgba8Image im) {
        image = std::move(im);
        return *this;
    }
    Builder& from_view(std::span<const uint8_t> pixels, uint64_t width, uint64_t height) {
        image = image::format::Rgba8Image{{}, width, height};
        view = pixels;
        view_width = width;
        view_height = height;
        return *this;
    }
};

namespace builder {

inline constexpr const char* kNoImageMessage = "Builder::from(image) must be called before run()/start()";
inline constexpr const char* kShiftMessage = "assertion failed: is_same_color_a < 8";

// Consumes the settings. Throws std::logic_error with kNoImageMessage without
// an image, kShiftMessage for a shift of 8 or more (or below 0), and for a
// pixel buffer smaller than the image or a batch size of 0;
// std::runtime_error for images of 2^32 pixels or more.
Runner start(Builder builder);

// Merges cluster `from` into cluster `to` (see Runner::merge_clusters).
void merge_clusters(Runner& runner, uint32_t from, uint32_t to);

}  // namespace builder
}  // namespace chromafold::color_clusters
