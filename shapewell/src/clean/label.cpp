#include "clean/label.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#include "session/fill_until.h"
#include "session/steps.h"

namespace shapewell::clean::label {
namespace {

using mosaic::kNoLabel;

// Label counts in order of first appearance. With radius 2 a window holds
// at most 25 labels; a label seen when the table is full is not counted.
class VoteTable {
public:
    void clear() { size_ = 0; }
    // `times` votes for `label` at once, as many single ones would count.
    void add(uint32_t label, uint64_t times = 1) {
        const size_t size = size_;
        for (size_t i = 0; i < size; ++i) {
            if (entries_[i].label == label) {
                entries_[i].count += times;
                return;
            }
        }
        if (size < entries_.size()) {
            entries_[size] = {label, times};
            size_ = size + 1;
        }
    }
    uint64_t count_of(uint32_t label) const {
        for (size_t i = 0; i < size_; ++i)
            if (entries_[i].label == label) return entries_[i].count;
        return 0;
    }
    uint64_t total() const {
        uint64_t t = 0;
        for (size_t i = 0; i < size_; ++i) t += entries_[i].count;
        return t;
    }
    // The own label wins every tie it takes part in; among other tied labels
    // the smallest index wins.
    uint32_t winner(uint32_t own, uint64_t* winner_count) const {
        uint32_t best = own;
        uint64_t best_count = count_of(own);
        for (size_t i = 0; i < size_; ++i) {
            const Entry& e = entries_[i];
            if (e.count > best_count || (e.count == best_count && best != own && e.label < best)) {
                best = e.label;
                best_count = e.count;
            }
        }
        if (winner_count) *winner_count = best_count;
        return best;
    }

private:
    struct Entry {
        uint32_t label = 0;
        uint64_t count = 0;
    };
    std::array<Entry, 49> entries_{};
    size_t size_ = 0;
};

// Every check below comes in two forms: Edge = true tests each neighbour
// against the image bounds, Edge = false is for pixels far enough inside
// that no neighbour it reads can fall outside.
struct Grid {
    std::span<const uint32_t> labels;
    int64_t width = 0;
    int64_t height = 0;

    template <bool Edge>
    bool inside(int64_t x, int64_t y) const {
        if constexpr (Edge)
            return x >= 0 && y >= 0 && x < width && y < height;
        else
            return true;
    }
    uint64_t index(int64_t x, int64_t y) const { return static_cast<uint64_t>(y * width + x); }
    uint32_t at(int64_t x, int64_t y) const { return labels[index(x, y)]; }
    // An in-image neighbour whose label differs from `label`.
    template <bool Edge>
    bool differs(int64_t x, int64_t y, uint32_t label) const {
        return inside<Edge>(x, y) && at(x, y) != label;
    }
    // A neighbour outside the image counts as carrying the label.
    template <bool Edge>
    bool carries(int64_t x, int64_t y, uint32_t label) const {
        return !inside<Edge>(x, y) || at(x, y) == label;
    }

    // Exactly one of left/right and exactly one of up/down carries the label.
    template <bool Edge>
    bool is_corner(int64_t x, int64_t y) const {
        const uint32_t l = at(x, y);
        const bool horizontal = carries<Edge>(x - 1, y, l) != carries<Edge>(x + 1, y, l);
        const bool vertical = carries<Edge>(x, y - 1, l) != carries<Edge>(x, y + 1, l);
        return horizontal && vertical;
    }

