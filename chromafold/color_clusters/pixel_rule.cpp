/*
 * Groups pixels in one row-major pass that looks back only at the upper, left and upper-left
 * neighbours. Each step may first merge the left and upper clusters, then places the pixel unless
 * it is a key pixel. The indices in ci and the slots' pixel lists describe the same grouping, so
 * join and merge update both.
 */
#include "chromafold/color_clusters/pixel_rule.h"

namespace chromafold::color_clusters::plain {

void join(Slots& r, uint32_t k, uint32_t i, uint32_t c, uint64_t w) {
    Cluster& cl = r.clusters[k];
    r.ci[i] = k;
    cl.indices.push_back(i);
    cl.sum.add_pixel(c);
    cl.rect.add_pixel(static_cast<int32_t>(i % w), static_cast<int32_t>(i / w));
}

// The two slots must differ, since from's list is emptied after the copy. Its pixels are
// renumbered first, while that list still names them.
void merge(Slots& r, uint32_t from, uint32_t to) {
    Cluster& a = r.clusters[from];
    Cluster& b = r.clusters[to];
    for (uint32_t p : a.indices) r.ci[p] = to;
    b.indices.insert(b.indices.end(), a.indices.begin(), a.indices.end());
    a.indices.clear();
    b.sum.add(a.sum);
    b.rect.merge(a.rect);
    a.rect = Rect{};
    a.sum = ColorSum{};
}

Slots pixel_stage(const image::format::Rgba8Image& im, const Builder& s) {
    const uint64_t w = im.width, h = im.height, n = w * h;
    Slots r;
    r.ci.assign(n, 0);
    r.clusters.resize(1);
    uint32_t next_index = 1;
    const uint32_t key = color::pack(s.key_color);
    auto px = [&](uint64_t i) { return image::format::pixel_at(im.pixels.data(), i); };
    auto same = [&](uint32_t a, uint32_t b) {
        return color::same_color(a, b, s.is_same_color_a, s.same_color_tolerance);
    };
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t x = i % w, y = i / w;
        const bool hu = y >= 1, hl = x >= 1, hul = hu && hl;
        const uint32_t c = px(i), u = hu ? px(i - w) : 0, l = hl ? px(i - 1) : 0,
                       ul = hul ? px(i - w - 1) : 0;
        uint32_t cu = hu ? r.ci[i - w] : 0, cl = hl ? r.ci[i - 1] : 0;
        const uint32_t cul = hul ? r.ci[i - w - 1] : 0;
        // With diagonal set, the left and upper pixels touch at a corner and merge whatever this
        // pixel's colour, even the key; otherwise it must match both to bridge them.
        if (hu && hl && cu != cl && same(l, u) && (s.diagonal || (same(c, l) && same(c, u)))) {
            if (r.clusters[cl].indices.size() <= r.clusters[cu].indices.size()) {
                merge(r, cl, cu);
                // Frees the last slot once emptied, at most one at a time: with 6 slots and
                // next_index 6, emptying slot 5 lets the next new cluster reuse it.
                if (cl + 1 == next_index && r.clusters.size() == next_index) --next_index;
                cl = cu;
            } else {
                merge(r, cu, cl);
                cu = cl;
            }
        }
        if (key != 0 && c == key) continue;
        const uint32_t p = static_cast<uint32_t>(i);
        // The upper-left pixel must match too. In a 2x2 image of one colour without a key, pixels
        // 0, 1 and 2 open slots 1, 2 and 3; pixel 3 merges slot 3 into 2 and joins it, leaving
        // pixel 0 alone in slot 1.
        if (hu && same(c, u) && hul && same(c, ul))
            join(r, cu, p, c, w);
        else if (hl && same(c, l) && hul && same(c, ul))
            join(r, cl, p, c, w);
        else if (s.diagonal && hul && same(c, ul)) {
            join(r, cul, p, c, w);
            // The merge above may have freed cul's slot for the next new
            // cluster; joined again, it stays taken.
            if (cul == next_index && next_index < r.clusters.size()) ++next_index;
        } else {
            if (next_index < r.clusters.size())
                r.clusters[next_index] = Cluster{};
            else
                r.clusters.emplace_back();
            join(r, next_index, p, c, w);
            ++next_index;
        }
    }
    return r;
}

}  // namespace chromafold::color_clusters::plain
