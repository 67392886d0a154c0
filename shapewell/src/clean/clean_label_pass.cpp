/*
 * Flattens the stacked regions into one label per pixel, has that map cleaned and carries the
 * changes back into the region masks. apply_until sets the order: it compares the labels before
 * and after, collects a box of gained pixels per region for rewrite_masks, and then lets
 * grow_under widen the masks. Both helpers use a region's index as its paint order, later ones on
 * top, and read the same cleaned labels. A cancelled run returns early and can leave some regions
 * rewritten and others as they were.
 */
#include "clean/clean_label_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "clean/label.h"
#include "mosaic/label_map.h"
#include "session/fill_until.h"

namespace shapewell::clean {
namespace {

using mosaic::kNoLabel;

// Half-open pixel box in image coordinates.
struct Box {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    uint64_t width() const { return empty() ? 0 : static_cast<uint64_t>(right - left); }
    uint64_t height() const { return empty() ? 0 : static_cast<uint64_t>(bottom - top); }
    bool contains(int64_t x, int64_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    // Adding (3, 5) to an empty box gives {3, 5, 4, 6}, and adding (1, 7) then gives {1, 5, 4, 8}.
    // The empty case is separate because min against the default zeros would stretch the box to
    // the image origin.
    void add(int64_t x, int64_t y) {
        if (empty()) {
            *this = {x, y, x + 1, y + 1};
            return;
        }
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
    }
    void merge(const Box& o) {
        if (o.empty()) return;
        if (empty()) {
            *this = o;
            return;
        }
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
    }
};

Box box_of(const Region& r) {
    return {r.origin_x, r.origin_y, r.origin_x + static_cast<int64_t>(r.mask.width()),
            r.origin_y + static_cast<int64_t>(r.mask.height())};
}

bool mask_at(const Region& r, int64_t x, int64_t y) {
    return r.mask.get(x - r.origin_x, y - r.origin_y);
}

// Coordinates stay signed because region origins and widened boxes can lie outside the image.
// index() needs a position that has passed inside().
class Image {
public:
    Image(uint64_t width, uint64_t height)
        : w_(static_cast<int64_t>(width)), h_(static_cast<int64_t>(height)) {}
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
    uint64_t index(int64_t x, int64_t y) const {
        return static_cast<uint64_t>(y) * static_cast<uint64_t>(w_) + static_cast<uint64_t>(x);
    }
    Box clip(Box b) const {
        b.left = std::max<int64_t>(b.left, 0);
        b.top = std::max<int64_t>(b.top, 0);
        b.right = std::min(b.right, w_);
        b.bottom = std::min(b.bottom, h_);
        return b;
    }

private:
    int64_t w_, h_;
};

// Step 4: regions keep their own pixels unless the cleaning gave them to an
// earlier region, and take what it gave them.
void rewrite_masks(Segmentation& seg, const Image& image, const std::vector<uint32_t>& cleaned,
                   const std::vector<Box>& gained, const CancelFlag& cancel) {
    for (uint32_t i = 0; i < seg.regions.size(); ++i) {
        if (cancel.cancelled()) return;
        Region& region = seg.regions[i];
        const Box old_box = box_of(region);
        Box box = old_box;
        box.merge(gained[i]);
        if (box.empty()) continue;
        chromafold::BinaryImage mask(box.width(), box.height());
        for (int64_t y = box.top; y < box.bottom; ++y) {
            if (cancel.cancelled()) return;
            for (int64_t x = box.left; x < box.right; ++x) {
                if (!image.inside(x, y)) continue;
                const uint32_t label = cleaned[image.index(x, y)];
                // A pixel of region 2 now labelled 4 stays in region 2, hidden below region 4.
                // Labelled 1, it is dropped, since region 2 is painted later and would cover
                // region 1's new pixel.
                const bool keep =
                    label == i || (old_box.contains(x, y) && mask_at(region, x, y) && label >= i);
                if (keep) mask.set(static_cast<uint64_t>(x - box.left), static_cast<uint64_t>(y - box.top));
            }
        }
        // The loop above reads the old mask through the old origin, so mask and origin are
        // replaced together and only after the last pixel.
        region.mask = std::move(mask);
        region.origin_x = static_cast<int32_t>(box.left);
        region.origin_y = static_cast<int32_t>(box.top);
    }
}

// Step 5: each region reaches under the later regions covering its
// neighbours, as far as that later region is thick.
void grow_under(Segmentation& seg, const Image& image, const std::vector<uint32_t>& cleaned, uint64_t width,
                uint64_t height, uint64_t grow, const CancelFlag& cancel) {
    const uint64_t n = seg.regions.size();
    // top ends as the last region covering a pixel and under as the one just below it: regions 0,
    // 2 and 5 on one pixel leave top 5 and under 2. Both are filled before the first mask is
    // widened, so one region's growth does not influence another's.
    std::vector<uint32_t> top, under;
    if (!resize_until(top, width * height, kNoLabel, cancel) ||
        !resize_until(under, width * height, kNoLabel, cancel))
        return;
    for (uint32_t i = 0; i < n; ++i) {
        if (cancel.cancelled()) return;
        const Region& region = seg.regions[i];
        mosaic::for_each_set_bit(region.mask, [&](uint64_t mx, uint64_t my) {
            const int64_t x = region.origin_x + static_cast<int64_t>(mx);
            const int64_t y = region.origin_y + static_cast<int64_t>(my);
            if (image.inside(x, y)) {
                const uint64_t p = image.index(x, y);
                under[p] = top[p];
                top[p] = i;
            }
            return true;
        });
    }

    const label::LabelStats stats = label::label_stats(cleaned, width, height, n, cancel);
    // Twice the area over the perimeter estimates a region's width: a 10 x 2 band gives 40 / 24,
    // cut to 1, and a 10 x 10 square gives 200 / 40 = 5, which a grow of 3 caps at 3. The clamp
    // needs grow to be at least 1; apply_until returns before this call when it is 0.
    std::vector<uint64_t> thickness(n, grow);
    for (uint64_t j = 0; j < n; ++j) {
        if (stats.perimeter[j] == 0) continue;
        const double t =
            std::trunc(2.0 * static_cast<double>(stats.area[j]) / static_cast<double>(stats.perimeter[j]));
        thickness[j] = std::clamp<uint64_t>(static_cast<uint64_t>(t), 1, grow);
    }

    // Every pixel within city-block distance r of (x, y) is in the image and
    // belongs to region i or a later one.
    auto surrounded = [&](int64_t x, int64_t y, int64_t r, uint32_t i) {
        for (int64_t dy = -r; dy <= r; ++dy) {
            // The window is a diamond: with r = 3, the row at dy = -2 reaches one pixel to either
            // side.
            const int64_t reach = r - (dy < 0 ? -dy : dy);
            for (int64_t dx = -reach; dx <= reach; ++dx) {
                if (!image.inside(x + dx, y + dy)) return false;
                const uint32_t l = cleaned[image.index(x + dx, y + dy)];
                if (l == kNoLabel || l >= n || l < i) return false;
            }
        }
        return true;
    };

    // The cap keeps the box arithmetic far from overflow for a huge grow; clipping to the image
    // bounds the box anyway.
    const int64_t g = static_cast<int64_t>(std::min<uint64_t>(grow, uint64_t{1} << 30));
    for (uint32_t i = 0; i < n; ++i) {
        if (cancel.cancelled()) return;
        Region& region = seg.regions[i];
        if (region.mask.count_ones() == 0) continue;
        Box widened = box_of(region);
        widened.left -= g;
        widened.top -= g;
        widened.right += g;
        widened.bottom += g;
        const Box box = image.clip(widened);
        chromafold::BinaryImage mask(box.width(), box.height());
        std::vector<std::pair<int64_t, int64_t>> frontier;
        uint64_t seen = 0;
        mosaic::for_each_set_bit(region.mask, [&](uint64_t mx, uint64_t my) {
            if (cancel.cancelled_at(++seen)) return false;
            const int64_t x = region.origin_x + static_cast<int64_t>(mx);
            const int64_t y = region.origin_y + static_cast<int64_t>(my);
            if (box.contains(x, y)) {
                mask.set(static_cast<uint64_t>(x - box.left), static_cast<uint64_t>(y - box.top));
                frontier.emplace_back(x, y);
            }
            return true;
        });
        // Breadth-first growth: step s handles the pixels reached after s moves from the region's
        // own pixels, and it ends early once a step adds nothing.
        for (uint64_t s = 1; s <= grow && !frontier.empty(); ++s) {
            std::vector<std::pair<int64_t, int64_t>> next;
            for (uint64_t f = 0; f < frontier.size(); ++f) {
                // Each step reads a window around the pixel: a few thousand at a time.
                if (f % 4096 == 0 && cancel.cancelled()) return;
                const auto [fx, fy] = frontier[f];
                static constexpr int64_t kSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const auto& step : kSteps) {
                    const int64_t x = fx + step[0], y = fy + step[1];
                    if (!box.contains(x, y)) continue;
                    const uint64_t p = image.index(x, y);
                    const uint32_t label = cleaned[p];
                    // Growth goes only below later regions, and only as deep as they are thick: a
                    // region of thickness 1 takes pixels at step 1 and refuses them at step 2.
                    if (label == kNoLabel || label >= n || label <= i || thickness[label] < s) continue;
                    // A region at or above i already lies just below the visible one here, so
                    // growth of region i would add nothing: with 4 on top and 2 below it, region 1
                    // skips the pixel.
                    if (under[p] != kNoLabel && under[p] >= i) continue;
                    const uint64_t mx = static_cast<uint64_t>(x - box.left),
                                   my = static_cast<uint64_t>(y - box.top);
                    if (mask.get(static_cast<int64_t>(mx), static_cast<int64_t>(my))) continue;
                    // The margin of 2 beyond the step keeps growth away from earlier regions,
                    // unlabelled pixels and the image border: at step 1, one such pixel within
                    // distance 3 is enough to refuse.
                    if (!surrounded(x, y, static_cast<int64_t>(s) + 2, i)) continue;
                    mask.set(mx, my);
                    next.emplace_back(x, y);
                }
            }
            frontier = std::move(next);
        }
        region.mask = std::move(mask);
        region.origin_x = static_cast<int32_t>(box.left);
        region.origin_y = static_cast<int32_t>(box.top);
    }
}

}  // namespace

void CleanLabelPass::apply(Segmentation& seg) {
    apply_until(seg, CancelFlag());
}

void CleanLabelPass::apply_until(Segmentation& seg, const CancelFlag& cancel) {
    if (seg.regions.size() < 2) return;
    mosaic::LabelMap map = mosaic::build_label_map(seg, cancel);
    if (cancel.cancelled()) return;
    // clean_labels changes map.labels in place, so the comparison below needs its own copy of the
    // old labels.
    std::vector<uint32_t> before;
    if (!copy_until(before, std::span<const uint32_t>(map.labels), cancel)) return;
    label::clean_labels(map, settings_, cancel);
    if (cancel.cancelled()) return;
    const uint64_t width = map.width, height = map.height;
    const Image image(width, height);

    std::vector<Box> gained(seg.regions.size());
    bool changed = false;
    for (uint64_t y = 0; y < height; ++y) {
        if (cancel.cancelled()) return;
        for (uint64_t x = 0; x < width; ++x) {
            const uint64_t p = y * width + x;
            if (map.labels[p] == before[p]) continue;
            // This is set even when the new label belongs to no region, because the region that
            // lost the pixel may still need its mask rewritten.
            changed = true;
            if (map.labels[p] < gained.size())
                gained[map.labels[p]].add(static_cast<int64_t>(x), static_cast<int64_t>(y));
        }
    }
    if (changed) rewrite_masks(seg, image, map.labels, gained, cancel);
    if (settings_.grow == 0 || cancel.cancelled()) return;
    grow_under(seg, image, map.labels, width, height, settings_.grow, cancel);
}

}  // namespace shapewell::clean