    // Counts the labelled pixels of the (2r + 1)^2 window around (x, y).
    template <bool Edge>
    void count_window(int64_t x, int64_t y, int64_t r, VoteTable& table) const {
        table.clear();
        for (int64_t wy = y - r; wy <= y + r; ++wy) {
            if constexpr (Edge) {
                for (int64_t wx = x - r; wx <= x + r; ++wx) {
                    if (!inside<true>(wx, wy)) continue;
                    const uint32_t l = at(wx, wy);
                    if (l != kNoLabel) table.add(l);
                }
            } else {
                // Equal neighbours in a row go in as one vote of their number.
                const uint32_t* row = labels.data() + index(x - r, wy);
                for (int64_t d = 0; d <= 2 * r;) {
                    const uint32_t l = row[d];
                    const int64_t start = d;
                    while (++d <= 2 * r && row[d] == l) {
                    }
                    if (l != kNoLabel) table.add(l, static_cast<uint64_t>(d - start));
                }
            }
        }
    }
};

// Calls f(x, y, edge) in row-major order for the pixels with an in-image
// 4-neighbour of another label (or of none): the only pixels a border vote
// can move. edge is std::true_type for pixels within `margin` of the border,
// std::false_type elsewhere. Inner rows are flagged in one plain
// pass and skipped eight flags at a time. Stops before the next row once
// `cancel` is set.
template <class F>
void for_each_border_pixel(const Grid& g, int64_t margin, std::vector<uint8_t>& flags,
                           const CancelFlag& cancel, F&& f) {
    const int64_t w = g.width, h = g.height;
    auto visit = [&](int64_t x, int64_t y) {
        if (x < margin || y < margin || x >= w - margin || y >= h - margin)
            f(x, y, std::true_type{});
        else
            f(x, y, std::false_type{});
    };
    auto check = [&](int64_t x, int64_t y) {
        const uint32_t l = g.at(x, y);
        if (g.differs<true>(x - 1, y, l) || g.differs<true>(x + 1, y, l) || g.differs<true>(x, y - 1, l) ||
            g.differs<true>(x, y + 1, l))
            visit(x, y);
    };
    flags.resize(static_cast<uint64_t>(w));
    for (int64_t y = 0; y < h; ++y) {
        if (cancel.cancelled()) return;
        if (y == 0 || y + 1 == h || w < 3) {
            for (int64_t x = 0; x < w; ++x) check(x, y);
            continue;
        }
        const uint32_t* row = g.labels.data() + g.index(0, y);
        const uint32_t* up = row - w;
        const uint32_t* down = row + w;
        uint8_t* flag = flags.data();
        for (int64_t x = 1; x + 1 < w; ++x) {
            const uint32_t c = row[x];
            flag[x] =
                static_cast<uint8_t>((c != row[x - 1]) | (c != row[x + 1]) | (c != up[x]) | (c != down[x]));
        }
        check(0, y);
        for (int64_t x = 1; x + 1 < w;) {
            if (x + 9 <= w) {
                uint64_t eight = 0;
                std::memcpy(&eight, flag + x, sizeof eight);
                if (eight == 0) {
                    x += 8;
                    continue;
                }
            }
            if (flag[x]) visit(x, y);
            ++x;
        }
        check(w - 1, y);
    }
}

// Per pixel away from the border, one bit for each of its eight neighbours
// (row by row, left to right, skipping itself) that carries its label.
// Unfinished once `cancel` is set.
std::vector<uint8_t> same_label_neighbours(const Grid& g, const CancelFlag& cancel) {
    std::vector<uint8_t> same;
    if (!resize_until(same, g.labels.size(), uint8_t{0}, cancel)) return same;
    for (int64_t y = 1; y + 1 < g.height; ++y) {
        if (cancel.cancelled()) break;
        const uint32_t* row = g.labels.data() + g.index(0, y);
        const uint32_t* up = row - g.width;
        const uint32_t* down = row + g.width;
        uint8_t* out = same.data() + g.index(0, y);
        for (int64_t x = 1; x + 1 < g.width; ++x) {
            const uint32_t c = row[x];
            out[x] =
                static_cast<uint8_t>((up[x - 1] == c) | (up[x] == c) << 1 | (up[x + 1] == c) << 2 |
                                     (row[x - 1] == c) << 3 | (row[x + 1] == c) << 4 |
                                     (down[x - 1] == c) << 5 | (down[x] == c) << 6 | (down[x + 1] == c) << 7);
        }
    }
    return same;
}

// Calls edge(x, y) for the pixels on the image border and inner(row, from,
// to) for the stretch [from, to) of each other row; stops before the next
// row once `cancel` is set.
template <class Edge, class Inner>
void border_and_inner(const Grid& g, const CancelFlag& cancel, Edge&& edge, Inner&& inner) {
    for (int64_t y = 0; y < g.height; ++y) {
        if (cancel.cancelled()) return;
        if (y == 0 || y + 1 == g.height || g.width < 3) {
            for (int64_t x = 0; x < g.width; ++x) edge(x, y);
            continue;
        }
        edge(0, y);
        inner(y, 1, g.width - 1);
        edge(g.width - 1, y);
    }
}

// Opening of the labelled area per label: k erosions, then k dilations.
// Labels never change between steps, so inner pixels read which neighbours
// share their label from a mask made once, and each step is plain byte
// arithmetic on the previous core there (an unlabelled pixel is never in
// the core, so it neither keeps nor spreads it). Unfinished once `cancel`
// is set.
std::vector<uint8_t> core_by_opening(const Grid& g, uint64_t k, const CancelFlag& cancel) {
    const uint64_t n = g.labels.size();
    std::vector<uint8_t> core, prev;
    if (!resize_until(core, n, uint8_t{0}, cancel) || !resize_until(prev, n, uint8_t{0}, cancel)) return core;
    for (uint64_t i = 0; i < n; ++i) core[i] = g.labels[i] != kNoLabel ? 1 : 0;
    const std::vector<uint8_t> same = same_label_neighbours(g, cancel);
    // For an inner row y: the previous core's rows above, at and below it,
    // its row of the mask and its row of the new core.
    struct Rows {
        const uint8_t *above, *at, *below, *same;
        uint8_t* out;
    };
    auto rows_at = [&](int64_t y) {
        const uint8_t* above = prev.data() + g.index(0, y - 1);
        return Rows{above, above + g.width, above + 2 * g.width, same.data() + g.index(0, y),
                    core.data() + g.index(0, y)};
    };
    for (uint64_t step = 0; step < k; ++step) {
        core.swap(prev);
        auto edge = [&](int64_t x, int64_t y) {
            const uint64_t i = g.index(x, y);
            if (!prev[i]) {
                core[i] = 0;
                return;
            }
            const uint32_t l = g.labels[i];
            bool keep = true;
            for (int64_t dy = -1; dy <= 1 && keep; ++dy) {
                for (int64_t dx = -1; dx <= 1; ++dx) {
                    if (!g.inside<true>(x + dx, y + dy)) continue;
                    const uint64_t j = g.index(x + dx, y + dy);
                    if (g.labels[j] != l || !prev[j]) {
                        keep = false;
                        break;
                    }
                }
            }
            core[i] = keep ? 1 : 0;
        };
        auto inner = [&](int64_t y, int64_t from, int64_t to) {
            const auto [a, b, c, s, out] = rows_at(y);
            for (int64_t x = from; x < to; ++x)
                out[x] = static_cast<uint8_t>((s[x] == 0xFF) & a[x - 1] & a[x] & a[x + 1] & b[x - 1] & b[x] &
                                              b[x + 1] & c[x - 1] & c[x] & c[x + 1]);
        };
        border_and_inner(g, cancel, edge, inner);
    }
    for (uint64_t step = 0; step < k; ++step) {
        core.swap(prev);
        auto edge = [&](int64_t x, int64_t y) {
            const uint64_t i = g.index(x, y);
            const uint32_t l = g.labels[i];
            core[i] = prev[i];
            if (l == kNoLabel || prev[i]) return;
            bool grow = false;
            for (int64_t dy = -1; dy <= 1 && !grow; ++dy) {
                for (int64_t dx = -1; dx <= 1; ++dx) {
                    if (!g.inside<true>(x + dx, y + dy)) continue;
                    const uint64_t j = g.index(x + dx, y + dy);
                    if (g.labels[j] == l && prev[j]) {
                        grow = true;
                        break;
                    }
                }
            }
            if (grow) core[i] = 1;
        };
        auto inner = [&](int64_t y, int64_t from, int64_t to) {
            const auto [a, b, c, s, out] = rows_at(y);
            for (int64_t x = from; x < to; ++x) {
                const uint8_t around =
                    static_cast<uint8_t>(a[x - 1] | a[x] << 1 | a[x + 1] << 2 | b[x - 1] << 3 |
                                         b[x + 1] << 4 | c[x - 1] << 5 | c[x] << 6 | c[x + 1] << 7);
                out[x] = static_cast<uint8_t>(b[x] | ((around & s[x]) != 0));
            }
        };
        border_and_inner(g, cancel, edge, inner);
    }
    return core;
}

// Components (8-connected, same label) of the pixels outside the core whose
// bounding box is longer than 4k on some side are protected. Unfinished
// once `cancel` is set.
std::vector<uint8_t> protected_bands(const Grid& g, const std::vector<uint8_t>& core, uint64_t k,
                                     const CancelFlag& cancel) {
    const uint64_t n = g.labels.size();
    std::vector<uint8_t> prot(n, 0);
    std::vector<uint8_t> seen(n, 0);
    // Pixels on the stack as (x, y), which spares dividing the index.
    std::vector<std::pair<int64_t, int64_t>> stack;
    std::vector<uint64_t> members;
    const uint64_t limit = 4 * k;
    for (uint64_t start = 0; start < n; ++start) {
        if (cancel.cancelled_at(start)) break;
        if (seen[start] || core[start] || g.labels[start] == kNoLabel) continue;
        const uint32_t l = g.labels[start];
        seen[start] = 1;
        const int64_t start_y = static_cast<int64_t>(start / static_cast<uint64_t>(g.width));
        stack.assign(1, {static_cast<int64_t>(start) - start_y * g.width, start_y});
        members.clear();
        int64_t min_x = g.width, max_x = -1, min_y = g.height, max_y = -1;
        while (!stack.empty()) {
            const auto [x, y] = stack.back();
            stack.pop_back();
            members.push_back(g.index(x, y));
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
            const bool edge = x == 0 || y == 0 || x + 1 == g.width || y + 1 == g.height;
            for (int64_t dy = -1; dy <= 1; ++dy) {
                for (int64_t dx = -1; dx <= 1; ++dx) {
                    if (edge && !g.inside<true>(x + dx, y + dy)) continue;
                    const uint64_t j = g.index(x + dx, y + dy);
                    if (seen[j] || core[j] || g.labels[j] != l) continue;
                    seen[j] = 1;
                    stack.emplace_back(x + dx, y + dy);
                }
            }
        }
        const uint64_t extent = static_cast<uint64_t>(std::max(max_x - min_x, max_y - min_y)) + 1;
        if (extent > limit)
            for (uint64_t i : members) prot[i] = 1;
    }
    return prot;
}

}  // namespace

LabelStats label_stats(std::span<const uint32_t> labels, uint64_t width, uint64_t height,
                       uint64_t region_count, const CancelFlag& cancel) {
    LabelStats s;
    s.area.assign(region_count, 0);
    s.perimeter.assign(region_count, 0);
    // Row by row in runs of one label: a run's two ends always face the
    // border or another label, its inner sides never, so only the sides up
    // and down are looked at per pixel.
    for (uint64_t y = 0; y < height; ++y) {
        if (cancel.cancelled()) break;
        const uint32_t* row = labels.data() + y * width;
        const uint32_t* up = y > 0 ? row - width : nullptr;
        const uint32_t* down = y + 1 < height ? row + width : nullptr;
        for (uint64_t x = 0; x < width;) {
            const uint32_t l = row[x];
            const uint64_t x0 = x;
            while (x < width && row[x] == l) ++x;
            if (l == kNoLabel || l >= region_count) continue;
            s.area[l] += x - x0;
            // A side counts when it faces the border, none or another label.
            uint64_t open = 2;
            for (uint64_t i = x0; i < x; ++i)
                open += uint64_t{!up || up[i] != l} + uint64_t{!down || down[i] != l};
            s.perimeter[l] += open;
        }
    }
    return s;
}

void relabel_thin_pixels(std::span<const uint32_t> labels, uint64_t width, uint64_t height,
                         std::span<const uint8_t> protected_pixels, std::vector<uint32_t>& out,
                         const CancelFlag& cancel) {
    if (!copy_until(out, labels, cancel)) return;
    const Grid g{labels, static_cast<int64_t>(width), static_cast<int64_t>(height)};
    VoteTable table;
    std::vector<uint8_t> flags;
    // A thin pixel differs from a neighbour on each side, so it is a border pixel.
    for_each_border_pixel(g, 1, flags, cancel, [&](int64_t x, int64_t y, auto edge) {
        constexpr bool E = decltype(edge)::value;
        const uint64_t i = g.index(x, y);
        const uint32_t l = labels[i];
        if (l == kNoLabel || protected_pixels[i]) return;
        const bool thin = (g.differs<E>(x - 1, y, l) || g.differs<E>(x + 1, y, l)) &&
                          (g.differs<E>(x, y - 1, l) || g.differs<E>(x, y + 1, l)) &&
                          (g.differs<E>(x - 1, y - 1, l) || g.differs<E>(x + 1, y + 1, l)) &&
                          (g.differs<E>(x - 1, y + 1, l) || g.differs<E>(x + 1, y - 1, l));
        if (!thin || g.is_corner<E>(x, y)) return;
        g.count_window<E>(x, y, 1, table);
        const uint32_t w = table.winner(l, nullptr);
        if (w != l) out[i] = w;
    });
}

void clean_labels(mosaic::LabelMap& map, const CleanLabelSettings& settings, const CancelFlag& cancel) {
    if (map.width < 3 || map.height < 3 || map.paints.size() < 2) return;
    steps::begin(steps::Step::LabelCleaning, cancel);
    const uint64_t width = map.width;
    const uint64_t height = map.height;
    const uint64_t region_count = map.paints.size();
    const uint64_t k = std::max<uint64_t>(settings.radius, 1);

    std::vector<uint8_t> prot;
    {
        const Grid g{map.labels, static_cast<int64_t>(width), static_cast<int64_t>(height)};
        const std::vector<uint8_t> core = core_by_opening(g, k, cancel);
        if (cancel.cancelled()) return;
        prot = protected_bands(g, core, k, cancel);
    }

    std::vector<uint32_t> current;
    if (!copy_until(current, std::span<const uint32_t>(map.labels), cancel)) return;
    std::vector<uint32_t> next;
    for (uint64_t pass = 0; pass < settings.thin_passes; ++pass) {
        if (cancel.cancelled()) return;
        relabel_thin_pixels(current, width, height, prot, next, cancel);
        current.swap(next);
    }

    // The window reaches k pixels; a radius beyond the image only costs time.
    const int64_t r = static_cast<int64_t>(std::min<uint64_t>(k, std::max(width, height)));
    VoteTable table;
    std::vector<uint8_t> flags;
    for (uint64_t round = 0; round < settings.smooth_rounds; ++round) {
        if (cancel.cancelled()) return;
        const LabelStats stats = label_stats(current, width, height, region_count, cancel);
        std::vector<uint8_t> thin(region_count, 0);
        for (uint64_t l = 0; l < region_count; ++l)
            thin[l] = settings.compactness * static_cast<double>(stats.perimeter[l]) >
                              static_cast<double>(stats.area[l])
                          ? 1
                          : 0;

        if (!copy_until(next, std::span<const uint32_t>(current), cancel)) return;
        const Grid g{current, static_cast<int64_t>(width), static_cast<int64_t>(height)};
        for_each_border_pixel(g, r, flags, cancel, [&](int64_t x, int64_t y, auto edge) {
            constexpr bool E = decltype(edge)::value;
            const uint64_t i = g.index(x, y);
            const uint32_t l = current[i];
            if (l == kNoLabel || prot[i] || l >= region_count || thin[l]) return;
            if (g.is_corner<E>(x, y)) return;
            g.count_window<E>(x, y, r, table);
            uint64_t winner_count = 0;
            const uint32_t w = table.winner(l, &winner_count);
            const double total = static_cast<double>(table.total());
            if (w != l && settings.majority * total < static_cast<double>(winner_count)) next[i] = w;
        });
        relabel_thin_pixels(next, width, height, prot, current, cancel);
    }
    if (cancel.cancelled()) return;
    map.labels.swap(current);
}

}  // namespace shapewell::clean::label
