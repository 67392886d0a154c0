// Rect: a half-open pixel rectangle (right and bottom exclusive), the
// bounding box of clusters. Empty when left == right and top == bottom.
#pragma once

#include <algorithm>
#include <cstdint>

namespace chromafold {

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    bool is_empty() const { return left == right && top == bottom; }
    int64_t width() const { return static_cast<int64_t>(right) - left; }
    int64_t height() const { return static_cast<int64_t>(bottom) - top; }

    // Grow to hold pixel (x, y). The else-branches are enough because the
    // rectangle already holds at least one pixel when it is not empty.
    void add_pixel(int32_t x, int32_t y) {
        if (is_empty()) {
            *this = Rect{x, y, x + 1, y + 1};
            return;
        }
        if (x < left)
            left = x;
        else if (x + 1 > right)
            right = x + 1;
        if (y < top)
            top = y;
        else if (y + 1 > bottom)
            bottom = y + 1;
    }

    // Smallest rectangle holding both; an empty rectangle holds nothing.
    void merge(const Rect& o) {
        if (o.is_empty()) return;
        if (is_empty()) {
            *this = o;
            return;
        }
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace chromafold
