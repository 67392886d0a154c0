#include "editable/group_pass.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "editable/shape_box.h"

namespace shapewell::editable {

namespace {

struct Group {
    Paint key;
    std::vector<std::size_t> members;
    std::vector<Box> member_boxes;
    std::optional<Box> union_box;
    bool open = true;
};

// Orders paints for the lookup of a fill's open group; equality is exactly
// Paint's (solid colour, or gradient index and fallback, all four channels).
using PaintKey = std::pair<uint64_t, uint32_t>;

uint32_t pack(Rgba c) {
    return uint32_t{c.r} << 24 | uint32_t{c.g} << 16 | uint32_t{c.b} << 8 | c.a;
}

struct PaintKeyHash {
    std::size_t operator()(const PaintKey& k) const {
        return std::hash<uint64_t>{}(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
};

PaintKey key_of(const Paint& p) {
    if (p.is_solid()) return {pack(p.color), 0};
    return {uint64_t{1} << 32 | p.index, pack(p.fallback)};
}

bool has_nan(const Box& b) {
    return std::isnan(b.min_x) || std::isnan(b.min_y) || std::isnan(b.max_x) || std::isnan(b.max_y);
}

// The exact closing rule: another fill whose union box and one member box
// meet the shape's box.
bool closes(const Group& g, const Paint& paint, const Box& box) {
    if (g.key == paint || !g.union_box || !g.union_box->intersects(box)) return false;
    return std::any_of(g.member_boxes.begin(), g.member_boxes.end(),
                       [&](const Box& m) { return m.intersects(box); });
}

// Member boxes of groups on a uniform grid, so that a shape looks only at
// the members near it instead of every member of every open group (a sheet
// of many drawings has thousands). Two boxes that meet share a point, and
// the cell of that point lies in both boxes' cell ranges: clamping keeps
// that true for boxes outside the grid's bounds. Boxes with a coordinate
// that is not a number, or spanning many cells, are kept on one side list
// that every query looks at.
class MemberGrid {
public:
    struct Entry {
        std::size_t group;
        Box box;
    };

    MemberGrid(const std::vector<std::optional<Box>>& boxes) {
        double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
        std::size_t count = 0;
        for (const std::optional<Box>& b : boxes) {
            if (!b || has_nan(*b)) continue;
            ++count;
            min_x = std::min(min_x, b->min_x);
            min_y = std::min(min_y, b->min_y);
            max_x = std::max(max_x, b->max_x);
            max_y = std::max(max_y, b->max_y);
        }
        if (count == 0 || !std::isfinite(max_x - min_x) || !std::isfinite(max_y - min_y)) return;
        const int side = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(count))), 1, 256);
        columns_ = rows_ = side;
        origin_x_ = min_x;
        origin_y_ = min_y;
        scale_x_ = max_x > min_x ? side / (max_x - min_x) : 0.0;
        scale_y_ = max_y > min_y ? side / (max_y - min_y) : 0.0;

        // Every cell's room laid out once in one array: at most every box
        // is inserted, each into the cells it would be inserted into.
        const std::size_t cells = static_cast<std::size_t>(columns_) * rows_;
        start_.assign(cells + 1, 0);
        size_.assign(cells, 0);
        for (const std::optional<Box>& b : boxes) {
            if (!b || has_nan(*b)) continue;
            const Span s = span_of(*b);
            if (is_wide(s)) continue;
            for (int y = s.y0; y <= s.y1; ++y)
                for (int x = s.x0; x <= s.x1; ++x) ++start_[static_cast<std::size_t>(y) * columns_ + x + 1];
        }
        for (std::size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
        entries_.resize(start_[cells]);
    }

    // `box` must be one of the boxes the grid was made with.
    void insert(std::size_t group, const Box& box) {
        if (size_.empty() || has_nan(box)) {
            wide_.push_back({group, box});
            return;
        }
        const Span s = span_of(box);
        if (is_wide(s)) {
            wide_.push_back({group, box});
            return;
        }
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x) {
                const std::size_t c = static_cast<std::size_t>(y) * columns_ + x;
                if (start_[c] + size_[c] >= start_[c + 1]) throw std::logic_error("group grid cell overflow");
                entries_[start_[c] + size_[c]++] = {group, box};
            }
    }

    // Calls visit(entry) for every entry that may meet the box (a superset
    // of those that do, possibly with repeats, in no set order); entries
    // for which it returns false are dropped. The box has no NaN.
    template <typename Visit>
    void query(const Box& box, Visit&& visit) {
        for (std::size_t i = 0; i < wide_.size();) {
            if (visit(wide_[i])) {
                ++i;
            } else {
                wide_[i] = wide_.back();
                wide_.pop_back();
            }
        }
        if (size_.empty()) return;
        const Span s = span_of(box);
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x) {
                const std::size_t c = static_cast<std::size_t>(y) * columns_ + x;
                Entry* const list = entries_.data() + start_[c];
                std::size_t& n = size_[c];
                for (std::size_t i = 0; i < n;) {
                    if (visit(list[i]))
                        ++i;
                    else
                        list[i] = list[--n];
                }
            }
    }

private:
    static constexpr int kWideCells = 64;
    struct Span {
        int x0, y0, x1, y1;
    };

