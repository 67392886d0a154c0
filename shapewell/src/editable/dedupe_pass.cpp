#include "editable/dedupe_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "editable/shape_box.h"

namespace shapewell::editable {

namespace {

Rgb rgb_of(Rgba c) { return {double(c.r), double(c.g), double(c.b)}; }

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
    return {{{b.min_x, b.min_y}, {xm, b.min_y}, {b.max_x, b.min_y},
             {b.min_x, ym}, {xm, ym}, {b.max_x, ym},
             {b.min_x, b.max_y}, {xm, b.max_y}, {b.max_x, b.max_y}}};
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
    const std::size_t i = std::clamp<std::size_t>(static_cast<std::size_t>(above - stops.begin()), 1, stops.size() - 1);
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
        if (inserted) order.push_back(shape.paint.index); else it->second.merge(*box);
    }

    const auto matches = [&](uint32_t k, uint32_t g) {
        const Gradient& a = gradients[k];
        const Gradient& b = gradients[g];
        if (a.kind != b.kind) return false;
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
        for (const Box* box : {&usage.at(k), &usage.at(g)}) {
            for (const Point& p : sample_points(*box)) {
                const Rgb ca = gradient_color_at(a, p), cb = gradient_color_at(b, p);
                for (double d : {ca.r - cb.r, ca.g - cb.g, ca.b - cb.b})
                    if (!(std::fabs(d) <= color_tolerance_)) return false;
            }
        }
        return true;
    };

    std::vector<uint32_t> kept;
    std::unordered_map<uint32_t, uint32_t> representative;
    for (uint32_t g : order) {
        uint32_t rep = g;
        for (uint32_t k : kept) {
            if (matches(k, g)) { rep = k; break; }
        }
        if (rep == g) kept.push_back(g);
        representative[g] = rep;
    }

    std::unordered_map<uint32_t, uint32_t> new_index;
    std::vector<Gradient> new_list;
    new_list.reserve(kept.size());
    for (uint32_t k : kept) {
        new_index[k] = static_cast<uint32_t>(new_list.size());
        new_list.push_back(gradients[k]);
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
