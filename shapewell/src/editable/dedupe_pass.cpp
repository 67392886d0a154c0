#include "editable/dedupe_pass.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "editable/shape_box.h"

namespace shapewell::editable {

namespace {

Rgb rgb_of(Rgba c) {
    return {double(c.r), double(c.g), double(c.b)};
}

double parameter_at(const Gradient& g, Point p) {
    if (g.kind == Gradient::Kind::Linear) {
        const double dx = g.x2 - g.x1, dy = g.y2 - g.y1;
        const double l2 = dx * dx + dy * dy;
        if (l2 < 1e-9) return 0.0;
        const double t = ((p.x - g.x1) * dx + (p.y - g.y1) * dy) / l2;
        return std::isnan(t) ? t : std::clamp(t, 0.0, 1.0);
    }
    if (g.r < 1e-9) return 1.0;
    const double t = std::hypot(p.x - g.cx, p.y - g.cy) / g.r;
    return std::isnan(t) ? t : std::min(t, 1.0);
}

std::array<Point, 9> sample_points(const Box& b) {
    const double xm = (b.min_x + b.max_x) / 2, ym = (b.min_y + b.max_y) / 2;
    return {{{b.min_x, b.min_y},
             {xm, b.min_y},
             {b.max_x, b.min_y},
             {b.min_x, ym},
             {xm, ym},
             {b.max_x, ym},
             {b.min_x, b.max_y},
             {xm, b.max_y},
             {b.max_x, b.max_y}}};
}

}  // namespace

Rgb gradient_color_at(const Gradient& g, Point p) {
    const std::vector<GradientStop>& stops = g.stops;
    if (stops.empty()) return {};
    const double t = parameter_at(g, p);
    if (std::isnan(t)) return {t, t, t};
    if (t <= stops.front().offset) return rgb_of(stops.front().color);
    if (t >= stops.back().offset) return rgb_of(stops.back().color);
    // First stop above t; kept inside [1, n-1] even for unsorted offsets.
    const auto above = std::upper_bound(stops.begin(), stops.end(), t,
                                        [](double v, const GradientStop& s) { return v < s.offset; });
    const std::size_t i =
        std::clamp<std::size_t>(static_cast<std::size_t>(above - stops.begin()), 1, stops.size() - 1);
    const GradientStop& a = stops[i - 1];
    const GradientStop& b = stops[i];
    const double gap = b.offset - a.offset;
    const double f = gap < 1e-9 ? 0.0 : (t - a.offset) / gap;
    const Rgb ca = rgb_of(a.color), cb = rgb_of(b.color);
    return {ca.r + f * (cb.r - ca.r), ca.g + f * (cb.g - ca.g), ca.b + f * (cb.b - ca.b)};
}

Rgba mean_stop_color(const Gradient& g) {
    if (g.stops.empty()) return Rgba{0, 0, 0, 0};
    double sum[3] = {0, 0, 0};
    for (const GradientStop& s : g.stops) {
        sum[0] += s.color.r;
        sum[1] += s.color.g;
        sum[2] += s.color.b;
    }
    const double n = static_cast<double>(g.stops.size());
    const auto channel = [n](double total) {
        return static_cast<uint8_t>(std::min(std::round(total / n), 255.0));
    };
    return Rgba{channel(sum[0]), channel(sum[1]), channel(sum[2]), 255};
}

namespace {

// What a quick look needs to rule out most pairs of gradients before the
// exact comparison: the stop colour range (with ascending offsets every
// colour of the gradient lies inside it) and the range of the gradient's
// own colours at its nine sample points.
struct Summary {
    Box box;
    bool ascending = true;
    bool own_nan = false;  // a sample point without a colour: matches nothing
    double stop_lo[3] = {0, 0, 0}, stop_hi[3] = {0, 0, 0};
    double own_lo[3] = {0, 0, 0}, own_hi[3] = {0, 0, 0};
};

Summary summarize(const Gradient& g, const Box& box) {
    Summary s;
    s.box = box;
    for (int c = 0; c < 3; ++c) {
        s.stop_lo[c] = s.own_lo[c] = INFINITY;
        s.stop_hi[c] = s.own_hi[c] = -INFINITY;
    }
    for (std::size_t i = 0; i < g.stops.size(); ++i) {
        const Rgba c = g.stops[i].color;
        const double v[3] = {double(c.r), double(c.g), double(c.b)};
        for (int k = 0; k < 3; ++k) {
            s.stop_lo[k] = std::min(s.stop_lo[k], v[k]);
            s.stop_hi[k] = std::max(s.stop_hi[k], v[k]);
        }
        if (i > 0 && !(g.stops[i - 1].offset <= g.stops[i].offset)) s.ascending = false;
    }
    if (g.stops.empty()) s.ascending = false;
    for (const Point& p : sample_points(box)) {
        const Rgb c = gradient_color_at(g, p);
        const double v[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) {
            if (std::isnan(v[k])) s.own_nan = true;
            s.own_lo[k] = std::min(s.own_lo[k], v[k]);
            s.own_hi[k] = std::max(s.own_hi[k], v[k]);
        }
    }
    return s;
}

// False only when the exact comparison must fail: one gradient's own
// colours leave the other's stop range by more than the tolerance.
bool may_match(const Summary& a, const Summary& b, double tolerance) {
    if (a.own_nan || b.own_nan) return false;
    const double slack = tolerance + 1e-9;
    for (int c = 0; c < 3; ++c) {
        if (b.ascending && (a.own_lo[c] < b.stop_lo[c] - slack || a.own_hi[c] > b.stop_hi[c] + slack))
            return false;
        if (a.ascending && (b.own_lo[c] < a.stop_lo[c] - slack || b.own_hi[c] > a.stop_hi[c] + slack))
            return false;
    }
    return true;
}

}  // namespace

void DedupePass::apply(ir::Document& document) {
    std::vector<Gradient>& gradients = document.gradients;
    if (gradients.size() < 2) return;

    // Usage boxes, in order of first use.
    std::unordered_map<uint32_t, Box> usage;
    std::vector<uint32_t> order;
    for (const ir::Shape& shape : document.shapes) {
        if (!shape.paint.is_gradient() || shape.paint.index >= gradients.size()) continue;
        const std::optional<Box> box = shape_box(shape);
        if (!box) continue;
        const auto [it, inserted] = usage.try_emplace(shape.paint.index, *box);
        if (inserted)
            order.push_back(shape.paint.index);
        else
            it->second.merge(*box);
    }
    std::vector<Summary> summary;  // parallel to order
    summary.reserve(order.size());
    for (uint32_t g : order) summary.push_back(summarize(gradients[g], usage.at(g)));

    // Checks from the cheapest; all must pass, so their order changes nothing.
    const auto matches = [&](uint32_t k, const Summary& sa, uint32_t g, const Summary& sb) {
        const Gradient& a = gradients[k];
        const Gradient& b = gradients[g];
        if (a.kind != b.kind || !may_match(sa, sb, color_tolerance_)) return false;
        if (a.kind == Gradient::Kind::Linear) {
            const double ax = a.x2 - a.x1, ay = a.y2 - a.y1;
            const double bx = b.x2 - b.x1, by = b.y2 - b.y1;
            const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
            double angle = 0.0;
            if (!(la < 1e-9) && !(lb < 1e-9)) {
                const double q = (ax * bx + ay * by) / (la * lb);
                angle = std::acos(std::isnan(q) ? q : std::clamp(q, -1.0, 1.0));
            }
            if (angle > max_angle_) return false;
        }
        for (const Box* box : {&sa.box, &sb.box}) {
            for (const Point& p : sample_points(*box)) {
                const Rgb ca = gradient_color_at(a, p), cb = gradient_color_at(b, p);
                for (double d : {ca.r - cb.r, ca.g - cb.g, ca.b - cb.b})
                    if (!(std::fabs(d) <= color_tolerance_)) return false;
            }
        }
        return true;
    };

    std::vector<std::size_t> kept;  // positions in order
    // The kept positions again, split by kind: only those of a gradient's
    // own kind can match it, and the first of them that does is the first
    // of all kept ones.
    std::vector<std::size_t> kept_of_kind[2];
    // And by the lowest value of their own colours in each channel (those
    // without a colour at a sample point match nothing and are left out).
    // A gradient with ascending stops only matches kept ones whose lowest
    // own value in a channel lies within its stop values of that channel
    // widened by the slack of may_match: it takes the channel where that
    // leaves the fewest, and tries those in kept order.
    const double slack = color_tolerance_ + 1e-9;
    const bool indexed = std::isfinite(slack);
    constexpr std::size_t kLevels = 256;
    const auto level = [](double v) {
        return static_cast<std::size_t>(std::clamp(std::floor(v), 0.0, 255.0));
    };
    std::vector<std::vector<std::size_t>> by_level[2][3];
    if (indexed)
        for (auto& kind : by_level)
            for (auto& channel : kind) channel.resize(kLevels);
    std::vector<uint64_t> near((order.size() + 63) / 64, 0);  // bit per position
    std::unordered_map<uint32_t, uint32_t> representative;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const uint32_t g = order[i];
        const int kind = gradients[g].kind == Gradient::Kind::Linear ? 0 : 1;
        const Summary& own = summary[i];
        uint32_t rep = g;
        if (indexed && own.ascending && !own.own_nan) {
            int best = 0;
            std::size_t best_count = SIZE_MAX, first[3], last[3];
            for (int c = 0; c < 3; ++c) {
                first[c] = level(own.stop_lo[c] - slack);
                last[c] = level(own.stop_hi[c] + slack);
                std::size_t count = 0;
                for (std::size_t v = first[c]; v <= last[c]; ++v) count += by_level[kind][c][v].size();
                if (count < best_count) {
                    best = c;
                    best_count = count;
                }
            }
            if (best_count > 0) {
                for (std::size_t v = first[best]; v <= last[best]; ++v)
                    for (std::size_t k : by_level[kind][best][v]) near[k >> 6] |= uint64_t{1} << (k & 63);
                for (std::size_t w = 0; w <= i >> 6; ++w) {
                    while (near[w] != 0 && rep == g) {
                        const std::size_t k = w * 64 + static_cast<std::size_t>(std::countr_zero(near[w]));
                        near[w] &= near[w] - 1;
                        if (matches(order[k], summary[k], g, own)) rep = order[k];
                    }
                    near[w] = 0;
                }
            }
        } else if (!own.own_nan) {  // one without a colour at a sample point matches nothing
            for (std::size_t k : kept_of_kind[kind]) {
                if (matches(order[k], summary[k], g, own)) {
                    rep = order[k];
                    break;
                }
            }
        }
        if (rep == g) {
            kept.push_back(i);
            kept_of_kind[kind].push_back(i);
            if (indexed && !own.own_nan)
                for (int c = 0; c < 3; ++c) by_level[kind][c][level(own.own_lo[c])].push_back(i);
        }
        representative[g] = rep;
    }

    std::unordered_map<uint32_t, uint32_t> new_index;
    std::vector<Gradient> new_list;
    new_list.reserve(kept.size());
    for (std::size_t i : kept) {
        new_index[order[i]] = static_cast<uint32_t>(new_list.size());
        new_list.push_back(gradients[order[i]]);
    }

    for (ir::Shape& shape : document.shapes) {
        Paint& paint = shape.paint;
        if (!paint.is_gradient()) continue;
        const auto rep = representative.find(paint.index);
        if (rep == representative.end()) {
            paint = Paint::solid(paint.fallback);
            continue;
        }
        const uint32_t k = rep->second;
        paint = Paint::gradient(new_index.at(k), mean_stop_color(gradients[k]));
    }
    gradients = std::move(new_list);
}

}  // namespace shapewell::editable
