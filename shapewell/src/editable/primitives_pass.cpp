/*
 * Each single-subpath outline is sampled into points about one unit apart, which are fitted to a
 * circle, an ellipse, a sharp rectangle and a rounded rectangle in that order. The first fit whose
 * points all lie within the tolerance wins, and its exact outline replaces the traced one. The
 * same samples give the signed area that decides the direction of the new outline. When no figure
 * fits, the shape keeps its outline untouched.
 */
#include "editable/primitives_pass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace shapewell::editable {
namespace primitives {
namespace {

using Seg = ir::Segment;

// Distance of a cubic's control point from its end, as a fraction of the radius, when one cubic
// stands for a quarter circle.
constexpr double kKappa = 0.5522847498307936;              // 4(sqrt 2 - 1) / 3
constexpr double kRoundedCornerArea = 0.8584073464102069;  // 4 - pi
constexpr int kSectors = 16;
constexpr double kMaxCubicSamples = 512.0;

Point lerp(Point a, Point b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}
double dist(Point a, Point b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

Point bezier(Point p0, Point p1, Point p2, Point p3, double u) {
    const double v = 1.0 - u;
    const double a = v * v * v, b = 3.0 * u * v * v, c = 3.0 * u * u * v, d = u * u * u;
    return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

// Points C + (P - C) k / n for k = 1..n, n = max(ceil(|P - C|), 1).
bool add_line(std::vector<Point>& out, Point c, Point p) {
    const double len = dist(c, p);
    if (!std::isfinite(len)) return false;
    // The start point is left out because the element before has already added it. A length of 2.5
    // gives three steps of about 0.83, and a zero length still gives one point.
    const double n = std::max(std::ceil(len), 1.0);
    for (double k = 1.0; k <= n; k += 1.0) out.push_back(lerp(c, p, k / n));
    return true;
}

struct Box {
    double left = 0, top = 0, right = 0, bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    Point centre() const { return {(left + right) / 2.0, (top + bottom) / 2.0}; }
};

Box bounding_box(const std::vector<Point>& pts) {
    // Reads the first point unchecked, so the list must not be empty; recognise turns away short
    // lists before any fit runs.
    Box b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const Point& p : pts) {
        b.left = std::min(b.left, p.x);
        b.right = std::max(b.right, p.x);
        b.top = std::min(b.top, p.y);
        b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

// Twice the signed shoelace area, closed back to the first point.
double twice_area(const std::vector<Point>& pts) {
    double s = 0.0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const Point a = pts[i];
        const Point b = pts[(i + 1) % pts.size()];
        // With y pointing down, a positive sum means clockwise on screen. The square (0,0), (1,0),
        // (1,1), (0,1) adds 0 + 1 + 1 + 0 = 2, twice its area.
        s += a.x * b.y - b.x * a.y;
    }
    return s;
}

// Every one of 16 equal angular sectors about the centre holds a point, so
// an arc or a half ring does not pass for a whole figure.
bool covers_all_sectors(const std::vector<Point>& pts, Point centre) {
    // One point fills one sector, so a figure with fewer than 16 samples fails here even when
    // every point fits.
    bool seen[kSectors] = {};
    for (const Point& p : pts) {
        const double a = std::atan2(p.y - centre.y, p.x - centre.x) + std::numbers::pi;
        const double f = std::floor(a / (2.0 * std::numbers::pi) * kSectors);
        // An angle of exactly pi becomes a full turn after the shift, which gives 16; the clamp
        // puts it in sector 15 instead of past the end of the array.
        const int s = f >= kSectors - 1 ? kSectors - 1 : (f > 0.0 ? static_cast<int>(f) : 0);
        seen[s] = true;
    }
    return std::all_of(std::begin(seen), std::end(seen), [](bool b) { return b; });
}

// Algebraic (Kasa) circle fit about the mean.
std::optional<ir::Primitive> circle(const std::vector<Point>& pts, double t) {
    const double n = static_cast<double>(pts.size());
    Point m{0.0, 0.0};
    for (const Point& p : pts) {
        m.x += p.x;
        m.y += p.y;
    }
    m.x /= n;
    m.y /= n;
    // Measured from the mean, the plain sums of u and v vanish, and the least-squares fit shrinks
    // to two linear equations for the centre.
    double suu = 0, svv = 0, suv = 0, suuu = 0, svvv = 0, suvv = 0, svuu = 0;
    for (const Point& p : pts) {
        const double u = p.x - m.x, v = p.y - m.y;
        suu += u * u;
        svv += v * v;
        suv += u * v;
        suuu += u * u * u;
        svvv += v * v * v;
        suvv += u * v * v;
        svuu += v * u * u;
    }
    const double d = suu * svv - suv * suv;
    // The determinant falls to zero when the points lie on one line, where no centre exists. The
    // negated comparison also turns away NaN, as do the similar tests below.
    if (!(std::fabs(d) >= 1e-9)) return std::nullopt;
    const double a = (suuu + suvv) / 2.0;
    const double b = (svvv + svuu) / 2.0;
    const double uc = (svv * a - suv * b) / d;
    const double vc = (suu * b - suv * a) / d;
    const Point c{m.x + uc, m.y + vc};
    // This is the root of the mean squared distance from the points to the fitted centre: the
    // spread about the mean plus the squared offset of the centre from the mean.
    const double r = std::sqrt(uc * uc + vc * vc + (suu + svv) / n);
    if (!std::isfinite(r) || !(r >= 2.0)) return std::nullopt;
    // The fit only balances errors over the whole set, so each point is checked on its own; one
    // bump beyond the tolerance rejects the circle.
    for (const Point& p : pts)
        if (!(std::fabs(dist(p, c) - r) <= t)) return std::nullopt;
    if (!covers_all_sectors(pts, c)) return std::nullopt;
    return ir::Primitive::circle(c.x, c.y, r);
}

std::optional<ir::Primitive> ellipse(const std::vector<Point>& pts, double t) {
    const Box box = bounding_box(pts);
    // The radii and the centre come straight from the bounding box, so only an ellipse with its
    // axes along x and y can be described.
    const double rx = box.width() / 2.0, ry = box.height() / 2.0;
    if (!(rx >= 2.0) || !(ry >= 2.0)) return std::nullopt;
    const Point c = box.centre();
    for (const Point& p : pts) {
        const double dx = p.x - c.x, dy = p.y - c.y;
        const double rho = std::sqrt((dx / rx) * (dx / rx) + (dy / ry) * (dy / ry));
        // The gradient of rho has length g / rho, which turns the error in rho into a distance.
        // With rx = 10 and ry = 5, a point 9 right of the centre has rho 0.9 and g 0.09, so the
        // error is 0.9 * 0.1 / 0.09 = 1.
        const double g = std::hypot(dx / (rx * rx), dy / (ry * ry));
        // First-order distance to the ellipse: the implicit error over its gradient.
        const double err = g < 1e-9 ? std::min({rho, rx, ry}) : rho * std::fabs(rho - 1.0) / g;
        if (!(err <= t)) return std::nullopt;
    }
    if (!covers_all_sectors(pts, c)) return std::nullopt;
    return ir::Primitive::ellipse(c.x, c.y, rx, ry);
}

std::optional<ir::Primitive> sharp_rect(const std::vector<Point>& pts, double t) {
    const Box box = bounding_box(pts);
    const double w = box.width(), h = box.height();
    if (!(w >= 2.0) || !(h >= 2.0)) return std::nullopt;
    for (const Point& p : pts) {
        const double ox = std::max({box.left - p.x, 0.0, p.x - box.right});
        const double oy = std::max({box.top - p.y, 0.0, p.y - box.bottom});
        const double d = (ox > 0.0 || oy > 0.0)
                             ? std::hypot(ox, oy)
                             : std::min({p.x - box.left, box.right - p.x, p.y - box.top, box.bottom - p.y});
        if (!(d <= t)) return std::nullopt;
    }
    // Each side needs enough points on it, or a rounded or diagonal figure
    // hugging its box would pass.
    const double need = std::max(std::min(w, h) / 2.0, 2.0);
    auto count = [&](auto near) {
        double c = 0.0;
        for (const Point& p : pts)
            if (near(p)) c += 1.0;
        return c;
    };
    if (count([&](Point p) { return std::fabs(p.x - box.left) <= t; }) < need) return std::nullopt;
    if (count([&](Point p) { return std::fabs(p.x - box.right) <= t; }) < need) return std::nullopt;
    if (count([&](Point p) { return std::fabs(p.y - box.top) <= t; }) < need) return std::nullopt;
    if (count([&](Point p) { return std::fabs(p.y - box.bottom) <= t; }) < need) return std::nullopt;
    return ir::Primitive::rect(box.left, box.top, w, h, 0.0);
}

std::optional<ir::Primitive> rounded_rect(const std::vector<Point>& pts, double t) {
    const Box box = bounding_box(pts);
    const double w = box.width(), h = box.height();
    if (!(w >= 4.0) || !(h >= 4.0)) return std::nullopt;
    // The radius is derived from the area the corners take away. A 20 by 10 box with an outline
    // area of 196.57 misses 3.43, and 3.43 / 0.858 = 4 gives a radius of 2.
    const double area = std::fabs(twice_area(pts)) / 2.0;
    const double missing = w * h - area;
    if (!(missing > 0.0)) return std::nullopt;
    // Four quarter-circle corners of radius r cut (4 - pi) r^2 from the box.
    const double r = std::sqrt(missing / kRoundedCornerArea);
    const double half_side = std::min(w, h) / 2.0;
    // Chords between samples cut inside the arcs, which makes the missing area and the radius
    // slightly too large. The tolerance allows for that, and the radius is then clamped so the
    // corners cannot overlap.
    if (!(r >= 1.0) || !(r <= half_side + t)) return std::nullopt;
    const double rr = std::min(r, half_side);
    const Point c = box.centre();
    for (const Point& p : pts) {
        // Signed distance to the rounded outline, measured from the box shrunk by the radius. For
        // 20 by 10 with radius 2, the middle of the right side has qx = 2 and qy = -3, which gives
        // 2 + 0 - 2 = 0.
        const double qx = std::fabs(p.x - c.x) - (w / 2.0 - rr);
        const double qy = std::fabs(p.y - c.y) - (h / 2.0 - rr);
        const double d =
            std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - rr;
        if (!(std::fabs(d) <= t)) return std::nullopt;
    }
    if (!covers_all_sectors(pts, c)) return std::nullopt;
    return ir::Primitive::rect(box.left, box.top, w, h, rr);
}

Point end_of(const Seg& s) {
    return s.p;
}

// The same figure walked the other way round, starting at the same point.
ir::Subpath reversed(const ir::Subpath& path) {
    // The path must hold at least its opening MoveTo, whose point stays the start.
    const Point p0 = path.front().p;
    // Drawing elements and where each one starts.
    std::vector<std::pair<Seg, Point>> elements;
    Point current = p0;
    for (size_t i = 1; i < path.size(); ++i) {
        const Seg& s = path[i];
        if (s.kind != Seg::Kind::LineTo && s.kind != Seg::Kind::CubicTo) continue;
        elements.emplace_back(s, current);
        current = end_of(s);
    }
    ir::Subpath out{Seg::move_to(p0)};
    // The closing edge is implied in the input, but the reversed walk travels it first, so it has
    // to be drawn. A, B, C, D, close becomes A, D, C, B, close.
    if (!(current == p0)) out.push_back(Seg::line_to(current));
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        const auto& [s, start] = *it;
        // Each element now ends where it used to start, and a cubic's two control points trade
        // places to keep its curve.
        out.push_back(s.kind == Seg::Kind::LineTo ? Seg::line_to(start) : Seg::cubic_to(s.c2, s.c1, start));
    }
    // A last line back to the start would repeat the edge that Close draws.
    if (out.back().kind == Seg::Kind::LineTo && out.back().p == p0) out.pop_back();
    out.push_back(Seg::close());
    return out;
}

}  // namespace

std::vector<Point> sample_outline(const ir::Subpath& subpath) {
    std::vector<Point> out;
    Point c{0.0, 0.0}, s{0.0, 0.0};
    for (const Seg& seg : subpath) {
        switch (seg.kind) {
            case Seg::Kind::MoveTo:
                out.push_back(seg.p);
                c = s = seg.p;
                break;
            case Seg::Kind::LineTo:
                // An empty result has too few points for recognise, so a shape with non-finite
                // coordinates is left as it was.
                if (!add_line(out, c, seg.p)) return {};
                c = seg.p;
                break;
            case Seg::Kind::CubicTo: {
                // The control polygon is never shorter than the curve, so the count errs on the
                // dense side until the cap. A quarter circle of radius 10 measures 17.4 here and
                // gets 18 points for an arc of 15.7.
                const double len = dist(c, seg.c1) + dist(seg.c1, seg.c2) + dist(seg.c2, seg.p);
                if (!std::isfinite(len)) return {};
                double n = std::min(std::ceil(len), kMaxCubicSamples);
                if (n == 0.0) n = 1.0;
                for (double k = 1.0; k <= n; k += 1.0) out.push_back(bezier(c, seg.c1, seg.c2, seg.p, k / n));
                c = seg.p;
                break;
            }
            case Seg::Kind::Close:
                break;
        }
    }
    // An outline is closed here whether or not it has a Close segment, since the fits and the area
    // treat the points as a ring.
    if (dist(s, c) > 1e-9 && !add_line(out, c, s)) return {};
    // A repeated start point would weigh double in the circle's mean and sums.
    if (out.size() >= 2 && dist(out.back(), out.front()) <= 1e-9) out.pop_back();
    return out;
}

std::optional<ir::Primitive> recognise(const std::vector<Point>& points, double tolerance) {
    if (points.size() < 8) return std::nullopt;
    // Narrower figures come first, because a circle would also pass as an ellipse with equal
    // radii.
    if (auto p = circle(points, tolerance)) return p;
    if (auto p = ellipse(points, tolerance)) return p;
    if (auto p = sharp_rect(points, tolerance)) return p;
    return rounded_rect(points, tolerance);
}

ir::Subpath primitive_outline(const ir::Primitive& prim, bool clockwise) {
    const double k = kKappa;
    ir::Subpath out;
    switch (prim.kind) {
        case ir::Primitive::Kind::Circle:
        case ir::Primitive::Kind::Ellipse: {
            const double cx = prim.cx, cy = prim.cy;
            const double rx = prim.kind == ir::Primitive::Kind::Circle ? prim.r : prim.rx;
            const double ry = prim.kind == ir::Primitive::Kind::Circle ? prim.r : prim.ry;
            // Four quarter arcs, going from the right to the bottom, left and top; with y pointing
            // down that is clockwise.
            out = {Seg::move_to({cx + rx, cy}),
                   Seg::cubic_to({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry}),
                   Seg::cubic_to({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy}),
                   Seg::cubic_to({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry}),
                   Seg::cubic_to({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy}),
                   Seg::close()};
            break;
        }
        case ir::Primitive::Kind::Rect: {
            const double left = prim.x, top = prim.y;
            const double right = left + prim.width, bottom = top + prim.height;
            // An exact comparison works because sharp_rect stores a literal 0.0 and scaling leaves
            // zero at zero.
            if (prim.rx == 0.0) {
                out = {Seg::move_to({left, top}), Seg::line_to({right, top}), Seg::line_to({right, bottom}),
                       Seg::line_to({left, bottom}), Seg::close()};
                break;
            }
            // No radius may exceed half a side, or opposite corners would cross: a 10 by 6
            // rectangle with rx 5 is drawn with 3. Sides used up by the corners shrink to
            // zero-length lines.
            const double r = std::min({prim.rx, prim.width / 2.0, prim.height / 2.0});
            out = {
                Seg::move_to({left + r, top}),
                Seg::line_to({right - r, top}),
                Seg::cubic_to({right - r + k * r, top}, {right, top + r - k * r}, {right, top + r}),
                Seg::line_to({right, bottom - r}),
                Seg::cubic_to({right, bottom - r + k * r}, {right - r + k * r, bottom}, {right - r, bottom}),
                Seg::line_to({left + r, bottom}),
                Seg::cubic_to({left + r - k * r, bottom}, {left, bottom - r + k * r}, {left, bottom - r}),
                Seg::line_to({left, top + r}),
                Seg::cubic_to({left, top + r - k * r}, {left + r - k * r, top}, {left + r, top}),
                Seg::close()};
            break;
        }
    }
    return clockwise ? out : reversed(out);
}

}  // namespace primitives

void PrimitivesPass::apply(ir::Document& document) {
    for (ir::Shape& shape : document.shapes) {
        // One primitive cannot describe an outline with separate holes or parts, and the size test
        // also protects the access to the first subpath.
        if (shape.primitive || shape.subpaths.size() != 1) continue;
        const std::vector<Point> points = primitives::sample_outline(shape.subpaths[0]);
        const std::optional<ir::Primitive> found = primitives::recognise(points, tolerance_);
        if (!found) continue;
        // Keep the traced winding, so holes and fill rules stay as they were.
        shape.subpaths[0] = primitives::primitive_outline(*found, primitives::twice_area(points) > 0.0);
        // Recorded together with the new outline, so the two describe the same figure.
        shape.primitive = found;
    }
}

}  // namespace shapewell::editable
