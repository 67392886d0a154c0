#include "editable/group_pass.h"

#include <algorithm>
#include <map>
#include <optional>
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

uint32_t pack(Rgba c) { return uint32_t{c.r} << 24 | uint32_t{c.g} << 16 | uint32_t{c.b} << 8 | c.a; }

PaintKey key_of(const Paint& p) {
    if (p.is_solid()) return {pack(p.color), 0};
    return {uint64_t{1} << 32 | p.index, pack(p.fallback)};
}

}  // namespace

void GroupPass::apply(ir::Document& document) {
    std::vector<ir::Shape>& shapes = document.shapes;
    if (shapes.size() < 2) return;

    std::vector<Group> groups;
    std::vector<std::size_t> open;                 // open group indices, creation order
    std::map<PaintKey, std::size_t> open_by_fill;  // at most one open group per fill
    std::vector<std::pair<std::size_t, std::optional<std::size_t>>> items;  // position, group

    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const ir::Shape& shape = shapes[i];
        const std::optional<Box> box = shape_box(shape);

        if (overlap_check_ == 1 && box) {
            const auto closes = [&](std::size_t gi) {
                const Group& g = groups[gi];
                if (g.key == shape.paint || !g.union_box || !g.union_box->intersects(*box)) return false;
                return std::any_of(g.member_boxes.begin(), g.member_boxes.end(),
                                   [&](const Box& m) { return m.intersects(*box); });
            };
            const auto still_open = std::remove_if(open.begin(), open.end(), [&](std::size_t gi) {
                if (!closes(gi)) return false;
                groups[gi].open = false;
                open_by_fill.erase(key_of(groups[gi].key));
                return true;
            });
            open.erase(still_open, open.end());
        }

        if (shape.primitive) {
            items.emplace_back(i, std::nullopt);
            continue;
        }

        const PaintKey key = key_of(shape.paint);
        auto found = open_by_fill.find(key);
        if (found == open_by_fill.end()) {
            groups.push_back(Group{shape.paint, {}, {}, std::nullopt, true});
            open.push_back(groups.size() - 1);
            found = open_by_fill.emplace(key, groups.size() - 1).first;
        }
        Group& g = groups[found->second];
        g.members.push_back(i);
        if (box) {
            g.member_boxes.push_back(*box);
            if (g.union_box) g.union_box->merge(*box); else g.union_box = box;
        }
    }

    for (std::size_t gi = 0; gi < groups.size(); ++gi) items.emplace_back(groups[gi].members.back(), gi);
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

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