    static bool is_wide(const Span& s) { return (s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1) > kWideCells; }

    static int cell(double v, double origin, double scale, int count) {
        const double c = std::floor((v - origin) * scale);
        if (!(c > 0)) return 0;  // also -inf
        return c >= count ? count - 1 : static_cast<int>(c);
    }
    Span span_of(const Box& b) const {
        return {cell(b.min_x, origin_x_, scale_x_, columns_), cell(b.min_y, origin_y_, scale_y_, rows_),
                cell(b.max_x, origin_x_, scale_x_, columns_), cell(b.max_y, origin_y_, scale_y_, rows_)};
    }

    int columns_ = 0, rows_ = 0;
    double origin_x_ = 0, origin_y_ = 0, scale_x_ = 0, scale_y_ = 0;
    // Cell c holds entries_[start_[c], start_[c] + size_[c]); its room ends at start_[c + 1].
    std::vector<std::size_t> start_, size_;
    std::vector<Entry> entries_;
    std::vector<Entry> wide_;
};

}  // namespace

void GroupPass::apply(ir::Document& document) {
    std::vector<ir::Shape>& shapes = document.shapes;
    if (shapes.size() < 2) return;

    std::vector<std::optional<Box>> boxes(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) boxes[i] = shape_box(shapes[i]);

    std::vector<Group> groups;
    std::vector<uint8_t> open;  // per group; kept apart so that the grid walk reads little
    std::unordered_map<PaintKey, std::size_t, PaintKeyHash> open_by_fill;   // at most one open group per fill
    std::vector<std::pair<std::size_t, std::optional<std::size_t>>> items;  // position, group
    MemberGrid grid(overlap_check_ == 1 ? boxes : std::vector<std::optional<Box>>{});

    const auto close = [&](std::size_t gi) {
        groups[gi].open = false;
        open[gi] = 0;
        open_by_fill.erase(key_of(groups[gi].key));
    };

    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const ir::Shape& shape = shapes[i];
        const std::optional<Box>& box = boxes[i];

        if (overlap_check_ == 1 && box) {
            if (has_nan(*box)) {
                for (std::size_t gi = 0; gi < groups.size(); ++gi)
                    if (groups[gi].open && closes(groups[gi], shape.paint, *box)) close(gi);
            } else {
                // The one open group of the shape's own fill, if any: every
                // other open group has another fill.
                const auto own_it = open_by_fill.find(key_of(shape.paint));
                const std::size_t own = own_it == open_by_fill.end() ? groups.size() : own_it->second;
                grid.query(*box, [&](const MemberGrid::Entry& e) {
                    if (!open[e.group]) return false;  // closed for good: drop the entry
                    if (e.group == own) return true;
                    // A member without NaN that meets the box lies inside the
                    // union box, so that test alone decides; NaN needs the full rule.
                    if (has_nan(e.box) ? closes(groups[e.group], shape.paint, *box) : e.box.intersects(*box))
                        close(e.group);
                    return true;
                });
            }
        }

        if (shape.primitive) {
            items.emplace_back(i, std::nullopt);
            continue;
        }

        const PaintKey key = key_of(shape.paint);
        auto found = open_by_fill.find(key);
        if (found == open_by_fill.end()) {
            groups.push_back(Group{shape.paint, {}, {}, std::nullopt, true});
            open.push_back(1);
            found = open_by_fill.emplace(key, groups.size() - 1).first;
        }
        Group& g = groups[found->second];
        g.members.push_back(i);
        if (box) {
            g.member_boxes.push_back(*box);
            if (g.union_box)
                g.union_box->merge(*box);
            else
                g.union_box = box;
            if (overlap_check_ == 1) grid.insert(found->second, *box);
        }
    }

    for (std::size_t gi = 0; gi < groups.size(); ++gi) items.emplace_back(groups[gi].members.back(), gi);
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<ir::Shape> out;
    out.reserve(items.size());
    for (const auto& [position, group] : items) {
        if (!group || groups[*group].members.size() == 1) {
            out.push_back(std::move(shapes[position]));
            continue;
        }
        const Group& g = groups[*group];
        ir::Shape merged;
        merged.paint = g.key;
        std::size_t count = 0;
        for (std::size_t m : g.members) count += shapes[m].subpaths.size();
        merged.subpaths.reserve(count);
        for (std::size_t m : g.members)
            for (ir::Subpath& sub : shapes[m].subpaths) merged.subpaths.push_back(std::move(sub));
        out.push_back(std::move(merged));
    }
    shapes = std::move(out);
}

}  // namespace shapewell::editable
